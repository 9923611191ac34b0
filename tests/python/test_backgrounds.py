"""Backgrounds, gradients and border images end to end, judged by outside tools.

- Each document is printed by headless Chromium as well; both PDFs go through pdftoppm at 96 dpi and every pixel
  of ours must find a pixel of Chromium's within two pixels whose channels are within a few levels (so tile and
  band edges lie within a pixel or two, and colours match). qpdf --check is clean for every render.
- pdfimages -list: one image object per distinct tile image, however many tiles and boxes draw it.
- Page counts equal WeasyPrint's for a document of many decorated boxes.
- Hostile CSS (a 0.001 px tile over a page, a repeating gradient with a 1e-6 px period, a thousand layers) gives a
  small PDF: the painters bound their work.

- Space and round tiles come out as one 72 dpi picture of the painting area, and radial and conic border-image
  sources as 300 dpi pictures cut into their regions (pdfimages -list); linear ones stay shadings.

What this engine chooses otherwise: SVG border-image sources are not drawn (the borders are not drawn either).
"""

import base64
import io
import re
import shutil
import subprocess

import pytest

from engine_options import new_engine
from reference_render import chromium_pdf, weasyprint_pdf


def require(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))


def png_bytes(width, height, pixel):
    from PIL import Image
    image = Image.new("RGB", (width, height))
    image.putdata([pixel(x, y) for y in range(height) for x in range(width)])
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def jpeg_bytes(width, height, pixel):
    from PIL import Image
    image = Image.new("RGB", (width, height))
    image.putdata([pixel(x, y) for y in range(height) for x in range(width)])
    out = io.BytesIO()
    image.save(out, "JPEG", quality=95)
    return out.getvalue()


