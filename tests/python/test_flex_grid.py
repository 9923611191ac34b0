"""Flex and grid containers rendered end to end and judged by outside tools.

- Coloured boxes in flex rows and columns (wrap, order, justify-content, align-items, gaps, grow and shrink) and
  in grids (fr and fixed tracks, spans, named areas and lines, dense auto-placement): their edges in pdftoppm's
  96 dpi image lie within two pixels of headless Chromium's print of the same document.
- A grid taller than a page splits between pages with every item shown once (pdftotext), and a footnote call in
  a flex item shows its footnote.
- Hostile CSS (huge line numbers and spans, tiny auto-fill tracks, 10,000 items in one line) renders and passes
  qpdf --check.

Grids also cover subgrid, column flow, spans over columns and rows of unequal sizes, auto-fill against a
definite width, a grid row cut between pages, and elements displayed as tables whose rows become flex rows.

Grids in vertical writing modes (their rows side by side, their columns down the page), items spanning rows
(their height spread over the rows they cover) and items spanning tracks of right-to-left and vertical-rl grids
(reaching over the tracks to their left, or above) are compared the same way.

Deliberate differences from Chromium: grid column widths of auto tracks share the free width equally instead of
by content; cells of flex-row tables of automatic width share their row equally; rows spanned by one item that
cross a page end move to the next page together instead of splitting the item; repeat(auto-fit) keeps as many
repetitions as its items would fill when auto-placed one per cell, instead of collapsing the tracks left empty.
"""

import subprocess

import pytest

from test_render_compare import (COLOURS, css_colours, colour_boxes, page_texts, render_chromium, render_ours,
                                 require)

PAGE = "@page { size: 480px 360px; margin: 24px } body { margin: 0 } "
SQUARES = "".join(f"<div class='{name}'></div>" for name in ("red", "green", "blue"))
RTL_FOUR = ("<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in ("red", "green", "blue", "yellow"))
            + "</div>")

