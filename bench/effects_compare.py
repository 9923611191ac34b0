"""Render time of a 1,000-page flowing document with effect groups, QuireWell's "PdfEngine.render_pdf" beside
WeasyPrint's HTML(...).write_pdf() on the same HTML and CSS, in the same run (the set-up of
bench/render_compare.py); pages per second for each and their ratio.

The document: the DejaVu Sans paragraphs of render_compare.py in sections of twenty, every section a box with
group opacity, every fourth paragraph blended (mix-blend-mode: multiply) over a tinted background, every fifth
isolated with a translucent rounded border of several colours, every sixth masked with a linear gradient and
every seventh turned in 3-D under its section's perspective. Each figure is the best of the given number of runs.

Usage: python3 bench/effects_compare.py [BUILD_DIR] [--pages N] [--runs N] [--no-weasyprint]
"""

import os
import random
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from render_compare import (Ours, PARAGRAPHS_PER_PAGE, TEXT_CSS, WORDS, font_faces, page_count,  # noqa: E402
                            weasyprint_best, weasyprint_python)

EFFECTS_CSS = TEXT_CSS + (
    " section { opacity: 0.92; perspective: 600px; background: #f6f3ea }"
    " p.b { mix-blend-mode: multiply; background: #cde }"
    " p.i { isolation: isolate; border: 3px solid; border-color: rgba(200,0,0,.5) rgba(0,120,0,.5);"
    " border-radius: 8px; padding: 2px 6px }"
    " p.m { mask-image: linear-gradient(to right, black 70%, transparent) }"
    " p.t { transform: rotateX(8deg) }")


def effects_body(pages, seed=1):
    rnd = random.Random(seed)
    out = []
    for i in range(pages * PARAGRAPHS_PER_PAGE):
        if i % 20 == 0:
            if i:
                out.append("</section>")
            out.append(f"<section><h2>Section {i // 20 + 1}</h2>")
        kind = "b" if i % 4 == 0 else "i" if i % 5 == 0 else "m" if i % 6 == 0 else "t" if i % 7 == 0 else ""
        words = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(10, 90)))
        out.append(f"<p class='{kind}'>{words}.</p>" if kind else f"<p>{words}.</p>")
    out.append("</section>")
    return "".join(out)


def option(args, name, default):
    if name in args:
        i = args.index(name)
        value = int(args[i + 1])
        del args[i:i + 2]
        return value
    return default


def main():
    args = sys.argv[1:]
    runs = option(args, "--runs", 3)
    pages_wanted = option(args, "--pages", 1000)
    with_weasyprint = "--no-weasyprint" not in args
    args = [a for a in args if a != "--no-weasyprint"]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    ours = Ours(build)
    body = effects_body(pages_wanted)
    seconds, pdf = ours.best(f"<html><body>{body}</body></html>", EFFECTS_CSS, runs)
    with tempfile.TemporaryDirectory() as tmp:
        pages = page_count(pdf, tmp)
        line = f"effect groups, {pages} pages: QuireWell {seconds:.2f} s ({pages / seconds:.1f} pages/s)"
        python = weasyprint_python() if with_weasyprint else None
        if python:
            document = f"<html><head><style>{font_faces()}{EFFECTS_CSS}</style></head><body>{body}</body></html>"
            theirs, _their_cpu, their_pdf = weasyprint_best(python, document, runs, tmp)
            their_pages = page_count(their_pdf, tmp)
            line += (f", WeasyPrint {theirs:.2f} s ({their_pages} pages, {their_pages / theirs:.1f} pages/s), "
                     f"ratio {theirs / seconds:.1f}x")
        elif with_weasyprint:
            line += ", WeasyPrint is not installed"
    print(line)


if __name__ == "__main__":
    main()
