"""Table rows taller than a page among other rows, judged by outside tools against headless Chromium's print.

A row (or a group of rows joined by a cell spanning them) taller than a whole page is sliced across the pages it
crosses, and the rows after it follow its last slice; every line of its text is printed once, on the page
holding its baseline. The judges: pdftotext of our PDF shows every marked paragraph ("paraN") exactly once, as
Chromium's print of the same HTML does, and our page count is at most one more than the larger of Chromium's and
WeasyPrint's.
"""

import random
import re
from collections import Counter

import pytest

from test_render_compare import (WORDS, page_count, page_texts, render_chromium, render_ours, render_weasyprint,
                                 require)

CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 18px } p { margin: 0 0 9px } td, th { border: 1px solid #888; vertical-align: top }")


def marked(first, count, seed):
    rnd = random.Random(seed)
    return "".join(f"<p>para{first + i} " + " ".join(rnd.choice(WORDS) for _ in range(39)) + ".</p>"
                   for i in range(count))


CASES = [
    ("tall first row, then a short one",
     f"<table><tr><td>{marked(0, 60, 1)}</td></tr><tr><td>para60 after</td></tr></table>"),
    ("tall row between short rows",
     f"<p>Before the table.</p><table><tr><td>para0 first</td><td>one</td></tr><tr><td>{marked(1, 60, 2)}</td>"
     "<td>two</td></tr><tr><td>para61 last</td><td>three</td></tr></table>"),
    ("two tall rows in a row",
     f"<table><tr><td>{marked(0, 50, 3)}</td><td>x</td></tr><tr><td>{marked(50, 50, 4)}</td><td>y</td></tr></table>"),
    ("repeated header above the tall row",
     f"<table><thead><tr><th>Name</th></tr></thead><tr><td>{marked(0, 60, 5)}</td></tr>"
     "<tr><td>para60 after</td></tr></table>"),
    ("footer below the rows",
     f"<table><tfoot><tr><td>Totals</td></tr></tfoot><tr><td>{marked(0, 60, 6)}</td></tr>"
     "<tr><td>para60 after</td></tr></table>"),
    ("cell spanning the tall group of rows",
     f"<table><tr><td rowspan=2>{marked(0, 60, 7)}</td><td>a</td></tr><tr><td>b</td></tr>"
     "<tr><td>para60 after</td><td>c</td></tr></table>"),
    ("collapsed borders, inside a padded block after a heading",
     f"<h2>Reference</h2><div style='padding: 10px'><table style='border-collapse: collapse'><tr>"
     f"<td>{marked(0, 60, 8)}</td><td>side</td></tr><tr><td>para60 after</td><td>end</td></tr></table></div>"),
    # A list in a cell sizes its column by its items' text, as a paragraph does, instead of one word per line.
    ("list in the tall cell",
     "<table><tr><td><ul>" + "".join(f"<li>para{i} " + " ".join(WORDS[(i + k) % len(WORDS)] for k in range(39))
                                     + "</li>" for i in range(60)) + "</ul></td><td>side</td></tr></table>"),
]


def marks(pdf):
    return Counter(re.findall(r"\bpara(\d+)\b", " ".join(page_texts(pdf))))


@pytest.mark.parametrize("label,body", CASES, ids=[c[0] for c in CASES])
def test_tall_row_among_rows_prints_every_line_once(qw, tmp_path, label, body):
    require("pdftotext", "pdfinfo", "qpdf", "chromium", "weasyprint")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    chromium = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    weasy = render_weasyprint(body, CSS, tmp_path / "weasy.pdf")
    expected = marks(chromium)
    assert expected and set(expected.values()) == {1}, "Chromium's print is not the reference this test expects"
    got = marks(ours)
    missing = sorted(int(k) for k in expected if k not in got)
    doubled = sorted(int(k) for k, v in got.items() if v > 1)
    assert not missing and not doubled, f"missing {missing}, printed twice {doubled}"
    assert set(got) == set(expected)
    assert page_count(ours) <= max(page_count(chromium), page_count(weasy)) + 1, \
        (page_count(ours), page_count(chromium), page_count(weasy))
