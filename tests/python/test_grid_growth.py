"""Long grids cut over many pages cost time in proportion to their rows, whatever their row tracks.

Each page cuts the grid, and what is left is measured again to place it on the next page: measuring every row
still to come on every page made a grid of thousands of rows cost the square of its length (4,000 rows about
twelve times 1,000). The rows' heights are now kept across the cuts in one store the rests share, and the rests
share the items and row tracks they keep instead of copying them, so a page costs the rows it shows: for auto
rows, for rows spanned by items, for fixed, `minmax()` and `fr` rows, in a grid of definite height, and when rows
are cut inside (cells of paragraphs).

The growth checks render N and 4N rows in fresh bounded children (CPU time, not wall-clock time); linear work
gives a ratio of 4, quadratic 16. Each size is timed three times and the fastest counts. Measured on a shared
machine (load about 20) every shape is at 4.3-5.3 now (4.0-4.1 in instructions, callgrind), and up to 6.8 in a
full parallel test run beside a CI build (the N-row render takes only about 0.2 s there); before, the auto-row
shapes were at 4.4-4.9 and the others at 9.8-15.7. The bound is 8: above what linear work measures under load,
below every shape of the old build but the auto rows (which were linear already).

The kept heights are judged against the layout that measures everything again: a render with the layout trace on
(which lays out every remaining row on each page, as before) makes the same PDF, byte for byte, for every shape.
"""

import re
import subprocess

import pytest

from bounded import render_growth_seconds
from engine_options import render_plain_and_traced
from test_render_compare import render_ours, require

def grid(style, cells):
    """Python that sets `html` to a grid of the given style whose cells `cells` (Python, from n) makes."""
    return (f'cells = {cells}\n'
            f'html = "<html><body><div style=\'display: grid; {style}\'>" + cells + "</div></body></html>"')


WORDS = 'w = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")\n'

GROWTH_CASES = [
    # (label, Python that sets `html` from n)
    ("two columns, a length and 1fr",
     grid("grid-template-columns: 100px 1fr", '"".join(f"<div>a{i}</div><div>b {i} words</div>" for i in range(n))')),
    ("definition list, its label column max-content",
     'rows = "".join(f"<dt>Label {i}</dt><dd>value {i} with a few words</dd>" for i in range(n))\n'
     'html = "<html><body><dl style=\'display: grid; grid-template-columns: max-content 1fr\'>" + rows + "</dl>'
     '</body></html>"'),
    ("every 7th item spanning 3 rows",
     grid("grid-template-columns: 1fr 1fr 1fr",
          '"".join(f"<div style=\'grid-row: span 3\'>tall {i}</div>" if i % 7 == 0 else f"<div>cell {i}</div>"'
          ' for i in range(3 * n))')),
    ("fixed rows, repeat(N, 40px)",
     'style = f"grid-template-columns: 8em 1fr; grid-template-rows: repeat({n}, 40px)"\n'
     'rows = "".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n))\n'
     'html = f"<html><body><div style=\'display: grid; {style}\'>{rows}</div></body></html>"'),
    ("minmax(2em, auto) rows",
     grid("grid-template-columns: 8em 1fr; grid-auto-rows: minmax(2em, auto)",
          '"".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n))')),
    ("1fr rows inside a definite height",
     'rows = "".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n))\n'
     'html = (f"<html><body><div style=\'display: grid; grid-template-columns: 8em 1fr; grid-auto-rows: 1fr;'
     ' height: {2 * n}em\'>{rows}</div></body></html>")'),
    ("cells of paragraphs, rows cut inside",
     WORDS + grid("grid-template-columns: 8em 1fr; gap: 4pt",
                  '"".join(f"<div>term {i}</div><div>" + " ".join(w[(i + k) % 8] for k in range(12 + i % 40))'
                  ' + "</div>" for i in range(n // 4))')),
]


