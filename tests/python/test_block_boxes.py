"""Block box geometry against headless Chromium.

`qw-probe boxes` prints the border box of every block box the render draws. Each document here is made of
fixed-height `div`s with lengths in whole CSS pixels, so no font metric enters the geometry: Chromium's
getBoundingClientRect (CSS pixels, read back from the DOM after a script wrote them into it) times 0.75 must
equal our border boxes to the thousandth of a point, in document order. Our list may hold more boxes than the
`div`s (the root, the body and anonymous wrappers); the `div`s must appear among them in order.
"""

import re
from pathlib import Path

import pytest

from reference_render import chromium_dom

PAGE = "@page { size: 800px 1000px; margin: 0 } html, body { margin: 0; padding: 0 } "

# (label, body, css): every div is measured.
CASES = [
    ("sibling and parent margin collapsing",
     "<div class=a></div><div class=b><div class=c></div></div><div class=d></div>",
     ".a { margin: 10px 20px 30px; height: 40px } .b { margin-top: 16px } .c { margin: 24px 0 12px; height: 8px }"
     ".d { margin-top: -6px; height: 10px; border: 2px solid }"),
    ("auto margins and box-sizing",
     "<div class=a></div><div class=b></div><div class=c></div>",
     ".a { width: 200px; height: 10px; margin: 0 auto } .b { width: 200px; height: 10px; margin-left: auto;"
     " padding: 7px; border: 3px solid } .c { box-sizing: border-box; width: 300px; height: 40px; padding: 9px 11px;"
     " border: 5px solid; margin: 0 auto }"),
    ("min and max sizes",
     "<div class=a></div><div class=b></div><div class=c></div>",
     ".a { max-width: 333px; height: 10px } .b { width: 50px; min-width: 120px; height: 10px; max-height: 6px }"
     ".c { height: 10px; min-height: 31px; box-sizing: border-box; padding: 4px; max-width: 100px }"),
    ("aspect ratio",
     "<div class=a></div><div class=b></div>",
     ".a { width: 200px; aspect-ratio: 2 } .b { height: 30px; width: 120px; aspect-ratio: 4 }"),
    ("intrinsic width keywords around fixed blocks",
     "<div class=k1><div class=w1></div><div class=w2></div></div>"
     "<div class=k2><div class=w1></div><div class=w2></div></div>"
     "<div class=k3><div class=w1></div><div class=w2></div></div>",
     ".k1 { width: min-content; padding: 5px } .k2 { width: max-content; border: 4px solid; margin-left: 10px }"
     ".k3 { width: fit-content; padding: 0 8px } .w1 { width: 150px; height: 10px } .w2 { width: 230px;"
     " height: 12px; margin-left: 20px }"),
    ("floats and absolute boxes of auto width around a block",
     "<div class=f><div class=w></div></div><div class=g><div class=w></div><div class=n></div></div>"
     "<div class=p><div class=w></div></div>",
     ".f { float: left; padding: 4px; border: 2px solid } .g { float: right; margin-right: 12px }"
     ".w { width: 200px; height: 20px } .n { width: 60px; height: 5px; margin-left: 170px }"
     ".p { position: absolute; left: 300px; top: 500px; padding: 6px }"),
    ("a flex root centres body on the page",
     "<div class=t></div>",
     "html { display: flex; justify-content: center; align-items: center; height: 900px }"
     ".t { width: 200px; height: 50px; border: 3px solid }"),
    ("a column flex root puts body at the page's foot",
     "<div class=t></div><div class=u></div>",
     "html { display: flex; flex-direction: column; height: 900px } body { margin-top: auto }"
     ".t { height: 40px } .u { width: 120px; height: 10px; margin-left: auto }"),
    ("fit-content nested three deep",
     "<div class=f><div class=f><div class=f><div class=w></div></div></div></div>",
     ".f { width: fit-content; padding: 3px; border: 1px solid } .w { width: 170px; height: 9px }"),
]


def chromium_boxes(tmp_path, body, css):
    script = ("<script>for (const e of document.querySelectorAll('div')) { const r = e.getBoundingClientRect();"
              " e.setAttribute('data-r', [r.x, r.y, r.width, r.height].join(' ')); }</script>")
    source = tmp_path / "chromium.html"
    source.write_text(f"<!DOCTYPE html><html><head><style>{PAGE}{css}</style></head><body>{body}{script}</body></html>")
    dom = chromium_dom(source, extra=("--window-size=800,1000",))
    rects = [tuple(float(v) for v in m.split()) for m in re.findall(r'data-r="([^"]*)"', dom)]
    # CSS pixels to thousandths of a point: 1 px = 0.75 pt = 750.
    return [tuple(round(v * 750) for v in r) for r in rects]


