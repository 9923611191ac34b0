"""Long grids cut over many pages cost time in proportion to their rows.

Each page cuts the grid between rows, and what is left is measured again to place it on the next page: measuring
every row still to come on every page made a grid of thousands of rows cost the square of its length (4,000 rows
about twelve times 1,000). The rows' heights are now kept across the cuts, so a page costs the rows it shows.

The growth checks render N and 4N rows in fresh bounded children (CPU time, not wall-clock time); linear work
gives a ratio of 4, quadratic 16. Each size is timed three times and the fastest counts. Measured on a shared
machine the ratio is 4.4-4.9 now (4.9 beside other renders) and was 7.4-11.8 before; the bound is 6, between them.
"""

import subprocess

import pytest

from bounded import render_cpu_seconds
from test_render_compare import render_ours, require

GROWTH_CASES = [
    # (label, Python that sets `html` from n)
    ("two columns, a length and 1fr",
     'rows = "".join(f"<div>a{i}</div><div>b {i} words</div>" for i in range(n))\n'
     'html = "<html><body><div style=\'display: grid; grid-template-columns: 100px 1fr\'>" + rows + "</div>'
     '</body></html>"'),
    ("definition list, its label column max-content",
     'rows = "".join(f"<dt>Label {i}</dt><dd>value {i} with a few words</dd>" for i in range(n))\n'
     'html = "<html><body><dl style=\'display: grid; grid-template-columns: max-content 1fr\'>" + rows + "</dl>'
     '</body></html>"'),
]


@pytest.mark.parametrize("label,make", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_four_times_the_rows_cost_about_four_times_the_time(label, make):
    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}\n", "body { font-size: 10px }", memory_mb=1024,
                                  cpu_seconds=120)

    small = min(cost(1_000) for _ in range(3))
    large = min(cost(4_000) for _ in range(3))
    assert large <= 6 * max(small, 0.05), (label, small, large)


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
