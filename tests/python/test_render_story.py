"""Story building seen in the rendered PDF: generated content (::before, ::after), counters, quotes, attr(),
target-text() and target-counter(), vertical alignment of sub and super, accessibility-only text and the story
trace records in the performance log. Judged by qpdf --check, pdftotext and pdftoppm."""

import json
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import default_engine_items

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
FONT_CSS = "body { font-family: 'DejaVu Sans'; font-size: 12px; line-height: 16px } "


def require_tools(*tools):
    missing = [t for t in ("qpdf", "pdftotext") + tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))
    if not (DEJAVU / "DejaVuSans.ttf").exists():
        pytest.skip("DejaVu Sans is not installed")


def engine_with_fonts(qw, perf_log=None):
    overrides = {} if perf_log is None else {"perf_log": True, "perf_log_path": str(perf_log)}
    engine = qw._dispatch(None, "PdfEngine.new", default_engine_items(**overrides))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    return engine


def render(qw, tmp_path, html, css, engine=None):
    require_tools()
    engine = engine or engine_with_fonts(qw)
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, FONT_CSS + css, None)))
    path = tmp_path / "story.pdf"
    path.write_bytes(pdf)
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def page_texts(path):
    out = subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return [" ".join(page.split()) for page in out.split("\f")]


def text_of(path):
    return " ".join(page_texts(path)).strip()


@pytest.mark.parametrize("html, css, expected", [
    ("<p>Body</p>", "p::before { content: 'Before ' } p::after { content: ' After' }", "Before Body After"),
    # The space after a hexadecimal escape ends the escape; the second one is content.
    ("<h1>Title</h1>", "h1::before { content: '\\00a7  ' }", "\u00a7 Title"),
    ("<p>x <span data-note='N1'>noted</span> y</p>", "span::after { content: ' [' attr(data-note) ']' }",
     "x noted [N1] y"),
    ("<p>Caps</p>", "p::before { content: 'lower '; text-transform: uppercase }", "LOWER Caps"),
    ("<p>Shown</p>", "p::before { content: 'Hidden '; display: none }", "Shown"),
    ("<p>Plain</p>", "p::before { content: none }", "Plain"),
    ("<div>Inside</div>", "div::before { content: 'Block'; display: block }", "Block Inside"),
])
def test_before_and_after_content_shows_in_the_text(qw, tmp_path, html, css, expected):
    assert text_of(render(qw, tmp_path, "<html><body>" + html + "</body></html>", css)) == expected


def test_counters_number_headings_and_nest_with_counters(qw, tmp_path):
    # A counter reset by an element lives until that element ends: each section resets its own.
    html = ("<section><h2>Alpha</h2><h3>One</h3><h3>Two</h3></section>"
            "<section><h2>Beta</h2><h3>Three</h3></section>")
    css = ("body { counter-reset: chapter } section { display: block; counter-reset: part } "
           "h2 { counter-increment: chapter } h3 { counter-increment: part } "
           "h2::before { content: counter(chapter, upper-roman) '. ' } "
           "h3::before { content: counter(chapter) '.' counter(part) ' ' }")
    assert text_of(render(qw, tmp_path, html, css)) == "I. Alpha 1.1 One 1.2 Two II. Beta 2.1 Three"


def test_counters_function_joins_every_instance(qw, tmp_path):
    html = ("<div class=l><p>a</p><div class=l><p>b</p><p>c</p></div><p>d</p></div>")
    css = (".l { counter-reset: item } p { counter-increment: item } "
           "p::before { content: counters(item, '-', lower-alpha) ': ' } .l { display: block }")
    assert text_of(render(qw, tmp_path, html, css)) == "a: a a-a: b a-b: c b: d"


def test_reversed_counter_counts_down_to_one(qw, tmp_path):
    html = "<div class=list><p>x</p><p>y</p><p>z</p></div>"
    css = ".list { counter-reset: reversed(n) } p { counter-increment: n -1 } p::before { content: counter(n) ') ' }"
    assert text_of(render(qw, tmp_path, html, css)) == "3) x 2) y 1) z"


