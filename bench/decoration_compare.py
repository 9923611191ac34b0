"""Render time of a decorated 100-page document, QuireWell's "PdfEngine.render_pdf" beside WeasyPrint's
HTML(...).write_pdf() on the same HTML and CSS, in the same run (the set-up of bench/render_compare.py).

The document: the pixel-sized DejaVu Sans paragraphs of render_compare.py with one bold word each, where every
paragraph carries decorations: underlines (every third paragraph, skipping ink at 15 px), wavy and dotted
underlines, overlines and line-throughs in turn, a bold word with a double underline inside an underlined
paragraph (mixed lines), and section headings with a sharp text shadow. Each figure is the best of the given
number of runs.

Usage: python3 bench/decoration_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint]
"""

import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from render_compare import (Ours, TEXT_CSS, font_faces, page_count, text_body, weasyprint_best,  # noqa: E402
                            weasyprint_python)

DECORATED_CSS = TEXT_CSS + (
    " p { font-size: 15px; line-height: 22px }"
    " p:nth-child(3n) { text-decoration: underline }"
    " p:nth-child(3n+1) { text-decoration: underline wavy #a33 }"
    " p:nth-child(5n) { text-decoration: overline dotted }"
    " p:nth-child(7n) { text-decoration: line-through }"
    " b { font-weight: bold; text-decoration: underline double }"
    " h2 { text-shadow: 1px 1px 0 #999 }")


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    with_weasyprint = "--no-weasyprint" not in args
    args = [a for a in args if a != "--no-weasyprint"]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    ours = Ours(build)
    body = text_body(100, bold=True)
    seconds, pdf = ours.best(f"<html><body>{body}</body></html>", DECORATED_CSS, runs)
    with tempfile.TemporaryDirectory() as tmp:
        pages = page_count(pdf, tmp)
        line = f"decorated, {pages} pages: QuireWell {seconds * 1000:.1f} ms"
        python = weasyprint_python() if with_weasyprint else None
        if python:
            document = f"<html><head><style>{font_faces()}{DECORATED_CSS}</style></head><body>{body}</body></html>"
            theirs, _their_cpu, their_pdf = weasyprint_best(python, document, runs, tmp)
            line += (f", WeasyPrint {theirs * 1000:.1f} ms ({page_count(their_pdf, tmp)} pages), "
                     f"ratio {theirs / seconds:.1f}x")
        elif with_weasyprint:
            line += ", WeasyPrint is not installed"
    print(line)


if __name__ == "__main__":
    main()
