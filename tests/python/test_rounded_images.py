"""A picture with `border-radius` is trimmed to its rounded corners whether or not it has a border or an overflow
clip, as browsers draw it (an avatar of `border-radius: 50%` is round). The box around the picture once clipped
its content only for `overflow: hidden`, so a round avatar printed square. Judged by the red pixels of each page at
96 dpi (pdftoppm) against Chromium's print of the same HTML.
"""

import subprocess

import pytest

from test_render_compare import red_png, render_chromium, render_ours, require

CSS = "@page { size: 480px 360px; margin: 24px } body { margin: 0 } img { vertical-align: top }"
IMAGE = red_png(120, 120)

CASES = {
    "a circle": f"<img src='{IMAGE}' style='width: 120px; border-radius: 50%'>",
    "rounded corners": f"<img src='{IMAGE}' style='width: 120px; border-radius: 30px'>",
    "a full-width block": f"<div style='width: 150px'><img src='{IMAGE}' style='display: block; width: 100%; "
                          "border-radius: 50%'></div>",
    # Padding and a blue background: the picture is trimmed to the curve of its content edge, inside the padding.
    "padding inside the curve": f"<img src='{IMAGE}' style='width: 100px; padding: 10px; background: blue; "
                                "border-radius: 40px'>",
    "a border around the curve": f"<img src='{IMAGE}' style='width: 110px; border: 5px solid blue; "
                                 "border-radius: 50%'>",
}


def red_pixels(pdf, tmp_path, name):
    """How many pixels of the first page at 96 dpi are clearly red."""
    from PIL import Image

    prefix = tmp_path / name
    subprocess.run(["pdftoppm", "-r", "96", "-png", "-singlefile", str(pdf), str(prefix)], check=True,
                   capture_output=True, timeout=120)
    image = Image.open(f"{prefix}.png").convert("RGB")
    return sum(1 for r, g, b in image.getdata() if r > 200 and g < 80 and b < 80)


@pytest.mark.parametrize("name", list(CASES))
def test_rounded_pictures_are_trimmed_to_their_corners(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm")
    body = CASES[name]
    ours = red_pixels(render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf"), tmp_path,
                      "ours")
    theirs = red_pixels(render_chromium(body, CSS, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    assert theirs > 0
    assert abs(ours - theirs) <= 0.03 * theirs, (ours, theirs)