def test_quotes_nest_and_close(qw, tmp_path):
    html = "<p>He said <q>she said <q>hi</q> twice</q>.</p>"
    css = ("q { quotes: '\\201C' '\\201D' '\\2018' '\\2019' } q::before { content: open-quote } "
           "q::after { content: close-quote }")
    assert text_of(render(qw, tmp_path, html, css)) == "He said \u201cshe said \u2018hi\u2019 twice\u201d."


def test_target_text_and_target_counter_of_the_page(qw, tmp_path):
    filler = "".join(f"<p>Filler paragraph {i} with a few words.</p>" for i in range(60))
    html = ("<p><a href='#far'>see</a></p>" + filler + "<h2 id='far'>Far Away Heading</h2>")
    css = ("a::after { content: ' (' target-text(attr(href)) ', page ' target-counter(attr(href), page) ')' } "
           "@page { size: 105mm 148mm; margin: 10mm }")
    path = render(qw, tmp_path, html, css)
    pages = page_texts(path)
    # The heading's own page is the last one holding its text (the first page quotes it).
    far_page = max(i for i, text in enumerate(pages, 1) if "Far Away Heading" in text)
    assert far_page > 1, pages
    assert pages[0].startswith(f"see (Far Away Heading, page {far_page})")


def test_accessibility_only_text_is_not_drawn(qw, tmp_path):
    html = ("<p>Visible</p><div data-qw-a11y-only='yes'>Only   for <b>readers</b></div>"
            "<div data-qw-a11y-only='no'>Shown</div><p data-qw-a11y-only style='display: none'>Hidden but read</p>")
    assert text_of(render(qw, tmp_path, html, "")) == "Visible Shown"


def test_sub_and_super_sit_below_and_above_the_baseline(qw, tmp_path):
    path = render(qw, tmp_path, "<p>base <sub>low</sub> mid <sup>high</sup></p>",
                  "sub { vertical-align: sub } sup { vertical-align: super }")
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    bottoms = {m.group(2): float(m.group(1)) for m in re.finditer(r'yMax="([\d.]+)">([^<]+)</word>', out)}
    assert set(bottoms) >= {"base", "low", "mid", "high"}, out
    # pdftotext's y grows downwards: sub text ends lower on the page, super text higher.
    assert bottoms["low"] > bottoms["base"] == bottoms["mid"] > bottoms["high"]


def test_story_trace_records_reach_the_performance_log(qw, tmp_path):
    require_tools()
    log = tmp_path / "perf.log"
    engine = engine_with_fonts(qw, perf_log=log)
    render(qw, tmp_path, "<div id=a class='x y'><p style='color: red'>one</p><p>two</p></div>", "", engine)
    del engine
    import gc
    gc.collect()
    records = [json.loads(line) for line in log.read_text().splitlines() if line.strip()]
    names = {(r["type"], r["name"]) for r in records if "name" in r}
    for expected in [("perf.counts", "story.elements"), ("perf.span", "story.element_info"),
                     ("perf.counts", "story.classes"), ("perf.counts", "story.attrs"),
                     ("perf.counts", "story.inline_style"), ("perf.span", "story.style.compute"),
                     ("perf.span", "story.style.root"), ("perf.span", "story.collect"),
                     ("perf.counts", "story.items"), ("perf.span", "story.flowables"),
                     ("perf.counts", "story.flowables"), ("perf.span", "story.text.extract"),
                     ("perf.span", "story.text.transform"), ("perf.span", "story.glyph.report")]:
        assert expected in names, expected
    elements = sum(r["counts"]["count"] for r in records if r.get("name") == "story.elements")
    assert elements == 4  # body, div and the two paragraphs
    classes = [r["counts"]["count"] for r in records if r.get("name") == "story.classes"]
    assert 2 in classes
    # One span of each text step per text block (the two paragraphs).
    for name in ("story.text.extract", "story.text.transform", "story.glyph.report"):
        assert sum(1 for r in records if r.get("name") == name) == 2, name


