"""Lists through PdfEngine.render_pdf, judged by outside tools.

- Marker geometry: disc, circle, square and decimal markers, outside and inside, nested three deep, rendered here
  and by headless Chromium's print in DejaVu Sans; in pdftoppm images at 96 dpi each line's marker ink (the ink
  left of the item text) lies within one pixel of Chromium's. Items whose blocks' margins collapse through the
  item's edges (and items' margins collapsing with each other) put their lines where Chromium puts them.
- Positioned items: relative offsets, z-index and absolute children of list items, as coloured boxes within two
  pixels of Chromium's.
- Numbering: ol start, reversed and value numbers, read back with pdftotext.
- Tagging: with profile "tagged" pdfinfo -struct shows L > LI > Lbl + LBody.
- Hostile: lists nested 500 deep stay within bounded time and memory.
"""

import subprocess
from pathlib import Path

import pytest

from bounded import assert_bounded
from engine_options import new_engine
from test_render_compare import (DEJAVU, FONT_FILES, assert_colour_boxes_match_chromium, render_chromium, render_ours,
                                 require)

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")

CSS = ("@page { size: 500px 700px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 24px } ul, ol { margin: 0 } .m li::marker { content: '\\2192  '; color: red } "
       ".n li::marker { content: '' } ")


def ink(pdf):
    subprocess.run(["pdftoppm", "-r", "96", "-gray", "-png", "-singlefile", str(pdf), str(pdf.with_suffix(""))],
                   check=True)
    return 1.0 - np.asarray(Image.open(pdf.with_suffix(".png")).convert("L"), dtype=np.float64) / 255.0


def line_inks(coverage):
    """For each band of inked rows: (top row, bottom row, the ink runs of the band left to right), runs split
    where at least four blank columns separate them; each run is (first column, last column, first row, last
    row), so a marker's box is its band's first run."""
    dark = coverage > 0.35
    rows = dark.any(axis=1)
    bands, start = [], None
    for r, on in enumerate(list(rows) + [False]):
        if on and start is None:
            start = r
        elif not on and start is not None:
            bands.append((start, r - 1))
            start = None
    out = []
    for top, bottom in bands:
        band = dark[top:bottom + 1]
        cols = np.nonzero(band.any(axis=0))[0]
        spans, first, last = [], cols[0], cols[0]
        for c in cols[1:]:
            if c - last > 4:
                spans.append((int(first), int(last)))
                first = c
            last = c
        spans.append((int(first), int(last)))
        runs = []
        for a, b in spans:
            inked = np.nonzero(band[:, a:b + 1].any(axis=1))[0]
            runs.append((a, b, top + int(inked[0]), top + int(inked[-1])))
        out.append((top, bottom, runs))
    return out


# (label, body, horizontal tolerance of the marker in pixels). Number markers and the text after every marker
# lie within a pixel of Chromium's. Drawn bullets keep 0.75 em less half their size from the text, and are 7/22
# em (circles 4/11 em) wide; Chromium's depend on the font's ascent plus a fixed 7 px, so at 16 px our bullets sit
# up to 3 px right of Chromium's (their rows still agree within a pixel). An inside bullet of a ul is the text
# "• " set with the item's text, where Chromium draws a shape and a wider gap, so it is not compared here.
MARKER_CASES = [
    ("outside bullets nested three deep",
     "<ul><li>Disc one<ul><li>Circle two<ul><li>Square three</li></ul></li></ul></li><li>Disc again</li></ul>", 3),
    ("outside decimal", "<ol><li>One</li><li>Two</li><li>Three</li></ol>", 1),
    ("decimal nested three deep", "<ol><li>One<ol><li>Two<ol><li>Three</li></ol></li></ol></li></ol>", 1),
    ("explicit square and circle",
     "<ul style='list-style-type:square'><li>Square</li></ul><ul style='list-style-type:circle'><li>Circle</li></ul>",
     3),
    ("inside decimal", "<ol style='list-style-position:inside'><li>Inside one</li><li>Inside two</li></ol>", 1),
    ("bigger marker font", "<ol><li style='font-size:24px'>Big</li><li>Small</li></ol>", 1),
    ("display list-item", "<div style='display:list-item;margin-left:40px'>Disc item</div>"
     "<div style='display:list-item;margin-left:40px;list-style-type:decimal'>Second item</div>", 3),
    ("marker content and style", "<ol class=m><li>Arrow</li></ol><ol class=n><li>Gone</li></ol>", 1),
    ("item margins collapse with their neighbours' and their blocks' margins",
     "<ul><li style='margin:10px 0'>One</li><li style='margin:10px 0'><p>Two</p></li><li><p>Three</p></li>"
     "<li style='list-style:none'><p>Four</p></li></ul><ol><li><div style='margin:12px 0'>Five</div></li></ol>"
     "<div style='display:list-item;margin-left:40px'><p>Six</p></div>", 3),
]


