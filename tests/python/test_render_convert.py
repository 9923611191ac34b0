"""Block boxes of converted elements rendered through "PdfEngine.render_pdf": shadows, borders, outlines,
gradients, transforms and overflow clips judged on the pdftoppm image (96 dpi, so one CSS pixel is one image
pixel), operators read with pikepdf, and the known losses of what is not painted yet in the debug log."""

import html
import json
import re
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
            "<div style='height: 20px; backdrop-filter: blur(3px)'></div>"
            "<div style='height: 20px; backdrop-filter: invert(1)'></div>"
            "<div style='height: 20px; background-image: url(missing.png)'></div>"
            "<div style='height: 20px; box-shadow: 2px 2px 4px red'></div>"
            "<div style='height: 20px; background: linear-gradient(red, blue)'></div></body>")
    render(qw, tmp_path, html, "", debug_log=True, debug_log_path=str(log))
    records = [json.loads(line) for line in log.read_text().splitlines()]
    losses = [r for r in records if r.get("type") == "jit.known_loss" and "fallback" in r and "selector" not in r]
    # Filters and blurred shadows are drawn (as pictures in the PDF); backdrop filters are not.
    assert {(r["code"], r["property"], r["fallback"]) for r in losses} == {
        ("FILTERS_EFFECTS_FALLBACK", "backdrop-filter", "effect-ignored"),
    }
    # one line per kind and story build, however many boxes have it
    assert sum(1 for r in losses if r["property"] == "backdrop-filter") == 1


def test_table_cells_past_the_column_limit_are_a_known_loss(qw, tmp_path):
    """A row wider than the engine's column limit loses its last cells: one loss record says so."""
    log = tmp_path / "jit.log"
    row = "<td>c</td>" * 10001 + "<td>lost</td>"
    render(qw, tmp_path, f"<body><table><tr>{row}</tr></table></body>", "", debug_log=True,
           debug_log_path=str(log))
    records = [json.loads(line) for line in log.read_text().splitlines()]
    losses = [r for r in records if r.get("type") == "jit.known_loss" and r.get("code") == "CONTENT_NOT_PLACED"]
    assert [(r["property"], r["fallback"]) for r in losses] == [("table-cell-past-column-limit", "dropped")]


def gif_bytes():
    import io

    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", (8, 8), (200, 30, 30)).save(out, format="GIF")
    return out.getvalue()


GIF_USES = [
    # (label, HTML given the GIF's file path and data: URI, the reference the record must name)
    ("img file", lambda path, uri: f"<img src='{path}'>", lambda path, uri: path),
    ("img data uri", lambda path, uri: f"<img src='{uri}'>", lambda path, uri: uri),
    ("background file",
     lambda path, uri: f"<div style='height: 40px; background-image: url({path})'></div>", lambda path, uri: path),
]


@pytest.mark.parametrize("label,make_html,named", GIF_USES, ids=[c[0] for c in GIF_USES])
def test_gif_images_are_a_known_loss_naming_the_image(qw, tmp_path, label, make_html, named):
    """GIF is not decoded: nothing is drawn (pdfimages lists no image), and one "jit.known_loss" record names
    the image as the document wrote it, however often the document uses it."""
    import base64

    require("pdfimages")
    gif = tmp_path / "badge.gif"
    gif.write_bytes(gif_bytes())
    uri = "data:image/gif;base64," + base64.b64encode(gif.read_bytes()).decode()
    log = tmp_path / "jit.log"
    body = make_html(str(gif), uri)
    path = render(qw, tmp_path, f"<body><p>before</p>{body}{body}<p>after</p></body>", "", debug_log=True,
                  debug_log_path=str(log))
    listing = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    assert len(listing.splitlines()) == 2, listing
    records = [json.loads(line) for line in log.read_text().splitlines()]
    losses = [r for r in records if r.get("type") == "jit.known_loss" and r.get("code") == "IMAGE_FORMAT_UNSUPPORTED"]
    assert [(r["image"], r["format"]) for r in losses] == [(named(str(gif), uri), "gif")]


BROKEN_IMAGES = [
    ("undecodable file", lambda tmp: _write(tmp / "broken.png", b"\x89PNG\r\n\x1a\nnot an image"), "not-decoded"),
    ("missing file", lambda tmp: str(tmp / "nowhere.png"), "not-found"),
    ("data URI that does not decode", lambda tmp: "data:image/png;base64,@@@", "not-found"),
]


def _write(path, data):
    path.write_bytes(data)
    return str(path)


