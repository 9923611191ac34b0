"""::first-letter and ::first-line, judged against headless Chromium's print of the same HTML.

- ::first-letter applies when the block's first text is followed by inline elements (W<b>ord</b>, a letter
  and its punctuation before a link): the letter takes its size and colour, and every word, the letter's own
  included, stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi); the letter's blue patch in
  pdftoppm's image lies within 2 px of Chromium's.
- A paragraph with a ::first-line style is split between pages like any other, so the heading before it stays
  with its first lines: every word on the page Chromium puts it on, in the same place.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import colour_boxes, render_chromium, render_ours, require

CSS = ("@page { size: 400px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
       "line-height: 20px } p { margin: 0 0 10px } h2 { font-size: 20px; line-height: 24px; margin: 10px 0 } "
       ".lt::first-letter { color: rgb(0,0,255); font-size: 28px } "
       ".fl::first-line { color: rgb(200,0,0); font-weight: bold }")

CASES = {
    "letter before bold": f"<p class=lt>W<b>ord</b> {words('a', 30)}</p>",
    "word before an emphasis": f"<p class=lt>Quick <em>{words('b', 4)}</em> {words('c', 20)}</p>",
    "punctuation and a link": f"<p class=lt>\u201cA\u201d <a href='#x'>{words('d', 3)}</a> {words('e', 20)}</p>",
    "first-line paragraph after a heading near the foot": (f"<p>{words('f', 24)}</p><h2>Heading here</h2>"
                                                            f"<p class=fl>{words('g', 80)}</p>"),
    "first-line paragraph over three pages": f"<h2>Heading</h2><p class=fl>{words('h', 300)}</p>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_first_letter_and_line_match_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    colours = {"blue": (0, 0, 255)}
    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)
