"""Text beside floats, judged against headless Chromium's print of the same HTML.

- The lines of a paragraph beside a float are shortened to the room beside it and run full width below it: every
  word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), for a left float, a right float,
  floats on both sides, several floats stacked on one side, a cleared paragraph, a float taller than the
  paragraph (the next paragraph's lines are shortened too), a paragraph nested in a block with padding, right- and
  centre-aligned lines, a paragraph that goes on onto the next page beside a float that is cut there, and floats
  too wide for the room beside earlier ones, which move below them (the text runs beside all of them).
- The float's background is not painted over the text: no word's box overlaps the float's red rectangle in our
  PDF (pdftoppm pixel colours at each word's middle left edge are not red).
- Hostile: 10,000 floats in one paragraph render within a CPU and memory bound, and the cost grows about
  linearly (N and 4N).
"""

import json
import re
import subprocess
from pathlib import Path

import pytest

from test_render_compare import render_chromium, render_ours, require

# 2 CSS pixels at 96 dpi, in points.
TOLERANCE = 1.5

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 0 10px } .l { float: left; width: 150px; height: 150px; background: red } "
       ".r { float: right; width: 150px; height: 150px; background: red } "
       ".s { float: left; width: 80px; height: 50px; background: red }")

WORDS = ("alpha brave candle dozen eagle fable glimmer harbour island jolly kettle lemon meadow nimble orbit pepper "
         "quiet river sable timber umber velvet willow xenon yonder zephyr").split()


def words(prefix, count):
    """Distinct words: each carries its index, so every word of a document can be told apart."""
    return " ".join(f"{WORDS[i % len(WORDS)]}{prefix}{i}" for i in range(count))


CASES = {
    "left float": f"<div class=l></div><p>{words('a', 70)}</p>",
    "right float": f"<div class=r></div><p>{words('b', 70)}</p>",
    "two floats": f"<div class=l></div><div class=r></div><p>{words('c', 70)}</p>",
    "stacked floats": f"<div class=s></div><div class=s></div><div class=s></div><p>{words('d', 70)}</p>",
    "clear": f"<div class=l></div><p>{words('e', 12)}</p><p style='clear:left'>{words('f', 30)}</p>",
    "float taller than the paragraph": f"<div class=l></div><p>{words('g', 15)}</p><p>{words('h', 60)}</p>",
    "nested block with padding": f"<div class=l></div><div style='padding:10px 20px'><p>{words('i', 60)}</p></div>",
    "aligned lines": (f"<div class=l></div><p style='text-align:right'>{words('j', 40)}</p>"
                      f"<p style='text-align:center'>{words('k', 40)}</p>"),
    "float after text": f"<p>{words('m', 20)}</p><div class=r></div><p>{words('n', 50)}</p>",
    "next page": (f"<p>{words('o', 700)}</p><div class=l style='height:300px'></div><p>{words('q', 160)}</p>"),
    # A float too wide for the room beside the first moves below it; the paragraph runs beside both.
    "float moved below a wider one": f"<div class=l></div><div class=l style='width:400px;height:60px'></div>"
                                     f"<p>{words('r', 70)}</p>",
    "wide float below after a short paragraph": (f"<div class=l></div><p>{words('t', 6)}</p>"
                                                 f"<div class=l style='width:400px;height:60px'></div>"
                                                 f"<p>{words('u', 60)}</p>"),
    "wide float below floats on both sides": (f"<div class=l></div><div class=r style='height:80px'></div>"
                                              f"<div class=l style='width:400px;height:60px'></div>"
                                              f"<p>{words('v', 80)}</p>"),
}


