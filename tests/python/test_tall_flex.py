"""Flex rows taller than a page, judged by outside tools.

A single-line row flex container (body text beside a sidebar, or beside an empty clearing div) that does not fit
the rest of a page is cut item by item at the same height, as browsers fragment flex rows. The judges:
- pdftotext of our PDF shows every marked paragraph ("paraN") exactly once, as Chromium's print of the same HTML
  does, and our page count is at most one more than the larger of Chromium's and WeasyPrint's;
- a page shaped like generated documentation (a float: left, width: 100% wrapper as the flex item, headings,
  definition lists, a code block, a table, then a clearing div) prints every word both peers print, as often as
  Chromium prints it;
- a row that still cannot be cut (an item taller than the page that cannot split) leaves one "jit.known_loss"
  record naming the element and the page where its content runs off.
"""

import json
import random
import re
import subprocess
from collections import Counter
from pathlib import Path

import pytest

from engine_options import new_engine
from test_render_compare import (FONT_FILES, DEJAVU, WORDS, page_count, page_texts, render_chromium,
                                 render_ours, render_weasyprint, require)

ROOT_TESTS = Path(__file__).resolve().parent

CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 18px } p { margin: 0 0 9px } .row { display: flex } .clearer { clear: both }")


def marked_paragraphs(first, count, seed, words=40):
    rnd = random.Random(seed)
    return "".join(f"<p>para{first + i} " + " ".join(rnd.choice(WORDS) for _ in range(words - 1)) + ".</p>"
                   for i in range(count))


SIDEBAR = "<div class='side'><p>Contents</p><p>Index</p><p>Search</p></div>"

TALL_ROW_CASES = [
    ("reproduction: body beside an empty clearing div",
     "<div class='row'><div>" + marked_paragraphs(0, 40, 1) + "</div><div class='clearer'></div></div>", ""),
    ("tall item second, beside a sidebar",
     "<div class='row'>" + SIDEBAR + "<div class='body'>" + marked_paragraphs(0, 40, 2) + "</div></div>",
     ".side { width: 120px; flex: none } .body { flex: 1 }"),
    ("three tall items of different heights",
     "<div class='row'><div>" + marked_paragraphs(0, 30, 3, 12) + "</div><div>" + marked_paragraphs(30, 18, 4, 12)
     + "</div><div>" + marked_paragraphs(48, 45, 5, 12) + "</div></div>",
     ".row > div { flex: 1; min-width: 0; padding: 0 6px }"),
    ("align-items stretch, nowrap, with a coloured sidebar",
     "<div class='row'>" + SIDEBAR + "<div class='body'>" + marked_paragraphs(0, 40, 6) + "</div></div>",
     ".row { align-items: stretch; flex-wrap: nowrap } .side { width: 120px; background: #eef } .body { flex: 1 }"),
    ("page-break-inside: avoid item",
     "<div class='row'><div class='body'>" + marked_paragraphs(0, 40, 7) + "</div>" + SIDEBAR + "</div>",
     ".body { page-break-inside: avoid; flex: 1 } .side { width: 120px }"),
    # A grid row taller than a page: the sidebar's cell ends on the first page and its empty rest goes on beside
    # the body's; a lone body leaves the other track's cell empty.
    ("grid: body beside a sidebar track",
     "<div class='grid'>" + SIDEBAR + "<div>" + marked_paragraphs(0, 40, 8) + "</div></div>",
     ".grid { display: grid; grid-template-columns: 120px 1fr; gap: 12px }"),
    ("grid: body beside an empty track",
     "<div class='grid'><div>" + marked_paragraphs(0, 40, 9) + "</div></div>",
     ".grid { display: grid; grid-template-columns: 1fr 120px }"),
]


def marks(text):
    return Counter(re.findall(r"\bpara(\d+)\b", text))


