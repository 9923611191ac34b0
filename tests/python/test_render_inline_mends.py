"""Lines of mixed inline content (text with <sup>, <b>, <i> or a <span>) and the boxes that hold them placed as
headless Chromium places them, judged by pdftotext -bbox word boxes within TOLERANCE points.

- A table cell whose text holds an inline element keeps the cell's text-align (right, center, end, a th's
  centring) instead of starting every line at the left: the figures of a results table with exponents.
- A negative text-indent pulls the first line of a block of mixed inline content out to the left, as it does for
  a block of plain text: a reference list with hanging indents (padding-left 2em, text-indent -2em) whose titles
  are in italics.
- A list item's text-indent, positive or negative, indents the first line of its inline content (plain text or
  mixed), in an ol or ul and for an element displayed as a list item: the numbered markers are left out of the
  comparison (they stand a few points from Chromium's with or without an indent).
- A list item's white-space: nowrap keeps its line of mixed inline content whole: a menu's dish name with dotted
  leaders from ::after content stays on one line beside its price.
- An item of a column flex container that is not stretched (align-items center, flex-start, flex-end) and has a
  percentage width takes that share of the container's width, instead of shrinking to its text: a diploma's
  footer row (width: 100%, justify-content: space-between) spreads its signatures to the edges. The text is
  right-aligned in the boxes, so the words show where each box ends.
- In a column flex container of automatic height, an item whose flex-basis is a percentage (flex: 1 is 1 1 0%)
  or 0 is as tall as its content: a product card's text below its picture (the card a column flex box, its body
  flex: 1) is neither hidden by the card's overflow: hidden nor run into what follows.
"""

import pytest

from test_floats_text import TOLERANCE, word_boxes
from test_render_compare import render_chromium, render_ours, require

BASE_CSS = ("@page { size: 400px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 14px; line-height: 20px }")


def compared_boxes(qw, tmp_path, body, css):
    """(ours, Chromium's) word boxes of one document; both hold the same words."""
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert sorted(ours) == sorted(theirs)
    return ours, theirs


def assert_near(ours, theirs, edges=(1, 2, 3), skip=lambda word: False):
    """Every word but the skipped on Chromium's page, each of the box edges `edges` (1 left, 2 top, 3 right)
    within TOLERANCE of Chromium's."""
    far = {w: (ours[w], theirs[w]) for w in theirs if not skip(w)
           and (ours[w][0] != theirs[w][0] or any(abs(ours[w][k] - theirs[w][k]) > TOLERANCE for k in edges))}
    assert not far, far


# ---- text-align in cells of mixed inline content ----

CELL_CSS = BASE_CSS + " table { width: 100%; border-collapse: collapse } td, th { border: 1px solid; padding: 2px 4px }"

CELL_CASES = {
    "right, an exponent": "<table><tr><td>alpha</td><td style='text-align: right'>brave 10<sup>11</sup></td></tr>"
                          "</table>",
    "center, a subscript": "<table><tr><td>candle</td><td style='text-align: center'>dozen<sub>low</sub></td>"
                           "</tr></table>",
    "right, bold and a span": "<table><tr><td style='text-align: right'>eagle <b>fable</b> <span>glimmer</span></td>"
                              "<td>harbour</td></tr></table>",
    "end, italics": "<table><tr><td>island</td><td style='text-align: end'><i>jolly</i> kettle</td></tr></table>",
    "a th's own centring": "<table><tr><th>lemon <i>meadow</i></th><th>nimble</th></tr><tr><td>orbit</td>"
                           "<td>pepper quiet river sable</td></tr></table>",
    "two lines, right": "<table><tr><td style='width: 30%'>timber</td><td style='text-align: right'>umber "
                        "<b>velvet</b> willow xenon yonder zephyr amber basalt cobalt dune ember fjord granite</td>"
                        "</tr></table>",
}


@pytest.mark.parametrize("name", list(CELL_CASES))
def test_cell_of_inline_elements_keeps_its_text_align(qw, tmp_path, name):
    """Each word's left and right edges; the heights of lines with a raised or lowered part differ on purpose
    (a line's height comes from the cell's line-height alone)."""
    require("chromium", "qpdf", "pdftotext")
    ours, theirs = compared_boxes(qw, tmp_path, CELL_CASES[name], CELL_CSS)
    assert_near(ours, theirs, edges=(1, 3))


# ---- negative text-indent over mixed inline content ----

INDENT_CASES = {
    "hanging reference": ("padding-left: 2em; text-indent: -2em",
                          "[1] A. Alder, B. Birch. <i>Notes on cedar</i> and damson, elder fennel gorse hazel "
                          "ivy juniper."),
    "pulled into the margin": ("margin-left: 3em; text-indent: -1em",
                               "kestrel <b>linnet</b> magpie nightjar osprey plover quail raven siskin thrush"),
    "in pixels, bold first": ("padding-left: 40px; text-indent: -25px",
                              "<b>umbra</b> vireo warbler wren yellowhammer zebrafinch auk bittern crane "
                              "dunlin"),
    "root ems, centred": ("padding-left: 2rem; text-indent: -1rem; text-align: center",
                          "egret <i>falcon</i> gannet heron ibis jay kite lapwing merlin"),
}


