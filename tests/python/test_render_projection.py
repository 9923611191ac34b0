"""Text and images inside boxes whose 3-D transform has a perspective divide, judged against headless Chromium.

- Under perspective, a box's text and images are projected as its background is: the painted extent of the
  picture and of the text in pdftoppm's 96 dpi image lies within a few pixels of Chromium's print, and the
  picture's near edge is taller than its far edge, as the divide makes it; pdftotext reads the text once.
- Perspective boxes nested far deeper than anyone draws render with bounded output, and qpdf --check is clean.
"""

import base64
import io
import subprocess

import pytest

from test_render_compare import page_texts, render_chromium, render_ours, require

PAGE = "@page { size: 420px 560px; margin: 0 } body { margin: 0; font: 24px 'DejaVu Sans' } "


def checker_uri():
    from PIL import Image

    image = Image.new("RGB", (80, 60), (250, 200, 0))
    for y in range(60):
        for x in range(80):
            if (x // 10 + y // 10) % 2:
                image.putpixel((x, y), (30, 60, 200))
    out = io.BytesIO()
    image.save(out, "PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()


def pixels(path, tmp_path, prefix):
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / prefix)],
                   check=True)
    return np.asarray(Image.open(next(tmp_path.glob(prefix + "-*.png"))).convert("RGB")).astype(int)


def extent(mask):
    import numpy as np

    ys, xs = np.nonzero(mask)
    return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


def column_height(mask, x):
    import numpy as np

    ys = np.nonzero(mask[:, x])[0]
    return int(ys.max() - ys.min() + 1) if len(ys) else 0


CASES = [
    ("rotateY", "rotateY(40deg)"),
    ("rotateX", "rotateX(35deg)"),
    ("rotate3d and translateZ", "rotate3d(1, 1, 0, 30deg) translateZ(-40px)"),
]


@pytest.mark.parametrize("label,transform", CASES, ids=[c[0] for c in CASES])
def test_text_and_images_follow_the_perspective_divide(qw, tmp_path, label, transform):
    require("pdftoppm", "chromium", "qpdf")
    body = (f"<div class=p><div class=r><div class=t>Projected</div><img src='{checker_uri()}' width=200 "
            "height=150></div></div>")
    css = (PAGE + ".p { perspective: 400px; margin: 60px 80px } .r { width: 240px; padding: 10px;"
           " background: rgb(255, 220, 235); transform: " + transform + " } .t { height: 40px; color: black }"
           " img { display: block }")
    ours_pdf = render_ours(qw, f"<!DOCTYPE html><html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    # The text is shown (and so extracted) once, not once per piece of the projection. (pdftotext may cut a word
    # whose glyphs a skewed matrix spaces unevenly, as it does for plain rotations.)
    assert "".join(page_texts(ours_pdf)[0].split()) == "Projected"
    ours = pixels(ours_pdf, tmp_path, "ours")
    theirs = pixels(render_chromium(body, css, tmp_path / "chromium.pdf"), tmp_path, "chromium")

    def picture(p):  # the checkerboard's yellow and blue squares
        yellow = (p[:, :, 0] > 200) & (p[:, :, 1] > 150) & (p[:, :, 2] < 90)
        blue = (p[:, :, 2] > 150) & (p[:, :, 0] < 90)
        return yellow | blue

    def text(p):
        return (p < 90).all(axis=2)

    for name, select, tolerance in (("picture", picture, 3), ("text", text, 4)):
        mine, reference = extent(select(ours)), extent(select(theirs))
        assert all(abs(a - b) <= tolerance for a, b in zip(mine, reference)), (name, mine, reference)
    if label == "rotateY":
        # The left edge swings towards the viewer and the right edge away: the picture is taller on the left.
        left, _, right, _ = extent(picture(ours))
        assert column_height(picture(ours), left + 3) > column_height(picture(ours), right - 4) + 10


def test_nested_perspective_boxes_are_bounded(qw, tmp_path):
    require("qpdf")
    depth = 40
    html = ("<!DOCTYPE html><html><body>" + "<div style='perspective: 300px; padding: 2px'>"
            "<div style='transform: rotateY(10deg); padding: 2px; background: rgba(0,0,200,.1)'>" * depth +
            "deep" + "</div></div>" * depth + "</body></html>")
    path = render_ours(qw, html, PAGE, tmp_path / "deep.pdf")
    assert path.stat().st_size < 4 << 20
