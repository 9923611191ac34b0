"""CPU time of each render-time trace on a 200-page document beside "PdfEngine.render_pdf" of the same HTML and
`pdftotext -bbox-layout` reading that PDF back (the outside way to get the text boxes the reading-order trace
gives). Each trace renders the document's pages itself, so its figure includes that render; the budget is at most
1.5 x render_pdf for every trace. Figures are the least of --runs rounds, each round timing render_pdf and every
trace once in turn (so a busy machine slows them alike), CPU time of this process (the child's for pdftotext),
wall time beside them.

The document: --pages pages of a report, each a heading with an id, two paragraphs, a small table and a list,
with a forced page break before every section.

Usage: python3 bench/traces_compare.py [BUILD_DIR] [--pages N] [--runs N]
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TRACES = [f"export_render_time_{name}_trace" for name in (
    "pagination", "reading_order", "font_resolution", "asset_resolution", "structure", "typography_drift",
    "region_text_alignment")] + ["render_pdf_with_glyph_report_and_render_time_reading_order_trace"]
BUDGET = 1.5


def document(pages):
    parts = ["<body class='report'>"]
    for i in range(pages):
        parts.append(
            f"<section id='s{i}' style='break-before: page'><h2 id='h{i}'>Section {i}</h2>"
            f"<p>Stock counted in aisle {i} matched the ledger except for the items listed below, which were "
            f"recounted twice before the figures were entered.</p>"
            f"<table><tr><th>Item</th><th>Ledger</th><th>Counted</th></tr>"
            f"<tr><td>Bolts</td><td>{40 + i}</td><td>{39 + i}</td></tr>"
            f"<tr><td>Nuts</td><td>{75 + i}</td><td>{75 + i}</td></tr></table>"
            f"<ul><li>Recount on Monday</li><li>Check the east shelf</li></ul>"
            f"<p>Signed off by the shift lead.</p></section>")
    parts.append("</body>")
    return "".join(parts)


def cpu():
    used = resource.getrusage(resource.RUSAGE_SELF)
    return used.ru_utime + used.ru_stime


def best(runs, action):
    best_cpu, best_wall = None, None
    for _ in range(runs):
        start_cpu, start_wall = cpu(), time.perf_counter()
        action()
        spent, wall = cpu() - start_cpu, time.perf_counter() - start_wall
        best_cpu = spent if best_cpu is None else min(best_cpu, spent)
        best_wall = wall if best_wall is None else min(best_wall, wall)
    return best_cpu, best_wall


def child_cpu(argv, runs):
    best_cpu, best_wall = None, None
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if status != 0:
            raise SystemExit(f"{argv[0]} failed with status {status}")
        spent, wall = usage.ru_utime + usage.ru_stime, time.perf_counter() - start
        best_cpu = spent if best_cpu is None else min(best_cpu, spent)
        best_wall = wall if best_wall is None else min(best_wall, wall)
    return best_cpu, best_wall


def main(argv):
    build = Path(argv[0]) if argv and not argv[0].startswith("--") else ROOT / os.environ.get("QW_BUILD_DIR", "build")
    pages = int(argv[argv.index("--pages") + 1]) if "--pages" in argv else 200
    runs = int(argv[argv.index("--runs") + 1]) if "--runs" in argv else 5
    sys.path[:0] = [str(build.resolve()), str(ROOT / "tests" / "python")]
    import _quirewell as qw
    from engine_options import new_engine

    html = document(pages)
    engine = new_engine(qw)
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", [html, "", None]))
    actions = {"render_pdf": lambda: qw._dispatch(engine, "PdfEngine.render_pdf", [html, "", None])}
    for method in TRACES:
        actions[method] = lambda method=method: qw._dispatch(engine, "PdfEngine." + method, [html, ""])
    figures = {name: (float("inf"), float("inf")) for name in actions}
    for _ in range(runs):
        for name, action in actions.items():
            spent, wall = best(1, action)
            figures[name] = (min(figures[name][0], spent), min(figures[name][1], wall))
    render, render_wall = figures["render_pdf"]
    print(f"{pages}-page report ({len(html) / 1e6:.2f} MB of HTML, {len(pdf) / 1e6:.2f} MB of PDF); "
          f"load {os.getloadavg()[0]:.1f}")
    print(f"{'render_pdf':<68} {render:7.3f} s CPU {render_wall:7.3f} s wall")
    over = []
    for method in TRACES:
        spent, wall = figures[method]
        ratio = spent / render
        if ratio > BUDGET:
            over.append(method)
        print(f"{method:<68} {spent:7.3f} s CPU {wall:7.3f} s wall  {ratio:5.2f} x render_pdf")
    tool = shutil.which("pdftotext")
    if tool is None:
        print("pdftotext: not installed, skipped")
    else:
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "doc.pdf"
            path.write_bytes(pdf)
            spent, wall = child_cpu([tool, "-bbox-layout", str(path), str(Path(scratch) / "doc.html")], runs)
        print(f"{'pdftotext -bbox-layout of that PDF':<68} {spent:7.3f} s CPU {wall:7.3f} s wall  "
              f"{spent / render:5.2f} x render_pdf")
    if over:
        print(f"over the budget of {BUDGET} x render_pdf: {', '.join(over)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