# U+025C has an upper-case form (U+A7AB) that DejaVu Sans lacks; U+2026 is missing from the test font.
@pytest.mark.parametrize("html, css, fonts, expected", [
    # The first letter's text-transform brings in a character the text does not hold.
    ("<p>\u025cabc def</p>", "p::first-letter { text-transform: uppercase; color: red }", "dejavu", {"\ua7ab": 1}),
    ("<p>x \u025cabc def</p>", "p::first-line { text-transform: uppercase }", "dejavu", {"\ua7ab": 1}),
    # A character the text already holds is reported once, however many styles show it.
    ("<p>\u0904x</p>", "p::first-letter { color: red } p::first-line { text-transform: uppercase }", "dejavu",
     {"\u0904": 1}),
    ("<p>\u025cabc</p>", "p::first-letter { color: red }", "dejavu", {}),
    # An ellipsis the style may draw is covered too, in text blocks and preformatted text.
    ("<p>abc</p>", "p { overflow: hidden; text-overflow: ellipsis; white-space: nowrap }", "test", {"\u2026": 1}),
    ("<pre>abc</pre>", "pre { font-family: 'QW Test'; overflow: hidden; text-overflow: ellipsis }", "test",
     {"\u2026": 1}),
    ("<p>abc</p>", "p { text-overflow: ellipsis; white-space: nowrap }", "test", {}),
])
def test_glyph_report_covers_first_letters_first_lines_and_ellipses(qw, tmp_path, html, css, fonts, expected):
    from engine_options import new_engine
    from font_fixtures import build_font
    files = [str(DEJAVU / "DejaVuSans.ttf")] if fonts == "dejavu" else [str(build_font(tmp_path / "t.otf"))]
    family = "DejaVu Sans" if fonts == "dejavu" else "QW Test"
    engine = new_engine(qw, font_files=files)
    pdf, report = qw._dispatch(engine, "PdfEngine.render_pdf_with_glyph_report",
                               (html, f"body {{ font-family: '{family}' }} " + css))
    assert pdf.startswith(b"%PDF")
    assert {entry["char"]: entry["count"] for entry in report} == expected


