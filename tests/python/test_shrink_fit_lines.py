"""A box as wide as its content keeps its content on one line, as in browsers: a floated nav bar of links spaced
by margins, an inline-block badge and a flex item holding text and spaced inline elements. The box's width is the
sum of its items' natural widths, while the line walk adds their laid-out widths, a little more for a word glued
to an inline box's edge: the last word once wrapped onto a line of its own. Every word must stand where Chromium's
print puts it (pdftotext -bbox, within 2 px at 96 dpi)."""

import pytest

from test_inline_boxes import far_words, words_beside_chromium

CSS = ("@page { size: 420pt 200pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12pt; "
       "line-height: 16pt } p { margin: 0 0 8pt } nav { float: left; background: #eee } nav a { margin-left: 16px } "
       ".badge { display: inline-block; background: #ddf } .row { display: flex } .row div { background: #fdd }")

CASES = {
    "a floated nav bar": "<nav>Home<a>About us</a><a>Our products</a><a>Contact</a></nav>",
    "an inline-block badge": ("<p><span class='badge'>Start<a style='margin-left:10px'>Next one</a>"
                              "<a style='margin-left:10px'>Last item here</a></span></p>"),
    "a flex item": ("<div class='row'><div>Alpha<b style='margin-left:8px'>Beta gamma</b>"
                    "<i style='margin-left:8px'>Delta epsilon</i></div></div>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_shrink_to_fit_box_keeps_its_line(qw, tmp_path, name):
    ours, theirs = words_beside_chromium(qw, tmp_path, CASES[name], CSS)
    assert len({w[3] for w in theirs}) == 1, "Chromium keeps the words on one line"
    assert [w[0] for w in ours] == [w[0] for w in theirs]
    far = far_words(ours, theirs)
    assert not far, far[:4]
