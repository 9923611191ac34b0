"""A box sized by its content counts the fixed min-width and max-width of the boxes inside it, as Chromium does:
an invoice's right-hand block of `<b style="display: inline-block; min-width: 7em">Number</b> 2026-0419` lines, in a
float or a flex item, is as wide as its longest labelled line. The shrink-to-fit width once took the labels' text
width and left out their min-width, so every label line wrapped inside its own block ("Number" above
"2026-0419"). Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 14pt } .row { display: flex; justify-content: space-between; margin-bottom: 20pt } "
       ".float { float: right; clear: both; margin-bottom: 20pt } .meta { text-align: right } "
       ".meta b { display: inline-block; min-width: 7em } .bb b { box-sizing: border-box; padding: 0 1em } "
       ".cap { float: left; clear: both; max-width: 120pt } .cap b { display: inline-block; max-width: 60pt }")


def labels(prefix):
    return "<br>".join(f"<b>{label}{prefix}</b> {value}{prefix}" for label, value in
                       (("Number", "2026-0419"), ("Date", "19-Dec-2026"), ("Reference", "PO-77812")))


CASES = {
    "a flex item": f"<div class=row><div>Billed</div><div class=meta>{labels('f')}</div></div>",
    "a float": f"<div class='float meta'>{labels('l')}</div>",
    "border-box labels with padding": f"<div class='float meta bb'>{labels('b')}</div>",
    "an inline-block around the labels": f"<div><span class=meta style='display: inline-block'>{labels('i')}"
                                         "</span> after</div>",
    # max-width caps a label's width as the box's own layout does: the float is as wide as its capped labels.
    "labels capped by max-width": "<div class=cap>" + "<br>".join(
        f"<b>label{k} with{k} many{k} words{k} in{k} it{k}</b> v{k}" for k in range(3)) + "</div>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_shrink_to_fit_counts_the_min_and_max_widths_inside(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
