"""Named pages whose margins differ, judged by pdftotext -bbox.

A document of 200 blocks cycling through 10 named pages, each name with its own margins (so its own frame width
and height), and blocks long enough to go on over several pages, renders whole: every block begins on a page of
its own name, its first word at that page's left margin and below its top margin, and every block's last word is
printed. (A block that splits again and again measures taller on a narrower page: that is no stalled box.)
"""

import re
import subprocess

import pytest

from test_render_compare import DEJAVU, FONT_FILES, require

MM = 72 / 25.4  # points per millimetre
BODY_MARGIN = 8 * 0.75  # the body's default margin, in points
NAMES = 10
# (top, right, bottom, left) margins in millimetres of named page k: frames from 47 mm to 198 mm wide, in an order
# that makes several pages in a row narrower than the one before (the body's remainder wraps taller on each).
MARGINS = [(41, 41, 41, 41), (29, 55, 18, 11), (53, 54, 5, 49), (6, 6, 6, 6), (48, 18, 48, 18), (40, 19, 40, 19),
           (6, 31, 6, 31), (12, 52, 12, 52), (37, 58, 37, 58), (30, 42, 59, 7)]
LENGTHS = [3, 80, 40, 12, 900, 40, 250, 6, 60, 150]
FILLER = "paper ink margin page column line word letter book chapter render engine layout glyph".split()


def document(blocks):
    css = "".join(f"@page n{k} {{ margin: {t}mm {r}mm {b}mm {l}mm }} .b{k} {{ page: n{k} }} "
                  for k, (t, r, b, l) in enumerate(MARGINS))
    # The body keeps its 8px margin: one box holding every block, cut again on every page.
    css += ("@page { size: A4 } body { font-family: 'DejaVu Sans'; font-size: 13px; line-height: 17px } "
            "div, p { margin: 0 }")
    html = []
    for i in range(blocks):
        words = " ".join(FILLER[(i + j) % len(FILLER)] for j in range(LENGTHS[i % len(LENGTHS)]))
        tag = "div" if i % 3 else "p"
        html.append(f"<{tag} class='b{i % NAMES}'>start{i} {words} stop{i}</{tag}>")
    return "".join(html), css


def word_boxes(path):
    """{word: (page, xMin, yMin)} of each word's first occurrence, from pdftotext -bbox (points)."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    boxes, page = {}, -1
    for line in out.splitlines():
        if "<page " in line:
            page += 1
        elif m := re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>', line):
            boxes.setdefault(m.group(3), (page, float(m.group(1)), float(m.group(2))))
    return boxes


@pytest.mark.parametrize("blocks", [129, 200])
def test_blocks_cycling_through_named_pages_with_their_own_margins_render(qw, tmp_path, blocks):
    require("pdftotext", "qpdf")
    from engine_options import new_engine

    html, css = document(blocks)
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path = tmp_path / "named.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    subprocess.run(["qpdf", "--check", str(path)], check=True, capture_output=True)
    boxes = word_boxes(path)
    pages_of_block = []
    for i in range(blocks):
        top, _, _, left = MARGINS[i % NAMES]
        page, x, y = boxes[f"start{i}"]
        assert abs(x - (left * MM + BODY_MARGIN)) < 1.5, (i, x, left * MM + BODY_MARGIN)
        assert y >= top * MM - 1.5, (i, y, top * MM)
        assert f"stop{i}" in boxes, i
        pages_of_block.append(page)
    # Each block begins a page of its own: the name changes from every block to the next.
    assert pages_of_block == sorted(set(pages_of_block))