BOX_CASES = [
    ("row, gap, space-between, align-items center",
     f"<div class='flex'>{SQUARES}</div>",
     PAGE + """.flex { display: flex; justify-content: space-between; align-items: center; column-gap: 10px;
     height: 100px; background: $brown }
     .red { width: 50px; height: 30px; background: $red } .green { width: 80px; height: 60px; background: $green }
     .blue { width: 40px; height: 20px; background: $blue }"""),
    ("row, grow and fixed bases, align-items stretch",
     f"<div class='flex'>{SQUARES}</div>",
     PAGE + """.flex { display: flex; height: 50px; margin: 10px 20px }
     .red { flex: 1 1 0; background: $red } .green { flex: 2 1 0; background: $green }
     .blue { width: 60px; background: $blue }"""),
    ("row wrap with order and row gap",
     "<div class='flex'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta", "cyan")) + "</div>",
     PAGE + """.flex { display: flex; flex-wrap: wrap; gap: 12px 8px; width: 300px }
     .flex > div { width: 90px; height: 40px } .red { background: $red; order: 2 } .green { background: $green }
     .blue { background: $blue } .yellow { background: $yellow; height: 60px } .magenta { background: $magenta }
     .cyan { background: $cyan; order: -1 }"""),
    ("column, justify-content center, align-items flex-end",
     f"<div class='flex'>{SQUARES}</div>",
     PAGE + """.flex { display: flex; flex-direction: column; justify-content: center; align-items: flex-end;
     height: 250px; row-gap: 6px; width: 300px; background: $brown }
     .red { width: 50px; height: 30px; background: $red } .green { width: 80px; height: 60px; background: $green }
     .blue { width: 40px; height: 20px; background: $blue }"""),
    ("row-reverse with auto margin",
     f"<div class='flex'>{SQUARES}</div>",
     PAGE + """.flex { display: flex; flex-direction: row-reverse; height: 40px }
     .red { width: 50px; background: $red } .green { width: 80px; background: $green; margin-right: auto }
     .blue { width: 40px; background: $blue }"""),
    ("inline children become block items",
     "<div class='flex'><span class='red'>a</span><span class='green'>b</span><a class='blue'>c</a></div>",
     PAGE + """.flex { display: flex; align-items: flex-end; height: 60px; font-size: 1px; color: white }
     .red { width: 50px; height: 30px; background: $red } .green { width: 70px; padding: 5px; background: $green }
     .blue { width: 40px; height: 20px; margin-left: 12px; background: $blue }"""),
    ("grid, fr and fixed tracks with gaps",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta", "cyan")) + "</div>",
     PAGE + """.grid { display: grid; grid-template-columns: 100px 1fr 2fr; column-gap: 10px; row-gap: 5px;
     width: 400px } .grid > div { height: 30px } .red { background: $red } .green { background: $green }
     .blue { background: $blue } .yellow { background: $yellow } .magenta { background: $magenta }
     .cyan { background: $cyan }"""),
    ("grid, named areas and explicit lines",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: 120px 120px 120px;
     grid-template-areas: "head head head" "side main main"; grid-auto-rows: 40px }
     .red { grid-area: head; background: $red } .green { grid-area: main; background: $green }
     .blue { grid-column: 1 / 2; grid-row: 2; background: $blue }"""),
    ("grid items spanning columns of unequal widths",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div>"
     "<div class='yellow'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: 60px 140px 1fr; column-gap: 10px; row-gap: 8px;
     width: 400px } .grid > div { height: 30px } .red { grid-column: 1 / span 2; background: $red }
     .green { background: $green } .blue { grid-column: 2 / 4; background: $blue }
     .yellow { grid-column: 1; background: $yellow }"""),
    ("repeat(auto-fill) against a definite width, named lines",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "<div class='cyan'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: [start] repeat(auto-fill, 90px); column-gap: 10px;
     row-gap: 4px; width: 25em; font-size: 16px } .grid > div { height: 20px } .red { background: $red }
     .green { background: $green } .blue { background: $blue } .yellow { background: $yellow }
     .magenta { background: $magenta } .cyan { grid-column: start / span 2; background: $cyan }"""),
    ("grid-auto-flow column with a fixed row count and dense packing",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "</div>",
     PAGE + """.grid { display: grid; grid-template-rows: 30px 30px; grid-auto-flow: column dense;
     grid-auto-columns: 80px; gap: 6px 10px } .red { background: $red } .green { background: $green;
     grid-row: span 2 } .blue { background: $blue } .yellow { background: $yellow; grid-column: 4 }
     .magenta { background: $magenta }"""),
    ("grid-auto-flow column without row tracks",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta", "cyan")) + "</div>",
     PAGE + """.grid { display: grid; grid-template-columns: 100px 100px 100px; grid-auto-flow: column;
     gap: 4px } .grid > div { height: 25px } .red { background: $red } .green { background: $green }
     .blue { background: $blue } .yellow { background: $yellow } .magenta { background: $magenta }
     .cyan { background: $cyan }"""),
    ("subgrid columns follow the parent's tracks and gap",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div>"
     "<div class='sub'><div class='yellow'></div><div class='magenta'></div><div class='cyan'></div></div>"
     "<div class='part'><div class='brown'></div></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: [a] 100px [b] 1fr [c] 2fr [d]; gap: 8px 10px;
     width: 400px } .grid div { height: 24px } .red { background: $red } .green { background: $green }
     .blue { background: $blue } .sub, .part { display: grid; grid-template-columns: subgrid; height: auto }
     .sub { grid-column: 1 / -1 } .part { grid-column: b / d }
     .yellow { background: $yellow } .magenta { background: $magenta } .cyan { background: $cyan }
     .brown { background: $brown; grid-column: c }"""),
    ("display table with ::before content lays its rows out as flex rows",
     "<div class='t'><div class='r'><div class='c red'></div><div class='c green'></div></div>"
     "<div class='r'><div class='c blue'></div><div class='c yellow'></div></div></div>",
     PAGE + """.t { display: table; width: 400px; font-size: 12px } .t::before { content: 'Heading'; color: white;
     line-height: 16px }
     .r { display: table-row } .c { display: table-cell; width: 200px; height: 30px } .red { background: $red }
     .green { background: $green } .blue { background: $blue } .yellow { background: $yellow }"""),
    ("an item spanning auto rows covers them and their gap",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: 100px 1fr; gap: 6px 10px; width: 300px }
     .red { grid-row: span 2; background: $red } .green { height: 40px; background: $green }
     .blue { height: 50px; background: $blue }"""),
    ("repeat(auto-fill, minmax()) counted at layout for an auto width",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta", "cyan")) + "</div>"
     "<div class='half'><div class='brown'></div><div></div><div class='brown'></div></div>",
     PAGE + """.grid, .half { display: grid; grid-template-columns: repeat(auto-fill, minmax(100px, 1fr));
     gap: 4px 10px } .half { width: 50%; margin-top: 10px } .grid div, .half div { height: 20px }
     .red { background: $red } .green { background: $green } .blue { background: $blue }
     .yellow { background: $yellow } .magenta { background: $magenta } .cyan { background: $cyan }
     .brown { background: $brown }"""),
    ("vertical-rl grid: its rows stand side by side from the right, its width follows the tracks",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "</div>",
     PAGE + """.grid { display: grid; writing-mode: vertical-rl; grid-template-rows: 100px 60px 80px;
     grid-template-columns: 50px 70px; gap: 10px 6px; height: 200px } .red { background: $red }
     .green { background: $green } .blue { background: $blue } .yellow { background: $yellow }
     .magenta { background: $magenta; grid-row: 3; grid-column: 2 }"""),
    ("vertical-lr grid with a row span, fr tracks across",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "</div>",
     PAGE + """.grid { display: grid; writing-mode: vertical-lr; grid-template-rows: 1fr 2fr;
     grid-template-columns: 50px 70px 40px; gap: 10px 6px; width: 300px; height: 200px }
     .red { background: $red } .green { background: $green; grid-row: span 2 } .blue { background: $blue }
     .yellow { background: $yellow } .magenta { background: $magenta }"""),
    ("vertical-rl grid whose repeat(auto-fill) rows count against its width",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "</div>",
     PAGE + """.grid { display: grid; writing-mode: vertical-rl; grid-template-rows: repeat(auto-fill, 90px);
     grid-template-columns: 50px 70px; gap: 10px 6px; width: 400px; height: 200px } .red { background: $red }
     .green { background: $green } .blue { background: $blue } .yellow { background: $yellow }
     .magenta { background: $magenta; grid-row: -2; grid-column: 1 }"""),
    ("vertical-rl right-to-left grid in column flow",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "</div>",
     PAGE + """.grid { display: grid; writing-mode: vertical-rl; direction: rtl; grid-auto-flow: column;
     grid-template-rows: 100px 60px 80px; grid-template-columns: 50px 70px; gap: 10px 6px; width: 300px;
     height: 200px } .red { background: $red } .green { background: $green } .blue { background: $blue }
     .yellow { background: $yellow } .magenta { background: $magenta }"""),
    ("items spanning two and three auto rows spread their height over the rows",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div>"
     "<div class='yellow'></div><div class='magenta'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: 100px 100px 100px; gap: 4px 10px; width: 320px }
     .red { grid-row: span 3; height: 200px; background: $red } .green { height: 30px; background: $green }
     .blue { grid-row: span 2; height: 90px; background: $blue }
     .yellow { grid-column: 2; grid-row: 3; height: 20px; background: $yellow }
     .magenta { grid-column: 1 / 4; height: 25px; background: $magenta }"""),
    ("an item spanning an auto, a fixed and an auto row grows the auto ones only",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: 150px 150px; grid-template-rows: auto 30px auto;
     gap: 5px 10px; width: 310px } .red { grid-row: span 3; height: 150px; background: $red }
     .green { height: 20px; background: $green } .blue { grid-column: 2; grid-row: 3; height: 10px;
     background: $blue }"""),
    ("repeat(auto-fill) with placed items counted for the width of an auto-width grid",
     "<div class='grid'>" + "".join(f"<div class='{c}'></div>" for c in
                                    ("red", "green", "blue", "yellow", "magenta")) + "</div>",
     PAGE + """.grid { display: grid; grid-template-columns: repeat(auto-fill, 80px); gap: 6px 10px }
     .grid div { height: 20px } .red { background: $red; grid-column: 2 / span 2 }
     .green { background: $green; grid-row: 2; grid-column: -2 } .blue { background: $blue }
     .yellow { background: $yellow; grid-column: span 3 } .magenta { background: $magenta }"""),
    ("repeat(auto-fill, minmax()) with placed items in a percentage width and in a narrow parent",
     "<div class='grid'><div class='red'></div><div class='green'></div><div class='blue'></div>"
     "<div class='yellow'></div></div><div class='box'><div class='grid dense'><div class='cyan'></div>"
     "<div class='magenta'></div><div class='brown'></div></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(90px, 1fr)); gap: 6px 10px;
     width: 60% } .grid div { height: 20px } .red { background: $red; grid-column: 2 }
     .green { background: $green; grid-row: 1 } .blue { background: $blue; grid-column: span 2 }
     .yellow { background: $yellow } .box { width: 300px; padding-left: 20px; margin-top: 10px }
     .dense { grid-template-columns: repeat(auto-fill, minmax(60px, 1fr)); gap: 4px 8px; grid-auto-flow: dense;
     width: auto } .cyan { background: $cyan; grid-column: span 2 } .magenta { background: $magenta;
     grid-column: 4 } .brown { background: $brown; grid-row: 2 / span 2 }"""),
    ("right-to-left grid: items spanning columns by lines and by span reach over the tracks to their left",
     RTL_FOUR,
     PAGE + """.grid { display: grid; grid-template-columns: 60px 100px 140px; direction: rtl; gap: 4px 10px }
     .grid div { height: 30px } .red { grid-column: 1 / 3; background: $red } .green { background: $green }
     .blue { grid-column: 2 / span 2; background: $blue } .yellow { background: $yellow }"""),
    ("right-to-left repeat(auto-fill) grid with spanning items and a spanned row",
     RTL_FOUR,
     PAGE + """.grid { display: grid; grid-template-columns: repeat(auto-fill, 80px); direction: rtl; gap: 6px 10px }
     .grid div { height: 20px } .red { grid-column: 2 / span 2; grid-row: span 2; height: auto; background: $red }
     .green { background: $green } .blue { grid-column: span 3; background: $blue }
     .yellow { background: $yellow }"""),
    ("vertical-rl grid: an item spanning rows reaches over the rows to its left",
     RTL_FOUR,
     PAGE + """.grid { display: grid; writing-mode: vertical-rl; grid-template-rows: 100px 60px 80px;
     grid-template-columns: 50px 70px; gap: 10px 6px; height: 200px } .red { background: $red }
     .green { grid-row: span 2; background: $green } .blue { background: $blue } .yellow { background: $yellow }"""),
    ("vertical-rl right-to-left grid: an item spanning columns reaches up over the columns above",
     RTL_FOUR,
     PAGE + """.grid { display: grid; writing-mode: vertical-rl; direction: rtl; grid-template-rows: 100px 60px 80px;
     grid-template-columns: 50px 70px 40px; gap: 10px 6px; height: 200px } .red { background: $red }
     .green { grid-column: span 2; background: $green } .blue { background: $blue }
     .yellow { background: $yellow }"""),
    ("grid row split between pages, each cell keeping its own content",
     "<div class='grid'><div class='yellow'></div><div class='cyan'></div><div class='cell'><div class='red'></div>"
     "<div class='green'></div><div class='magenta'></div></div><div class='blue'></div></div>",
     PAGE + """.grid { display: grid; grid-template-columns: 1fr 1fr; column-gap: 10px; row-gap: 6px }
     .yellow { height: 200px; background: $yellow } .cyan { height: 100px; background: $cyan }
     .red { height: 60px; background: $red } .green { height: 46px; background: $green }
     .magenta { height: 60px; background: $magenta } .blue { height: 40px; background: $blue }"""),
]


