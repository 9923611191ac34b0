"""Render time and content-stream bytes per page of backgrounds: a page of 200 gradient boxes (linear, radial,
conic and repeating, some rounded) and a page whose box has a repeat-tiled PNG background (20 x 20 px tiles over
the page), each rendered by QuireWell's "PdfEngine.render_pdf" beside WeasyPrint on the same HTML and CSS in the
same run (each the best of --runs; WeasyPrint in its own interpreter, timed inside it). Content-stream bytes are
the decompressed page content streams (pikepdf), per page.

Usage: python3 bench/backgrounds_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import base64
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

GRADIENTS = (
    "linear-gradient(45deg, #c03, #24c)",
    "radial-gradient(circle, #fd0, #284)",
    "conic-gradient(from 30deg, #c03, #fd0, #24c, #c03)",
    "repeating-linear-gradient(90deg, #c03 0 4px, #fff 4px 8px)",
    "linear-gradient(to right, #fd0 20%, #284 20px, #24c 80%)",
    "radial-gradient(closest-side at 30% 40%, #fff, #024)",
    "repeating-radial-gradient(circle, #24c 0 3px, #fff 3px 6px)",
    "linear-gradient(#0cc, #000)",
)


def checker_png():
    from PIL import Image
    image = Image.new("RGB", (20, 20))
    image.putdata([(220, 30, 30) if (x < 10) == (y < 10) else (30, 30, 220) for y in range(20) for x in range(20)])
    out = io.BytesIO()
    image.save(out, "PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()


def documents():
    rules = " ".join(f".g{i} {{ background: {g} }}" for i, g in enumerate(GRADIENTS))
    boxes = "".join(f"<div class='g{i % len(GRADIENTS)}{' r' if i % 3 == 0 else ''}'></div>" for i in range(200))
    gradients = ("<html><body>" + boxes + "</body></html>",
                 "@page { size: A4; margin: 1cm } body { margin: 0 } "
                 "div { display: inline-block; width: 60px; height: 40px; margin: 2px } .r { border-radius: 10px } "
                 + rules)
    tiled = ("<html><body><div class=t></div></body></html>",
             "@page { size: A4; margin: 0 } body { margin: 0 } "
             f".t {{ height: 1100px; background: url({checker_png()}) }}")
    return {"200 gradient boxes": gradients, "repeat-tiled page": tiled}


def best(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def content_bytes_per_page(pdf):
    import pikepdf
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        sizes = []
        for page in doc.pages:
            contents = page.obj.get("/Contents")
            streams = contents if isinstance(contents, pikepdf.Array) else [contents]
            sizes.append(sum(len(s.read_bytes()) for s in streams if s is not None))
        return sum(sizes) / max(len(sizes), 1), len(sizes)


def weasyprint_time(html, css, runs, tmp):
    source = Path(tmp) / "doc.html"
    source.write_text(html.replace("<html>", f"<html><head><style>{css}</style></head>", 1), encoding="utf-8")
    out = Path(tmp) / "wp.pdf"
    script = ("import sys, time, logging, weasyprint\nlogging.getLogger('weasyprint').setLevel(logging.ERROR)\n"
              "t = []\nfor _ in range(int(sys.argv[2])):\n    s = time.perf_counter()\n"
              "    weasyprint.HTML(sys.argv[1]).write_pdf(sys.argv[3])\n    t.append(time.perf_counter() - s)\n"
              "print(min(t))\n")
    done = subprocess.run(["/usr/bin/python3", "-c", script, str(source), str(runs), str(out)], capture_output=True,
                          text=True)
    if done.returncode != 0:
        print("  WeasyPrint failed:", done.stderr[-300:])
        return None, None
    return float(done.stdout.split()[-1]), out.read_bytes()


def main():
    args = sys.argv[1:]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 3
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] != "--runs")]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    sys.path[:0] = [str(build), str(ROOT / "tests" / "python")]
    import _quirewell as q
    from engine_options import default_engine_items

    for name, (html, css) in documents().items():
        result = {}

        def ours():
            engine = q._dispatch(None, "PdfEngine.new", default_engine_items())
            result["pdf"] = bytes(q._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))

        seconds = best(runs, ours)
        per_page, pages = content_bytes_per_page(result["pdf"])
        print(f"{name}: QuireWell {seconds * 1000:.1f} ms, {pages} page(s), {per_page:,.0f} content bytes per page")
        if "--no-weasyprint" in args or shutil.which("weasyprint") is None:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            theirs, pdf = weasyprint_time(html, css, runs, tmp)
            if theirs is None:
                continue
            wp_per_page, wp_pages = content_bytes_per_page(pdf)
            print(f"{name}: WeasyPrint {theirs * 1000:.1f} ms, {wp_pages} page(s), {wp_per_page:,.0f} content bytes "
                  f"per page ({theirs / seconds:.1f} x QuireWell's time)")


if __name__ == "__main__":
    main()
