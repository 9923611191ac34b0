"""A long text cut over many pages costs time in proportion to its length, in every white-space mode: a long
`<p>` of words (plain, in spans, in lines joined by `<br>`) and texts whose spaces are kept (`white-space:
pre-wrap`, `pre`), and in either direction: a right-to-left `<p>` of Hebrew and Arabic with English words and
numbers in it, Hebrew and Arabic words in an English `<p>`, and a `direction: rtl` `<pre>`.

Each page cuts the text's paragraph and hands what is left to the next page as a rest whose text is the cut's
lines. The rest used to be laid out afresh there (character by character under pre-wrap), its lines copied and its
text joined again line by line, so every page cost what was still to come: a `<pre>` of 8,000 lines took 10 times
one of 2,000, a `<p>` of 40,000 words 15 times one of 10,000. Every rest cut from one cut is now a tail of the
cut's lines: at the width it was cut at it reads those lines in place, which are the lines its text lays out to
there (tests/flowable/paragraph_test.cpp checks every field of every line against a fresh layout), and its size
is a lookup.

The growth checks render N and 4N in fresh bounded children (CPU time, the fastest of three runs, the two sizes
taking turns so that a burst of load slows both); linear work gives a ratio of 4, quadratic 16. The bound is 8, as
in the other growth checks: the old code measured 11-19 on the words, spans, `<br>` and `<pre>` shapes at these
sizes, the new 4-6. The two pre-wrap shapes stay under 8 with the old code too at sizes this suite can afford (its
rests kept their lines already; what they still copied is small beside laying out character by character). The two
bidirectional `<p>` shapes measured 12.2-12.6 with the old code at 6,000 and 24,000 items, the new 2.6-4.2; the
right-to-left `<pre>` 4.7 with the old code (its rests kept their lines already), the new 4.2. The text checks
read every word back (pdftotext) once and in order (in any order for English with Hebrew and Arabic in it: see
IN_ORDER), also where the rest goes on at another width (a narrower first
page), where it wraps its words again.
"""

import re
import subprocess

import pytest

from bounded import render_growth_seconds
from test_render_compare import render_ours, require

WORDS = 'w = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")\n'

LINES = 'text = "\\n".join(" ".join(f"{w[(i + k) % 8]}{i}" for k in range(6)) for i in range(n))\n'

# Hebrew and Arabic words; a right-to-left item is one of each with an English word and a number between them.
RTL = WORDS + 'h = ("שלום", "עולם", "ספר", "מים")\na = ("مرحبا", "كتاب", "ماء", "عالم")\n'
RTL_ITEMS = RTL + 'items = [f"{h[i % 4]} {i} {a[i % 4]} {w[i % 8]}" for i in range(n)]\n'

# How the text check reads the words back: in their order, or each once in any order. pdftotext gives a line of a
# right-to-left paragraph in logical order, but reads a line of English with Hebrew and Arabic in it as a
# right-to-left line (its runs in reverse).
IN_ORDER, ONCE = "in order", "once"

SHAPES = [
    # (label, Python that sets `html` from n, n for the growth check, n for the text check, how words read back)
    ("pre-wrap words in a div",
     WORDS + 'text = " ".join(f"{w[i % 8]}{i}" for i in range(n))\n'
     'html = f"<html><body><div style=\'white-space: pre-wrap\'>{text}</div></body></html>"', 5_000, 3_000, IN_ORDER),
    ("lines of a pre",
     WORDS + LINES + 'html = f"<html><body><pre>{text}</pre></body></html>"', 12_000, 400, IN_ORDER),
    ("lines of a pre-wrap pre",
     WORDS + LINES + 'html = f"<html><body><pre style=\'white-space: pre-wrap\'>{text}</pre></body></html>"', 2_000,
     400, IN_ORDER),
    ("words of a p",
     WORDS + 'text = " ".join(f"{w[i % 8]}{i}" for i in range(n))\n'
     'html = f"<html><body><p>{text}</p></body></html>"', 10_000, 3_000, IN_ORDER),
    ("spans of a p",
     WORDS + 'text = " ".join(f"<span>{w[i % 8]}{i}</span>" for i in range(n))\n'
     'html = f"<html><body><p>{text}</p></body></html>"', 10_000, 3_000, IN_ORDER),
    ("lines of a p joined by br",
     WORDS + LINES + 'html = f"<html><body><p>{text}</p></body></html>".replace("\\n", "<br>")', 3_000, 400, IN_ORDER),
    ("right-to-left words of a p",
     RTL_ITEMS + 'html = f"<html><body><p dir=rtl>{\' \'.join(items)}</p></body></html>"', 6_000, 1_500, IN_ORDER),
    ("Hebrew and Arabic words in an English p",
     RTL + 'text = " ".join(f"{w[i % 8]}{i} {h[i % 4]} {a[i % 4]}" for i in range(n))\n'
     'html = f"<html><body><p>{text}</p></body></html>"', 6_000, 1_500, ONCE),
    ("lines of a right-to-left pre",
     RTL_ITEMS + 'html = f"<html><body><pre style=\'direction: rtl\'>{chr(10).join(items)}</pre></body></html>"', 4_000,
     400, IN_ORDER),
]


@pytest.mark.parametrize("label,make,n,n_text,order", SHAPES, ids=[s[0] for s in SHAPES])
def test_four_times_the_text_costs_about_four_times_the_time(label, make, n, n_text, order):
    small, large = render_growth_seconds(make, "body { font-size: 10pt }", n)
    assert large <= 8 * max(small, 0.05), (label, small, large)


@pytest.mark.parametrize("first_page", ["", "@page :first { margin-right: 6cm }"], ids=["same width", "narrower first"])
@pytest.mark.parametrize("label,make,n,n_text,order", SHAPES, ids=[s[0] for s in SHAPES])
def test_every_word_prints_once_in_order(qw, tmp_path, label, make, n, n_text, order, first_page):
    require("pdftotext", "pdfinfo")
    scope = {"n": n_text}
    exec(make, scope)
    html = scope["html"]
    css = first_page + " body { font-family: 'DejaVu Sans'; font-size: 10pt }"
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(re.search(r"Pages:\s+(\d+)", info).group(1)) >= 4, info
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    # pdftotext marks the direction of each run it reads with embedding and isolate controls: they are no words.
    printed = re.sub("[\u202a-\u202e\u2066-\u2069]", " ", text).split()
    words = re.sub(r"<[^>]+>", " ", html).split()
    if order == IN_ORDER:
        assert printed == words
    else:
        assert sorted(printed) == sorted(words)
