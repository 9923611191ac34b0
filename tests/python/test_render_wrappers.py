"""Floated, cleared, relatively and absolutely positioned boxes rendered from HTML through
"PdfEngine.render_pdf", judged on pdftoppm's 96 dpi image (one CSS pixel is one image pixel) and on the word
boxes of pdftotext -bbox; hostile positioning renders in a child process under resource limits."""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from engine_options import new_engine

HERE = Path(__file__).resolve().parent
DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
PAGE_CSS = ("@page { size: 400px 400px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 12px; line-height: 18px } p { margin: 0 } ")
COLOURS = {"red": (255, 0, 0), "green": (0, 160, 0), "blue": (0, 0, 255)}


def require(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))
    if not DEJAVU.exists():
        pytest.skip("DejaVu Sans is not installed")


def render(qw, tmp_path, body, css="", name="out"):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    html = f"<html><body>{body}</body></html>"
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, PAGE_CSS + css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def boxes(path, tmp_path, name="page"):
    """{colour: (left, top, right, bottom)} of the first page's pixels near each colour (right and bottom
    exclusive)."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / name)],
                   check=True)
    pixels = np.asarray(Image.open(next(tmp_path.glob(name + "*.png"))).convert("RGB")).astype(int)
    found = {}
    for colour, rgb in COLOURS.items():
        ys, xs = np.nonzero((np.abs(pixels - np.array(rgb)) < 40).all(axis=2))
        if len(xs):
            found[colour] = (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)
    return found


def words(path):
    """[(word, xMin, yMin, xMax, yMax)] of the first page in CSS pixels, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True, check=True).stdout
    found = []
    for m in re.finditer(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>',
                         out):
        x0, y0, x1, y1 = (float(v) * 4 / 3 for v in m.groups()[:4])
        found.append((m.group(5), x0, y0, x1, y1))
    return found


def word(path, text):
    hits = [w for w in words(path) if w[0] == text]
    assert len(hits) == 1, (text, words(path))
    return hits[0]


def assert_box(found, colour, expected):
    assert colour in found, (colour, found)
    assert max(abs(a - b) for a, b in zip(found[colour], expected)) <= 1, (colour, found[colour], expected)


# ---- floats and clearance ----

FLOATS = ("<div style='float:left;width:100px;height:60px;background:rgb(255,0,0)'></div>"
          "<div style='float:right;width:80px;height:90px;background:rgb(0,160,0)'></div>"
          "<p>Beside</p><p style='clear:{clear}'>After</p>")


@pytest.mark.parametrize("clear, top", [("none", 18), ("left", 60), ("right", 90), ("both", 90),
                                        ("inline-end", 90)])
def test_floats_stand_at_their_sides_and_clearance_moves_below_them(qw, tmp_path, clear, top):
    require("qpdf", "pdftoppm", "pdftotext")
    path = render(qw, tmp_path, FLOATS.format(clear=clear))
    found = boxes(path, tmp_path)
    assert_box(found, "red", (0, 0, 100, 60))
    assert_box(found, "green", (320, 0, 400, 90))
    # The floats take no room in the flow: the first paragraph starts at the top; the clearing one starts
    # below the floats on its side (one line down when it clears nothing).
    beside, after = word(path, "Beside"), word(path, "After")
    assert abs((after[2] - beside[2]) - top) <= 1, (beside, after)


def _float(side, colour, w, h, clear="none"):
    return (f"<div style='float:{side};clear:{clear};width:{w}px;height:{h}px;background:rgb{COLOURS[colour]}'>"
            "</div>")


