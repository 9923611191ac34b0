"""Tables rendered end to end through "PdfEngine.render_pdf" and judged by outside tools.

- Cell and border edges: coloured cells in the 96 dpi pdftoppm image lie within two pixels of headless
  Chromium's print of the same document (separated borders with spacing, the cellspacing attribute, collapsed
  borders, column and row spans, middle and bottom alignment, captions, nested block content).
- pdftotext gives every cell's text as its own words, in row order; qpdf --check is clean.
- Long tables: a 200-row table with thead and tfoot shows every row once and in order, the header on every page,
  and as many pages as WeasyPrint; a thead over a row taller than a page ends after a bounded number of pages,
  with the same bytes at 1 and 8 threads.
- Tagging: pdfinfo -struct shows Table, THead, TBody, TR, TH and TD; repeated header rows are artifacts.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from engine_options import new_engine
from test_render_compare import (COLOURS, colour_boxes, css_colours, page_count, page_texts, render_chromium,
                                 render_ours, render_weasyprint, require)

BASE = "@page { size: 600px 500px; margin: 20px } body { margin: 0; font: 14px/18px 'DejaVu Sans' } "

# Each fixture colours its cells; the colours' bounding boxes are compared with Chromium's.
EDGE_CASES = [
    ("separated borders and border-spacing",
     "<table style='border-spacing: 6px 4px'><tr><td class='red'>a</td><td class='green'>b</td></tr>"
     "<tr><td class='blue'>c</td><td class='yellow'>d</td></tr></table>",
     "td { width: 80px; height: 30px; padding: 0 } .red { background: $red } .green { background: $green }"
     ".blue { background: $blue } .yellow { background: $yellow }"),
    ("the cellspacing and border attributes",
     "<table cellspacing='10' border='0'><tr><td class='red'></td><td class='green'></td><td class='blue'></td>"
     "</tr></table>",
     "td { width: 50px; height: 40px } .red { background: $red } .green { background: $green }"
     ".blue { background: $blue }"),
    ("collapsed borders",
     "<table class='c'><tr><td></td><td></td></tr><tr><td></td><td></td></tr></table>",
     ".c { border-collapse: collapse } .c td { border: 4px solid $magenta; width: 60px; height: 30px }"),
    ("column and row spans",
     "<table style='border-spacing: 4px'><tr><td rowspan='2' class='red'></td><td class='green'></td>"
     "<td class='blue'></td></tr><tr><td colspan='2' class='yellow'></td></tr></table>",
     "td { width: 50px; height: 25px; padding: 0 } .red { background: $red } .green { background: $green }"
     ".blue { background: $blue } .yellow { background: $yellow }"),
    ("middle and bottom alignment of nested blocks",
     "<table><tr><td style='height: 90px'><div class='red'></div></td>"
     "<td style='vertical-align: bottom'><div class='green'></div></td>"
     "<td style='vertical-align: top'><div class='blue'></div></td></tr></table>",
     "td { width: 60px; padding: 0 } div { height: 20px }"
     ".red { background: $red } .green { background: $green } .blue { background: $blue }"),
    ("a stray-cell row in an anonymous table",
     "<div class='row'><span class='red'>a</span><span class='green'>b</span><span class='blue'>c</span></div>"
     "<div class='row'><span class='yellow' style='border: 3px solid black'>d</span></div>",
     ".row { border-spacing: 6px 4px } span { display: table-cell; width: 50px; height: 30px; padding: 2px }"
     ".red { background: $red } .green { background: $green } .blue { background: $blue }"
     ".yellow { background: $yellow }"),
    ("a caption above the table",
     "<table><caption>Caption</caption><tr><td class='red'></td></tr></table>",
     "td { width: 100px; height: 30px } .red { background: $red } caption { background: $cyan }"),
]


@pytest.mark.parametrize("label,body,css", EDGE_CASES, ids=[c[0] for c in EDGE_CASES])
def test_cell_edges_within_two_pixels_of_chromium(qw, tmp_path, label, body, css):
    require("chromium", "pdftoppm", "qpdf")
    css = BASE + css_colours(css)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same coloured cells on the same pages"
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


TEXT_CASES = [
    ("border attribute, collapsed",
     "<table border='1' style='border-collapse: collapse'><tr><th>Fruit</th><th>Count</th></tr>"
     "<tr><td>Apples</td><td>3</td></tr><tr><td>Pears</td><td>5</td></tr></table>",
     [["Fruit", "Count"], ["Apples", "3"], ["Pears", "5"]]),
    ("spans and nested content",
     "<table><tr><td rowspan='2' style='vertical-align: top'>Left</td><td>Top</td></tr><tr><td><p>Nested</p></td></tr>"
     "<tr><td colspan='2'>Bottom</td></tr></table>",
     [["Left", "Top"], ["Nested"], ["Bottom"]]),
    ("a stray-cell row",
     "<div style='display: table-row'><div style='display: table-cell; padding: 0 4px'>One</div>"
     "<div style='display: table-cell; padding: 0 4px'>Two</div></div>",
     [["One", "Two"]]),
]


@pytest.mark.parametrize("label,body,rows", TEXT_CASES, ids=[c[0] for c in TEXT_CASES])
def test_cell_words_stay_apart_in_row_order(qw, tmp_path, label, body, rows):
    require("pdftotext", "qpdf")
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", BASE, tmp_path / "t.pdf")
    lines = [line.split() for line in page_texts(pdf, layout=True)[0].splitlines() if line.strip()]
    assert lines == rows


def long_table(rows):
    body = "".join(f"<tr><td>row{i:03d}</td><td>value {i}</td></tr>" for i in range(rows))
    return (f"<table><thead><tr><th>Head</th><th>Second</th></tr></thead><tbody>{body}</tbody>"
            "<tfoot><tr><td>Foot</td><td>end</td></tr></tfoot></table>")


def test_long_table_shows_each_row_once_with_its_header_on_every_page(qw, tmp_path):
    require("pdftotext", "qpdf", "weasyprint", "pdfinfo")
    body = long_table(200)
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", BASE, tmp_path / "long.pdf")
    pages = page_texts(pdf)
    assert len(pages) > 2
    seen = [int(m) for page in pages for m in re.findall(r"row(\d{3})", page)]
    assert seen == list(range(200))
    assert all("Head" in page for page in pages)
    assert page_count(pdf) == page_count(render_weasyprint(body, BASE, tmp_path / "wp.pdf"))


def test_forced_break_moves_the_cut(qw, tmp_path):
    require("pdftotext", "qpdf")
    forced = " style='break-before: page'"
    rows = "".join(f"<tr{forced if i == 3 else ''}><td>r{i}</td></tr>" for i in range(6))
    pdf = render_ours(qw, f"<html><body><table>{rows}</table></body></html>", BASE, tmp_path / "f.pdf")
    pages = page_texts(pdf)
    assert [re.findall(r"r\d", p) for p in pages] == [["r0", "r1", "r2"], ["r3", "r4", "r5"]]


def test_rowspan_group_moves_the_cut_to_its_first_row(qw, tmp_path):
    require("pdftotext", "qpdf")
    # Rows of 100px: four fit on a page of 460px content; rows 3 and 4 are joined by a row span, so the cut
    # falls before row 3.
    rows = "".join(
        f"<tr><td>r{i}</td>{'<td rowspan=2>span</td>' if i == 3 else '' if i == 4 else '<td>x</td>'}</tr>"
        for i in range(7))
    css = BASE + "td { height: 100px; padding: 0 } table { border-spacing: 0 }"
    pdf = render_ours(qw, f"<html><body><table>{rows}</table></body></html>", css, tmp_path / "g.pdf")
    pages = page_texts(pdf)
    assert re.findall(r"r\d", pages[0]) == ["r0", "r1", "r2"]
    assert re.findall(r"r\d", pages[1])[:2] == ["r3", "r4"]


# A lone row taller than the page, with nothing shown around it, is cut inside the row as Chromium fragments it:
# every page shows the next slice of the row's boxes. The row is drawn once and that picture is cut at the
# frame's height, moved up above a line of text it would pass through; each line is drawn by the one page whose
# slice holds its baseline.
TALL_ROW_BODY = ("<div class='green'></div><table><tr><td class='yellow'><div class='blue'></div></td>"
                 "<td class='cyan'>Cell</td></tr></table><div class='magenta'></div>")
TALL_ROW_CSS = ("td { padding: 0; vertical-align: top; width: 120px } .green { height: 100px; background: $green }"
                ".blue { height: 1000px; background: $blue; margin: 0 10px } .yellow { background: $yellow }"
                ".cyan { border: 4px solid $brown; background: $cyan } .magenta { height: 30px; background: $magenta }")


@pytest.mark.parametrize("label,table", [
    ("separated, no spacing", "table { border-spacing: 0 }"),
    ("separated with spacing and a table background", "table { border-spacing: 6px 8px; background: $red }"),
    ("collapsed", "table { border-collapse: collapse }"),
])
def test_row_taller_than_a_page_is_sliced_like_chromium(qw, tmp_path, label, table):
    require("chromium", "pdftoppm", "pdftotext", "qpdf")
    css = BASE + css_colours(table + TALL_ROW_CSS)
    ours = render_ours(qw, f"<html><body>{TALL_ROW_BODY}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(TALL_ROW_BODY, css, tmp_path / "chromium.pdf")
    assert page_count(ours) == page_count(theirs) == 3
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same slices on the same pages"
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)
    assert [page.split() for page in page_texts(ours)] == [["Cell"], [], []]


def test_footnote_call_in_a_sliced_row_keeps_its_note(qw, tmp_path):
    require("pdftotext", "qpdf")
    body = ("<p>x</p><table><tr><td><div style='height: 2000px'>tall<span class='fn'>the note</span></div></td>"
            "</tr></table><p>after</p>")
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", ".fn { float: footnote }", tmp_path / "fn.pdf")
    pages = page_texts(pdf)
    assert len(pages) >= 3
    assert " ".join(pages).count("the note") == 1
    assert "tall1" in " ".join(pages)


TALL = ("<html><body><table><thead><tr><th>Head</th></tr></thead>"
        "<tr><td style='height: 2000pt; vertical-align: top'>tall</td></tr><tr><td>after</td></tr></table><p>end</p></body></html>")

RENDER = """
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
engine = new_engine(qw)
sys.stdout.buffer.write(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (sys.argv[3], sys.argv[4], None))))
"""


def render_with_threads(threads, html, css):
    build = Path(os.environ.get("QW_BUILD_DIR", "build")).resolve()
    here = Path(__file__).resolve().parent
    env = dict(os.environ, QUIREWELL_THREADS=str(threads))
    done = subprocess.run([sys.executable, "-c", RENDER, str(build), str(here), html, css], env=env,
                          capture_output=True, timeout=300, check=True)
    return done.stdout


def test_header_over_a_row_taller_than_a_page_ends(tmp_path):
    require("pdfinfo", "pdftotext")
    one = render_with_threads(1, TALL, BASE)
    eight = render_with_threads(8, TALL, BASE)
    assert one == eight
    path = tmp_path / "tall.pdf"
    path.write_bytes(one)
    pages = page_texts(path)
    # The 2000pt row is sliced over the pages it crosses (seven with the rows after it, as in Chromium's print).
    assert len(pages) <= 8
    text = " ".join(pages)
    assert text.count("tall") == 1 and "after" in text and "end" in text


def test_long_table_is_identical_at_one_and_eight_threads():
    body = f"<html><body>{long_table(300)}</body></html>"
    assert render_with_threads(1, body, BASE) == render_with_threads(8, body, BASE)


def test_tagged_table_structure_and_repeated_header_artifacts(qw, tmp_path):
    require("pdfinfo", "pdftotext")
    engine = new_engine(qw, pdf_profile="tagged", document_lang="en")
    html = f"<html><body>{long_table(120)}</body></html>"
    path = tmp_path / "tagged.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, BASE, None))))
    tree = subprocess.run(["pdfinfo", "-struct", str(path)], capture_output=True, text=True, check=True).stdout
    roles = set(re.findall(r"^\s*(\w+)", tree, re.M))
    assert {"Table", "THead", "TBody", "TR", "TH", "TD"} <= roles
    assert page_count(path) >= 2
    # The header row is tagged once; its copies on later pages are artifacts, outside the structure tree.
    assert len(re.findall(r"^\s*TH\b", tree, re.M)) == 2



# Decorated and shadowed cell text against Chromium's print of the same cells, judged as the paragraph tests judge
# decorated paragraphs: the decoration rows where Chromium's lie, a sharp shadow within 5 % of Chromium's ink.
DECORATION_CSS = ("@page { size: 600px 200px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
                  "font-size: 24px } table { border-collapse: collapse } td { padding: 0; line-height: 40px }")


@pytest.mark.parametrize("name,style,check", [
    ("underline", "text-decoration:underline", "rows"),
    ("overline", "text-decoration:overline", "rows"),
    ("line-through", "text-decoration:line-through", "rows"),
    ("three lines", "text-decoration:underline overline line-through", "rows"),
    ("shadow", "text-shadow:3px 3px 0 #c00", "same"),
])
def test_cell_text_decorations_match_chromium(qw, tmp_path, name, style, check):
    require("qpdf", "pdftoppm", "chromium")
    np = pytest.importorskip("numpy")
    pytest.importorskip("PIL.Image")
    from test_render_decorations import ink, line_rows, near
    body = f"<table><tr><td style='{style}'>Decorated words</td></tr></table>"
    ours = ink(render_ours(qw, body, DECORATION_CSS, tmp_path / "qw.pdf"))
    theirs = ink(render_chromium(body, DECORATION_CSS, tmp_path / "cr.pdf"))
    assert ours.shape == theirs.shape
    if check == "rows":
        rows_ours, span_ours = line_rows(ours)
        rows_theirs, span_theirs = line_rows(theirs)
        assert rows_theirs and near(rows_ours, rows_theirs), (rows_ours, rows_theirs)
        assert abs(span_ours - span_theirs) <= 2
    else:
        # The cell's text may sit a pixel off Chromium's (the baseline rounding of cell lines); the shadow must
        # keep its place against the text, so the whole image matches under the best one-pixel shift.
        best = min(np.abs(np.roll(ours, (dy, dx), axis=(0, 1)) - theirs).sum() for dy in (-1, 0, 1) for dx in (-1, 0, 1))
        assert best <= 0.05 * theirs.sum()


def test_cell_text_in_visual_order_like_chromium(qw, tmp_path):
    """Right-to-left words in a cell are drawn in visual order: the cell's ink, cropped to its extent, is
    Chromium's within a pixel (logical order would swap the Hebrew words and mirror the line's halves)."""
    require("qpdf", "pdftoppm", "chromium")
    np = pytest.importorskip("numpy")
    pytest.importorskip("PIL.Image")
    from test_render_decorations import ink
    def cropped(coverage):
        rows, cols = np.nonzero(coverage > 0.5)
        return coverage[rows.min():rows.max() + 1, cols.min():cols.max() + 1]
    for direction in ("ltr", "rtl"):
        body = (f"<table dir='{direction}'><tr><td style='white-space:nowrap'>abc \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 123</td>"
                "</tr></table>")
        ours = cropped(ink(render_ours(qw, body, DECORATION_CSS, tmp_path / f"qw-{direction}.pdf")))
        theirs = cropped(ink(render_chromium(body, DECORATION_CSS, tmp_path / f"cr-{direction}.pdf")))
        assert abs(ours.shape[0] - theirs.shape[0]) <= 1 and abs(ours.shape[1] - theirs.shape[1]) <= 1, direction
        h, w = min(ours.shape[0], theirs.shape[0]), min(ours.shape[1], theirs.shape[1])
        best = min(np.abs(ours[dy:dy + h - 1, dx:dx + w - 1] - theirs[:h - 1, :w - 1]).sum()
                   for dy in (0, 1) for dx in (0, 1))
        assert best <= 0.1 * theirs.sum(), direction


def word_boxes(pdf):
    """(word, x min, x max) of every word on the first page, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(pdf), "-"], capture_output=True, text=True,
                         check=True).stdout
    return [(m.group(3), float(m.group(1)), float(m.group(2)))
            for m in re.finditer(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>',
                                 out)]