@pytest.mark.parametrize("label,body,css", BOX_CASES, ids=[c[0] for c in BOX_CASES])
def test_flex_and_grid_box_edges_match_chromium(qw, tmp_path, label, body, css):
    require("chromium", "pdftoppm", "qpdf")
    css = css_colours(css)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same boxes on the same pages"
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


def test_flex_items_no_longer_stack_as_blocks(qw, tmp_path):
    require("qpdf", "pdftotext")
    css = PAGE + ".flex { display: flex } .flex > div { width: 100px }"
    body = "<div class='flex'><div>Alpha</div><div>Beta</div><div>Gamma</div></div>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    lines = [line.split() for line in page_texts(ours, layout=True)[0].splitlines() if line.strip()]
    assert lines == [["Alpha", "Beta", "Gamma"]]


def test_grid_taller_than_a_page_shows_every_item_once(qw, tmp_path):
    require("qpdf", "pdftotext")
    css = PAGE + (".grid { display: grid; grid-template-columns: 1fr 1fr; row-gap: 4px } "
                  ".grid > div { height: 40px; font-size: 12px }")
    body = "<div class='grid'>" + "".join(f"<div>item{i:02d}</div>" for i in range(30)) + "</div>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    pages = page_texts(ours)
    assert len(pages) >= 2
    words = " ".join(pages).split()
    assert sorted(words) == [f"item{i:02d}" for i in range(30)]


