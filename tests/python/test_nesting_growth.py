"""Deeply nested and long lists cost time in proportion to their size.

Each page cuts a list where the page ends: the cut used to copy every item still to come (a long list cost the
square of its length) and, down nested items, to copy the rest of the chain at every level and to ask each level
for the baselines and break rules of everything below it (lists nested N deep cost about N cubed).

The growth checks render N and 4N in fresh bounded children (CPU time, not wall-clock time); linear work gives a
ratio of 4, quadratic 16. The bound is 10: a loaded machine's cache misses raise the larger render's cost
(4.4-4.5 quiet, past 4.8 beside ten other renders, 8.01 once in a full test run beside a CI build), and the old
cost is still above it (one list of 10,000 and 40,000 items: 12.8); `bench/growth_pairs.py` measures the ratio
itself.
"""

import subprocess

import pytest

from bounded import render_cpu_seconds
from test_render_compare import render_ours, require

GROWTH_CASES = [
    # (label, N, Python that sets `html` from n, css)
    ("unordered lists nested n deep", 1000, 'html = "<ul><li>item " * n', ""),
    ("ordered lists nested n deep, closed", 1000, 'html = "<ol><li>item " * n + "</li></ol>" * n', ""),
    ("one list of n items", 10_000,
     'html = "<ul>" + "".join(f"<li>item {i}</li>" for i in range(n)) + "</ul>"', ""),
]


@pytest.mark.parametrize("label,n,make,css", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_four_times_the_input_costs_about_four_times_the_time(label, n, make, css):
    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}\n", css, memory_mb=1024, cpu_seconds=120)

    small = min(cost(n) for _ in range(2))
    large = min(cost(4 * n) for _ in range(2))
    assert large <= 10 * max(small, 0.05), (label, small, large)


def test_nested_items_cut_across_pages_keep_every_word_and_number_in_order(qw, tmp_path):
    """Items nested ten deep, each with a paragraph long enough that the cuts fall inside items at every level:
    the moving cut must neither lose nor repeat a word, and each number is drawn once, on its item's first part."""
    require("pdftotext", "qpdf")
    depth = 10
    texts = [" ".join(f"d{level}w{k}" for k in range(90)) for level in range(depth)]
    html = "<html><body>" + "".join(f"<ol start={level + 1}><li>{text}" for level, text in enumerate(texts))
    html += "</li></ol>" * depth + "</body></html>"
    css = "body { font-family: 'DejaVu Sans'; font-size: 24pt } ol { padding-left: 20pt }"
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:"))) >= 4, info
    words = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout.split()
    expected = []
    for level, text in enumerate(texts):
        expected += [f"{level + 1}."] + text.split()
    assert words == expected


@pytest.mark.heavy
def test_floats_nested_four_times_as_deep_cost_about_four_times_the_time():
    """Floats nested N deep, each holding a paragraph and the next float, so every float is taller than a page
    (past the tree builder's depth bound the later floats stand side by side in the innermost one). Every page
    cuts through every float still open, so the cost is the sum over the pages of the open depth: with the
    depth capped that is linear in the long run, but at 1,000 and 4,000 half of the smaller document's pages
    are below the cap. Both sizes are timed three times and their fastest runs kept. A box that holds nothing
    of its own beside the next float is its own rest from page to page (no copy of it per page), and of the
    floats the innermost box holds side by side each page measures only those up to the first that moves on and
    hands its rest the front of its list, but each page still cuts, lays out and draws a fragment of every open
    level: the sum over the pages of the open depth grows 5.1 times from 1,000 to 4,000, the instructions 4.7
    times; the CPU time grows 6.4-8.9 times at a load of 7-24 (the allocator's share of it grows with the heap),
    and once 11.8 beside three other test workers, past this bound. The bound sits above the usual figures, with
    a thin margin for a loaded machine, and far below the square."""
    make = ("words = ['lorem', 'ipsum', 'dolor', 'sit', 'amet', 'elit', 'sed', 'do']\n"
            "html = '<html><body>' + ''.join(\"<div style='float:left;width:100%'><p>para\" + str(i) + ' '"
            " + ' '.join(words[(i + k) % 8] for k in range(30)) + '</p>' for i in range(n))"
            " + '</div>' * n + '</body></html>'\n")
    css = ("@page { size: A5; margin: 15mm } body { font-family: 'DejaVu Sans'; font-size: 11px; "
           "line-height: 15px } p { margin: 0 0 6px }")

    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}", css, memory_mb=1024, cpu_seconds=240)

    small = min(cost(1000) for _ in range(3))
    large = min(cost(4000) for _ in range(3))
    assert large <= 10 * max(small, 0.05), (small, large)


def test_floats_side_by_side_four_times_as_many_cost_about_four_times_the_time():
    """One box holding N floats of 30% width side by side (three to a line, nothing in flow) over many pages:
    every page cuts the box between two lines of floats. The rest of the box on each page took its layout from
    placing every float still ahead again (N = 5,000 and 20,000: 7.6-8.8 times the CPU time at a load of 11,
    6.7 once at 18; 9.9 times the instructions); it now takes the box's records (4.6-5.1 times, 5.8 once at a
    load of 18, 3.95 in instructions: the CPU time outgrows the instructions with the larger document's heap).
    The sizes take turns, three runs each, and the fastest run of each is kept."""
    make = ("html = '<html><body><div>' + ''.join(\"<div style='float:left;width:30%'>word \" + str(i) + '</div>'"
            " for i in range(n)) + '</div></body></html>'\n")
    css = "@page { size: A5; margin: 15mm } body { font-family: 'DejaVu Sans'; font-size: 11px }"

    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}", css, memory_mb=1024, cpu_seconds=120)

    small, large = [], []
    for _ in range(3):
        small.append(cost(5000))
        large.append(cost(20000))
    assert min(large) <= 7 * max(min(small), 0.05), (small, large)