@pytest.mark.parametrize("label,body,extra", TALL_ROW_CASES, ids=[c[0] for c in TALL_ROW_CASES])
def test_tall_flex_row_prints_every_paragraph_once(qw, tmp_path, label, body, extra):
    require("pdftotext", "pdfinfo", "qpdf", "chromium", "weasyprint")
    css = CSS + " " + extra
    ours = render_ours(qw, document_body(body), css, tmp_path / "ours.pdf")
    chromium = render_chromium(body, css, tmp_path / "chromium.pdf")
    weasy = render_weasyprint(body, css, tmp_path / "weasy.pdf")
    expected = marks("".join(page_texts(chromium)))
    assert expected and set(expected.values()) == {1}, "Chromium's print is not the reference this test expects"
    got = marks("".join(page_texts(ours)))
    missing = sorted(int(k) for k in expected if k not in got)
    doubled = sorted(int(k) for k, v in got.items() if v > 1)
    assert not missing and not doubled, f"missing {missing}, printed twice {doubled}"
    assert set(got) == set(expected)
    peers = max(page_count(chromium), page_count(weasy))
    assert page_count(ours) <= peers + 1, (page_count(ours), page_count(chromium), page_count(weasy))


def document_body(body):
    return f"<html><body>{body}</body></html>"


# ---- A page shaped like generated documentation ----

def documentation_body(sections=12, seed=11):
    rnd = random.Random(seed)

    def words(n):
        return " ".join(rnd.choice(WORDS) for _ in range(n))

    out = ["<div class='document'><div class='documentwrapper'><div class='bodywrapper'><div class='body'>"]
    out.append("<h1>Reference manual</h1>")
    for s in range(sections):
        out.append(f"<h2>Section {s} {words(2)}</h2><p>{words(60)}.</p>")
        out.append("<dl>" + "".join(f"<dt>term{s}x{k} {words(2)}</dt><dd><p>{words(35)}.</p></dd>"
                                   for k in range(6)) + "</dl>")
        if s % 3 == 0:
            code = "\n".join(f"line{s}x{k} = {words(4).replace(' ', '_')}({k})" for k in range(30))
            out.append(f"<pre>{code}</pre>")
        if s % 4 == 1:
            rows = "".join(f"<tr><td>cell{s}x{k}</td><td>{words(5)}</td><td>{words(3)}</td></tr>" for k in range(12))
            out.append(f"<table><tr><th>Name</th><th>Meaning</th><th>Notes</th></tr>{rows}</table>")
        out.append(f"<p>{words(80)}.</p>")
    out.append("</div></div></div>")
    out.append("<div class='sphinxsidebar'><h3>Navigation</h3><ul><li>Index</li><li>Modules</li></ul></div>")
    out.append("<div class='clearer'></div></div>")
    return "".join(out)


DOC_CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
           "line-height: 18px } .document { display: flex } "
           "div.documentwrapper { float: left; width: 100% } div.bodywrapper { margin: 0 0 0 230px } "
           "div.sphinxsidebar { width: 230px; margin-left: -100%; font-size: 11px } "
           "div.clearer { clear: both } pre { font-family: 'DejaVu Sans'; font-size: 10px; line-height: 13px; "
           "background: #f4f4f4; padding: 6px } table { border-collapse: collapse } "
           "td, th { border: 1px solid #aaa; padding: 2px 4px } dt { font-weight: bold } dd { margin: 0 0 6px 24px }")


def word_counts(pdf):
    return Counter(re.findall(r"[A-Za-z0-9_]+", " ".join(page_texts(pdf))))


