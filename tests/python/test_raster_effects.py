"""Filters, shadows, masks and backdrop filters in page images ("PdfEngine.render_image_pages"), judged against
headless Chromium's screen rendering of the same document at one image pixel per CSS pixel (96 dpi on both
sides).

Tolerance: inside each effect's region the mean channel difference is at most 6 levels and at most 2 % of the
pixels differ by more than 64 (antialiased edges, blur kernels that differ in their last levels); where the effect
spreads (blur, shadows) its extent agrees with Chromium's within 3 pixels.
"""

import io
import subprocess

import pytest

from reference_render import chromium_screenshot
from test_render_compare import DEJAVU, FONT_FILES, document, require
from test_render_masks import MASK_CASES, dot_png

PAGE = "@page { size: 360px 200px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans' } "
BOX = ".b { width: 200px; height: 100px; margin: 50px 80px; background: rgb(200, 30, 30) } "
REGION = (40, 10, 320, 190)  # the box with room for what spreads from it


def ours_png(qw, body, css):
    import numpy as np
    from PIL import Image

    from engine_options import new_engine

    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    png = qw._dispatch(engine, "PdfEngine.render_image_pages", (body, css, 96))[0]
    return np.asarray(Image.open(io.BytesIO(bytes(png))).convert("RGB")).astype(int)


def chromium_png(body, css, tmp_path, width=360, height=200):
    import numpy as np
    from PIL import Image

    source = tmp_path / "chromium.html"
    source.write_text(document(body, css), encoding="utf-8")
    chromium_screenshot(source, tmp_path / "chromium.png", width, height)
    return np.asarray(Image.open(tmp_path / "chromium.png").convert("RGB")).astype(int)


def agreement(ours, theirs, box):
    import numpy as np

    left, top, right, bottom = box
    diff = np.abs(ours[top:bottom, left:right] - theirs[top:bottom, left:right]).max(axis=2)
    return float(diff.mean()), float((diff > 64).mean())


def ink_extent(pixels, box, threshold=12):
    """left, top, right, bottom of the pixels that differ from white by more than `threshold` in some channel."""
    import numpy as np

    left, top, right, bottom = box
    part = pixels[top:bottom, left:right]
    ys, xs = np.nonzero((255 - part).max(axis=2) > threshold)
    return (int(xs.min()) + left, int(ys.min()) + top, int(xs.max()) + left, int(ys.max()) + top)


EFFECTS = [
    ("blur", ".b { filter: blur(4px) }"),
    ("drop shadow", ".b { filter: drop-shadow(12px 10px 6px rgb(20, 20, 160)) }"),
    ("grayscale", ".b { filter: grayscale(1) }"),
    ("sepia", ".b { filter: sepia(1) }"),
    ("contrast", ".b { filter: contrast(0.4) }"),
    ("opacity", ".b { filter: opacity(0.5) }"),
    ("colour chain", ".b { filter: hue-rotate(90deg) saturate(2) brightness(1.2) invert(0.2) }"),
    # Colour functions beside a blur act once, on the blurred group's pixels.
    ("sepia with blur", ".b { filter: sepia(0.5) blur(1px) }"),
    ("opacity with blur", ".b { filter: opacity(0.5) blur(2px) }"),
    ("blurred box shadow", ".b { box-shadow: 14px 12px 10px rgb(0, 110, 40) }"),
    ("spread box shadow", ".b { box-shadow: 0 0 8px 10px rgba(0, 0, 180, 0.6) }"),
    ("blurred text shadow", ".b { background: none; font-size: 40px; font-weight: bold; color: rgb(40, 40, 40);"
                            " text-shadow: 6px 6px 4px rgb(220, 40, 40) }"),
    ("backdrop invert", ".b { background: none; backdrop-filter: invert(1) }"
                        " body { background: linear-gradient(to right, rgb(250, 200, 0), rgb(0, 90, 200)) }"),
    ("backdrop blur", ".b { background: none; backdrop-filter: blur(5px) }"
                      " body { background: repeating-linear-gradient(90deg, #000 0 10px, #fff 10px 20px) }"),
]


