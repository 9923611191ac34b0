"""Renders per second of a compiled invoice ("CompiledDocument.render_pdf": the writer over the kept pages)
beside "PdfEngine.render_pdf" of the same HTML (layout every time), and pages per second of
"CompiledDocument.render_pdf_batch" (page contents written once for every copy). Wall time, the least of --runs,
in one process. Then rows per second and bytes per row of a binding batch ("CompiledDocument.render_pdf_bindings",
--rows rows bound into three page-local slots of the invoice) beside a plain loop of "PdfEngine.render_pdf" over
the substituted HTML (100 rows, scaled) and, when importable, WeasyPrint rendering 100 substituted documents.
Last, records per second of a reflow batch ("CompiledDocument.render_pdf_reflow_bindings_to_file", --records
records whose values change line lengths: a customer name and a note in body paragraphs, a bound HTML row) with
QUIREWELL_THREADS at 1 and 8, each in a fresh process, with the share of pages served from paint programs (hit)
and prebuilt by the record workers (from the perf log's "pdf.link" counts) and the growth of the peak resident
size over the batch; beside the plain render_pdf loop and WeasyPrint over the same substituted documents.

Usage: python3 bench/compiled_compare.py [BUILD_DIR] [--count N] [--runs N] [--rows N] [--records N]
"""

