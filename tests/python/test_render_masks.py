"""Mask layers, mask borders and overflow clips rendered end to end, judged by outside tools.

- Mask image layers (PNG with alpha, SVG, radial and conic gradients, luminance mode; sized, positioned, tiled):
  pdftoppm's 96 dpi image of our PDF agrees pixel for pixel, within a small tolerance, with headless Chromium's
  print of the same document.
- Mask compositing (add, subtract, intersect, exclude): Chromium's print cannot express these operators, so the
  judge is its screen rendering of the same page (one CSS pixel per image pixel in both).
- A mask border shows the box only under the opaque part of its nine-slice image.
- Overflow clips on one axis or both, with overflow-clip-margin and rounded corners: the painted extent matches
  Chromium's print; a clip margin on a single clipped axis reaches that far beyond the padding box.
- Hostile mask sizes, tile counts, layer counts and mask borders render in bounded time and memory, and every PDF
  passes qpdf --check.
"""

import base64
import io
import subprocess

import pytest

from reference_render import chromium_screenshot
from test_render_compare import document, render_chromium, render_ours, require

PAGE = "@page { size: 360px 440px; margin: 0 } body { margin: 0 } "
BOX = ".b { width: 300px; height: 100px; margin: 20px 30px; background: #0a4 } "


def page(body):
    return f"<!DOCTYPE html><html><body>{body}</body></html>"


def png_uri(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()


def dot_png():
    """40 x 40, an opaque black disc of radius 18 on transparency."""
    from PIL import Image, ImageDraw

    image = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    ImageDraw.Draw(image).ellipse((2, 2, 37, 37), fill=(0, 0, 0, 255))
    return png_uri(image)


def ring_png():
    """90 x 90, opaque outside the transparent 30 x 30 centre: a nine-slice ring of 30 px slices."""
    from PIL import Image, ImageDraw

    image = Image.new("RGBA", (90, 90), (0, 0, 0, 255))
    ImageDraw.Draw(image).rectangle((30, 30, 59, 59), fill=(0, 0, 0, 0))
    return png_uri(image)


STAR_SVG = ("data:image/svg+xml;base64," + base64.b64encode(
    b'<svg xmlns="http://www.w3.org/2000/svg" width="60" height="60" viewBox="0 0 60 60">'
    b'<polygon points="30,2 38,22 58,22 42,36 48,56 30,44 12,56 18,36 2,22 22,22" fill="black"/></svg>').decode())


def pixels(path, tmp_path, prefix):
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / prefix)],
                   check=True)
    image = next(tmp_path.glob(prefix + "-*.png"))
    return np.asarray(Image.open(image).convert("RGB")).astype(int)


def chromium_screen(body, css, path, width, height):
    """Chromium's screen rendering of the document at one image pixel per CSS pixel."""
    import numpy as np
    from PIL import Image

    source = path.with_suffix(".html")
    source.write_text(document(body, css), encoding="utf-8")
    chromium_screenshot(source, path, width, height)
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def assert_images_agree(ours, theirs, box):
    """Within `box` (left, top, right, bottom): the mean channel difference is at most 6 levels (Chromium's
    gradients sit a fraction of a pixel off ours) and at most 2 % of the pixels differ by more than 64
    (antialiased edges)."""
    import numpy as np

    left, top, right, bottom = box
    a = ours[top:bottom, left:right]
    b = theirs[top:bottom, left:right]
    assert a.shape == b.shape, (a.shape, b.shape)
    diff = np.abs(a - b).max(axis=2)
    assert diff.mean() <= 6.0, diff.mean()
    assert (diff > 64).mean() <= 0.02, (diff > 64).mean()


