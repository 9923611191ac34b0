"""A floated ::first-letter (a drop cap) in a paragraph that holds elements, judged against headless Chromium.

A paragraph whose content is more than one plain text (a bold word, a footnote call) sets its first letter as
a floated box at its top, as it does for plain text, also when the letter starts a leading inline element: the
first lines run beside the letter and the later ones under it. Every word stands where Chromium puts it
(pdftotext -bbox, within 2 px at 96 dpi) and the letter's blue glyph, or its green background, covers the
pixels Chromium's does (pdftoppm at 96 dpi, within 2 px); the background covers the letter's box with its
padding, not its margins, in plain text too. Chromium has no footnotes, so its document leaves out the footnote,
which stands at the end of the paragraph: the call and the note are the only words of ours it does not print.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import colour_boxes, render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 0 10px } .f { float: footnote } "
       ".dc::first-letter { float: left; font-size: 60px; line-height: 60px; color: rgb(0, 0, 255); "
       "margin-right: 4px } .dr::first-letter { float: right; font-size: 48px; line-height: 48px; "
       "color: rgb(0, 0, 255) } .bg::first-letter { float: left; font-size: 60px; line-height: 60px; "
       "color: white; background: rgb(0, 160, 0); margin: 2px 6px 0 3px; padding: 2px 4px }")

NOTE = "<span class=f>Notewords here.</span>"
NOTE_WORDS = {"1", "1.", "Notewords", "here."}

# (our body, Chromium's body)
CASES = {
    "footnote call at the end": (f"<p class=dc>{words('a', 60)}{NOTE}</p>", f"<p class=dc>{words('a', 60)}</p>"),
    "a bold word": (f"<p class=dc>{words('b', 30)} <b>bold</b> {words('c', 30)}</p>",) * 2,
    "right-floated letter and a link": (f"<p class=dr>{words('d', 20)} <a href='#x'>{words('e', 3)}</a> "
                                        f"{words('f', 30)}</p>",) * 2,
    "footnote call after a bold word": (f"<p class=dc>{words('g', 20)} <b>bold</b> {words('h', 30)}{NOTE}</p>",
                                        f"<p class=dc>{words('g', 20)} <b>bold</b> {words('h', 30)}</p>"),
    "letter inside a leading bold word": (f"<p class=dc><b>Bold</b> {words('m', 30)} <i>it</i> "
                                          f"{words('n', 30)}</p>",) * 2,
    # The letter's background covers its box (advance and line height with their padding), not its margins.
    "background of a letter in plain text": (f"<p class=bg>{words('i', 50)}</p>",) * 2,
    "background of a letter before a bold word": (f"<p class=bg>{words('j', 20)} <b>bold</b> "
                                                  f"{words('k', 30)}</p>",) * 2,
}


@pytest.mark.parametrize("name", list(CASES))
def test_floated_first_letter_with_elements_matches_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body, reference_body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(reference_body, CSS, tmp_path / "chromium.pdf")
    mine = word_boxes(ours)
    if NOTE in body:
        assert NOTE_WORDS <= set(mine), sorted(mine)
        mine = {w: box for w, box in mine.items() if w not in NOTE_WORDS}
    assert_words_match(mine, word_boxes(theirs))
    colours = {"blue": (0, 0, 255), "green": (0, 160, 0)}
    painted = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert reference, "no letter in Chromium's print"
    assert sorted(painted) == sorted(reference), (painted, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(painted[key], edges)) <= 2, (key, painted[key], edges)