import json

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def best(runs, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def main(argv):
    build = Path(argv[0]) if argv and not argv[0].startswith("--") else ROOT / os.environ.get("QW_BUILD_DIR", "build")
    count = int(argv[argv.index("--count") + 1]) if "--count" in argv else 100
    runs = int(argv[argv.index("--runs") + 1]) if "--runs" in argv else 3
    sys.path[:0] = [str(build.resolve()), str(ROOT / "tests" / "python")]
    import _quirewell as qw
    from engine_options import new_engine

    html = (ROOT / "samples" / "invoice.html").read_text()
    engine = new_engine(qw)
    doc = qw._dispatch(engine, "PdfEngine.compile_pdf", [html, ""])
    pages = qw._dispatch(doc, "CompiledDocument.stats", [])["page_count"]
    plain = best(runs, lambda: [qw._dispatch(engine, "PdfEngine.render_pdf", [html, "", None]) for _ in range(count)])
    compiled = best(runs, lambda: [qw._dispatch(doc, "CompiledDocument.render_pdf", [None]) for _ in range(count)])
    copies = best(runs, lambda: qw._dispatch(doc, "CompiledDocument.render_pdf_batch", [count, None]))
    print(f"{count} renders of a {pages}-page invoice; load {os.getloadavg()[0]:.1f}")
    print(f"render_pdf (layout each time)   {count / plain:9.1f} documents/s")
    print(f"compiled render_pdf             {count / compiled:9.1f} documents/s  ({plain / compiled:.1f}x)")
    print(f"compiled render_pdf_batch       {count * pages / copies:9.1f} pages/s")

    rows = int(argv[argv.index("--rows") + 1]) if "--rows" in argv else 10_000
    slotted = html.replace("<h1>Invoice 2026-0042", "<h1>Invoice {{number}}", 1)
    slotted = slotted.replace("<body>", "<body><p>Customer {{customer}}</p>", 1)
    slotted = slotted.replace("</body>", "<p>Due {{due}}</p></body>", 1)
    values = {"number": [f"2026-{i:05d}" for i in range(rows)], "customer": [f"Customer {i}" for i in range(rows)],
              "due": [f"2026-02-{1 + i % 28:02d}" for i in range(rows)]}
    bound = qw._dispatch(engine, "PdfEngine.compile_pdf", [slotted, ""])
    size = 0

    def binding():
        nonlocal size
        size = len(qw._dispatch(bound, "CompiledDocument.render_pdf_bindings", [values, None]))

    batch = best(runs, binding)
    sample = 100

    def substituted(i):
        return slotted.replace("{{number}}", values["number"][i]).replace("{{customer}}", values["customer"][i]) \
            .replace("{{due}}", values["due"][i])

    loop = best(runs, lambda: [qw._dispatch(engine, "PdfEngine.render_pdf", [substituted(i), "", None])
                               for i in range(sample)])
    print(f"binding batch, {rows} rows            {rows / batch:9.1f} rows/s  {size / rows:8.1f} bytes/row")
    print(f"render_pdf loop over substituted HTML {sample / loop:9.1f} documents/s  ({(rows / batch) / (sample / loop):.0f}x)")
    # WeasyPrint lives in its own interpreter (the one its command-line script names).
    script = shutil.which("weasyprint")
    if script is None:
        print("WeasyPrint: not installed, skipped")
        reflow(build, argv, html, None)
        return
    weasy_python = open(script).readline()[2:].strip()
    with tempfile.TemporaryDirectory() as scratch:
        docs = Path(scratch)
        for i in range(sample):
            (docs / f"{i}.html").write_text(substituted(i))
        code = ("import sys, pathlib\nfrom weasyprint import HTML\n"
                "for p in sorted(pathlib.Path(sys.argv[1]).glob('*.html')): HTML(string=p.read_text()).write_pdf()\n")
        start = time.perf_counter()
        subprocess.run([weasy_python, "-c", code, str(docs)], check=True, capture_output=True)
        weasy = time.perf_counter() - start
    print(f"WeasyPrint, {sample} documents (with start-up) {sample / weasy:9.1f} documents/s  "
          f"({(rows / batch) / (sample / weasy):.0f}x)")
    reflow(build, argv, html, weasy_python)


# One reflow batch in a fresh process (the worker count is read once per process): prints a JSON line.
REFLOW_CHILD = """
import json, re, sys, time, tempfile, os
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
def peak():
    return int(re.search(r"VmHWM:\\s+(\\d+) kB", open("/proc/self/status").read()).group(1))
html, n, scratch = open(sys.argv[3]).read(), int(sys.argv[4]), sys.argv[5]
perf = os.path.join(scratch, "perf.log")
engine = new_engine(qw, perf_log_path=perf)
doc = qw._dispatch(engine, "PdfEngine.compile_pdf", [html, ""])
values = json.load(open(sys.argv[6]))
before = peak()
start = time.perf_counter()
size = qw._dispatch(doc, "CompiledDocument.render_pdf_reflow_bindings_to_file",
                    [values, os.path.join(scratch, "out.pdf"), None, "throughput"])
elapsed = time.perf_counter() - start
grown = peak() - before
del doc, engine
counts = {}
for line in open(perf):
    record = json.loads(line)
    if record.get("type") == "perf.counts" and record["name"] in ("pdf.link", "compile.reflow.batch"):
        counts.update(record["counts"])
print(json.dumps({"seconds": elapsed, "bytes": size, "grown_kib": grown, "counts": counts}))
"""


def reflow_html(html):
    slotted = html.replace("<body>", "<body><p>Dear {{customer}}, {{note}}</p>", 1)
    return slotted.replace("</body>", "<table><tr data-qw-bind-html='row'></tr></table></body>", 1)


def reflow_values(records, kind):
    """"varied": names and notes of many lengths and shapes (most records need a program of their own);
    "digits": invoice numbers and amounts that differ in their digits only (one program serves them all)."""
    if kind == "digits":
        return {"customer": [f"Customer {i:05d}" for i in range(records)],
                "note": [f"your balance is {i % 9000 + 1000}.{i % 100:02d} EUR" for i in range(records)],
                "row": [f"<td>Item {i % 90 + 10}</td><td>{i % 90 + 10}.{i % 100:02d}</td>" for i in range(records)]}
    words = "the quick brown fox jumps over a lazy dog".split()
    return {"customer": [f"Customer {'X' * (i % 23)} {i}" for i in range(records)],
            "note": [" ".join(words[: 1 + i % len(words)]) * (1 + i % 5) for i in range(records)],
            "row": [f"<td>Item {i}</td><td>{i % 97}.{i % 100:02d}</td>" for i in range(records)]}


def reflow_substituted(html, values, i):
    out = html.replace("{{customer}}", values["customer"][i]).replace("{{note}}", values["note"][i])
    return out.replace("data-qw-bind-html='row'>", "data-qw-bind-html='row'>" + values["row"][i])


def reflow(build, argv, html, weasy_python):
    import _quirewell as qw
    from engine_options import new_engine

    records = int(argv[argv.index("--records") + 1]) if "--records" in argv else 10_000
    slotted = reflow_html(html)
    sample = 100
    engine = new_engine(qw)
    for kind in ("digits", "varied"):
        values = reflow_values(records, kind)
        with tempfile.TemporaryDirectory() as scratch:
            source, columns = Path(scratch) / "doc.html", Path(scratch) / "values.json"
            source.write_text(slotted)
            columns.write_text(json.dumps(values))
            results = {}
            for threads in (1, 8):
                env = dict(os.environ, QUIREWELL_THREADS=str(threads))
                done = subprocess.run([sys.executable, "-c", REFLOW_CHILD, str(build.resolve()),
                                       str(ROOT / "tests" / "python"), str(source), str(records), scratch,
                                       str(columns)], check=True, capture_output=True, text=True, env=env)
                results[threads] = json.loads(done.stdout.strip().splitlines()[-1])
        print(f"reflow batch, {records} {kind} records (load {os.getloadavg()[0]:.1f})")
        for threads, r in results.items():
            c = r["counts"]
            pages = max(c.get("pages", 0), 1)
            print(f"  {threads} thread(s): {records / r['seconds']:9.1f} records/s  {r['bytes'] / records:8.1f} "
                  f"bytes/record  hit {c.get('compiled_flow_parallel_pages', 0) / pages:.2f}  "
                  f"prebuilt {c.get('compiled_flow_worker_encoded_pages', 0) / pages:.2f}  "
                  f"peak RSS +{r['grown_kib'] / 1024:.1f} MiB  ({c.get('workers', 0)} workers, {pages} pages)")
    loop = best(1, lambda: [qw._dispatch(engine, "PdfEngine.render_pdf", [reflow_substituted(slotted, values, i), "",
                                                                          None]) for i in range(sample)])
    print(f"  render_pdf loop over substituted HTML {sample / loop:9.1f} documents/s")
    if weasy_python is None:
        return
    with tempfile.TemporaryDirectory() as scratch:
        docs = Path(scratch)
        for i in range(sample):
            (docs / f"{i}.html").write_text(reflow_substituted(slotted, values, i))
        code = ("import sys, pathlib\nfrom weasyprint import HTML\n"
                "for p in sorted(pathlib.Path(sys.argv[1]).glob('*.html')): HTML(string=p.read_text()).write_pdf()\n")
        start = time.perf_counter()
        subprocess.run([weasy_python, "-c", code, str(docs)], check=True, capture_output=True)
        weasy = time.perf_counter() - start
    print(f"  WeasyPrint, {sample} documents (with start-up) {sample / weasy:9.1f} documents/s")

if __name__ == "__main__":
    main(sys.argv[1:])
