"""Generated content, text the engine used to lose, counters, code line feeds and baselines, judged against
headless Chromium's print of the same HTML by outside tools (pdftotext -bbox word boxes at 96 dpi, pdftoppm pixels).

- Text directly in an element displayed as a table (alone, beside an inline element, with ::before or ::after)
  and a text-only cell's ::before are printed, at Chromium's word positions.
- A line feed between two spans in `code` separates the words (pdftotext sees two words, as in Chromium).
- Counter changes of ::before take effect in document order: headings number 1, 2, 3 like Chromium's.
- An inline ::before with padding or margin stays on its element's line, its text and the words after it where
  Chromium puts them.
- Baselines: a line's text sits where Chromium's does, to the pixel, for several font sizes.
"""

import re
import subprocess

import pytest

from test_render_compare import render_chromium, render_ours, require

PX = 96.0 / 72.0  # CSS pixels per point
BASE_CSS = ("@page { size: 600px 900px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 16px; line-height: 1.25 } b { font-weight: bold } p { margin: 0 0 16px }")
WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>')


def words(path):
    """Every word pdftotext finds on the first page: (text, left, top, right, bottom) in CSS pixels."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True, check=True).stdout
    return [(w, float(x0) * PX, float(y0) * PX, float(x1) * PX, float(y1) * PX)
            for x0, y0, x1, y1, w in WORD.findall(out)]


def render_both(qw, tmp_path, body, css):
    ours = words(render_ours(qw, f"<html><body>{body}</body></html>", BASE_CSS + css, tmp_path / "ours.pdf"))
    theirs = words(render_chromium(body, BASE_CSS + css, tmp_path / "chromium.pdf"))
    return ours, theirs


def assert_words_match(ours, theirs, tolerance=2.0):
    """The same words in reading order (top to bottom by line, then left to right), each box within `tolerance`
    CSS pixels of Chromium's."""
    ours, theirs = (sorted(ws, key=lambda w: (round(w[4] / 4), w[1])) for ws in (ours, theirs))
    assert [w[0] for w in ours] == [w[0] for w in theirs], (ours, theirs)
    for mine, reference in zip(ours, theirs):
        assert mine[1:] == pytest.approx(reference[1:], abs=tolerance), (mine, reference, ours, theirs)


TABLE_TEXT_CASES = [
    ("text alone", "<div class='t'>MID</div><p>next</p>", ""),
    ("text after an inline element", "<div class='t'><b>bold</b> TEXT and more</div><p>next</p>", ""),
    ("text with ::before and ::after", "<div class='t g'>tail words</div><p>next</p>",
     ".g::before { content: 'Before ' } .g::after { content: ' after' }"),
    ("text after a row", "<div class='t'><div style='display: table-row'><div style='display: table-cell'>cell"
                         "</div></div>loose words</div>", ""),
    ("text-only cell's ::before", "<table><tr><td class='n'>cell</td><td>other</td></tr></table>",
     ".n::before { content: 'No. ' }"),
    ("cell's ::after beside an element", "<table><tr><td class='n'><b>bold</b> cell</td></tr></table>",
     ".n::after { content: ' end' }"),
]


@pytest.mark.parametrize("label,body,css", TABLE_TEXT_CASES, ids=[c[0] for c in TABLE_TEXT_CASES])
def test_text_in_css_tables_is_printed_where_chromium_prints_it(qw, tmp_path, label, body, css):
    require("chromium", "qpdf", "pdftotext")
    ours, theirs = render_both(qw, tmp_path, body, ".t { display: table } " + css)
    assert_words_match(ours, theirs)


CODE_CASES = [
    # Chromium's code collapses the line feed into a space; ours does too when the document says so.
    ("collapsing code", "code { white-space: normal }"),
    # With white-space: pre the line feed breaks the line in both.
    ("preformatted code", "code { white-space: pre }"),
]


@pytest.mark.parametrize("label,css", CODE_CASES, ids=[c[0] for c in CODE_CASES])
def test_line_feed_between_spans_in_code_is_kept(qw, tmp_path, label, css):
    require("chromium", "qpdf", "pdftotext")
    body = ("<p>Call <code><span>alpha</span>\n<span>beta</span></code> now.</p>"
            "<p>Plain <span>one</span>\n<span>two</span> end.</p>")
    ours, theirs = render_both(qw, tmp_path, body, "code { font-family: 'DejaVu Sans'; font-size: 16px } " + css)
    assert_words_match(ours, theirs)


