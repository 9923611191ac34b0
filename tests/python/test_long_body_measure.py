"""A long run of paragraphs is laid out once, page by page, not measured whole before its first page.

Pagination asks a box for its size before it cuts it; a box that paints nothing of its own (no background colour,
no border) answers with a height cut short at the page's foot (flowable/bounded_measure.h), and the split that
follows places the paragraphs that measure laid out. Measured whole, every paragraph past the first few hundred
of the box was laid out a second time on its page, its first layout given back to bound memory. The performance
log counts the paragraph wraps ("layout.text.wrap"); pdftotext judges that every paragraph is printed, in order.
"""

import json
import subprocess

import pytest

from conftest import require_tool

COUNT = 1500

# (name, markup before the paragraphs, markup after them)
SHAPES = [
    ("body", "", ""),
    ("div", "<div>", "</div>"),
    ("nested", "<div><section>", "</section><p>end</p></div>"),
]


@pytest.mark.parametrize("name,before,after", SHAPES, ids=[s[0] for s in SHAPES])
def test_each_paragraph_of_a_long_plain_body_is_laid_out_once(qw, tmp_path, name, before, after):
    from engine_options import new_engine

    words = [f"w{i}" for i in range(COUNT)]
    html = f"<!DOCTYPE html><html><body>{before}" + "".join(f"<p>{w}</p>" for w in words) + f"{after}</body></html>"
    log = tmp_path / "perf.log"
    engine = new_engine(qw, perf_log=True, perf_log_path=str(log))
    pdf = tmp_path / f"{name}.pdf"
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None))))
    wraps = sum(1 for line in log.read_text().splitlines()
                if (record := json.loads(line))["type"] == "perf.span" and record["name"] == "layout.text.wrap")
    extra = 1 if "<p>end</p>" in after else 0
    assert wraps == COUNT + extra
    text = subprocess.run([require_tool("pdftotext"), str(pdf), "-"], capture_output=True, check=True,
                          text=True).stdout.split()
    assert text == words + (["end"] if extra else [])
