"""Images and SVG drawn end to end through "PdfEngine.render_pdf", judged by outside tools.

- Edges: every image and filled shape is painted in a colour of its own; in pdftoppm's 96 dpi image its box lies
  within two pixels of the same colour's box in headless Chromium's print of the same document.
- qpdf --check is clean on every render; pdfimages -list shows a JPEG passed through as DCT data and one image
  object per distinct image; page counts equal WeasyPrint's.
- Effects the PDF content cannot express yet (CSS and SVG filters) are drawn unfiltered through keyed forms: a
  filtered SVG twice on a page and a filtered image on two pages still render clean, once per place.

What is different from Chromium on purpose, and so left out of the edge documents: SVG lengths with a unit suffix
are user units (the suffix is dropped, not converted), a nested svg element is a plain group (its x, y, size and
viewBox are not applied), an inline svg element ignores object-fit and object-position, SVG masks draw as a clip
of their outline, and filter graphs draw unfiltered.
"""

import base64
import io
import re
import struct
import subprocess
import time
import zlib

import pytest

from engine_options import new_engine
from test_render_compare import (DEJAVU, FONT_FILES, colour_boxes, page_count, page_texts, render_chromium,
                                 render_weasyprint, require, separate_boxes)

COLOURS = {"red": (255, 0, 0), "green": (0, 160, 0), "blue": (0, 0, 255), "yellow": (230, 200, 0),
           "magenta": (200, 0, 200), "cyan": (0, 190, 190), "brown": (90, 60, 30), "orange": (255, 128, 0)}


def hexcolour(name):
    return "#%02x%02x%02x" % COLOURS[name]


def png_bytes(width, height, colour):
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (width, height), COLOURS[colour]).save(buffer, "PNG")
    return buffer.getvalue()


def jpeg_bytes(width, height, colour):
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (width, height), COLOURS[colour]).save(buffer, "JPEG", quality=95)
    return buffer.getvalue()


def data_uri(mime, data):
    return f"data:{mime};base64," + base64.b64encode(data).decode()


def svg_picture(colour, width=100, height=50):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}"><rect width="{width}" height="{height}" fill="{hexcolour(colour)}"/>'
            '</svg>')


def render(qw, html, css, path, files=(), **options):
    """Renders with the files (name, bytes, kind) in a bundle; also writes them beside `path` for the outside
    engines, and checks the result with qpdf."""
    engine = new_engine(qw, **options)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    for name, data, kind in files:
        (path.parent / name).write_bytes(data)
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path.parent / name), kind, name, True, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


PAGE = ("@page { size: 480px 640px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
        "line-height: 16px } p { margin: 0 }")

RASTER = (
    f"<p>attr <img src='{data_uri('image/png', png_bytes(40, 30, 'red'))}' width='100' height='50'> "
    f"css <img src='green.png' style='width:60px'> jpeg <img src='blue.jpg'></p>"
    "<div style='width:150px'><img src='yellow.png' style='display:block;max-width:50%'></div>"
    "<img src='magenta.png' alt='a boxed picture' style='display:block;margin:10px 30px;border:6px solid "
    f"{hexcolour('brown')};padding:4px'>"
    "<p>aspect <img src='cyan.png' style='height:40px;aspect-ratio:2'></p>",
    (("green.png", png_bytes(30, 30, "green"), "image"), ("blue.jpg", jpeg_bytes(80, 40, "blue"), "image"),
     ("yellow.png", png_bytes(200, 40, "yellow"), "image"), ("magenta.png", png_bytes(90, 45, "magenta"), "image"),
     ("cyan.png", png_bytes(10, 10, "cyan"), "image")))

FITS = (
    "".join(f"<div style='width:120px;height:90px;margin:0 0 6px'><img src='{name}.png' style='width:120px;"
            f"height:90px;object-fit:{fit};object-position:{position}'></div>"
            for name, fit, position in (("red", "contain", "50% 50%"), ("green", "cover", "0 0"),
                                        ("blue", "none", "100% 100%"), ("yellow", "scale-down", "10px 5px"),
                                        ("magenta", "fill", "50% 50%"))),
    tuple((f"{name}.png", png_bytes(w, h, name), "image")
          for name, w, h in (("red", 200, 100), ("green", 60, 200), ("blue", 40, 30), ("yellow", 300, 90),
                             ("magenta", 30, 30))))

