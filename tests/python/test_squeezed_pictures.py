"""A picture whose max-width is a percentage can be squeezed: it does not widen the auto-width table column it
stands in. Judged against headless Chromium's print.

A screenshot with `max-width: 100%` (or `width: 100%`) in a table cell is drawn within the page's content box,
the text beside it keeps its size (the page is not shrunk to fit a table made too wide), and the picture takes
about the width Chromium gives it.
"""

import base64
import io

import pytest

from test_floats_text import word_boxes
from test_render_compare import colour_boxes, render_chromium, render_ours, require

GREEN = (70, 170, 130)
PAGE_PX, MARGIN_PX = 600, 40
CSS = (f"@page {{ size: {PAGE_PX}px 800px; margin: {MARGIN_PX}px }} body {{ margin: 0; font-family: 'DejaVu Sans'; "
       "font-size: 14px; line-height: 18px } td { padding: 4px; vertical-align: top }")


def picture_uri():
    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", (1400, 500), GREEN).save(out, "PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()


def cases(src):
    text = "Open the settings panel, choose the account tab and press save when you are done."
    return {
        "table cell": (f"<table><tr><td>{text}</td><td><img src='{src}' alt='' style='max-width:100%'></td></tr>"
                       "<tr><td>Then close it.</td><td>Done.</td></tr></table><p>The next paragraph.</p>"),
        "table cell, width": (f"<table><tr><td>{text}</td><td><img src='{src}' alt='' style='width:100%'></td></tr>"
                              "</table><p>The next paragraph.</p>"),
    }


@pytest.mark.parametrize("name", ["table cell", "table cell, width"])
def test_a_squeezable_picture_stays_in_the_page_and_the_text_keeps_its_size(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    pytest.importorskip("numpy")
    body = cases(picture_uri())[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")

    mine, chromium = word_boxes(ours), word_boxes(theirs)
    assert sorted(mine) == sorted(chromium)
    for word, box in chromium.items():
        # The same text size: a document shrunk to fit a table too wide draws every word smaller.
        assert abs((mine[word][4] - mine[word][2]) - (box[4] - box[2])) <= 1.0, (word, mine[word], box)
    assert mine["next"][1] == pytest.approx(chromium["next"][1], abs=1.5)

    picture = colour_boxes(ours, {"green": GREEN}, tmp_path, "ours")[(1, "green")]
    reference = colour_boxes(theirs, {"green": GREEN}, tmp_path, "chromium")[(1, "green")]
    assert picture[2] <= PAGE_PX - MARGIN_PX + 1, picture
    width, reference_width = picture[2] - picture[0], reference[2] - reference[0]
    assert width == pytest.approx(reference_width, rel=0.1), (picture, reference)
