"""A float inside a short block runs beside the blocks after it: an article's paragraph that opens with a floated
picture or icon and is shorter than it, a card holding a floated logo and one line of text. The lines of the
paragraphs that follow are shortened to the room beside the float, as Chromium prints them; they used to run
under the float and through it, because only the floats of a box's own children narrowed its later children.
Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), on the same page.
"""

import base64
import io

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 1.4 } .logo { float: right; width: 70pt; height: 70pt; background: #c33 } "
       ".left { float: left; width: 90pt; height: 60pt; margin: 0 8pt 4pt 0; background: #36c }")
LONG = ("Words{k} and more words here to fill the lines of text that run beside the float at the top of the page, "
        "then past its bottom edge across the whole width of the column again.")


def long_paragraphs(prefix, count):
    return "".join(f"<p>{LONG.format(k=f'{prefix}{k}')}</p>" for k in range(count))


def picture():
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (90, 60), (40, 120, 200)).save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode()


CASES = {
    "a floated span in a short paragraph": lambda: (
        "<p><span class=logo></span>Alpha beta gamma.</p>" + long_paragraphs("a", 3)),
    "a float in a block holding one short paragraph": lambda: (
        "<div><div class=logo></div><p>Alpha beta gamma.</p></div>" + long_paragraphs("b", 3)),
    "a floated picture on the left": lambda: (
        f"<p><img class=left src='{picture()}'>Caption text.</p>" + long_paragraphs("c", 3)),
    "a float three blocks down": lambda: (
        "<section><div><p><span class=logo></span>Alpha beta gamma.</p></div></section>" + long_paragraphs("d", 3)),
}


@pytest.mark.parametrize("name", list(CASES))
def test_lines_after_a_short_block_run_beside_its_float(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    pytest.importorskip("PIL")
    body = CASES[name]()
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
