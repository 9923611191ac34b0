"""Renders compared with outside engines and judged by outside tools.

- Text documents with CSS pixel font sizes and fixed line heights: the page count equals WeasyPrint's for the same
  HTML and CSS (WeasyPrint reads the CSS from a <style> element, this engine from its CSS argument; both use
  DejaVu Sans: ours from a bundle, WeasyPrint through @font-face).
- Fixed-height coloured boxes: their edges in pdftoppm's 96 dpi image lie within one pixel of headless
  Chromium's print of the same document.
- Inline-level fixtures (inline-blocks and images in each vertical-align, inline-blocks holding text, floats with
  clear, relative and absolute boxes, footnote calls in floats and positioned boxes): qpdf --check, pdftotext
  order, and the boxes against Chromium's where a position matters.
"""

import base64
import io
import random
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine
from reference_render import chromium_pdf, run_reference, weasyprint_pdf  # noqa: F401 (run_reference: re-exported)

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
FONT_FILES = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf")


def require(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))
    if not all((DEJAVU / f).exists() for f in FONT_FILES):
        pytest.skip("DejaVu Sans is not installed")


def render_ours(qw, html, css, path):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def document(body, css):
    """The same document with its CSS in a <style> element, for the outside engines."""
    return f"<!DOCTYPE html><html><head><meta charset='utf-8'><style>{css}</style></head><body>{body}</body></html>"


FONT_FACES = "".join(
    f"@font-face {{ font-family: 'DejaVu Sans'; font-weight: {weight}; src: url({(DEJAVU / name).as_uri()}) }} "
    for weight, name in (("normal", FONT_FILES[0]), ("bold", FONT_FILES[1])))


def render_weasyprint(body, css, path):
    source = path.with_suffix(".html")
    source.write_text(document(body, FONT_FACES + css), encoding="utf-8")
    return weasyprint_pdf(source, path)


def render_chromium(body, css, path):
    source = path.with_suffix(".html")
    source.write_text(document(body, css), encoding="utf-8")
    return chromium_pdf(source, path)


def page_count(path):
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def page_texts(path, layout=False):
    """The text of each page; with `layout`, in pdftotext's physical layout (lines top to bottom, each left to
    right), which keeps a line whole when boxes of other heights stand in it."""
    mode = ["-layout"] if layout else []
    out = subprocess.run(["pdftotext", *mode, str(path), "-"], capture_output=True, text=True, check=True).stdout
    return out.split("\f")[:-1]


# ---- Page counts against WeasyPrint ----

WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter render "
         "engine layout glyph font kerning break flow box frame river harbour mountain valley winter summer autumn "
         "spring garden window door table chair lamp").split()


def paragraphs(seed, count, headings=None, inline=False):
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        if headings and i % 5 == 0:
            out.append(f"<{headings}>Section {i} {rnd.choice(WORDS)}</{headings}>")
        words = [rnd.choice(WORDS) for _ in range(rnd.randint(10, 90))]
        if inline:
            k = rnd.randrange(len(words))
            words[k] = f"<b>{words[k]}</b>"
        out.append("<p>" + " ".join(words) + ".</p>")
    return "".join(out)


def preformatted(lines):
    text = "\n".join(" ".join(WORDS[(i * 7 + j) % len(WORDS)] for j in range(i % 9 + 1)) for i in range(lines))
    return f"<pre>{text}</pre>"


TEXT = "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; line-height: 18px } p { margin: 0 0 9px }"
# WeasyPrint's user-agent sheet keeps headings with the text after them (break-after: avoid), ours has no such
# rule: the documents set it for both engines.
HEADING = ("{} {{ font-size: {}px; line-height: {}px; margin: {}px 0 {}px; font-weight: bold; break-after: auto; "
           "break-inside: auto }}")

