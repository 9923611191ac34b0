"""Long multi-column boxes and long lists of block items cost time in proportion to their length.

Each page cuts a multi-column box, and what is left of it is measured again on the next page. The rest used to be
a new box over copies of every child still to come, and measuring it wrapped each of them and summed their
heights to learn whether its columns could balance: every page cost the whole rest, so two columns of 40,000
paragraphs took about nine to thirteen times as long as 10,000. The rests now read on in the run of children their
box was built over, the run keeps the running sums of the children's heights, and a cut copies only the pieces it
places, so a page costs what it shows.

The growth check renders N and 4N in fresh bounded children (CPU time, not wall-clock time); linear work gives a
ratio of 4, and less where the fixed costs of a render weigh in. Each size is timed three times, the sizes taking
turns, and the fastest counts. On a shared machine (load about 11) the columns measure 3.0 now against 9 to 13
before. One long block in the columns (a wrapper holding every paragraph) was copied, all that was left of it,
at every column end of every page: 4,000 paragraphs measured 10.4 and 12.3 before against 3.1 now (load about
17). The list of paragraphs measures 3.6, as it did before (its work was already linear: callgrind counts 3.9
times the instructions for 4N), and is kept here so it stays so. The bound is 7.

The rests must place every paragraph once and in order: pdftotext reads them back over many pages, with column
breaks and paragraphs of different lengths among them.
"""

import re
import subprocess

import pytest

from bounded import render_growth_seconds
from test_render_compare import render_ours, require

PLAIN = "body { font-size: 10pt }"
GROWTH_CASES = [
    # (label, N, Python that sets `html` from n, style sheet)
    ("two columns of paragraphs", 10_000,
     'html = "<html><body><div style=\'columns:2\'>" + "".join(f"<p>word {i}</p>" for i in range(n))'
     ' + "</div></body></html>"', PLAIN),
    # One child holding every paragraph: each column end cuts it, and its rest goes on to the next column and
    # page. The wide margins make many pages of few paragraphs, where copying what is left weighs most.
    ("one long block in two columns", 4_000,
     'html = "<html><body><div style=\'columns:2\'><div>" + "".join(f"<p>word {i}</p>" for i in range(n))'
     ' + "</div></div></body></html>"', PLAIN + " p { margin: 0 0 40px }"),
    ("ordered list of paragraphs", 5_000,
     'html = "<html><body><ol>" + "".join(f"<li><p>word {i}</p></li>" for i in range(n)) + "</ol></body></html>"',
     PLAIN),
]


@pytest.mark.parametrize("label,n,make,css", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_four_times_the_items_cost_about_four_times_the_time(label, n, make, css):
    small, large = render_growth_seconds(make, css, n)
    assert large <= 7 * max(small, 0.05), (label, small, large)


def test_the_rests_of_a_long_multicolumn_box_print_each_paragraph_once_in_order(qw, tmp_path):
    """Three columns over many pages, paragraphs of one to forty words (the long ones split across columns and
    pages, so rests start with the part of a paragraph the cut left over), and a column break every 37th one."""
    require("pdftotext", "pdfinfo")
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")
    paragraphs = []
    for i in range(700):
        text = " ".join([f"p{i}"] + [words[(i + k) % 8] for k in range(i * 7 % 40)])
        style = " style='break-before: column'" if i % 37 == 20 else ""
        paragraphs.append(f"<p{style}>{text}</p>")
    html = "<html><body><div style='columns: 3'>" + "".join(paragraphs) + "</div><p>after</p></body></html>"
    pdf = render_ours(qw, html, "body { font-family: 'DejaVu Sans'; font-size: 10pt }", tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:"))) >= 10, info
    # Raw order follows the content stream: the columns of each page one after the other.
    text = subprocess.run(["pdftotext", "-raw", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    expected = [w for p in paragraphs for w in p.split(">", 1)[1].removesuffix("</p>").split()] + ["after"]
    assert text.split() == expected


PARAGRAPH_LIST = [f"<p>para {i} of some words</p>" for i in range(300)]
PARAGRAPHS, HEAD, TAIL = ("".join(part) for part in (PARAGRAPH_LIST, PARAGRAPH_LIST[:150], PARAGRAPH_LIST[150:]))
MORE = "".join(f"<p>more {i} inside</p>" for i in range(12))
LONG_CHILDREN = [
    # (label, the columns box's content)
    ("plain block", f"<div>{PARAGRAPHS}</div>"),
    # A box taller than its content in the middle, cut between columns and pages by its height alone.
    ("block with a tall box inside", f"<div>{HEAD}<div style='min-height: 500pt'>{MORE}</div>{TAIL}</div>"),
    ("block with a kept-whole box inside", f"<div>{HEAD}<div style='break-inside: avoid'>{MORE * 6}</div>{TAIL}</div>"),
    ("block with cloned decorations", f"<div style='box-decoration-break: clone; border: 3px solid; padding: 12pt'>"
                                      f"{PARAGRAPHS}</div>"),
    ("float in front of the paragraphs", f"<div style='float: left; width: 40pt; height: 30pt'></div>{PARAGRAPHS}"),
    ("columns inside the block", f"<div><div style='columns: 2'><div>{PARAGRAPHS}</div></div></div>"),
]


@pytest.mark.parametrize("label,content", LONG_CHILDREN, ids=[c[0] for c in LONG_CHILDREN])
def test_a_long_child_cut_on_every_page_prints_each_paragraph_once_in_order(qw, tmp_path, label, content):
    """The part of a long child a page leaves is cut again on the next page in place, its content moving into the
    parts: every paragraph comes out once, in order."""
    require("pdftotext", "pdfinfo")
    html = f"<html><body><div style='columns: 2'>{content}</div><p>after</p></body></html>"
    pdf = render_ours(qw, html, "p { margin: 0 0 4px }", tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:"))) >= 3, info
    text = subprocess.run(["pdftotext", "-raw", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    expected = re.sub(r"<[^>]*>", " ", content).split() + ["after"]
    assert text.split() == expected, label