@pytest.mark.parametrize("name", list(INDENT_CASES))
def test_negative_text_indent_pulls_out_the_first_line(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    style, text = INDENT_CASES[name]
    body = f"<p style='{style}'>{text}</p><p>after</p>"
    ours, theirs = compared_boxes(qw, tmp_path, body, BASE_CSS + " p { margin: 0 0 10px }")
    assert_near(ours, theirs)


# ---- text-indent of list items ----

LIST_CASES = {
    "references, hanging, with italics": (
        "ol { list-style: none; padding: 0 } li { padding-left: 2em; text-indent: -2em }",
        "<ol><li>Alder, A. <em>Notes on birch</em> and cedar damson elder fennel gorse hazel ivy.</li>"
        "<li>Juniper, K. Larch maple nutmeg olive poplar quince rowan spruce tamarack.</li></ol>"),
    "ul of plain text, indented": (
        "li { text-indent: 2em }",
        "<ul><li>umbra vireo warbler wren yellowhammer zebrafinch auk bittern crane dunlin egret</li>"
        "<li>falcon gannet</li></ul>"),
    "ol, indent inherited": (
        "ol { text-indent: 1.5em }",
        "<ol><li>heron ibis jay kite lapwing merlin nightjar osprey plover quail raven</li>"
        "<li>siskin <b>thrush</b></li></ol>"),
    "displayed as list items, hanging": (
        ".item { display: list-item; list-style: none; padding-left: 2em; text-indent: -2em }",
        "<div class=item>amber <i>basalt</i> cobalt dune ember fjord granite hollow inlet jetty knoll ledge</div>"
        "<div class=item>marsh nook</div>"),
}


@pytest.mark.parametrize("name", list(LIST_CASES))
def test_text_indent_of_list_items(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    css, body = LIST_CASES[name]
    ours, theirs = compared_boxes(qw, tmp_path, body + "<p>after</p>", BASE_CSS + " " + css)
    assert_near(ours, theirs, skip=lambda w: w[:-1].isdigit())


# ---- white-space: nowrap in list items ----

LEADERS = "' . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .'"

NOWRAP_CASES = {
    "bold among the text": (
        "ul { margin: 0; width: 150px } li { white-space: nowrap }",
        "<ul><li>glimmer <b>harbour</b> island jolly kettle</li><li>lemon meadow</li></ul>"),
    "menu leaders after the name": (
        "ul { list-style: none; margin: 0; padding: 0; width: 200px } li { overflow: hidden; white-space: nowrap } "
        f".n::after {{ content: {LEADERS} }} .p {{ float: right; background: white; padding-left: 4px }}",
        "<ul><li><span class=p>9,50</span><span class=n>Salade lyonnaise</span></li>"
        "<li><span class=p>12,00</span><span class=n>Terrine</span></li></ul>"),
    "displayed as a list item": (
        ".item { display: list-item; margin-left: 40px; width: 120px; white-space: nowrap }",
        "<div class=item>nimble <i>orbit</i> pepper quiet river</div><div class=item>sable timber</div>"),
}


@pytest.mark.parametrize("name", list(NOWRAP_CASES))
def test_nowrap_list_item_keeps_its_line(qw, tmp_path, name):
    """The words' boxes; the leader dots, many of one word, are left out."""
    require("chromium", "qpdf", "pdftotext")
    css, body = NOWRAP_CASES[name]
    ours, theirs = compared_boxes(qw, tmp_path, body + "<p>after</p>", BASE_CSS + " " + css)
    assert_near(ours, theirs, skip=lambda w: w == ".")


# ---- percentage widths of column flex items ----

FLEX_CSS = " .c { display: flex; flex-direction: column; width: 300px } .c div { text-align: right }"

FLEX_CASES = {
    "centred, a full-width row": (
        "<div class=c style='align-items: center'><p>seal</p><div style='display: flex; width: 100%; "
        "justify-content: space-between'><span>principal</span><span>date</span></div></div>"),
    "centred, a half": "<div class=c style='align-items: center'><div style='width: 50%'>quarry</div></div>",
    "at the start, full and half": (
        "<div class=c style='align-items: flex-start'><div style='width: 100%'>reef</div>"
        "<div style='width: 50%'>shoal</div></div>"),
    "centred, calc with padding and border": (
        "<div class=c style='align-items: center'><div style='width: calc(50% + 20px); padding-right: 10px; "
        "border: 2px solid'>tideway</div></div>"),
    "at the end, a wrapping half": (
        "<div class=c style='align-items: flex-end'><div style='width: 50%; text-align: left'>upwelling vortex "
        "wavecrest</div></div>"),
}


@pytest.mark.parametrize("name", list(FLEX_CASES))
def test_percentage_width_of_an_unstretched_column_item(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = FLEX_CASES[name] + "<p>after</p>"
    ours, theirs = compared_boxes(qw, tmp_path, body, BASE_CSS + FLEX_CSS)
    assert_near(ours, theirs)


# ---- flex bases of items in a column of automatic height ----

CARD_CSS = (" .card { display: flex; flex-direction: column; width: 150px; border: 1px solid } "
            ".pic { height: 60px; background: #ccc }")

CARD_CASES = {
    "flex: 1 body, the card clipping": ("overflow: hidden", "flex: 1"),
    "flex-basis: 0 body": ("", "flex-basis: 0"),
    "flex-basis: 50% body": ("", "flex-basis: 50%"),
    "flex: 1 1 0px body, no grow room": ("", "flex: 1 1 0px"),
}


@pytest.mark.parametrize("name", list(CARD_CASES))
def test_column_item_with_a_zero_or_percentage_basis_keeps_its_content(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    card, body_style = CARD_CASES[name]
    body = (f"<div class=card style='{card}'><div class=pic></div><div style='{body_style}'>Lupin gallery blue "
            "polyphyllus perennial</div></div><p>following</p>")
    ours, theirs = compared_boxes(qw, tmp_path, body, BASE_CSS + CARD_CSS)
    assert_near(ours, theirs)