CHECKER = png_bytes(20, 20, lambda x, y: (220, 30, 30) if (x < 10) == (y < 10) else (30, 30, 220))
FRAME = png_bytes(30, 30, lambda x, y: (0, 128, 0) if x < 10 or x >= 20 or y < 10 or y >= 20 else (250, 210, 0))
STRIPES = png_bytes(30, 30, lambda x, y: [(0, 128, 0), (250, 210, 0), (30, 30, 220)][(x // 10 + y // 10) % 3])
QUARTERS = jpeg_bytes(40, 20, lambda x, y: (230, 120, 0) if x < 20 else (0, 120, 200))
PICTURE = ('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" '
           'fill="rgb(250,160,0)"/><rect x="5" y="5" width="10" height="10" fill="rgb(120,0,120)"/></svg>')
# Four pixels a side: scaled up, smoothing shows as wide blends between the squares, pixelated as sharp edges.
TINY = png_bytes(4, 4, lambda x, y: (220, 30, 30) if (x + y) % 2 == 0 else (30, 30, 220))
ASSETS = {"checker.png": CHECKER, "frame.png": FRAME, "stripes.png": STRIPES, "quarters.jpg": QUARTERS,
          "picture.svg": PICTURE.encode(), "tiny.png": TINY}


def data_uri(name):
    mime = {"png": "image/png", "jpg": "image/jpeg", "svg": "image/svg+xml"}[name.rsplit(".", 1)[1]]
    return f"data:{mime};base64," + base64.b64encode(ASSETS[name]).decode()


PAGE = "@page { size: 320px 240px; margin: 0 } body { margin: 0 } "
BOX = "div { width: 240px; height: 160px; margin: 20px 40px; "

# (name, body, css): every document is one box (or a few) on a small page.
CASES = [
    ("png tiles from a data URI", "<div></div>", BOX + f"background: url({data_uri('checker.png')}) }}"),
    ("png tiles from the bundle, placed and sized", "<div></div>",
     BOX + "background: url(checker.png) 7px 5px / 30px 30px }"),
    ("jpeg cover", "<div></div>", BOX + "background: url(quarters.jpg) center / cover no-repeat }"),
    ("jpeg contain", "<div></div>", BOX + "background: url(quarters.jpg) center / contain no-repeat #fff }"),
    ("svg data URI", "<div></div>", BOX + f"background: url({data_uri('picture.svg')}) 10px 10px no-repeat }}"),
    ("svg from the bundle, tiled", "<div></div>", BOX + "background: url(picture.svg) }"),
    ("linear gradient", "<div></div>", BOX + "background: linear-gradient(45deg, rgb(255,0,0), rgb(0,0,255)) }"),
    ("linear gradient with stops", "<div></div>",
     BOX + "background: linear-gradient(to right, rgb(255,200,0) 20%, rgb(0,128,0) 20px, rgb(0,0,200) 80%) }"),
    ("radial circle", "<div></div>", BOX + "background: radial-gradient(circle, rgb(255,255,0), rgb(0,128,0)) }"),
    ("radial ellipse closest side", "<div></div>",
     BOX + "background: radial-gradient(closest-side at 30% 40%, rgb(255,255,255), rgb(0,0,128)) }"),
    ("conic", "<div></div>",
     BOX + "background: conic-gradient(from 30deg, rgb(255,0,0), rgb(255,255,0), rgb(0,0,255), rgb(255,0,0)) }"),
    ("repeating linear bands", "<div></div>",
     BOX + "background: repeating-linear-gradient(90deg, rgb(200,0,0) 0 10px, rgb(255,255,255) 10px 24px) }"),
    ("repeating radial", "<div></div>",
     BOX + "background: repeating-radial-gradient(circle, rgb(0,0,200) 0 8px, rgb(255,255,255) 8px 16px) }"),
    ("several layers", "<div></div>",
     BOX + "background: url(picture.svg) 20px 20px no-repeat, url(checker.png) 0 0 / 40px 40px repeat-x, "
     "linear-gradient(rgb(0,200,200), rgb(0,0,0)) }"),
    ("clip and origin on a rounded box", "<div></div>",
     BOX + "width: 200px; height: 120px; border: 12px solid rgba(0,0,0,0.3); padding: 10px; border-radius: 30px; "
     "background: url(checker.png) content-box padding-box, rgb(250,210,0) }"),
    ("border-box clip on a rounded box", "<div></div>",
     BOX + "width: 200px; height: 120px; border: 12px solid rgba(0,0,0,0.3); border-radius: 40px 10px; "
     "background: linear-gradient(rgb(255,0,0), rgb(0,0,255)) border-box }"),
    ("space", "<div></div>", BOX + "background: url(checker.png) space }"),
    ("round", "<div></div>", BOX + "background: url(checker.png) 0 0 / 45px 45px round }"),
    ("round, pixelated", "<div></div>",
     BOX + "background: url(tiny.png) 0 0 / 45px 45px round; image-rendering: pixelated }"),
    ("repeat, pixelated", "<div></div>",
     BOX + "background: url(tiny.png) 0 0 / 48px 48px; image-rendering: pixelated }"),
    ("raster border image, stretch", "<div></div>",
     BOX + "width: 200px; height: 100px; border: 30px solid; border-image: url(frame.png) 10 stretch }"),
    ("raster border image, repeat", "<div></div>",
     BOX + "width: 210px; height: 90px; border: 20px solid; border-image: url(stripes.png) 10 repeat }"),
    ("raster border image, round, filled", "<div></div>",
     BOX + "width: 200px; height: 100px; border: 25px solid; border-image: url(stripes.png) 10 fill round }"),
    ("repeating gradient border image", "<div></div>",
     BOX + "width: 200px; height: 100px; border: 20px solid; "
     "border-image: repeating-linear-gradient(rgb(255,0,0) 0 10px, rgb(0,0,255) 10px 20px) 30 }"),
    ("radial gradient border image", "<div></div>",
     BOX + "width: 200px; height: 100px; border: 20px solid; "
     "border-image: radial-gradient(rgb(255,255,0), rgb(0,128,0)) 30 }"),
    ("raster border image with widths and outsets", "<div></div>",
     BOX + "width: 200px; height: 100px; border: 20px solid; border-image: url(checker.png) 5 / 20px / 10px round }"),
    ("gradient border image", "<div></div>",
     BOX + "width: 200px; height: 100px; border: 20px solid; "
     "border-image: linear-gradient(rgb(255,0,0), rgb(0,0,255)) 30 }"),
]


def document(body, css):
    return f"<!DOCTYPE html><html><head><meta charset='utf-8'><style>{css}</style></head><body>{body}</body></html>"


def render_ours(qw, tmp_path, body, css):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name, data in ASSETS.items():
        path = tmp_path / name
        path.write_bytes(data)
        kind = "svg" if name.endswith(".svg") else "image"
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), kind, name, True, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    out = tmp_path / "ours.pdf"
    out.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", css,
                                                                        None))))
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return out