PAGE_COUNT_CASES = [
    ("one-line gaps, 400x600 px", paragraphs(60, 60),
     "@page { size: 400px 600px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
     "line-height: 16px } p { margin: 0 0 8px }"),
    ("A5, 14px, no gaps", paragraphs(120, 120),
     "@page { size: A5; margin: 20mm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
     "line-height: 20px } p { margin: 0 }"),
    ("collapsing paragraph and body margins", paragraphs(41, 40),
     "@page { size: 500px 700px; margin: 30px 50px } body { margin: 10px; font-family: 'DejaVu Sans'; "
     "font-size: 10px; line-height: 15px } p { margin: 6px 0 }"),
    ("h2 headings", paragraphs(2, 80, headings="h2"),
     TEXT + HEADING.format("h2", 16, 24, 12, 6) + " @page { size: 420px 595px; margin: 36px }"),
    ("h1 headings", paragraphs(11, 60, headings="h1"),
     TEXT + HEADING.format("h1", 24, 30, 20, 10) + " @page { size: 420px 595px; margin: 36px }"),
    ("justified, A5", paragraphs(5, 80), TEXT + " p { text-align: justify } @page { size: A5; margin: 15mm }"),
    ("centred and right-aligned", paragraphs(10, 70, headings="h2"),
     TEXT + HEADING.format("h2", 16, 24, 12, 6) + " p { text-align: center } h2 { text-align: right } "
     "@page { size: 380px 500px; margin: 20px 40px }"),
    ("A4, 300 paragraphs", paragraphs(6, 300), TEXT + " @page { size: A4; margin: 2cm }"),
    ("letter, 14px in 20px", paragraphs(7, 120),
     "body { margin: 8px; font-family: 'DejaVu Sans'; font-size: 14px; line-height: 20px } p { margin: 10px 0 } "
     "@page { size: letter; margin: 1in }"),
    ("inside a coloured div", "<div>" + paragraphs(9, 60) + "</div>",
     TEXT + " div { margin: 0 10px; background: #eef } @page { size: 420px 595px; margin: 36px }"),
    ("pre", preformatted(200),
     "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 11px; line-height: 14px } "
     "pre { font-family: 'DejaVu Sans'; margin: 0 } @page { size: 400px 500px; margin: 30px }"),
]


@pytest.mark.parametrize("label,body,css", PAGE_COUNT_CASES, ids=[c[0] for c in PAGE_COUNT_CASES])
def test_page_count_equals_weasyprint(qw, tmp_path, label, body, css):
    require("weasyprint", "qpdf", "pdfinfo", "pdftotext")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_weasyprint(body, css, tmp_path / "weasyprint.pdf")
    assert page_count(ours) == page_count(theirs)
    assert " ".join(page_texts(ours)).split() == " ".join(page_texts(theirs)).split()


# Where each page begins. A paragraph of three lines with two left on the page splits one line to two here
# (widows win over orphans) while WeasyPrint moves it whole, so these documents ask for orphans and widows of 1,
# which both engines honour alike.
BREAK_CASES = [c for c in PAGE_COUNT_CASES if c[0] in ("h2 headings", "centred and right-aligned",
                                                        "A4, 300 paragraphs", "inside a coloured div")]


@pytest.mark.parametrize("label,body,css", BREAK_CASES, ids=[c[0] for c in BREAK_CASES])
def test_pages_begin_where_weasyprint_begins_them(qw, tmp_path, label, body, css):
    require("weasyprint", "qpdf", "pdftotext")
    css += " p { orphans: 1; widows: 1 }"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_weasyprint(body, css, tmp_path / "weasyprint.pdf")
    assert [p.split()[:4] for p in page_texts(ours)] == [p.split()[:4] for p in page_texts(theirs)]


def test_page_count_with_bold_words_equals_weasyprint(qw, tmp_path):
    require("weasyprint", "qpdf", "pdfinfo")
    body = paragraphs(3, 80, inline=True)
    css = TEXT + " b { font-weight: bold } @page { size: 420px 595px; margin: 36px }"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_weasyprint(body, css, tmp_path / "weasyprint.pdf")
    assert page_count(ours) == page_count(theirs)


# ---- Box edges against Chromium ----

