"""Fixed boxes print as browsers print them: against the page area, on every page. A footer at `bottom: 0` with
`left: 0; right: 0` (an invoice's company line, a report's confidentiality note) once stood against the whole
sheet: at the paper's edge, and as wide as the margins, which made the whole document shrink to fit the page
(every word about 8% smaller). Every word, the body's and the fixed boxes' on each page, must stand where
Chromium's print puts it (pdftotext -bbox, within 2 px at 96 dpi)."""

import pytest

from test_inline_boxes import words_beside_chromium

CSS = ("@page { size: 360pt 300pt; margin: 30pt 24pt 40pt } body { margin: 0; font-family: 'DejaVu Sans'; "
       "font-size: 11pt; line-height: 15pt } p { margin: 0 0 4pt } "
       ".foot { position: fixed; bottom: 0; left: 0; right: 0; text-align: center; font-size: 8pt; "
       "line-height: 10pt; border-top: 1px solid #999 } "
       ".head { position: fixed; top: 0; right: 0; font-size: 8pt; line-height: 10pt }")
PARAGRAPHS = "".join(f"<p>Item {i} of the order: consulting services and travel.</p>" for i in range(1, 25))

CASES = {
    "a footer spanning the page area": f"<div class='foot'>ACME Ltd, 12 Long Road</div>{PARAGRAPHS}",
    "a footer and a corner label": (f"<div class='head'>Invoice 2026-0042</div>{PARAGRAPHS}"
                                    "<div class='foot'>Thank you for your business</div>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_fixed_boxes_stand_in_the_page_area_of_every_page(qw, tmp_path, name):
    ours, theirs = words_beside_chromium(qw, tmp_path, CASES[name], CSS)
    assert max(w[1] for w in theirs) >= 1, "the document must run over pages"
    # Each page's words as a multiset of (word, rounded edges): reading order of overlapping boxes may differ.
    def placed(words):
        return sorted((w[1], w[0], w[2], w[3]) for w in words)
    a, b = placed(ours), placed(theirs)
    assert [(p, t) for p, t, _, _ in a] == [(p, t) for p, t, _, _ in b]
    far = [(x, y) for x, y in zip(a, b) if max(abs(x[2] - y[2]), abs(x[3] - y[3])) > 1.5]
    assert not far, far[:4]