MASK_CASES = [
    ("png tiles", lambda: f"mask-image: url({dot_png()}); mask-size: 50px 50px"),
    ("svg centred", lambda: f"mask-image: url({STAR_SVG}); mask-repeat: no-repeat; mask-position: center;"
                            " mask-size: 80px 80px"),
    ("svg positioned and tiled in x", lambda: f"mask-image: url({STAR_SVG}); mask-repeat: repeat-x;"
                                              " mask-position: 10px 20px; mask-size: 40px"),
    ("radial gradient", lambda: "mask-image: radial-gradient(circle at 30% 50%, black 30px, transparent 60px)"),
    ("conic gradient", lambda: "mask-image: conic-gradient(black, transparent)"),
    ("luminance", lambda: "mask-image: linear-gradient(to right, white, black); mask-mode: luminance"),
    ("sized gradient tiles", lambda: "mask-image: linear-gradient(black, transparent); mask-size: 60px 50px"),
]


@pytest.mark.parametrize("label,style", MASK_CASES, ids=[c[0] for c in MASK_CASES])
def test_mask_layers_match_chromium_print(qw, tmp_path, label, style):
    require("pdftoppm", "chromium", "qpdf")
    body = "<div class=b></div>"
    css = PAGE + BOX + ".b { " + style() + " }"
    ours = pixels(render_ours(qw, page(body), css, tmp_path / "ours.pdf"), tmp_path, "ours")
    theirs = pixels(render_chromium(body, css, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    assert (ours < 200).any(), "nothing of the masked box is painted"
    assert_images_agree(ours, theirs, (20, 10, 340, 130))


def test_mask_compositing_matches_chromium_screen(qw, tmp_path):
    require("pdftoppm", "chromium", "qpdf")
    dot = dot_png()
    styles = {
        "add": "add", "subtract": "subtract", "intersect": "intersect", "exclude": "exclude"}
    body = "".join(f"<div class='b {name}'></div>" for name in styles)
    css = (PAGE.replace("440px", "600px") + BOX.replace("20px 30px", "20px 30px 30px") +
           "".join(f".{name} {{ mask-image: url({dot}), linear-gradient(to right, black, transparent);"
                   f" mask-size: 100px 100px, auto; mask-repeat: no-repeat, repeat; mask-composite: {op} }}"
                   for name, op in styles.items()))
    ours = pixels(render_ours(qw, page(body), css, tmp_path / "ours.pdf"), tmp_path, "ours")
    theirs = chromium_screen(body, css, tmp_path / "chromium.png", 360, 600)
    for i in range(len(styles)):
        top = 20 + i * 130
        assert_images_agree(ours, theirs, (30, top, 330, top + 100))
    # Only add and exclude show the gradient beyond the disc; subtract and intersect keep to the disc.
    for i, shows_gradient in enumerate((True, False, False, True)):
        top = 20 + i * 130
        beyond = ours[top + 10:top + 90, 30 + 110:30 + 200]
        assert (beyond < 230).any() == shows_gradient, i


def test_mask_border_shows_the_box_under_its_ring(qw, tmp_path):
    require("pdftoppm", "qpdf")
    body = "<div class=b></div><div class='b f'></div>"
    css = PAGE + BOX + f".b {{ mask-border: url({ring_png()}) 30 / 20px }} .f {{ mask-border-slice: 30 fill }}"
    ours = pixels(render_ours(qw, page(body), css, tmp_path / "ours.pdf"), tmp_path, "ours")
    green = (0, 170, 68)
    for top in (20, 140):
        ring = [ours[top + 10, 30 + 150], ours[top + 90, 30 + 150], ours[top + 50, 30 + 10], ours[top + 50, 30 + 290]]
        for colour in ring:
            assert all(abs(int(c) - g) <= 3 for c, g in zip(colour, green)), colour
        # The slices' transparent centre hides the middle, with or without fill.
        assert (ours[top + 25:top + 75, 30 + 25:30 + 275] > 250).all()


OVERFLOW_CASES = [
    ("y clip only", "overflow-y: clip"),
    ("x hidden clips both axes", "overflow-x: hidden"),
    ("both clip with a margin and rounded corners", "overflow: clip; overflow-clip-margin: 15px; border-radius: 20px"),
    ("both clip with a margin and square corners", "overflow: clip; overflow-clip-margin: 15px"),
]


@pytest.mark.parametrize("label,style", OVERFLOW_CASES, ids=[c[0] for c in OVERFLOW_CASES])
def test_overflow_clips_match_chromium_print(qw, tmp_path, label, style):
    require("pdftoppm", "chromium", "qpdf")
    body = "<div class=o><div class=big></div></div>"
    css = (PAGE + ".o { width: 200px; height: 60px; margin: 60px 70px; border: 4px solid #333; padding: 6px;"
           " background: #def; " + style + " } .big { width: 320px; height: 100px; margin: -30px 0 0 -40px;"
           " background: rgb(200, 0, 0) }")
    ours = pixels(render_ours(qw, page(body), css, tmp_path / "ours.pdf"), tmp_path, "ours")
    theirs = pixels(render_chromium(body, css, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    assert_images_agree(ours, theirs, (0, 0, 360, 240))


@pytest.mark.parametrize("axis", ["x", "y"])
def test_clip_margin_on_one_axis_reaches_beyond_the_padding_box(qw, tmp_path, axis):
    """The box's padding box spans x 74..284 and y 64..134; the red child (x 39..339, y 29..159) overflows it on
    every side but stays on the page."""
    import numpy as np

    require("pdftoppm", "qpdf")
    body = "<div class=o><div class=big></div></div>"
    css = (PAGE + ".o { width: 200px; height: 60px; margin: 60px 70px; border: 4px solid #333; padding: 5px;"
           f" overflow-{axis}: clip; overflow-clip-margin: 10px }}"
           " .big { width: 300px; height: 130px; margin: -40px 0 0 -40px; background: rgb(200, 0, 0) }")
    ours = pixels(render_ours(qw, page(body), css, tmp_path / "ours.pdf"), tmp_path, "ours")
    red = (ours[:, :, 0] > 150) & (ours[:, :, 1] < 80)
    ys, xs = np.nonzero(red)
    clipped, free = (xs, ys) if axis == "x" else (ys, xs)
    low, high = (74, 284) if axis == "x" else (64, 134)
    assert abs(int(clipped.min()) - (low - 10)) <= 1 and abs(int(clipped.max()) + 1 - (high + 10)) <= 1
    # The other axis is not clipped: the child keeps its whole extent on it.
    free_low, free_high = (29, 159) if axis == "x" else (39, 339)
    assert abs(int(free.min()) - free_low) <= 1 and abs(int(free.max()) + 1 - free_high) <= 1


HOSTILE = [
    ("tiny tiles", lambda: f"mask-image: url({dot_png()}); mask-size: 0.01px 0.01px"),
    ("tiny gradient tiles", lambda: "mask-image: linear-gradient(black, transparent); mask-size: 0.02px"),
    ("huge tile", lambda: f"mask-image: url({STAR_SVG}); mask-size: 100000000px"),
    ("many layers", lambda: "mask-image: " + ", ".join(["linear-gradient(black, transparent)"] * 400) +
                            "; mask-composite: " + ", ".join(["add", "subtract", "intersect", "exclude"] * 100)),
    ("huge mask border", lambda: f"mask-border: url({ring_png()}) 30 / 100000000px / 100000000px round"),
    # A box of 100,000 by 5,000 px over 12 pages: a mask drawn at the box's size would be 5e8 pixels. (Each page
    # costs about 0.2 s of CPU time, so a taller box only makes the test slower.)
    ("huge box", lambda: f"mask-image: url({dot_png()}); height: 5000px; width: 100000px"),
]


@pytest.mark.parametrize("label,style", HOSTILE, ids=[c[0] for c in HOSTILE])
def test_hostile_masks_are_bounded(qw, tmp_path, label, style):
    require("qpdf")
    path = render_ours(qw, page("<div class=b>x</div>"), PAGE + BOX + ".b { " + style() + " }",
                       tmp_path / "out.pdf")
    assert path.stat().st_size < 8 << 20
