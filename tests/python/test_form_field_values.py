"""A printed form shows what was filled in: a text field its value, a select its chosen option (or its first one),
a text area its text, a submit button its label, as Chromium prints them. Inputs had no content at all, so every
value of a filled-in form was lost, and a select ran all its options together on one line.
Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 400pt 300pt; margin: 20pt } "
       "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; line-height: 14pt } "
       "input, select, textarea, button { font: inherit; border: 1px solid #666; padding: 3pt; width: 100%; "
       "box-sizing: border-box; display: block; appearance: none } "
       "textarea { height: 40pt } label { display: block; margin-top: 4pt }")

CASES = {
    "text fields of several types": (
        "<label>Name</label><input type=text value='Ada Lovelace'><label>Mail</label>"
        "<input type=email value='ada@example.com'><label>Number</label><input value='E-20418'>"
        "<input type=hidden value='secret'><label>After</label>"),
    "selects with and without a chosen option": (
        "<label>Team</label><select>\n  <option>Finance</option>\n  <option selected>\n    Engineering\n  </option>"
        "<option>Sales</option></select><label>Kind</label><select><option>Travel</option>"
        "<option>Lodging</option></select>"),
    "a text area and a submit button": (
        "<label>Purpose</label><textarea>Review of the billing platform.</textarea>"
        "<input type=submit><input type=submit value='Send claim'><label>After</label>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_form_fields_print_their_values_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = f"<form>{CASES[name]}</form>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
