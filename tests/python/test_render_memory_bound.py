"""The peak memory of a whole render process stays within the render's bound: kMaxRenderBytesPerInputByte bytes
per input byte plus kRenderMemorySlackBytes (src/core/limits.h), measured as the peak resident set size of a
fresh interpreter that imports the module and renders the document once (/usr/bin/time -f %M).

Each shape is one that used to break the bound through per-element records: a long run of one-word paragraphs
costs a block box, a paragraph, a story item and a selector-matching record per element, so a few hundred bytes
more on any of them puts the render over; deep nesting costs what each level keeps of every cut through it.
pdftotext judges that the memory was not saved by dropping content.

The child runs with one malloc arena (as tests/python/bounded.py's children do): glibc gives a thread that meets
contention on the main arena an arena of its own, and whether the engine's workers meet it depends on the machine's
load, not on what the render allocates."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD, ROOT

HERE = Path(__file__).resolve().parent

# The environment of every measured child (see the module's docstring).
CHILD_ENV = dict(os.environ, MALLOC_ARENA_MAX="1")

CHILD = r"""
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
engine = new_engine(qw)
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
open(sys.argv[5], "wb").write(pdf)
"""


def render_memory_bound():
    text = (ROOT / "src" / "core" / "limits.h").read_text()
    per_byte = int(re.search(r"kMaxRenderBytesPerInputByte = (\d+);", text).group(1))
    slack = re.search(r"kRenderMemorySlackBytes = std::size_t\{(\d+)\} << (\d+);", text)
    return per_byte, int(slack.group(1)) << int(slack.group(2))


# (name, html, css, the text pdftotext must find, how many times)
SHAPES = [
    ("p-siblings", "<!DOCTYPE html><html><body>" + "<p>x</p>" * 50_000 + "</body></html>", "", "x", 50_000),
    # Twice as long: the per-paragraph records, not the fixed slack, decide whether it fits.
    ("p-siblings-100k", "<!DOCTYPE html><html><body>" + "<p>x</p>" * 100_000 + "</body></html>", "", "x", 100_000),
    # Twice again: the caches a paragraph makes only when it is laid out are what keeps this one inside.
    ("p-siblings-200k", "<!DOCTYPE html><html><body>" + "<p>x</p>" * 200_000 + "</body></html>", "", "x", 200_000),
    ("p-siblings-styled", "<!DOCTYPE html><html><body>" + "<p class=a>y</p>" * 60_000 + "</body></html>",
     ".a { margin: 2pt 0; padding-left: calc(1em + 2pt); border-left: 1pt solid }", "y", 60_000),
    # Lists nested as deep as the tree builder opens elements, then item after item at the bottom: every one of
    # the 75 pages repeats the whole chain of list boxes around its items, so holding all pages' drawings at
    # once at any stage is over the bound.
    ("nested-lists-4k", "<!DOCTYPE html><html><body>" + "<ul><li>item " * 4_000 + "</body></html>", "", "item",
     4_000),
    # Classed boxes nested 500 deep around a hundred pages of paragraphs: every page carries the element path
    # of each box around its paragraphs, and a path is as long as its depth, so a copy of the paths per page
    # costs pages times depth squared.
    ("deep-owner-paths", "<!DOCTYPE html><html><body>" + "<div class=box>" * 500
     + "".join(f"<p>para {i}</p>" for i in range(3_000)) + "</body></html>", "", "para", 3_000),
    # Multi-column boxes nested a thousand deep (past the tree builder's bound the rest stand side by side in the
    # innermost), a word at every level: the page end cuts every level, and the boxes a few levels down keep
    # their last cuts, so a record copied per fragment or a long memory of cuts costs depth times cuts.
    ("nested-columns-1k", "<!DOCTYPE html><html><body>" + "<div style='columns:2'>x " * 1_000
     + "<div style='columns:2'>y</div>" * 4 + "</div>" * 1_000 + "</body></html>", "", "x", 1_000),
    # Twice as deep: each level down the chain is asked for its cut at one height more than the level above it,
    # so a box that keeps a fixed number of its cuts either drops them before they are asked again (and cuts the
    # whole depth below once more) or keeps parts nobody asks for (eight cuts a box: 83 MiB against 76).
    ("nested-columns-2k", "<!DOCTYPE html><html><body>" + "<div style='columns:2'>x " * 2_048
     + "<div style='columns:2'>y</div>" * 4 + "</div>" * 2_048 + "</body></html>", "", "x", 2_048),
    # Tables nested 5,700 deep, a word in each cell: the outermost row is taller than a page, so the whole nested
    # drawing (some 135,000 commands) is recorded once and shown a page at a time. At this depth a recording kept in
    # one buffer doubles past 131,072 commands and holds its old and its new buffer at once (95 MiB against 85.8).
    ("nested-tables-5700", "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * 5_700 + "</body></html>", "",
     "cell", 5_700),
    # 8,000 deep: that one drawing held about 23 commands a level, two thirds of them the scopes, reading-order
    # and owner markers of every level, which nothing reads inside the drawing's form (106 MiB against 94.5).
    ("nested-tables-8000", "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * 8_000 + "</body></html>", "",
     "cell", 8_000),
    # 10,000 deep: the bound grows by 4.1 KiB a level (21 input bytes), and the peak grew by 7.6 KiB a level while
    # every table kept per-row lists of defaults, running row counts and memos in shared records, caches made for
    # captions it has none of, and the drawing kept the levels' extent facts (105 MiB against 102.2).
    ("nested-tables-10000", "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * 10_000 + "</body></html>", "",
     "cell", 10_000),
    # 13,000 deep (the bound 113.6 MiB): each cell kept its padding and border sides in place and text caches it
    # never used, each table its border, break properties and seven mostly empty lists in place, and every cell
    # without text a fresh empty line list in the layout cache (117.3 MiB; 108.1 MiB once they are shared).
    ("nested-tables-13000", "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * 13_000 + "</body></html>", "",
     "cell", 13_000),
    # 16,000 and 30,000 deep (past the tree builder's bound the rest stand side by side in the innermost cell, a
    # table and a word each): every shrink-to-fit box around a table kept its intrinsic answers in a cache record of
    # its own, and the drawing of the outermost row made and kept a layout for every box in it and kept every
    # table's whole-table layout (125.4 and 210.5 MiB against the bounds of 125.0 and 178.4; 108.0 and 177.3 once
    # the boxes answer from their tables and those past the front of the cell give their layouts up as drawn).
    ("nested-tables-16000", "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * 16_000 + "</body></html>", "",
     "cell", 16_000),
    ("nested-tables-30000", "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * 30_000 + "</body></html>", "",
     "cell", 30_000),
    # 20,000 named @page rules, each showing a named string of its own in its header, and 2,000 sections on a page
    # each that set their rule's string: every page kept the values of every name set before it, pages times
    # names (709 MiB against 384.6); a page needs only the names its own margin boxes show.
    ("named-strings-per-page-rule", "<!DOCTYPE html><html><body>"
     + "".join(f"<section class=s{i}><p>section {i}</p></section>" for i in range(2_000)) + "</body></html>",
     "\n".join(f"@page p{i} {{ margin: {10 + i % 30}pt; @top-center {{ content: string(t{i}) }} }}"
                for i in range(20_000))
     + "".join(f" .s{i} {{ page: p{i * 10}; string-set: t{i * 10} 'title {i}' }}" for i in range(2_000)),
     "title", 2_000),
]


def render_peak(tmp_path, html, css, word, count):
    """The peak resident set size in bytes of a fresh interpreter rendering the document once; pdftotext must find
    `word` `count` times in the PDF."""
    for tool in ("/usr/bin/time", "pdftotext"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    html_path, css_path, pdf_path = tmp_path / "doc.html", tmp_path / "doc.css", tmp_path / "doc.pdf"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-c", CHILD, str(BUILD), str(HERE),
                          str(html_path), str(css_path), str(pdf_path)], capture_output=True, text=True, timeout=1800,
                         env=CHILD_ENV)
    assert run.returncode == 0, run.stderr[-2000:]
    # -raw: in drawing order, so equal words drawn on one spot (boxes whose columns have no width) count apart.
    text = subprocess.run(["pdftotext", "-raw", str(pdf_path), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert text.split().count(word) == count
    return int(run.stderr.strip().splitlines()[-1]) * 1024


@pytest.mark.parametrize("name, html, css, word, count", SHAPES, ids=[s[0] for s in SHAPES])
def test_render_peak_memory_stays_within_the_input_bound(tmp_path, name, html, css, word, count):
    peak = render_peak(tmp_path, html, css, word, count)
    per_byte, slack = render_memory_bound()
    input_bytes = len(html.encode()) + len(css.encode())
    bound = per_byte * input_bytes + slack
    assert peak <= bound, f"peak {peak / 2**20:.1f} MiB over the bound {bound / 2**20:.1f} MiB"


# 100,000 one-line rules that set one property each, on a one-page document some of them match. A stored
# declaration block keeps what its declarations say, so a rule setting one side's border width costs about what a
# rule setting the colour does, not the fields of every side of every border family (that cost 245 MB of peak
# memory; the colour rules 116 MB, which they must not exceed now, 4 MB allowed for the noise: the same build's peak
# is 116.7 MiB alone and 119.0 MiB in some runs of the full suite, with the same heap peak (within 32 bytes) under
# valgrind's massif, so the step is in pages the process maps, not in what the engine allocates).
# (property, values taken in turn, the ceiling of the whole process's peak in MiB)
ONE_PROPERTY_SHEETS = [
    ("border-top-width", ("0", "1px", "2px", "4px", "8px", "12px"), 150),
    ("color", ("red", "navy", "#333", "#1a2b3c", "rgb(10, 20, 30)", "rgba(0, 0, 0, .5)", "teal"), 120),
]


@pytest.mark.parametrize("prop, values, ceiling_mb", ONE_PROPERTY_SHEETS, ids=[s[0] for s in ONE_PROPERTY_SHEETS])
def test_a_rule_of_one_declaration_costs_what_it_declares(tmp_path, prop, values, ceiling_mb):
    for tool in ("/usr/bin/time", "pdftotext"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    count = 100_000
    css = "\n".join(f".c{i}{{{prop}:{values[i % len(values)]}}}" for i in range(count))
    html = ("<!DOCTYPE html><html><head><title>Utility classes</title></head><body>"
            + "".join(f"<p class='c{i * 997} lead'>Paragraph {i} styled by one of many small rules.</p>"
                      for i in range(12))
            + "</body></html>")
    html_path, css_path, pdf_path = tmp_path / "doc.html", tmp_path / "doc.css", tmp_path / "doc.pdf"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-c", CHILD, str(BUILD), str(HERE),
                          str(html_path), str(css_path), str(pdf_path)], capture_output=True, text=True, timeout=1800,
                         env=CHILD_ENV)
    assert run.returncode == 0, run.stderr[-2000:]
    peak_mb = int(run.stderr.strip().splitlines()[-1]) / 1024
    assert peak_mb <= ceiling_mb, f"{count} {prop} rules: peak {peak_mb:.1f} MiB over {ceiling_mb} MiB"
    text = subprocess.run(["pdftotext", str(pdf_path), "-"], capture_output=True, text=True, check=True).stdout
    assert text.count("styled by one of many small rules.") == 12


# A million one-word paragraphs (8 MB of HTML): every byte a paragraph box, its paragraph, its story item, its
# selector-matching record or the caches of the measuring layout hold counts a million times, so this is the
# shape that shows a per-element record growing. The same check as the shapes above, in its own bounded child.
# The render's bound leaves such a run far more room than it takes, so the case has a ceiling of its own per input
# byte: what it reaches now (70.9 B/byte of the whole process's peak, 541 MiB) and a 5% margin. While story
# building held the whole parsed tree until the story was built (about 210 bytes a paragraph) it took 134.9 B/byte
# (1,029 MiB), while a box of one child kept that child in an allocation of its own 108.9 (831 MiB), while a box
# and a paragraph each took 280 bytes (the allocator's 288-byte chunk) 104.9 (800 MiB), and while they took 248
# (a 256-byte chunk; then 232, a 240-byte one), the reading-layout marker around each box 56 (a 64-byte chunk; 24
# now, a 32-byte one) and the body's layout 96 bytes a child (then 72) 97.8 (746 MiB), and while a paragraph took 232
# bytes (then 184) and a box 232 (then 216) 86.8 (662 MiB), and while a paragraph took 184 bytes (152 now, the
# 160-byte chunk), a box 216 (200, the 208-byte chunk), the body's story item 56 (40) and its layout 72 bytes a
# child (56) 78.7 (601 MiB).
MILLION_PARAGRAPHS_BYTES_PER_INPUT_BYTE = 74


@pytest.mark.heavy
def test_a_million_paragraphs_stay_within_the_input_bound(tmp_path):
    html = "<!DOCTYPE html><html><body>" + "<p>x</p>" * 1_000_000 + "</body></html>"
    peak = render_peak(tmp_path, html, "", "x", 1_000_000)
    input_bytes = len(html.encode())
    per_byte, slack = render_memory_bound()
    bound = min(per_byte * input_bytes + slack, MILLION_PARAGRAPHS_BYTES_PER_INPUT_BYTE * input_bytes)
    assert peak <= bound, f"peak {peak / 2**20:.1f} MiB over the bound {bound / 2**20:.1f} MiB"