def word_boxes(path):
    """{word: (page, xMin, yMin, xMax, yMax)} from pdftotext -bbox (points)."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    boxes = {}
    page = -1
    for line in out.splitlines():
        if "<page " in line:
            page += 1
        elif m := re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                            line):
            boxes[m.group(5)] = (page, *(float(m.group(k)) for k in range(1, 5)))
    return boxes


def assert_words_match(ours, theirs):
    """Every word of Chromium's print is ours too, on the same page and within TOLERANCE of its place."""
    assert sorted(ours) == sorted(theirs)
    far = {w: (ours[w], theirs[w]) for w in theirs
           if ours[w][0] != theirs[w][0] or abs(ours[w][1] - theirs[w][1]) > TOLERANCE
           or abs(ours[w][2] - theirs[w][2]) > TOLERANCE}
    assert not far, f"{len(far)} of {len(theirs)} words stand elsewhere: {dict(list(far.items())[:6])}"


def assert_colours_match(ours, theirs, colours, tmp_path, tolerance=2):
    """The boxes of each colour in our PDF stand where Chromium's are, every edge within `tolerance` pixels."""
    from test_render_compare import colour_boxes

    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert reference, "nothing coloured in Chromium's print"
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= tolerance, (key, mine[key], edges)


def red_at(pixels, x, y):
    r, g, b = pixels[x, y]
    return r > 200 and g < 80 and b < 80


def page_pixels(pdf, page, tmp_path, name):
    """The RGB pixels of one page rendered at 72 dpi (one pixel per point), indexed [x, y]."""
    prefix = tmp_path / name
    subprocess.run(["pdftoppm", "-r", "72", "-f", str(page + 1), "-l", str(page + 1), "-png", str(pdf),
                    str(prefix)], check=True)
    image = sorted(tmp_path.glob(f"{name}*.png"))[-1]
    from PIL import Image

    with Image.open(image) as im:
        rgb = im.convert("RGB")
    return rgb.load()


@pytest.mark.parametrize("name", list(CASES))
def test_text_beside_floats_stands_where_chromium_puts_it(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, CSS, tmp_path / "chromium.pdf"))
    assert sorted(ours) == sorted(theirs)
    far = {w: (ours[w], theirs[w]) for w in theirs
           if ours[w][0] != theirs[w][0] or abs(ours[w][1] - theirs[w][1]) > TOLERANCE
           or abs(ours[w][2] - theirs[w][2]) > TOLERANCE}
    assert not far, f"{len(far)} of {len(theirs)} words stand elsewhere: {dict(list(far.items())[:6])}"


@pytest.mark.parametrize("name", ["left float", "right float", "two floats", "next page"])
def test_no_word_is_painted_under_a_float(qw, tmp_path, name):
    require("qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    pdf = render_ours(qw, f"<html><body>{CASES[name]}</body></html>", CSS, tmp_path / "ours.pdf")
    boxes = word_boxes(pdf)
    pages = {}
    for word, (page, x0, y0, x1, y1) in boxes.items():
        if page not in pages:
            pages[page] = page_pixels(pdf, page, tmp_path, f"p{page}")
        middle = int((y0 + y1) / 2)
        # Just inside the word's left and right ends: red there means the word starts or ends inside the float.
        for x in (int(x0) + 1, int(x1) - 1):
            assert not red_at(pages[page], x, middle), (word, page, x0, y0)


def test_ten_thousand_floats_in_one_paragraph_stay_bounded_and_grow_linearly(tmp_path):
    """Floats inside the text of one paragraph (the shape a hostile document takes to make every line look at
    every float): the render of 10,000 finishes within a small bound, and 4N costs about four times N."""
    from bounded import render_cpu_seconds

    def cost(n):
        html = f"""
text = "".join(f"word{{i}} <span style='float:{{'left' if i % 2 else 'right'}};width:3px;height:2px'>x</span> "
               for i in range({n}))
html = "<html><body><p>" + text + "</p></body></html>"
"""
        return render_cpu_seconds(html, "body { font-size: 10px }", memory_mb=1024, cpu_seconds=60)

    small = min(cost(2_500) for _ in range(2))
    large = min(cost(10_000) for _ in range(2))
    assert large <= 8 * max(small, 0.05), (small, large)
