"""Box shadows and clip paths, rendered end to end and judged by outside tools.

- Sharp outer and inset shadows and clip-path shapes on each reference box: qpdf --check is clean, and the
  painted colours' edges in pdftoppm's 96 dpi image lie within two pixels of headless Chromium's print. Where we
  choose otherwise the case says so: blurred shadows are drawn sharp for now (their forms reach the PDF without
  the blur filter), and the margin box's corners are rounded by the margins even when the box is square (a
  margin-box clip alone; the shapes measured on the margin box are not rounded).
- The opacity a box's filter sets stays in force after a sharp shadow, read from the page's content stream.
- Two pages whose blurred shadows get the same form key keep their own shadows.
- A clip-path of 100,000 vertices and a path() of 10 MB render.
"""

import json
import re
import subprocess

import pytest

from test_render_compare import (COLOURS, colour_boxes, css_colours, page_count, render_chromium, render_ours,
                                 render_weasyprint, require)
from engine_options import new_engine

PAGE = "@page { size: 480px 360px; margin: 0 } body { margin: 0 } "
BOX = "width: 200px; height: 100px; margin: 60px 100px; background: $red; "
FRAMED = BOX + "border: 10px solid $green; padding: 12px; "

CASES = [
    ("outer shadow, offsets and spread", ".b { " + BOX + "box-shadow: 10px 15px 0 5px $blue }"),
    ("outer shadow, negative spread", ".b { " + BOX + "box-shadow: 20px 30px 0 -10px $blue }"),
    ("outer shadows, rounded, several", ".b { " + BOX + "border-radius: 20px; "
     "box-shadow: 12px 14px $blue, -16px -10px 0 4px $yellow }"),
    ("inset shadow, offsets and spread", ".b { " + BOX + "box-shadow: inset 15px 20px 0 5px $blue }"),
    ("inset shadow, rounded", ".b { " + BOX + "border-radius: 30px 10px; box-shadow: inset -12px 8px $blue }"),
    ("inset shadow, negative offsets", ".b { " + FRAMED + "box-shadow: inset -20px -25px 0 3px $blue }"),
    ("inset() on the border box", ".b { " + FRAMED + "clip-path: inset(10px 20px 30px 40px) }"),
    ("circle() on the padding box", ".b { " + FRAMED + "clip-path: circle(40px at 30% 60%) padding-box }"),
    ("ellipse() on the content box", ".b { " + FRAMED + "clip-path: ellipse(60px 30px) content-box }"),
    ("ellipse() keywords on the margin box", ".b { " + FRAMED + "clip-path: ellipse(closest-side farthest-side "
     "at 40% 30%) margin-box }"),
    ("polygon() on the margin box", ".b { " + FRAMED + "clip-path: polygon(0 0, 100% 10%, 50% 100%) margin-box }"),
    ("polygon() evenodd on the padding box", ".b { " + FRAMED + "clip-path: polygon(evenodd, 10% 10%, 90% 20%, "
     "60% 90%, 5% 70%) padding-box }"),
    ("path() on the border box", ".b { " + FRAMED + "clip-path: path('M 10 10 L 150 20 L 80 90 Z') }"),
    ("path() on the content box", ".b { " + FRAMED + "clip-path: path('M 20 5 C 60 0 90 40 120 80 L 5 70 Z') "
     "content-box }"),
    ("shape() with a line, an arc and a close", ".b { " + FRAMED + "clip-path: shape(from 10px 10px, "
     "line to 150px 20px, arc to 80px 90px of 60px cw, close) }"),
    ("shape() with curves on the padding box", ".b { " + FRAMED + "clip-path: shape(from 0px 0px, hline to 100%, "
     "curve to 50% 100% with 100% 100% from origin, smooth to 0px 0px, close) padding-box }"),
    ("padding-box alone", ".b { " + FRAMED + "clip-path: padding-box }"),
    ("clip: rect() on an absolute box", ".b { " + FRAMED + "position: absolute; top: 0; left: 0; "
     "clip: rect(20px, 180px, 90px, 30px) }"),
]


TABLE_CASES = [
    ("inset shadow of a table cell", "table { margin: 40px; border-spacing: 0 } "
     "td { width: 150px; height: 80px; padding: 0; background: $red; box-shadow: inset 12px 6px 0 4px $blue }"),
]


