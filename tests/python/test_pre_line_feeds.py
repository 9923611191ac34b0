"""Line feeds at the edges of a `pre`, judged against headless Chromium's print.

The HTML parser drops the line feed right after `<pre>`'s start tag; a line feed that ends the text ends its
last line and starts none, so `<pre>a\\n</pre>` is one line and `<pre>\\n\\n</pre>` one blank line. The words
after each `pre` stand where Chromium puts them (pdftotext -bbox, within 2 px at 96 dpi) and the `pre`'s
background covers the pixels Chromium's does (pdftoppm at 96 dpi, within 2 px).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import colour_boxes, render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 0 10px } pre { font-family: 'DejaVu Sans'; background: rgb(0, 0, 255); "
       "color: white }")

# The text between <pre> and </pre>, as written in the HTML source.
SOURCES = ["\n", "\n\n", "\n\n\n", "a\n", "\na", "\n\na", "a\n\n", "a\nb\n"]


@pytest.mark.parametrize("source", SOURCES, ids=[s.replace("\n", "LF") for s in SOURCES])
def test_pre_line_feeds_make_the_lines_chromium_makes(qw, tmp_path, source):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = f"<p>before</p><pre>{source}</pre><p>after</p>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    mine = colour_boxes(ours, {"blue": (0, 0, 255)}, tmp_path, "ours")
    reference = colour_boxes(theirs, {"blue": (0, 0, 255)}, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)
