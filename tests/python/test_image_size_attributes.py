"""A picture's `width` and `height` attributes are presentational hints that the style sheet overrides, as in
browsers: the common `<img width=800 height=600>` under `img { max-width: 100%; height: auto }` (what a CMS
writes) keeps its ratio when the column narrows it. The attributes used to win over a declared `height: auto`,
so such pictures printed stretched to their attribute height, often taller than the page. The picture (a solid
colour) must cover the pixels Chromium's covers (pdftoppm at 96 dpi, every edge within 2 px), and the text after
it must stand where Chromium's does.
"""

import base64
import io

import pytest

from test_floats_text import assert_colours_match, assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

BLUE = (40, 120, 200)
CSS = ("@page { size: 300pt 400pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt } "
       "p { margin: 4pt 0 } img { display: block }")


def picture(width, height):
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (width, height), BLUE).save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode()


CASES = {
    "attributes under max-width and height auto": (
        "img { max-width: 100%; height: auto }", 800, 600, "width=800 height=600"),
    "attributes alone": ("", 400, 300, "width=200 height=100"),
    "a percentage width over the attributes": ("img { width: 50%; height: auto }", 400, 300,
                                                "width=400 height=300"),
    "the height attribute with a style sheet width": ("img { width: 120pt }", 400, 300, "height=50"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_the_style_sheet_overrides_the_size_attributes(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm", "pdftotext")
    pytest.importorskip("numpy")
    css, width, height, attributes = CASES[name]
    body = f"<p>Before</p><img src='{picture(width, height)}' {attributes} alt=''><p>After</p>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS + css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS + css, tmp_path / "chromium.pdf")
    assert_colours_match(ours, theirs, {"picture": BLUE}, tmp_path)
    assert_words_match(word_boxes(ours), word_boxes(theirs))
