"""Sizes that designed pages (flyers, brochures, infographics) take from fluid CSS, judged against Chromium's print.

- Fluid lengths: min(), max() and clamp() whose arguments mix percentages, ems, rems and points (a width of
  min(80%, 20rem), padding of clamp(1rem, 10px, 2rem), a margin of max(2rem, 5%)) keep their value: the
  painted box (pdftoppm at 96 dpi) lies within 2 px of Chromium's.
- Inline SVG with a percentage width (width: 100% in its style after text, the width="100%" attribute in a
  narrow box, two charts side by side in a flex row) fills its container at the height of its viewBox ratio.
- aspect-ratio on a box of auto width (a hero block, grid cards) sets the height from the used width, and text
  taller than that height makes the box grow rather than spill over what follows.
"""

import subprocess

import pytest

from test_render_compare import render_chromium, render_ours, require

TOLERANCE_PX = 2

CSS = ("@page { size: 600px 500px; margin: 40px } html { font-size: 16px } body { margin: 0; "
       "font-family: 'DejaVu Sans'; font-size: 16px; line-height: 20px }")

RED, BLUE, GREEN = (255, 0, 0), (0, 0, 255), (0, 160, 0)

# name: (body, [colours whose painted extent must match])
CASES = {
    "min of a percentage and rems": (
        "<div style='width: min(80%, 20rem); height: 30px; background: rgb(255, 0, 0)'></div>"
        "<div style='width: min(20rem, 40%); height: 30px; background: rgb(0, 0, 255)'></div>", [RED, BLUE]),
    "max and clamp with em and rem bounds": (
        "<div style='width: max(10%, 15em); height: 30px; background: rgb(255, 0, 0)'></div>"
        "<div style='width: clamp(12rem, 30%, 25rem); height: 30px; background: rgb(0, 0, 255)'></div>",
        [RED, BLUE]),
    "clamp padding and max margin": (
        "<div style='padding: clamp(1rem, 10px, 2rem); background: rgb(0, 0, 255)'><div style='height: 20px'>"
        "</div></div><div style='margin-left: max(2rem, 5%); height: 30px; background: rgb(255, 0, 0)'></div>",
        [BLUE, RED]),
    "inline svg of full width after text": (
        "<p>Route: <svg style='width: 100%' viewBox='0 0 300 60'><rect width='300' height='60' "
        "fill='rgb(0, 0, 255)'/></svg></p>", [BLUE]),
    "svg width attribute of 100%": (
        "<div style='width: 200px'><svg viewBox='0 0 240 160' width='100%'><rect width='240' height='160' "
        "fill='rgb(255, 0, 0)'/></svg></div>", [RED]),
    "two svg charts in a flex row": (
        "<div style='display: flex; gap: 20px'><figure style='flex: 1; margin: 0'><svg viewBox='0 0 200 200' "
        "style='width: 100%'><rect width='200' height='200' fill='rgb(255, 0, 0)'/></svg></figure>"
        "<figure style='flex: 1; margin: 0'><svg viewBox='0 0 240 160' width='100%'><rect width='240' "
        "height='160' fill='rgb(0, 0, 255)'/></svg></figure></div>", [RED, BLUE]),
    "aspect ratio of an auto-width hero and grid cards": (
        "<div style='aspect-ratio: 16 / 9; background: rgb(255, 0, 0); color: white'>Hero</div>"
        "<div style='display: grid; grid-template-columns: 1fr 1fr; gap: 10px; margin-top: 10px'>"
        "<div style='aspect-ratio: 4; background: rgb(0, 0, 255)'></div><div style='aspect-ratio: 4; "
        "background: rgb(0, 0, 255)'></div></div>", [RED, BLUE]),
    "aspect ratio box grows to its text": (
        "<div style='width: 200px; aspect-ratio: 4; background: rgb(255, 0, 0); color: white'>A card whose "
        "text needs more lines than the ratio leaves room for in it</div>"
        "<div style='height: 20px; background: rgb(0, 0, 255)'></div>", [RED, BLUE]),
}


def colour_bands(pdf, colour, tmp_path, name):
    """The extent of `colour` on page 1 at 96 dpi, one (x0, y0, x1, y1) per band of consecutive rows holding it
    (a row with fewer than 3 such pixels, glyph antialiasing, holds none)."""
    np = pytest.importorskip("numpy")
    from PIL import Image

    prefix = tmp_path / name
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(pdf), str(prefix)], check=True)
    with Image.open(sorted(tmp_path.glob(f"{name}*.png"))[-1]) as im:
        rgb = np.asarray(im.convert("RGB"), dtype=np.int16)
    near = (np.abs(rgb - np.array(colour, dtype=np.int16)) <= 12).all(axis=2)
    bands = []
    for y in np.flatnonzero(near.sum(axis=1) >= 3):
        xs = np.flatnonzero(near[y])
        x0, x1, y = int(xs[0]), int(xs[-1]), int(y)
        if bands and bands[-1][3] == y - 1:
            b = bands[-1]
            bands[-1] = (min(b[0], x0), b[1], max(b[2], x1), y)
        else:
            bands.append((x0, y, x1, y))
    return bands


@pytest.mark.parametrize("name", list(CASES))
def test_fluid_sizes_paint_where_chromium_paints_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("PIL")
    body, colours = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    for k, colour in enumerate(colours):
        mine = colour_bands(ours, colour, tmp_path, f"ours{k}")
        reference = colour_bands(theirs, colour, tmp_path, f"chromium{k}")
        assert reference, (colour, "Chromium paints nothing of it")
        assert len(mine) == len(reference), (colour, mine, reference)
        for a, b in zip(mine, reference):
            assert all(abs(p - q) <= TOLERANCE_PX for p, q in zip(a, b)), (colour, mine, reference)
