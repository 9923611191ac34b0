"""Table column widths and row heights from the table converters (qw-probe table-layout), judged against the cell
boxes headless Chromium lays out for the same document (read by a script in the page, printed with --dump-dom).

Text is set in Helvetica, whose built-in metrics Chromium's Liberation Sans shares, so column widths agree within
a CSS pixel or two. Where the engine's rules choose otherwise, the difference is listed in DEVIATIONS and checked
to be what the rule says, not hidden behind a wider tolerance.
"""

import html as html_text
import json
import re
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT
from reference_render import chromium_dom

FIXTURES = ROOT / "tests" / "fixtures" / "story" / "tables"
VIEWPORT_PX = 600
PT_PER_PX = 0.75

# Reads every table's column widths (from cells spanning one column, the first such cell of each column) and row
# heights, in CSS pixels.
SCRIPT = """<script>
const out = [];
for (const table of document.querySelectorAll('table, div')) {
  if (table.tagName !== 'TABLE' && getComputedStyle(table).display !== 'table') continue;
  const rows = table.tagName === 'TABLE' ? Array.from(table.rows)
      : Array.from(table.children).filter(e => getComputedStyle(e).display === 'table-row');
  const cols = [];
  for (const row of rows) {
    let c = 0;
    const cells = row.cells ? Array.from(row.cells) : Array.from(row.children);
    for (const cell of cells) {
      const span = cell.colSpan || 1;
      if (span === 1 && cols[c] === undefined) cols[c] = cell.getBoundingClientRect().width;
      c += span;
    }
  }
  out.push({columns: cols, rows: rows.map(r => r.getBoundingClientRect().height)});
}
const pre = document.createElement('pre');
pre.id = 'qw-result';
pre.textContent = JSON.stringify(out);
document.body.appendChild(pre);
</script>"""

# Row heights: the engine's normal line height is 1.2 em for the standard fonts, while Chromium takes Liberation
# Sans' own (1.149 em, rounded to whole pixels), so every text line is up to 1.3 px taller here.
LINE_PX = 19.2
COLUMN_TOLERANCE_PX = 2.0

# Where the table rules choose otherwise than Chromium, per fixture: the quantity that differs and why. The
# quantity is then checked only for what the rule promises.
DEVIATIONS = {
    # A spanning cell's deficit is shared in proportion to what the spanned columns hold so far, and the table's
    # natural width gives span excess to the widest spanned column; Chromium weighs the columns otherwise.
    "colspan": ("columns", "spanning cells shared in proportion to the columns' current widths"),
    # The width pass counts half of a cell's own left and right borders, not the collapsed borders that win
    # (the table's 4px edge here), so a cell at the table's edge is narrower than its text and wraps.
    "collapsed": ("rows", "width pass counts the cell's own borders, not the winning collapsed ones"),
}


def row_tolerance_px(height_px):
    return 1.0 + 1.3 * max(1, round(height_px / LINE_PX))


def chromium_layout(tmp_path, name):
    source = (FIXTURES / f"{name}.html").read_text(encoding="utf-8")
    css = (FIXTURES / "base.css").as_uri()
    page = tmp_path / f"{name}.html"
    page.write_text(
        source.replace("<body>", f'<head><link rel="stylesheet" href="{css}">'
                                 "<style>html{overflow:hidden}</style></head><body>", 1)
        .replace("</body>", SCRIPT + "</body>"), encoding="utf-8")
    dom = chromium_dom(page, extra=(f"--window-size={VIEWPORT_PX},800", f"--user-data-dir={tmp_path / 'profile'}"))
    found = re.search(r'<pre id="qw-result">(.*?)</pre>', dom, re.S)
    assert found, "chromium's DOM holds no layout result: " + dom[-300:]
    return json.loads(html_text.unescape(found.group(1)))


def our_layout(probe, name):
    done = probe("table-layout", FIXTURES / f"{name}.html", FIXTURES / "base.css", VIEWPORT_PX * PT_PER_PX)
    return json.loads(done.stdout)["tables"]


FIXTURE_NAMES = sorted(p.stem for p in FIXTURES.glob("*.html"))


@pytest.mark.parametrize("name", FIXTURE_NAMES)
def test_column_widths_agree_with_chromium(probe, tmp_path, name):
    theirs = chromium_layout(tmp_path, name)
    ours = our_layout(probe, name)
    assert len(ours) == len(theirs), (ours, theirs)
    for mine, other in zip(ours, theirs):
        exempt = DEVIATIONS.get(name, (None,))[0]
        columns = [w / PT_PER_PX for w in mine["columns"]]
        assert len(columns) == len(other["columns"]), (columns, other)
        if exempt == "columns":
            # The columns still hold everything Chromium's do.
            assert sum(columns) >= sum(other["columns"]) - COLUMN_TOLERANCE_PX, (name, columns, other["columns"])
        else:
            for ours_px, theirs_px in zip(columns, other["columns"]):
                assert ours_px == pytest.approx(theirs_px, abs=COLUMN_TOLERANCE_PX), (name, columns, other["columns"])
        rows = [h / PT_PER_PX for h in mine["rows"]]
        assert len(rows) == len(other["rows"]), (rows, other)
        if exempt == "rows":
            assert all(o >= t - COLUMN_TOLERANCE_PX for o, t in zip(rows, other["rows"])), (name, rows, other["rows"])
            continue
        for ours_px, theirs_px in zip(rows, other["rows"]):
            assert ours_px == pytest.approx(theirs_px, abs=row_tolerance_px(ours_px)), (name, rows, other["rows"])


def spanning_table(rows):
    """A table whose widths depend on the order its spanning cells meet the columns in."""
    out = ["<table>"]
    for i in range(rows):
        if i % 25 == 0:
            out.append(f"<tr><td colspan=3>{'w' * (30 + i % 17)}</td><td>t</td><td rowspan=2>u</td></tr>")
        else:
            out.append("<tr>" + "".join(f"<td>{'m' * (1 + (i * 7 + c * 3) % 9)}</td>" for c in range(5)) + "</tr>")
    return "\n".join(out) + "</table>"


def test_widths_do_not_depend_on_the_worker_count(probe_path, tmp_path):
    page = tmp_path / "spans.html"
    page.write_text(spanning_table(200), encoding="utf-8")
    results = set()
    for threads in ("1", "8"):
        done = subprocess.run([str(probe_path), "table-layout", page, FIXTURES / "base.css", "300"],
                              capture_output=True, env={**__import__("os").environ, "QUIREWELL_THREADS": threads},
                              timeout=120)
        assert done.returncode == 0, done.stderr
        results.add(done.stdout)
    assert len(results) == 1, results
    widths = json.loads(results.pop())["tables"][0]["columns"]
    assert len(widths) == 6  # the row after a rowspan cell holds its placeholder and five cells


CORPUS = ROOT / "tests" / "corpus" / "html"


@pytest.mark.parametrize("name", ["table_colspan_100000.html", "table_rowspan_999999999.html",
                                  "nested_tables.html"])
def test_hostile_tables_convert_within_bounds(probe_path, name):
    from bounded import run_probe_bounded

    done = run_probe_bounded(probe_path, ["table-layout", CORPUS / name, FIXTURES / "base.css", "450"], b"",
                             memory_mb=1500, cpu_seconds=30)
    assert done.returncode == 0, done.stderr.decode(errors="replace")[-500:]
    tables = json.loads(done.stdout)["tables"]
    assert tables
    for table in tables:
        assert len(table["columns"]) <= 10000 + 1  # spans bounded, columns bounded
