"""The page context inherits from the root element: custom properties reach var() in @page and margin-box rules,
and margin boxes take the root's font family. Judged against headless Chromium's print of the same HTML through
pdftoppm pixel colours and pdffonts."""

import subprocess
from pathlib import Path

import pytest

from conftest import require_tool
from engine_options import new_engine
from reference_render import chromium_pdf

FONTS = Path("/usr/share/fonts/truetype/dejavu")

BODY = ("<p>Opening text of the report.</p>"
        "<section class=chapter><h1>Chapter one</h1><p>The chapter's page is coloured.</p></section>")
CSS = (":root { --orange: rgb(255, 128, 0); --ink: rgb(0, 0, 200); --band: var(--ink) }"
       "html { font-family: 'DejaVu Serif' }"
       "@page { size: 400px 300px; margin: 60px 40px;"
       "  @top-left { content: 'Report'; background: var(--band); color: white } }"
       "@page chapter { background: var(--orange) }"
       ".chapter { page: chapter }")


def document(css, body):
    return f"<!DOCTYPE html><html><head><meta charset='utf-8'><style>{css}</style></head><body>{body}</body></html>"


def render_ours(qw, tmp_path, css, body):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"):
        if not (FONTS / name).exists():
            pytest.skip(f"{name} is not installed")
        qw._dispatch(bundle, "AssetBundle.add_file", (str(FONTS / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    out = tmp_path / "ours.pdf"
    out.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                       (f"<html><body>{body}</body></html>", css, None))))
    return out


def render_chromium(tmp_path, css, body):
    source = tmp_path / "chromium.html"
    source.write_text(document(css, body))
    out = tmp_path / "chromium.pdf"
    chromium_pdf(source, out, extra=("--no-pdf-header-footer",))
    return out


def pixels(pdf, tmp_path, stem):
    """Every page of the PDF at 96 dpi as RGB images (Pillow)."""
    from PIL import Image

    require_tool("pdftoppm")
    prefix = tmp_path / stem
    subprocess.run(["pdftoppm", "-r", "96", "-png", str(pdf), str(prefix)], check=True, capture_output=True)
    return [Image.open(path).convert("RGB") for path in sorted(tmp_path.glob(f"{stem}-*.png"))]


def close(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def test_var_in_page_and_margin_box_rules_reads_the_roots_custom_properties(qw, tmp_path):
    ours = pixels(render_ours(qw, tmp_path, CSS, BODY), tmp_path, "ours")
    theirs = pixels(render_chromium(tmp_path, CSS, BODY), tmp_path, "cr")
    assert len(ours) == len(theirs) == 2
    # (where, what): the first page's margin stays white, the chapter's named page is orange in its margin, and
    # the @top-left box's background is the band colour (a var() that names another var()).
    probes = [((0, 5, 5), (255, 255, 255)), ((1, 5, 5), (255, 128, 0)), ((1, 5, 290), (255, 128, 0))]
    for (page, x, y), expected in probes:
        assert close(theirs[page].getpixel((x, y)), expected), ("Chromium", page, x, y, theirs[page].getpixel((x, y)))
        assert close(ours[page].getpixel((x, y)), expected), ("ours", page, x, y, ours[page].getpixel((x, y)))
    # The top-left box sits in the top margin's left part: some of its pixels are the band colour in both.
    def band_pixels(image):
        return sum(1 for x in range(0, 120, 2) for y in range(0, 60, 2) if close(image.getpixel((x, y)), (0, 0, 200)))

    assert band_pixels(theirs[0]) > 20
    assert band_pixels(ours[0]) > 20


def fonts_of(pdf):
    require_tool("pdffonts")
    lines = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout.splitlines()
    return [(line.split()[0].split("+")[-1], line.split()[-5]) for line in lines[2:]]


def test_margin_boxes_take_the_roots_font_family(qw, tmp_path):
    css = ("html { font-family: 'DejaVu Serif'; color: rgb(0, 90, 0) }"
           "@page { size: 400px 300px; margin: 60px 40px; @bottom-center { content: 'Page ' counter(page) } }")
    body = "<p>Body text.</p>"
    ours = fonts_of(render_ours(qw, tmp_path, css, body))
    theirs = fonts_of(render_chromium(tmp_path, css, body))
    assert {name for name, _ in theirs} == {"DejaVuSerif"}, theirs
    # One embedded face for body and footer alike: the footer no longer falls back to a standard font.
    assert ours and all(name == "DejaVuSerif" and embedded == "yes" for name, embedded in ours), ours


def word_heights(pdf):
    """{word: height} of every word pdftotext finds (points)."""
    import re

    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    return {m.group(3): float(m.group(2)) - float(m.group(1))
            for m in re.finditer(r'yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<', out)}


@pytest.mark.parametrize("font, face, size", [
    ("bold 8pt 'DejaVu Serif'", "DejaVuSerif-Bold", 8),
    ("8pt/12pt 'DejaVu Serif', serif", "DejaVuSerif", 8),
    ("normal 700 15px 'DejaVu Serif'", "DejaVuSerif-Bold", 11.25),
])
def test_margin_boxes_read_the_font_shorthand(qw, tmp_path, font, face, size):
    """A footer written with the `font` shorthand takes its size, weight and family, as Chromium prints it."""
    require_tool("pdffonts")
    require_tool("pdftotext")
    css = ("html { font-family: 'DejaVu Sans' } @page { size: 400px 300px; margin: 60px 40px;"
           f" @bottom-center {{ content: 'Footer'; font: {font} }} }}")
    body = "<p style=\"font: 12pt 'DejaVu Serif'\">Body</p>"
    ours, theirs = render_ours(qw, tmp_path, css, body), render_chromium(tmp_path, css, body)
    assert face in {name for name, _ in fonts_of(ours)}
    assert face in {name for name, _ in fonts_of(theirs)}
    mine, chromium = word_heights(ours)["Footer"], word_heights(theirs)["Footer"]
    assert abs(mine - chromium) <= 0.5 and abs(mine - size * 1.164) <= 0.6, (mine, chromium)
