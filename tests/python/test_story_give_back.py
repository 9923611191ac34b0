"""A long body's children are given back to the memory while story building converts the rest (the tree is handed
over in the last pass), and the PDF must not show it: each document here renders byte-identically with a sheet
that has one sibling rule matching nothing, which keeps every element's match record and so the whole tree until
the story is built.

Every document has more body children than the walk waits behind before it gives one back (twice the styler's
4,096 kept records), and puts what a late child reads of earlier ones after that point: a clip path, a mask and a
filter referenced by url(#id) from an early SVG, a table whose header cells name their headers by id, elements
whose style attribute or keys a later sibling is compared with, dir=auto text, lists, headings, nested boxes,
footnotes, a running header, floats and counters. pdftotext judges that nothing was dropped, and a long body's peak
memory shows that its children were given back."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD
from engine_options import new_engine

# Matches nothing, but a selector that reads siblings makes the styler keep every record: nothing is given back.
KEEP_ALL = "nothing-here + nothing-here { color: red }\n"

EARLY_SVG = ("<svg width='40' height='20'><defs>"
             "<clipPath id='clip'><rect x='0' y='0' width='20' height='10'/></clipPath>"
             "<mask id='fade'><rect x='0' y='0' width='30' height='10' fill='white'/></mask>"
             "<filter id='soft'><feGaussianBlur stdDeviation='1'/></filter>"
             "<linearGradient id='grad'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
             "</linearGradient></defs><rect width='40' height='20' fill='url(#grad)'/></svg>")

LATE_REFERENCES = ("<div style='clip-path: url(#clip); background: teal; height: 20pt'>clipped late</div>"
                   "<div style='mask: url(#fade); background: navy; color: white'>masked late</div>"
                   "<div style='filter: url(#soft)'>filtered late</div>"
                   "<table><tr><th id='h1'>Head one</th><th id='h2'>Head two</th></tr>"
                   "<tr><td headers='h1'>cell one</td><td headers='h2 h1'>cell two</td></tr></table>")


def paragraphs(count, word="x"):
    return "".join(f"<p>{word}</p>\n" for _ in range(count))


# (name, html, the word pdftotext must find, how many times)
DOCUMENTS = [
    ("plain-runs", "<!DOCTYPE html><html><body>" + paragraphs(12_000) + "</body></html>", "x", 12_000),
    ("references-after-the-window", "<!DOCTYPE html><html><body>" + EARLY_SVG + paragraphs(10_000)
     + LATE_REFERENCES + paragraphs(200) + "</body></html>", "cell", 2),
    ("styled-and-keyed-siblings", "<!DOCTYPE html><html lang='en'><body>"
     + "<p style='color: maroon'>first styled</p>" + paragraphs(9_000, "y")
     + "".join(f"<p class='c{i % 5}' lang='fr' title='t{i}'>w{i % 7}</p>" for i in range(3_000))
     + "<p style='color: maroon'>last styled</p>" + "</body></html>", "styled", 2),
    ("mixed-blocks", "<!DOCTYPE html><html><body>"
     + "".join(f"<h2 id='s{i}'>Section {i}</h2><div class='box'><p dir='auto'>\u05e9\u05dc\u05d5\u05dd {i}</p>"
               f"<ul><li>item {i}</li><li>item b</li></ul></div>text between {i}\n" for i in range(2_500))
     + "</body></html>", "Section", 2_500),
    # Footnotes, a running header, floats and counters, each read where its element is converted.
    ("flow-features", "<!DOCTYPE html><html><head><style>"
     "body { counter-reset: n } p.n { counter-increment: n } p.n::before { content: counter(n) '. ' }"
     ".fn { float: footnote } .head { position: running(head) } @page { @top-center { content: element(head) } }"
     ".fl { float: left; width: 20pt; height: 10pt; background: olive }"
     "</style></head><body><div class='head'>Running head</div>"
     + "".join(f"<p class='n'>note{i}<span class='fn'>foot{i}</span></p>" if i % 500 == 0 else
               f"<div class='fl'></div><p class='n'>para{i}</p>" if i % 700 == 0 else "<p>z</p>"
               for i in range(11_000))
     + "</body></html>", "foot", 22),
]


def render(qw, html, css):
    engine = new_engine(qw)
    return bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))


@pytest.mark.parametrize("name, html, word, count", DOCUMENTS, ids=[d[0] for d in DOCUMENTS])
def test_giving_back_converted_children_leaves_the_pdf_unchanged(qw, tmp_path, name, html, word, count):
    given_back = render(qw, html, "")
    kept = render(qw, html, KEEP_ALL)
    assert given_back == kept, f"{name}: the PDF changed when the converted children were given back"
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext is not installed")
    path = tmp_path / "doc.pdf"
    path.write_bytes(given_back)
    text = subprocess.run(["pdftotext", "-raw", str(path), "-"], capture_output=True, text=True, check=True,
                          timeout=300).stdout
    assert sum(token.count(word) for token in text.split()) >= count


# The child that renders a document once; its peak resident set size is read by /usr/bin/time, whose own child it
# is (a process forked from a large test worker would start from the worker's peak). One malloc arena, as in
# test_render_memory_bound.py's children: the workers' arenas depend on the machine's load.
CHILD = r"""
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
html = open(sys.argv[3], encoding="utf-8").read()
engine = new_engine(qw)
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, sys.argv[4], None)))
assert pdf.startswith(b"%PDF")
"""


def peak_kib(tmp_path, html, css):
    if shutil.which("/usr/bin/time") is None:
        pytest.skip("/usr/bin/time is not installed")
    path = tmp_path / "doc.html"
    path.write_text(html, encoding="utf-8")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-c", CHILD, str(BUILD),
                          str(Path(__file__).resolve().parent), str(path), css], capture_output=True, text=True,
                         timeout=600, env=dict(os.environ, MALLOC_ARENA_MAX="1"))
    assert run.returncode == 0, run.stderr[-2000:]
    return int(run.stderr.strip().splitlines()[-1])


# The tree of 200,000 paragraphs is about a fifth of what the render holds at its peak (the end of story building):
# giving its converted part back brings the peak to about 0.78 of the render that keeps everything (0.92 while the
# tree was kept whole: the keep-all sheet also keeps every element's match record).
def test_giving_back_lowers_the_peak_of_a_long_body(tmp_path):
    html = "<!DOCTYPE html><html><body>" + "<p>x</p>" * 200_000 + "</body></html>"
    given_back = peak_kib(tmp_path, html, "")
    kept = peak_kib(tmp_path, html, KEEP_ALL)
    assert given_back < 0.85 * kept, f"peak {given_back} KiB given back against {kept} KiB kept"