@pytest.mark.parametrize("label,style", EFFECTS, ids=[e[0] for e in EFFECTS])
def test_effects_in_page_images_match_chromium_screen(qw, tmp_path, label, style):
    require("chromium")
    body = "<div class=b>Shade</div>" if "text" in label else "<div class=b></div>"
    css = PAGE + BOX + style
    ours = ours_png(qw, body, css)
    theirs = chromium_png(body, css, tmp_path)
    mean, off = agreement(ours, theirs, REGION)
    print(f"{label}: mean {mean:.2f}, off64 {off:.4f}")
    assert mean <= 6.0 and off <= 0.02, (mean, off)
    if "backdrop" not in label:
        ours_box, their_box = ink_extent(ours, REGION), ink_extent(theirs, REGION)
        assert all(abs(a - b) <= 3 for a, b in zip(ours_box, their_box)), (ours_box, their_box)


@pytest.mark.parametrize("label,style", MASK_CASES, ids=[c[0] for c in MASK_CASES])
def test_masked_boxes_in_page_images_match_chromium_screen(qw, tmp_path, label, style):
    require("chromium")
    body = "<div class=b></div>"
    css = PAGE + BOX + ".b { " + style() + " }"
    ours = ours_png(qw, body, css)
    assert (ours[50:150, 80:280] < 200).any(), "nothing of the masked box is painted"
    mean, off = agreement(ours, chromium_png(body, css, tmp_path), (80, 50, 280, 150))
    assert mean <= 6.0 and off <= 0.02, (mean, off)


@pytest.mark.parametrize("op", ["add", "subtract", "intersect", "exclude"])
def test_mask_composites_in_page_images_match_chromium_screen(qw, tmp_path, op):
    require("chromium")
    body = "<div class=b></div>"
    css = (PAGE + BOX + f".b {{ mask-image: url({dot_png()}), linear-gradient(to right, black, transparent);"
           f" mask-size: 100px 100px, auto; mask-repeat: no-repeat, repeat; mask-composite: {op} }}")
    ours = ours_png(qw, body, css)
    mean, off = agreement(ours, chromium_png(body, css, tmp_path), (80, 50, 280, 150))
    assert mean <= 6.0 and off <= 0.02, (mean, off)


def test_masked_red_box_has_as_many_red_pixels_as_its_pdf(qw, tmp_path):
    """The page image and pdftoppm's image of the PDF of one masked red box show the same red area."""
    require("pdftoppm", "qpdf")
    import numpy as np
    from PIL import Image

    from test_render_compare import render_ours

    body = "<div class=b></div>"
    css = PAGE + BOX + ".b { background: rgb(255, 0, 0); mask-image: radial-gradient(circle, black 40px, transparent 41px) }"
    image = ours_png(qw, body, css)
    pdf = render_ours(qw, body, css, tmp_path / "ours.pdf")
    subprocess.run(["pdftoppm", "-r", "96", "-singlefile", "-png", str(pdf), str(tmp_path / "p")], check=True)
    printed = np.asarray(Image.open(tmp_path / "p.png").convert("RGB")).astype(int)

    def red(pixels):
        return int(((pixels[..., 0] > 200) & (pixels[..., 1] < 60) & (pixels[..., 2] < 60)).sum())

    assert red(image) > 4000
    assert abs(red(image) - red(printed)) <= 0.03 * red(printed), (red(image), red(printed))