def test_floats_nested_past_the_depth_bound_print_every_paragraph_once(qw, tmp_path):
    """The nested floats above, 600 deep (past the tree builder's bound): every paraN is printed exactly once,
    in order, on pages that the boxes reused from page to page fill one after another."""
    require("pdftotext")
    words = ["lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do"]
    n = 600
    html = "<html><body>" + "".join(
        f"<div style='float:left;width:100%'><p>para{i} " + " ".join(words[(i + k) % 8] for k in range(30))
        + "</p>" for i in range(n)) + "</div>" * n + "</body></html>"
    css = ("@page { size: A5; margin: 15mm } body { font-family: 'DejaVu Sans'; font-size: 11px; "
           "line-height: 15px } p { margin: 0 0 6px }")
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    marks = [word for word in text.split() if word.startswith("para")]
    assert marks == [f"para{i}" for i in range(n)]


def test_nested_multicolumn_boxes_cost_about_four_times_the_time_at_four_times_the_depth():
    """Multi-column boxes nested N deep, each holding a word before the next box, with four boxes side by side in
    the innermost. Every probe of a balancing box cuts the boxes inside it; the rest of such a cut used to be
    balanced again, with probes of its own, so the work multiplied at each level (2 and 8 levels measured about
    1,000). Linear work gives a ratio of 4."""
    inner = "<div style='columns:2'>y</div>" * 4
    make = f"html = \"<div style='columns:2'>x \" * n + {inner!r} + '</div>' * n"

    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}\n", "", memory_mb=1024, cpu_seconds=60)

    small = min(cost(2) for _ in range(2))
    large = cost(8)
    assert large <= 4.8 * max(small, 0.05), (small, large)


def test_multicolumn_boxes_nested_past_the_depth_bound_cost_about_twice_as_much_at_twice_the_depth():
    """Multi-column boxes nested 1,024 and 2,048 deep, a word at every level: past the tree builder's depth bound
    the deeper boxes stand side by side in the innermost, and both documents run over two pages, so the page end
    cuts every level. Down the chain each level is asked for its cut at one height more than the level above it,
    in turn, as many heights as the page has lines; a box that kept a fixed number of cuts dropped each before it
    was asked for it again and cut the whole depth below it once more on every request (1.6 s and 16.5 s, a
    ratio of 10). Linear work gives 2; the bound leaves room for a loaded machine."""
    make = ("html = \"<div style='columns:2'>x \" * n + \"<div style='columns:2'>y</div>\" * 4"
            " + '</div>' * n")

    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}\n", "", memory_mb=1024, cpu_seconds=120)

    small = min(cost(1024) for _ in range(2))
    large = min(cost(2048) for _ in range(2))
    assert large <= 5 * max(small, 0.05), (small, large)


@pytest.mark.parametrize("depth", [3, 12])
def test_nested_multicolumn_boxes_print_every_word_once(qw, tmp_path, depth):
    """Balanced boxes nested in balanced boxes, a paragraph at every level and four boxes side by side in the
    innermost: the cuts made while the outer boxes balance (rests balanced coarsely, boxes whose columns have no
    width kept whole) must neither lose nor repeat a word."""
    require("pdftotext", "qpdf")
    levels = [" ".join(f"d{level}w{k}" for k in range(30)) for level in range(depth)]
    inner = "".join(f"<div style='columns:2'><p>{' '.join(f'in{i}w{k}' for k in range(20))}</p></div>"
                    for i in range(4))
    html = "<html><body>" + "".join(f"<div style='columns:2'><p>{text}</p>" for text in levels)
    html += inner + "</div>" * depth + "</body></html>"
    pdf = render_ours(qw, html, "body { font-family: 'DejaVu Sans'; font-size: 9pt }", tmp_path / "ours.pdf")
    words = subprocess.run(["pdftotext", "-raw", str(pdf), "-"], capture_output=True, text=True, check=True).stdout.split()
    expected = " ".join(levels).split() + [f"in{i}w{k}" for i in range(4) for k in range(20)]
    assert sorted(words) == sorted(expected)


def test_multicolumn_boxes_nested_a_thousand_deep_render_every_word_within_bounds(tmp_path):
    """Past the tree builder's depth bound the deeper boxes stand side by side in the innermost, whose columns (as
    those of every box a few levels down) have no width left: the render finishes in a bounded child and draws
    every word once (pdftotext -raw: identical words drawn on one spot are not merged)."""
    from bounded import assert_bounded

    require("pdftotext")
    out = tmp_path / "deep.pdf"
    html = "<div style='columns:2'>x " * 1000 + "<div style='columns:2'>y</div>" * 4 + "</div>" * 1000
    assert_bounded(
        f"""
sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
html = {html!r}
""",
        f"""
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
open({str(out)!r}, "wb").write(pdf)
""",
        memory_mb=1024, cpu_seconds=30)
    words = subprocess.run(["pdftotext", "-raw", str(out), "-"], capture_output=True, text=True,
                           check=True).stdout.split()
    assert sorted(words) == ["x"] * 1000 + ["y"] * 4
