"""Multi-column layout end to end: columns, rules and column-span: all against headless Chromium's print (box
edges in 96 dpi images), page counts against WeasyPrint, and text order by pdftotext.

Deliberate differences from Chromium: whole children that balance without a cut are spread over the columns by the
average column height (Chromium fills column by column at the balanced height, so 40, 60, 30, 50, 20, 40 px in
three columns differ in the last two boxes); a box taller than a page is filled column by column with whole
children (a child is cut only when it cannot move); rules run down the tallest column of each run of columns."""

import re
import subprocess

import pytest

from test_render_compare import (colour_boxes, css_colours, page_count, page_texts, paragraphs, render_chromium,
                                 render_ours, render_weasyprint, require, separate_boxes)

NAMES = ("red", "green", "yellow", "magenta", "cyan", "brown")


def boxes(*heights):
    return "".join(f"<div class='{c}' style='height:{h}px'></div>" for c, h in zip(NAMES, heights))


BOXES = boxes(40, 60, 30, 50, 20, 40)
# Whole children that balance evenly: where several columns could take a child, the greedy assignment by the
# average column height and Chromium's column-by-column filling agree.
EVEN = boxes(40, 60, 30, 70, 50, 50)

COLUMN_CASES = [
    ("two columns, solid rule",
     f"<div class='mc'>{BOXES}</div>",
     """@page { size: 480px 400px; margin: 20px } body { margin: 0 }
     .mc { columns: 2; column-gap: 20px; column-rule: 4px solid $blue }
     .mc div { break-inside: avoid; margin: 0 }
     .red { background: $red } .green { background: $green } .yellow { background: $yellow }
     .magenta { background: $magenta } .cyan { background: $cyan } .brown { background: $brown }"""),
    ("three columns around a spanning heading",
     f"<div class='mc'>{EVEN}<h2 class='span'></h2>{EVEN}</div>",
     """@page { size: 600px 600px; margin: 30px } body { margin: 0 }
     .mc { column-count: 3; column-gap: 30px; column-rule: 6px solid $blue }
     .mc div { break-inside: avoid; margin: 0 }
     .span { column-span: all; height: 24px; margin: 10px 0; background: #808080 }
     .red { background: $red } .green { background: $green } .yellow { background: $yellow }
     .magenta { background: $magenta } .cyan { background: $cyan } .brown { background: $brown }"""),
    # Neighbouring boxes' margins collapse into one gap, and a box that starts a column after an unforced break
    # leaves its collapsed-away margin behind.
    ("margins between boxes collapse",
     f"<div class='mc'>{EVEN}</div>",
     """@page { size: 480px 500px; margin: 20px } body { margin: 0 }
     .mc { columns: 2; column-gap: 20px }
     .mc div { break-inside: avoid; margin: 12px 0 }
     .red { background: $red } .green { background: $green } .yellow { background: $yellow }
     .magenta { background: $magenta } .cyan { background: $cyan } .brown { background: $brown }"""),
    ("column-width decides the count, rtl",
     f"<div class='mc' dir='rtl'>{BOXES}</div>",
     """@page { size: 520px 400px; margin: 20px } body { margin: 0 }
     .mc { column-width: 100px; column-gap: 16px; column-rule: 3px solid $blue }
     .mc div { break-inside: avoid; margin: 0 }
     .red { background: $red } .green { background: $green } .yellow { background: $yellow }
     .magenta { background: $magenta } .cyan { background: $cyan } .brown { background: $brown }"""),
    # A rule stands only between two columns that both hold content: content filling two of three columns
    # gets one rule, not a second beside the empty column.
    ("rules only between filled columns",
     f"<div class='mc'>{boxes(120, 80)}</div>",
     """@page { size: 600px 400px; margin: 30px } body { margin: 0 }
     .mc { column-count: 3; column-gap: 30px; column-rule: 6px solid $blue }
     .mc div { break-inside: avoid; margin: 0 } .mc .green { break-before: column }
     .red { background: $red } .green { background: $green }"""),
]