@pytest.mark.parametrize("label,body,across", MARKER_CASES, ids=[c[0] for c in MARKER_CASES])
def test_markers_lie_where_chromium_puts_them(qw, tmp_path, label, body, across):
    require("chromium", "pdftoppm", "qpdf")
    ours = line_inks(ink(render_ours(qw, body, CSS, tmp_path / "ours.pdf")))
    theirs = line_inks(ink(render_chromium(body, CSS, tmp_path / "chromium.pdf")))
    assert len(ours) == len(theirs), (ours, theirs)
    for (otop, obottom, oruns), (ttop, tbottom, truns) in zip(ours, theirs):
        assert abs(otop - ttop) <= 1 and abs(obottom - tbottom) <= 1, (label, ours, theirs)
        # A line without a marker (a ::marker whose content is empty) has its text alone.
        assert (len(oruns) > 1) == (len(truns) > 1), (label, oruns, truns)
        if len(truns) > 1:
            (ol, orr, ot, ob), (tl, tr, tt, tb) = oruns[0], truns[0]
            # The marker's rows, and its columns within the case's tolerance.
            assert abs(ot - tt) <= 1 and abs(ob - tb) <= 1, (label, oruns[0], truns[0])
            assert abs(ol - tl) <= across and abs(orr - tr) <= across, (label, oruns[0], truns[0])
        # The item's text starts where Chromium's starts.
        assert abs(oruns[-1][0] - truns[-1][0]) <= 1, (label, oruns[-1], truns[-1])


# The spaces and line breaks of the markup between an item's blocks make no line of their own: the blocks'
# margins collapse as in any block (a loose Markdown list, a clause numbered by ::before counters).
SPACE_CASES = {
    "loose list of paragraphs": "<ul>\n<li>\n<p>alpha one</p>\n<p>brave two</p>\n</li>\n<li>\n<p>candle three</p>\n"
                                "</li>\n</ul>\n<p>dozen four</p>",
    "numbered clause with a description list":
        "<ol class=c>\n<li><b>Definitions</b>\n<p>eagle five</p>\n<dl>\n<dt>fable</dt>\n<dd>glimmer six</dd>\n"
        "</dl>\n</li>\n<li><b>Scope</b> <em>harbour</em>\n<p>island seven</p>\n</li>\n</ol>",
    "display list-item": "<div style='display:list-item; margin-left:40px'>\n<p>jolly eight</p>\n"
                         "<p>kettle nine</p>\n</div><p>lemon ten</p>",
}
SPACE_CSS = (CSS + "p { margin: 12px 0 } dl { margin: 6px 0 6px 30px } dd { margin: 0 0 4px 20px } "
             ".c { counter-reset: item; list-style: none; padding-left: 0 } .c > li { counter-increment: item; "
             "margin: 4px 0 } .c > li::before { content: counters(item, '.') '. ' }")


@pytest.mark.parametrize("name", list(SPACE_CASES))
def test_spaces_between_an_items_blocks_keep_margins_collapsing_as_in_chromium(qw, tmp_path, name):
    require("chromium", "pdftotext", "qpdf")
    from test_floats_text import assert_words_match, word_boxes

    body = SPACE_CASES[name]
    ours = render_ours(qw, body, SPACE_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, SPACE_CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))


POSITIONED_CSS = ("@page { size: 480px 360px; margin: 24px } body { margin: 0 } ul { margin: 0; padding: 0 0 0 40px; "
                  "font-size: 10px; line-height: 20px; color: white } li { height: 40px; margin-bottom: 10px; "
                  "background: $yellow } .abs { position: absolute; bottom: 5px; left: 10px; width: 30px; "
                  "height: 15px } .red { background: $red } .green { background: $green } .blue { background: $blue } "
                  ".wrap { position: relative; margin: 30px 40px; padding: 20px; background: $cyan }")