@pytest.mark.parametrize("label,make_src,reason", BROKEN_IMAGES, ids=[c[0] for c in BROKEN_IMAGES])
def test_broken_images_draw_nothing_and_say_so_once(qw, tmp_path, label, make_src, reason):
    """An img whose source cannot be read or decoded draws nothing, and one "jit.known_loss" record names it."""
    require("pdfimages", "pdftotext")
    src = make_src(tmp_path)
    log = tmp_path / "jit.log"
    body = f"<p>before</p><img src='{src}'><img src='{src}'><p>after</p><img src='data:image/png;base64,' alt=''>"
    path = render(qw, tmp_path, f"<body>{body}</body>", "", debug_log=True, debug_log_path=str(log))
    listing = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    assert len(listing.splitlines()) == 2, listing
    text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    assert "before" in text and "after" in text
    records = [json.loads(line) for line in log.read_text().splitlines()]
    losses = [(r["image"], r["reason"]) for r in records
              if r.get("type") == "jit.known_loss" and r.get("code") == "IMAGE_NOT_DRAWN"]
    assert (src, reason) in losses and len([l for l in losses if l[0] == src]) == 1, losses


# ---- Mixed inline content: text among inline elements flows in lines ----

def page_words(path):
    """Every word of page one with its box, in pdftotext's reading order: [(text, x_min, y_min, x_max, y_max)]."""
    require("pdftotext")
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True, check=True).stdout
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                         out):
        words.append((html.unescape(m.group(5)), *(float(v) for v in m.groups()[:4])))
    return words


def lines_of(words):
    """The words grouped into lines by their vertical position, top to bottom, each line left to right."""
    lines = []
    for word in sorted(words, key=lambda w: (round(w[2]), w[1])):
        if lines and abs(lines[-1][0][2] - word[2]) < 2:
            lines[-1].append(word)
        else:
            lines.append([word])
    return [[w[0] for w in line] for line in lines]


PROSE = ("the quick brown fox jumps over the lazy dog while paper ink and margins fill every page of the book "
         "that a river of words runs through from one chapter to the next without a single break in its flow "
         "until the last line of the very last page").split()
TEXT_CSS = "p { margin: 0; font-size: 16px; line-height: 20px; width: 300px }"


def marked_up(words, spans):
    """The words with the index ranges of `spans` wrapped in their markup: [(first, last, open, close)]."""
    out = list(words)
    for first, last, open_tag, close_tag in spans:
        out[first] = open_tag + out[first]
        out[last] = out[last] + close_tag
    return " ".join(out)


# Markup that changes the text style but not the widths (a colour), so the lines must be those of plain text.
SAME_WIDTH_CASES = [
    ("an element in the middle", [(10, 14, "<span style='color:#c00'>", "</span>")]),
    ("elements at both ends", [(0, 1, "<span style='color:#c00'>", "</span>"),
                               (38, 39, "<i style='font-style:normal;color:#00c'>", "</i>")]),
    ("nested elements", [(5, 25, "<span style='color:#c00'>", "</span>"), (8, 9, "<b style='color:#00c'>", "</b>")]),
    ("one element per word", [(i, i, "<span style='color:#c00'>", "</span>") for i in range(0, 40, 2)]),
]


def rendered_lines(qw, tmp_path, name, body, css):
    folder = tmp_path / name
    folder.mkdir()
    return lines_of(page_words(render(qw, folder, f"<body>{body}</body>", css)))


@pytest.mark.parametrize("name,spans", SAME_WIDTH_CASES, ids=[c[0] for c in SAME_WIDTH_CASES])
def test_text_among_inline_elements_breaks_like_plain_text(qw, tmp_path, name, spans):
    words = PROSE[:40]
    plain = rendered_lines(qw, tmp_path, "plain", f"<p>{' '.join(words)}</p>", TEXT_CSS)
    mixed = rendered_lines(qw, tmp_path, "mixed", f"<p>{marked_up(words, spans)}</p>", TEXT_CSS)
    assert len(plain) > 3
    assert mixed == plain


def test_bold_words_share_their_lines_and_every_line_is_full(qw, tmp_path):
    """A paragraph whose words are now and then bold: the words keep their order, and each line ends only where the
    first word of the next line would not have fitted beside its last word."""
    words = PROSE[:60]
    body = "<body><p>" + marked_up(words, [(i, i, "<b style='font-weight:bold'>", "</b>") for i in (3, 17, 18, 30, 44)])
    path = render(qw, tmp_path, body + "</p></body>", "p { margin: 0; font-size: 16px; line-height: 20px; "
                  "width: 300px }")
    placed = page_words(path)
    assert [w[0] for w in placed] == words
    lines = []
    for word in placed:
        if lines and abs(lines[-1][-1][2] - word[2]) < 2:
            lines[-1].append(word)
        else:
            lines.append([word])
    assert len(lines) > 4
    space = 16 * 0.75 * 0.318  # DejaVu Sans' space advance at 16px, in points
    for line, following in zip(lines, lines[1:]):
        left = line[0][1]
        assert abs(left - lines[0][0][1]) < 0.5, "every line starts at the left edge"
        assert line[-1][3] - left <= 300 * 0.75 + 0.5
        first = following[0]
        # (half a point of slack for the estimate of the space)
        assert line[-1][3] + space + (first[3] - first[1]) > left + 300 * 0.75 - 0.5, (line[-1][0], first[0])


