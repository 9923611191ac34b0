"""No-break spaces are text, as in browsers: `&nbsp;` between a number and its unit, a run of them for an indent,
`<p>&nbsp;</p>` as a spacer line, the narrow no-break space of French punctuation. They once collapsed with the
spaces around them like ordinary white space (three `&nbsp;` printed as one, a spacer paragraph as nothing, a line
broken between "10" and "km"). Every word must stand where Chromium's print puts it (pdftotext -bbox, within 2 px
at 96 dpi)."""

import pytest

from test_inline_boxes import far_words, words_beside_chromium

CSS = ("@page { size: 300pt 400pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12pt; "
       "line-height: 16pt } p { margin: 0 } table { border-collapse: collapse } td { border: 1px solid #999; "
       "padding: 2pt }")

CASES = {
    "no-break spaces in a run and before a unit": (
        "<p>Total&nbsp;&nbsp;&nbsp;&euro;&nbsp;167.00 and more words here to wrap the line around 10&nbsp;km "
        "away</p>"),
    "a spacer paragraph and an indent": (
        "<p>Before the spacer.</p><p>&nbsp;</p><p>After the spacer.&nbsp;</p>"
        "<p>&nbsp;&nbsp;&nbsp;&nbsp;Indented with four no-break spaces.</p>"),
    "an empty-looking cell": "<table><tr><td>A</td><td>&nbsp;</td><td>C</td></tr></table><p>below</p>",
    "narrow no-break spaces before French punctuation": (
        "<p>Bonjour&#8239;! Ça va&#8239;? Oui, très bien&#8239;; merci beaucoup pour tout&#8239;!</p>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_no_break_spaces_keep_their_width_and_lines(qw, tmp_path, name):
    ours, theirs = words_beside_chromium(qw, tmp_path, CASES[name], CSS)
    assert [w[0] for w in ours] == [w[0] for w in theirs]
    # Same page, every edge within 2 px (1.5 pt).
    far = far_words(ours, theirs)
    assert not far, far[:4]