def colour_boxes(path, colours, tmp_path, prefix):
    """{(page, name): (left, top, right, bottom)} of the pixels of each colour in the 96 dpi image (right and
    bottom exclusive); a pixel belongs to a colour when each channel is within 40 of it."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-png", str(path), str(tmp_path / prefix)], check=True)
    found = {}
    for png in sorted(tmp_path.glob(prefix + "-*.png")):
        page = int(png.stem.rsplit("-", 1)[1])
        pixels = np.asarray(Image.open(png).convert("RGB")).astype(int)
        for name, colour in colours.items():
            mask = (np.abs(pixels - np.array(colour)) < 40).all(axis=2)
            ys, xs = np.nonzero(mask)
            if len(xs):
                found[(page, name)] = (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)
    return found


def separate_boxes(path, colour, tmp_path, prefix):
    """The (left, top, right, bottom) of each connected patch of `colour` on page one of the 96 dpi image, in
    bands from the top, each band left to right."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / prefix)],
                   check=True)
    pixels = np.asarray(Image.open(next(tmp_path.glob(prefix + "-*.png"))).convert("RGB")).astype(int)
    mask = (np.abs(pixels - np.array(colour)) < 40).all(axis=2)
    seen = np.zeros_like(mask)
    boxes = []
    for y, x in zip(*np.nonzero(mask)):
        if seen[y, x]:
            continue
        stack, found = [(y, x)], []
        seen[y, x] = True
        while stack:
            cy, cx = stack.pop()
            found.append((cy, cx))
            for ny, nx in ((cy + 1, cx), (cy - 1, cx), (cy, cx + 1), (cy, cx - 1)):
                if 0 <= ny < mask.shape[0] and 0 <= nx < mask.shape[1] and mask[ny, nx] and not seen[ny, nx]:
                    seen[ny, nx] = True
                    stack.append((ny, nx))
        ys, xs = zip(*found)
        boxes.append((min(xs), min(ys), max(xs) + 1, max(ys) + 1))
    # Bands of boxes: taken by their tops, a box that starts below every box of the current band starts the
    # next band; within a band, left to right. Equal layouts give equal orders.
    lines = []
    for box in sorted(boxes, key=lambda b: b[1]):
        if lines and box[1] < max(b[3] for b in lines[-1]):
            lines[-1].append(box)
        else:
            lines.append([box])
    return [box for line in lines for box in sorted(line)]


COLOURS = {"red": (255, 0, 0), "green": (0, 160, 0), "blue": (0, 0, 255), "yellow": (230, 200, 0),
           "magenta": (200, 0, 200), "cyan": (0, 190, 190), "brown": (90, 60, 30)}


def css_colours(css):
    for name, (r, g, b) in COLOURS.items():
        css = css.replace(f"${name}", f"rgb({r},{g},{b})")
    return css


def assert_colour_boxes_match_chromium(qw, tmp_path, label, body, css):
    """Renders `body` with us and Chromium under `css` (colour names replaced) and checks that the same coloured
    boxes lie on the same pages with every edge within 2 px."""
    css = css_colours(css)
    mine = colour_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"), COLOURS,
                        tmp_path, "ours")
    reference = colour_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"), COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (label, mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (label, key, mine[key], edges)


BOX_CASES = [
    ("margins, paddings, auto centring, a break between boxes",
     "<div class='red'></div><div class='green'><div class='blue'></div></div><div class='yellow'></div>"
     "<div class='magenta'></div><div class='cyan'></div><div class='brown'></div>",
     # Page one is filled exactly, so the break falls between magenta and cyan: cyan's top margin adjoins the
     # break and is truncated on page two.
     """@page { size: 480px 360px; margin: 24px } body { margin: 0 } div { margin: 0 }
     .red { height: 37px; background: $red; margin: 13px 20px 0 31px }
     .green { height: 90px; background: $green; margin: 7px 50px 10px 10px; padding: 11px 13px }
     .blue { height: 40px; background: $blue; width: 50%; margin-left: auto; margin-right: auto }
     .yellow { height: 25px; width: 200px; background: $yellow; margin: 15px 0 5px 100px }
     .magenta { height: 60px; background: $magenta; margin: 20px 40px 23px; box-sizing: border-box; padding: 9px }
     .cyan { height: 150px; background: $cyan; margin: 12px 5px }
     .brown { height: 33px; background: $brown; width: 120px; margin: 8px auto 0 }"""),
    ("collapsing through parents, percentages, limits, negative margins",
     "<div class='red'><div class='green'></div></div><div class='blue'></div><div class='yellow'></div>"
     "<div class='magenta'><div class='cyan'></div></div><div class='brown'></div>",
     """@page { size: 480px 360px; margin: 24px } body { margin: 0 } div { margin: 0 }
     .red { background: $red; margin: 10px 30px 0 }
     .green { height: 40px; background: $green; margin: 16px 0 6px 20px; width: 70% }
     .blue { min-height: 30px; background: $blue; max-width: 150px; margin: 12px 0 0 40px }
     .yellow { height: 25px; background: $yellow; margin: -5px 60px 0 200px }
     .magenta { background: $magenta; padding: 8px 0 5px; margin: 14px 100px 0 }
     .cyan { height: 50px; background: $cyan; margin: 10px 12% 20px 15% }
     .brown { height: 20px; background: $brown; margin: 8px 5px; width: 33.3% }"""),
]


