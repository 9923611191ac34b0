"""Render time of pictures in process: QuireWell's "PdfEngine.render_pdf" beside WeasyPrint on the same HTML.

Documents (generated with a fixed seed, the same for both engines):
- a page of 500 copies of one inline icon (a 16 px inline svg element): QuireWell writes one form for the icon
  and places it 500 times; the figure also reports the number of form XObjects in the file;
- a 1 MB SVG drawing (shapes, curves, dashes, gradients, clipped groups) as the source of one img element: the
  compile and the paint of the whole drawing (bench/svg_paint_bench.cpp times the paint alone).

Each figure is the best of the given number of runs, with a fresh engine per run. WeasyPrint runs in its own
interpreter and is timed inside it (bench/render_compare.py's timer).

Usage: python3 bench/media_compare.py [BUILD_DIR] [--runs N]   (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import base64
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from render_compare import page_count, weasyprint_best, weasyprint_python  # noqa: E402

ICON = ("<svg width='16' height='16' viewBox='0 0 16 16'><circle cx='8' cy='8' r='7' fill='#2a2'/>"
        "<path d='M4 8 L7 11 L12 5' stroke='#fff' stroke-width='2' fill='none'/></svg>")


def icons_page():
    return "<html><body><p>" + " ".join(ICON for _ in range(500)) + "</p></body></html>"


def large_drawing(target=1 << 20):
    rnd = random.Random(37)
    out = ["<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600' viewBox='0 0 800 600'><defs>"
           "<linearGradient id='g'><stop offset='0' stop-color='#369'/><stop offset='1' stop-color='#9cf'/>"
           "</linearGradient><clipPath id='c'><rect x='50' y='50' width='700' height='500'/></clipPath></defs>"]
    size = len(out[0])
    group = 0
    while size < target:
        parts = [f"<g transform='translate({rnd.randrange(40)} {rnd.randrange(40)})'"
                 + (" clip-path='url(#c)'>" if group % 3 == 0 else ">")]
        group += 1
        for _ in range(20):
            x, y = rnd.randrange(760), rnd.randrange(560)
            kind = rnd.randrange(3)
            if kind == 0:
                parts.append(f"<rect x='{x}' y='{y}' width='{rnd.randrange(60)}' height='{rnd.randrange(60)}' "
                             "fill='url(#g)'/>")
            elif kind == 1:
                parts.append(f"<circle cx='{x}' cy='{y}' r='{rnd.randrange(30)}' fill='#c83' stroke='#222' "
                             "stroke-width='1.5'/>")
            else:
                pts = " ".join(str(rnd.randrange(800)) for _ in range(8))
                parts.append(f"<path d='M{x} {y} C{pts} Z' fill='none' stroke='#246' stroke-dasharray='4 2'/>")
        parts.append("</g>")
        piece = "".join(parts)
        out.append(piece)
        size += len(piece)
    out.append("</svg>")
    return "".join(out)


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    sys.path[:0] = [str(build), str(Path(__file__).resolve().parents[1] / "tests" / "python")]
    import _quirewell as qw
    from engine_options import default_engine_items

    drawing = large_drawing()
    uri = "data:image/svg+xml;base64," + base64.b64encode(drawing.encode()).decode()
    documents = [("500 inline icons", icons_page()),
                 (f"{len(drawing) / 1e6:.2f} MB SVG as img", f"<html><body><img src='{uri}'></body></html>")]
    python = weasyprint_python()
    print(f"{'document':<22} {'QuireWell':>11} {'forms':>6} {'WeasyPrint':>11} {'WeasyPrint/QuireWell':>21}")
    with tempfile.TemporaryDirectory() as tmp:
        for label, html in documents:
            best, pdf = None, None
            for _ in range(runs):
                engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
                start = time.perf_counter()
                pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
                elapsed = time.perf_counter() - start
                best = elapsed if best is None else min(best, elapsed)
            path = Path(tmp) / "ours.pdf"
            path.write_bytes(pdf)
            qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"], capture_output=True,
                                 check=True).stdout
            forms = len(re.findall(rb"/Subtype /Form", qdf))
            theirs = ratio = "-"
            if python:
                seconds, _cpu, _pdf = weasyprint_best(python, html, runs, tmp)
                theirs, ratio = f"{seconds * 1000:9.1f}ms", f"{seconds / best:20.1f}x"
            print(f"{label:<22} {best * 1000:9.1f}ms {forms:>6} {theirs:>11} {ratio:>21}  "
                  f"({page_count(pdf, tmp)} page(s), {len(pdf)} bytes)")


if __name__ == "__main__":
    main()
