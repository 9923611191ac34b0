"""Sizes that designed pages (flyers, brochures, infographics) take from fluid CSS, judged against Chromium's print.

- Fluid lengths: min(), max() and clamp() whose arguments mix percentages, ems, rems and points (a width of
  min(80%, 20rem), padding of clamp(1rem, 10px, 2rem), a margin of max(2rem, 5%)) keep their value: the
  painted box (pdftoppm at 96 dpi) lies within 2 px of Chromium's.
- Inline SVG with a percentage width (width: 100% in its style after text, the width="100%" attribute in a
  narrow box, two charts side by side in a flex row) fills its container at the height of its viewBox ratio.
- aspect-ratio on a box of auto width (a hero block, grid cards) sets the height from the used width, and text
  taller than that height makes the box grow rather than spill over what follows.
"""

import pytest

from test_inline_boxes import assert_colours_match_chromium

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


@pytest.mark.parametrize("name", list(CASES))
def test_fluid_sizes_paint_where_chromium_paints_them(qw, tmp_path, name):
    body, colours = CASES[name]
    assert_colours_match_chromium(qw, tmp_path, body, CSS, colours)
