"""Effect groups, 3-D transforms and split decorated boxes rendered end to end, judged by outside tools.

- Opacity, mix-blend-mode and isolation boxes become transparency groups (isolated form XObjects) drawn under
  their opacity and blend mode, and a `mask-image: linear-gradient(…)` box a soft mask: qpdf's JSON dump of the
  objects shows them, and qpdf --check is clean.
- What the effect groups now draw leaves no "jit.known_loss" record; what they do not draw yet still does.
- 3-D transforms with perspective, translucent rounded borders of several colours, translucent and blended boxes
  and decorated boxes split over two pages: the painted extent of each box in pdftoppm's 96 dpi image lies within
  two pixels of headless Chromium's print, and the colour at its centre within a few levels.
- Translucent, blended, isolated and masked boxes nested as deep as the HTML parser opens elements render on a
  thread with a 2 MiB stack, the worker threads' size.
"""

import json
import shutil
import subprocess
import threading

import pytest

from engine_options import new_engine
from test_render_borders import row_bands
from test_render_compare import render_chromium, render_ours, require

PAGE = "@page { size: 360px 900px; margin: 20px } body { margin: 0; padding-top: 30px } "


def qpdf_objects(path):
    """Every object of the file as qpdf's JSON (version 2) gives it: {"obj:N 0 R": {"value": ...} or {"stream":
    {"dict": ...}}}."""
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", str(path)], capture_output=True, text=True,
                         check=True).stdout
    objects = json.loads(out)["qpdf"][1]
    return {key: value.get("value", value.get("stream", {}).get("dict")) for key, value in objects.items()
            if key.startswith("obj:")}


def render_html(qw, tmp_path, body, css, name="out.pdf"):
    path = tmp_path / name
    return render_ours(qw, f"<!DOCTYPE html><html><body>{body}</body></html>", css, path)


def test_groups_and_soft_masks_in_the_pdf(qw, tmp_path):
    require("qpdf")
    body = ("<div class=o>half</div><div class=m>multiply</div><div class=i>isolated</div>"
            "<div class=k>masked</div>")
    css = (PAGE + "div { height: 40px; margin: 10px 0; background: #36c } .o { opacity: 0.5 }"
           ".m { mix-blend-mode: multiply } .i { isolation: isolate }"
           ".k { mask-image: linear-gradient(to right, black, transparent) }")
    objects = qpdf_objects(render_html(qw, tmp_path, body, css))
    dicts = [v for v in objects.values() if isinstance(v, dict)]
    groups = [d for d in dicts if d.get("/Subtype") == "/Form" and isinstance(d.get("/Group"), dict)]
    isolated = [d for d in groups if d["/Group"].get("/S") == "/Transparency" and d["/Group"].get("/I") is True]
    # The translucent, the blended and the isolated box each paint through an isolated group; the masked box's
    # source is one too.
    assert len(isolated) >= 4, groups
    states = [d for d in dicts if d.get("/Type") == "/ExtGState"]
    assert any(d.get("/ca") == 0.5 and d.get("/CA") == 0.5 for d in states), states
    assert any(d.get("/BM") == "/Multiply" for d in states), states
    masks = [d["/SMask"] for d in states if isinstance(d.get("/SMask"), dict)]
    assert masks, states
    mask_form = objects["obj:" + masks[0]["/G"]]
    assert mask_form.get("/Subtype") == "/Form" and mask_form["/Group"]["/S"] == "/Transparency"


KNOWN_LOSS_CASES = [
    ("opacity", "opacity: 0.4", None),
    ("blend mode", "mix-blend-mode: screen", None),
    ("isolation", "isolation: isolate", None),
    ("gradient mask", "mask-image: linear-gradient(black, transparent)", None),
    ("3-D transform", "transform: perspective(100px) rotateY(30deg)", None),
    ("image mask", "mask-image: url(missing.png), radial-gradient(black, transparent); mask-size: 5px", None),
    ("mask border", "mask-border: url(missing.png) 30", None),
    ("blur filter", "filter: blur(2px)", None),
    ("blurred shadow", "box-shadow: 2px 2px 4px red", None),
    ("backdrop filter", "backdrop-filter: invert(1)", ("FILTERS_EFFECTS_FALLBACK", "backdrop-filter", "effect-ignored")),
]