def test_rows_spanned_across_a_page_end_move_together(qw, tmp_path):
    """A spanning item's height is spread over its rows; when those rows do not fit the page they move whole, so
    the item is drawn once, at its full height, on the next page."""
    require("qpdf", "pdftotext", "pdftoppm")
    css = css_colours(PAGE + ".grid { display: grid; grid-template-columns: 1fr 1fr; row-gap: 4px; font-size: 12px } "
                      ".grid > div { height: 40px } .grid > .tall { grid-row: span 3; height: auto; "
                      "line-height: 20px; background: $red }")
    cells = [f"<div>item{i:02d}</div>" for i in range(14)]
    cells.insert(9, "<div class='tall'>" + "<br>".join(f"span{k}" for k in range(9)) + "</div>")
    ours = render_ours(qw, "<html><body><div class='grid'>" + "".join(cells) + "</div></body></html>", css,
                       tmp_path / "ours.pdf")
    pages = [text.split() for text in page_texts(ours)]
    assert sorted(sum(pages, [])) == sorted([f"item{i:02d}" for i in range(14)] + [f"span{k}" for k in range(9)])
    assert [w for w in pages[1] if w.startswith("span")] == [f"span{k}" for k in range(9)]
    red = {page: box for (page, colour), box in colour_boxes(ours, COLOURS, tmp_path, "ours").items()
           if colour == "red"}
    assert list(red) == [2] and abs(red[2][3] - red[2][1] - 180) <= 1


