"""Degenerate @page boxes: a page size of zero or less, and margins that leave less than 1 pt of page area, are
invalid and ignored (as Chromium ignores them): the document renders on one page of the size it would have had,
with every word, and the debug log names what was ignored. Judged by pdfinfo and pdftotext."""

import json
import re
import subprocess

import pytest

from conftest import require_tool
from engine_options import new_engine

WORDS = ["alpha", "beta", "gamma", "delta"]
HTML = "<p>" + " ".join(WORDS) + "</p>"
A4 = (595.28, 841.89)  # the engine's page size when the caller gives none
MARGIN = 36.0  # and its margins


def render(qw, tmp_path, css, **options):
    log = tmp_path / "debug.log"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log), **options)
    pdf = tmp_path / "out.pdf"
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (HTML, css, None))))
    records = [json.loads(line) for line in log.read_text().splitlines()]
    return pdf, records


def pages_and_size(pdf):
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    w, h = map(float, re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", info, re.M).groups())
    return pages, (w, h)


def word_boxes(pdf):
    bbox = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    return {m[4]: tuple(map(float, m[:4]))
            for m in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(\w+)</word>',
                                bbox)}


# (CSS, what the debug log records as ignored: (code, page) pairs)
DEGENERATE = [
    ("@page { size: 0 0 }", [("PAGE_SIZE_INVALID", "@page")]),
    ("@page { size: 0pt 500pt }", [("PAGE_SIZE_INVALID", "@page")]),
    ("@page { size: -100pt 300pt }", [("PAGE_SIZE_INVALID", "@page")]),
    ("@page { margin: 50% }", [("PAGE_MARGINS_INVALID", "@page")]),
    ("@page { margin: 0 297.5pt }", [("PAGE_MARGINS_INVALID", "@page")]),  # 0.28 pt across
    ("@page { margin: 2000pt }", [("PAGE_MARGINS_INVALID", "@page")]),
    ("@page { size: 20pt 20pt }", [("PAGE_SIZE_INVALID", "@page")]),  # no room inside the 36 pt margins
    ("@page :first { size: 0 0 }", [("PAGE_SIZE_INVALID", ":first")]),
    ("@page :first { margin: 500pt 0 }", [("PAGE_MARGINS_INVALID", "First")]),
    ("@page wide { size: -1in 1in } p { page: wide }", [("PAGE_SIZE_INVALID", "wide")]),
]


@pytest.mark.parametrize("css,ignored", DEGENERATE, ids=[c[0] for c in DEGENERATE])
def test_a_degenerate_page_box_is_ignored_and_every_word_renders(qw, tmp_path, css, ignored):
    require_tool("pdfinfo")
    require_tool("pdftotext")
    pdf, records = render(qw, tmp_path, css)
    pages, size = pages_and_size(pdf)
    assert pages == 1
    assert size == pytest.approx(A4, abs=0.01)
    boxes = word_boxes(pdf)
    assert sorted(boxes) == sorted(WORDS)
    for x_min, y_min, x_max, y_max in boxes.values():  # laid out inside the page's own margins
        assert MARGIN - 0.5 <= x_min and x_max <= A4[0] - MARGIN + 0.5 and MARGIN - 0.5 <= y_min
    losses = [(r["code"], r["page"]) for r in records
              if r["type"] == "jit.known_loss" and r["code"] in ("PAGE_SIZE_INVALID", "PAGE_MARGINS_INVALID")]
    assert losses[:len(ignored)] == ignored
    summary = [r for r in records if r["type"] == "debug.summary"][-1]
    assert summary["counts"]["jit.known_loss.page_box_invalid"] == len(losses)


@pytest.mark.parametrize("css,size,left", [
    ("@page { size: 100pt 80pt; margin: 0 } body { margin: 0 }", (100, 80), 0.0),  # small, with room: kept
    ("@page { margin: 0 297pt 0 297pt } body { margin: 0 }", A4, 297.0),  # 1.28 pt across is still a page
])
def test_a_small_page_box_that_leaves_room_is_kept(qw, tmp_path, css, size, left):
    require_tool("pdfinfo")
    require_tool("pdftotext")
    pdf, records = render(qw, tmp_path, css)
    assert pages_and_size(pdf)[1] == pytest.approx(size, abs=0.01)
    assert not [r for r in records if r["type"] == "jit.known_loss"]
    assert min(box[0] for box in word_boxes(pdf).values()) == pytest.approx(left, abs=0.5)
