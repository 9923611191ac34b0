"""Lines that hold inline elements under a fixed line height, judged against headless Chromium's print.

Each inline box of text is its line height tall around its own font's ascent and descent, placed where it is
drawn, and the line box holds them all and the block's strut: a line with a larger font on it grows, and a line
whose text is all in the block's size stays the line height tall, however its words are split among elements.
With `line-height: 16px` on 16 px text every line but the one with the larger font is 16 px tall, as in Chromium
(each line of such a paragraph was a pixel taller, and a paragraph of a few lines ended 2 pt lower). Every word
stands within 2 px of Chromium's place (pdftotext -bbox), down to the paragraph after them.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px } "
       "p { line-height: 16px; margin: 0 0 10px } .big { font-size: 2em } .small { font-size: 0.5em }")


def words(prefix, count):
    return " ".join(f"{prefix}{n}" for n in range(count))


CASES = {
    "a larger font on the first line": f"<p>alpha <span class=big>Big</span> {words('a', 40)}</p>",
    "a larger font after a line break": (f"<p>{words('b', 12)}<br>then <span class=big>Tall</span> words<br>"
                                         f"{words('c', 30)}</p>"),
    "a bold word of the same size": f"<p>begin <b>bold</b> {words('d', 50)}</p>",
    "a smaller font": f"<p>start <span class=small>tiny</span> {words('e', 40)}</p>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_lines_with_inline_elements_stand_where_chromium_puts_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name] + "<p>after</p>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
