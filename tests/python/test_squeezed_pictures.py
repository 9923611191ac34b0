"""A picture whose max-width is a percentage can be squeezed: it does not widen the auto-width table column it
stands in. Judged against headless Chromium's print.

A screenshot with `max-width: 100%` (or `width: 100%`) in a table cell is drawn within the page's content box,
the text beside it keeps its size (the page is not shrunk to fit a table made too wide), and the picture takes
about the width Chromium gives it.

A row of cards (a flex row, a grid of `auto` tracks, a grid of `1fr` tracks), each holding a PNG or JPEG picture of
`width: 100%` and a caption: the pictures count nothing toward the cards' min-content widths, so the row fits the
page, which is not scaled down, and the cards share its width as Chromium's do (every word and every picture
within 2 px of Chromium's, horizontally).
"""

import base64
import io

import pytest

from test_floats_text import word_boxes
from test_floats_text import TOLERANCE
from test_render_compare import colour_boxes, render_chromium, render_ours, require, separate_boxes

GREEN = (70, 170, 130)
PAGE_PX, MARGIN_PX = 600, 40
CSS = (f"@page {{ size: {PAGE_PX}px 800px; margin: {MARGIN_PX}px }} body {{ margin: 0; font-family: 'DejaVu Sans'; "
       "font-size: 14px; line-height: 18px } td { padding: 4px; vertical-align: top }")


def picture_uri(size=(1400, 500), kind="PNG"):
    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", size, GREEN).save(out, kind)
    return f"data:image/{kind.lower()};base64," + base64.b64encode(out.getvalue()).decode()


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


CARD_CSS = (f"@page {{ size: {PAGE_PX}px 800px; margin: {MARGIN_PX}px }} body {{ margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 16px; line-height: 20px } .card { border: 1px solid #888; padding: 8px } .card p { margin: 0 }")
CARD_ROWS = {
    "flex row, PNG": ("display: flex; gap: 10px", "PNG"),
    "grid of auto tracks, JPEG": ("display: grid; grid-template-columns: repeat(3, auto); gap: 10px", "JPEG"),
    "grid of 1fr tracks, PNG": ("display: grid; grid-template-columns: repeat(3, 1fr); gap: 10px", "PNG"),
}


@pytest.mark.parametrize("name", list(CARD_ROWS))
def test_cards_with_full_width_pictures_share_the_row_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    pytest.importorskip("numpy")
    row, kind = CARD_ROWS[name]
    src = picture_uri((480, 320), kind)
    cards = "".join(f"<div class=card><img src='{src}' alt='' style='width:100%'><p>Caption {n} words</p></div>"
                    for n in "ABC")
    body = f"<div style='{row}'>{cards}</div><p>After the row, text at its full size.</p>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CARD_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CARD_CSS, tmp_path / "chromium.pdf")

    mine, chromium = word_boxes(ours), word_boxes(theirs)
    assert sorted(mine) == sorted(chromium)
    for word, box in chromium.items():
        # A page scaled down to fit a row too wide draws every word narrower and further left.
        assert abs((mine[word][3] - mine[word][1]) - (box[3] - box[1])) <= 0.5, (word, mine[word], box)
        assert abs(mine[word][1] - box[1]) <= TOLERANCE, (word, mine[word], box)

    pictures = separate_boxes(ours, GREEN, tmp_path, "ours")
    reference = separate_boxes(theirs, GREEN, tmp_path, "chromium")
    assert len(pictures) == len(reference) == 3, (pictures, reference)
    for picture, expected in zip(pictures, reference):
        # Left and right edges and the height (the tops differ by the room below a picture on its line).
        assert abs(picture[0] - expected[0]) <= 2 and abs(picture[2] - expected[2]) <= 2, (picture, expected)
        assert abs((picture[3] - picture[1]) - (expected[3] - expected[1])) <= 2, (picture, expected)
