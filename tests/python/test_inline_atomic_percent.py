"""Images and inline-blocks in a line with a percentage width, judged against headless Chromium's print.

An atomic box on a line resolves its percentages against the width of the block its line stands in, once: an
image of `width: 70%` is 70% of the line, not 70% of 70%. Every word stands where Chromium puts it (pdftotext
-bbox, within 2 px at 96 dpi) and every picture and coloured box covers the pixels Chromium's does (pdftoppm at
96 dpi, within 2 px): a picture after text, an inline-block holding words, percentages inside a half-width
block, `max-width` on a picture wider than the page and on a narrower one, an inline-block in a list item.
"""

import pytest

from test_floats_text import assert_colours_match, assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 0 10px } .box { display: inline-block; background: rgb(0, 0, 255); "
       "color: white }")

COLOURS = {"blue": (0, 0, 255), "green": (0, 160, 0), "orange": (255, 128, 0)}


def picture(width, height):
    """An orange rectangle of width x height px (an SVG picture of that natural size)."""
    return (f"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='{width}' height='{height}'%3E"
            f"%3Crect width='{width}' height='{height}' fill='%23ff8000'/%3E%3C/svg%3E")


SMALL = picture(100, 70)
WIDE = picture(900, 300)

CASES = {
    "picture of 70% after text": f"<p>Intro words <img src=\"{SMALL}\" style='width: 70%'> after</p>",
    "inline-block of 70% holding words": ("<p>Intro <span class=box style='width: 70%'>box words inside</span> "
                                          "after</p>"),
    "percentages inside a half-width block": (f"<div style='width: 50%'><p>x <img src=\"{SMALL}\" "
                                              "style='width: 50%'> y <span class=box style='width: 30%; "
                                              "background: rgb(0, 160, 0)'>in</span></p></div>"),
    "picture with max-width 50%": f"<p>Text <img src=\"{WIDE}\" style='max-width: 50%'> end</p>",
    "wide picture with max-width 100%": f"<p><img src=\"{WIDE}\" style='max-width: 100%'></p><p>after text</p>",
    "inline-block of 50% in a list item": "<ul><li>Item <span class=box style='width: 50%'>x</span></li></ul>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_atomic_inline_percentages_resolve_once_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    assert_colours_match(ours, theirs, COLOURS, tmp_path)