# Text around inline elements: the space at a seam comes from whichever side has it, once; no space, none.
SEAM_CASES = [
    ("one <b>two</b> three", ["one", "two", "three"]),
    ("one<b>two</b>three", ["onetwothree"]),
    ("one <b> two </b> three", ["one", "two", "three"]),
    ("one<b> two</b>three", ["one", "twothree"]),
    ("one <b>two<i> three</i></b>four", ["one", "two", "threefour"]),
    ("<b>one </b>  two", ["one", "two"]),
]


@pytest.mark.parametrize("markup,words", SEAM_CASES, ids=[c[0] for c in SEAM_CASES])
def test_white_space_at_element_seams(qw, tmp_path, markup, words):
    css = "p { margin: 0; font-size: 16px } b { color: #c00 } i { color: #00c; font-style: normal }"
    placed = page_words(render(qw, tmp_path, f"<body><p>{markup}</p></body>", css))
    assert [w[0] for w in placed] == words
    space = 16 * 0.75 * 0.318
    for left, right in zip(placed, placed[1:]):
        # one space between words: not two, not none (pdftotext would have joined them)
        assert 0.5 * space < right[1] - left[3] < 1.5 * space, (left, right)


def test_inline_blocks_sit_where_their_vertical_align_puts_them(qw, tmp_path):
    """One 40px line of 20px text holding 20x10px inline-blocks: top at the line's top, bottom at its bottom,
    baseline on the text's baseline, middle centred half an x-height above it (the x glyphs give both)."""
    box = "<span style='display:inline-block;width:20px;height:10px;vertical-align:{};background:{}'></span>"
    boxes = [("top", "rgb(255,0,0)"), ("bottom", "rgb(0,128,0)"), ("baseline", "rgb(0,0,255)"),
             ("middle", "rgb(200,0,200)")]
    body = "<p>x " + " x ".join(box.format(align, colour) for align, colour in boxes) + " x</p>"
    image = page_image(render(qw, tmp_path, f"<body>{body}</body>", "p { margin: 0; font-size: 20px; "
                                                                           "line-height: 40px }"), tmp_path)
    import numpy as np

    pixels = np.asarray(image).astype(int)

    def rows(colour, tolerance=40):
        ys = np.nonzero((np.abs(pixels - np.array(colour)) < tolerance).all(axis=2))[0]
        assert len(ys), colour
        return int(ys.min()), int(ys.max()) + 1

    x_top, baseline = rows(BLACK, 100)
    red, green, blue, magenta = (rows(c) for c in (RED, GREEN, BLUE, (200, 0, 200)))
    assert all(bottom - top == 10 for top, bottom in (red, green, blue, magenta))
    assert red[0] == 0
    assert green[1] == 40
    assert abs(blue[1] - baseline) <= 1
    assert abs((magenta[0] + magenta[1]) / 2 - (x_top + baseline) / 2) <= 1


def test_mixed_paragraph_longer_than_a_page_splits_between_lines(qw, tmp_path):
    """One paragraph with bold words, three pages long: it breaks between lines onto the next pages, every word
    once and in order, each page but the last filled to its bottom save what the widows take."""
    require("pdftotext", "pdfinfo")
    words = (PROSE * 12)[:400]
    body = "<p>" + marked_up(words, [(i, i, "<b style='color:#c00'>", "</b>") for i in range(5, 400, 37)]) + "</p>"
    path = render(qw, tmp_path, f"<body>{body}</body>", "p { margin: 0; font-size: 16px; line-height: 20px }")
    out = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    pages = out.split("\f")[:-1]
    assert len(pages) >= 3
    assert " ".join(pages).split() == words
    # 400 px pages of 20 px lines hold 20 lines each; the page before the last may give one line to the last
    # page so that two lines (the widows) end the paragraph there.
    counts = [len([line for line in page.splitlines() if line.strip()]) for page in pages]
    assert counts[0] == 20
    assert all(c == 20 for c in counts[1:-2])
    assert counts[-1] >= 2 and (counts[-2] == 20 or (counts[-2] == 19 and counts[-1] == 2)), counts
