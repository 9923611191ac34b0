"""Block boxes of converted elements rendered through "PdfEngine.render_pdf": shadows, borders, outlines,
gradients, transforms and overflow clips judged on the pdftoppm image (96 dpi, so one CSS pixel is one image
pixel), operators read with pikepdf, and the known losses of what is not painted yet in the debug log."""

import json
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
PAGE_CSS = "@page { size: 400px 400px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans' } "


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, tuple(items))


def require(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))


def render(qw, tmp_path, html, css, **options):
    require("qpdf", "pdftoppm")
    engine = new_engine(qw, **options)
    if (DEJAVU / "DejaVuSans.ttf").exists():
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / "DejaVuSans.ttf"), "font", None, False, False))
        call(qw, engine, "register_bundle", [bundle])
    pdf = bytes(call(qw, engine, "render_pdf", [html, PAGE_CSS + css, None]))
    path = tmp_path / "out.pdf"
    path.write_bytes(pdf)
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def page_image(path, tmp_path):
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / "page")],
                   check=True)
    image = Image.open(next(tmp_path.glob("page*.png"))).convert("RGB")
    assert image.size == (400, 400)
    return image


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


RED, GREEN, BLUE, BLACK, WHITE = (255, 0, 0), (0, 128, 0), (0, 0, 255), (0, 0, 0), (255, 255, 255)

# Every case draws one 100 x 100 px box whose border box starts at (50, 50).
BOX = "<div id='b' style='margin: 50px; width: 100px; height: 100px; {}'></div>"

PIXEL_CASES = [
    ("outer shadow offset",
     "background: blue; box-shadow: 20px 20px 0 red",
     [((100, 100), BLUE), ((160, 160), RED), ((160, 60), WHITE), ((60, 160), WHITE), ((40, 40), WHITE)]),
    ("outer shadow spread",
     "background: blue; box-shadow: 0 0 0 10px red",
     [((45, 100), RED), ((100, 155), RED), ((35, 100), WHITE), ((100, 100), BLUE)]),
    ("shadow only outside a transparent box",
     "box-shadow: 10px 10px 0 red",
     [((100, 100), WHITE), ((155, 155), RED)]),
    ("inset shadow",
     "background: white; box-shadow: inset 0 0 0 10px green",
     [((55, 100), GREEN), ((100, 145), GREEN), ((100, 100), WHITE), ((45, 100), WHITE)]),
    ("solid border",
     "box-sizing: border-box; border: 10px solid red; background: blue",
     [((55, 100), RED), ((100, 145), RED), ((100, 100), BLUE)]),
    ("sides of their own",
     "box-sizing: border-box; border: 10px solid red; border-left-color: green; border-bottom: 20px solid blue",
     [((55, 100), GREEN), ((100, 55), RED), ((100, 140), BLUE), ((100, 100), WHITE)]),
    ("outline outside the border box",
     "background: blue; outline: 6px solid green; outline-offset: 4px",
     [((43, 100), GREEN), ((100, 157), GREEN), ((48, 100), WHITE), ((100, 100), BLUE)]),
    ("linear gradient left to right",
     "background: linear-gradient(to right, red, blue)",
     [((53, 100), RED), ((147, 100), BLUE)]),
    ("gradient above the background colour",
     "background: green linear-gradient(to bottom, red, red)",
     [((100, 100), RED)]),
    ("rotated box",
     "background: black; transform: rotate(45deg)",
     [((100, 100), BLACK), ((162, 100), BLACK), ((100, 38), BLACK), ((145, 145), WHITE), ((55, 55), WHITE)]),
    ("translated box",
     "background: black; transform: translate(50px, 20px)",
     [((75, 100), WHITE), ((180, 140), BLACK), ((120, 60), WHITE)]),
]


