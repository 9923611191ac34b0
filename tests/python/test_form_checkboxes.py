"""Check boxes and radio buttons print as headless Chromium prints them: a 13 px box beside its label, blue and
marked when checked, pale when disabled. A task list rendered from Markdown keeps which items are done: the
filled boxes of each kind stand where Chromium's do (within 2 px in pdftoppm's 96 dpi image), and the labels'
words within 1.5 pt (pdftotext -bbox)."""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require, separate_boxes

CSS = ("@page { size: 400px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px }")

# Each case: the body, and the fill of its filled boxes (the blue of a checked box or button, the grey of a
# checked, disabled box).
BLUE, GREY = (0, 117, 255), (208, 208, 208)
CASES = {
    "a task list": ("<ul style='list-style: none'><li><input type=checkbox checked disabled> alpha done</li>"
                    "<li><input type=checkbox disabled> brave open</li><li><input type=checkbox checked disabled> "
                    "candle done</li></ul>", GREY),
    "boxes and buttons among text": ("<p><input type='checkbox' checked> dozen <input type='checkbox'> eagle "
                                     "<input type='radio' checked> fable <input type='radio'> glimmer</p>", BLUE),
}


@pytest.mark.parametrize("name", list(CASES))
def test_check_boxes_stand_and_fill_as_in_chromium(qw, tmp_path, name):
    require("chromium", "pdftoppm", "pdftotext", "qpdf")
    body, colour = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))

    # A box's fill (or a radio button's ring) is a patch at least 9 px square; the smoothed edges of letters
    # and marks make only smaller ones.
    def boxes(pdf, prefix):
        return [b for b in separate_boxes(pdf, colour, tmp_path, prefix) if b[2] - b[0] >= 9 and b[3] - b[1] >= 9]

    mine, reference = boxes(ours, "ours"), boxes(theirs, "chromium")
    assert reference, "no filled box in Chromium's print"
    assert len(mine) == len(reference), (mine, reference)
    for a, b in zip(mine, reference):
        assert max(abs(p - q) for p, q in zip(a, b)) <= 2, (mine, reference)
