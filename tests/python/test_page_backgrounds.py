"""Page backgrounds: the root's background (or body's, when the root paints none) on the canvas of every page, with
its images' size, position and repeat; @page and @page :first background images and gradients on the page box;
borders of the page box and of margin boxes; an empty block between two forced breaks keeps its page. Judged
against headless Chromium's print of the same HTML (pdftoppm pixels), against WeasyPrint where Chromium draws the
root background as one picture across all pages, and by pdfimages for the image objects."""

import re
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

from bounded import assert_bounded
from conftest import require_tool
from engine_options import new_engine
from png_build import chunk
from reference_render import chromium_pdf, weasyprint_pdf
from test_backgrounds import jpeg_bytes, png_bytes, unmatched

CHECKER = png_bytes(20, 20, lambda x, y: (220, 30, 30) if (x < 10) == (y < 10) else (30, 30, 220))
# Four quarters: orange and blue on top, green and purple below.
QUARTERS = png_bytes(40, 30, lambda x, y: [[(230, 120, 0), (0, 120, 200)], [(0, 150, 60), (120, 0, 120)]]
                     [y >= 15][x >= 20])
PHOTO = jpeg_bytes(48, 32, lambda x, y: (230, 120, 0) if x < 24 else (0, 120, 200))
ASSETS = {"checker.png": CHECKER, "quarters.png": QUARTERS, "photo.jpg": PHOTO}

PAGE = "@page { size: 320px 240px; margin: 20px 30px } "
FONT = "body { font-family: 'DejaVu Sans' } "
TEXT = "<h1>Concert</h1><p>Saturday at eight.</p>"
FONTS = Path("/usr/share/fonts/truetype/dejavu")


def document(body, css):
    return f"<!DOCTYPE html><html><head><meta charset='utf-8'><style>{css}</style></head><body>{body}</body></html>"


def write_assets(tmp_path):
    for name, data in ASSETS.items():
        (tmp_path / name).write_bytes(data)


def render_ours(qw, tmp_path, body, css, name="ours.pdf"):
    write_assets(tmp_path)
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for face in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        if not (FONTS / face).exists():
            pytest.skip(f"{face} is not installed")
        qw._dispatch(bundle, "AssetBundle.add_file", (str(FONTS / face), "font", None, False, False))
    for asset in ASSETS:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(tmp_path / asset), "image", asset, True, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    out = tmp_path / name
    out.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", css,
                                                                        None))))
    require_tool("qpdf")
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return out


def render_peer(tmp_path, body, css, peer):
    write_assets(tmp_path)
    source = tmp_path / f"{peer}.html"
    source.write_text(document(body, css), encoding="utf-8")
    out = tmp_path / f"{peer}.pdf"
    if peer == "chromium":
        chromium_pdf(source, out, extra=("--no-pdf-header-footer",))
    else:
        weasyprint_pdf(source, out)
    return out


def page_arrays(path, tmp_path, prefix):
    import numpy as np
    from PIL import Image

    require_tool("pdftoppm")
    subprocess.run(["pdftoppm", "-r", "96", "-png", str(path), str(tmp_path / prefix)], check=True)
    return [np.asarray(Image.open(p).convert("RGB")).astype(int) for p in sorted(tmp_path.glob(prefix + "-*.png"))]


def page_count(path):
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


# (name, css, judge): one-page documents. Chromium places the root's background in the root element's box (as
# tall as the text on a page), WeasyPrint and we in the page area: where the two peers agree (a placement from
# the top left, tiles, a root as tall as the page) Chromium judges; where Chromium's box-relative placement
# differs (centred, cover, contain, bottom placements of a short document) and for @page gradients, which
# Chromium does not draw, WeasyPrint judges.
CASES = [
    ("html image, colour and position",
     "html { background: rgb(0,200,0) url(quarters.png) no-repeat 10px 12px / 160px 120px }",
     "chromium"),
    ("html tiles, offset", "html { background: url(checker.png) 7px 5px }", "chromium"),
    ("html tiles, sized and repeat-x",
     "html { background: rgb(250,210,0) url(checker.png) 0 30px / 30px 30px repeat-x }", "chromium"),
    ("poster: html as tall as the page, cover",
     "html { height: 100%; background: url(photo.jpg) center / cover no-repeat }", "chromium"),
    ("html cover", "html { background: url(photo.jpg) center / cover no-repeat }", "weasyprint"),
    ("html contain", "html { background: rgb(255,255,255) url(photo.jpg) center / contain no-repeat }",
     "weasyprint"),
    ("body image propagates to the canvas", "body { background: url(quarters.png) right bottom no-repeat }",
     "weasyprint"),
    ("body tiles with html unstyled", "body { margin: 30px; background: url(checker.png) }", "chromium"),
    ("html linear gradient", "html { background: linear-gradient(to bottom, rgb(255,0,0), rgb(0,0,255)) }",
     "weasyprint"),
    ("@page :first image repeat-x", "@page :first { background: rgb(250,210,0) url(checker.png) repeat-x }",
     "chromium"),
    ("@page image placed", "@page { background: url(quarters.png) no-repeat 40px 30px / 120px 90px }", "chromium"),
    ("@page gradient", "@page { background: linear-gradient(to right, rgb(255,200,0), rgb(0,128,0)) }",
     "weasyprint"),
    ("@page border", "@page { border: 6px solid rgb(200,0,0) }", "chromium"),
    ("margin box border", "@page { @top-center { content: 'Programme'; border: 8px solid rgb(0,0,200) } }",
     "chromium"),
]


