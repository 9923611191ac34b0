"""Growth and memory per page: QuireWell beside WeasyPrint on the same generated documents, in the same run.

Series (each size rendered once, in a fresh process):
  table    a generated ledger table of 1,000 / 4,000 / 16,000 rows (laid out as plain blocks today)
  main     the text document wrapped in one <main> at 100 / 1,000 / 10,000 pages
  inline   paragraphs with bold and italic words at 100 / 1,000 pages
Memory documents at 1,000 pages: plain text, inline markup, a list, nested bordered boxes.

Every render runs in its own interpreter, so each figure has its own peak RSS. For each render the script gives
  in-process:    wall and CPU time of the render call alone, and the peak RSS it added over the engine set-up
  whole-process: wall and CPU time of the process (interpreter start, import, set-up, render, exit) and its peak
and the machine's load average when it ran. The growth lines give the CPU ratio of each step (in-process CPU,
which the machine's load disturbs least) against the target: 10x +-20% for 10x the size, 4x +-20% for 4x.
Memory per page is (peak RSS - RSS after set-up) / pages, the render's own memory without the interpreter's.
Peak RSS is the child's VmHWM, the high-water mark of its own memory since it started: its ru_maxrss
would also hold the size of this script at the fork, larger than a small render.

WeasyPrint gets the CSS in a <style> element and the same DejaVu fonts by @font-face; it runs under the
interpreter that imports it (the Debian package's). It is skipped above --weasyprint-pages pages (default 1,000)
and --weasyprint-rows rows (default 16,000) and stopped after --weasyprint-timeout seconds (default 600): say so
with the figures.

Usage: python3 bench/growth_compare.py [BUILD_DIR] [--series table,main,inline,memory] [--quick]
           [--no-weasyprint] [--weasyprint-pages N] [--weasyprint-rows N] [--weasyprint-timeout S] [--json OUT]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; --quick divides every size by 10)
"""

import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from render_compare import FONT_FILES, DEJAVU, TEXT_CSS, WORDS, font_faces, text_body, weasyprint_python  # noqa: E402

TABLE_CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10px } "
             "table { width: 100% } td { padding: 1px 4px; border-bottom: 1px solid #ccc }")
INLINE_CSS = TEXT_CSS + " b { font-weight: bold } i { font-style: italic }"
LIST_CSS = TEXT_CSS + " ul { margin: 0 0 9px; padding-left: 24px } li { margin: 0 0 4px }"
BOXES_CSS = TEXT_CSS + (" .box { border: 1px solid #888; padding: 4px; margin: 0 0 6px } "
                        ".box .box { border-color: #bbb; margin: 4px 0 0 }")


def table_html(rows):
    rnd = random.Random(7)
    out = ["<table>"]
    for i in range(rows):
        item = " ".join(rnd.choice(WORDS) for _ in range(3))
        out.append(f"<tr><td>{i + 1}</td><td>{item}</td><td>{rnd.randint(1, 99999) / 100:.2f}</td></tr>")
    out.append("</table>")
    return "".join(out)


def inline_body(pages, seed=3):
    """Paragraphs of 10 to 90 words with one bold and one italic word each."""
    rnd = random.Random(seed)
    out = []
    for i in range(pages * 14):
        if i % 20 == 0:
            out.append(f"<h2>Section {i // 20 + 1}</h2>")
        words = [rnd.choice(WORDS) for _ in range(rnd.randint(10, 90))]
        b, it = rnd.randrange(len(words)), rnd.randrange(len(words))
        words[b] = f"<b>{words[b]}</b>"
        if it != b:
            words[it] = f"<i>{words[it]}</i>"
        out.append("<p>" + " ".join(words) + ".</p>")
    return "".join(out)


