"""Renders per second of a compiled invoice ("CompiledDocument.render_pdf": the writer over the kept pages)
beside "PdfEngine.render_pdf" of the same HTML (layout every time), and pages per second of
"CompiledDocument.render_pdf_batch" (page contents written once for every copy). Wall time, the least of --runs,
in one process. Then rows per second and bytes per row of a binding batch ("CompiledDocument.render_pdf_bindings",
--rows rows bound into three page-local slots of the invoice) beside a plain loop of "PdfEngine.render_pdf" over
the substituted HTML (100 rows, scaled) and, when importable, WeasyPrint rendering 100 substituted documents.

Usage: python3 bench/compiled_compare.py [BUILD_DIR] [--count N] [--runs N] [--rows N]
"""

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

if __name__ == "__main__":
    main(sys.argv[1:])
