"""HTML written for mail and exported by editors, notebooks and spreadsheets, judged against headless Chromium.

- Blank lines of rich-text exports: a paragraph or div holding only a `br`, a `br` before the text and two after
  it make the empty lines Chromium prints, and a preserved line feed ending a block makes none; every word stands
  where Chromium puts it (pdftotext -bbox, 2 px).
- Header cells: a `th` takes the alignment its row or an enclosing block sets (the right-aligned header row of a
  data frame's export, a table in left-aligned text) and is centred only under the initial alignment; its words
  stand where Chromium puts them.
- Border attribute: author CSS that sets the cells' borders to none (a notebook's styling of `border="1"` data
  frames) leaves them without the attribute's grey grid, as Chromium prints them (pdftoppm pixels); the grid
  stays on cells the CSS leaves alone.
- Captions keep their inline markup: the bold words of a `<caption>` (a styled data frame's, a timetable's) take
  their bold width, so every word of the caption stands where Chromium puts it.
"""

import subprocess

import pytest

from pixel_judge import pixels
from test_inline_boxes import assert_words_match_chromium
from test_render_compare import render_chromium, render_ours

CSS = ("@page { size: 600px 700px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 }")

BLANK_LINES = {
    "empty paragraphs": "<p>Title</p><p><br></p><p>Attendees</p><p><br></p><p><br></p><p>Agenda</p>",
    "empty divs": "<div>one</div><div><br></div><div>two</div><div> <br> </div><div>three</div>",
    "breaks at the ends": ("<p>alpha</p><p><br>bravo</p><p>charlie<br><br></p><p>delta<br></p><p>echo</p>"
                           "<p><br><br></p><p>foxtrot</p>"),
    # A preserved line feed that ends the block starts no line of its own; alone it is one blank line.
    "preserved line feed at the end": ("<div style='white-space: pre-wrap'>notes line\n</div><p>next</p>"
                                       "<div style='white-space: pre'>\n</div><p>after</p>"
                                       "<div style='white-space: pre-wrap'>two\n\n</div><p>last</p>"),
}


@pytest.mark.parametrize("body", BLANK_LINES.values(), ids=BLANK_LINES.keys())
def test_blank_lines_of_editor_exports(qw, tmp_path, body):
    assert_words_match_chromium(qw, tmp_path, body, CSS)


FRAME_ROWS = ("<tbody><tr><th>0</th><td>alpha</td><td>0.91</td><td>10</td></tr>"
              "<tr><th>1</th><td>gamma delta</td><td>12.25</td><td>3000</td></tr></tbody></table>")
HEADER_CELLS = {
    "row aligned right": ("<table border='1' class='dataframe'><thead><tr style='text-align: right;'><th></th>"
                          "<th>name</th><th>score</th><th>count</th></tr></thead>" + FRAME_ROWS),
    # The second table keeps the initial alignment: its header cells stay centred.
    "table in left-aligned text": ("<div style='text-align: left'><table border='1'><tr><th>name</th><th>score</th>"
                                   "<th>count</th><th>x</th></tr>" + FRAME_ROWS.replace("<tbody>", "") + "</div>"
                                   "<table border='1'><tr><th>name</th><th>score</th><th>count</th><th>x</th></tr>"
                                   + FRAME_ROWS.replace("<tbody>", "")),
}


@pytest.mark.parametrize("body", HEADER_CELLS.values(), ids=HEADER_CELLS.keys())
def test_header_cells_take_their_rows_alignment(qw, tmp_path, body):
    assert_words_match_chromium(qw, tmp_path, body, CSS)


# Blue text: its antialiasing never makes the neutral grey of the attribute's borders.
FRAME_CSS = CSS + (" body { color: rgb(0, 0, 255) } table.dataframe { border-collapse: collapse; border: none } "
                   "table.dataframe td, table.dataframe th { text-align: right; padding: 4px 8px; border: none }")


def grid_rows(pdf, tmp_path):
    """The rows of page 1 at 96 dpi holding at least 3 pixels of the border attribute's dark grey (154)."""
    prefix = tmp_path / pdf.stem
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-singlefile", "-png", str(pdf), str(prefix)],
                   check=True)
    grey = (abs(pixels(f"{prefix}.png") - 154) <= 12).all(axis=2)
    return [int(y) for y in (grey.sum(axis=1) >= 3).nonzero()[0]]


def test_author_css_removes_the_border_attributes_grid(qw, tmp_path):
    frame = ("<table border='1' class='dataframe'><thead><tr style='text-align: right;'><th></th><th>month</th>"
             "<th>units</th></tr></thead><tbody><tr><th>0</th><td>2025-01</td><td>120</td></tr>"
             "<tr><th>1</th><td>2025-02</td><td>98</td></tr></tbody></table>")
    plain = "<table border='1' style='margin-top: 200px'><tr><td>left</td><td>right</td></tr></table>"
    ours = render_ours(qw, f"<html><body>{frame}</body></html>", FRAME_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(frame, FRAME_CSS, tmp_path / "chromium.pdf")
    assert grid_rows(theirs, tmp_path) == []
    assert grid_rows(ours, tmp_path) == []
    # The grid stays where no author rule removes it.
    both = render_ours(qw, f"<html><body>{frame}{plain}</body></html>", FRAME_CSS, tmp_path / "both.pdf")
    grid = grid_rows(both, tmp_path)
    assert grid and min(grid) > 150


def test_caption_keeps_its_bold_words(qw, tmp_path):
    body = ("<table border='1'><caption>Scores <b>by</b> name, <b>autumn term 2026</b> <i>(draft)</i></caption>"
            "<tr><th>name</th><th>score</th></tr><tr><td>alpha</td><td>0.91</td></tr></table>"
            "<table><caption style='caption-side: bottom; text-align: left'>Plain caption, <b>then bold</b>"
            "<br>and a second line</caption><tr><td>beta</td><td>12.25</td></tr></table>")
    assert_words_match_chromium(qw, tmp_path, body, CSS)