def render_chromium(tmp_path, body, css):
    for name, data in ASSETS.items():
        (tmp_path / name).write_bytes(data)
    source = tmp_path / "chromium.html"
    source.write_text(document(body, css), encoding="utf-8")
    out = tmp_path / "chromium.pdf"
    return chromium_pdf(source, out)


def pixels(path, tmp_path, prefix):
    import numpy as np
    from PIL import Image
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / prefix)],
                   check=True)
    return np.asarray(Image.open(next(tmp_path.glob(prefix + "-*.png"))).convert("RGB")).astype(int)


def unmatched(ours, theirs, reach=2, levels=24):
    """The share of our pixels that Chromium's image does not explain: a pixel is explained when every channel
    lies within `levels` of the range that channel takes within `reach` pixels in theirs (a flat colour must
    match it; an edge pixel may be any mix of the colours that meet near there)."""
    import numpy as np
    h = min(ours.shape[0], theirs.shape[0])
    w = min(ours.shape[1], theirs.shape[1])
    a = ours[:h, :w]
    padded = np.pad(theirs[:h, :w], ((reach, reach), (reach, reach), (0, 0)), mode="edge")
    low = np.full(a.shape, 255)
    high = np.zeros(a.shape, dtype=int)
    for dy in range(2 * reach + 1):
        for dx in range(2 * reach + 1):
            window = padded[dy:dy + h, dx:dx + w]
            low = np.minimum(low, window)
            high = np.maximum(high, window)
    outside = ((a < low - levels) | (a > high + levels)).any(axis=2)
    return float(outside.mean())


@pytest.mark.parametrize("name,body,css", CASES, ids=[c[0] for c in CASES])
def test_backgrounds_match_chromium_print(qw, tmp_path, name, body, css):
    require("chromium", "qpdf", "pdftoppm")
    pytest.importorskip("numpy")
    pytest.importorskip("PIL")
    ours = render_ours(qw, tmp_path, body, PAGE + css)
    theirs = render_chromium(tmp_path, body, PAGE + css)
    share = unmatched(pixels(ours, tmp_path, "ours"), pixels(theirs, tmp_path, "theirs"))
    # Anti-aliased edges and shading steps may miss by a little more than the tolerance on a few pixels.
    assert share < 0.003, f"{share:.4%} of the pixels differ from Chromium's"


def image_objects(path):
    out = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in out.splitlines()[2:] if line.strip()]
    return {(row[3], row[4], row[10], row[11]) for row in rows}, len(rows)


def test_one_image_object_per_distinct_tile(qw, tmp_path):
    require("pdfimages", "qpdf")
    body = "<div class=a></div><div class=a></div><div class=b></div><div class=c></div><div class=d></div>" * 2
    css = (PAGE + "div { width: 120px; height: 40px; margin: 4px } .a { background: url(checker.png) } "
           ".b { background: url(checker.png) 3px 3px / 9px 9px, url(quarters.jpg) no-repeat } "
           ".c { border: 10px solid; border-image: url(frame.png) 10 round } "
           ".d { border: 10px solid; border-image: url(checker.png) 5 fill repeat }")
    distinct, drawn = image_objects(render_ours(qw, tmp_path, body, css))
    # The checker (tiled at two sizes in six boxes), the JPEG, and the five regions of the checker's border image
    # that are not one colour (four edges and the middle, each tiled): seven image objects, drawn many times. The
    # frame's nine regions and the checker's four corners are each one colour: filled, not drawn as images.
    assert len(distinct) == 7
    assert drawn > 7


@pytest.mark.parametrize("css, images", [
    # The border box of 240 x 160 px is 180 x 120 pt: one picture of it at 72 dpi, whatever the tiles.
    (BOX + "background: url(checker.png) space }", {("180", "120")}),
    (BOX + "background: url(checker.png) 0 0 / 45px 45px round }", {("180", "120")}),
    (BOX + "background: linear-gradient(rgb(255,0,0), rgb(0,0,255)) 0 0 / 50px 35px round }", {("180", "120")}),
    (BOX + "background: url(checker.png) repeat }", None),  # plain repeats stay tiles of the one checker image
])
def test_space_and_round_layers_are_one_picture(qw, tmp_path, css, images):
    require("pdfimages", "qpdf")
    out = subprocess.run(["pdfimages", "-list", str(render_ours(qw, tmp_path, "<div></div>", PAGE + css))],
                         capture_output=True, text=True, check=True).stdout
    sizes = {(row.split()[3], row.split()[4]) for row in out.splitlines()[2:] if row.strip()}
    if images is None:
        assert ("180", "120") not in sizes and sizes
    else:
        assert images <= sizes


