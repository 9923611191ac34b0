"""Pieces of users' documents (reports, forms), judged against headless Chromium's print of the same HTML.

Grid columns sized by their contents: a column of `max-content` or `min-content` is as wide as its widest item in
any row, so every row's items start at the same x (a definition list laid out as `max-content 1fr`, label columns
beside lengths and fr tracks). Every word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
       "line-height: 20px } dl { margin: 0; display: grid; gap: 4px 16px } dt { font-weight: bold } "
       "dd { margin: 0 }")


def pairs(rows):
    return "".join(f"<dt>{label}</dt><dd>{value}</dd>" for label, value in rows)


FORM = [("Site", "Warehouse seven by the docks"), ("Inspector", "Ronald Okafor"),
        ("Date of inspection", "eighteenth December"), ("Reference", "INS-2026-1182")]

CASES = {
    "definition list, max-content then 1fr": (
        f"<dl style='grid-template-columns: max-content 1fr'>{pairs(FORM)}</dl>"),
    "max-content label column after a length": (
        "<div style='display: grid; grid-template-columns: 60px max-content 1fr; column-gap: 10px'>"
        "<div>One</div><div>short</div><div>alpha beta</div>"
        "<div>Two</div><div>a much longer label</div><div>gamma delta</div>"
        "<div>Three</div><div>mid label</div><div>epsilon zeta</div></div>"),
    "min-content column of several words": (
        "<dl style='grid-template-columns: min-content 1fr'>"
        + pairs([("Net amount", "twelve hundred"), ("Tax", "two hundred"), ("Gross total due", "fourteen")])
        + "</dl>"),
    "two max-content columns and two fr tracks": (
        "<div style='display: grid; grid-template-columns: max-content 2fr max-content 1fr; gap: 8px'>"
        "<b>Name</b><span>Rowan Field</span><b>Telephone</b><span>0117 496 0000</span>"
        "<b>Organisation</b><span>Northwind</span><b>Fax</b><span>none</span></div>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_content_sized_grid_columns_line_up_as_chromium_lays_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, CSS, tmp_path / "chromium.pdf"))
    assert_words_match(ours, theirs)


def test_long_content_sized_grid_stays_bounded_and_grows_linearly():
    """A definition list of thousands of rows over many pages, its label column `max-content`: the column is sized
    once from every row, and 4N rows cost about four times N. From 4,000 rows: at 1,000 the render takes 0.07-0.09 s
    and its fixed costs and the machine's noise put the ratio anywhere from 5 to 9 (4,000 -> 16,000: 2.9)."""
    from bounded import render_growth_seconds

    make = """
rows = "".join(f"<dt>Label {i}</dt><dd>value {i} with a few words</dd>" for i in range(n))
html = "<html><body><dl style='display: grid; grid-template-columns: max-content 1fr'>" + rows + "</dl></body></html>"
"""
    small, large = render_growth_seconds(make, "body { font-size: 10px }", 4_000)
    assert large <= 8 * max(small, 0.05), (small, large)