def test_line_feed_between_spans_in_code_separates_the_words(qw, tmp_path):
    """The built-in sheet's code keeps line feeds: the words never run together (pdftotext finds both)."""
    require("qpdf", "pdftotext")
    html = "<html><body><p>Call <code><span>alpha</span>\n<span>beta</span></code> now.</p></body></html>"
    found = [w[0] for w in words(render_ours(qw, html, BASE_CSS, tmp_path / "ours.pdf"))]
    assert "alpha" in found and "beta" in found, found


def test_pseudo_element_counters_number_headings_like_chromium(qw, tmp_path):
    require("chromium", "qpdf", "pdftotext")
    body = ("<h2>One</h2><p>text</p><h2>Two</h2><section><h2>Three</h2></section><h2 class='r'>Four</h2><h2>Five</h2>"
            "<p>more</p>")
    css = ("body { counter-reset: c } h2 { font-size: 20px; margin: 0 0 10px } "
           "h2::before { counter-increment: c; content: counter(c) '. ' } "
           ".r::before { counter-reset: c 10; counter-increment: c 5 } "
           "p::before { counter-increment: m; content: counter(m) ') ' }")
    ours, theirs = render_both(qw, tmp_path, body, css)
    shown = [w[0] for w in ours]
    assert shown[shown.index("Two") - 1] == "2.", ours
    assert_words_match(ours, theirs)


PSEUDO_BOX_CASES = [
    ("list number with padding-right", "<ol><li data-n='1.'>First item text</li><li data-n='2.'>Second item</li></ol>",
     "ol { list-style: none; margin: 0; padding: 0 } li::before { content: attr(data-n); padding-right: 1em }"),
    ("padding-left and margin-right", "<p class='x'>The first word stays in place on this line.</p>",
     ".x::before { content: 'Note:'; padding-left: 2em; margin-right: 10px }"),
    ("border and margins on both sides", "<p class='x'>Badge beside <b>bold</b> words that run on.</p>",
     ".x::before { content: 'New'; border: 2px solid black; padding: 0 4px; margin: 0 6px 0 3px } "
     ".x::after { content: 'end'; padding-left: 12px }"),
    ("a long paragraph wraps after it", "<p class='x'>" + "words that wrap around " * 8 + "</p>",
     ".x::before { content: '\u00a7 1'; padding-right: 8px }"),
]


@pytest.mark.parametrize("label,body,css", PSEUDO_BOX_CASES, ids=[c[0] for c in PSEUDO_BOX_CASES])
def test_pseudo_element_with_padding_stays_in_its_line_like_chromium(qw, tmp_path, label, body, css):
    require("chromium", "qpdf", "pdftotext")
    ours, theirs = render_both(qw, tmp_path, body, css)
    assert_words_match(ours, theirs)


BASELINE_CASES = [
    ("line as tall as the type", 1.0),
    ("line 1.2 times the type", 1.2),
    ("line half the type", 0.5),
    ("line twice the type", 2.0),
]


@pytest.mark.parametrize("label,factor", BASELINE_CASES, ids=[c[0] for c in BASELINE_CASES])
def test_text_baselines_sit_where_chromium_puts_them(qw, tmp_path, label, factor):
    """One line per font size from 8 to 24 px, each in a whole-pixel line box: every word on Chromium's pixel."""
    require("chromium", "qpdf", "pdftotext")
    body = "".join(f"<p style='font-size: {s}px; line-height: {round(s * factor)}px'>W{s} text</p>"
                   for s in range(8, 25))
    ours, theirs = render_both(qw, tmp_path, body, "p { margin: 0 }")
    assert len(ours) == 34
    assert_words_match(ours, theirs, tolerance=0.5)


@pytest.mark.parametrize("line_height", ["normal", "1.5", "1.3", "23px"])
def test_single_lines_keep_chromium_baselines_in_fixed_boxes(qw, tmp_path, line_height):
    """A line of each size in a box of its own (so line heights do not add up): the same baseline to the pixel."""
    require("chromium", "qpdf", "pdftotext")
    body = "".join(f"<div style='height: 80px'><p style='font-size: {s}px'>W{s} <b>bold</b> x</p></div>"
                   for s in range(9, 19))
    ours, theirs = render_both(qw, tmp_path, body, f"p {{ margin: 0; line-height: {line_height} }}")
    assert_words_match(ours, theirs, tolerance=0.5)
