"""Box shadows and clip paths: one page of 1,000 absolutely placed boxes, each with an outer and an inset shadow
(every other one blurred) and one of seven clip-path shapes, rendered by QuireWell ("PdfEngine.render_pdf", in
process) and by WeasyPrint (its own interpreter, timed inside it). Prints the seconds of each, boxes per second
and the ratio. The same document as bench/shadow_clip_bench.cpp.

Usage: python3 bench/shadow_clip_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint]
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

BOXES = 1000
SHAPES = ("inset(2px 3px round 3px)", "circle(45%)", "ellipse(40% 30%) padding-box",
          "polygon(0 0, 100% 20%, 70% 100%, 10% 80%)", "path('M 2 2 L 20 4 L 12 20 Z')",
          "shape(from 0 0, line to 100% 0, arc to 0 100% of 60% cw, close)", "content-box")
CSS = ("@page { size: 1200px 800px; margin: 0 } body { margin: 0 } "
       "div { position: absolute; width: 22px; height: 22px; padding: 1px; border: 1px solid rgb(0,128,0); "
       "background: rgb(255,200,0); border-radius: 4px }")


def document():
    parts = []
    for i in range(BOXES):
        x, y = 10 + (i % 40) * 29, 10 + (i // 40) * 31
        blur = "4px" if i % 2 else "0"
        parts.append(f"<div style=\"left: {x}px; top: {y}px; box-shadow: 2px 3px {blur} 1px rgb(0,0,0), "
                     f"inset 1px 2px {blur} rgb(0,0,255); clip-path: {SHAPES[i % 7]}\"></div>")
    return "<html><body>" + "".join(parts) + "</body></html>"


def main():
    args = sys.argv[1:]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 3
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] != "--runs")]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    html = document()
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        seconds, pdf = quirewell_best(build, html, CSS, runs)
        results["quirewell"] = (seconds, page_count(pdf, tmp))
        if "--no-weasyprint" not in args and (python := weasyprint_python()):
            styled = html.replace("<html>", f"<html><head><style>{CSS}</style></head>", 1)
            wp_seconds, _wp_cpu, wp_pdf = weasyprint_best(python, styled, 1, tmp)
            results["weasyprint"] = (wp_seconds, page_count(wp_pdf, tmp))
    for name, (seconds, pages) in results.items():
        print(f"{name:12s} {pages:3d} page(s)  {seconds:8.3f} s  {BOXES / seconds:10.0f} boxes/s")
    if "weasyprint" in results:
        print(f"QuireWell / WeasyPrint: {results['quirewell'][0] / results['weasyprint'][0]:.3f}")
    print(json.dumps({k: {"seconds": s, "pages": n} for k, (s, n) in results.items()}))


if __name__ == "__main__":
    main()
