"""Rows of flex cards wider together than the page shrink, judged against headless Chromium's print of the same HTML.

- Cards with an authored width (or flex-basis) and mixed inline content (`<b>Card</b> words`) shrink down to
  their content's min-content width as flex layout's automatic minimum has it: every word stands where Chromium
  puts it (pdftotext -bbox, within 2 px at 96 dpi), no word lies beyond the page's right edge, and the document
  is not scaled down to fit (QUIREWELL_PAGE_SHRINK_DEBUG writes no scale).
- An explicit min-width still holds a card at its width, and a card whose overflow is not visible may shrink
  below its content, as Chromium has both.
"""

import pytest

from test_floats_text import word_boxes
from test_render_compare import render_chromium, render_ours, require

# 2 CSS pixels at 96 dpi, in points.
TOLERANCE = 1.5
PAGE_WIDTH_PT = 600 * 0.75

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
       "line-height: 18px } .row { display: flex; gap: 8px } "
       ".card { border: 1px solid #888; padding: 6px }")

WORDS = ("alpha brave candle dozen eagle fable glimmer harbour island jolly kettle lemon meadow nimble orbit pepper "
         "quiet river sable timber").split()


def card(n, count=8, tag="b"):
    """A card whose words carry its number, so every word of a row can be told apart."""
    words = " ".join(f"{WORDS[(n * 3 + i) % len(WORDS)]}{n}x{i}" for i in range(count))
    return f"<div class=card><{tag}>Card{n}</{tag}> {words}</div>"


def row(cards):
    return "<div class=row>" + "".join(cards) + "</div>"


CASES = {
    "width 300px, four cards": (row(card(n) for n in range(4)), ".card { width: 300px }"),
    "flex-basis 260px, five cards": (row(card(n, 6) for n in range(5)), ".card { flex: 0 1 260px }"),
    "width 40%, three cards of unequal text": (row(card(n, 4 + 5 * n) for n in range(3)), ".card { width: 40% }"),
    "border-box cards with links": (row(card(n, 7, "a") for n in range(4)),
                                    ".card { width: 250px; box-sizing: border-box } a { color: black }"),
    "min-width holds a card": (row(card(n, 5) for n in range(3)),
                               ".card { width: 300px } .card:first-child { min-width: 200px }"),
    "overflow hidden shrinks below its content": (row(card(n, 5) for n in range(4)),
                                                  ".card { width: 300px; overflow: hidden }"),
    "two rows, the second one shrinking": (row(card(n, 3) for n in range(2)) + row(card(n, 6) for n in range(2, 6)),
                                           ".card { width: 200px }"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_shrinking_cards_stand_where_chromium_puts_them(qw, tmp_path, capfd, monkeypatch, name):
    require("chromium", "qpdf", "pdftotext")
    body, extra = CASES[name]
    css = CSS + " " + extra
    monkeypatch.setenv("QUIREWELL_PAGE_SHRINK_DEBUG", "1")
    capfd.readouterr()
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    assert "quirewell page shrink" not in capfd.readouterr().err, "the document was scaled down to fit"
    theirs = word_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert sorted(ours) == sorted(theirs)
    beyond = {w: box for w, box in ours.items() if box[3] > PAGE_WIDTH_PT + TOLERANCE}
    assert not beyond, f"words beyond the page: {dict(list(beyond.items())[:6])}"
    far = {w: (ours[w], theirs[w]) for w in theirs
           if ours[w][0] != theirs[w][0] or abs(ours[w][1] - theirs[w][1]) > TOLERANCE
           or abs(ours[w][2] - theirs[w][2]) > TOLERANCE}
    assert not far, f"{len(far)} of {len(theirs)} words stand elsewhere: {dict(list(far.items())[:6])}"