def test_footnote_call_in_a_flex_item_shows_its_footnote(qw, tmp_path):
    require("qpdf", "pdftotext")
    css = PAGE + (".flex { display: flex } .flex > div { width: 150px } .note { float: footnote } "
                  "body { font-size: 12px }")
    body = ("<div class='flex'><div>First<span class='note'>Flex footnote body</span></div>"
            "<div>Second</div></div>")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    text = page_texts(ours, layout=True)[0]
    assert "Flex footnote body" in text


def test_flex_row_table_keeps_its_parts_in_table_order(qw, tmp_path):
    """Captions above and below by caption-side, the header group first and the footer group last whatever their
    place in the source, generated content around the rows, collapsed columns left out."""
    require("qpdf", "pdftotext")
    css = PAGE + (".t { display: table; font-size: 12px } .t::before { content: 'Before' } "
                  ".t::after { content: 'After' } .cap { display: table-caption } .low { caption-side: bottom } "
                  ".head { display: table-header-group } .foot { display: table-footer-group } "
                  ".r { display: table-row } .c { display: table-cell } .col { display: table-column } "
                  ".gone { visibility: collapse }")
    body = ("<div class='t'><div class='cap low'>Below</div><div class='foot'><div class='r'><div class='c'>Foot</div>"
            "</div></div><div class='col'></div><div class='col gone'></div><div class='r'><div class='c'>One</div>"
            "<div class='c'>Hidden</div><div class='c'>Three</div></div><div class='head'><div class='r'>"
            "<div class='c'>Head</div></div></div><div class='cap'>Above</div></div>")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    assert " ".join(page_texts(ours, layout=True)).split() == ["Above", "Head", "Before", "One", "Three", "After", "Foot", "Below"]