@pytest.mark.parametrize("label,body,css", COLUMN_CASES, ids=[c[0] for c in COLUMN_CASES])
def test_columns_rules_and_spans_match_chromium(qw, tmp_path, label, body, css):
    require("chromium", "pdftoppm", "qpdf")
    css = css_colours(css)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    for colour in ((255, 0, 0), (0, 160, 0), (0, 0, 255), (90, 60, 30), (128, 128, 128)):
        mine = separate_boxes(ours, colour, tmp_path, f"ours{colour[0]}-{colour[1]}")
        reference = separate_boxes(theirs, colour, tmp_path, f"cr{colour[0]}-{colour[1]}")
        assert len(mine) == len(reference), (colour, mine, reference)
        for a, b in zip(mine, reference):
            assert max(abs(p - q) for p, q in zip(a, b)) <= 2, (colour, a, b)


TEXT = "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; line-height: 18px } p { margin: 0 0 9px }"

PAGE_CASES = [
    ("three columns over 60 paragraphs", f"<div class='mc'>{paragraphs(4, 60)}</div>",
     TEXT + " .mc { columns: 3; column-gap: 18px } @page { size: A4; margin: 2cm }"),
    ("two columns with a rule, A5", f"<div class='mc'>{paragraphs(8, 40)}</div>",
     TEXT + " .mc { columns: 2; column-gap: 24px; column-rule: 1px solid black } @page { size: A5; margin: 15mm }"),
    ("three columns cut by spanning headings",
     "<div class='mc'>" + "".join(f"<h2>Part {i}</h2>{paragraphs(20 + i, 12)}" for i in range(4)) + "</div>",
     TEXT + " .mc { columns: 3; column-gap: 16px; column-rule: 2px dotted gray } "
     "h2 { column-span: all; font-size: 16px; line-height: 24px; margin: 12px 0 6px; break-after: auto } "
     "@page { size: A4; margin: 2cm }"),
]


@pytest.mark.parametrize("label,body,css", PAGE_CASES, ids=[c[0] for c in PAGE_CASES])
def test_page_count_in_columns_equals_weasyprint(qw, tmp_path, label, body, css):
    require("weasyprint", "qpdf", "pdfinfo", "pdftotext")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_weasyprint(body, css, tmp_path / "weasyprint.pdf")
    assert page_count(ours) == page_count(theirs)
    assert sorted(" ".join(page_texts(ours)).split()) == sorted(" ".join(page_texts(theirs)).split())


LONG = " ".join(f"w{i:04d}" for i in range(1000))


def test_one_long_paragraph_fills_both_columns_and_the_next_page(qw, tmp_path):
    require("qpdf", "pdftotext", "pdfinfo")
    css = ("@page { size: 400px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
           "font-size: 12px; line-height: 16px } .mc { columns: 2; column-gap: 20px } p { margin: 0 }")
    ours = render_ours(qw, f"<html><body><div class='mc'><p>{LONG}</p></div></body></html>", css,
                       tmp_path / "ours.pdf")
    assert page_count(ours) >= 2
    words = [w for page in page_texts(ours) for w in page.split()]
    assert sorted(words) == sorted(LONG.split())  # every word once: nothing lost, nothing drawn twice
    # Each full page has two columns side by side: its first physical line holds two words far apart.
    for page in page_texts(ours, layout=True)[:-1]:
        first = next(line for line in page.splitlines() if line.strip())
        assert re.search(r"w\d{4}.*\s{2,}w\d{4}", first), first
    # The last page is balanced: its two columns hold nearly the same number of lines.
    last = [line for line in page_texts(ours, layout=True)[-1].splitlines() if line.strip()]
    both = [line for line in last if len(re.split(r"\s{2,}", line.strip())) == 2]
    assert len(last) >= 2 and len(both) >= len(last) - 1, last


