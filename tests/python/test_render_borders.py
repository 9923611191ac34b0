"""Box borders, outlines, colour filters and 2-D transforms rendered end to end, judged by outside tools.

- Every border style on square and rounded boxes, per-side widths and colours, translucent borders, outlines at
  positive and negative offsets and transformed boxes: qpdf --check is clean, and the painted extent of each box
  in pdftoppm's 96 dpi image lies within two pixels of headless Chromium's print of the same document.
- Colour functions of `filter` on bordered, outlined, coloured boxes: the filtered background, border and outline
  colours lie within a few levels of Chromium's.
- A document of bordered boxes over several pages has WeasyPrint's page count; mutool draws degenerate borders
  (zero widths, 0.001 pt dots, huge radii) without a complaint; two pages of equal translucent rounded boxes in
  different colours each show their own colour.

What the painters choose on purpose and these tests therefore do not compare with Chromium: where dots and
dashes fall (their count is fitted to each side, or to the whole middle ring of a rounded box, so that they meet
the corners evenly), and the tones of groove, ridge, inset and outset (the darker tone takes 0.33 from the
largest component; the lighter tone is the colour itself unless a dark colour needs it raised). The colour steps
of a filter list run in one fixed order (saturate, contrast, hue rotation, invert, sepia, brightness) whatever
the order written, so the documents use one function per box.
"""

import json
import shutil
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import page_count, render_chromium, render_ours, render_weasyprint, require

PAGE = "@page { size: 360px 1400px; margin: 20px } body { margin: 0; padding-top: 30px } "


def row_bands(ink, gap):
    """[top, bottom) of each run of rows of `ink` (a boolean image) holding a true pixel; a gap of fewer than `gap`
    blank rows does not end a run."""
    runs, start = [], None
    for y, on in enumerate(list(ink.any(axis=1)) + [False]):
        if on and start is None:
            start = y
        elif not on and start is not None:
            if runs and start - runs[-1][1] < gap:
                runs[-1][1] = y
            else:
                runs.append([start, y])
            start = None
    return runs


