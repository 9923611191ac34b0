"""Preformatted text that wraps (`white-space: pre-wrap`, a code block of a documentation page) breaks after a
hyphen and after a URL's "?" as normal text does, where Chromium breaks it. A long hyphenated token (a command's
secret, a slug) could break only at spaces, so it ran past the right edge of its box and off the page, and the
characters beyond the page were lost. Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 300pt 300pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 1.4 } pre { white-space: pre-wrap; font: inherit; margin: 0 0 10pt }")

CASES = {
    "a hyphenated token": "<pre>  -d '{\"secret\": \"s3cr3t-value-that-is-quite-long-and-keeps-going-past-the-edge"
                          "-of-the-box\"}'</pre>",
    "a URL with a query": "<pre>GET https://api.example.com/v1/items/search?category=garden-furniture&amp;sort="
                          "price&amp;order=ascending</pre>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_wrapped_preformatted_text_breaks_after_hyphens(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
