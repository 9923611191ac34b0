"""Table rows taller than a page begin where the rows before them end, and the table's header is shown again above
every later slice, judged against headless Chromium's print of the same HTML.

A row that could never fit whole on a page starts in the room left on the current one, right below the rows (or
the text) before it, as Chromium and WeasyPrint start it; a row that would fit a page, or one that avoids breaks
inside, moves to the next page whole. The judges: pdftotext of our PDF shows every marked paragraph ("paraN")
exactly once, as Chromium's does; the first line of the tall row stands on the same page as Chromium's and within
2 px (at 96 dpi) of its height on the page (pdftotext -bbox); the header's text heads every page that shows rows,
on the pages where Chromium repeats it.
"""

import html
import random
import re
import subprocess
from pathlib import Path

import pytest

from test_render_compare import WORDS, page_count, render_chromium, render_ours, require
from test_tall_table_rows import assert_every_mark_once

CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 18px } p { margin: 0 0 9px } h1 { font-size: 20px; line-height: 24px; margin: 0 0 12px } "
       "td, th { border: 1px solid #888; vertical-align: top; text-align: left }")

PX = 0.75  # one CSS pixel at 96 dpi, in PDF points


def marked(first, count, seed):
    rnd = random.Random(seed)
    return "".join(f"<p>para{first + i} " + " ".join(rnd.choice(WORDS) for _ in range(39)) + ".</p>"
                   for i in range(count))


REPORT = ("<h1>Quarterly report</h1><p>The figures below cover the whole quarter.</p>"
          "<table><tr><td>Summary</td><td>short</td></tr>"
          f"<tr><td>{marked(0, 40, 1)}</td><td>notes</td></tr><tr><td>para40 closing row</td><td>end</td></tr></table>")
HEADED = ("<p>Before the table.</p><table><thead><tr><th>Name</th><th>Value</th></tr></thead><tbody>"
          f"<tr><td>{marked(0, 40, 2)}</td><td>a</td></tr><tr><td>{marked(40, 40, 3)}</td><td>b</td></tr>"
          f"<tr><td>{marked(80, 40, 4)}</td><td>c</td></tr></tbody></table>")


