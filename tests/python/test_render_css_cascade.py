"""Cascade and presentation cases found on real documents, each rendered here and judged by an outside tool:
pdftotext word boxes, pdftoppm pixels, pdfinfo page sizes and pdffonts, against Chromium's print or WeasyPrint
of the same document where a reference engine is needed.

Every document sets its page size and margins, and DejaVu Sans (bundled here, @font-face for the references), so
the engines lay out the same text.
"""

import json
import re
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import (DEJAVU, FONT_FILES, colour_boxes, render_chromium, render_ours, render_weasyprint,
                                 require, separate_boxes)

FONT = "body { margin: 0; font-family: 'DejaVu Sans' } "


def word_boxes(path, page=1):
    """[(word, xMin, yMin, xMax, yMax)] of one page, in points, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), str(path), "-"],
                         capture_output=True, text=True, check=True).stdout
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                         out):
        words.append((m.group(5), *(float(m.group(i)) for i in range(1, 5))))
    return words


def word(path, text, nth=0):
    found = [w for w in word_boxes(path) if w[0] == text]
    assert len(found) > nth, (text, word_boxes(path))
    return found[nth]


# ---- 1. Line heights inherit as computed lengths ----

LINE_HEIGHT_CASES = [
    ("percentage", "#p { line-height: 150% }", ""),
    ("em", "#p { line-height: 1.5em }", ""),
    ("inherit keyword", "#p { line-height: 150% }", "p { line-height: inherit }"),
    ("calc with em", "#p { line-height: calc(1em + 8pt) }", ""),
]


@pytest.mark.parametrize("label,parent,child", LINE_HEIGHT_CASES, ids=[c[0] for c in LINE_HEIGHT_CASES])
def test_child_inherits_the_computed_line_height(qw, tmp_path, label, parent, child):
    """A 10pt parent with line-height 150% (or 1.5em) hands its child 15pt, not 150% of the child's 20pt: the
    child's baselines are 15pt apart, as in Chromium's print (WeasyPrint 57 agrees but for calc(), which it
    drops)."""
    require("chromium", "qpdf", "pdftotext")
    body = "<div id='p'><p>first<br>second<br>third</p></div>"
    css = (FONT + "@page { size: 300pt 300pt; margin: 20pt } #p { font-size: 10pt } p { margin: 0; font-size: 20pt } "
           + parent + " " + child)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css + " " + FONT_FACES_CSS, tmp_path / "chromium.pdf")
    expected = 18.0 if label == "calc with em" else 15.0
    for path in (ours, theirs):
        gaps = [word(path, b)[4] - word(path, a)[4] for a, b in (("first", "second"), ("second", "third"))]
        assert gaps == pytest.approx([expected, expected], abs=0.2), (path.name, gaps)


# ---- 2. color-mix() with currentcolor ----

COLOR_MIX_CASES = [
    ("background mixes the element's colour",
     "#b { color: rgb(0, 0, 255); background-color: color-mix(in srgb, currentcolor 50%, white) }", (128, 128, 255)),
    ("background names currentcolor in the second operand",
     "#b { color: rgb(255, 0, 0); background-color: color-mix(in srgb, white, currentcolor 25%) }", (255, 191, 191)),
    ("colour mixes the inherited colour",
     "#a { color: rgb(0, 0, 255) } #b { color: color-mix(in srgb, currentcolor 50%, rgb(255, 0, 0)); "
     "background-color: currentcolor }", (128, 0, 128)),
    ("colour in another space", "#a { color: rgb(0, 0, 0) } #b { color: color-mix(in srgb, CurrentColor, white); "
     "background-color: currentcolor }", (128, 128, 128)),
]


@pytest.mark.parametrize("label,css,expected", COLOR_MIX_CASES, ids=[c[0] for c in COLOR_MIX_CASES])
def test_color_mix_with_currentcolor(qw, tmp_path, label, css, expected):
    """The box's pixels in pdftoppm's image carry the mixed colour, the colour Chromium prints."""
    require("chromium", "qpdf", "pdftoppm")
    import numpy as np
    from PIL import Image

    body = "<div id='a'><div id='b'></div></div>"
    full = FONT + "@page { size: 200pt 200pt; margin: 0 } #b { width: 100pt; height: 100pt } " + css
    results = []
    for name, path in (("ours", render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf")),
                       ("chromium", render_chromium(body, full, tmp_path / "chromium.pdf"))):
        subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / name)],
                       check=True)
        pixels = np.asarray(Image.open(next(tmp_path.glob(name + "-*.png"))).convert("RGB")).astype(int)
        results.append(tuple(int(v) for v in pixels[50, 50]))
    ours, chromium = results
    assert max(abs(a - b) for a, b in zip(chromium, expected)) <= 2, chromium
    assert max(abs(a - b) for a, b in zip(ours, chromium)) <= 2, (ours, chromium)


# ---- 3. Viewport units in style sheet rules ----

VIEWPORT_CASES = [
    ("vw in a rule", "div { width: 50vw; height: 20pt }", "", (150, 20)),
    ("vh and vw in a rule", "div { width: 10vw; height: 25vh }", "", (30, 50)),
    ("vmin and vmax in a rule", "div { width: 20vmax; height: 20vmin }", "", (60, 40)),
    ("calc() with vw in a rule", "div { width: calc(50vw - 30pt); height: 20pt }", "", (120, 20)),
    ("vw in the style attribute", "", "width: 50vw; height: 20pt", (150, 20)),
]


@pytest.mark.parametrize("label,css,inline,size", VIEWPORT_CASES, ids=[c[0] for c in VIEWPORT_CASES])
def test_viewport_units_take_the_page(qw, tmp_path, label, css, inline, size):
    """Under a 300pt by 200pt page the box measures what Chromium prints (within a pixel at 96 dpi)."""
    require("chromium", "qpdf", "pdftoppm")
    body = f"<div style='{inline}'></div>"
    full = FONT + "@page { size: 300pt 200pt; margin: 0 } div { background: rgb(0, 0, 255) } " + css
    ours = colour_boxes(render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf"),
                        {"blue": (0, 0, 255)}, tmp_path, "ours")
    theirs = colour_boxes(render_chromium(body, full, tmp_path / "chromium.pdf"), {"blue": (0, 0, 255)}, tmp_path,
                          "chromium")
    left, top, right, bottom = theirs[(1, "blue")]
    assert (right - left, bottom - top) == (round(size[0] * 96 / 72), round(size[1] * 96 / 72))
    assert max(abs(a - b) for a, b in zip(ours[(1, "blue")], theirs[(1, "blue")])) <= 1, (ours, theirs)


# ---- 4. Margins stay inside an inline-block ----

INLINE_BLOCK_CASES = [
    ("two rows of cells", ".cell { display: inline-block; width: 90px; height: 80px; vertical-align: top } "
     ".box { margin: 8px 7px; height: 64px; background: rgb(0, 0, 255) }", 2),
    ("margin taller than the cell", ".cell { display: inline-block; width: 90px; height: 60px; vertical-align: top } "
     ".box { margin: 20px 7px; height: 20px; background: rgb(0, 0, 255) }", 2),
    ("baseline aligned cells", ".cell { display: inline-block; width: 90px; height: 80px } "
     ".box { margin: 8px 7px; height: 64px; background: rgb(0, 0, 255) }", 2),
    ("nested box with its own margin", ".cell { display: inline-block; width: 90px; vertical-align: top } "
     ".box { margin: 10px 5px; padding: 0; background: rgb(0, 0, 255) } .box > div { margin: 6px 0; "
     "height: 30px }", 2),
]


@pytest.mark.parametrize("label,css,rows", INLINE_BLOCK_CASES, ids=[c[0] for c in INLINE_BLOCK_CASES])
def test_inline_block_keeps_its_children_margins(qw, tmp_path, label, css, rows):
    """An inline-block is a new formatting context: its children's margins stay inside it, so every box lies
    where Chromium prints it (within a pixel at 96 dpi)."""
    require("chromium", "qpdf", "pdftoppm")
    cell = "<div class='cell'><div class='box'><div></div></div></div>"
    body = "<div class='row'>" + cell * 3 + "</div>" * 1 + "<div class='row'>" + cell * 3 + "</div>"
    full = (FONT + "@page { size: 400px 400px; margin: 0 } body { font-size: 16px; line-height: 20px } "
            ".row { width: 300px } " + css)
    ours = separate_boxes(render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf"),
                          (0, 0, 255), tmp_path, "ours")
    theirs = separate_boxes(render_chromium(body, full, tmp_path / "chromium.pdf"), (0, 0, 255), tmp_path, "chromium")
    assert len(theirs) == 3 * rows
    assert len(ours) == len(theirs), (ours, theirs)
    for a, b in zip(ours, theirs):
        assert max(abs(p - q) for p, q in zip(a, b)) <= 1, (ours, theirs)


# ---- 5. A heading with a block ::before ----

BEFORE_BLOCK_CASES = [
    ("h3", "h3::before { content: 'x'; display: block }", "<h3>Part one</h3>"),
    ("p", "p::before { content: 'x'; display: block }", "<p>Part one</p>"),
    ("h2 with ::after", "h2::after { content: 'x'; display: block }", "<h2>Part one</h2>"),
    ("div with both", "div::before { content: 'x'; display: block } div::after { content: 'y'; display: block }",
     "<div>Part one</div>"),
]


@pytest.mark.parametrize("label,css,body", BEFORE_BLOCK_CASES, ids=[c[0] for c in BEFORE_BLOCK_CASES])
def test_block_generated_box_keeps_one_space_between_words(qw, tmp_path, label, css, body):
    """The words of the element's text stay one space apart, as in WeasyPrint, on one line, and the generated
    x stands on a line of its own above them (below them for ::after); every word lies where WeasyPrint puts it
    (pdftotext boxes within 1pt)."""
    require("weasyprint", "qpdf", "pdftotext")
    full = FONT + "@page { size: 300pt 300pt; margin: 20pt } " + css
    ours = render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf")
    theirs = render_weasyprint(body, full, tmp_path / "weasyprint.pdf")
    gaps = []
    for path in (ours, theirs):
        part, one, x = word(path, "Part"), word(path, "one"), word(path, "x")
        assert abs(part[2] - one[2]) < 0.5, "Part and one share a line"
        if "::after" in css and "::before" not in css:
            assert x[2] >= part[4] - 0.5, "x stands below the words"
        else:
            assert x[4] <= part[2] + 0.5, "x stands above the words"
        gaps.append(one[1] - part[3])
    assert gaps[0] == pytest.approx(gaps[1], abs=0.5), gaps
    for w in ("x", "Part", "one"):
        a, b = word(ours, w), word(theirs, w)
        assert abs(a[1] - b[1]) <= 1.0 and abs(a[2] - b[2]) <= 1.0, (w, a, b)


# ---- 6. The built-in sheet presents HTML elements ----

def fonts_of(path):
    out = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines()[2:] if line.strip()]


PHRASING_CASES = [
    # element, the font pdffonts names for its word
    ("b", "DejaVuSans-Bold"),
    ("strong", "DejaVuSans-Bold"),
    ("i", "DejaVuSans-Oblique"),
    ("em", "DejaVuSans-Oblique"),
    ("cite", "DejaVuSans-Oblique"),
    ("var", "DejaVuSans-Oblique"),
    ("code", "DejaVuSansMono"),
    ("kbd", "DejaVuSansMono"),
    ("samp", "DejaVuSansMono"),
    ("tt", "DejaVuSansMono"),
]


@pytest.mark.parametrize("tag,font", PHRASING_CASES, ids=[c[0] for c in PHRASING_CASES])
def test_phrasing_elements_take_their_fonts(qw, tmp_path, tag, font):
    """b and strong are drawn in the bold face, i, em, cite and var in the oblique one, code, kbd, samp and tt
    in the monospace family (the registered monospace face): pdffonts names the face each document embeds beside
    the regular one."""
    require("qpdf", "pdffonts")
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSansMono.ttf"):
        if not (DEJAVU / name).exists():
            pytest.skip(f"{name} is not installed")
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    css = "body { font-family: 'DejaVu Sans' } @page { size: 300pt 200pt }"
    path = tmp_path / "out.pdf"
    html = f"<p>plain <{tag}>word</{tag}></p>"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    fonts = sorted({f.split("+", 1)[-1] for f in fonts_of(path)})
    assert fonts == sorted({"DejaVuSans", font}), fonts


def test_monospace_elements_take_the_monospace_family(qw, tmp_path):
    """Without an author font family, code falls back to the standard monospace font (Courier) and the rest
    of the paragraph does not (pdffonts)."""
    require("qpdf", "pdffonts")
    engine = new_engine(qw)
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", ("<p>plain <code>word</code></p>", "", None))))
    fonts = fonts_of(path)
    assert any(f.startswith("Courier") for f in fonts), fonts
    assert any(not f.startswith("Courier") for f in fonts), fonts


MARGIN_CASES = [
    ("paragraphs", "<p>one</p><p>two</p><p>three</p>", ["one", "two", "three"]),
    ("headings", "<h1>one</h1><h2>two</h2><h3>three</h3><h4>four</h4><p>five</p>",
     ["one", "two", "three", "four", "five"]),
    ("lists and quotes", "<ul><li>one</li><li>two</li></ul><blockquote>three</blockquote><ol><li>four</li></ol>"
     "<dl><dt>five</dt><dd>six</dd></dl>", ["one", "two", "three", "four", "five", "six"]),
    ("body margin and hr", "<p>one</p><hr><p>two</p><figure>three</figure>", ["one", "two", "three"]),
]


@pytest.mark.parametrize("label,body,words", MARGIN_CASES, ids=[c[0] for c in MARGIN_CASES])
def test_block_elements_take_their_margins(qw, tmp_path, label, body, words):
    """Without any author margins, each word starts where Chromium prints it relative to the word before it
    (pdftotext boxes within 1pt, so a pixel rounded differently at one margin does not carry into the next):
    the body's 8px, the paragraphs', headings', lists', quotes' and rules' margins and the list indents."""
    require("chromium", "qpdf", "pdftotext")
    css = "body { font-family: 'DejaVu Sans' } @page { size: 400pt 800pt; margin: 0 }"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css + " " + FONT_FACES_CSS, tmp_path / "chromium.pdf")
    previous = None
    for w in words:
        a, b = word(ours, w), word(theirs, w)
        assert abs(a[1] - b[1]) <= 1.0, (w, a, b)
        if previous is None:
            assert abs(a[2] - b[2]) <= 1.0, (w, a, b)
        else:
            assert abs((a[2] - previous[0][2]) - (b[2] - previous[1][2])) <= 1.0, (w, a, b, previous)
        previous = (a, b)


FONT_FACES_CSS = "".join(
    f"@font-face {{ font-family: 'DejaVu Sans'; font-weight: {weight}; src: url({(DEJAVU / name).as_uri()}) }} "
    for weight, name in (("normal", FONT_FILES[0]), ("bold", FONT_FILES[1])))


# ---- 7. hr draws its border ----

HR_CASES = [
    ("built-in inset rule", "", (128, 128, 128)),
    ("author border-top", "hr { border: 0; border-top: 3px solid rgb(0, 0, 255) }", (0, 0, 255)),
    ("background and height", "hr { border: 0; height: 6px; background: rgb(255, 0, 0) }", (255, 0, 0)),
]


@pytest.mark.parametrize("label,css,colour", HR_CASES, ids=[c[0] for c in HR_CASES])
def test_hr_draws_its_box(qw, tmp_path, label, css, colour):
    """The rule is drawn where Chromium prints it, between the paragraphs around it (within a pixel at 96 dpi)."""
    require("chromium", "qpdf", "pdftoppm")
    body = "<div class='top'></div><hr><div class='bottom'></div>"
    full = (FONT + "@page { size: 300px 200px; margin: 0 } body { margin: 10px } .top, .bottom { height: 20px; "
            "background: rgb(0, 160, 0) } " + css)
    found = []
    for name, path in (("ours", render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf")),
                       ("chromium", render_chromium(body, full, tmp_path / "chromium.pdf"))):
        found.append(colour_boxes(path, {"rule": colour, "green": (0, 160, 0)}, tmp_path, name))
    ours, theirs = found
    assert (1, "rule") in theirs
    assert (1, "rule") in ours, ours
    assert max(abs(a - b) for a, b in zip(ours[(1, "rule")], theirs[(1, "rule")])) <= 1, (ours, theirs)
    assert max(abs(a - b) for a, b in zip(ours[(1, "green")], theirs[(1, "green")])) <= 1, (ours, theirs)


# ---- 8. @page size: landscape and portrait alone ----

def page_size(path):
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    m = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", out)
    return float(m.group(1)), float(m.group(2))


ORIENTATION_CASES = [
    # engine page size (None: the default), CSS, expected page size
    ("landscape turns the default size", None, "@page { size: landscape }", (841.89, 595.276)),
    ("portrait keeps the default size", None, "@page { size: portrait }", (595.276, 841.89)),
    ("landscape turns the engine's size", (612.0, 792.0), "@page { size: LANDSCAPE }", (792.0, 612.0)),
    ("portrait turns a wide engine size", (792.0, 612.0), "@page { size: portrait }", (612.0, 792.0)),
    ("a later size replaces the orientation", None, "@page { size: landscape; size: A5 }", (419.528, 595.276)),
    ("a later orientation replaces the size", None, "@page { size: A5; size: landscape }", (841.89, 595.276)),
    ("with margins and a first page", None, "@page { size: landscape; margin: 1in } @page :first { margin: 0 }",
     (841.89, 595.276)),
]


@pytest.mark.parametrize("label,engine_size,css,expected", ORIENTATION_CASES, ids=[c[0] for c in ORIENTATION_CASES])
def test_lone_orientation_turns_the_page(qw, tmp_path, label, engine_size, css, expected):
    """pdfinfo reads the page size the orientation gives."""
    require("qpdf", "pdfinfo")
    options = {} if engine_size is None else {"page_width": engine_size[0], "page_height": engine_size[1]}
    engine = new_engine(qw, **options)
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", ("<p>x</p>", css, None))))
    assert page_size(path) == pytest.approx(expected, abs=0.01)


# ---- 9. :is(), :where() and :not() take complex selectors ----

SELECTOR_CASES = [
    ("not with a child combinator", ".a > p { } p:not(.a > p) { background: rgb(0, 0, 255) }"),
    ("is with a child combinator", ":is(.a > p) { background: rgb(0, 0, 255) }"),
    ("where with a descendant combinator", ":where(.b p) { background: rgb(0, 0, 255) }"),
    ("is with a sibling combinator", "p:is(.a p + p) { background: rgb(0, 0, 255) }"),
    ("specificity of the largest argument", "p:is(.a > p, #z) { background: rgb(0, 0, 255) } "
     ".b p { background: rgb(255, 0, 0) }"),
    ("where adds no specificity", "p:where(.b > p) { background: rgb(255, 0, 0) } "
     "p { background: rgb(0, 0, 255) }"),
]


@pytest.mark.parametrize("label,css", SELECTOR_CASES, ids=[c[0] for c in SELECTOR_CASES])
def test_complex_selector_arguments(qw, tmp_path, label, css):
    """The boxes each selector colours are the ones Chromium colours (pdftoppm, within a pixel)."""
    require("chromium", "qpdf", "pdftoppm")
    body = ("<div class='a'><p></p><p></p></div><div class='b'><p></p><div><p></p></div></div><p></p>")
    full = FONT + "@page { size: 200px 400px; margin: 0 } p { margin: 4px 0; height: 20px; width: 50px } " + css
    ours = render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf")
    theirs = render_chromium(body, full, tmp_path / "chromium.pdf")
    for colour in ((0, 0, 255), (255, 0, 0)):
        a = separate_boxes(ours, colour, tmp_path, "ours%d" % colour[0])
        b = separate_boxes(theirs, colour, tmp_path, "chromium%d" % colour[0])
        assert len(a) == len(b), (colour, a, b)
        for p, q in zip(a, b):
            assert max(abs(x - y) for x, y in zip(p, q)) <= 1, (colour, a, b)


# ---- 10. Absolute boxes without a positioned ancestor take the page area ----

ABSOLUTE_CASES = [
    ("top right", "top: 0; right: 0"),
    ("bottom left", "bottom: 0; left: 0"),
    ("percent insets", "top: 10%; left: 50%"),
    ("inside a static div", "top: 5px; right: 5px", "<div style='margin: 30px'>{}</div>"),
    ("stretched width", "top: 0; left: 10px; right: 10px; width: auto"),
]


@pytest.mark.parametrize("case", ABSOLUTE_CASES, ids=[c[0] for c in ABSOLUTE_CASES])
def test_absolute_box_takes_the_page_area(qw, tmp_path, case):
    """With page margins, the box lies where Chromium prints it, inside the margins (within a pixel)."""
    require("chromium", "qpdf", "pdftoppm")
    label, insets = case[0], case[1]
    wrapper = case[2] if len(case) > 2 else "{}"
    box = f"<div style='position: absolute; width: 50px; height: 30px; background: rgb(0, 0, 255); {insets}'></div>"
    body = "<p>text</p>" + wrapper.format(box)
    full = FONT + "@page { size: 300px 200px; margin: 20px 30px 40px 50px } p { margin: 0 }"
    ours = colour_boxes(render_ours(qw, f"<html><body>{body}</body></html>", full, tmp_path / "ours.pdf"),
                        {"blue": (0, 0, 255)}, tmp_path, "ours")
    theirs = colour_boxes(render_chromium(body, full, tmp_path / "chromium.pdf"), {"blue": (0, 0, 255)}, tmp_path,
                          "chromium")
    assert max(abs(a - b) for a, b in zip(ours[(1, "blue")], theirs[(1, "blue")])) <= 1, (ours, theirs)


# ---- 11. What the CSS holds that is skipped is said once ----

SKIPPED_CASES = [
    ("imports", "@import url('a.css'); @import \"b.css\" screen; p { color: red }", ["a.css", "b.css"], 0),
    ("nested rules", ".a { color: red; .b { color: blue } & p { margin: 0 } }", [], 2),
    ("both", "@import url(c.css); div { p { margin: 0 } }", ["c.css"], 1),
    ("nothing skipped", "p { color: red }", None, 0),
]


@pytest.mark.parametrize("label,css,imports,nested", SKIPPED_CASES, ids=[c[0] for c in SKIPPED_CASES])
def test_skipped_css_is_reported_once(qw, tmp_path, capfd, label, css, imports, nested):
    """One "css.skipped" record and one stderr line per prepared CSS text, none for the cached text; pdftotext
    reads the page either way."""
    require("qpdf", "pdftotext")
    log = tmp_path / "debug.log"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    capfd.readouterr()
    for _ in range(2):
        path = tmp_path / "out.pdf"
        path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", ("<p>words</p>", css, None))))
        assert "words" in subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True).stdout
    err = capfd.readouterr().err
    records = [json.loads(line) for line in log.read_text().splitlines()
               if line.startswith('{"type":"css.skipped"')]
    lines = [line for line in err.splitlines() if line.startswith("[quirewell][css]")]
    if imports is None:
        assert records == [] and lines == []
        return
    assert len(records) == 1 and len(lines) == 1, (records, lines)
    assert records[0]["imports"] == imports
    assert records[0]["nested_rules"] == nested
    for url in imports:
        assert url in lines[0]
    if nested:
        assert f"{nested} nested style rule" in lines[0]
