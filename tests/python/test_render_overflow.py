"""Boxes that cannot be cut small enough for the page they start on (taller than the page by min-height, with
box-decoration-break: clone, nested) overflow that page, and everything after them still reaches the PDF: the
words pdftotext reads are exactly the document's, and qpdf accepts the file."""

import re
import subprocess

import pytest

from conftest import require_tool
from engine_options import new_engine


def paras(first, last, words=30):
    return "".join("<p>%s</p>" % " ".join("w%d_%d" % (i, j) for j in range(words)) for i in range(first, last))


CASES = {
    "min-height taller than the page, then a paragraph": (
        '<div class="c">%s</div><p>w999_0 end</p>' % paras(0, 5), "div.c { min-height: 1500px }"),
    "empty box taller than the page": ('<div class="c"></div><p>w999_0 end</p>', "div.c { min-height: 3000px }"),
    "nested, after a paragraph": (
        '<p>w998_0</p><div><div class="c">%s</div><p>w997_0</p></div><p>w999_0</p>' % paras(0, 2),
        "body { margin: 0 } div.c { min-height: 1500px }"),
    "cloned decorations and min-height on every fragment": (
        '<div class="c">%s</div><div class="c">%s</div>' % (paras(0, 150), paras(150, 300)),
        "div.c { box-decoration-break: clone; min-height: 3000px; padding: 20px }"),
    "cloned decorations, short boxes": (
        '<div class="c">%s</div><div class="c">%s</div>' % (paras(0, 5), paras(5, 10)),
        "div.c { box-decoration-break: clone; min-height: 3000px }"),
}


@pytest.mark.parametrize("name", CASES)
def test_no_word_is_lost_after_a_box_taller_than_the_page(qw, tmp_path, name):
    require_tool("pdftotext")
    require_tool("qpdf")
    html, css = CASES[name]
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(qw._dispatch(new_engine(qw), "PdfEngine.render_pdf", (html, css, None))))
    subprocess.run(["qpdf", "--check", str(path)], check=True, capture_output=True)
    text = subprocess.run(["pdftotext", str(path), "-"], check=True, capture_output=True, text=True).stdout
    assert set(re.findall(r"w\d+_\d+", text)) == set(re.findall(r"w\d+_\d+", html))