@pytest.mark.parametrize("label,body,css", BOX_CASES, ids=[c[0] for c in BOX_CASES])
def test_box_edges_within_a_pixel_of_chromium(qw, tmp_path, label, body, css):
    require("chromium", "pdftoppm", "qpdf")
    css = css_colours(css)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same boxes on the same pages"
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 1, (key, mine[key], edges)


# ---- Inline-level fixtures ----

def red_png(width, height):
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (width, height), (255, 0, 0)).save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode()


FIXTURE_CSS = ("@page { size: 480px 360px; margin: 24px } body { margin: 0; font-family: 'DejaVu Sans'; "
               "font-size: 12px; line-height: 18px } p { margin: 0 }")
ALIGNS = ("baseline", "top", "middle", "bottom", "text-top", "text-bottom", "sub", "super")

NOT_CREATED = "story building does not create {} from HTML yet"


def valign_fixture(images=True):
    image = red_png(40, 30)
    parts = []
    for align in ALIGNS:
        part = (f"{align} <span style='display:inline-block;width:30px;height:20px;background:{{blue}};"
                f"vertical-align:{align}'></span>")
        if images:
            part += f" <img src='{image}' style='vertical-align:{align}'>"
        parts.append(part)
    return "<p>" + " ".join(parts) + " end</p>"


def test_inline_blocks_and_images_keep_text_order(qw, tmp_path):
    require("qpdf", "pdftotext")
    body = valign_fixture().replace("{blue}", "rgb(0,0,255)")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", FIXTURE_CSS, tmp_path / "ours.pdf")
    # "text-bottom" may break after its hyphen at a line's end, as Chromium breaks it: the parts join again.
    text = re.sub(r"(\w)-\s+", r"\1-", " ".join(page_texts(ours, layout=True)))
    assert text.split() == list(ALIGNS) + ["end"]


def test_inline_blocks_in_each_vertical_align_match_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    body = valign_fixture(images=False).replace("{blue}", "rgb(0,0,255)")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", FIXTURE_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, FIXTURE_CSS, tmp_path / "chromium.pdf")
    # Each box on its own: its edges in our image lie within a pixel of the same box in Chromium's.
    mine = separate_boxes(ours, (0, 0, 255), tmp_path, "ours")
    reference = separate_boxes(theirs, (0, 0, 255), tmp_path, "chromium")
    assert len(reference) == len(ALIGNS)
    assert len(mine) == len(reference)
    for align, edges, expected in zip(ALIGNS, mine, reference):
        assert max(abs(a - b) for a, b in zip(edges, expected)) <= 1, (align, edges, expected)


def test_inline_blocks_and_images_in_each_vertical_align_match_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    body = valign_fixture().replace("{blue}", "rgb(0,0,255)")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", FIXTURE_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, FIXTURE_CSS, tmp_path / "chromium.pdf")
    colours = {"red": (255, 0, 0), "blue": (0, 0, 255)}
    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 1, (key, mine[key], edges)


TEXT_BLOCK_CSS = ("@page { size: 480px 360px; margin: 24px } body { margin: 0; font-family: 'DejaVu Sans'; "
                  "font-size: 16px; line-height: 24px; color: white } .ib { display: inline-block; background: $red } "
                  ".g { background: $green } ")

