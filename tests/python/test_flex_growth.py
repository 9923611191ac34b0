"""Long flex containers cut over many pages cost time in proportion to their items.

Each page cuts the container, and what is left is measured again to place it on the next page, once against no
height limit (its box lays out what is left) and once against the page's room. Both measured every item still to
come on every page, so a column of N items (the shape documentation themes wrap a whole page body in) or a
wrapping row (of short items, or of items taller than a page, each cut inside) cost the square of its length: N -> 4N took 14-16 times as long (10,000 one-line items: 4.3 s, 40,000:
61 s). The rests now share a memo of their lines (the forced breaks between them and the heights still to come,
worked out once) and a container against a definite height is known to take all of it, so a page costs the items
it shows.

The growth check renders N and 4N items in fresh bounded children (CPU time, not wall-clock time), three times each,
the sizes taking turns, and keeps the fastest: linear work gives a ratio of 4, quadratic 16. On a shared machine
(load about 14) the fixed build measures 4.2-4.4, the old build 12-19; the bound is 8.

Rows nested in rows cost time in proportion to their depth: each row measured its items at their base widths and
again at their shrunk widths, kept one layout, and asked the row inside it for its min-content width at its own
width, so the rows below were laid out at about as many widths as there are levels, and each question walked every
level below. Items are now measured once, at their final widths, and a container keeps its intrinsic widths (once
for every containing width when nothing in it refers to that width).

The memo is judged against the layout that measures everything again: with the layout trace on, a container's
wrap lays out every item still to come on each page, as before, and the PDF is the same, byte for byte.
"""

import re
import subprocess

import pytest

from bounded import render_growth_seconds
from engine_options import render_plain_and_traced
from test_render_compare import render_ours, require

COLUMN = ('items = "".join(f"<div>word {i}</div>" for i in range(n))\n'
          'html = "<html><body><div style=\'display: flex; flex-direction: column\'>" + items + "</div></body></html>"')
# Three items to a line, so the row runs over many pages at a small N.
WRAP = ('items = "".join(f"<div style=\'width: 30%\'>word {i}</div>" for i in range(n))\n'
        'html = "<html><body><div style=\'display: flex; flex-wrap: wrap\'>" + items + "</div></body></html>"')

# Items of about 1.5 pages, each alone in its line: every page cuts one inside.
TALL = ('items = "".join(f"<div style=\'width: 100%\'>item {i} " + "lorem ipsum dolor sit amet " * 300 + "</div>"'
        ' for i in range(n))\n'
        'html = "<html><body><div style=\'display: flex; flex-wrap: wrap\'>" + items + "</div></body></html>"')

# Every hundredth item calls a footnote: each page asked the rest of the column for its footnotes, item by item.
NOTES = ('items = "".join(f"<div>word {i}" + (f"<span style=\'float: footnote\'>note {i}</span>" if i % 100 == 0'
         ' else "") + "</div>" for i in range(n))\n'
         'html = "<html><body><div style=\'display: flex; flex-direction: column\'>" + items + "</div></body></html>"')

# Every item calls a footnote, on small pages: a column against the page's room reports that room as its height,
# so the page's split asked it for every footnote still ahead, copied and measured them, to see that they do not fit.
EVERY_NOTE = ('css = "@page { size: 240pt 200pt; margin: 10pt } body { font-size: 10pt }"\n'
              'items = "".join(f"<div>word {i}<span style=\'float: footnote\'>note {i}</span></div>"'
              ' for i in range(n))\n'
              'html = "<html><body><div style=\'display: flex; flex-direction: column\'>" + items'
              ' + "</div></body></html>"')

# Rows nested n deep, a word at each level (a CMS's nested layout rows): each row measured its inner row at the
# row's base width and again at its shrunk width, and kept one layout, so the rows below were laid out at about n
# widths a level, and each level's min-content question at its own width walked every level below it (128 deep:
# 25 s). Within the tree builder's depth bound.
NESTED_ROWS = 'html = "<div style=\'display: flex\'>word " * n + "end" + "</div>" * n'