def our_boxes(probe, tmp_path, body, css):
    html = tmp_path / "ours.html"
    html.write_text(f"<!DOCTYPE html><html><body>{body}</body></html>")
    style = tmp_path / "ours.css"
    style.write_text(PAGE + css)
    lines = probe("boxes", html, style).stdout.decode().splitlines()
    assert lines[0] == "pages 1"
    return [tuple(int(v) for v in line.split()) for line in lines[1:]]


@pytest.mark.parametrize("label,body,css", CASES, ids=[c[0] for c in CASES])
def test_boxes_equal_chromium(probe, tmp_path, label, body, css):
    theirs = chromium_boxes(tmp_path, body, css)
    ours = our_boxes(probe, tmp_path, body, css)
    assert theirs, "no div measured"
    at = 0
    for rect in theirs:
        assert rect in ours[at:], f"{label}: Chromium's {rect} not among our boxes {ours[at:]} (all: {ours})"
        at = ours.index(rect, at) + 1


# ---- Through PdfEngine.render_pdf, judged by pdftoppm against Chromium's print ----

from test_render_compare import colour_boxes, render_chromium, render_ours, require  # noqa: E402

SHRINK_COLOURS = {"float": (255, 0, 0), "inner": (0, 0, 255), "abs": (0, 160, 0), "deep": (255, 160, 0)}
SHRINK_CSS = (
    "@page { size: 800px 1000px; margin: 0 } html, body { margin: 0 }"
    ".f { float: left; background: rgb(255,0,0); padding: 10px } .i { width: 200px; height: 30px;"
    " background: rgb(0,0,255) } .a { position: absolute; left: 400px; top: 200px; background: rgb(0,160,0);"
    " padding: 6px 20px } .a div { width: 200px; height: 40px } .d { width: fit-content; padding: 8px;"
    " background: rgb(255,160,0); margin-top: 300px }")
SHRINK_BODY = ("<div class=f><div class=i></div></div><div class=a><div></div></div>"
               "<div class=d><div><div style='width:150px;height:20px'></div></div></div>")


def test_auto_width_boxes_shrink_to_a_nested_block_like_chromium(qw, tmp_path):
    """A float, an absolute box and a fit-content box of auto width around a fixed-width div take the div's
    width, not the page's: their painted edges lie within one pixel of Chromium's."""
    require("chromium", "pdftoppm", "qpdf")
    ours = render_ours(qw, f"<html><body>{SHRINK_BODY}</body></html>", SHRINK_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(SHRINK_BODY, SHRINK_CSS, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, SHRINK_COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, SHRINK_COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 1, (key, mine[key], edges)


def test_fit_content_boxes_nested_forty_deep_render_within_bounds(probe, tmp_path):
    """Each level asks its child for both content widths: without the memo forty levels would take 2^40 walks.
    The render finishes within a small CPU and memory bound, and every level is as wide as the 150 px block plus
    the paddings of the levels inside it."""
    from bounded import assert_bounded

    depth = 40
    body = "<div class=f>" * depth + "<div class=w></div>" + "</div>" * depth
    css = (PAGE + ".f { width: fit-content; padding: 0 1px } .w { width: 150px; height: 5px }")
    assert_bounded(
        f"""
sys.path.insert(0, {str(Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
html = {f"<html><body>{body}</body></html>"!r}
css = {css!r}
""",
        """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
assert pdf.startswith(b"%PDF")
""",
        memory_mb=256, cpu_seconds=10, env=None)
    html = tmp_path / "deep.html"
    html.write_text(f"<!DOCTYPE html><html><body>{body}</body></html>")
    style = tmp_path / "deep.css"
    style.write_text(css)
    widths = [int(line.split()[2]) for line in probe("boxes", html, style).stdout.decode().splitlines()[1:]]
    # The root and body fill the page; then the levels, outermost first, and the block (1 px = 750).
    assert widths[-depth - 1:] == [(150 + 2 * (depth - level)) * 750 for level in range(depth + 1)]