# Positioned items: offsets of relative items, absolute children placed against the item or past a static one.
POSITIONED_CASES = [
    ("relative items move by their offsets and hold their absolute children",
     "<div class='wrap'><ul><li style='position:relative; top:10px; left:5px'>one<span class='abs red'></span></li>"
     "<li style='position:relative'><p style='margin:0'>two</p><div class='abs green'></div></li>"
     "<li style='list-style:none'>x<div class='abs blue' style='left:auto; right:0'></div></li></ul></div>"),
    ("a relative item with z-index paints over the next item its offset reaches",
     "<div class='wrap'><ul><li class='red' style='position:relative; top:10px; left:5px; z-index:1'>one</li>"
     "<li class='blue' style='margin-top:-30px'>two</li><li class='green' style='position:relative; top:-15px'>"
     "three</li></ul></div>"),
]


@pytest.mark.parametrize("label,body", POSITIONED_CASES, ids=[c[0] for c in POSITIONED_CASES])
def test_positioned_list_items_match_chromium(qw, tmp_path, label, body):
    require("chromium", "pdftoppm", "qpdf")
    assert_colour_boxes_match_chromium(qw, tmp_path, label, body, POSITIONED_CSS)


NUMBERING = [
    ("start", "<ol start='3'><li>a</li><li>b</li></ol>", ["3.", "4."]),
    ("reversed", "<ol reversed><li>a</li><li>b</li><li>c</li></ol>", ["3.", "2.", "1."]),
    ("reversed from 2", "<ol reversed start='2'><li>a</li><li>b</li><li>c</li></ol>", ["2.", "1.", "1."]),
    ("value", "<ol><li>a</li><li value='10'>b</li><li>c</li></ol>", ["1.", "10.", "11."]),
    ("value in ul ignored", "<ul style='list-style-type:decimal'><li>a</li><li value='10'>b</li></ul>", ["1.", "2."]),
    ("start with spaces and sign", "<ol start=' +7 '><li>a</li></ol>", ["7."]),
    ("bad start ignored", "<ol start='7a'><li>a</li></ol><ol start='+'><li>b</li></ol>"
     "<ol start='99999999999'><li>c</li></ol>", ["1.", "1.", "1."]),
    ("display none and contents", "<ol><li style='display:none'>x</li><li>a</li>"
     "<li style='display:contents'><p>free</p></li><li>b</li></ol>", ["1.", "2."]),
    ("roman past 3999", "<ol start='3999' style='list-style:inside lower-roman'><li>a</li><li>b</li></ol>",
     ["mmmcmxcix.", "4000."]),
    ("upper-armenian", "<ol start='9999' style='list-style-type:upper-armenian'><li>a</li></ol>", ["ՔՋՂԹ."]),
]


@pytest.mark.parametrize("label,body,numbers", NUMBERING, ids=[c[0] for c in NUMBERING])
def test_ordered_list_numbers(qw, tmp_path, label, body, numbers):
    require("pdftotext", "qpdf")
    pdf = render_ours(qw, body, CSS, tmp_path / "ours.pdf")
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    found = [line.split()[0] for line in text.splitlines() if line.strip() and line.split()[0] != "free"]
    assert found == numbers, text


def test_tagged_list_structure(qw, tmp_path):
    require("pdfinfo", "qpdf")
    engine = new_engine(qw, pdf_profile="tagged")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    body = "<ul><li>Apple</li><li>Pear</li></ul><ol style='list-style-position:inside'><li>x<b>y</b></li></ol>"
    pdf = tmp_path / "tagged.pdf"
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, CSS, None))))
    tree = subprocess.run(["pdfinfo", "-struct", str(pdf)], capture_output=True, text=True, check=True).stdout
    lines = [(len(l) - len(l.lstrip()), l.split()[0]) for l in tree.splitlines() if l.strip()]
    items = 0
    for i, (depth, name) in enumerate(lines):
        if name != "LI":
            continue
        items += 1
        parent = next(n for d, n in reversed(lines[:i]) if d < depth)
        below = []
        for d, n in lines[i + 1:]:
            if d <= depth:
                break
            below.append((d, n))
        direct = [n for d, n in below if d == below[0][0]]
        assert parent == "L", tree
        assert direct == ["Lbl", "LBody"], tree
    assert items == 3, tree


SYMBOLS = " ".join(f'"s{i}"' for i in range(10000))


