"""Auto-width tables whose cells hold sentences, rendered end to end and judged against headless Chromium.

A table without a width is as wide as its columns need up to the page, and its cells wrap: every word of our
print starts within 2 px (at 96 dpi) of where Chromium's print of the same HTML starts it (pdftotext -bbox), on
the same page. Every word lies inside the page area, the text keeps its size (the words' heights equal
Chromium's), and page finishing never shrinks the document (QUIREWELL_PAGE_SHRINK_DEBUG stays silent), for one,
two and four sentence columns, collapsed borders, a caption with a thead, a sentence inside an inline element in a
full-width table, and a general index of two list columns. A table of 1,000 sentence columns still renders
within a memory and CPU bound.
"""

import random
import re
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, render_chromium, require

FONTS = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf")
PAGE = "@page { size: A5; margin: 1cm } body { font: 11pt/14pt 'DejaVu Sans' } "
A5 = (419.528, 595.276)
MARGIN = 28.346
TOLERANCE = 1.5  # 2 px at 96 dpi, in points

LOREM = ("pulvinar non pellentesque nisi nascetur elementum platea turpis eu et a mauris etiam vel phasellus massa "
         "cum habitasse augue sagittis penatibus auctor aenean in porta tincidunt lorem ipsum dolor sit amet "
         "consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore magna aliqua enim ad minim veniam "
         "quis nostrud exercitation ullamco laboris").split()


def sentence(rnd, words):
    text = " ".join(rnd.choice(LOREM) for _ in range(words))
    return text[0].upper() + text[1:] + "."


def render_ours(qw, body, css, path, monkeypatch, capfd):
    """Our print, with the shrink diagnostic switched on: returns the PDF path and whether any page shrank."""
    monkeypatch.setenv("QUIREWELL_PAGE_SHRINK_DEBUG", "")
    capfd.readouterr()
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONTS:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>",
                                                                           css, None))))
    shrink_lines = [line for line in capfd.readouterr().err.splitlines() if "quirewell page shrink" in line]
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path, shrink_lines


