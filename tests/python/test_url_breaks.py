"""Long URLs break after the "?" of their query, as headless Chromium breaks them.

A line may break after a question mark before the query that follows it (and never after a solidus of a URL's
path, which Chromium keeps whole): in a narrow box, a URL inside a link, in plain text and across the end of an
element stands where Chromium puts it, every word within 2 px (pdftotext -bbox).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } .box { width: 240px; margin: 0 }")

CASES = {
    "a link's URL": "<p class=box>Search <a>https://example.com/search?query=longwords&amp;page=2</a> then stop.</p>",
    "a URL in plain text": "<p class=box>Search https://example.com/search?query=longwords&amp;page=2 then stop.</p>",
    "the query after an element": "<p class=box>Find <em>example.org/find?</em>term=ink&amp;sort=new now.</p>",
    # A cell of plain text is measured and broken by the table's own text path; the query's mark breaks there too,
    # and the column's least width is that of the URL's widest piece.
    "a URL in a table cell": "<table class=box><tr><td>Search https://example.com/search?query=longwords&amp;page=2 "
                             "then stop.</td></tr></table>",
    "a URL in a narrow column": "<table style='width:400px'><tr><td>Where it is served, e.g. "
                                "https://example.com/docs/?lang=en&amp;version=latest</td><td>A long cell of words "
                                "that takes the rest of the width the table has</td></tr></table>",
    "a hyphenated word in a table cell": "<table class=box><tr><td>A well-established-and-widely-known rule "
                                         "stands.</td></tr></table>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_a_long_url_breaks_after_its_query_mark_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
