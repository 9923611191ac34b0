"""Small defects seen on real documents, each judged against headless Chromium's print of the same HTML.

- An li displayed as a block shows no marker (no bullet, no number) and its words stand where Chromium puts them
  (pdftotext -bbox, within 2 px at 96 dpi), in a ul and an ol.
- A double underline lies below the baseline, its second line under the first: the rows of the decoration colour
  in one column of pdftoppm's image (under an x, clear of skip-ink) match Chromium's within 2 px, at 40 px and
  16 px type.
- A radial gradient keeps its last colour stop past its ending shape (`blue 15px 30px, white 30px` is white
  beyond 30 px, not blue): pdftoppm pixel colours at points inside each band and beyond match Chromium's.
"""

import re
import subprocess

import pytest

from test_floats_text import TOLERANCE, word_boxes
from test_render_compare import render_chromium, render_ours, require

BASE_CSS = ("@page { size: 400px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 14px; line-height: 20px }")


def pixels(pdf, tmp_path, name, dpi=96):
    from PIL import Image

    prefix = tmp_path / name
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-png", str(pdf), str(prefix)], check=True)
    with Image.open(next(tmp_path.glob(f"{name}*.png"))) as im:
        return im.convert("RGB").load(), im.size


# ---- li displayed as a block ----

LIST_CASES = {
    "ul": "<ul class=b><li>alpha one</li><li>brave two</li></ul><p>after</p>",
    "ol": "<ol class=b><li>candle three</li><li>dozen four</li></ol><p>after</p>",
    "ol, one item a list item": "<ol><li class=x>eagle five</li><li>fable six</li><li>glimmer seven</li></ol>",
    "outside a list": "<li class=x>harbour eight</li><p>after</p>",
}


