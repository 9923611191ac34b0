"""Render time of 10,000 bordered boxes of mixed styles: QuireWell's "PdfEngine.render_pdf" beside WeasyPrint on
the same HTML and CSS, in the same run (each the best of --runs; WeasyPrint in its own interpreter, timed inside
it). The boxes cycle through every border style, square and rounded corners, per-side widths and colours,
translucent colours and outlines. bench/border_paint_bench.cpp measures the border painters alone (time and
commands per box).

Usage: python3 bench/border_compare.py [BUILD_DIR] [--runs N] [--boxes N] [--no-weasyprint]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
STYLES = ("solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset")
COLOURS = ("#c03", "#284", "#24c", "rgba(0,0,0,.5)")


def document(boxes):
    rules, body = [], []
    for i in range(boxes):
        style = STYLES[i % 8]
        colour = COLOURS[i % 4]
        rule = f"border: {1 + i % 6}px {style} {colour}; border-radius: {(i % 3) * 6}px"
        if i % 5 == 0:
            rule = f"border-style: {style} {STYLES[(i + 3) % 8]}; border-width: {1 + i % 4}px 6px; " \
                   f"border-color: #c03 #24c"
        if i % 3 == 0:
            rule += f"; outline: {1 + i % 3}px {STYLES[(i + 1) % 8]} #046; outline-offset: 2px"
        rules.append(f".b{i % 240} {{ {rule} }}")
        body.append(f"<div class='b{i % 240}'></div>")
    css = ("@page { size: A4; margin: 1cm } body { margin: 0 } div { height: 14px; margin: 0 12px 8px; } "
           + " ".join(rules[:240]))
    return "<html><body>" + "".join(body) + "</body></html>", css


def best(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    args = sys.argv[1:]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 3
    boxes = int(args[args.index("--boxes") + 1]) if "--boxes" in args else 10_000
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in
                                                                               ("--runs", "--boxes"))]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    sys.path[:0] = [str(build), str(ROOT / "tests" / "python")]
    import _quirewell as q
    from engine_options import default_engine_items

    html, css = document(boxes)

    def ours():
        engine = q._dispatch(None, "PdfEngine.new", default_engine_items())
        return bytes(q._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))

    seconds = best(runs, ours)
    print(f"QuireWell: {boxes} boxes in {seconds:.3f} s, {seconds / boxes * 1e6:.1f} us per box")
    if "--no-weasyprint" in args or shutil.which("weasyprint") is None:
        return
    with tempfile.TemporaryDirectory() as tmp:
        source = Path(tmp) / "doc.html"
        source.write_text(html.replace("<html>", f"<html><head><style>{css}</style></head>", 1), encoding="utf-8")
        script = ("import sys, time, logging, weasyprint\nlogging.getLogger('weasyprint').setLevel(logging.ERROR)\n"
                  "t = []\nfor _ in range(int(sys.argv[2])):\n    s = time.perf_counter()\n"
                  "    weasyprint.HTML(sys.argv[1]).write_pdf(sys.argv[3])\n    t.append(time.perf_counter() - s)\n"
                  "print(min(t))\n")
        done = subprocess.run(["/usr/bin/python3", "-c", script, str(source), str(runs), str(Path(tmp) / "wp.pdf")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print("WeasyPrint failed:", done.stderr[-300:])
            return
        theirs = float(done.stdout.split()[-1])
        print(f"WeasyPrint: {boxes} boxes in {theirs:.3f} s, {theirs / boxes * 1e6:.1f} us per box "
              f"({theirs / seconds:.1f} x QuireWell's time)")


if __name__ == "__main__":
    main()