HOSTILE_COLUMNS = [
    ("boxes nested in columns 30 deep", "<div style='columns:3'>" + "<div style='columns:3'>" * 30 + "{text}" +
     "</div>" * 31),
    ("256 columns of no width with dashed hairline rules",
     "<div style='column-width:0;column-gap:0;column-rule:0.001pt dashed red'>{text}</div>"),
    ("column-count 1000", "<div style='column-count:1000;column-rule:1px dotted'>{text}</div>"),
    ("fill auto over many pages", "<div style='columns:4;column-fill:auto'>{text}</div>"),
]


@pytest.mark.parametrize("label,template", HOSTILE_COLUMNS, ids=[c[0] for c in HOSTILE_COLUMNS])
def test_hostile_columns_render_within_bounds(label, template):
    from bounded import assert_bounded

    html = "<html><body>" + template.format(text=paragraphs(3, 150)) + "</body></html>"
    assert_bounded(
        f"""
import sys
sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
html = {html!r}
""",
        """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
print(pdf[:5].decode())
""",
        memory_mb=512, cpu_seconds=20, expect_stdout="%PDF-\n")


def test_split_debug_writes_the_balancing_probe_lines(qw, capfd, monkeypatch):
    """Two equal paragraphs balance whole, one per column; the refinement then tries to cut the second one at the
    top of its column and says so on standard error while QUIREWELL_SPLIT_DEBUG is set, even to the empty text."""
    from engine_options import new_engine

    text = " ".join(["word"] * 60)
    html = f"<html><body><div style='columns:2'><p>{text}</p><p>{text}</p></div></body></html>"
    monkeypatch.setenv("QUIREWELL_SPLIT_DEBUG", "")
    qw._dispatch(new_engine(qw), "PdfEngine.render_pdf", (html, "", None))
    err = capfd.readouterr().err
    length = r"Pt\(I32F32\(-?\d+\)\)"
    assert re.search(rf"^balanced split probe cursor={length} remaining=Pt\(I32F32\(0\)\) "
                     rf"range=\(Pt\(I32F32\(4294967\)\),{length}\) original={length} high_valid=(true|false)$",
                     err, re.M), err
    monkeypatch.delenv("QUIREWELL_SPLIT_DEBUG")
    qw._dispatch(new_engine(qw), "PdfEngine.render_pdf", (html, "", None))
    assert "balanced split" not in capfd.readouterr().err