def pages_and_words(pdf):
    """[(page width, page height, [(word, xMin, yMin, xMax, yMax)])] of every page, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    pages = []
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', out, re.S):
        words = [(m.group(5), *(float(m.group(i)) for i in range(1, 5)))
                 for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">'
                                      r'([^<]*)</word>', page.group(3))]
        pages.append((float(page.group(1)), float(page.group(2)), words))
    return pages


def assert_prints_like_chromium(qw, tmp_path, monkeypatch, capfd, body, css):
    require("chromium", "pdftotext", "qpdf")
    ours, shrink_lines = render_ours(qw, body, css, tmp_path / "ours.pdf", monkeypatch, capfd)
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert shrink_lines == [], "page finishing shrank the document: " + "\n".join(shrink_lines)
    mine, reference = pages_and_words(ours), pages_and_words(theirs)
    for number, ((w, h, words), (_, _, expected)) in enumerate(zip(mine, reference), 1):
        assert abs(w - A5[0]) < 0.01 and abs(h - A5[1]) < 0.01, (number, w, h)
        assert sorted(t for t, *_ in words) == sorted(t for t, *_ in expected), f"page {number}: the same words"
        # pdftotext may read side-by-side cells in another order: each of our words is paired with a word of the
        # same text at Chromium's position.
        unmatched = list(expected)
        for text, x0, y0, x1, y1 in words:
            near = [e for e in unmatched
                    if e[0] == text and abs(x0 - e[1]) <= TOLERANCE and abs(y0 - e[2]) <= TOLERANCE]
            assert near, (number, text, (x0, y0), [e for e in expected if e[0] == text])
            _, _, ey0, _, ey1 = near[0]
            unmatched.remove(near[0])
            # The same text size: a shrunk page would give shorter word boxes.
            assert abs((y1 - y0) - (ey1 - ey0)) <= 0.3, (number, text, y1 - y0, ey1 - ey0)
            assert MARGIN - 0.5 <= x0 and x1 <= A5[0] - MARGIN + 0.5, (number, text, x0, x1)
            assert MARGIN - 0.5 <= y0 and y1 <= A5[1] - MARGIN + 0.5, (number, text, y0, y1)
    return mine


def sentence_rows(seed, rows, columns, words=18):
    rnd = random.Random(seed)
    return "".join("<tr>" + "".join(f"<td>{sentence(rnd, words)}</td>" for _ in range(columns)) + "</tr>"
                   for _ in range(rows))


CASES = [
    ("one sentence column", "<table>" + sentence_rows(1, 2, 1, 40) + "</table>", ""),
    ("two sentence columns",
     "<table><tr><td>Pulvinar non pellentesque pellentesque nisi nascetur elementum platea turpis, eu, pulvinar et, "
     "a mauris, etiam vel.</td><td>Phasellus massa cum, habitasse augue sagittis, turpis penatibus auctor sagittis "
     "aenean in, porta tincidunt.</td></tr></table>", ""),
    ("four sentence columns", "<table>" + sentence_rows(4, 2, 4, 14) + "</table>", ""),
    ("collapsed borders", "<table class='grid'>" + sentence_rows(5, 3, 2) + "</table>",
     ".grid { border-collapse: collapse } .grid td { border: 1px solid #333; padding: 3pt 5pt; vertical-align: top }"),
    ("a caption and a thead",
     "<table><caption>Figures of the year, by region</caption><thead><tr><th>Region</th><th>Summary</th>"
     "<th>Outlook</th></tr></thead><tbody>" + sentence_rows(6, 4, 3, 12) + "</tbody></table>",
     "th { text-align: left }"),
]


@pytest.mark.parametrize("label,body,css", CASES, ids=[c[0] for c in CASES])
def test_sentence_cells_wrap_as_in_chromium_at_full_size(qw, tmp_path, monkeypatch, capfd, label, body, css):
    body = "<p>This paragraph should print at 11 pt.</p>" + body
    pages = assert_prints_like_chromium(qw, tmp_path, monkeypatch, capfd, body, PAGE + css)
    lines = {round(y0) for _, _, words in pages for _, _, y0, _, _ in words}
    assert len(lines) > 3, "the cells wrapped onto several lines"


def test_sentence_inside_an_inline_element_wraps_in_a_full_width_table(qw, tmp_path, monkeypatch, capfd):
    """A 60-word sentence inside <em> in a table of width 100%: every word prints, wrapped inside the page, as the
    same sentence does as plain text."""
    rnd = random.Random(60)
    text = sentence(rnd, 60)
    body = (f"<table style='width: 100%'><tr><td>Note</td><td><em>{text}</em></td></tr>"
            f"<tr><td>Plain</td><td>{text}</td></tr></table>")
    pages = assert_prints_like_chromium(qw, tmp_path, monkeypatch, capfd, body, PAGE)
    printed = [word for _, _, words in pages for word, *_ in words]
    assert len(printed) == 2 + 2 * 60


def index_column(seed, entries):
    rnd = random.Random(seed)
    items = []
    for i in range(entries):
        name = f"{rnd.choice(LOREM)}_{rnd.choice(LOREM)}()"
        subs = "".join(f"<li><a href='#e{i}-{j}'>{rnd.choice(LOREM)} {rnd.choice(LOREM)} (module {j})</a></li>"
                       for j in range(1 + i % 3))
        items.append(f"<li>{name}<ul>{subs}</ul></li>")
    return "<ul>" + "".join(items) + "</ul>"


def test_general_index_of_two_list_columns_prints_every_entry(qw, tmp_path, monkeypatch, capfd):
    """A generated index: one row of two 33% columns, each a list without markers whose items hold sub-lists.
    The left column takes its share, not its unwrapped width; the width beyond the two shares is split evenly, as
    Chromium splits it; every entry of the right column prints. (A line height of whole CSS pixels keeps the list
    lines off the pixel grid's rounding.)"""
    css = PAGE + ("body { line-height: 15pt } table.index { width: 100% } "
                  "table.index td { width: 33%; vertical-align: top } "
                  "table.index ul { margin: 0; list-style-type: none } table.index td > ul { padding-left: 0 }")
    body = (f"<h1>Index</h1><table class='index'><tr><td>{index_column(1, 7)}</td>"
            f"<td>{index_column(3, 7)}</td></tr></table>")
    pages = assert_prints_like_chromium(qw, tmp_path, monkeypatch, capfd, body, css)
    printed = [word for _, _, words in pages for word, *_ in words]
    assert sum(word.endswith("()") for word in printed) == 14, "every entry of both columns printed"


def test_a_thousand_sentence_columns_stay_bounded():
    """Hostile width: 1,000 sentence columns in one table. The columns cannot fit, so the page shrinks, but the
    render ends within a memory and CPU bound."""
    from bounded import assert_bounded

    assert_bounded(
        f"""
import sys
sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
from engine_options import new_engine
from test_table_wrap import sentence_rows
engine = new_engine(qw)
html = "<html><body><table>" + sentence_rows(1000, 2, 1000, 12) + "</table></body></html>"
""",
        """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
print(pdf[:5].decode())
""",
        memory_mb=512, cpu_seconds=30, expect_stdout="%PDF-\n")


def test_a_long_table_grows_linearly_with_its_rows():
    """A table of 40,000 rows runs over about a thousand pages; each page's fragment must not walk the rows still
    to come (their count, column count, forced breaks or widths). 4N rows cost about four times N, not sixteen."""
    from bounded import render_cpu_seconds

    def cost(n):
        html = f"""
rows = "".join(f"<tr><td>row {{i}}</td><td>{{i * 7 % 1000}}.00</td></tr>" for i in range({n}))
html = "<html><body><table>" + rows + "</table></body></html>"
"""
        return render_cpu_seconds(html, "", memory_mb=1024, cpu_seconds=120)

    small = min(cost(10_000) for _ in range(2))
    large = min(cost(40_000) for _ in range(2))
    # Quadratic growth gives 16; the old per-page walks gave more than 14 at these sizes.
    assert large <= 8 * max(small, 0.05), (small, large)