@pytest.mark.heavy
def test_documentation_page_prints_every_word_its_peers_print(qw, tmp_path):
    require("pdftotext", "pdfinfo", "qpdf", "chromium", "weasyprint")
    body = documentation_body()
    ours = render_ours(qw, document_body(body), DOC_CSS, tmp_path / "ours.pdf")
    chromium = render_chromium(body, DOC_CSS, tmp_path / "chromium.pdf")
    weasy = render_weasyprint(body, DOC_CSS, tmp_path / "weasy.pdf")
    assert page_count(chromium) >= 10, "the fixture is meant to be many pages long"
    want = word_counts(chromium)
    theirs = word_counts(weasy)
    got = word_counts(ours)
    both = [w for w in want if w in theirs]
    wrong = {w: (got.get(w, 0), want[w]) for w in both if got.get(w, 0) != want[w]}
    assert not wrong, f"{len(wrong)} words printed a different number of times than Chromium: " + \
        ", ".join(f"{w} {g}/{e}" for w, (g, e) in sorted(wrong.items())[:20])
    assert page_count(ours) <= max(page_count(chromium), page_count(weasy)) + 1


# ---- Negative margins in a flex row ----

SIDEBAR_ROW = ("<div class='document'><div class='documentwrapper'><div class='bodywrapper'><p>Body text of the "
               "manual page</p></div></div><div class='sidebar'><h3>Navigation</h3><p>Index Modules</p></div>"
               "<div class='clearer'></div></div>")
SIDEBAR_CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
               "line-height: 18px } .document { display: flex } .documentwrapper { float: left; width: 100% } "
               ".bodywrapper { margin: 0 0 0 230px } .sidebar { width: 230px; font-size: 11px } "
               ".clearer { clear: both } ")

NEGATIVE_MARGIN_CASES = [
    ("sidebar pulled over the body by margin-left: -100%", ".sidebar { margin-left: -100% }"),
    ("sidebar pulled back by a length", ".sidebar { margin-left: -120px }"),
    ("body overlapped by margin-right: -100% of the wrapper", ".documentwrapper { margin-right: -100% }"),
    ("wrapping row: the pulled-back sidebar fits the body's line",
     ".document { flex-wrap: wrap } .sidebar { margin-left: -100% }"),
]


def first_words(pdf):
    """{word: (xMin, yMin)} of each word's first occurrence on page 1, in CSS pixels, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(pdf), "-"], capture_output=True,
                         text=True, check=True).stdout
    found = {}
    for x, y, text in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>', out):
        found.setdefault(text, (float(x) * 96 / 72, float(y) * 96 / 72))
    return found


@pytest.mark.parametrize("label,extra", NEGATIVE_MARGIN_CASES, ids=[c[0] for c in NEGATIVE_MARGIN_CASES])
def test_negative_margin_flex_item_lands_where_chromium_puts_it(qw, tmp_path, label, extra):
    # A negative margin counts in the item's outer size: the row does not shrink the body to make room for
    # the sidebar, and the sidebar lands over the body's left margin instead of off the page.
    require("pdftotext", "qpdf", "chromium")
    css = SIDEBAR_CSS + extra
    ours = first_words(render_ours(qw, document_body(SIDEBAR_ROW), css, tmp_path / "ours.pdf"))
    theirs = first_words(render_chromium(SIDEBAR_ROW, css, tmp_path / "chromium.pdf"))
    assert set(theirs) == set(ours), (sorted(theirs), sorted(ours))
    for text, (x, y) in theirs.items():
        assert abs(ours[text][0] - x) <= 2 and abs(ours[text][1] - y) <= 2, (text, ours[text], (x, y))


def item_tops(pdf):
    """Per page, the top of each "ItemNNN" word, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    word = re.compile(r'yMin="([\d.]+)"[^>]*>(Item\d{3})</word>')
    return [[float(y) for y, _ in word.findall(page)] for page in out.split("<page ")[1:]]


