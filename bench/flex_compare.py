"""Flex, grid and wrapping layout rendered end to end: a 1,000-item wrapping flex row, a 50 x 50 grid of fr
tracks, a 1,000-item row whose items alternate widths (so every line and the cache see new sizes), a two-column
grid of 800 text cells whose rows are cut across pages (also with every seventh cell spanning three rows), and
1,000 cards in auto-fill columns counted at layout (also with every tenth card spanning two columns),
each rendered by QuireWell ("PdfEngine.render_pdf", in process) and by WeasyPrint (its own interpreter, timed
inside it). Prints the seconds of each, items per second and the ratio. The first three are the layouts of
bench/flex_bench.cpp.

Usage: python3 bench/flex_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from paged_compare import page_count, quirewell_best  # noqa: E402
from render_compare import weasyprint_best, weasyprint_python  # noqa: E402

PAGE = "@page { size: 800px 1000px; margin: 20px } body { margin: 0; font-family: sans-serif; font-size: 10px } "
CASES = {
    "wrapping row, 1,000 items": (
        "<div class='f'>" + "".join(f"<div>{i}</div>" for i in range(1000)) + "</div>",
        PAGE + ".f { display: flex; flex-wrap: wrap; gap: 4px } .f > div { width: 60px; height: 20px; "
               "background: rgb(200,220,255) }", 1000),
    "grid 50 x 50": (
        "<div class='g'>" + "".join(f"<div>{i}</div>" for i in range(2500)) + "</div>",
        PAGE + ".g { display: grid; grid-template-columns: repeat(50, 1fr); gap: 1px } .g > div { height: 12px; "
               "background: rgb(220,255,220) }", 2500),
    "alternate widths, 1,000 items": (
        "<div class='f'>" + "".join(f"<div class='w{i % 3}'>{i}</div>" for i in range(1000)) + "</div>",
        PAGE + ".f { display: flex; flex-wrap: wrap } .f > div { height: 18px; flex-grow: 1 } "
               ".w0 { width: 40px } .w1 { width: 75px } .w2 { width: 110px }", 1000),
    "grid rows cut across pages, 800 cells": (
        "<div class='g'>" + "".join(f"<div>{'cell %d ' % i * (3 + i % 9)}</div>" for i in range(800)) + "</div>",
        PAGE + ".g { display: grid; grid-template-columns: 1fr 2fr; gap: 4px 8px } "
               ".g > div { background: rgb(255,235,205) }", 800),
    "auto-fill cards, 1,000": (
        "<div class='g'>" + "".join(f"<div>{i}</div>" for i in range(1000)) + "</div>",
        PAGE + ".g { display: grid; grid-template-columns: repeat(auto-fill, minmax(120px, 1fr)); gap: 6px } "
               ".g > div { height: 40px; background: rgb(230,230,255) }", 1000),
    "row spans cut across pages, 800 cells": (
        "<div class='g'>" + "".join(f"<div{' class=s' if i % 7 == 3 else ''}>{'cell %d ' % i * (3 + i % 9)}</div>"
                                    for i in range(800)) + "</div>",
        PAGE + ".g { display: grid; grid-template-columns: 1fr 2fr 1fr; gap: 4px 8px } "
               ".g > div { background: rgb(255,235,205) } .g > .s { grid-row: span 3 }", 800),
    "auto-fill cards with spans and lines, 1,000": (
        "<div class='g'>" + "".join(f"<div{' class=w' if i % 10 == 4 else ''}>{i}</div>" for i in range(1000)) +
        "</div>",
        PAGE + ".g { display: grid; grid-template-columns: repeat(auto-fill, minmax(120px, 1fr)); gap: 6px } "
               ".g > div { height: 40px; background: rgb(230,230,255) } .g > .w { grid-column: span 2 }", 1000),
}


def main():
    args = sys.argv[1:]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 3
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] != "--runs")]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    report = {}
    python = None if "--no-weasyprint" in args else weasyprint_python()
    for label, (body, css, items) in CASES.items():
        html = f"<html><body>{body}</body></html>"
        with tempfile.TemporaryDirectory() as tmp:
            seconds, pdf = quirewell_best(build, html, css, runs)
            row = {"quirewell": (seconds, page_count(pdf, tmp))}
            if python:
                styled = html.replace("<html>", f"<html><head><style>{css}</style></head>", 1)
                wp_seconds, _wp_cpu, wp_pdf = weasyprint_best(python, styled, 1, tmp)
                row["weasyprint"] = (wp_seconds, page_count(wp_pdf, tmp))
        for name, (s, pages) in row.items():
            print(f"{label:32s} {name:12s} {pages:3d} page(s)  {s:8.3f} s  {items / s:10.0f} items/s")
        if "weasyprint" in row:
            print(f"{label:32s} QuireWell / WeasyPrint: {row['quirewell'][0] / row['weasyprint'][0]:.3f}")
        report[label] = {k: {"seconds": s, "pages": n} for k, (s, n) in row.items()}
    print(json.dumps(report))


if __name__ == "__main__":
    main()