def list_body(pages, seed=5):
    rnd = random.Random(seed)
    out = []
    for _ in range(pages * 47 // 10):  # about one page of lists per page asked for
        out.append("<ul>")
        for _ in range(5):
            out.append("<li>" + " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(8, 40))) + ".</li>")
        out.append("</ul>")
    return "".join(out)


def boxes_body(pages, seed=9):
    rnd = random.Random(seed)
    out = []
    for _ in range(pages * 73 // 10):  # about one page of boxes per page asked for
        words = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(10, 50)))
        out.append(f"<div class=box><div class=box><p>{words}.</p></div><p>{words}.</p></div>")
    return "".join(out)


# (series, label, size unit, sizes, body(size) -> html body, css)
SERIES = {
    "table": ("generated table", "rows", (1000, 4000, 16000), table_html, TABLE_CSS),
    "main": ("text in one <main>", "pages", (100, 1000, 10000), lambda n: f"<main>{text_body(n)}</main>", TEXT_CSS),
    "inline": ("bold and italic words", "pages", (100, 1000), inline_body, INLINE_CSS),
}
MEMORY = (
    ("plain text", lambda n: text_body(n), TEXT_CSS, 60),
    ("inline markup", inline_body, INLINE_CSS, 150),
    ("list", list_body, LIST_CSS, 150),
    ("nested boxes", boxes_body, BOXES_CSS, 150),
)

OURS_CHILD = r"""
import json, os, sys, time
build, root, html_path, css_path, out_path = sys.argv[1:6]
sys.path.insert(0, build)
sys.path.insert(0, os.path.join(root, "tests", "python"))
import _quirewell as qw
from engine_options import default_engine_items
html = open(html_path, encoding="utf-8").read()
css = open(css_path, encoding="utf-8").read()
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
bundle = qw._dispatch(None, "AssetBundle.new", ())
for name in sys.argv[6:]:
    qw._dispatch(bundle, "AssetBundle.add_file", (name, "font", None, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
def status_kb(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0
before = status_kb("VmRSS:")
wall, cpu = time.perf_counter(), time.process_time()
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
open(out_path, "wb").write(pdf)
print(json.dumps({"wall": wall, "cpu": cpu, "rss_before_kb": before,
                  "peak_kb": status_kb("VmHWM:")}))
"""

THEIRS_CHILD = r"""
import json, sys, time
def status_kb(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0
import weasyprint
html = open(sys.argv[1], encoding="utf-8").read()
before = status_kb("VmRSS:")
wall, cpu = time.perf_counter(), time.process_time()
pdf = weasyprint.HTML(string=html, base_url=sys.argv[2]).write_pdf()
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
open(sys.argv[3], "wb").write(pdf)
print(json.dumps({"wall": wall, "cpu": cpu, "rss_before_kb": before,
                  "peak_kb": status_kb("VmHWM:")}))
"""


def page_count(path):
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True).stdout
    found = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(found.group(1)) if found else 0


def run_child(argv, timeout):
    """Runs one render process; its own figures and the whole process's (wall, CPU, peak RSS)."""
    load = os.getloadavg()[0]
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return {"timeout": timeout}
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        return {"error": err.strip().splitlines()[-1] if err.strip() else f"exit {proc.returncode}"}
    inner = json.loads(out.strip().splitlines()[-1])
    inner["process_wall"] = wall
    inner["load"] = load
    return inner


def timed_child(argv, timeout):
    """run_child with the whole process's CPU time, its share of RUSAGE_CHILDREN (only one child runs at a time)."""
    import resource
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = run_child(argv, timeout)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    result["process_cpu"] = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return result


def take_option(args, name, default):
    """The value after `name` in the argument list, removed from it with its value; `default` when absent."""
    if name in args:
        k = args.index(name)
        value = args[k + 1]
        del args[k:k + 2]
        return value
    return default


class Runner:
    def __init__(self, build, tmp, weasy_python, weasy_limits, weasy_timeout):
        self.build, self.tmp = build, Path(tmp)
        self.weasy_python, self.weasy_limits, self.weasy_timeout = weasy_python, weasy_limits, weasy_timeout

    def _timed(self, argv, timeout):
        return timed_child(argv, timeout)

    def ours(self, body, css):
        html_path, css_path, pdf_path = self.tmp / "doc.html", self.tmp / "doc.css", self.tmp / "ours.pdf"
        html_path.write_text(f"<html><body>{body}</body></html>", encoding="utf-8")
        css_path.write_text(css, encoding="utf-8")
        fonts = [str(DEJAVU / n) for n in FONT_FILES] + [str(DEJAVU / n) for n in ("DejaVuSans-Oblique.ttf",)
                                                         if (DEJAVU / n).exists()]
        result = self._timed([sys.executable, "-c", OURS_CHILD, str(self.build), str(ROOT), str(html_path),
                              str(css_path), str(pdf_path), *fonts], None)
        if "wall" in result:
            result["pages"] = page_count(pdf_path)
        return result

    def theirs(self, body, css, size, unit):
        if not self.weasy_python:
            return None
        if size > self.weasy_limits[unit]:
            return {"skipped": f"above {self.weasy_limits[unit]} {unit}"}
        oblique = DEJAVU / "DejaVuSans-Oblique.ttf"
        faces = font_faces()
        if oblique.exists():
            faces += f"@font-face {{ font-family: 'DejaVu Sans'; font-style: italic; src: url({oblique.as_uri()}) }} "
        html_path, pdf_path = self.tmp / "theirs.html", self.tmp / "theirs.pdf"
        html_path.write_text(f"<html><head><style>{faces}{css}</style></head><body>{body}</body></html>",
                             encoding="utf-8")
        result = self._timed([self.weasy_python, "-c", THEIRS_CHILD, str(html_path), str(ROOT / "samples"),
                              str(pdf_path)], self.weasy_timeout)
        if "wall" in result:
            result["pages"] = page_count(pdf_path)
        return result