@pytest.mark.parametrize("label,make", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_four_times_the_rows_cost_about_four_times_the_time(label, make):
    small, large = render_growth_seconds(make, "body { font-size: 10px }", 1_000)
    assert large <= 8 * max(small, 0.05), (label, small, large)


def test_a_long_grid_cut_over_pages_keeps_every_cell_once_in_order(qw, tmp_path):
    """The kept row heights place every row: each cell's text comes out once, in order, over many pages, with a
    forced break inside the grid moving the rows after it to a new page."""
    require("pdftotext", "pdfinfo")
    rows = []
    for i in range(400):
        style = " style='break-before: page'" if i == 250 else ""
        rows.append(f"<div{style}>k{i}</div><div{style}>v{i} text</div>")
    html = ("<html><body><div style='display: grid; grid-template-columns: max-content 1fr; gap: 2pt'>"
            + "".join(rows) + "</div></body></html>")
    css = "body { font-family: 'DejaVu Sans'; font-size: 11pt }"
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:"))) >= 8, info
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert text.split() == [word for i in range(400) for word in (f"k{i}", f"v{i}", "text")]
    # The row after the forced break opens a page.
    assert any(page.split()[:1] == ["k250"] for page in text.split("\f"))


def html_of(make, n):
    """The document a growth case makes for n."""
    scope = {"n": n}
    exec(make, scope)
    return scope["html"]


def page_count(pdf):
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


@pytest.mark.parametrize("label,make", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_every_grid_shape_prints_each_cell_once(qw, tmp_path, label, make):
    """Cut over many pages, each shape's cells come out once each (pdftotext), in document order except where
    items span rows (a spanning item's text stands beside the rows it covers)."""
    require("pdftotext", "pdfinfo")
    html = html_of(make, 400)
    pdf = render_ours(qw, html, "body { font-family: 'DejaVu Sans'; font-size: 10pt }", tmp_path / "ours.pdf")
    assert page_count(pdf) >= 3
    expected = re.sub(r"<[^>]+>", " ", html).split()
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    if "span" in label:
        assert sorted(text.split()) == sorted(expected)
    else:
        assert text.split() == expected


BREAKS = ('rows = "".join((f"<div style=\'break-before: page\'>k{i}</div>" if i % 97 == 50 else f"<div>k{i}</div>")'
          ' + f"<div>v{i} text</div>" for i in range(n))\n')
JUDGE_CASES = GROWTH_CASES + [
    ("fixed rows and forced breaks", BREAKS +
     'html = (f"<html><body><div style=\'display: grid; grid-template-columns: 8em 1fr; row-gap: 3px;'
     ' grid-template-rows: repeat({n // 2}, 30px)\'>{rows}</div></body></html>")'),
    ("spans across forced breaks",
     grid("grid-template-columns: 1fr 1fr 1fr; gap: 4px",
          '"".join(f"<div style=\'grid-row: span 4; break-before: page\'>s{i}</div>" if i % 61 == 30 else '
          'f"<div style=\'grid-row: span 3\'>t{i} {\'long words here \' * (i % 5)}</div>" if i % 7 == 0 else '
          'f"<div>c{i}</div>" for i in range(3 * n))')),
    ("one column of fixed rows cut inside their paragraphs", WORDS +
     grid("grid-template-columns: 1fr; grid-auto-rows: 300px",
          '"".join("<div>" + " ".join(w[(i + k) % 8] for k in range(150)) + "</div>" for i in range(n // 8))')),
]


@pytest.mark.parametrize("label,make", JUDGE_CASES, ids=[c[0] for c in JUDGE_CASES])
def test_kept_row_heights_place_rows_as_measuring_everything_again_does(qw, tmp_path, label, make):
    """With the layout trace on, a grid's rests lay out every row still to come on each page instead of taking
    the kept heights; both renders make the same PDF."""
    html = html_of(make, 600)
    css = "body { font-family: 'DejaVu Sans'; font-size: 10pt }"

    kept, measured = render_plain_and_traced(qw, html, css, tmp_path / "perf.log")
    assert kept == measured, label


def test_rows_of_minmax_tracks_keep_their_least_height_on_every_page(qw, tmp_path):
    """`grid-auto-rows: minmax(3em, auto)`: a row of one short line is 3em high on every page the grid runs over,
    and a row whose content is taller grows to it (word tops from pdftotext -bbox)."""
    require("pdftotext")
    long = " ".join(["several words of a longer cell"] * 12)
    rows = "".join(f"<div>k{i}</div><div>{long if i % 10 == 5 else f'v{i}'}</div>" for i in range(120))
    html = ("<html><body><div style='display: grid; grid-template-columns: 6em 1fr; "
            f"grid-auto-rows: minmax(3em, auto)'>{rows}</div></body></html>")
    pdf = render_ours(qw, html, "body { font-family: 'DejaVu Sans'; font-size: 10pt }", tmp_path / "ours.pdf")
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    tops = {}  # row -> (page, yMin of its key)
    page = -1
    for line in out.splitlines():
        if "<page " in line:
            page += 1
        elif m := re.search(r'<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">k(\d+)</word>', line):
            assert int(m.group(2)) not in tops
            tops[int(m.group(2))] = (page, float(m.group(1)))
    assert sorted(tops) == list(range(120))
    assert page >= 3
    steps = {i: tops[i + 1][1] - tops[i][1] for i in range(119) if tops[i + 1][0] == tops[i][0]}
    assert len(steps) >= 100
    for i, step in steps.items():
        if i % 10 == 5:
            assert step > 40, (i, step)  # four lines and more
        else:
            assert abs(step - 30) < 0.1, (i, step)


@pytest.mark.parametrize("rows", ["grid-auto-rows: 1fr", "grid-auto-rows: minmax(auto, 1fr)", "grid-auto-rows: auto"],
                         ids=["1fr", "minmax(auto, 1fr)", "auto rows stretched"])
def test_rows_of_a_grid_of_definite_height_keep_their_share_over_the_pages(qw, tmp_path, rows):
    """A grid of definite height taller than a page gives each of its 200 rows the share of its height that the
    whole box gives it (2em, 20pt: `fr` rows, or auto rows stretched by align-content), on the first page as on the
    later ones: every key comes out once and in order (pdftotext -bbox), one row height below the one before it
    on its page (a pixel and a half either way), and the paragraph after the grid below its last row. (The first
    page used to cut the rows at their content height and draw them at the page's share, past its bottom: the
    last rows were lost.)"""
    require("pdftotext")
    n = 200
    cells = "".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n))
    html = ("<html><body><p>before</p><div style='display: grid; grid-template-columns: 8em 1fr; "
            f"{rows}; height: {2 * n}em'>{cells}</div><p>after</p></body></html>")
    pdf = render_ours(qw, html, "body { font-family: 'DejaVu Sans'; font-size: 10pt }", tmp_path / "ours.pdf")
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    tops = []  # (page, yMin, word) of the keys and the paragraphs around the grid
    page = -1
    for line in out.splitlines():
        if "<page " in line:
            page += 1
        elif m := re.search(r'yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">(k\d+|before|after)</word>', line):
            tops.append((page, float(m.group(1)), m.group(2)))
    assert [word for _, _, word in tops] == ["before"] + [f"k{i}" for i in range(n)] + ["after"]
    assert page >= 4
    keys = tops[1:-1]
    steps = [b[1] - a[1] for a, b in zip(keys, keys[1:]) if a[0] == b[0]]
    assert len(steps) >= n - 10
    # A line's baseline snaps to the pixel grid, and each rest shares what its box has left (a whole row less the
    # room left at its page's foot, spread over the rows after it): within a pixel and a half.
    assert all(18.5 <= step <= 21.5 for step in steps), sorted(steps)[:3] + sorted(steps)[-3:]
    last, after = keys[-1], tops[-1]
    assert after[0] > last[0] or after[1] >= last[1] + 19, (last, after)
