"""A long body's children are given back to the memory while story building converts the rest (the tree is handed
over in the last pass), and the PDF must not show it: each document here renders byte-identically with a sheet
that has one sibling rule matching nothing, which keeps every element's match record and so the whole tree until
the story is built.

Every document has more body children than the walk waits behind before it gives one back (twice the styler's
4,096 kept records), and puts what a late child reads of earlier ones after that point: a clip path, a mask and a
filter referenced by url(#id) from an early SVG, a table whose header cells name their headers by id, elements
whose style attribute or keys a later sibling is compared with, dir=auto text, lists, headings and nested boxes.
pdftotext judges that nothing was dropped."""

import shutil
import subprocess

import pytest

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
