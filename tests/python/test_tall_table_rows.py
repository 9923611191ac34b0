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
from pathlib import Path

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


def assert_every_mark_once(ours, chromium):
    """Every paraN of Chromium's print (each printed once there) is printed once in ours; returns our marks."""
    expected = marks(chromium)
    assert expected and set(expected.values()) == {1}, "Chromium's print is not the reference this test expects"
    got = marks(ours)
    missing = sorted(int(k) for k in expected if k not in got)
    doubled = sorted(int(k) for k, v in got.items() if v > 1)
    assert not missing and not doubled, f"missing {missing}, printed twice {doubled}"
    return got


@pytest.mark.parametrize("label,body", CASES, ids=[c[0] for c in CASES])
def test_tall_row_among_rows_prints_every_line_once(qw, tmp_path, label, body):
    require("pdftotext", "pdfinfo", "qpdf", "chromium", "weasyprint")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    chromium = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    weasy = render_weasyprint(body, CSS, tmp_path / "weasy.pdf")
    assert set(assert_every_mark_once(ours, chromium)) == set(marks(chromium))
    assert page_count(ours) <= max(page_count(chromium), page_count(weasy)) + 1, \
        (page_count(ours), page_count(chromium), page_count(weasy))


def test_table_of_many_rows_taller_than_a_page_stays_bounded(tmp_path):
    """Two thousand rows each taller than a page: slicing them must not nest the table's rest deeper with every
    row (every page would walk the nesting). The render stays within a memory and CPU-time cap, and every row's
    marker is printed exactly once."""
    from bounded import assert_bounded

    require("pdftotext")
    out = tmp_path / "rows.pdf"
    setup = f"""
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        from engine_options import new_engine
        engine = new_engine(qw)
        rows = "".join(f"<tr><td><div style='height: 260px'>row{{i}}</div></td></tr>" for i in range(2000))
        html = f"<html><body><table>{{rows}}</table></body></html>"
        css = "@page {{ size: 200px 200px; margin: 10px }} body {{ margin: 0 }}"
    """
    call = f"""
        open({str(out)!r}, "wb").write(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    """
    assert_bounded(setup, call, memory_mb=768, cpu_seconds=60)
    found = Counter(re.findall(r"\brow(\d+)\b", " ".join(page_texts(out))))
    assert sorted(int(k) for k in found) == list(range(2000)) and set(found.values()) == {1}