@pytest.mark.parametrize("name", list(LIST_CASES))
def test_li_displayed_as_a_block_has_no_marker(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    css = BASE_CSS + " .b li, li.x { display: block }"
    body = LIST_CASES[name]
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert sorted(ours) == sorted(theirs)
    far = {w: (ours[w], theirs[w]) for w in theirs
           if abs(ours[w][1] - theirs[w][1]) > TOLERANCE or abs(ours[w][2] - theirs[w][2]) > TOLERANCE}
    assert not far, far


def test_bullets_of_block_items_are_not_drawn(qw, tmp_path):
    """No dark pixel left of the items' text, where a disc would stand."""
    require("qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    css = BASE_CSS + " .b li { display: block }"
    pdf = render_ours(qw, "<html><body><ul class=b><li>alpha one</li><li>brave two</li></ul></body></html>", css,
                      tmp_path / "ours.pdf")
    boxes = word_boxes(pdf)
    image, _ = pixels(pdf, tmp_path, "ours", dpi=72)
    for word in ("alpha", "brave"):
        _, x0, y0, _, y1 = boxes[word]
        dark = [(x, y) for x in range(int(x0) - 25, int(x0) - 1) for y in range(int(y0), int(y1) + 1)
                if sum(image[x, y]) < 300]
        assert not dark, (word, dark[:5])


# ---- double underlines ----

def decoration_rows(pdf, tmp_path, name, column, top, bottom):
    """The runs of red rows (start, end) in one pixel column between two rows of the 96 dpi image."""
    image, _ = pixels(pdf, tmp_path, name)
    runs = []
    for y in range(top, bottom):
        r, g, b = image[column, y]
        if r > 180 and g < 110 and b < 110:
            if runs and runs[-1][1] == y:
                runs[-1][1] = y + 1
            else:
                runs.append([y, y + 1])
    return runs


@pytest.mark.parametrize("size", [40, 16])
def test_double_underline_lies_below_the_baseline_as_in_chromium(qw, tmp_path, size):
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("PIL")
    css = (f"@page {{ size: 400px 200px; margin: 20px }} body {{ margin: 0; font-family: 'DejaVu Sans'; "
           f"font-size: {size}px; line-height: {size * 2}px }} p {{ margin: 0 }} "
           ".d { text-decoration: underline double rgb(255,0,0) } .s { text-decoration: underline rgb(255,0,0) }")
    body = "<p><span class=d>xxgypx</span></p><p><span class=s>xxgypx</span></p>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    column = 20 + size // 4  # under the first x
    for line in range(2):
        top, bottom = 20 + line * size * 2, 20 + (line + 1) * size * 2
        mine = decoration_rows(ours, tmp_path, "ours", column, top, bottom)
        reference = decoration_rows(theirs, tmp_path, "chromium", column, top, bottom)
        assert len(mine) == len(reference) == (2 - line), (line, mine, reference)
        for a, b in zip(mine, reference):
            assert abs(a[0] - b[0]) <= 2 and abs(a[1] - b[1]) <= 2, (line, mine, reference)


# ---- radial gradients ----

GRADIENTS = {
    "hard stop at the end, white beyond": "radial-gradient(circle 30px, red 0 15px, blue 15px 30px, white 30px)",
    "hard stop at the end, green beyond": ("radial-gradient(circle 30px, red 0 15px, blue 15px 30px, "
                                           "rgb(0,160,0) 30px)"),
    "ellipse with percentages": ("radial-gradient(ellipse 60px 30px at 40% 50%, red 0 50%, blue 50% 100%, "
                                 "rgb(0,160,0) 100%)"),
    "smooth, last stop extends": "radial-gradient(circle 20px, red 0 10px, blue 20px)",
}


@pytest.mark.parametrize("name", list(GRADIENTS))
def test_radial_gradient_keeps_its_last_stop_beyond_the_shape(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("PIL")
    css = ("@page { size: 300px 200px; margin: 20px } body { margin: 0 } "
           f"div {{ width: 200px; height: 120px; background: {GRADIENTS[name]} }}")
    body = "<div></div>"
    ours, _ = pixels(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"), tmp_path,
                     "ours")
    theirs, _ = pixels(render_chromium(body, css, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    # The box spans (20, 20)-(220, 140); points at several distances from the centres used above, away from the
    # band edges, and in the far corners.
    points = [(120, 80), (127, 80), (100, 80), (145, 80), (166, 80), (200, 80), (215, 135), (25, 25), (120, 30),
              (120, 130), (80, 80), (140, 100)]
    far = {}
    for x, y in points:
        a, b = ours[x, y], theirs[x, y]
        if max(abs(p - q) for p, q in zip(a, b)) > 48:
            far[(x, y)] = (a, b)
    assert not far, far


# ---- the footnote area's rule ----

def rule_shape(image, size, left, right, top, bottom):
    """(horizontal bands, runs along the middle row of the first band) of the red pixels in the rectangle."""
    rows = [y for y in range(top, bottom)
            if any(image[x, y][0] > 180 and image[x, y][1] < 110 for x in range(left, right))]
    bands = []
    for y in rows:
        if bands and bands[-1][1] == y:
            bands[-1][1] = y + 1
        else:
            bands.append([y, y + 1])
    if not bands:
        return 0, 0
    middle = (bands[0][0] + bands[0][1] - 1) // 2
    runs, inside = 0, False
    for x in range(left, right):
        red = image[x, middle][0] > 180 and image[x, middle][1] < 110
        runs += red and not inside
        inside = red
    return len(bands), runs


@pytest.mark.parametrize("line", ["solid", "dashed", "dotted", "double"])
def test_footnote_rule_keeps_its_line_style(qw, tmp_path, line):
    """The @footnote rule drawn as its border style says. Chromium prints no footnote areas, so its reference is
    a block whose top border is the same line: both show the same number of bands, and the dashed and dotted
    lines are broken into many pieces where the solid and double ones run whole."""
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("PIL")
    ours_css = (f"@page {{ size: 400px 300px; margin: 20px; @footnote {{ border-top: 6px {line} rgb(255,0,0); "
                "padding-top: 4px } } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px } "
                ".f { float: footnote }")
    ours = render_ours(qw, "<html><body><p>Text with a note<span class=f>The note.</span>.</p></body></html>",
                       ours_css, tmp_path / "ours.pdf")
    theirs_css = (f"@page {{ size: 400px 300px; margin: 20px }} body {{ margin: 0 }} "
                  f"div {{ margin-top: 100px; border-top: 6px {line} rgb(255,0,0); height: 20px }}")
    theirs = render_chromium("<div></div>", theirs_css, tmp_path / "chromium.pdf")
    mine, _ = pixels(ours, tmp_path, "ours")
    reference, _ = pixels(theirs, tmp_path, "chromium")
    our_shape = rule_shape(mine, None, 30, 370, 20, 280)
    their_shape = rule_shape(reference, None, 30, 370, 20, 280)
    assert our_shape[0] == their_shape[0], (our_shape, their_shape)
    assert (our_shape[1] > 5) == (their_shape[1] > 5), (our_shape, their_shape)
    assert our_shape[1] >= 1
