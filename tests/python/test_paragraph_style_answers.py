"""Paragraphs of many text styles, one after another, stand where each stands alone.

A paragraph's line height and baselines are remembered per text style on the drawing thread, for a few styles at a
time. A document that cycles through more styles than that evicts and asks again; an answer kept for the wrong
style (a lookup that matched another style, or a style freed and another made in its place) moves that paragraph's
text. Each paragraph below starts a page after a first page without text, so its word's box on that page must be
the box it has in a document of that first page and the paragraph alone, rendered by a fresh interpreter that has
remembered nothing; pdftotext judges both. (A paragraph at the top of the first page stands otherwise than at the
top of a later one.)"""

import re
import subprocess
import sys

import pytest

from conftest import BUILD, ROOT, require_tool

HERE = ROOT / "tests" / "python"

# (font-size, line-height, first-line rule or None): more styles than the thread remembers, with line heights
# from the font's own to fixed ones above and below the size, and a first-line style among them.
STYLES = [
    ("10px", "normal", None),
    ("14px", "2", None),
    ("18px", "30px", None),
    ("24px", "1.1", None),
    ("30px", "normal", None),
    ("9px", "40px", None),
    ("16px", "normal", "font-size: 26px; line-height: 1.5"),
]
ROUNDS = 2  # every style comes back after all the others

CHILD = r"""
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
engine = new_engine(qw)
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (sys.argv[3], sys.argv[4], None)))
open(sys.argv[5], "wb").write(pdf)
"""


def style_sheet():
    rules = ["p { margin: 0; break-before: page }"]
    for i, (size, line_height, first_line) in enumerate(STYLES):
        rules.append(f".s{i} {{ font-size: {size}; line-height: {line_height} }}")
        if first_line:
            rules.append(f".s{i}::first-line {{ {first_line} }}")
    return "\n".join(rules)


def document(paragraphs):
    # The first page holds a box without text: no style is asked before the paragraphs'.
    body = "".join(f'<p class="s{i}">{word}</p>' for i, word in paragraphs)
    return f'<!DOCTYPE html><html><body><div style="height: 10px"></div>{body}</body></html>'



def word_boxes(pdf_path):
    """Per page, the (word, xMin, yMin, xMax, yMax) of every word pdftotext finds."""
    html = subprocess.run([require_tool("pdftotext"), "-bbox", str(pdf_path), "-"], capture_output=True,
                          check=True, text=True).stdout
    pages = []
    for page in re.findall(r"<page[^>]*>(.*?)</page>", html, re.S):
        pages.append([(m.group(5), *(float(m.group(k)) for k in range(1, 5)))
                      for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                                           r'yMax="([\d.]+)">([^<]*)</word>', page)])
    return pages


def test_paragraphs_cycling_through_styles_stand_where_each_stands_alone(qw, tmp_path):
    from engine_options import new_engine

    css = style_sheet()
    words = [(i, f"w{r}s{i}") for r in range(ROUNDS) for i in range(len(STYLES))]
    mixed = tmp_path / "mixed.pdf"
    mixed.write_bytes(bytes(qw._dispatch(new_engine(qw), "PdfEngine.render_pdf",
                                         (document(words), css, None))))

    # Each style alone, each in an interpreter of its own, all at once.
    children = []
    for i in range(len(STYLES)):
        out = tmp_path / f"alone-{i}.pdf"
        children.append((out, subprocess.Popen([sys.executable, "-c", CHILD, str(BUILD), str(HERE),
                                                document([(i, f"w0s{i}")]), css, str(out)])))
    for out, child in children:
        assert child.wait(timeout=120) == 0
    alone = [word_boxes(out)[1] for out, _ in children]

    pages = word_boxes(mixed)[1:]
    assert len(pages) == len(words)
    for page, (i, word) in zip(pages, words):
        assert [w for w, *_ in page] == [word]
        (_, *box), = page
        (_, *expected), = alone[i]
        assert box == pytest.approx(expected, abs=0.01), (word, STYLES[i])
