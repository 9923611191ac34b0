"""Runs of short paragraphs across pages: every paragraph once, in order, and a paragraph of many lines that meets
the page's end among them is cut there, its first lines filling the page.

The page walk places a box that holds one line of text without asking it for a split (such a box never splits);
a box of more lines must still be offered one, or it moves whole to the next page and leaves a gap. pdftotext
judges each page's words."""

import subprocess

import pytest

from conftest import require_tool

LONG = [f"l{i:03d}" for i in range(1, 151)]


def short(prefix, count):
    return [f"{prefix}{i}" for i in range(1, count + 1)]


# (name, one-line paragraphs before, one-line paragraphs after, the words page 1 must show): between them a
# paragraph narrowed to one word a line that runs past the first page's end (orphans and widows of 2 leave plenty
# to cut).
CASES = [
    ("one-line-then-long", short("a", 15), [], ["a15", "l001", "l002"]),
    ("long-between-one-line", short("a", 5), short("b", 40), ["a5", "l001", "l002"]),
]


def page_words(pdf_path, page):
    return subprocess.run([require_tool("pdftotext"), "-f", str(page), "-l", str(page), str(pdf_path), "-"],
                          capture_output=True, check=True, text=True).stdout.split()


@pytest.mark.parametrize("name,before,after,first_page", CASES, ids=[c[0] for c in CASES])
def test_short_paragraphs_fill_pages_and_long_ones_are_cut(qw, tmp_path, name, before, after, first_page):
    from engine_options import new_engine

    body = ("".join(f"<p>{w}</p>" for w in before) + f'<p style="width: 3em">{" ".join(LONG)}</p>'
            + "".join(f"<p>{w}</p>" for w in after))
    html = f"<!DOCTYPE html><html><body>{body}</body></html>"
    pdf = tmp_path / f"{name}.pdf"
    pdf.write_bytes(bytes(qw._dispatch(new_engine(qw), "PdfEngine.render_pdf", (html, "", None))))
    info = subprocess.run([require_tool("pdfinfo"), str(pdf)], capture_output=True, check=True, text=True).stdout
    pages = int(next(line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")))
    words = [page_words(pdf, p) for p in range(1, pages + 1)]
    assert [w for page in words for w in page] == before + LONG + after
    for word in first_page:
        assert word in words[0], (word, words[0][-5:])