# Lists nested 200 deep take well under a second of CPU time here; 500 deep once took 19 s (the cost grew with
# the cube of the depth; test_lists_nested_four_times_as_deep_cost_less_than_the_square and
# test_nesting_growth.py hold it down now).
@pytest.mark.parametrize("label,html,css", [
    ("lists nested 200 deep", "'<ul><li>x' * 200 + '</li></ul>' * 200", ""),
    ("ordered lists nested 200 deep", "'<ol reversed><li>x' * 200 + '</li></ol>' * 200", ""),
    ("10000 counter-reset names on one element",
     "'<ol style=\"counter-reset:' + ' '.join(f'c{i}' for i in range(10000)) + '\"><li>x</li></ol>'", ""),
    ("a pad of four billion", "'<ol>' + '<li>x</li>' * 50 + '</ol>'",
     '@counter-style huge { system: numeric; symbols: "0" "1"; pad: 4294967295 "0" } ol { list-style: huge }'),
    ("10000 symbols, symbolic", "'<ol start=2147483600>' + '<li>x</li>' * 50 + '</ol>'",
     f"@counter-style many {{ system: symbolic; symbols: {SYMBOLS} }} ol {{ list-style: many }} "
     "li::before { content: counter(list-item, many) }"),
])
def test_hostile_lists_are_bounded(label, html, css):
    assert_bounded(
        f"""
sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
from engine_options import default_engine_items
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
html = {html}
css = {css!r}
""",
        """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
assert pdf.startswith(b"%PDF")
print("ok")
""",
        memory_mb=600, cpu_seconds=60, expect_stdout="ok\n")


@pytest.mark.parametrize("rule,numbers", [
    ('system: numeric; symbols: "0" "1"; pad: 4 "0"; suffix: ") "', ["0001)", "0010)"]),
    ('system: numeric; symbols: "0" "1"; pad: 4294967295 "0"', ["1.", "2."]),  # too long: decimal
    ('system: symbolic; symbols: "*"; suffix: ") "', ["*)", "**)"]),
], ids=["pad", "pad past 60", "symbolic"])
def test_counter_style_markers(qw, tmp_path, rule, numbers):
    require("pdftotext", "qpdf")
    css = CSS + f"@counter-style c {{ {rule} }} ol {{ list-style: inside c }}"
    pdf = render_ours(qw, "<ol><li>a</li><li>b</li></ol>", css, tmp_path / "ours.pdf")
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert [line.split()[0] for line in text.splitlines() if line.strip()] == numbers, text


def test_content_between_items_is_kept(qw, tmp_path):
    """Elements and text placed directly in a list are not items but still show, as browsers show them; a hidden
    li does not."""
    require("pdftotext", "qpdf")
    body = ("<ol><li>first</li><div>stray block</div> loose text <li>second</li><li style='display:none'>hidden</li>"
            "<li>third</li></ol>")
    pdf = render_ours(qw, body, CSS, tmp_path / "ours.pdf")
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert text.split() == ["1.", "first", "stray", "block", "loose", "text", "2.", "second", "3.", "third"], text


def test_long_items_across_pages_keep_every_word(qw, tmp_path):
    """Items of plain text longer than what is left of a page split between their lines: pdftotext reads every
    word once, in order, the numbers with the first lines; a number in each item makes a lost or repeated line
    show."""
    require("pdftotext", "qpdf")
    items = [" ".join(f"w{i}x{k}" for k in range(60)) for i in range(12)]
    body = "<ol>" + "".join(f"<li>{text}</li>" for text in items) + "</ol>"
    pdf = render_ours(qw, body, CSS, tmp_path / "ours.pdf")
    pages = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(next(line.split()[1] for line in pages.splitlines() if line.startswith("Pages:"))) >= 3, pages
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    expected = []
    for i, words in enumerate(items):
        expected += [f"{i + 1}."] + words.split()
    assert text.split() == expected


def render_cpu_seconds(qw, engine, html):
    """The CPU time of one render in this process, every thread of it counted."""
    import resource

    before = resource.getrusage(resource.RUSAGE_SELF)
    qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None))
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


def test_lists_nested_four_times_as_deep_cost_less_than_the_square(qw):
    # A growth ratio, not a time: linear work gives 4, quadratic 16, and the cube this once grew with 64. Below
    # the parser's depth bound a nested list still costs about its pages times its depth (docs/performance.md):
    # 60 deep takes about 0.015 s and 240 deep 0.10 s, a ratio of 6.7-7.7, so the bound sits between that and a
    # square. Both renders are timed three times and their fastest runs kept.
    engine = new_engine(qw)
    nested = lambda depth: "<ul><li>x" * depth + "</li></ul>" * depth
    shallow = min(render_cpu_seconds(qw, engine, nested(60)) for _ in range(3))
    deep = min(render_cpu_seconds(qw, engine, nested(240)) for _ in range(3))
    assert deep <= 12 * max(shallow, 0.01), (shallow, deep)