def word_boxes(path):
    """(word, page, xMin, yMin, xMax, yMax) in points for every word pdftotext finds."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    words, page = [], 0
    for line in out.splitlines():
        if line.strip().startswith("<page"):
            page += 1
        found = re.search(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', line)
        if found:
            x0, y0, x1, y1 = (float(v) for v in found.groups()[:4])
            words.append((found.group(5), page, x0, y0, x1, y1))
    return words


FLOAT_TEXT = " ".join(f"f{i:03d}" for i in range(240))
FLOAT_CASES = [
    ("a float among the columns' children",
     f"<div class='mc'><h2>Story</h2><div class='fig'></div><p>{FLOAT_TEXT}</p></div>"),
    ("a figure with a caption",
     f"<div class='mc'><h2>Story</h2><figure class='fig'><figcaption>cap</figcaption></figure><p>{FLOAT_TEXT}</p>"
     "</div><p>after</p>"),
]


@pytest.mark.parametrize("label,body", FLOAT_CASES, ids=[c[0] for c in FLOAT_CASES])
def test_text_in_columns_runs_beside_a_float_not_under_it(qw, tmp_path, label, body):
    # Each column is one block formatting context: the lines after a float are narrowed beside it, and nothing is
    # drawn over it (the columns used to stack the float as a piece of its own and pour the text past it).
    require("pdftoppm", "pdftotext", "qpdf")
    css = ("@page { size: A5; margin: 15mm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10px; "
           "line-height: 14px } .mc { columns: 2; column-gap: 16px } h2 { margin: 0 0 6px; font-size: 14px } "
           "p { margin: 0 } .fig { float: right; width: 45%; height: 80px; margin: 0 0 6px 8px; "
           "background: #0000ff } figcaption { color: #0000ff; font-size: 4px }")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    boxes = colour_boxes(ours, {"float": (0, 0, 255)}, tmp_path, "fl")
    left, top, right, bottom = (v * 72 / 96 for v in boxes[(1, "float")])
    words = word_boxes(ours)
    assert sorted(w[0] for w in words if w[0].startswith("f")) == FLOAT_TEXT.split()
    for word, page, x0, y0, x1, y1 in words:
        if page == 1 and word != "cap":
            assert x1 <= left + 0.5 or x0 >= right - 0.5 or y1 <= top + 0.5 or y0 >= bottom - 0.5, (word, boxes)
    # Lines of the float's column stand beside it.
    column = right - (right - left) / 0.45
    beside = [w for w in words if w[1] == 1 and w[0].startswith("f") and top <= w[3] and w[5] <= bottom and
              column - 1 <= w[2] < left]
    assert len(beside) >= 3, (beside, boxes)


def tagged(tag, count):
    return "".join(f"<p>{tag}{i:03d} alpha beta gamma delta</p>" for i in range(count))


# A5 with 15mm margins: each column is 510.24pt tall. The box's min-height (900pt) makes it taller than a page
# while its ten paragraphs take a fifth of a column; `after` is where the first word after the box must stand
# (page, column, top edge in pt, with the line's glyph top about 1.5pt below the line box top).
TALL = f"<div style='min-height:900pt'>{tagged('m', 10)}</div>"
MIN_HEIGHT_CASES = [
    # Cut at the end of the first column: its rest fills 389.76pt of the second.
    ("first child", f"<div class='mc'><div>{TALL}{tagged('z', 60)}</div></div>", (1, 1, 42.52 + 389.76)),
    ("between paragraphs", f"<div class='mc'><div>{tagged('a', 60)}{TALL}{tagged('z', 60)}</div></div>", None),
    # Balanced: 450pt in each column, and the paragraphs after the columns start below them.
    ("only child", f"<div class='mc'>{TALL}</div>{tagged('z', 60)}", (1, 0, 42.52 + 450)),
    # Outside columns the page ends the first fragment, and the rest takes 389.76pt of the next page.
    ("no columns", f"<div>{TALL}{tagged('z', 60)}</div>", (2, 0, 42.52 + 389.76)),
]


@pytest.mark.parametrize("label,body,after", MIN_HEIGHT_CASES, ids=[c[0] for c in MIN_HEIGHT_CASES])
def test_a_box_taller_than_the_page_by_min_height_is_cut_where_the_room_ends(qw, tmp_path, label, body, after):
    # Placed whole, such a box ran past the page, and everything after it in the columns was lost (outside
    # columns, what followed it started at the top of the next page, over the rest of its height).
    require("pdftotext", "qpdf")
    css = ("@page { size: A5; margin: 15mm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10px } "
           "p { margin: 0 0 4px } .mc { columns: 2; column-gap: 20px }")
    html = f"<html><body>{body}</body></html>"
    ours = render_ours(qw, html, css, tmp_path / "ours.pdf")
    words = [w for w in word_boxes(ours) if re.fullmatch(r"[amz]\d{3}", w[0])]
    middle = 419.53 / 2
    # Every paragraph once, read page by page, column by column, top to bottom.
    words.sort(key=lambda w: (w[1], w[2] >= middle, w[3]))
    assert [w[0] for w in words] == re.findall(r"[amz]\d{3}", body)
    if after:
        page, column, top = after
        first = next(w for w in words if w[0] == "z000")
        assert (first[1], int(first[2] >= middle)) == (page, column) and abs(first[3] - top) <= 4, first