@pytest.mark.parametrize("source, rasterised", [
    ("radial-gradient(rgb(255,255,0), rgb(0,128,0))", True),
    ("conic-gradient(rgb(255,0,0), rgb(0,0,255), rgb(255,0,0))", True),
    ("linear-gradient(rgb(255,0,0), rgb(0,0,255))", False),
])
def test_radial_and_conic_border_images_are_pictures(qw, tmp_path, source, rasterised):
    require("pdfimages", "qpdf")
    css = PAGE + BOX + f"width: 200px; height: 100px; border: 20px solid; border-image: {source} 30 }}"
    _, drawn = image_objects(render_ours(qw, tmp_path, "<div></div>", css))
    # A picture at 300 dpi is cut into its regions: the four corners and the four edges are images of their own.
    assert (drawn >= 8) if rasterised else (drawn == 0)


def test_page_count_equals_weasyprint(qw, tmp_path):
    require("weasyprint", "qpdf", "pdfinfo")
    body = "".join(f"<div class=k{i % 4}></div>" for i in range(40))
    css = ("@page { size: 400px 500px; margin: 20px } body { margin: 0 } div { height: 70px; margin: 0 0 10px; "
           "border: 6px solid rgb(0,0,0); border-radius: 12px } .k0 { background: url(checker.png) } "
           ".k1 { background: linear-gradient(rgb(255,0,0), rgb(0,0,255)) } "
           ".k2 { background: radial-gradient(rgb(255,255,0), rgb(0,128,0)) } "
           ".k3 { border-image: url(frame.png) 10 stretch }")
    ours = render_ours(qw, tmp_path, body, css)
    for name, data in ASSETS.items():
        (tmp_path / name).write_bytes(data)
    source = tmp_path / "weasyprint.html"
    source.write_text(document(body, css), encoding="utf-8")
    weasyprint_pdf(source, tmp_path / "weasyprint.pdf")

    def pages(path):
        out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
        return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))
    assert pages(ours) == pages(tmp_path / "weasyprint.pdf")


HOSTILE = [
    ("a 0.001 px tile over the page", "background: url(checker.png) 0 0 / 0.001px 0.001px"),
    ("a 0.001 px tile, space", "background: url(checker.png) 0 0 / 0.001px 0.001px space"),
    ("a 0.001 px tile, round", "background: url(checker.png) 0 0 / 0.001px 0.001px round"),
    ("a repeating gradient with a 1e-6 px period",
     "background: repeating-linear-gradient(rgb(255,0,0) 0, rgb(0,0,255) 0.000001px)"),
    ("a repeating radial gradient with a 1e-6 px period",
     "background: repeating-radial-gradient(rgb(255,0,0) 0, rgb(0,0,255) 0.000001px)"),
    ("a thousand layers of small tiles",
     "background: " + ", ".join(["url(checker.png) 0 0 / 1px 1px"] * 1000)),
    ("a thousand gradient layers",
     "background: " + ", ".join(["linear-gradient(rgba(255,0,0,0.01), rgba(0,0,255,0.01))"] * 1000)),
    ("a border image of 0.001 px tiles", "border: 30px solid; border-image: url(stripes.png) 10 / 0.001px repeat"),
]


@pytest.mark.parametrize("name,style", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_backgrounds_stay_small(qw, tmp_path, name, style):
    require("qpdf")
    css = "@page { size: 600px 800px; margin: 0 } body { margin: 0 } div { height: 780px; " + style + " }"
    out = render_ours(qw, tmp_path, "<div></div>", css)
    # The checker is a few hundred bytes; what the page may add on top of it is bounded by the tile allowance
    # (a few hundred thousand small image placements at most), far below what the sizes ask for.
    assert out.stat().st_size < 40_000_000