def word_boxes(path):
    """Every word pdftotext finds on the first page, as (text, xMin, yMin, xMax, yMax), in reading order."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True, check=True).stdout
    pattern = r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>'
    return [(m.group(5), float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)))
            for m in re.finditer(pattern, out)]


def page_width(path):
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True, check=True).stdout
    return float(re.search(r'<page width="([\d.]+)"', out).group(1))


# Each paragraph names itself with a Latin word after its test text, so its line can be found; the text before
# it decides the direction. Hebrew and Arabic letters are strong right-to-left characters, digits are weak.
@pytest.mark.parametrize("attrs, text, side", [
    ("dir='auto'", "\u05e9\u05dc\u05d5\u05dd", "right"),            # Hebrew first
    ("dir='AUTO'", "123 \u05e9\u05dc\u05d5\u05dd", "right"),        # digits are not strong; the Hebrew decides
    ("dir='auto'", "\u0645\u0631\u062d\u0628\u0627", "right"),      # Arabic letters
    ("dir='auto'", "Latin \u05e9\u05dc\u05d5\u05dd", "left"),       # a Latin letter comes first
    ("dir='auto'", "\u2067\u05e9\u05dc\u05d5\u05dd\u2069 Latin", "left"),  # the isolate's Hebrew is skipped
    ("dir='auto'", "\n   \u05e9\u05dc\u05d5\u05dd", "right"),       # an indented source line
    ("", "\u05e9\u05dc\u05d5\u05dd", "left"),                       # no dir attribute: inherited ltr
])
def test_dir_auto_takes_the_direction_of_the_first_strong_character(qw, tmp_path, attrs, text, side):
    html = f"<p {attrs}>{text} marker</p>"
    path = render(qw, tmp_path, html, "p { text-align: start; margin: 0 }")
    words = word_boxes(path)
    marker = [w for w in words if w[0] == "marker"]
    assert marker, words
    line = [w for w in words if abs(w[2] - marker[0][2]) < 1]
    left, right = min(w[1] for w in line), max(w[3] for w in line)
    width = page_width(path)
    if side == "right":
        assert width - right < left, (left, right, width)
    else:
        assert left < width - right, (left, right, width)


def test_dir_auto_without_strong_characters_keeps_the_inherited_direction(qw, tmp_path):
    path = render(qw, tmp_path, "<div class=rtl><p dir='auto'>12 34</p></div><p dir='auto'>56 78</p>",
                  ".rtl { direction: rtl } p { text-align: start; margin: 0 }")
    boxes = {w[0]: w for w in word_boxes(path)}
    width = page_width(path)
    assert width - boxes["34"][3] < boxes["12"][1]  # still right-to-left inside the rtl div
    assert boxes["56"][1] < width - boxes["78"][3]  # still left-to-right at the top


def test_container_queries_see_the_nearest_sized_container(qw, tmp_path):
    # Sizes in em and calc() resolve against the container's own font size; a named query skips the nearer
    # unnamed container; generated boxes answer to the containers around their element.
    html = ("<div class=outer><div class=inner><p class=a>alpha</p><p class=b>beta</p><p class=c>gamma</p>"
            "</div></div><p class=a>delta</p>")
    css = (".outer { container: page / inline-size; width: calc(20em + 100pt); font-size: 10pt } "
           ".inner { container-type: inline-size; width: 10em } "
           "@container (width < 150pt) { .a::before { content: 'narrow ' } } "
           "@container page (width > 250pt) { .b::before { content: 'wide ' } } "
           "@container (width > 250pt) { .c { display: none } } "
           "@container (width > 1pt) { p { text-transform: uppercase } }")
    assert text_of(render(qw, tmp_path, html, css)) == "NARROW ALPHA WIDE BETA GAMMA delta"


@pytest.mark.parametrize("html, expected_words", [
    # Collapsing white space takes in tabs and line feeds (no-break and other authored spaces stay:
    # test_no_break_spaces.py).
    ("<p>a \t\n  b</p>", [["a", "b"]]),
    # pre-line: blank lines fold into one break; the spaces before a break go.
    ("<p style='white-space: pre-line'>one   two\n\n\nthree  \n four</p>", [["one", "two"], ["three"], ["four"]]),
])
def test_white_space_collapses_as_its_mode_says(qw, tmp_path, html, expected_words):
    words = word_boxes(render(qw, tmp_path, html, "p, pre { margin: 0 }"))
    lines = []
    for text, _x0, y0, _x1, _y1 in words:
        if lines and abs(lines[-1][0] - y0) < 1:
            lines[-1][1].append(text)
        else:
            lines.append((y0, [text]))
    assert [texts for _y, texts in lines] == expected_words
    if len(lines) > 1:
        # Consecutive lines, one line height (16px = 12pt) apart: no blank line survives.
        gaps = [round(b[0] - a[0], 1) for a, b in zip(lines, lines[1:])]
        assert gaps == [12.0] * len(gaps), gaps
    if expected_words == [["a", "b"]]:
        a, b = words[0], words[1]
        assert b[1] - a[3] < 6  # one space of a 9pt font between them, not three


@pytest.mark.parametrize("cells, same_line", [
    ("<span class=cell>A1</span> <span class=cell>B2</span> <span class=cell>C3</span>", True),
    ("<span class=cell>A1</span><span style='display: none'>xx</span><span class=cell>B2</span>", True),
    # A cell holding an element, or words between the cells, takes the ordinary road: one block per cell.
    ("<span class=cell><b>A1</b></span><span class=cell>B2</span>", False),
    ("<span class=cell>A1</span> and <span class=cell>B2</span>", False),
])
def test_stray_table_cells_sit_side_by_side_in_one_row(qw, tmp_path, cells, same_line):
    path = render(qw, tmp_path, f"<div>{cells}</div><p>after</p>",
                  ".cell { display: table-cell; padding: 0 4pt } p { margin: 0 }")
    boxes = {w[0]: w for w in word_boxes(path)}
    assert "xx" not in boxes
    a, b = boxes["A1"], boxes["B2"]
    if same_line:
        assert abs(a[2] - b[2]) < 1 and b[1] > a[3], (a, b)
        assert boxes["after"][2] > a[4]  # the row is one block: what follows starts below it
    else:
        assert b[2] > a[4] or "and" in boxes, (a, b)