def words(pdf, tmp_path):
    """Every word of each page as (text, x, y) in points from the page's top-left corner (pdftotext -bbox)."""
    out = tmp_path / (Path(pdf).stem + "-bbox.html")
    subprocess.run(["pdftotext", "-bbox", str(pdf), str(out)], check=True, capture_output=True)
    pages = []
    for page in re.findall(r"<page[^>]*>(.*?)</page>", out.read_text(encoding="utf-8"), re.S):
        pages.append([(html.unescape(m.group(3)), float(m.group(1)), float(m.group(2)))
                      for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>', page)])
    return pages


def find(pages, text):
    """(page index, y) of the first word equal to `text`."""
    for i, page in enumerate(pages):
        for word, _, y in page:
            if word == text:
                return i, y
    raise AssertionError(f"{text!r} is not printed")




def render_both(qw, tmp_path, body, css=CSS):
    require("pdftotext", "pdfinfo", "qpdf", "chromium")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    chromium = render_chromium(body, css, tmp_path / "chromium.pdf")
    return ours, chromium


# (label, body, the word that begins the first tall row, which must stand where Chromium's does, and the words
# that begin later tall rows, each on the page where Chromium's is: their height on it depends on where the slices
# before them were cut, which differs where the two keep lines together differently)
START_CASES = [
    ("report table after a heading and a short row", REPORT, "para0", []),
    ("header and three tall rows after a paragraph", HEADED, "para0", ["para40", "para80"]),
    ("tall first row right after text",
     f"<p>Some text.</p><p>More text before the table.</p><table><tr><td>{marked(0, 40, 5)}</td></tr></table>",
     "para0", []),
]


@pytest.mark.parametrize("label,body,first,later", START_CASES, ids=[c[0] for c in START_CASES])
def test_tall_row_begins_below_the_rows_before_it(qw, tmp_path, label, body, first, later):
    ours, chromium = render_both(qw, tmp_path, body)
    assert_every_mark_once(ours, chromium)
    mine, theirs = words(ours, tmp_path), words(chromium, tmp_path)
    for word in [first, *later]:
        page, y = find(mine, word)
        their_page, their_y = find(theirs, word)
        assert page == their_page, f"{word} on page {page + 1}, Chromium's on page {their_page + 1}"
        if word == first:
            assert page == 0
            assert abs(y - their_y) <= 2 * PX, f"{word} at y {y:.2f} pt, Chromium's at {their_y:.2f} pt"
    assert page_count(ours) <= page_count(chromium) + 1, (page_count(ours), page_count(chromium))


@pytest.mark.parametrize("label,body", [
    ("alone in its table",
     f"<p>Before.</p><table><tr style='break-inside: avoid'><td>{marked(0, 50, 8)}</td></tr></table>"),
    ("below a short row",
     f"<p>Before.</p><table><tr><td>para100 short row</td></tr>"
     f"<tr style='break-inside: avoid'><td>{marked(0, 50, 9)}</td></tr></table>"),
], ids=["alone", "below a short row"])
def test_tall_row_that_avoids_breaks_inside_starts_the_next_page(qw, tmp_path, label, body):
    """Only rows free to break start in the room left: one that avoids breaks inside starts the next page (and is
    cut there all the same, as it cannot fit whole), as in Chromium."""
    ours, chromium = render_both(qw, tmp_path, body)
    assert_every_mark_once(ours, chromium)
    mine, theirs = words(ours, tmp_path), words(chromium, tmp_path)
    page, y = find(mine, "para0")
    their_page, their_y = find(theirs, "para0")
    assert page == their_page == 1, (page, their_page)
    assert abs(y - their_y) <= 2 * PX, (y, their_y)


def test_header_heads_every_page_of_the_sliced_rows(qw, tmp_path):
    """Chromium repeats the table's header on every page its rows reach, the pages inside a sliced row included;
    so do we, once per page and above the rows."""
    ours, chromium = render_both(qw, tmp_path, HEADED)
    assert_every_mark_once(ours, chromium)

    def pages_with_rows(pages):
        return [i for i, page in enumerate(pages) if any(re.fullmatch(r"para\d+", w) for w, _, _ in page)]

    def header_pages(pages):
        out = []
        for i, page in enumerate(pages):
            names = [y for w, _, y in page if w == "Name"]
            if names:
                assert len(names) == 1, f"the header is printed {len(names)} times on page {i + 1}"
                first_row = min(y for w, _, y in page if re.fullmatch(r"para\d+", w))
                assert names[0] < first_row, f"the header stands below the rows on page {i + 1}"
                out.append(i)
        return out

    mine, theirs = words(ours, tmp_path), words(chromium, tmp_path)
    assert header_pages(theirs) == pages_with_rows(theirs), "Chromium no longer repeats the header on every page"
    assert len(pages_with_rows(mine)) >= 4
    assert header_pages(mine) == pages_with_rows(mine)
    # The repeated header stands at the top of the page's frame, as Chromium's does.
    their_top = [y for w, _, y in theirs[1] if w == "Name"][0]
    for i in pages_with_rows(mine)[1:]:
        top = [y for w, _, y in mine[i] if w == "Name"][0]
        assert abs(top - their_top) <= 2 * PX, (i + 1, top, their_top)


def test_slicing_costs_grow_linearly_with_the_rows():
    """Every row of the table is taller than a page: each slice hands on the same flat rest, so four times the
    rows cost about four times the time (CPU time of fresh processes, the lowest of three runs each) and stay
    within a memory cap."""
    from bounded import render_cpu_seconds

    def cpu(n):
        rows = (f"rows = ''.join(f\"<tr><td><div style='height: 260px'>row{{i}}</div></td></tr>\" "
                f"for i in range({n}))\nhtml = f'<html><body><table>{{rows}}</table></body></html>'\n")
        return render_cpu_seconds(rows, "@page { size: 200px 200px; margin: 10px } body { margin: 0 }",
                                  memory_mb=768, cpu_seconds=60)

    # The sizes take turns, so that a change in the machine's load weighs on both alike.
    runs = [(cpu(1000), cpu(4000)) for _ in range(3)]
    small, large = min(r[0] for r in runs), min(r[1] for r in runs)
    # 4.0-4.3 on a quiet machine; the bound is the one of the other long-table and list growth checks, which
    # holds under a loaded CI machine's cache effects and still fails a cost that grows with the square (16x).
    assert large <= 8 * max(small, 0.05), (small, large)


def test_footer_ends_every_page_of_the_sliced_rows(qw, tmp_path):
    """Chromium repeats the table's footer at the foot of every page its rows reach; so do we, once per page and
    below the rows, the pages that a tall row is cut across included."""
    body = (f"<p>Before.</p><table><tfoot><tr><td>Totals</td></tr></tfoot><tr><td>{marked(0, 60, 10)}</td></tr>"
            "<tr><td>para60 after</td></tr></table>")
    ours, chromium = render_both(qw, tmp_path, body)
    assert_every_mark_once(ours, chromium)

    def footed_pages(pages):
        out, with_rows = [], []
        for i, page in enumerate(pages):
            rows = [y for w, _, y in page if re.fullmatch(r"para\d+", w)]
            totals = [y for w, _, y in page if w == "Totals"]
            if rows:
                with_rows.append(i)
            if totals:
                assert len(totals) == 1, f"the footer is printed {len(totals)} times on page {i + 1}"
                assert rows and totals[0] > max(rows), f"the footer stands above rows on page {i + 1}"
                out.append(i)
        return out, with_rows

    mine, theirs = words(ours, tmp_path), words(chromium, tmp_path)
    footed, with_rows = footed_pages(theirs)
    assert footed == with_rows, "Chromium no longer repeats the footer on every page"
    footed, with_rows = footed_pages(mine)
    assert len(with_rows) >= 3 and footed == with_rows
