"""A picture or inline-block wider than its line, first on the line (a photo in a narrow column, a badge in a
sidebar, a chart in a table cell), stands on the first line, overflowing it, where Chromium's print has it: the
extent of its colour in pdftoppm's 96 dpi image lies within 2 px of Chromium's. Before, an empty line opened
above it and everything below moved down a line.
"""

import base64
import io

import pytest

from test_inline_boxes import colour_bands
from test_render_compare import render_chromium, render_ours, require


def png_uri(size):
    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", size, (255, 0, 0)).save(out, format="PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()


CSS = ("@page { size: 500px 400px; margin: 30px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
       "line-height: 20px } .col { width: 200px; border: 1px solid rgb(0, 0, 255) }")

CASES = {
    "picture in a narrow column": lambda: f"<div class='col'><img src='{png_uri((240, 60))}'></div>",
    "inline-block badge": lambda: ("<div class='col'><span style='display: inline-block; width: 240px; height: 30px;"
                                   " background: rgb(255, 0, 0)'></span></div>"),
    "picture in a table cell": lambda: (f"<table style='width: 200px; table-layout: fixed'><tr><td>"
                                        f"<img src='{png_uri((260, 40))}'></td></tr></table>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_wide_atomic_inline_stays_on_the_first_line(qw, tmp_path, name):
    require("chromium", "pdftoppm")
    pytest.importorskip("PIL")
    body = CASES[name]()
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    mine = colour_bands(ours, (255, 0, 0), tmp_path, "ours")
    chromium = colour_bands(theirs, (255, 0, 0), tmp_path, "chromium")
    assert len(mine) == len(chromium) == 1, (mine, chromium)
    assert max(abs(a - b) for a, b in zip(mine[0], chromium[0])) <= 2, (mine, chromium)