@pytest.mark.parametrize("label,css", CASES + TABLE_CASES, ids=[c[0] for c in CASES + TABLE_CASES])
def test_edges_within_two_pixels_of_chromium(qw, tmp_path, label, css):
    require("chromium", "pdftoppm", "qpdf")
    body = "<table><tr><td></td></tr></table>" if label.endswith("table cell") else "<div class='b'></div>"
    css = css_colours(PAGE + css)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same colours on the same pages"
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


@pytest.mark.heavy
def test_page_counts_equal_weasyprint(qw, tmp_path):
    """Five boxes of each case on small pages (a sequence mixing the framed and plain boxes breaks differently
    from WeasyPrint with no shadow or clip at all, so each case has its own document)."""
    require("weasyprint", "qpdf", "pdfinfo")
    for i, (label, case_css) in enumerate(CASES):
        body = "<div class='b'></div>" * 5
        css = css_colours(PAGE.replace("margin: 0 }", "margin: 20px }") +
                          case_css.replace("position: absolute; top: 0; left: 0; ", ""))
        ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / f"ours{i}.pdf")
        theirs = render_weasyprint(body, css, tmp_path / f"weasyprint{i}.pdf")
        assert page_count(ours) == page_count(theirs), label


def render_with_log(qw, tmp_path, html, css):
    engine = new_engine(qw, debug_log=True, debug_log_path=str(tmp_path / "jit.log"))
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    log = tmp_path / "jit.log"
    records = [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []
    return path, records


def test_clip_paths_are_no_known_loss_but_url_references_are(qw, tmp_path):
    require("qpdf")
    shapes = ["inset(5px)", "circle(10px)", "ellipse(5px 8px)", "polygon(0 0, 10px 0, 0 10px)",
              "path('M 0 0 L 5 5 Z')", "shape(from 0 0, line to 5px 5px, close)", "content-box"]
    html = "".join(f"<div style='height: 20px; background: red; clip-path: {s}'></div>" for s in shapes)
    _, records = render_with_log(qw, tmp_path, f"<html><body>{html}</body></html>", "")
    losses = [r for r in records if r.get("type") == "jit.known_loss" and r.get("property") == "clip-path"]
    assert losses == []
    _, records = render_with_log(qw, tmp_path, "<div style='height: 20px; clip-path: url(#c)'></div>", "")
    assert [r["property"] for r in records if r.get("type") == "jit.known_loss" and "fallback" in r] == ["clip-path"]


def fill_opacities(path):
    """The fill opacity (ExtGState /ca) in force at each fill of page one, in content order."""
    pikepdf = pytest.importorskip("pikepdf")
    with pikepdf.open(path) as pdf:
        page = pdf.pages[0]
        states = page.Resources.get("/ExtGState", {})
        stack, current, fills = [], 1.0, []
        for operands, operator in pikepdf.parse_content_stream(page):
            op = str(operator)
            if op == "q":
                stack.append(current)
            elif op == "Q":
                current = stack.pop()
            elif op == "gs":
                state = states[operands[0]]
                if "/ca" in state:
                    current = float(state.ca)
            elif op in ("f", "f*", "B", "B*", "b", "b*"):
                fills.append(round(current, 3))
        return fills


def test_filter_opacity_survives_a_sharp_shadow(qw, tmp_path):
    require("qpdf")
    css = ("@page { size: 300px 200px; margin: 0 } body { margin: 0 } "
           "div { width: 100px; height: 50px; margin: 30px; background: blue; border: 4px solid green; "
           "filter: opacity(.5); box-shadow: 6px 6px red }")
    path, _ = render_with_log(qw, tmp_path, "<html><body><div></div></body></html>", css)
    fills = fill_opacities(path)
    # The shadow at its own full opacity inside its saved state; the background and the border after it at 0.5.
    assert fills[0] == 1.0
    assert len(fills) >= 2 and all(f == 0.5 for f in fills[1:]), fills


def test_equal_blurred_shadow_keys_on_two_pages_keep_their_shadows(qw, tmp_path):
    require("qpdf", "pdftoppm")
    css = ("@page { size: 300px 200px; margin: 40px } body { margin: 0 } "
           "div { width: 100px; height: 50px; margin: 0; background: rgb(0,160,0); break-after: page } "
           ".one { box-shadow: 20px 20px 6px rgb(255,0,0) } .two { box-shadow: 20px 20px 6px rgb(0,0,255) } "
           ".three { box-shadow: 20px 20px 6px rgb(200,0,200) }")
    path, records = render_with_log(qw, tmp_path, "<html><body><div class='one'></div><div class='two'></div>"
                                    "<div class='three'></div></body></html>", css)
    # The key holds only a command count and a position: pages two and three give their shadows the same form
    # name, yet each page's picture is made from its own form and shows its own colour.
    assert not [r for r in records if r.get("type") == "pdf.form.unfiltered"]
    listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    pictures = [line.split() for line in listed.splitlines()[2:]]
    assert sorted(int(p[0]) for p in pictures if p[2] == "image") == [1, 2, 3], listed
    found = colour_boxes(path, {"red": (255, 0, 0), "blue": (0, 0, 255), "magenta": (200, 0, 200)}, tmp_path, "p")
    assert sorted(found) == [(1, "red"), (2, "blue"), (3, "magenta")]
    # Each shadow stands in the same place on every page.
    assert found[(1, "red")] == found[(2, "blue")] == found[(3, "magenta")]
    # Its edge ramps over several pixels instead of stepping from the page to the shadow's colour.
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / "ramp")], check=True)
    page = np.asarray(Image.open(next(tmp_path.glob("ramp-*.png"))).convert("RGB")).astype(int)
    # The row through the middle of the shadow's part below the box, from inside the shadow out to the page.
    row = page[40 + 50 + 10, 40 + 60:40 + 140, 1]
    levels = sorted(set(int(v) for v in row if 20 < v < 235))
    assert len(levels) >= 4, row