SVG_SHAPES = (
    "<div><svg width='400' height='220' viewBox='0 0 200 110'>"
    "<defs><symbol id='dot' viewBox='0 0 10 10'><circle cx='5' cy='5' r='5' fill='" + hexcolour("green") +
    "'/></symbol>"
    "<clipPath id='half'><rect x='100' y='0' width='20' height='110'/></clipPath>"
    "<linearGradient id='g'><stop offset='0' stop-color='" + hexcolour("blue") + "'/><stop offset='1' "
    "stop-color='" + hexcolour("blue") + "'/></linearGradient></defs>"
    "<rect x='5' y='5' width='40' height='30' fill='" + hexcolour("red") + "'/>"
    "<use href='#dot' x='55' y='5' width='30' height='30'/>"
    "<rect x='5' y='45' width='60' height='20' fill='url(#g)'/>"
    "<circle cx='110' cy='55' r='40' fill='" + hexcolour("magenta") + "' clip-path='url(#half)'/>"
    "<path d='M140 10 L190 10 L165 60 Z' fill='" + hexcolour("cyan") + "'/>"
    "<g transform='translate(140 70) rotate(90)'><rect width='30' height='20' fill='" + hexcolour("orange") +
    "'/></g>"
    "<polyline points='5,80 60,80 60,100' fill='none' stroke='" + hexcolour("brown") + "' stroke-width='4'/>"
    "</svg></div>"
    f"<p>img <img src='{data_uri('image/svg+xml', svg_picture('yellow').encode())}' width='80'></p>",
    ())


SVG_PAINT_SERVERS = (
    "<div><svg width='300' height='150' viewBox='0 0 300 150'><defs>"
    "<pattern id='tiles' width='20' height='20' patternUnits='userSpaceOnUse'><rect width='20' height='20' fill='"
    + hexcolour("blue") + "'/></pattern>"
    "<marker id='end' markerWidth='10' markerHeight='10' refX='5' refY='5' markerUnits='userSpaceOnUse'>"
    "<rect width='10' height='10' fill='" + hexcolour("red") + "'/></marker></defs>"
    "<rect x='10' y='10' width='100' height='60' fill='url(#tiles)'/>"
    "<line x1='150' y1='40' x2='250' y2='40' stroke='" + hexcolour("green") + "' stroke-width='4' "
    "marker-end='url(#end)'/>"
    "</svg></div>",
    ())


@pytest.mark.parametrize("body,files", [RASTER, FITS, SVG_SHAPES, SVG_PAINT_SERVERS],
                         ids=["raster sizes", "object-fit", "svg", "svg patterns and markers"])