@pytest.mark.parametrize("name,style,pixels", PIXEL_CASES, ids=[c[0] for c in PIXEL_CASES])
def test_box_painting(qw, tmp_path, name, style, pixels):
    image = page_image(render(qw, tmp_path, "<html><body>" + BOX.format(style) + "</body></html>", ""), tmp_path)
    for (x, y), colour in pixels:
        assert near(image.getpixel((x, y)), colour), (name, (x, y), image.getpixel((x, y)), colour)


def test_dashed_border_leaves_gaps(qw, tmp_path):
    image = page_image(render(qw, tmp_path, "<body>" + BOX.format("border: 4px dashed red") + "</body>", ""),
                       tmp_path)
    top = [image.getpixel((x, 52)) for x in range(60, 140)]
    assert any(near(p, RED) for p in top) and any(near(p, WHITE) for p in top)


def test_overflow_hidden_clips_the_children(qw, tmp_path):
    html = ("<body><div style='margin: 50px; width: 100px; height: 50px; overflow: hidden'>"
            "<div style='height: 200px; background: red'></div></div>"
            "<div style='margin: 50px; width: 100px; height: 50px'>"
            "<div style='height: 200px; background: blue'></div></div></body>")
    image = page_image(render(qw, tmp_path, html, ""), tmp_path)
    assert near(image.getpixel((100, 75)), RED)
    assert near(image.getpixel((100, 140)), WHITE)  # below the clipped box, where its child would reach
    assert near(image.getpixel((100, 300)), BLUE)   # the unclipped child shows below its box


def test_transform_is_one_matrix_around_the_origin(qw, tmp_path):
    pikepdf = pytest.importorskip("pikepdf")
    path = render(qw, tmp_path, "<body>" + BOX.format("background: black; transform: rotate(30deg)") + "</body>",
                  "")
    with pikepdf.open(path) as pdf:
        ops = [(list(operands), str(op)) for operands, op in pikepdf.parse_content_stream(pdf.pages[0])]
    matrices = [[float(v) for v in operands] for operands, op in ops if op == "cm"]
    rotations = [m for m in matrices if abs(m[0] - 0.866) < 0.001 and abs(abs(m[1]) - 0.5) < 0.001]
    assert rotations, matrices
    q_depth = 0
    for _, op in ops:  # every save is restored, so the transform ends with the box
        q_depth += {"q": 1, "Q": -1}.get(op, 0)
        assert q_depth >= 0
    assert q_depth == 0


def test_empty_box_with_a_forced_break_still_breaks(qw, tmp_path):
    require("pdfinfo")
    path = render(qw, tmp_path, "<body><p>one</p><div style='break-before: page'></div><p>two</p></body>", "")
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    assert "Pages:           2" in out


def test_unpainted_box_styles_are_known_losses(qw, tmp_path):
    log = tmp_path / "jit.log"
    html = ("<body><div style='height: 20px; filter: blur(2px)'></div>"
            "<div style='height: 20px; filter: blur(3px)'></div>"
            "<div style='height: 20px; background-image: url(missing.png)'></div>"
            "<div style='height: 20px; box-shadow: 2px 2px 4px red'></div>"
            "<div style='height: 20px; background: linear-gradient(red, blue)'></div></body>")
    render(qw, tmp_path, html, "", debug_log=True, debug_log_path=str(log))
    records = [json.loads(line) for line in log.read_text().splitlines()]
    losses = [r for r in records if r.get("type") == "jit.known_loss" and "fallback" in r and "selector" not in r]
    assert {(r["code"], r["property"], r["fallback"]) for r in losses} == {
        ("FILTERS_EFFECTS_FALLBACK", "filter", "effect-ignored"),
        ("DECLARATION_PARSED_NO_EFFECT", "background-image", "image-ignored"),
        ("DECLARATION_PARSED_NO_EFFECT", "box-shadow", "blur-ignored"),
    }
    # one line per kind and story build, however many boxes have it: two filtered boxes, one blurred shadow
    count = lambda prop: sum(1 for r in losses if r["property"] == prop)
    assert count("filter") == count("box-shadow") >= 1