@pytest.mark.parametrize("name,css,judge", CASES, ids=[c[0] for c in CASES])
def test_page_backgrounds_match_the_peers_print(qw, tmp_path, name, css, judge):
    sheet = PAGE + FONT + css
    ours = page_arrays(render_ours(qw, tmp_path, TEXT, sheet), tmp_path, "ours")
    theirs = page_arrays(render_peer(tmp_path, TEXT, sheet, judge), tmp_path, "peer")
    assert len(ours) == len(theirs) == 1
    share = unmatched(ours[0], theirs[0])
    assert share < 0.02, f"{share:.1%} of the page differs from {judge}'s print"


def test_each_page_shows_the_root_and_page_images_as_weasyprint_does(qw, tmp_path):
    # Chromium paints the root background as one picture across the pages and drops @page images after the
    # first page; WeasyPrint places them on each page, as a printed poster or report needs. The sections start
    # with their text, so that the margins kept after a forced break (which we truncate) move nothing.
    css = (PAGE + FONT + "html { background: url(photo.jpg) center / cover no-repeat }"
           "@page :first { background: rgb(250,210,0) url(checker.png) repeat-x }"
           "@page { background: url(quarters.png) no-repeat 10px 10px; border: 4px solid rgb(200,0,0) }"
           "section { break-before: page }")
    body = TEXT + "<section>Programme.</section><section>Thanks.</section>"
    ours = page_arrays(render_ours(qw, tmp_path, body, css), tmp_path, "ours")
    theirs = page_arrays(render_peer(tmp_path, body, css, "weasyprint"), tmp_path, "wp")
    assert len(ours) == len(theirs) == 3
    for page, (a, b) in enumerate(zip(ours, theirs)):
        share = unmatched(a, b)
        assert share < 0.02, f"page {page + 1}: {share:.1%} differs from WeasyPrint"


def image_objects(path):
    require_tool("pdfimages")
    listing = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in listing.splitlines()[2:] if line.strip()]
    return rows, {row[10] for row in rows}  # the object number column


@pytest.mark.parametrize("css", [
    "html { background: url(checker.png) }",
    "body { background: url(quarters.png) center no-repeat }",
    "@page { background: url(quarters.png) no-repeat 10px 10px }",
    "@page { @bottom-center { content: counter(page); background: url(checker.png) } }",
])
def test_a_background_on_every_page_is_one_image_object(qw, tmp_path, css):
    body = "".join(f"<p style='break-after: page'>Page {i}.</p>" for i in range(12))
    pdf = render_ours(qw, tmp_path, body, PAGE + css)
    rows, objects = image_objects(pdf)
    assert page_count(pdf) == 12
    assert len({row[0] for row in rows}) == 12, "every page draws the image"
    assert len(objects) == 1


def flat_png(width, height):
    """A white 1-bit greyscale PNG: a few KB however large it is."""
    row = b"\x00" + b"\xff" * ((width + 7) // 8)
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def test_a_huge_repeated_root_background_on_a_thousand_pages_stays_bounded(tmp_path):
    require_tool("pdfimages")
    image = tmp_path / "huge.png"
    image.write_bytes(flat_png(10_000, 10_000))
    out = tmp_path / "huge.pdf"
    setup = f"""
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        from engine_options import default_engine_items
        css = "@page {{ size: 300px 300px; margin: 20px }} html {{ background: rgb(0,0,200) url(huge.png) repeat }}"
        html = "<html><body>" + "".join(f"<p style='break-after: page'>Page {{i}}</p>" for i in range(1000))
        html += "</body></html>"
        engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", ({str(image)!r}, "image", "huge.png", True, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    """
    call = f"open({str(out)!r}, 'wb').write(bytes(qw._dispatch(engine, 'PdfEngine.render_pdf', (html, css, None))))"
    # The image is decoded once for the writer (10,000 x 10,000 RGB); the thousand pages add placements only.
    assert_bounded(setup, call, memory_mb=1600, cpu_seconds=60)
    rows, objects = image_objects(out)
    assert page_count(out) == 1000
    assert len({row[0] for row in rows}) == 1000
    assert len(objects) == 1
    assert out.stat().st_size < 20_000_000


@pytest.mark.parametrize("empties", [3, 10])
def test_empty_blocks_between_forced_breaks_keep_their_pages(qw, tmp_path, empties):
    body = "<p>Opening text.</p>" + "<p style='break-after: page'></p>" * empties
    css = PAGE
    ours = render_ours(qw, tmp_path, body, css)
    chromium = render_peer(tmp_path, body, css, "chromium")
    weasyprint = render_peer(tmp_path, body, css, "weasyprint")
    assert page_count(ours) == page_count(chromium) == page_count(weasyprint) == empties