@pytest.mark.parametrize("content", [
    "<div style='width:50%'>one two three</div><div>four five</div>",
    "<p style='width:80%;margin:0'>one two</p><p style='margin:0'>three four five</p>",
])
def test_cell_blocks_sized_against_the_cell_widen_their_column(qw, tmp_path, content):
    """Blocks whose width is a share of the cell's have no natural width; the column still takes their content's
    width, so no word of the cell runs into the next column (as in Chromium's print of the same table)."""
    require("pdftotext", "chromium")
    body = f"<table><tr><td>{content}</td><td>x</td></tr></table>"
    css = "body { font: 12px 'DejaVu Sans' } td { border: 1px solid black; vertical-align: top }"
    for name, pdf in (("ours", render_ours(qw, body, css, tmp_path / "qw.pdf")),
                      ("chromium", render_chromium(body, css, tmp_path / "cr.pdf"))):
        words = word_boxes(pdf)
        x_left = next(x0 for word, x0, _ in words if word == "x")
        cell_words = [(word, x1) for word, _, x1 in words if word != "x"]
        assert len(cell_words) == 5, (name, words)
        assert all(x1 < x_left for _, x1 in cell_words), (name, words)


def test_deeply_nested_tables_print_every_word_on_the_pages_they_cross(tmp_path):
    """A table nested 2,000 levels deep is one row far taller than the page. It is sliced across the pages it
    crosses: pdftotext finds every word once, in order, each page going on where the last stopped (each line is
    printed by the one page whose slice holds its baseline), and qpdf --check is clean. The pages share one drawing of the row, so the render
    stays within a few hundred megabytes and the PDF holds the drawing once, not once per page."""
    require("pdftotext", "qpdf")
    from bounded import run_bounded

    levels = 2000
    pdf_path = tmp_path / "nested.pdf"
    done = run_bounded(
        "from engine_options import new_engine\nengine = new_engine(qw)\n"
        f"html = ''.join(f'<table><tr><td>w{{i}} ' for i in range({levels}))\n",
        # No margins, and a page wide enough that nothing is scaled to fit: each piece's clip is then the page, which
        # is all pdftotext crops to (it reads text under a clip).
        "css = '@page { size: 1000pt 800pt; margin: 0 } body { margin: 0 }'\n"
        "pdf = bytes(qw._dispatch(engine, 'PdfEngine.render_pdf', (html, css, None)))\n"
        f"open({str(pdf_path)!r}, 'wb').write(pdf)\n",
        memory_mb=600, cpu_seconds=60, env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
    assert done.returncode == 0, done.stderr[-2000:]
    pages = [[int(w[1:]) for w in text.split() if re.fullmatch(r"w\d+", w)] for text in page_texts(pdf_path)]
    while pages and not pages[-1]:
        pages.pop()  # the cells' bottom padding and spacing, 2,000 levels of it, may end on a page of its own
    assert len(pages) > 20
    seen, last = set(), -1
    for number, words in enumerate(pages, 1):
        assert words, number
        assert words == list(range(words[0], words[0] + len(words))), (number, words)
        assert words[0] == last + 1, (number, last, words[:3])
        seen.update(words)
        last = words[-1]
    assert seen == set(range(levels))
    subprocess.run(["qpdf", "--check", str(pdf_path)], check=True, capture_output=True)
    # One form for the row's drawing; a copy per page would be tens of megabytes.
    assert pdf_path.stat().st_size < 1_000_000
