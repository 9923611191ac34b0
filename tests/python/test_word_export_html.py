"""HTML as a word processor exports it prints as Chromium prints it.

- System colour keywords are colours: a word processor writes its table grid as "border:solid windowtext 1.0pt",
  and such borders, backgrounds and text colours were dropped (a grid table lost its black lines).
- The whole document stands in one block on a named page ("div.WordSection1 {page:WordSection1}"); a run of
  inline content between its paragraphs (the "<span><br clear=all></span>" of a manual break, a loose
  image or text) read as a change of page, so each such run stood on a page of its own between two breaks.
"""

import subprocess

import pytest

from test_render_compare import page_texts, render_chromium, render_ours, require

SYSTEM_COLOURS = ("windowtext", "canvastext", "buttonface", "graytext", "linktext", "visitedtext", "mark",
                  "threedface", "infotext", "buttontext")


def centre_colours(pdf, tmp_path, prefix, count):
    """The colour at the centre of each of `count` 40 px bands of page one, 96 dpi."""
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(pdf), str(tmp_path / prefix)],
                   check=True)
    image = Image.open(next(tmp_path.glob(prefix + "*.png"))).convert("RGB")
    return [image.getpixel((60, 20 + 40 * k + 20)) for k in range(count)]


def test_system_colour_keywords_paint_as_chromium_paints_them(qw, tmp_path):
    require("chromium", "qpdf", "pdftoppm")
    css = ("@page { size: 200px 520px; margin: 20px } body { margin: 0 } div { height: 40px; width: 120px; "
           "print-color-adjust: exact; -webkit-print-color-adjust: exact }")
    # Each band: a system colour as background; the last as the border of a word processor's grid cell.
    body = "".join(f"<div style='background:{k}'></div>" for k in SYSTEM_COLOURS)
    body += "<div style='box-sizing:border-box;border:solid windowtext 20.0pt;background:white'></div>"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    count = len(SYSTEM_COLOURS) + 1
    mine, reference = centre_colours(ours, tmp_path, "ours", count), centre_colours(theirs, tmp_path, "cr", count)
    names = list(SYSTEM_COLOURS) + ["windowtext border"]
    far = {n: (m, r) for n, m, r in zip(names, mine, reference) if max(abs(a - b) for a, b in zip(m, r)) > 8}
    assert not far, f"colours differ from Chromium's (ours, Chromium's): {far}"


NAMED = ("@page WordSection1 { size: 300pt 220pt; margin: 20pt } @page { size: 300pt 220pt; margin: 20pt } "
         "div.WordSection1 { page: WordSection1 } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt } "
         "p { margin: 0 0 6pt }")

RUNS = {
    "a manual page break as a word processor writes it": "<span style='font-size:11.0pt'><br clear=all "
                                                         "style='mso-special-character:line-break;"
                                                         "page-break-before:always'></span>",
    "loose text between paragraphs": "loose words here",
    "an inline span between paragraphs": "<span>inline span</span>",
}


@pytest.mark.parametrize("name", list(RUNS))
def test_inline_run_in_a_named_page_block_stays_on_its_page(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = (f"<div class=WordSection1><p>First paragraph.</p>{RUNS[name]}<p>Second paragraph.</p></div>"
            "<div>Footnotes after the section.</div>")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", NAMED, tmp_path / "ours.pdf")
    theirs = render_chromium(body, NAMED, tmp_path / "chromium.pdf")
    assert [p.split() for p in page_texts(ours)] == [p.split() for p in page_texts(theirs)]