GROWTH_CASES = [
    # (label, Python that sets `html` (and may set `css`) from n, n)
    ("rows nested n deep, a word at each level", NESTED_ROWS, 128),
    ("column of one-line items", COLUMN, 3_000),
    ("column of one-line items, every hundredth calling a footnote", NOTES, 10_000),
    ("column of one-line items, each calling a footnote", EVERY_NOTE, 600),
    ("wrapping row, three items to a line", WRAP, 2_000),
    ("wrapping row of items taller than a page", TALL, 25),
]


@pytest.mark.parametrize("label,make,n", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_four_times_the_items_cost_about_four_times_the_time(label, make, n):
    small, large = render_growth_seconds(make, "body { font-size: 10pt }", n)
    assert large <= 8 * max(small, 0.05), (label, small, large)


WORDS = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")


def words(i, count):
    return " ".join(WORDS[(i + k) % 8] for k in range(count))


def column_items(n):
    """Items of a column: one-line items, a paragraph of about a page every 41st (cut inside), a forced break
    before every 97th, a positioned item every 53rd."""
    out = []
    for i in range(n):
        if i % 97 == 50:
            out.append(f"<div style='break-before: page'>b{i} {words(i, 3)}</div>")
        elif i % 41 == 20:
            out.append(f"<div>p{i} {words(i, 600)}</div>")
        elif i % 53 == 7:
            out.append(f"<div style='position: absolute; left: 0'>a{i}</div>")
        else:
            out.append(f"<div>w{i} {words(i, 2)}</div>")
    return "".join(out)


def wrap_items(n):
    """Items of a wrapping row: widths of 10-70%, a forced break before every 61st."""
    return "".join(f"<div style='width: {10 + i % 7 * 10}%{'; break-before: page' if i % 61 == 30 else ''}'>"
                   f"{'b' if i % 61 == 30 else 'r'}{i} {words(i, 2)}</div>" for i in range(n))


COLUMN_BODY = ("<div style='display: flex; flex-direction: column; row-gap: 3px; position: relative'>"
               + column_items(700) + "</div>")
WRAP_BODY = "<div style='display: flex; flex-wrap: wrap; gap: 4px 2px'>" + wrap_items(1500) + "</div>"

JUDGE_CASES = [
    ("column: cut paragraphs, forced breaks, positioned items, gaps", COLUMN_BODY),
    ("column of items that grow and shrink inside a box with padding",
     "<div style='display: flex; flex-direction: column; row-gap: 2px; padding: 6px; border: 1px solid'>"
     + "".join(f"<div style='flex: 1 1 auto'>g{i} {words(i, 4)}</div>" for i in range(900)) + "</div>"),
    ("wrapping row: widths 10-70%, forced breaks, gaps", WRAP_BODY),
    ("wrapping row: items taller than a page, each alone in its line, between short ones",
     "<div style='display: flex; flex-wrap: wrap; row-gap: 2px; border: 1px solid'>"
     + "".join(f"<div style='width: 100%'>t{i} {words(i, 900 + 37 * i)}</div>" if i % 5 == 2 else
               f"<div style='width: 30%'>s{i} {words(i, 3)}</div>" for i in range(60)) + "</div>"),
    ("wrapping row of growing items",
     "<div style='display: flex; flex-wrap: wrap; row-gap: 3px; padding: 4px; border: 1px solid'>"
     + "".join(f"<div style='flex: 1 1 9em'>f{i} {words(i, 1 + i % 5)}</div>" for i in range(1500)) + "</div>"),
]

CSS = "body { font-family: 'DejaVu Sans'; font-size: 10pt }"


@pytest.mark.parametrize("label,body", JUDGE_CASES, ids=[c[0] for c in JUDGE_CASES])
def test_kept_lines_place_items_as_measuring_everything_again_does(qw, tmp_path, label, body):
    """With the layout trace on, a container's rests lay out every item still to come on each page instead of
    taking the memo; both renders make the same PDF."""
    html = f"<html><body>{body}</body></html>"

    kept, measured = render_plain_and_traced(qw, html, CSS, tmp_path / "perf.log")
    assert kept == measured, label


def page_texts(pdf):
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    return text.split("\f")


@pytest.mark.parametrize("body,count,positioned", [
    (COLUMN_BODY, 700, {i for i in range(700) if i % 53 == 7 and i % 97 != 50 and i % 41 != 20}),
    (WRAP_BODY, 1500, set()),
], ids=["column", "wrapping row"])
def test_a_long_container_prints_every_item_once_in_order(qw, tmp_path, body, count, positioned):
    """Cut over many pages, every item's text comes out once (pdftotext), in document order but for the
    positioned items (drawn with the fragment they stand in), and each forced break opens a page."""
    require("pdftotext", "qpdf")
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    pages = page_texts(pdf)
    assert len(pages) >= 10
    marks = [[int(m.group(1)) for m in re.finditer(r"\b[wbpar](\d+)\b", page)] for page in pages]
    found = [i for page in marks for i in page]
    assert sorted(found) == list(range(count))
    in_flow = [i for i in found if i not in positioned]
    assert in_flow == sorted(in_flow)
    assert sorted(" ".join(pages).split()) == sorted(re.sub(r"<[^>]+>", " ", body).split())
    # The line that holds an item with a forced break before it opens a page (in a row, the break comes before
    # the line the item stands in).
    forced = [i for i in range(count) if f">b{i} " in body]
    first_lines = set()
    for page in pages:
        lines = [line for line in page.splitlines() if re.search(r"\b[wbpr]\d+\b", line)]
        if lines:
            first_lines.update(int(m.group(1)) for m in re.finditer(r"\b[wbpr](\d+)\b", lines[0]))
    assert forced and set(forced) <= first_lines, (forced, sorted(first_lines))


def test_a_column_of_paragraphs_taller_than_a_page_prints_every_word(qw, tmp_path):
    """Paragraphs of one to two pages in a column, each with a wide bottom margin: a paragraph's last part taller
    than the page by its margin only opens a page it cannot be cut on. It goes there whole (the margin overflows)
    and the cut comes after it; the column used to go there whole instead and drew every later paragraph below the
    page."""
    require("pdftotext", "qpdf")
    paragraphs = [f"<p style='margin: 0 0 150pt'>start{i} {words(i, 1200 + 170 * i)} end{i}</p>" for i in range(8)]
    body = "<div style='display: flex; flex-direction: column'>" + "".join(paragraphs) + "</div>"
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    assert " ".join(page_texts(pdf)).split() == re.sub(r"<[^>]+>", " ", body).split()


def noted_items(count):
    """Items of 3 words, every tenth of 40, every fifth ending in a footnote call whose body is `nI`, the word
    before it `eI`."""
    out = []
    for i in range(count):
        note = f"<span style='float: footnote'>n{i} body</span>" if i % 5 == 0 else ""
        out.append(f"<div>w{i} {words(i, 40 if i % 10 == 0 else 3)} e{i} {note}</div>")
    return "".join(out)


@pytest.mark.parametrize("style", ["flex-direction: column", "flex-wrap: wrap"], ids=["column", "wrapping row"])
def test_footnotes_of_a_long_container_come_out_once_on_the_page_of_their_call(qw, tmp_path, style):
    """Cut over many pages, inside items and between them, a container's rests read their footnotes from the items
    they hold: every note body comes out once, in order, on the page whose text holds the word before its call."""
    require("pdftotext")
    body = f"<div style='display: flex; {style}'>{noted_items(600)}</div>"
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    # In content order: a page's notes are drawn after its text.
    pages = subprocess.run(["pdftotext", "-raw", str(pdf), "-"], capture_output=True, text=True,
                           check=True).stdout.split("\f")
    assert len(pages) >= 6
    note_pages = [(int(m.group(1)), p) for p, page in enumerate(pages) for m in re.finditer(r"\bn(\d+) body\b", page)]
    assert [i for i, _ in note_pages] == list(range(0, 600, 5))
    call_pages = {int(m.group(1)): p for p, page in enumerate(pages) for m in re.finditer(r"\be(\d+)\b", page)}
    assert all(call_pages[i] == p for i, p in note_pages), [(i, p, call_pages[i]) for i, p in note_pages
                                                           if call_pages[i] != p]
