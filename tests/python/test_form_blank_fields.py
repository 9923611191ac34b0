"""A form printed to be filled in by hand: its empty text fields are boxes a line of text high, on the line where
Chromium prints them. An empty field had no line inside it, so it shrank to its padding and borders (a sliver to
write in) and stood on the baseline by its bottom edge; a password field, which prints no bullets, did the same.
Every word (pdftotext -bbox) and every field's frame (pdftoppm) must stand where Chromium puts them, within 2 px.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_inline_boxes import colour_bands
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 400pt 260pt; margin: 20pt } "
       "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; line-height: 24pt } "
       "p { margin: 0 0 6pt } input { font: inherit; width: 150px; border: 1px solid rgb(255, 0, 0) }")

BODY = ("<form><p>Name <input type=text> given</p><p>Mail <input type=email value=''> address</p>"
        "<p>Phone <input type=tel value='030 1234'> number</p><p>Word <input type=password> secret</p>"
        "<p><input> alone</p><p>After the fields.</p></form>")


def test_empty_fields_are_a_line_high_as_in_chromium(qw, tmp_path):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    ours = render_ours(qw, f"<html><body>{BODY}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(BODY, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    mine, reference = (colour_bands(pdf, (255, 0, 0), tmp_path, name) for pdf, name in ((ours, "ours"),
                                                                                         (theirs, "chromium")))
    # Each frame is two bands, its top and its bottom border.
    assert len(mine) == len(reference) == 10, (mine, reference)
    far = [(a, b) for a, b in zip(mine, reference) if max(abs(x - y) for x, y in zip(a, b)) > 2]
    assert not far, far