def bands(path, tmp_path, prefix):
    """(left, top, right, bottom) of the painted pixels of each horizontal band of page one at 96 dpi: a band is
    a run of rows with a pixel darker than 235 in some channel; a gap of fewer than 35 blank rows (a hollow box's
    inside) does not end it."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / prefix)],
                   check=True)
    pixels = np.asarray(Image.open(next(tmp_path.glob(prefix + "-*.png"))).convert("RGB")).astype(int)
    ink = (pixels < 235).any(axis=2)
    found = []
    for top, bottom in row_bands(ink, 35):
        xs = np.nonzero(ink[top:bottom].any(axis=0))[0]
        found.append((int(xs.min()), top, int(xs.max()) + 1, bottom))
    return found


def boxes(rules):
    """One block per rule, 70px apart, so each paints a band of its own."""
    body = "".join(f"<div class='b{i}'></div>" for i in range(len(rules)))
    css = PAGE + "div { width: 200px; height: 30px; margin: 0 0 70px 60px } "
    css += " ".join(f".b{i} {{ {rule} }}" for i, rule in enumerate(rules))
    return body, css


STYLES = ("solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset")
EDGE_CASES = [
    ("every style, square", [f"border: 8px {s} #c03" for s in STYLES]),
    ("every style, rounded", [f"border: 8px {s} #c03; border-radius: 14px" for s in STYLES]),
    ("per-side widths and colours",
     ["border-style: solid; border-width: 2px 6px 10px 4px; border-color: #c00 #080 #00c #f80",
      "border-style: solid; border-width: 2px 6px 10px 4px; border-color: #c00 #080 #00c #f80; border-radius: 12px",
      "border-style: dotted dashed double groove; border-width: 6px; border-color: #c00 #080 #00c #f80",
      "border-style: solid dotted ridge dashed; border-width: 8px 3px; border-color: #c00 #080; "
      "border-radius: 20px 6px",
      "border-top: 9px double #236; border-bottom: 4px dashed #236",
      "border-left: 12px solid #236; border-radius: 50%"]),
    ("translucent borders",
     ["border: 6px solid rgba(0, 0, 0, .5)", "border-style: solid; border-width: 3px 9px; "
      "border-color: rgba(0, 0, 0, .5)", "border: 8px solid rgba(200, 0, 0, .4); border-radius: 15px; "
      "border-left-color: rgba(0, 0, 200, .4)", "border: 6px dashed rgba(0, 100, 0, .5); border-radius: 10px",
      "border-style: solid; border-width: 4px; border-color: rgba(0,0,0,.3) rgba(0,0,0,.6) rgba(0,0,0,.9) "
      "rgba(0,0,0,.3)"]),
    ("outlines",
     ["border: 2px solid #444; outline: 4px solid #00c; outline-offset: 4px",
      "border: 2px solid #444; outline: 4px dashed #00c; outline-offset: -10px",
      "outline: 6px double #00c; outline-offset: 2px; border-radius: 10px",
      "outline: 6px groove #00c; outline-offset: 0; background: #eee",
      "outline: 5px dotted #00c; outline-offset: 6px; border-radius: 8px",
      "outline: 8px ridge #00c; outline-offset: -4px; border-radius: 12px; border: 1px solid #444"]),
    ("2-D transforms with transform-origin",
     ["background: #7a7; transform: rotate(8deg)", "background: #7a7; transform: rotate(-6deg); "
      "transform-origin: 0 0", "border: 6px solid #c03; transform: translate(30px, 6px) scale(.7); "
      "transform-origin: 100% 0", "border: 4px dashed #c03; border-radius: 8px; transform: skewX(20deg)",
      "background: #7a7; transform: matrix(1, .1, 0, 1, -20, 0); transform-origin: 20px 10px",
      "border: 8px solid rgba(200, 0, 0, .4); border-left-color: rgba(0, 0, 200, .4); border-radius: 10px; "
      "transform: rotate(4deg); transform-origin: 0 100%"]),
]


@pytest.mark.parametrize("label,rules", EDGE_CASES, ids=[c[0] for c in EDGE_CASES])
def test_painted_extents_within_two_pixels_of_chromium(qw, tmp_path, label, rules):
    require("chromium", "pdftoppm", "qpdf")
    body, css = boxes(rules)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine = bands(ours, tmp_path, "ours")
    reference = bands(theirs, tmp_path, "chromium")
    assert len(mine) == len(reference) == len(rules), (mine, reference)
    for rule, a, b in zip(rules, mine, reference):
        assert max(abs(p - q) for p, q in zip(a, b)) <= 2, (rule, a, b)


FILTERS = ("grayscale(1)", "grayscale(.5)", "sepia(1)", "invert(1)", "invert(.25)", "saturate(3)",
           "saturate(.2)", "hue-rotate(90deg)", "hue-rotate(200deg)", "brightness(.6)", "contrast(2)",
           "contrast(.4)")


def sample(path, tmp_path, prefix, points):
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / prefix)],
                   check=True)
    image = Image.open(next(tmp_path.glob(prefix + "-*.png"))).convert("RGB")
    return [image.getpixel(p) for p in points]


def test_filtered_colours_within_a_few_levels_of_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    rules = [f"background: #3a6ccf; border: 8px solid #d2452b; outline: 4px solid #2b9d4a; outline-offset: 4px; "
             f"filter: {f}" for f in FILTERS]
    body, css = boxes(rules)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    # Page margin 20px, body padding 30px, boxes at x 60 with a 16px border-box inset: the middle, a border pixel and an outline
    # pixel of each 216 x 46 border box, 116px apart.
    points = []
    for i in range(len(rules)):
        top = 50 + 116 * i
        points += [(20 + 60 + 108, top + 23), (20 + 60 + 108, top + 4), (20 + 60 + 108, top - 6)]
    mine = sample(ours, tmp_path, "ours", points)
    reference = sample(theirs, tmp_path, "chromium", points)
    for k, (a, b) in enumerate(zip(mine, reference)):
        part = ("background", "border", "outline")[k % 3]
        assert max(abs(p - q) for p, q in zip(a, b)) <= 4, (FILTERS[k // 3], part, a, b)


def test_bordered_pages_match_weasyprint_and_record_no_loss(qw, tmp_path):
    require("weasyprint", "qpdf", "pdfinfo")
    styles = ("groove", "ridge", "inset", "outset", "dotted", "dashed", "double", "solid")
    body = "".join(f"<div style='border: {3 + i % 5}px {styles[i % 8]} #345; border-radius: {i % 3 * 6}px; "
                   f"filter: {('sepia(.5)', 'none', 'hue-rotate(30deg) grayscale(.2)')[i % 3]}'></div>"
                   for i in range(90))
    css = "@page { size: 400px 500px; margin: 30px } body { margin: 0 } div { height: 40px; margin: 0 0 12px }"
    log = tmp_path / "debug.jsonl"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    ours = tmp_path / "ours.pdf"
    ours.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", css,
                                                                         None))))
    assert subprocess.run(["qpdf", "--check", str(ours)], capture_output=True).returncode == 0
    theirs = render_weasyprint(body, css, tmp_path / "weasyprint.pdf")
    assert page_count(ours) == page_count(theirs)
    records = [json.loads(line) for line in log.read_text().splitlines() if line.startswith("{")]
    # 3D styles and colour functions of `filter` are painted, so neither is a known loss.
    assert not [r for r in records if r.get("type") == "jit.known_loss" and r.get("property") in ("border-style",
                                                                                                 "filter")]


DEGENERATE = [
    "border: 0 solid red", "border: 0.001pt dotted red", "border: 0.001pt dashed red; border-radius: 4px",
    "border: 0.001pt double red", "border: 0.001pt groove red; border-radius: 3px", "border: 4px dotted red; "
    "border-radius: 100000px", "border: 6px dashed red; border-radius: 1e6px 3px", "border: 6px double red; "
    "border-radius: 9999px", "border: 8px ridge red; border-radius: 50000px", "border: 30px inset red; width: 0; "
    "height: 0", "border-style: dotted; border-width: 0 3px 0 0.001pt; border-color: red",
    "outline: 0.001pt dotted red", "outline: 4px dashed red; outline-offset: -40px",
    "border: 3px dashed rgba(255, 0, 0, .5); border-width: 3px 0; border-radius: 7px",
    "width: 0; height: 0; border-top: 5px solid rgba(0, 0, 0, .5); border-bottom: 2px solid rgba(0, 0, 0, .5)",
    "border: 4px groove rgba(0, 0, 200, .5); border-radius: 9px; height: 0",
]


def test_mutool_draws_degenerate_borders_without_complaint(qw, tmp_path):
    require("mutool", "qpdf")
    body, css = boxes(DEGENERATE)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    done = subprocess.run(["mutool", "draw", "-q", "-o", str(tmp_path / "m-%d.png"), str(ours)], capture_output=True,
                          text=True)
    # This mutool build warns once that it has no colour management; that is about the tool, not the file.
    complaints = [line for line in done.stderr.splitlines() if line.strip() and "ICC support" not in line]
    assert done.returncode == 0 and not complaints, done.stderr


def test_pages_of_equal_translucent_boxes_keep_their_own_colours(qw, tmp_path):
    require("pdftoppm", "qpdf")
    css = ("@page { size: 300px 200px; margin: 20px } body { margin: 0 } div { height: 100px; border-radius: 20px; "
           "border-style: solid; border-width: 12px } .a { border-color: rgba(255,0,0,.5) rgba(0,0,255,.5) } "
           ".b { border-color: rgba(0,160,0,.5) rgba(0,0,255,.5); break-before: page }")
    body = "<div class='a'></div><div class='b'></div>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-png", str(ours), str(tmp_path / "p")], check=True)
    pages = sorted(tmp_path.glob("p-*.png"))
    assert len(pages) == 2
    top = [Image.open(p).convert("RGB").getpixel((150, 25)) for p in pages]
    assert max(abs(a - b) for a, b in zip(top[0], (255, 128, 128))) <= 3, top
    assert max(abs(a - b) for a, b in zip(top[1], (128, 208, 128))) <= 3, top


def test_translucent_overlapping_sides_blend_once(qw, tmp_path):
    """Four sides of one translucent colour and two widths are painted as bands that overlap at the corners;
    the corners must come out as light as the sides, square or rounded."""
    require("pdftoppm", "qpdf")
    from PIL import Image

    css = ("@page { size: 300px 300px; margin: 20px } body { margin: 0 } div { height: 60px; margin-bottom: 30px; "
           "border-style: solid; border-width: 10px 20px; border-color: rgba(0, 0, 0, .5) } "
           ".r { border-radius: 4px; border-left-color: rgba(0, 0, 200, .5) }")
    body = "<div></div><div class='r'></div>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    subprocess.run(["pdftoppm", "-r", "96", "-png", str(ours), str(tmp_path / "p")], check=True)
    image = Image.open(next(tmp_path.glob("p-*.png"))).convert("RGB")
    corner, side = image.getpixel((30, 25)), image.getpixel((150, 25))
    assert max(abs(a - b) for a, b in zip(corner, side)) <= 3, (corner, side)
    assert max(abs(a - 128) for a in side) <= 3, side
    second_top = image.getpixel((150, 20 + 80 + 30 + 5))
    assert max(abs(a - 128) for a in second_top) <= 3, second_top


TRANSLUCENT_CELLS = [
    # (label, CSS of the cells). Each side's corner square is covered once, so it has the sides' colour.
    ("one colour", "td { border: 20px solid rgba(255, 0, 0, .5) }"),
    ("one colour, two widths",
     "td { border-style: solid; border-width: 20px 24px; border-color: rgba(255, 0, 0, .5) }"),
    ("dashed sides of one colour", "td { border: 20px solid rgba(255, 0, 0, .5); border-bottom-style: dashed }"),
]


@pytest.mark.parametrize("label,cell_css", TRANSLUCENT_CELLS, ids=[c[0] for c in TRANSLUCENT_CELLS])
def test_translucent_cell_borders_blend_once_at_the_corners_as_in_chromium(qw, tmp_path, label, cell_css):
    """Cells of a table with separated borders paint translucent borders whose corners are as light as their
    sides (255, 127, 127 over white), as Chromium's print shows them."""
    require("chromium", "pdftoppm", "qpdf")
    css = ("@page { size: 360px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
           "font-size: 16px } table { border-spacing: 10px } td { padding: 10px } " + cell_css)
    body = "<table><tr><td>Quarter one</td><td>Quarter two</td></tr></table>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    # The first cell's border box starts 10 px (the spacing) inside the page's 20 px margin: its top-left corner
    # square covers 30 to 50 px, and its top side runs on to the right. The corner points keep off the square's
    # diagonal, where sides of different styles meet.
    points = [(36, 44), (44, 36), (70, 40)]
    mine = sample(ours, tmp_path, "ours", points)
    reference = sample(theirs, tmp_path, "chromium", points)
    for point, a, b in zip(points, mine, reference):
        assert max(abs(x - y) for x, y in zip(a, b)) <= 4, (point, a, b)
        assert max(abs(x - y) for x, y in zip(a, (255, 127, 127))) <= 4, (point, a)