def fmt_run(r):
    if r is None:
        return "-"
    if "skipped" in r:
        return f"skipped ({r['skipped']})"
    if "timeout" in r:
        return f"stopped after {r['timeout']} s"
    if "error" in r:
        return f"failed: {r['error']}"
    return (f"{r['pages']:>6} p  render {r['wall']:8.2f} s wall {r['cpu']:8.2f} s CPU  "
            f"process {r['process_wall']:8.2f} s wall {r['process_cpu']:8.2f} s CPU  "
            f"peak {r['peak_kb'] / 1024:7.1f} MB  load {r['load']:.1f}")


def per_page_kb(r):
    if not r or "wall" not in r or not r.get("pages"):
        return None
    return (r["peak_kb"] - r["rss_before_kb"]) / r["pages"]


def growth_verdict(ratio, factor):
    low, high = factor * 0.8, factor * 1.2
    return "ok" if ratio <= high else f"OVER {high:.1f}"  # faster than linear is no fault


def main():
    args = sys.argv[1:]


    series = take_option(args, "--series", "table,main,inline,memory").split(",")
    weasy_limits = {"pages": int(take_option(args, "--weasyprint-pages", "1000")),
                    "rows": int(take_option(args, "--weasyprint-rows", "16000"))}
    weasy_timeout = float(take_option(args, "--weasyprint-timeout", "600"))
    json_out = take_option(args, "--json", None)
    quick = "--quick" in args
    with_weasyprint = "--no-weasyprint" not in args
    args = [a for a in args if a not in ("--quick", "--no-weasyprint")]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    weasy = weasyprint_python() if with_weasyprint else None
    if with_weasyprint and weasy is None:
        print("WeasyPrint is not installed: its column stays empty")
    scale = 10 if quick else 1
    record = {"load_start": os.getloadavg(), "cpus": os.cpu_count(), "series": {}, "memory": []}

    with tempfile.TemporaryDirectory() as tmp:
        runner = Runner(build, tmp, weasy, weasy_limits, weasy_timeout)
        for key in [s for s in series if s in SERIES]:
            label, unit, sizes, body_of, css = SERIES[key]
            print(f"\n== {label} ({unit}) ==")
            rows = []
            for size in sizes:
                size = max(1, size // scale)
                body = body_of(size)
                ours = runner.ours(body, css)
                theirs = runner.theirs(body, css, size, unit)
                print(f"{size:>6} {unit:<5} QuireWell  {fmt_run(ours)}")
                if theirs is not None:
                    print(f"{'':>12} WeasyPrint {fmt_run(theirs)}")
                    if "cpu" in ours and theirs and "cpu" in theirs:
                        print(f"{'':>12} WeasyPrint/QuireWell CPU {theirs['cpu'] / ours['cpu']:.1f}x in process, "
                              f"{theirs['process_cpu'] / ours['process_cpu']:.1f}x whole process")
                rows.append({"size": size, "ours": ours, "theirs": theirs})
            for a, b in zip(rows, rows[1:]):
                if "cpu" in a["ours"] and "cpu" in b["ours"]:
                    factor = b["size"] / a["size"]
                    ratio = b["ours"]["cpu"] / a["ours"]["cpu"]
                    print(f"growth {a['size']} -> {b['size']} {unit}: {ratio:.2f}x CPU for {factor:g}x "
                          f"({growth_verdict(ratio, factor)}; whole process "
                          f"{b['ours']['process_cpu'] / a['ours']['process_cpu']:.2f}x)")
            record["series"][key] = rows

        if "memory" in series:
            pages = max(1, 1000 // scale)
            print(f"\n== peak RSS per page at {pages} pages (RSS after set-up subtracted) ==")
            for label, body_of, css, limit in MEMORY:
                body = body_of(pages)
                ours = runner.ours(body, css)
                theirs = runner.theirs(body, css, pages, "pages")
                mine, other = per_page_kb(ours), per_page_kb(theirs)
                verdict = "" if mine is None else ("ok" if mine <= limit else f"OVER {limit} KB")
                line = f"{label:<14} QuireWell {mine:8.1f} KB/page ({verdict})" if mine is not None else \
                    f"{label:<14} QuireWell {fmt_run(ours)}"
                if other is not None:
                    line += f"   WeasyPrint {other:8.1f} KB/page"
                elif theirs is not None:
                    line += f"   WeasyPrint {fmt_run(theirs)}"
                print(line)
                print(f"{'':>14} QuireWell  {fmt_run(ours)}")
                if theirs is not None and "wall" in theirs:
                    print(f"{'':>14} WeasyPrint {fmt_run(theirs)}")
                record["memory"].append({"document": label, "ours": ours, "theirs": theirs})
    record["load_end"] = os.getloadavg()
    print(f"\nload average at start {record['load_start'][0]:.1f}, at end {record['load_end'][0]:.1f} "
          f"on {record['cpus']} CPUs")
    if json_out:
        Path(json_out).write_text(json.dumps(record, indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
