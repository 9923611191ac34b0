"""Render-time traces on hostile input, in bounded child processes: many pages (linear cost), one page of
20,000 overlapping text draws, deep nesting."""

import json
import os
from pathlib import Path

from bounded import assert_bounded

HERE = str(Path(__file__).parent)
TRACES = ("pagination", "reading_order", "font_resolution", "asset_resolution", "structure", "typography_drift",
          "region_text_alignment")
ENV = {**os.environ, "PYTHONPATH": HERE}
SETUP = """
from engine_options import new_engine
engine = new_engine(qw)
def cpu():
    used = resource.getrusage(resource.RUSAGE_SELF)
    return used.ru_utime + used.ru_stime
"""


def test_trace_cost_grows_linearly_with_pages():
    # A growth ratio, not a time: linear work gives 4 from 500 to 2,000 pages, quadratic 16.
    call = """
def pages(n):
    return "".join(f"<section id='s{i}' style='break-after: page'><h2>Part {i}</h2><p>Words on this page.</p></section>"
                   for i in range(n))
costs = {}
for name in TRACES:
    spent = []
    for n in (500, 2000):
        html = pages(n)
        least = None
        for _ in range(2):  # the lesser of two calls, so a busy moment does not count
            start = cpu()
            trace = qw._dispatch(engine, f"PdfEngine.export_render_time_{name}_trace", (html, ""))
            used = cpu() - start
            least = used if least is None else min(least, used)
        spent.append(least)
        summary = trace["summary"]
        assert summary.get("page_count", n) == n, (name, summary)
    costs[name] = spent[1] / max(spent[0], 1e-3)
print(json.dumps(costs))
"""
    done = assert_bounded(f"import json\nTRACES = {TRACES!r}\n" + SETUP, call, memory_mb=1500, cpu_seconds=120,
                          env=ENV)
    for method, ratio in json.loads(done.stdout).items():
        assert ratio < 8, (method, ratio)


def test_one_page_of_overlapping_text_draws():
    # 20,000 lines on top of each other (line-height 0): every pair overlaps, and the first four samples are the
    # first four pairs in drawing order.
    call = """
html = "<p style='line-height: 0; width: 1pt'>" + " ".join(f"w{i}" for i in range(20000)) + "</p>"
trace = qw._dispatch(engine, "PdfEngine.export_render_time_pagination_trace", (html, ""))
page = trace["pages"][0]
print(trace["summary"]["page_count"], page["text_block_count"], page["text_overlap_count"],
      [(s["a"]["index"], s["b"]["index"]) for s in page["text_overlap_samples"]],
      len(trace["text_overlap_samples"]), [w["code"] for w in trace["warnings"]])
"""
    pairs = 20000 * 19999 // 2
    assert_bounded(SETUP, call, memory_mb=1000, cpu_seconds=40, env=ENV,
                   expect_stdout=f"1 20000 {pairs} [(0, 1), (0, 2), (0, 3), (0, 4)] 4 ['TEXT_OVERLAP']\n")


def test_deeply_nested_owners():
    call = """
depth = 500
html = "".join(f"<div id='d{i}' class='level'>" for i in range(depth)) + "<p>Deep text</p>" + "</div>" * depth
for name in TRACES:
    trace = qw._dispatch(engine, f"PdfEngine.export_render_time_{name}_trace", (html, ""))
    json.dumps(trace, allow_nan=False)
trace = qw._dispatch(engine, "PdfEngine.export_render_time_reading_order_trace", (html, ""))
reading = trace["pages"][0]["blocks"]
print(len(reading), reading[0]["text"], reading[0]["owner"] is None or reading[0]["owner"]["dom_path"].count(" > ") >= 1)
"""
    assert_bounded(f"import json\nTRACES = {TRACES!r}\n" + SETUP, call, memory_mb=1000, cpu_seconds=60, env=ENV,
                   expect_stdout="1 Deep text True\n")
