"""Inline boxes of their own in the line, judged against headless Chromium's print of the same HTML.

- Backgrounds and borders of inline elements (<mark>, a bordered <code>, a black label with white text, a padded
  label, a highlight over several lines, nested highlights): the extent of each painted colour, line by line, in
  pdftoppm's 96 dpi image lies within 2 px of Chromium's; every line the element spans paints its part.
- Horizontal padding, borders and margins take room in the line at the box's start and end: every word stands
  where Chromium puts it (pdftotext -bbox, within 2 px), on one line and across a line break.
- Inline-level flex, grid and table boxes stand in the line as atomic inlines, a relatively positioned span is
  drawn moved by its offsets with its line in place, and a floated span or ::before at the start of a block
  floats (a heading's icon at the right, a drop cap at the left with the lines beside it shortened): every word
  stands where Chromium puts it.
- Hostile: 1,000 nested inline boxes with backgrounds render within a CPU and memory bound, and 4N costs about
  four times N.
"""

import json
import re
import subprocess
from pathlib import Path

import pytest

from test_render_compare import render_chromium, render_ours, require

# 2 CSS pixels at 96 dpi, in points and in pixels.
TOLERANCE_PT = 1.5
TOLERANCE_PX = 2

CSS = ("@page { size: 600px 500px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 24px; color: rgb(60, 60, 60) } p { margin: 0 0 12px } "
       "mark { background: rgb(255, 255, 0); color: inherit } code { font-family: 'DejaVu Sans'; font-size: 1em }")

# Each case paints the colours listed (pure colours no text or antialiasing produces on its own).
PAINT_CASES = {
    "mark": ("<p>Plain text with <mark>marked words</mark> in the middle of a sentence.</p>", [(255, 255, 0)]),
    "bordered code": ("<p>Call <code style='background: rgb(0, 255, 255); border: 2px solid rgb(0, 0, 255)'>"
                      "render(html)</code> to make a PDF.</p>", [(0, 255, 255), (0, 0, 255)]),
    "white on black": ("<p>Status: <span style='background: rgb(0, 0, 0); color: rgb(255, 255, 255)'>FAILED</span>"
                       " on two runs.</p>", [(0, 0, 0)]),
    "padded label": ("<p>A label <span style='background: rgb(255, 0, 0); color: white; padding: 3px 8px'>urgent"
                     "</span> follows.</p>", [(255, 0, 0)]),
    "over three lines": ("<p style='width: 300px'>This <span style='background: rgb(0, 255, 0)'>long highlighted "
                         "phrase runs over the end of the line and continues for a while</span> on the next one.</p>",
                         [(0, 255, 0)]),
    "bordered over two lines": ("<p style='width: 300px'>Before <span style='border: 2px solid rgb(0, 0, 255); "
                                "padding: 0 4px'>a framed phrase that runs past the line's end</span> after.</p>",
                                [(0, 0, 255)]),
    "nested": ("<p>Outer <span style='background: rgb(0, 255, 0); padding: 0 6px'>green <span style='background: "
               "rgb(255, 0, 255); padding: 0 4px'>inner</span> again</span> done.</p>", [(0, 255, 0), (255, 0, 255)]),
}

# Documents whose word positions show the room edges take.
WORD_CASES = {
    "padded label": PAINT_CASES["padded label"][0],
    "bordered code": PAINT_CASES["bordered code"][0],
    "margins": "<p>one <span style='margin: 0 20px'>two three</span> four <b style='margin-left: 30px'>five</b>.</p>",
    "padding at a line break": ("<p style='width: 320px'>alpha <span style='padding: 0 25px; background: "
                                "rgb(0, 255, 0)'>brave candle dozen eagle fable glimmer harbour</span> island jolly "
                                "kettle.</p>"),
    "nested": PAINT_CASES["nested"][0],
}