@pytest.mark.parametrize("label,style,loss", KNOWN_LOSS_CASES, ids=[c[0] for c in KNOWN_LOSS_CASES])
def test_known_losses_only_for_what_is_not_drawn(qw, tmp_path, label, style, loss):
    log = tmp_path / "jit.log"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    html = f"<!DOCTYPE html><html><body><div style='height: 20px; background: red; {style}'>x</div></body></html>"
    bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
    records = [json.loads(line) for line in log.read_text().splitlines()]
    losses = {(r["code"], r["property"], r["fallback"]) for r in records
              if r.get("type") == "jit.known_loss" and "fallback" in r and "selector" not in r}
    assert losses == ({loss} if loss else set())


def painted_boxes(path, tmp_path, prefix, page=1):
    """(left, top, right, bottom, centre colour) of each horizontal band of painted pixels on `page` at 96 dpi:
    a band is a run of rows with a pixel darker than 235 in some channel; a gap of fewer than 20 blank rows does
    not end it."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", str(page), "-l", str(page), "-png", str(path),
                    str(tmp_path / prefix)], check=True)
    image = next(tmp_path.glob(prefix + "-*.png"))
    pixels = np.asarray(Image.open(image).convert("RGB")).astype(int)
    image.unlink()
    ink = (pixels < 235).any(axis=2)
    found = []
    for top, bottom in row_bands(ink, 20):
        xs = np.nonzero(ink[top:bottom].any(axis=0))[0]
        left, right = int(xs.min()), int(xs.max()) + 1
        centre = tuple(int(v) for v in pixels[(top + bottom) // 2, (left + right) // 2])
        found.append((left, top, right, bottom, centre))
    return found


def bands(n, rules, extra=""):
    body = "".join(f"<div class='b{i}'></div>" for i in range(n))
    css = PAGE + "div { width: 200px; height: 40px; margin: 0 0 50px 60px } " + extra + " ".join(rules)
    return body, css


VISUAL_CASES = [
    ("3-D transforms with perspective",
     "<div class=p><div class=r1></div></div><div class=p><div class=r2></div></div>"
     "<div class=p><div class=r3></div></div><div class=r4></div>",
     PAGE + ".p { perspective: 300px; margin: 0 0 70px 60px; width: 200px; height: auto }"
     ".r1, .r2, .r3, .r4 { width: 200px; height: 60px; background: #c03 }"
     ".r1 { transform: rotateY(50deg) } .r2 { transform: rotateX(55deg) } .r3 { transform: translateZ(60px) }"
     ".r4 { margin-left: 60px; transform: perspective(200px) rotateY(-40deg) }"
     ".r5 { transform: rotate3d(1, 1, 0, 30deg) }"),
    ("3-D transforms with origins and nesting",
     "<div class=p><div class=a></div></div><div class=p><div class=n><div class=c></div></div></div>",
     PAGE + ".p { perspective: 250px; perspective-origin: 0 0; margin: 0 0 70px 60px; width: 200px }"
     ".a { width: 200px; height: 60px; background: #0a6; transform-origin: 0 0; transform: rotateY(35deg) }"
     ".n { transform: translate(10px, 5px) } .c { width: 150px; height: 50px; background: #06c;"
     " transform: rotateX(-40deg) translateZ(-30px) }"),
    ("3-D transforms without perspective",
     *bands(3, [".b0 { background: #06c; transform: rotateX(-40deg) }",
                ".b1 { background: #06c; transform: rotateZ(20deg) rotateX(40deg) }",
                ".b2 { background: #06c; transform: translate(10px, 5px) rotateX(-40deg) translateZ(40px) }"])),
    ("translucent rounded borders of several colours",
     *bands(3, [".b0 { border: 10px solid; border-color: rgba(200,0,0,.5) rgba(0,150,0,.5) rgba(0,0,200,.5)"
                " rgba(200,150,0,.5); border-radius: 18px }",
                ".b1 { border: 12px solid; border-color: rgba(0,0,0,.3) rgba(200,0,0,.3); border-radius: 30px 8px }",
                ".b2 { border: 8px dashed; border-color: rgba(0,100,200,.6) rgba(200,0,100,.6);"
                " border-radius: 50%; background: rgba(0,0,0,.1) }"])),
    ("translucent and blended boxes",
     *bands(4, [".b0 { background: #c03; opacity: 0.5 }",
                ".b1 { background: #c03; opacity: 0.5 } .b1::after { content: ''; display: block; height: 20px;"
                " margin: 10px; background: #03c; opacity: 0.5 }",
                ".b2 { background: #fc0; mix-blend-mode: multiply }",
                ".b3 { background: #09c; isolation: isolate; opacity: 0.7; border-radius: 12px }"])),
]


@pytest.mark.parametrize("label,body,css", VISUAL_CASES, ids=[c[0] for c in VISUAL_CASES])
def test_painted_boxes_match_chromium(qw, tmp_path, label, body, css):
    require("pdftoppm", "chromium", "qpdf")
    ours = painted_boxes(render_html(qw, tmp_path, body, css, "ours.pdf"), tmp_path, "ours")
    theirs = painted_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    assert len(ours) == len(theirs), (ours, theirs)
    for mine, reference in zip(ours, theirs):
        assert all(abs(a - b) <= 2 for a, b in zip(mine[:4], reference[:4])), (mine, reference)
        assert all(abs(a - b) <= 6 for a, b in zip(mine[4], reference[4])), (mine, reference)


def test_split_decorated_boxes_match_chromium(qw, tmp_path):
    """Boxes with borders, radii, backgrounds and outlines cut by a page break: each page paints its slice of the
    whole box, open at the cut (box-decoration-break: slice), like Chromium's print."""
    require("pdftoppm", "chromium", "qpdf")
    body = "<div class=s></div><div class=t></div>"
    css = ("@page { size: 360px 400px; margin: 20px } body { margin: 0 }"
           ".s { height: 300px; margin: 20px 40px; border: 8px solid #236; border-radius: 24px; background: #fc6 }"
           ".t { height: 250px; margin: 0 60px; border: 6px solid rgba(200,0,0,.5); border-radius: 16px;"
           " background: rgba(0,100,200,.4) }")
    ours = render_html(qw, tmp_path, body, css, "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    for page in (1, 2):
        mine = painted_boxes(ours, tmp_path, f"ours{page}", page)
        reference = painted_boxes(theirs, tmp_path, f"chromium{page}", page)
        assert len(mine) == len(reference), (page, mine, reference)
        for a, b in zip(mine, reference):
            assert all(abs(p - q) <= 2 for p, q in zip(a[:4], b[:4])), (page, a, b)
            assert all(abs(p - q) <= 6 for p, q in zip(a[4], b[4])), (page, a, b)


NESTED_EFFECTS = {
    "opacity": "opacity: 0.97",
    "blend and isolation": "mix-blend-mode: multiply; isolation: isolate",
    "every group": "opacity: 0.97; mix-blend-mode: screen; isolation: isolate; will-change: transform;"
                   " mask-image: linear-gradient(black, transparent); transform: rotateY(2deg); filter: blur(1px);"
                   " clip-path: inset(1px); backdrop-filter: blur(2px)",
}
# Effects drawn as plain groups (no mask): past the nesting the PDF takes, their content is drawn without them.
FORM_EFFECTS = {"opacity", "blend and isolation"}
# Filters and masks are drawn as pictures of the page: on a label-sized page the nesting is the same, and each
# picture a fraction of an A4 one.
NESTED_PAGE_CSS = {"every group": "@page { size: 60mm 40mm }"}


@pytest.mark.parametrize("kind", sorted(NESTED_EFFECTS))
def test_groups_nested_as_deep_as_the_parser_goes_on_a_worker_sized_stack(qw, tmp_path, kind):
    require("qpdf")
    depth = 600  # beyond the parser's bound, so the deepest elements stay at it
    html = ("<!DOCTYPE html><html><body>" + f"<div style='{NESTED_EFFECTS[kind]}; padding: 1px'>" * depth +
            "deep" + "</div>" * depth + "</body></html>")
    outcome = {}
    log = tmp_path / "jit.log"

    def render():
        try:
            engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
            outcome["pdf"] = bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                                (html, NESTED_PAGE_CSS.get(kind, ""), None)))
        except Exception as error:  # reported on the test's thread
            outcome["error"] = error

    previous = threading.stack_size(2 << 20)
    try:
        thread = threading.Thread(target=render)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    assert "error" not in outcome, outcome.get("error")
    path = tmp_path / "deep.pdf"
    path.write_bytes(outcome["pdf"])
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    # Past the groups the PDF nests, the content is still drawn (without its groups), and the render says so.
    if shutil.which("pdftotext") and kind in FORM_EFFECTS:
        text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True).stdout
        assert "deep" in text
    codes = {r.get("code") for r in map(json.loads, log.read_text().splitlines()) if r.get("type") == "jit.known_loss"}
    if kind in FORM_EFFECTS:
        assert "EFFECT_GROUPS_TOO_DEEP" in codes, codes
    assert "EFFECT_GROUPS_NOT_DRAWN" not in codes