@pytest.mark.parametrize("floats, expected", [
    # Floats of one side stand beside one another while the line has room ...
    ([("left", "red", 100, 60), ("left", "green", 100, 60), ("left", "blue", 100, 60)],
     {"red": (0, 0, 100, 60), "green": (100, 0, 200, 60), "blue": (200, 0, 300, 60)}),
    # ... and one that does not fit drops below the floats beside it.
    ([("left", "red", 150, 60), ("left", "green", 150, 40), ("left", "blue", 150, 30)],
     {"red": (0, 0, 150, 60), "green": (150, 0, 300, 40), "blue": (150, 40, 300, 70)}),
    # Right floats stack from the right edge inwards.
    ([("right", "red", 100, 30), ("right", "green", 100, 30)],
     {"red": (300, 0, 400, 30), "green": (200, 0, 300, 30)}),
    # A right float without room beside a wide left one goes below it, and a later float never stands above
    # an earlier one.
    ([("left", "red", 250, 60), ("right", "green", 200, 40), ("left", "blue", 100, 30)],
     {"red": (0, 0, 250, 60), "green": (200, 60, 400, 100), "blue": (0, 60, 100, 90)}),
    # A float's own clear puts it below the earlier floats of the sides it clears, though it would fit beside.
    ([("left", "red", 100, 60), ("left", "green", 100, 40, "left"), ("right", "blue", 100, 30, "both")],
     {"red": (0, 0, 100, 60), "green": (0, 60, 100, 100), "blue": (300, 100, 400, 130)}),
    ([("right", "red", 100, 50), ("left", "green", 100, 30, "right")],
     {"red": (300, 0, 400, 50), "green": (0, 50, 100, 80)}),
])
def test_floats_stack_beside_and_below_earlier_floats(qw, tmp_path, floats, expected):
    require("qpdf", "pdftoppm", "pdftotext")
    body = "".join(_float(*f) for f in floats) + "<p style='clear:both'>Below</p>"
    path = render(qw, tmp_path, body)
    found = boxes(path, tmp_path)
    for colour, box in expected.items():
        assert_box(found, colour, box)
    # Clearance starts below the lowest float, wherever its shelf put it.
    lowest = max(box[3] for box in expected.values())
    assert abs(word(path, "Below")[2] - lowest) <= 2, (word(path, "Below"), lowest)


def test_float_sits_on_its_side_of_its_own_containing_box(qw, tmp_path):
    require("qpdf", "pdftoppm")
    body = ("<div style='margin-left:100px;width:200px;height:150px;background:rgb(0,0,255)'>"
            "<div style='height:20px'></div>"
            "<div style='float:right;width:80px;height:30px;background:rgb(0,160,0)'></div>"
            "<div style='float:left;width:50px;height:40px;background:rgb(255,0,0)'></div></div>")
    found = boxes(render(qw, tmp_path, body), tmp_path)
    # Each float stands at the flow position it has among its siblings, flush with its side of the box.
    assert_box(found, "green", (220, 20, 300, 50))
    assert_box(found, "red", (100, 20, 150, 60))


def test_float_wider_than_its_box_starts_at_the_box_edge(qw, tmp_path):
    require("qpdf", "pdftoppm")
    body = ("<div style='margin-left:50px;width:200px'>"
            "<div style='float:right;width:300px;height:30px;background:rgb(255,0,0)'></div></div>")
    found = boxes(render(qw, tmp_path, body), tmp_path)
    # A float never starts left of its box, whichever its side, and overflows to the right (Chromium puts a
    # right float's right edge on the box's and lets it overflow to the left instead).
    assert_box(found, "red", (50, 0, 350, 30))


@pytest.mark.parametrize("box, edge", [
    ("float:right", "right"),
    ("float:left", "left"),
    ("position:absolute;right:0;top:40px", "right"),
    ("position:absolute;left:30px;top:40px", "left"),
])
def test_float_and_absolute_box_of_auto_width_shrink_to_their_text(qw, tmp_path, box, edge):
    require("qpdf", "pdftoppm", "pdftotext")
    path = render(qw, tmp_path, f"<div style='{box};background:rgb(255,0,0)'>Hi there</div>")
    red = boxes(path, tmp_path)["red"]
    first, last = word(path, "Hi"), word(path, "there")
    # The box spans its text, not the line: from the first word's left edge to the last word's right edge.
    assert abs(red[0] - first[1]) <= 1 and abs(red[2] - last[3]) <= 1, (red, first, last)
    assert abs(red[2] - 400) <= 1 if edge == "right" else red[0] in (0, 30), red


# ---- relative positioning ----

@pytest.mark.parametrize("insets, dx, dy", [
    ("left:20px;top:10px", 20, 10),
    ("right:20px;bottom:10px", -20, -10),
    ("left:20px;right:50px;top:5px;bottom:30px", 20, 5),  # left and top win
    ("left:10%", 20, 0),  # of the 200px containing width
    ("top:-15px", 0, -15),
    ("", 0, 0),
])
def test_relative_box_moves_by_its_offsets_and_keeps_its_place_in_the_flow(qw, tmp_path, insets, dx, dy):
    require("qpdf", "pdftoppm")
    body = ("<div style='margin:50px;width:200px'>"
            f"<div style='position:relative;{insets};width:100px;height:40px;background:rgb(255,0,0)'></div>"
            "<div style='width:100px;height:20px;background:rgb(0,0,255)'></div></div>")
    found = boxes(render(qw, tmp_path, body), tmp_path)
    assert_box(found, "red", (50 + dx, 50 + dy, 150 + dx, 90 + dy))
    assert_box(found, "blue", (50, 90, 150, 110))