def word_boxes(path):
    """[(text, page, xMin, yMin, xMax, yMax)] from pdftotext -bbox (points), in reading order."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    words = []
    page = -1
    for line in out.splitlines():
        if "<page " in line:
            page += 1
        elif m := re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                            line):
            words.append((m.group(5), page, *(float(m.group(k)) for k in range(1, 5))))
    return words


def words_beside_chromium(qw, tmp_path, body, css):
    """The word boxes (word_boxes) of `body` under `css` rendered by us and printed by Chromium."""
    require("chromium", "qpdf", "pdftotext")
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"))
    return ours, theirs


def far_words(ours, theirs, spot=lambda w: w[2:], tolerance=1.5):
    """The pairs of words, taken in order, on different pages or whose `spot` values differ by more than
    `tolerance` points (1.5 pt: 2 px at 96 dpi)."""
    return [(a, b) for a, b in zip(ours, theirs)
            if a[1] != b[1] or max(abs(x - y) for x, y in zip(spot(a), spot(b))) > tolerance]


def assert_words_match_chromium(qw, tmp_path, body, css):
    """Every word of `body` under `css` is ours in Chromium's order, each within 2 px of Chromium's box."""
    ours, theirs = words_beside_chromium(qw, tmp_path, body, css)
    assert [w[0] for w in ours] == [w[0] for w in theirs]
    assert far_words(ours, theirs) == []


def colour_bands(pdf, colour, tmp_path, name):
    """The extent of `colour` on page 1 at 96 dpi, one (x0, y0, x1, y1) per band of consecutive rows holding it
    (a row with fewer than 3 such pixels, glyph antialiasing of a like colour, holds none)."""
    np = pytest.importorskip("numpy")
    from PIL import Image

    prefix = tmp_path / name
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(pdf), str(prefix)], check=True)
    with Image.open(sorted(tmp_path.glob(f"{name}*.png"))[-1]) as im:
        rgb = np.asarray(im.convert("RGB"), dtype=np.int16)
    near = (np.abs(rgb - np.array(colour, dtype=np.int16)) <= 12).all(axis=2)
    bands = []
    for y in np.flatnonzero(near.sum(axis=1) >= 3):
        xs = np.flatnonzero(near[y])
        x0, x1, y = int(xs[0]), int(xs[-1]), int(y)
        if bands and bands[-1][3] == y - 1:
            b = bands[-1]
            bands[-1] = (min(b[0], x0), b[1], max(b[2], x1), y)
        else:
            bands.append((x0, y, x1, y))
    return bands


def assert_colours_match_chromium(qw, tmp_path, body, css, colours):
    """Each of `colours` paints the bands Chromium's print of `body` paints, each edge within 2 px."""
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("PIL")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    for k, colour in enumerate(colours):
        mine = colour_bands(ours, colour, tmp_path, f"ours{k}")
        reference = colour_bands(theirs, colour, tmp_path, f"chromium{k}")
        assert reference, (colour, "Chromium paints nothing of it")
        assert len(mine) == len(reference), (colour, mine, reference)
        for a, b in zip(mine, reference):
            assert all(abs(p - q) <= TOLERANCE_PX for p, q in zip(a, b)), (colour, mine, reference)


@pytest.mark.parametrize("name", list(PAINT_CASES))
def test_inline_box_paints_where_chromium_paints_it(qw, tmp_path, name):
    body, colours = PAINT_CASES[name]
    assert_colours_match_chromium(qw, tmp_path, body, CSS, colours)


@pytest.mark.parametrize("name", list(WORD_CASES))
def test_inline_box_edges_take_room_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = WORD_CASES[name]
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, CSS, tmp_path / "chromium.pdf"))
    assert [w[0] for w in ours] == [w[0] for w in theirs]
    far = [(a, b) for a, b in zip(ours, theirs)
           if a[1] != b[1] or abs(a[2] - b[2]) > TOLERANCE_PT or abs(a[3] - b[3]) > TOLERANCE_PT]
    assert not far, f"{len(far)} of {len(theirs)} words stand elsewhere: {far[:6]}"