def test_many_filtered_and_hostile_boxes_render_in_bounded_time_and_memory():
    """50 blurred, shadowed boxes on one page, a 10,000 px morphology-free shadow reach and a box far larger than
    the page: each effect's layer covers only what it can reach, so the page needs a few layers' worth of memory
    and little time. The boxes take about 2.3 s of CPU time; with every layer the size of the page they took 62 s,
    past the cap, which sits at thirteen times the honest cost."""
    import os
    from pathlib import Path

    from bounded import run_bounded

    done = run_bounded(
        "from engine_options import new_engine\nengine = new_engine(qw)\n"
        "boxes = '<div class=f></div>' * 50 + '<div class=h></div>'\n"
        "css = ('@page { size: 595pt 842pt; margin: 10pt } body { margin: 0; display: flex; flex-wrap: wrap; gap: 4pt }'"
        " ' .f { width: 30pt; height: 20pt; background: #36c; filter: blur(3px) drop-shadow(4px 4px 3px #000);'"
        " ' box-shadow: 3px 3px 6px #c30 } .h { width: 100pt; height: 10pt; filter: blur(1px);'"
        " ' box-shadow: 0 0 10000px 10000px red }')\n",
        "pngs = qw._dispatch(engine, 'PdfEngine.render_image_pages', (boxes, css, 150))\nprint(len(pngs))\n",
        memory_mb=400, cpu_seconds=30, env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["1"]


# SVG filter elements named from a box's filter, each run as a whole program on the box's pixels (the inline
# svg takes no room: it only holds the filter).
SVG_FILTERS = [
    ("channel swap", "<feColorMatrix values='0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  0 0 0 1 0'/>"),
    ("offset", "<feOffset dx='20' dy='12'/>"),
    ("component transfer", "<feComponentTransfer><feFuncR type='linear' slope='0.5' intercept='0.1'/>"
                           "<feFuncG type='table' tableValues='0.2 0.9'/><feFuncA type='linear' slope='0.6'/>"
                           "</feComponentTransfer>"),
    ("erode", "<feMorphology operator='erode' radius='12'/>"),
    ("dilate", "<feMorphology operator='dilate' radius='8 3'/>"),
    ("blur", "<feGaussianBlur stdDeviation='5'/>"),
    ("flood composite offset", "<feFlood flood-color='rgb(0, 90, 200)' flood-opacity='0.8' result='ink'/>"
                               "<feComposite operator='in' in='ink' in2='SourceAlpha' result='shade'/>"
                               "<feOffset in='shade' dx='14' dy='10' result='moved'/>"
                               "<feMerge><feMergeNode in='moved'/><feMergeNode in='SourceGraphic'/></feMerge>"),
    ("chain", "<feColorMatrix type='saturate' values='0.3'/><feOffset dx='-10' dy='6'/>"
              "<feMorphology operator='dilate' radius='4'/><feGaussianBlur stdDeviation='3'/>"),
]


@pytest.mark.parametrize("label,primitives", SVG_FILTERS, ids=[c[0] for c in SVG_FILTERS])
def test_svg_filter_references_in_page_images_match_chromium_screen(qw, tmp_path, label, primitives):
    require("chromium")
    body = (f"<svg width='0' height='0' style='position: absolute'><filter id='f'>{primitives}</filter></svg>"
            "<div class=b></div>")
    css = PAGE + BOX + ".b { filter: url(#f) }"
    ours = ours_png(qw, body, css)
    theirs = chromium_png(body, css, tmp_path)
    mean, off = agreement(ours, theirs, REGION)
    print(f"{label}: mean {mean:.2f}, off64 {off:.4f}")
    assert mean <= 6.0 and off <= 0.02, (mean, off)
    ours_box, their_box = ink_extent(ours, REGION), ink_extent(theirs, REGION)
    assert all(abs(a - b) <= 3 for a, b in zip(ours_box, their_box)), (ours_box, their_box)


def test_backdrop_filter_recolours_a_filtered_box_painted_before_it(qw, tmp_path):
    """A backdrop filter makes a stacking context, as a filter does: the later one paints later, so the backdrop
    of the second box holds the first, filtered box and turns it to its inverse."""
    require("chromium")
    body = "<div class=b></div><div class=glass></div>"
    css = (PAGE + BOX + ".b { margin-bottom: 0; filter: sepia(0.5) blur(1px) }"
           " .glass { width: 120px; height: 80px; margin: -60px 0 0 140px; backdrop-filter: invert(1) }")
    ours = ours_png(qw, body, css)
    theirs = chromium_png(body, css, tmp_path)
    mean, off = agreement(ours, theirs, REGION)
    assert mean <= 6.0 and off <= 0.02, (mean, off)
    # Inside the glass the box is inverted: cyan-ish, not red.
    assert ours[120, 200, 0] < 120 and ours[120, 200, 2] > 120, ours[120, 200]
