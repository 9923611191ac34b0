"""Tall flex rows: a single-line row flex container far taller than a page, rendered at size N and 4N in the same
run, in fresh processes, to show that its cut between pages costs time linear in the content.

Shapes (all generated, so every run renders the same bytes):
  items    a row of N items side by side, each about 10 pages tall (one short word per line): the page count
           stays near 10, the content grows with N
  height   a row of 4 items of text (beside an empty clearing div) N pages tall: every page cuts every item
           again, so a cut that copied the rest of each item on every page would grow with the square of N
  body     the common documentation layout: a row of one body of text N pages tall beside an empty clearing div
  block    the reference: the same body of N pages as a plain block, no flex row around it

For every size the figures are the render's CPU time inside the process (time.process_time around one
render_pdf, engine set-up excluded; the engine's worker threads included), the process's peak resident set size
(the child's own peak), the page count of the PDF, and the input bytes. The ratio column divides 4N's CPU time by
N's: linear growth gives 4.0, and anything above 4.8 is reported as super-linear.

Usage: python3 bench/tall_flex_compare.py [BUILD_DIR] [--shapes items,height,body,block] [--scale K] [--runs R]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; --scale multiplies every N, default 1; --runs renders each
       size R times, N and 4N taking turns, and keeps the least CPU time, so a busy machine disturbs the ratio
       less)
Exit status 1 when a pair grows above 4.8x or a render fails.
"""

import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from growth_compare import OURS_CHILD, page_count, run_child  # noqa: E402

MAX_RATIO = 4.8
WORDS = ("lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do")
CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 16px } p { margin: 0 } .row { display: flex } .row > div { flex: 1; min-width: 0 } "
       ".row > .clearer { flex: none; clear: both }")
LINES_PER_PAGE = 48  # 16 px lines in the 1046 px page area of A4 with 2 cm margins, rounded down


def items_row(n):
    """N items side by side, each about 10 pages of one-word lines."""
    lines = 10 * LINES_PER_PAGE
    item = "<div style='font-size: 4px'>" + "".join(f"<p>{WORDS[k % 10][:2]}</p>" for k in range(lines)) + "</div>"
    return f"<!DOCTYPE html><html><body><div class='row'>{item * n}</div></body></html>", CSS


def height_row(n):
    """Four items of text, each about N pages tall, and an empty clearing div."""
    lines = n * LINES_PER_PAGE
    items = []
    for i in range(4):
        paragraphs = "".join("<p>" + " ".join(WORDS[(k * 3 + j + i) % 10] for j in range(3)) + "</p>"
                             for k in range(lines))
        items.append(f"<div>{paragraphs}</div>")
    row = "".join(items) + "<div class='clearer'></div>"
    return f"<!DOCTYPE html><html><body><div class='row'>{row}</div></body></html>", CSS


def body_paragraphs(n):
    return "".join("<p>" + " ".join(WORDS[(k * 3 + j) % 10] for j in range(3)) + "</p>"
                   for k in range(n * LINES_PER_PAGE))


def body_row(n):
    """One body of text about N pages tall beside an empty clearing div."""
    row = f"<div>{body_paragraphs(n)}</div><div class='clearer'></div>"
    return f"<!DOCTYPE html><html><body><div class='row'>{row}</div></body></html>", CSS


def block_body(n):
    """The same body as a plain block: how a tall flow paginates without a flex row around it."""
    return f"<!DOCTYPE html><html><body><div>{body_paragraphs(n)}</div></body></html>", CSS


SHAPES = {
    "items": (items_row, 25),
    "height": (height_row, 10),
    "body": (body_row, 10),
    "block": (block_body, 10),
}

def run_one(build, html, css, tmp):
    """CPU seconds of the render call, peak RSS in bytes, page count and a status line (bench/growth_compare.py's
    child process, with the DejaVu Sans face the documents use)."""
    html_path, css_path = Path(tmp) / "doc.html", Path(tmp) / "doc.css"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    pdf_path = Path(tmp) / "doc.pdf"
    result = run_child([sys.executable, "-c", OURS_CHILD, str(build), str(ROOT), str(html_path), str(css_path),
                        str(pdf_path), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"], 3600)
    if "cpu" not in result:
        return None, None, None, str(result)
    return result["cpu"], result["peak_kb"] * 1024, page_count(pdf_path), "ok"


def main():
    args = sys.argv[1:]
    shapes = list(SHAPES)
    scale = 1.0
    runs = 1
    if "--shapes" in args:
        i = args.index("--shapes")
        shapes = args[i + 1].split(",")
        del args[i:i + 2]
    if "--runs" in args:
        i = args.index("--runs")
        runs = max(1, int(args[i + 1]))
        del args[i:i + 2]
    if "--scale" in args:
        i = args.index("--scale")
        scale = float(args[i + 1])
        del args[i:i + 2]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build"))
    if not build.is_absolute():
        build = ROOT / build
    print(f"load average {os.getloadavg()[0]:.1f}; ratio limit {MAX_RATIO}x")
    print(f"{'shape':<8} {'N':>6} {'input KB':>9} {'pages':>6} {'CPU s':>8} {'ratio':>6} {'peak MB':>8}  result")
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for name in shapes:
            make, base = SHAPES[name]
            n = max(1, int(base * scale))
            docs = [(size, *make(size)) for size in (n, 4 * n)]
            results = {size: [] for size, _, _ in docs}
            for _ in range(runs):
                for size, html, css in docs:  # N and 4N take turns, so a change of load hits both
                    results[size].append(run_one(build, html, css, tmp))
            previous = None
            for size, html, css in docs:
                done = results[size]
                broken = [r for r in done if r[0] is None]
                cpu = None if broken else min(r[0] for r in done)
                rss = max((r[1] for r in done if r[1] is not None), default=None)
                pages = done[0][2]
                ratio = cpu / previous if cpu is not None and previous else None
                bad = cpu is None or (ratio is not None and ratio > MAX_RATIO)
                failed |= bad
                print(f"{name:<8} {size:>6} {(len(html) + len(css)) / 1024:>9.1f} {pages if pages else '-':>6} "
                      f"{(f'{cpu:.3f}' if cpu is not None else '-'):>8} "
                      f"{(f'{ratio:.2f}' if ratio is not None else ''):>6} "
                      f"{(f'{rss / 2**20:.1f}' if rss else '-'):>8}  "
                      f"{'FAIL ' if bad else ''}{'ok' if cpu is not None else broken[0][3]}", flush=True)
                previous = cpu
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