def test_white_text_on_a_black_label_stays_readable(qw, tmp_path):
    """The label's white letters lie on its black background: the black band covers the word's box."""
    require("qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    body = PAINT_CASES["white on black"][0]
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    (label,) = [w for w in word_boxes(pdf) if w[0] == "FAILED"]
    bands = colour_bands(pdf, (0, 0, 0), tmp_path, "label")
    scale = 96 / 72
    x0, y0, x1, y1 = (v * scale for v in label[2:])
    t = TOLERANCE_PX
    assert any(b[0] <= x0 + t and b[2] >= x1 - t and b[1] <= y0 + t and b[3] >= y1 - t for b in bands), (label, bands)


def test_thousand_nested_inline_boxes_stay_bounded_and_grow_linearly():
    """Inline boxes with backgrounds nested N deep around words: a render of 1,000 finishes within a small bound,
    and 4N costs about four times N."""
    from bounded import run_bounded

    def cost(n):
        setup = f"""
sys.path.insert(0, {str(Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
colours = ["#fc0", "#0cf", "#f0c", "#cf0"]
html = ("<html><body><p>" + "".join(f"<span style='background:{{colours[i % 4]}};padding:0 1px'>w{{i}} "
        for i in range({n})) + "end" + "</span>" * {n} + "</p></body></html>")
"""
        call = """
start = resource.getrusage(resource.RUSAGE_SELF)
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body { font-size: 10px }", None)))
end = resource.getrusage(resource.RUSAGE_SELF)
assert pdf.startswith(b"%PDF")
import json
print(json.dumps({"cpu": end.ru_utime + end.ru_stime - start.ru_utime - start.ru_stime}))
"""
        done = run_bounded(setup, call, memory_mb=1024, cpu_seconds=60)
        assert done.returncode == 0, done.stderr[-3000:]
        return json.loads(done.stdout.strip().splitlines()[-1])["cpu"]

    small = min(cost(250) for _ in range(2))
    large = min(cost(1_000) for _ in range(2))
    assert large <= 8 * max(small, 0.05), (small, large)


# ---- Floated and positioned inline content, inline-level flex, grid and table boxes ----

FLOW_CSS = CSS + (" .fx { display: inline-flex; background: rgb(0, 255, 255) } .gr { display: inline-grid; "
                  "grid-template-columns: auto auto; background: rgb(255, 0, 255) } .tb { display: inline-table; "
                  "background: rgb(0, 255, 0) } .cap::before { content: 'Q'; float: left; font-size: 48px; "
                  "line-height: 48px }")

TEXT = ("alpha brave candle dozen eagle fable glimmer harbour island jolly kettle lemon meadow nimble orbit pepper "
        "quiet river sable timber umber velvet willow xenon yonder zephyr")

FLOW_CASES = {
    "inline-flex": "<p>Before <span class=fx><span>flexone</span><span>flextwo</span></span> after the box.</p>",
    "inline-grid": "<p>Before <span class=gr><span>gridone</span><span>gridtwo</span></span> after the box.</p>",
    "inline-table": "<p>Before <span class=tb><span>cellword</span></span> after the box.</p>",
    "relative span": "<p>Some text <span style='position: relative; top: 6px; left: 3px'>shifted words</span> "
                     "and more text.</p>",
    "floated icon in a heading": "<h3><span style='float: right'>[icon]</span>Heading with an icon</h3><p>Body.</p>",
    "floated drop cap": (f"<p><span style='float: left; font-size: 48px; line-height: 48px'>D</span>{TEXT}</p>"),
    "floated ::before": f"<p class=cap>{TEXT}</p>",
}


@pytest.mark.parametrize("name", list(FLOW_CASES))
def test_floated_positioned_and_atomic_inline_content_stands_where_chromium_puts_it(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = FLOW_CASES[name]
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", FLOW_CSS, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, FLOW_CSS, tmp_path / "chromium.pdf"))
    assert sorted(w[0] for w in ours) == sorted(w[0] for w in theirs)
    mine = {w[0]: w for w in ours}
    far = [(mine[b[0]], b) for b in theirs
           if abs(mine[b[0]][2] - b[2]) > TOLERANCE_PT or abs(mine[b[0]][3] - b[3]) > TOLERANCE_PT]
    assert not far, f"{len(far)} of {len(theirs)} words stand elsewhere: {far[:6]}"