def test_relative_inline_element_moves_its_text(qw, tmp_path):
    require("qpdf", "pdftotext")
    plain = word(render(qw, tmp_path, "<p><span>moved</span></p>", name="plain"), "moved")
    moved = word(render(qw, tmp_path, "<p><span style='position:relative;left:30px;top:12px'>moved</span></p>",
                        name="moved"), "moved")
    assert abs(moved[1] - plain[1] - 30) <= 1 and abs(moved[2] - plain[2] - 12) <= 1, (plain, moved)


# ---- absolute and fixed positioning ----

# A positioned box whose padding box, the containing block of its absolute children, is (40, 40)-(260, 210).
HOLDER = ("<div style='position:relative;margin:40px;padding:10px;width:200px;height:150px;"
          "background:rgb(0,0,255)'><p>Text</p>{inner}</div>")


@pytest.mark.parametrize("css, expected", [
    ("left:5px;top:7px;width:100px;height:60px", (45, 47, 145, 107)),
    ("right:5px;bottom:7px;width:100px;height:60px", (155, 143, 255, 203)),
    ("left:10%;top:10%;width:50%;height:20%", (62, 57, 172, 91)),
    ("left:5px;right:15px;top:7px;height:20px", (45, 47, 245, 67)),  # width from the two insets
    ("left:5px;top:7px;width:100px;height:60px;right:200px", (45, 47, 145, 107)),  # right ignored
    ("width:30px;height:20px", (50, 68, 80, 88)),  # static position: after the paragraph's line
])
def test_absolute_box_resolves_against_its_positioned_ancestor(qw, tmp_path, css, expected):
    require("qpdf", "pdftoppm")
    inner = f"<div style='position:absolute;{css};background:rgb(255,0,0)'></div>"
    found = boxes(render(qw, tmp_path, HOLDER.format(inner=inner)), tmp_path)
    assert_box(found, "red", expected)
    assert_box(found, "blue", (40, 40, 260, 210))  # the holder is drawn under it, unchanged


@pytest.mark.parametrize("holder", ["", "position:relative;"])
def test_fixed_box_and_box_without_positioned_ancestor_resolve_against_the_page(qw, tmp_path, holder):
    require("qpdf", "pdftoppm")
    body = (f"<div style='{holder}margin:40px;width:100px;height:50px'>"
            "<div style='position:fixed;right:10px;bottom:20px;width:30px;height:40px;background:rgb(255,0,0)'>"
            "</div></div>"
            "<div style='margin:40px'><div style='position:absolute;left:300px;top:10px;width:20px;height:20px;"
            "background:rgb(0,160,0)'></div></div>")
    found = boxes(render(qw, tmp_path, body), tmp_path)
    assert_box(found, "red", (360, 340, 390, 380))
    assert_box(found, "green", (300, 10, 320, 30))


def test_absolute_box_takes_no_room_and_nested_boxes_use_the_nearest_positioned_one(qw, tmp_path):
    require("qpdf", "pdftoppm", "pdftotext")
    inner = ("<div style='position:absolute;left:100px;top:50px;width:100px;height:100px'>"
             "<div style='position:absolute;right:0;bottom:0;width:20px;height:10px;background:rgb(255,0,0)'>"
             "</div></div><p>Next</p>")
    path = render(qw, tmp_path, HOLDER.format(inner=inner))
    found = boxes(path, tmp_path)
    # The outer absolute box is (140, 90)-(240, 190); the inner one sits in its bottom-right corner.
    assert_box(found, "red", (220, 180, 240, 190))
    # The following paragraph stands directly below the first one, as if the box were not there.
    assert abs(word(path, "Next")[2] - word(path, "Text")[2] - 18) <= 1


def test_positioned_pseudo_element_is_wrapped_like_an_element(qw, tmp_path):
    require("qpdf", "pdftotext")
    css = ("#h { position:relative; margin:40px; width:200px; height:100px } "
           "#h::after { content:'Mark'; position:absolute; left:150px; top:60px } "
           "#s::before { content:'Lead'; position:sticky; left:150px }")
    path = render(qw, tmp_path, "<div id='h'>Body</div><p id='s'>Tail</p>", css)
    body, mark = word(path, "Body"), word(path, "Mark")
    assert abs(mark[1] - 190) <= 1 and abs(mark[2] - body[2] - 60) <= 1, (body, mark)
    # A sticky pseudo-element stays in the flow, unmoved, run together with the element's text.
    assert word(path, "LeadTail")[1] < 1