@pytest.mark.parametrize("direction", ["column", "column-reverse"])
def test_auto_height_column_cut_between_pages_keeps_its_items_natural(qw, tmp_path, direction):
    """Items that may grow, in a column of auto height cut over several pages: a page's part of the column is as
    tall as its items, as in the browsers, so equal items stand at one pitch on every page (they grew into the
    page's room, and a reversed column stood at the page's foot, when the part took that room as its height)."""
    require("pdftotext")
    items = "".join(f"<p>Item{i:03d} " + "lorem ipsum dolor sit amet " * 8 + "</p>" for i in range(40))
    css = CSS + (f" .col {{ display: flex; flex-direction: {direction} }} .col > p {{ flex-grow: 1; "
                 "border: 1px solid }")
    tops = item_tops(render_ours(qw, document_body(f"<div class='col'>{items}</div>"), css, tmp_path / "o.pdf"))
    assert sum(len(page) for page in tops) == 40 and len(tops) >= 3
    pitches = [b - a for page in tops for a, b in zip(sorted(page), sorted(page)[1:])]
    assert max(pitches) - min(pitches) < 0.5, pitches
    # Every page's part starts at the top of the page's area.
    assert max(min(page) for page in tops) - min(min(page) for page in tops) < 0.5, tops


# ---- What still cannot be cut is recorded ----

def test_row_that_cannot_be_cut_leaves_one_known_loss_record(qw, tmp_path):
    require("pdfinfo")
    # An item whose content runs past the page's foot however the row is cut (a fixed-height box of columns
    # taller than the page, its columns overflowing it) beside a short one: exactly one record names the row,
    # whichever check saw it first (the row's own or the page's check of what a placement drew past its foot).
    paragraphs = marked_paragraphs(0, 40, 8)
    body = (f"<p>intro</p><div class='row' id='wide'><div style='columns: 2; height: 700px'>{paragraphs}</div>"
            "<div>side</div></div><p>after</p>")
    def engine_with_fonts(log):
        engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        for name in FONT_FILES:
            qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        return engine

    engine = engine_with_fonts(tmp_path / "debug.log")
    (tmp_path / "out.pdf").write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                                          (document_body(body), CSS, None))))
    del engine
    lines = [json.loads(line) for line in (tmp_path / "debug.log").read_text().splitlines() if line]
    losses = [r for r in lines if r.get("type") == "jit.known_loss"]
    assert len(losses) == 1, losses
    assert losses[0]["code"] in ("FLEX_ROW_CUT_OFF", "CONTENT_BEYOND_PAGE")
    assert losses[0]["element"] == "div#wide"
    assert 1 <= losses[0]["page"] <= page_count(tmp_path / "out.pdf")
    assert losses[0]["cut_off_pt"] > 0

    # A row that could be cut leaves none (its font is registered, so no family falls to a standard font).
    engine = engine_with_fonts(tmp_path / "clean.log")
    qw._dispatch(engine, "PdfEngine.render_pdf", (document_body(TALL_ROW_CASES[0][1]), CSS, None))
    del engine
    clean = [json.loads(line) for line in (tmp_path / "clean.log").read_text().splitlines() if line]
    assert not [r for r in clean if r.get("type") == "jit.known_loss"]


# ---- The hostile shape stays within bounds ----

def test_row_of_fifty_items_ten_pages_tall_renders_within_bounds(tmp_path):
    """Fifty items side by side, each about ten pages of one-word lines: every page cuts every item again, and
    the render stays within a memory and CPU-time cap and prints about ten pages (not one, not one per item)."""
    from bounded import assert_bounded

    require("pdfinfo")
    out = tmp_path / "tall.pdf"
    setup = f"""
        sys.path.insert(0, {str(ROOT_TESTS)!r})
        sys.path.insert(0, {str(ROOT_TESTS.parents[1] / "bench")!r})
        from engine_options import new_engine
        from tall_flex_compare import items_row
        engine = new_engine(qw)
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", ({str(DEJAVU / FONT_FILES[0])!r}, "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        html, css = items_row(50)
    """
    call = f"""
        pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
        open({str(out)!r}, "wb").write(pdf)
    """
    assert_bounded(setup, call, memory_mb=768, cpu_seconds=60)
    assert 8 <= page_count(out) <= 12
