"""The page context inherits from the root element's computed style, whatever sets it: a rule whose selector is
not a plain `:root` or `html` (a class on the html element, a descendant-free attribute selector) and the html
element's style attribute reach var() in @page and margin-box rules and the margin boxes' font family. Judged
against headless Chromium's print of the same HTML through pdftoppm pixel colours and pdffonts."""

import subprocess
from pathlib import Path

import pytest

from conftest import require_tool
from engine_options import new_engine
from reference_render import chromium_pdf
from test_page_context import close, fonts_of, pixels

FONTS = Path("/usr/share/fonts/truetype/dejavu")

PAGE = ("@page { size: 400px 300px; margin: 60px 40px;"
        "  @top-left { content: 'Report'; background: var(--band) } }"
        "@page chapter { background: var(--paper) } .chapter { page: chapter }")
BODY = ("<body><p>Opening text of the report.</p>"
        "<section class=chapter><h1>Chapter one</h1><p>The chapter's page is coloured.</p></section></body>")

# (label, attributes of the html element, rules): each gives the root the band, paper and font the pages read.
CASES = [
    ("class selector", "class='theme'",
     ".theme { --paper: rgb(255, 128, 0); --band: var(--ink); --ink: rgb(0, 0, 200); font-family: 'DejaVu Serif' }"),
    ("attribute selector", "lang='en'",
     "[lang] { --paper: rgb(255, 128, 0); --band: rgb(0, 0, 200); font-family: 'DejaVu Serif' }"),
    ("style attribute", "style=\"--paper: rgb(255, 128, 0); --band: rgb(0, 0, 200); font-family: 'DejaVu Serif'\"",
     ""),
    ("style attribute over a plain html rule",
     "style='--paper: rgb(255, 128, 0)'",
     "html { --paper: rgb(0, 160, 0); --band: rgb(0, 0, 200); font-family: 'DejaVu Serif' }"),
]


def render_ours(qw, tmp_path, html, css):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"):
        if not (FONTS / name).exists():
            pytest.skip(f"{name} is not installed")
        qw._dispatch(bundle, "AssetBundle.add_file", (str(FONTS / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    out = tmp_path / "ours.pdf"
    out.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    return out


def render_chromium(tmp_path, attributes, css):
    source = tmp_path / "chromium.html"
    source.write_text(f"<!DOCTYPE html><html {attributes}><head><meta charset='utf-8'><style>{css}</style></head>"
                      f"{BODY}</html>")
    out = tmp_path / "chromium.pdf"
    chromium_pdf(source, out, extra=("--no-pdf-header-footer",))
    return out


def band_pixels(image):
    return sum(1 for x in range(0, 120, 2) for y in range(0, 60, 2) if close(image.getpixel((x, y)), (0, 0, 200)))


@pytest.mark.parametrize("label,attributes,rules", CASES, ids=[c[0] for c in CASES])
def test_page_context_reads_the_roots_computed_style(qw, tmp_path, label, attributes, rules):
    require_tool("pdffonts")
    css = rules + PAGE
    ours_pdf = render_ours(qw, tmp_path, f"<html {attributes}>{BODY}</html>", css)
    theirs_pdf = render_chromium(tmp_path, attributes, css)
    ours = pixels(ours_pdf, tmp_path, "ours")
    theirs = pixels(theirs_pdf, tmp_path, "cr")
    assert len(ours) == len(theirs) == 2
    # The first page's margin stays white; the chapter's named page is the paper colour in its margins.
    for page, x, y in ((0, 5, 5), (1, 5, 5), (1, 5, 290)):
        want = theirs[page].getpixel((x, y))
        assert close(ours[page].getpixel((x, y)), want), (page, x, y, ours[page].getpixel((x, y)), want)
    assert not close(theirs[1].getpixel((5, 5)), (255, 255, 255)), "Chromium did not colour the named page"
    # The @top-left box's background is the band colour on both pages.
    for page in (0, 1):
        assert band_pixels(theirs[page]) > 20
        assert band_pixels(ours[page]) > 20, page
    # Body and margin box alike draw the root's embedded font: no standard font stands in for the heading.
    assert {name for name, _ in fonts_of(theirs_pdf)} <= {"DejaVuSerif", "DejaVuSerif-Bold"}
    got = fonts_of(ours_pdf)
    assert got and all(name.startswith("DejaVuSerif") and embedded == "yes" for name, embedded in got), got