def test_edges_within_two_pixels_of_chromium(qw, tmp_path, body, files):
    require("chromium", "pdftoppm", "qpdf")
    ours = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", files)
    theirs = render_chromium(body, PAGE, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same colours on the same pages"
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


def test_svg_text_is_drawn_as_text(qw, tmp_path):
    require("qpdf", "pdftotext")
    body = ("<div><svg width='300' height='60'><text x='10' y='30' font-size='20'>Hello <tspan font-weight='bold'>"
            "vector</tspan> text</text><text x='290' y='55' text-anchor='end'>anchored</text></svg></div>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf")
    # Runs are placed by their own advances, so pdftotext may or may not see the space between two runs.
    assert "".join("".join(page_texts(path)).split()) == "Hellovectortextanchored"


def ink_bands(path, tmp_path, box):
    """The (left, top, right, bottom) of each band of dark rows inside `box` of page one at 96 dpi, top to bottom
    (right and bottom exclusive)."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-gray", "-png", str(path), str(tmp_path / "ink")],
                   check=True)
    left, top, right, bottom = box
    dark = np.asarray(Image.open(next(tmp_path.glob("ink-*.png"))).convert("L"))[top:bottom, left:right] < 128
    rows = np.nonzero(dark.any(axis=1))[0]
    bands = []
    for y in rows:
        if bands and y == bands[-1][-1] + 1:
            bands[-1].append(y)
        else:
            bands.append([y])
    out = []
    for band in bands:
        xs = np.nonzero(dark[band[0]:band[-1] + 1].any(axis=0))[0]
        out.append((left + int(xs[0]), top + band[0], left + int(xs[-1]) + 1, top + band[-1] + 1))
    return out


def test_svg_text_stands_on_its_baseline_and_anchor(qw, tmp_path):
    # The svg's box starts at the page margin (20 px); letters without descenders end on their baseline (y 30 and
    # y 55), "Hello" starts at x 10 (plus the H's side bearing), "anchored" ends at x 290 (less its d's bearing).
    require("qpdf", "pdftoppm")
    body = ("<div><svg width='300' height='60'><text x='10' y='30' font-size='20'>Hello vector</text>"
            "<text x='290' y='55' font-size='16' text-anchor='end'>anchored</text></svg></div>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf")
    bands = ink_bands(path, tmp_path, (20, 0, 320, 100))
    assert len(bands) == 2, bands
    (left1, _, _, bottom1), (_, _, right2, bottom2) = bands
    assert abs(bottom1 - (20 + 30)) <= 1 and abs(bottom2 - (20 + 55)) <= 1, bands
    assert 20 + 10 <= left1 <= 20 + 13 and 20 + 287 <= right2 <= 20 + 290, bands


# Chart labels: each dominant baseline (and each anchor) on a text of its own colour around one y. Bold letters
# without descenders but with a round top and bottom ("Hxo") keep solid pixels for the colour boxes.
BASELINE_LABELS = (("auto", "start", "red"), ("middle", "middle", "green"), ("central", "end", "blue"),
                   ("hanging", "start", "magenta"), ("text-before-edge", "middle", "cyan"),
                   ("ideographic", "end", "orange"), ("mathematical", "start", "brown"))


def baseline_chart():
    labels = "".join(
        f"<text x='{30 + 62 * i}' y='45' dominant-baseline='{baseline}' text-anchor='{anchor}' "
        f"fill='{hexcolour(colour)}'>Hxo</text>" for i, (baseline, anchor, colour) in enumerate(BASELINE_LABELS))
    return ("<svg xmlns='http://www.w3.org/2000/svg' width='440' height='90' font-family='DejaVu Sans' "
            f"font-size='22' font-weight='bold'>{labels}<text x='220' y='80' text-anchor='middle' "
            f"fill='{hexcolour('yellow')}'>axis <tspan font-size='14'>title</tspan></text></svg>")


@pytest.mark.parametrize("as_file", [False, True], ids=["inline svg", "svg file"])
def test_svg_text_baselines_and_anchors_match_chromium(qw, tmp_path, as_file):
    require("chromium", "pdftoppm", "qpdf")
    files = (("chart.svg", baseline_chart().encode(), "svg"),) if as_file else ()
    body = "<div><img src='chart.svg'></div>" if as_file else f"<div>{baseline_chart()}</div>"
    ours = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", files)
    theirs = render_chromium(body, PAGE, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), "the same colours on the same pages"
    # An SVG file's text is set in a standard font here (not the registered face Chromium finds), so its widths
    # differ: there only the top and bottom edges, which the baselines decide, are compared.
    sides = (1, 3) if as_file else (0, 1, 2, 3)
    for key, edges in reference.items():
        assert max(abs(mine[key][i] - edges[i]) for i in sides) <= 2, (key, mine[key], edges)


def test_svg_image_hrefs_resolve_through_the_bundle_only(qw, tmp_path):
    require("qpdf", "pdftoppm")
    outside = tmp_path / "outside.png"
    outside.write_bytes(png_bytes(10, 10, "green"))
    body = ("<div><svg width='200' height='60'><image href='red.png' width='40' height='40'/>"
            f"<image href='{outside}' x='60' width='40' height='40'/>"
            f"<image href='{outside.as_uri()}' x='120' width='40' height='40'/></svg></div>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf",
                  (("red.png", png_bytes(10, 10, "red"), "image"),))
    boxes = colour_boxes(path, COLOURS, tmp_path, "ours")
    assert (1, "red") in boxes, "the bundle asset is drawn"
    assert (1, "green") not in boxes, "a file outside the bundle is never read"


def test_page_count_with_images_equals_weasyprint(qw, tmp_path):
    require("weasyprint", "qpdf", "pdfinfo")
    files = (("tall.png", png_bytes(300, 180, "red"), "image"), ("logo.svg", svg_picture("green").encode(), "svg"))
    parts = []
    for i in range(14):
        parts.append(f"<p>Paragraph {i} before the picture.</p>")
        parts.append("<div><img src='tall.png'></div>" if i % 2 else "<div><img src='logo.svg'></div>")
    body = "".join(parts)
    ours = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", files)
    theirs = render_weasyprint(body, PAGE, tmp_path / "weasyprint.pdf")
    assert page_count(ours) == page_count(theirs)


def pdfimages(path):
    out = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in out.splitlines()[2:] if line.strip()]
    return [{"width": int(r[3]), "height": int(r[4]), "enc": r[8], "object": int(r[10])} for r in rows]


def test_jpeg_passes_through_and_each_distinct_image_is_written_once(qw, tmp_path):
    require("pdfimages", "qpdf")
    jpeg = jpeg_bytes(64, 48, "blue")
    png = data_uri("image/png", png_bytes(20, 20, "red"))
    body = (f"<p><img src='photo.jpg'> <img src='{png}'> <img src='photo.jpg' width='30'> <img src='{png}'>"
            f" <img src='{data_uri('image/jpeg', jpeg)}'></p>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf",
                  (("photo.jpg", jpeg, "image"),))
    images = pdfimages(path)
    assert len(images) == 5
    assert {i["object"] for i in images if i["enc"] == "jpeg"} == {images[0]["object"]}, images
    assert len({i["object"] for i in images}) == 2, "one object for the JPEG, one for the PNG"
    jpeg_stream = subprocess.run(["qpdf", "--show-object=%d" % images[0]["object"], "--raw-stream-data",
                                  str(path)], capture_output=True, check=True).stdout
    assert jpeg_stream == jpeg, "the JPEG's bytes are embedded unchanged"


def debug_records(path):
    import json

    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def test_images_record_no_known_loss(qw, tmp_path):
    require("qpdf")
    log = tmp_path / "debug.log"
    body = RASTER[0] + SVG_SHAPES[0]
    render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", RASTER[1], debug_log=True,
           debug_log_path=str(log))
    assert not [r for r in debug_records(log) if r.get("type") == "jit.known_loss"]


FILTERED_SVG = ("<svg width='120' height='60' viewBox='0 0 120 60'><filter id='soft'><feGaussianBlur "
                "stdDeviation='2'/></filter><g filter='url(#soft)'><rect x='10' y='10' width='100' height='40' "
                f"fill='{hexcolour('green')}'/></g></svg>")


def test_filtered_forms_drawn_at_several_places(qw, tmp_path):
    require("qpdf", "pdftoppm")
    log = tmp_path / "debug.log"
    image = data_uri("image/png", png_bytes(40, 40, "red"))
    body = (f"<div>{FILTERED_SVG}</div><div>{FILTERED_SVG}</div>"
            f"<div><img src='{image}' width='40' height='40' style='filter:blur(1px)'></div>"
            f"<div style='break-before:page'><img src='{image}' width='40' height='40' style='filter:blur(1px)'></div>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", debug_log=True,
                  debug_log_path=str(log))
    # Every filtered drawing is a picture of its own place: the two drawings, and the image on each page.
    assert not [r for r in debug_records(log) if r.get("type") == "pdf.form.unfiltered"]
    listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    pictures = [line.split() for line in listed.splitlines()[2:] if line.split()[2] == "smask"]
    assert sorted(int(p[0]) for p in pictures) == [1, 1, 1, 2], listed
    boxes = colour_boxes(path, COLOURS, tmp_path, "ours")
    assert (1, "red") in boxes and (2, "red") in boxes, "the filtered image on both pages"
    assert len(separate_boxes(path, COLOURS["green"], tmp_path, "green")) == 2, "both filtered drawings"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


HOSTILE = {
    "png header claiming 100000 x 100000": lambda: "<p><img src='" + data_uri("image/png", b"\x89PNG\r\n\x1a\n" + chunk(
        b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(
            b"\0" * 4096)) + chunk(b"IEND", b"")) + "' width='50' height='50'></p>",
    "nested use fan-out": lambda: "<svg width='100' height='100'><defs><rect id='u0' width='1' height='1'/>" + "".join(
        f"<g id='u{i}'>" + f"<use href='#u{i - 1}'/>" * 10 + "</g>" for i in range(1, 12)) + "</defs>"
        "<use href='#u11'/></svg>",
    "100,000-deep nesting": lambda: "<svg width='100' height='100'>" + "<g>" * 100_000 + "<rect width='5' "
        "height='5'/>" + "</g>" * 100_000 + "</svg>",
    "a huge pattern": lambda: "<svg width='200' height='200'><pattern id='p' width='0.001' height='0.001' "
        "patternUnits='userSpaceOnUse'><rect width='0.0005' height='0.0005'/></pattern><rect width='200' "
        "height='200' fill='url(#p)'/></svg>",
    "10 MB of path data": lambda: "<svg width='100' height='100'><path d='M0 0" + " L1 1 L2 0" * 500_000 + "'/></svg>",
}


@pytest.mark.parametrize("name", list(HOSTILE))
def test_hostile_media_finish_bounded(qw, tmp_path, name):
    require("qpdf")
    started = time.monotonic()
    render(qw, f"<html><body>{HOSTILE[name]()}</body></html>", PAGE, tmp_path / "ours.pdf")
    # Not a timing test: a bound generous enough for any machine that still catches exponential expansion.
    assert time.monotonic() - started < 120


def test_images_are_tagged_figures_with_their_alternative_text(qw, tmp_path):
    require("qpdf")
    image = data_uri("image/png", png_bytes(20, 20, "red"))
    body = (f"<p><img src='{image}' alt='a red square'> <img src='{image}' alt='' title='ignored'> "
            f"<img src='{data_uri('image/svg+xml', svg_picture('green').encode())}' aria-label='a green band'></p>"
            "<div><svg width='40' height='20' aria-label='inline drawing'><rect width='40' height='20'/></svg></div>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", pdf_profile="tagged")
    # qpdf's QDF form writes each structure element's dictionary one key a line.
    qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"], capture_output=True,
                         check=True).stdout.decode("latin-1")
    assert len(re.findall(r"^\s*/S /Figure$", qdf, re.M)) == 4
    alts = sorted(re.findall(r"^\s*/Alt \((.*)\)$", qdf, re.M))
    assert alts == ["a green band", "a red square", "inline drawing"], "a blank alt gives none and stops the search"


def test_filtered_images_at_one_place_on_two_pages_keep_their_own_content(qw, tmp_path):
    require("qpdf", "pdftoppm")
    log = tmp_path / "debug.log"
    red, green = (data_uri("image/png", png_bytes(40, 40, c)) for c in ("red", "green"))
    # Page one's two wrappers record as many commands as page two's break record and wrapper, so both images
    # stand at the same command count (the assertion below checks that they do).
    body = (f"<div><div><img src='{red}' width='40' height='40' style='filter:blur(1px)'></div></div>"
            f"<div style='break-before:page'><img src='{green}' width='40' height='40' style='filter:blur(1px)'>"
            "</div>")
    path = render(qw, f"<html><body>{body}</body></html>", PAGE, tmp_path / "ours.pdf", debug_log=True,
                  debug_log_path=str(log))
    assert not [r for r in debug_records(log) if r.get("type") == "pdf.form.unfiltered"]
    boxes = colour_boxes(path, COLOURS, tmp_path, "ours")
    assert sorted(boxes) == [(1, "red"), (2, "green")], "each page draws its own image under the shared key"


def test_each_svg_picture_is_compiled_once_and_timed(qw, tmp_path):
    import json

    log = tmp_path / "perf.log"
    svg = svg_picture("green")
    body = (f"<p><img src='{data_uri('image/svg+xml', svg.encode())}'> "
            f"<img src='{data_uri('image/png', png_bytes(4, 4, 'red'))}'></p><div>{svg}</div>")
    engine = new_engine(qw, perf_log=True, perf_log_path=str(log))
    qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", PAGE, None))
    records = [json.loads(line) for line in log.read_text().splitlines() if '"svg.compile"' in line]
    spans = [r for r in records if r["type"] == "perf.span"]
    counts = [r["counts"]["bytes"] for r in records if r["type"] == "perf.counts"]
    assert len(spans) == 2, "one per SVG picture, none for the PNG"
    assert counts[0] == len(svg.encode()), "the img's source text"
    assert counts[1] == len(svg.encode()) + len("></rect>") - len("/>"), "serialised with a separate end tag"