HOSTILE = [
    ("huge explicit lines", "<div class='g'><div style='grid-column: 1 / 2000000000'>a</div>"
                            "<div style='grid-row: span 2000000000'>b</div><div>c</div></div>",
     ".g { display: grid }"),
    ("negative huge lines", "<div class='g'><div style='grid-column: -2000000000 / span 2000000000'>a</div></div>",
     ".g { display: grid }"),
    ("huge spans in column flow", "<div class='g'><div style='grid-column: span 2000000000'>a</div>"
                                  "<div style='grid-row: 3 / span 2000000000'>b</div><div>c</div></div>",
     ".g { display: grid; grid-auto-flow: column; grid-template-rows: repeat(3, 10px) }"),
    ("tiny auto-fill tracks against a definite width", "<div class='g'>" + "<div>x</div>" * 20 + "</div>",
     ".g { display: grid; width: 20em; grid-template-columns: repeat(auto-fill, 0.001pt) }"),
    ("tiny auto-fill tracks", "<div class='g'>" + "<div>x</div>" * 20 + "</div>",
     ".g { display: grid; grid-template-columns: repeat(auto-fill, 0.001pt) }"),
    ("huge lines and spans in a vertical grid", "<div class='g'><div style='grid-column: 1 / 2000000000'>a</div>"
                                                "<div style='grid-row: span 2000000000'>b</div><div>c</div></div>",
     ".g { display: grid; writing-mode: vertical-rl; grid-template-rows: repeat(10000, 1px) }"),
    ("tiny auto-fill tracks with placed items", "<div class='g'><div style='grid-column: -1'>a</div>"
                                               "<div style='grid-column: 3 / span 2000000000'>b</div>"
                                               + "<div>x</div>" * 20 + "</div>",
     ".g { display: grid; grid-template-columns: repeat(auto-fill, 0.001pt) }"),
    ("10,000 items in one line", "<div class='f'>" + "<span>i</span>" * 10000 + "</div>",
     ".f { display: flex }"),
]


@pytest.mark.parametrize("label,body,css", HOSTILE, ids=[c[0] for c in HOSTILE])
def test_hostile_flex_and_grid_css_renders(qw, tmp_path, label, body, css):
    require("qpdf")
    render_ours(qw, f"<html><body>{body}</body></html>", PAGE + css, tmp_path / "ours.pdf")