# The tokens of a content stream: literal strings (one level of nested brackets), hex strings, names, arrays and
# dictionary brackets, and the bare words (numbers and operators). Splitting the decoded bytes is many times
# faster than parsing a million operators into Python objects.
CONTENT_TOKENS = re.compile(rb"\((?:\\.|\((?:\\.|[^\\)])*\)|[^\\()])*\)|<[0-9A-Fa-f\s]*>|/[^\s()<>\[\]{}/%]*|"
                            rb"[\[\]{}]|<<|>>|[^\s()<>\[\]{}/%]+")


def path_operators(path):
    """How many line-to and clip operators page one's content holds, with the forms it draws (a box with a clip
    path is painted inside an isolated clip-root group)."""
    pikepdf = pytest.importorskip("pikepdf")
    ops = []
    with pikepdf.open(path) as pdf:
        seen = set()

        def walk(content, resources):
            streams = content.get("/Contents") if "/Contents" in content else content
            streams = list(streams) if isinstance(streams, pikepdf.Array) else [streams]
            data = b"\n".join(stream.read_bytes() for stream in streams)
            ops.extend(token.decode("latin-1") for token in CONTENT_TOKENS.findall(data))
            forms = resources.get("/XObject", {}) if resources is not None else {}
            for name in list(forms.keys()):
                form = forms[name]
                if form.get("/Subtype") != "/Form" or form.objgen in seen:
                    continue
                seen.add(form.objgen)
                walk(form, form.get("/Resources"))

        page = pdf.pages[0]
        walk(page.obj, page.obj.get("/Resources"))
    return ops.count("l"), ops.count("W") + ops.count("W*")


def test_hostile_polygon_and_path_render_whole(qw, tmp_path):
    require("qpdf")
    vertices = ", ".join(f"{(i * 37) % 200}px {(i * 53) % 100}px" for i in range(100_000))
    html = f"<div style='width: 200px; height: 100px; background: red; clip-path: polygon({vertices})'></div>"
    path, _ = render_with_log(qw, tmp_path, f"<html><body>{html}</body></html>", "")
    # Every vertex after the first is a line; one clip (the box's background is a rectangle, not a path).
    lines, clips = path_operators(path)
    assert (lines, clips) == (99_999, 1)
    data = "M 0 0 " + "L 10 20 L 30 5 " * (10_000_000 // 16)
    html = f"<div style=\"width: 200px; height: 100px; background: red; clip-path: path('{data}')\"></div>"
    path, _ = render_with_log(qw, tmp_path, f"<html><body>{html}</body></html>", "")
    assert path_operators(path) == (2 * (10_000_000 // 16), 1)
