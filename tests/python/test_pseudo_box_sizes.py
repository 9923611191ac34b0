"""An absolutely positioned or floated ::before or ::after is a block box, so its width and height apply: the
numbered badges of a list of steps (`li::before { content: counter(step); position: absolute; left: -24pt;
width: 16pt; height: 16pt; border-radius: 8pt }`) and a floated drop square. They were boxed as inline boxes,
whose sizes do not apply, so a badge was a sliver as wide as its digit. Each coloured box must stand where
Chromium's does (pdftoppm at 96 dpi, every edge within 2 px).
"""

import pytest

from test_floats_text import assert_colours_match
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 400pt 300pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 1.4 } ol { list-style: none; counter-reset: step } "
       "li { position: relative; margin: 6pt 0 6pt 24pt; counter-increment: step } ")
GREEN, RED = (34, 170, 102), (204, 51, 51)

CASES = {
    "a badge positioned beside each step": (
        "li::before { content: counter(step); position: absolute; left: -24pt; top: 0; width: 16pt; height: 16pt; "
        "background: rgb(34, 170, 102); color: rgb(34, 170, 102); text-align: center }",
        "<ol><li>First step of the list</li></ol>", {"badge": GREEN}),
    "a floated square before a paragraph": (
        "p::before { content: ''; float: left; width: 30pt; height: 24pt; margin-right: 6pt; "
        "background: rgb(204, 51, 51) }",
        "<p>Text beside the floated square.</p>", {"square": RED}),
    "a badge after the text, at the right": (
        "li::after { content: 'new'; position: absolute; right: 0; top: 0; width: 40pt; height: 14pt; "
        "background: rgb(204, 51, 51); color: rgb(204, 51, 51) }",
        "<ol><li>Step with a badge</li></ol>", {"badge": RED}),
}


@pytest.mark.parametrize("name", list(CASES))
def test_positioned_and_floated_pseudo_elements_take_their_sizes(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("numpy")
    extra, body, colours = CASES[name]
    css = CSS + extra
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert_colours_match(ours, theirs, colours, tmp_path)