# An inline-block holding text sits on the baseline of its last line, so its line is as tall as the line height;
# one that clips its overflow sits on its bottom edge, and the line grows below it.
TEXT_BLOCK_CASES = [
    ("one line", "<div class='g'>before <span class='ib'>word</span> after</div>", ""),
    ("normal line height", "<div class='g'>before <span class='ib'>word</span> after</div>",
     "body { line-height: normal }"),
    ("two lines", "<div class='g'>before <span class='ib' style='width:60px'>word word word</span> after</div>", ""),
    ("a larger font", "<div class='g'>before <span class='ib' style='font-size:30px;line-height:normal'>Word</span>"
     " after</div>", ""),
    ("overflow hidden", "<div class='g'>before <span class='ib' style='overflow:hidden'>word</span> after</div>", ""),
]


@pytest.mark.parametrize("label,body,extra", TEXT_BLOCK_CASES, ids=[c[0] for c in TEXT_BLOCK_CASES])
def test_inline_blocks_with_text_sit_on_their_lines_as_in_chromium(qw, tmp_path, label, body, extra):
    require("chromium", "pdftoppm", "qpdf")
    assert_colour_boxes_match_chromium(qw, tmp_path, label, body, TEXT_BLOCK_CSS + extra)


FLOATS = ("<div style='float:left;width:100px;height:60px;background:rgb(255,0,0)'></div>"
          "<div style='float:right;width:80px;height:90px;background:rgb(0,160,0)'></div>"
          "<p>Text beside the floats.</p><p style='clear:both'>After the clear.</p>")
POSITIONED = ("<div style='position:relative;height:100px;background:rgb(0,0,255)'>"
              "<div style='position:absolute;left:50px;top:20px;width:60px;height:30px;background:rgb(255,0,0)'>"
              "</div><span style='position:relative;left:20px;top:10px'>shifted</span></div><p>after</p>")


def test_floats_and_positioned_boxes_keep_text_order(qw, tmp_path):
    require("qpdf", "pdftotext")
    for name, body, words in (("floats", FLOATS, "Text beside the floats. After the clear."),
                              ("positioned", POSITIONED, "shifted after")):
        ours = render_ours(qw, f"<html><body>{body}</body></html>", FIXTURE_CSS, tmp_path / f"{name}.pdf")
        assert " ".join(page_texts(ours, layout=True)).split() == words.split(), name


@pytest.mark.parametrize("body", [FLOATS, POSITIONED], ids=["floats with clear", "relative and absolute"])
def test_floats_and_positioned_boxes_match_chromium(qw, tmp_path, body):
    require("chromium", "pdftoppm", "qpdf")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", FIXTURE_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, FIXTURE_CSS, tmp_path / "chromium.pdf")
    colours = {"red": (255, 0, 0), "green": (0, 160, 0), "blue": (0, 0, 255)}
    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 1, (key, mine[key], edges)


FOOTNOTES = ("<p>Body text<span class='note'>Plain note</span> here.</p>"
             "<div style='float:left;width:200px'>In a float<span class='note'>Float note</span> end.</div>"
             "<div style='position:relative;left:10px'>In a box<span class='note'>Positioned note</span> end.</div>"
             "<div style='position:absolute;top:150px'>Absolute<span class='note'>Absolute note</span></div>")


def test_footnote_calls_in_floats_and_positioned_boxes_show_their_footnotes(qw, tmp_path):
    require("qpdf", "pdftotext")
    css = FIXTURE_CSS + " .note { float: footnote }"
    ours = render_ours(qw, f"<html><body>{FOOTNOTES}</body></html>", css, tmp_path / "ours.pdf")
    lines = [line.strip() for line in page_texts(ours, layout=True)[0].splitlines() if line.strip()]
    # Each body comes out of the flow: the calling text runs on without it, the notes stand at the page
    # bottom in document order.
    assert not any("Plain note here" in line or "textPlain" in line for line in lines)
    notes = [line for line in lines if line.endswith("note")]
    assert [re.sub(r"^\d+\.\s*", "", n) for n in notes] == ["Plain note", "Float note", "Positioned note",
                                                          "Absolute note"]
