"""Colour primitives of SVG filters named from CSS (filter: url(#id)): colour matrices and component transfers
recolour what the box paints, judged by pixel colours of pdftoppm images against headless Chromium's print of the
same document; the other primitives run as the filter's program (a picture in the PDF) and lose nothing, and only
a reference that cannot be read writes a "jit.known_loss" record.
"""

import json

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, FONT_FILES, render_chromium, require
from test_render_notes import first_page_images

SWAP = "0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  0 0 0 1 0"
FILTERS = (
    # red and blue trade places
    f"<filter id='swap'><feColorMatrix type='matrix' values='{SWAP}'></feColorMatrix></filter>",
    f"<filter id='swap-srgb' color-interpolation-filters='sRGB'><feColorMatrix values='{SWAP}'></feColorMatrix>"
    "</filter>",
    # a matrix with constants, in sRGB: a dimmed, tinted copy
    "<filter id='tint' color-interpolation-filters='sRGB'><feColorMatrix type='matrix' values='0.5 0 0 0 0.1  "
    "0 0.5 0 0 0.3  0 0 0.5 0 0.2  0 0 0 1 0'></feColorMatrix></filter>",
    # the four transfer functions, in linear light, one after another with a matrix
    "<filter id='transfer'><feComponentTransfer><feFuncR type='table' tableValues='0 0.2 1'></feFuncR>"
    "<feFuncG type='linear' slope='0.5' intercept='0.25'></feFuncG><feFuncB type='gamma' amplitude='0.8' "
    "exponent='2' offset='0.1'></feFuncB></feComponentTransfer><feColorMatrix type='saturate' values='0.5'>"
    "</feColorMatrix></filter>",
    "<filter id='poster' color-interpolation-filters='sRGB'><feComponentTransfer><feFuncR type='discrete' "
    "tableValues='0 0.5 1'></feFuncR><feFuncG type='discrete' tableValues='0.2 0.8'></feFuncG>"
    "<feFuncB type='identity'></feFuncB></feComponentTransfer></filter>",
)
# (filter id, background): one box of 40 px each.
BOXES = (("swap", "rgb(255, 0, 0)"), ("swap-srgb", "rgb(200, 60, 20)"), ("tint", "rgb(220, 180, 40)"),
         ("transfer", "rgb(180, 90, 200)"), ("poster", "rgb(100, 200, 30)"), ("swap", "rgb(30, 120, 250)"))


def filtered_boxes():
    defs = "<svg width='0' height='0' style='position: absolute'><defs>" + "".join(FILTERS) + "</defs></svg>"
    boxes = "".join(f"<div style='height: 40px; margin-bottom: 10px; background: {colour}; border-left: 20px solid "
                    f"rgb(0, 160, 0); filter: url(#{name})'></div>" for name, colour in BOXES)
    return defs + boxes


def test_colour_matrices_and_transfers_recolour_boxes_like_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    css = "@page { size: 200px 400px; margin: 0 } body { margin: 0 }"
    images = first_page_images(qw, filtered_boxes(), css, tmp_path, 96)
    # At 96 dpi a CSS pixel is a pixel: the middle of each box's background and of its border.
    for i, (name, colour) in enumerate(BOXES):
        for point in ((120, 20 + 50 * i), (10, 20 + 50 * i)):
            mine, reference = images["ours"].getpixel(point), images["chromium"].getpixel(point)
            assert max(abs(a - b) for a, b in zip(mine, reference)) <= 4, (name, colour, point, mine, reference)
    assert images["ours"].getpixel((120, 20)) == (0, 0, 255), "the red box prints blue"


def render_with_log(qw, body, tmp_path):
    log = tmp_path / "debug.log"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", "", None))
    records = [json.loads(line) for line in log.read_text().splitlines() if line.strip()] if log.exists() else []
    return [r for r in records if r.get("type") == "jit.known_loss" and r.get("property") == "filter"]


@pytest.mark.parametrize("primitives,lost", [
    (f"<feColorMatrix values='{SWAP}'></feColorMatrix>", False),
    ("<feComponentTransfer><feFuncR type='linear' slope='2'></feFuncR></feComponentTransfer>", False),
    # The primitives recolouring cannot draw run as the program, pictured in the PDF: nothing is lost.
    (f"<feOffset dx='4' dy='4'></feOffset><feColorMatrix values='{SWAP}'></feColorMatrix>", False),
    ("<feFlood flood-color='red'></feFlood>", False),
    ("<feColorMatrix type='luminanceToAlpha'></feColorMatrix>", False),
    ("<feComponentTransfer><feFuncA type='table' tableValues='0 0.5'></feFuncA></feComponentTransfer>", False),
    ("<feOffset dx='3px'></feOffset>", True),  # unreadable: the reference is void and the list is dropped
], ids=["matrix", "transfer", "offset", "flood", "luminance to alpha", "alpha transfer", "void reference"])
def test_a_primitive_that_is_not_drawn_writes_a_known_loss(qw, tmp_path, primitives, lost):
    body = (f"<svg width='0' height='0' style='position: absolute'><filter id='f'>{primitives}</filter></svg>"
            "<div style='height: 40px; background: rgb(255, 0, 0); filter: url(#f)'></div>")
    records = render_with_log(qw, body, tmp_path)
    assert bool(records) == lost, records
    if lost:
        assert records[0]["code"] == "FILTERS_EFFECTS_FALLBACK", records