def test_positioned_and_floated_text_keeps_its_order_and_stays_out_of_reading_flow_order(qw, tmp_path):
    require("qpdf", "pdftotext")
    body = ("<p>One</p><div style='float:right;width:100px'>Floated</div>"
            "<div style='position:absolute;left:200px;top:300px'>Placed</div>"
            "<div style='position:relative;top:5px'>Shifted</div><p style='clear:both'>Two</p>")
    path = render(qw, tmp_path, body)
    seen = {w[0]: w for w in words(path)}
    assert set(seen) == {"One", "Floated", "Placed", "Shifted", "Two"}
    assert abs(seen["Placed"][1] - 200) <= 1 and abs(seen["Placed"][2] - 300) <= 4
    assert seen["Floated"][3] <= 400 + 1 and seen["Floated"][1] >= 300 - 1


# ---- hostile input ----

CHILD = r"""
import json, resource, subprocess, sys
build, tests_dir, work = sys.argv[1:4]
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
resource.setrlimit(resource.RLIMIT_CPU, (300, 300))
sys.path[:0] = [build, tests_dir]
import _quirewell as qw
from engine_options import new_engine

cases = json.load(open(work + "/cases.json"))
results = {}
for name, (html, css) in cases.items():
    engine = new_engine(qw)
    try:
        pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
    except ValueError as error:
        results[name] = "error: " + str(error)
        continue
    path = f"{work}/{name}.pdf"
    open(path, "wb").write(pdf)
    check = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    results[name] = "ok" if check.returncode == 0 else "qpdf: " + check.stdout + check.stderr
print(json.dumps(results))
"""

DEPTH = 600  # past the tree builder's depth bound


def hostile_cases():
    box = "background:rgb(255,0,0);width:10px;height:10px"
    return {
        "huge offsets": ("<div style='position:relative;height:50px'>"
                         f"<div style='position:absolute;left:1e9px;top:-1e9px;{box}'></div>"
                         f"<div style='position:absolute;right:99999999999px;bottom:1e30px;{box}'></div>"
                         f"<div style='position:relative;left:-1e12px;top:1e12px;{box}'>x</div>"
                         f"<div style='position:fixed;left:calc(100% * 1e9);top:1e300%;{box}'></div></div>",
                         ""),
        "negative sizes": ("<div style='float:left;width:calc(0px - 500px);height:calc(0px - 80px);"
                           "background:red'>f</div>"
                           "<div style='position:absolute;left:10px;right:1000px;top:50px;bottom:900px'>a</div>"
                           "<div style='position:absolute;width:calc(0px - 1e9px);height:-5px'>b</div>"
                           "<p style='clear:both;margin-top:-1e9px'>c</p>", ""),
        "nested floats": ("<div style='float:left;width:90%'>f" * DEPTH + "</div>" * DEPTH, ""),
        "nested float and clear": ("<div style='float:right;clear:both'>g" * DEPTH + "</div>" * DEPTH, ""),
        "nested absolute": ("<div style='position:absolute;left:1px;top:1px'>a" * DEPTH + "</div>" * DEPTH, ""),
        "nested relative": ("<div style='position:relative;left:1px;top:1px'>r" * DEPTH + "</div>" * DEPTH, ""),
        "many floats": ("".join(f"<div style='float:{'left' if i % 2 else 'right'};width:{i % 50}px;"
                                f"height:{i % 7}px'>{i}</div>" for i in range(5000)), ""),
        "float in every page": ("<p style='float:left;height:5000px'>tall</p><p>after</p>",
                                "@page { size: 200px 200px }"),
    }


def test_hostile_positioning_renders_without_crash(tmp_path):
    require("qpdf")
    from conftest import BUILD

    (tmp_path / "cases.json").write_text(json.dumps(hostile_cases()))
    done = subprocess.run([sys.executable, "-c", CHILD, str(BUILD), str(HERE), str(tmp_path)], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr[-4000:]
    results = json.loads(done.stdout.strip().splitlines()[-1])
    assert results == {name: "ok" for name in hostile_cases()}, results
