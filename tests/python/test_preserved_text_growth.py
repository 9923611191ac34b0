"""A long text whose spaces are kept (`white-space: pre-wrap`, `pre`), cut over many pages, costs time in
proportion to its length.

Each page cuts the text's paragraph and hands what is left to the next page as a rest whose text is the cut's
lines. The rest used to be laid out afresh there, character by character under pre-wrap, so every page cost what
was still to come: 20,000 words took 12 times 5,000 and a `<pre>` of 8,000 lines 12.5 (pre) and 21 (pre-wrap)
times one of 2,000. At the width it was cut at, the rest now keeps the cut's lines, which are the lines its text
lays out to there (tests/flowable/paragraph_test.cpp checks every field of every line against a fresh layout).

The growth checks render N and 4N in fresh bounded children (CPU time, the fastest of two runs); linear work gives
a ratio of 4, quadratic 16. Measured on a loaded machine the shapes are at 4.8-5.8 now; the bound is 8, as in the
other growth checks. The text checks read every word back (pdftotext) once and in order, also where the rest goes
on at another width (a narrower first page), where it wraps its words again.
"""

import re
import subprocess

import pytest

from bounded import render_cpu_seconds
from test_render_compare import render_ours, require

WORDS = 'w = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")\n'

SHAPES = [
    # (label, Python that sets `html` from n, n)
    ("pre-wrap words in a div",
     WORDS + 'text = " ".join(f"{w[i % 8]}{i}" for i in range(n))\n'
     'html = f"<html><body><div style=\'white-space: pre-wrap\'>{text}</div></body></html>"', 5_000),
    ("lines of a pre",
     WORDS + 'text = "\\n".join(" ".join(f"{w[(i + k) % 8]}{i}" for k in range(6)) for i in range(n))\n'
     'html = f"<html><body><pre>{text}</pre></body></html>"', 2_000),
    ("lines of a pre-wrap pre",
     WORDS + 'text = "\\n".join(" ".join(f"{w[(i + k) % 8]}{i}" for k in range(6)) for i in range(n))\n'
     'html = f"<html><body><pre style=\'white-space: pre-wrap\'>{text}</pre></body></html>"', 2_000),
]


@pytest.mark.parametrize("label,make,n", SHAPES, ids=[s[0] for s in SHAPES])
def test_four_times_the_text_costs_about_four_times_the_time(label, make, n):
    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{make}\n", "body { font-size: 10pt }", memory_mb=1024,
                                  cpu_seconds=120)

    small = min(cost(n) for _ in range(2))
    large = min(cost(4 * n) for _ in range(2))
    assert large <= 8 * max(small, 0.05), (label, small, large)


@pytest.mark.parametrize("first_page", ["", "@page :first { margin-right: 6cm }"], ids=["same width", "narrower first"])
@pytest.mark.parametrize("label,make,n", SHAPES, ids=[s[0] for s in SHAPES])
def test_every_word_prints_once_in_order(qw, tmp_path, label, make, n, first_page):
    require("pdftotext", "pdfinfo")
    scope = {"n": 3_000 if "words" in label else 400}
    exec(make, scope)
    html = scope["html"]
    css = first_page + " body { font-family: 'DejaVu Sans'; font-size: 10pt }"
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(re.search(r"Pages:\s+(\d+)", info).group(1)) >= 4, info
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    assert text.split() == re.sub(r"<[^>]+>", " ", html).split()
