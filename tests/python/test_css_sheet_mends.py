"""Style sheets read as CSS reads them, judged against headless Chromium's print of the same document: one length
in @page size gives a square page (pdfinfo's page size), and a sheet whose last block is left open at the end of
the text keeps that block (pixel colours of pdftoppm images), in the document's CSS and in an SVG style element.
"""

import re
import subprocess

import pytest

from test_media_render import COLOURS, PAGE, hexcolour, render
from test_render_compare import colour_boxes, render_chromium, require


def page_sizes(path):
    """The (width, height) in points of every page, from pdfinfo."""
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "99", str(path)], capture_output=True, text=True,
                         check=True).stdout
    return [(float(w), float(h)) for w, h in re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)", out)]


@pytest.mark.parametrize("size", ["300px", "5in", "400px 250px"])
def test_page_size_equals_chromium(qw, tmp_path, size):
    require("chromium", "pdfinfo", "qpdf")
    css = f"@page {{ size: {size}; margin: 10px }} body {{ margin: 0; font-family: 'DejaVu Sans' }}"
    body = "<p>A label printed on its own sheet.</p>"
    ours = render(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine, reference = page_sizes(ours), page_sizes(theirs)
    assert len(mine) == len(reference) == 1
    assert mine[0] == pytest.approx(reference[0], abs=0.5), (mine, reference)


def assert_colours_match(ours, theirs, tmp_path):
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


# The end of the text closes the open blocks: the last rule, and the rules of an @media block left open.
OPEN_SHEETS = [
    f".note {{ background: {hexcolour('blue')}; height: 30px }} .warn {{ background: {hexcolour('red')}; "
    "height: 20px; margin-top: 10px",
    f".note {{ background: {hexcolour('blue')}; height: 30px }} @media print {{ .warn {{ background: "
    f"{hexcolour('red')}; height: 20px }} .note {{ margin-left: 40px",
]


@pytest.mark.parametrize("sheet", OPEN_SHEETS, ids=["last rule open", "media block open"])
def test_a_sheet_left_open_at_its_end_keeps_its_last_rules(qw, tmp_path, sheet):
    require("chromium", "pdftoppm", "qpdf")
    body = "<div class='note'></div><div class='warn'></div>"
    ours = render(qw, f"<html><body>{body}</body></html>", PAGE + sheet, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE + sheet, tmp_path / "chromium.pdf")
    assert_colours_match(ours, theirs, tmp_path)


def test_an_svg_style_element_left_open_keeps_its_last_rule(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    body = (f"<div><svg width='200' height='60'><style>rect {{ fill: {hexcolour('blue')} }} "
            f"circle {{ fill: {hexcolour('green')}</style><rect width='60' height='40'/>"
            "<circle cx='120' cy='30' r='25' fill='black'/></svg></div>")
    ours = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE, tmp_path / "chromium.pdf")
    assert_colours_match(ours, theirs, tmp_path)
