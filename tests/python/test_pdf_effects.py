"""Filters, shadows and SVG filter programs in PDF output ("PdfEngine.render_pdf"): a filtered form is embedded
as a 300 dpi picture, so pdftoppm's 96 dpi image of our PDF is judged against pdftoppm's image of headless
Chromium's print of the same document, with the page-image tolerance of test_raster_effects.py: inside each
effect's region the mean channel difference is at most 6 levels, at most 2 % of the pixels differ by more than 64,
and what spreads (blur, shadows, offsets) reaches within 3 pixels of Chromium's extent.
"""

import json
import subprocess

import pytest

from engine_options import icc_data_uri, new_engine
from test_raster_effects import BOX, EFFECTS, PAGE, REGION, SVG_FILTERS, agreement, ink_extent, ours_png
from test_render_compare import DEJAVU, FONT_FILES, render_chromium, render_ours, require

# Backdrop filters stay in page images only: PDF has no way to read what is painted below.
PDF_EFFECTS = [(label, style) for label, style in EFFECTS if "backdrop" not in label]
SVG_DEFS = "<svg width='0' height='0' style='position: absolute'><filter id='f'>{}</filter></svg>"


def printed(path, tmp_path, prefix):
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-singlefile", "-png", str(path),
                    str(tmp_path / prefix)], check=True)
    return np.asarray(Image.open(tmp_path / (prefix + ".png")).convert("RGB")).astype(int)


def pictures(path):
    """(width, height) of every image pdfimages lists, soft masks left out."""
    listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in listed.splitlines()[2:]]
    return [(int(r[3]), int(r[4])) for r in rows if r[2] == "image"]


def compare_with_chromium(qw, tmp_path, body, css):
    ours = render_ours(qw, body, css, tmp_path / "ours.pdf")  # qpdf --check inside
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    mine, reference = printed(ours, tmp_path, "ours"), printed(theirs, tmp_path, "chromium")
    mean, off = agreement(mine, reference, REGION)
    assert mean <= 6.0 and off <= 0.02, (mean, off)
    ours_box, their_box = ink_extent(mine, REGION), ink_extent(reference, REGION)
    assert all(abs(a - b) <= 3 for a, b in zip(ours_box, their_box)), (ours_box, their_box)
    return ours, mine


@pytest.mark.parametrize("label,style", PDF_EFFECTS, ids=[e[0] for e in PDF_EFFECTS])
def test_effects_in_pdf_match_chromium_print(qw, tmp_path, label, style):
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    body = "<div class=b>Shade</div>" if "text" in label else "<div class=b></div>"
    path, _ = compare_with_chromium(qw, tmp_path, body, PAGE + BOX + style)
    # Colour functions recolour the vector drawing; everything that spreads or moves pixels is a picture.
    spreads = any(word in label for word in ("blur", "shadow"))
    assert bool(pictures(path)) == spreads, pictures(path)


@pytest.mark.parametrize("label,primitives", SVG_FILTERS, ids=[c[0] for c in SVG_FILTERS])
def test_svg_filter_references_in_pdf_match_chromium_print(qw, tmp_path, label, primitives):
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    body = SVG_DEFS.format(primitives) + "<div class=b></div>"
    path, _ = compare_with_chromium(qw, tmp_path, body, PAGE + BOX + ".b { filter: url(#f) }")
    if label != "channel swap":  # a colour matrix alone recolours the vector drawing
        assert pictures(path), "the program is drawn as a picture"


def test_masked_box_holding_a_filtered_box_is_one_picture(qw, tmp_path):
    """A soft mask over vector content cannot show a blur inside it: the masked box is pictured whole."""
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    css = (PAGE + BOX + ".b { background: none; mask-image: linear-gradient(to right, black, transparent) }"
           " .c { height: 100px; background: rgb(0, 90, 200); filter: blur(4px) }")
    path, _ = compare_with_chromium(qw, tmp_path, "<div class=b><div class=c></div></div>", css)
    assert len(pictures(path)) == 1, pictures(path)


def test_blurred_shadow_edge_ramps_in_the_pdf(qw, tmp_path):
    """Across the right edge of a blurred box shadow the printed levels fall step by step, as Chromium's do,
    instead of jumping from the shadow's colour to the page."""
    require("chromium", "pdftoppm", "qpdf")
    css = PAGE + BOX + ".b { box-shadow: 14px 12px 10px rgb(0, 110, 40) }"
    _, mine = compare_with_chromium(qw, tmp_path, "<div class=b></div>", css)
    # Row 140 runs under the box through the shadow; its right edge is at 294 CSS px.
    levels = mine[140, 280:310, 0]
    assert len({int(v) for v in levels if 10 < v < 245}) >= 6, levels
    assert all(int(a) <= int(b) for a, b in zip(levels, levels[1:])), levels


def test_pdfa1_keeps_filtered_forms_unfiltered_and_says_so(qw, tmp_path):
    """A picture needs an alpha channel, which PDF/A-1 refuses: the box is drawn as it is, with one record."""
    require("qpdf", "pdfimages")
    engine = new_engine(qw, pdf_profile="pdfa1b", output_intent_icc=icc_data_uri(), document_title="A1",
                        debug_log=True, debug_log_path=str(tmp_path / "jit.log"))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    body = "<div class=b></div><div class=b></div>"
    path = tmp_path / "a1.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                        (body, PAGE + BOX + ".b { filter: blur(4px) }", None))))
    assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0
    assert pictures(path) == []
    records = [json.loads(line) for line in (tmp_path / "jit.log").read_text().splitlines()]
    losses = [r for r in records if r.get("type") == "jit.known_loss" and r.get("fallback") == "unfiltered"]
    assert len(losses) == 1, losses


def test_equal_filtered_boxes_share_one_picture(qw, tmp_path):
    require("qpdf", "pdfimages")
    css = ("@page { size: 300pt 400pt; margin: 0 } body { margin: 0 } "
           ".b { width: 60pt; height: 30pt; margin: 30pt 0 0 12pt; background: rgb(0, 90, 200); filter: blur(3pt) }")
    path = render_ours(qw, "<div class=b></div>" * 4, css, tmp_path / "ours.pdf")
    listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    objects = {line.split()[10] for line in listed.splitlines()[2:] if line.split()[2] == "image"}
    # 60 pt steps are 250 pixels at 300 dpi: every box lands on the grid the same way and draws the same pixels.
    assert len(pictures(path)) == 4 and len(objects) == 1, listed


MASKED_SVG = ("<svg width='200' height='100' viewBox='0 0 200 100'><defs><mask id='m'><rect width='200' height='100'"
              " fill='white'/><circle cx='100' cy='50' r='35' fill='black'/></mask></defs>"
              "<rect width='200' height='100' fill='rgb(200, 30, 30)' mask='url(#m)'/></svg>")


def test_svg_raster_fallback_switch_makes_a_masked_drawing_one_picture(qw, tmp_path):
    """With the raster-fallback switch on, an inline SVG with a mask becomes one transparent picture at one pixel
    per CSS pixel, which looks like Chromium's print; off, the vector drawing stays and no image is written."""
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    body = f"<div style='margin: 50px 80px'>{MASKED_SVG}</div>"
    theirs = printed(render_chromium(body, PAGE, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    outputs = {}
    for switch in (False, True):
        engine = new_engine(qw, story_switch_2=switch)
        path = tmp_path / f"ours-{int(switch)}.pdf"
        path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, PAGE, None))))
        assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0
        outputs[switch] = path.read_bytes()
        mean, off = agreement(printed(path, tmp_path, f"ours-{int(switch)}"), theirs, REGION)
        assert mean <= 6.0 and off <= 0.02, (switch, mean, off)
        assert pictures(path) == ([(200, 100)] if switch else []), pictures(path)
    assert outputs[False] != outputs[True]


def test_svg_border_image_source_draws_like_chromium(qw, tmp_path):
    """An SVG drawing as a border-image source is cut into its nine regions from a picture of itself."""
    require("chromium", "pdftoppm", "qpdf")
    import base64

    drawing = ("<svg xmlns='http://www.w3.org/2000/svg' width='90' height='90'><rect width='90' height='90'"
               " fill='rgb(0, 90, 200)'/><rect x='30' y='30' width='30' height='30' fill='rgb(250, 200, 0)'/></svg>")
    uri = "data:image/svg+xml;base64," + base64.b64encode(drawing.encode()).decode()
    css = (PAGE + ".b { width: 160px; height: 60px; margin: 50px 80px; border: 30px solid black;"
           f" border-image: url({uri}) 30 stretch }}")
    ours = render_ours(qw, "<div class=b></div>", css, tmp_path / "ours.pdf")
    mine = printed(ours, tmp_path, "ours")
    theirs = printed(render_chromium("<div class=b></div>", css, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    mean, off = agreement(mine, theirs, REGION)
    assert mean <= 6.0 and off <= 0.02, (mean, off)
    # The border is the drawing's blue, not the black fallback colour nor the page.
    assert tuple(mine[65, 95]) == tuple(theirs[65, 95]) or max(abs(mine[65, 95] - (0, 90, 200))) <= 8, mine[65, 95]


# Two partial mask layers composited with exclude: inside the disc the mask is 0.6 x (1 - g) + g x 0.4 for the
# gradient's g, outside it g. PDF's own compositing cannot say that for two partial alphas, so the mask is a
# coverage picture. Chromium's print draws exclude as add, so its screen rendering is the judge.
EXCLUDED = (".b { background: rgb(255, 0, 0); mask-image: radial-gradient(circle, rgba(0, 0, 0, 0.6) 40px,"
            " transparent 41px), linear-gradient(to right, black, transparent); mask-composite: exclude }")


def red_pixels(pixels):
    return int(((pixels[..., 0] > 200) & (pixels[..., 1] < 60) & (pixels[..., 2] < 60)).sum())


def test_excluded_mask_layers_match_chromium_and_the_page_image(qw, tmp_path):
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    import numpy as np

    from test_raster_effects import ours_png
    from test_render_masks import chromium_screen

    body, css = "<div class=b></div>", PAGE + BOX + EXCLUDED
    path = render_ours(qw, body, css, tmp_path / "ours.pdf")  # qpdf --check inside
    mine = printed(path, tmp_path, "ours")
    theirs = chromium_screen(body, css, tmp_path / "chromium.png", 360, 200)
    # The mean colour of every 20 px cell of the box agrees with Chromium's: red fading out left of the disc,
    # the disc paler than the gradient on its left and redder on its right, the box's right end pale.
    for top in range(50, 150, 20):
        for left in range(80, 280, 20):
            ours_cell = mine[top:top + 20, left:left + 20].reshape(-1, 3).mean(axis=0)
            their_cell = theirs[top:top + 20, left:left + 20].reshape(-1, 3).mean(axis=0)
            assert np.abs(ours_cell - their_cell).max() <= 8, (top, left, ours_cell, their_cell)
    mean, off = agreement(mine, theirs, REGION)
    assert mean <= 6.0 and off <= 0.02, (mean, off)
    # The mask is one grey picture (an image of its own, not the soft mask of a picture).
    listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    greys = [row.split() for row in listed.splitlines()[2:] if row.split()[5] == "gray"]
    assert len(greys) == 1, listed
    # The page image shows as much red as the PDF does (within 5 %: where the gradient crosses the red threshold,
    # pdftoppm's resampling of the 300 dpi mask moves the line by a pixel).
    image = ours_png(qw, body, css)
    assert red_pixels(image) > 1000
    assert abs(red_pixels(image) - red_pixels(mine)) <= 0.05 * red_pixels(mine), (red_pixels(image), red_pixels(mine))


def test_filtered_image_is_pictured_where_it_is_painted(qw, tmp_path):
    """An image's filter runs on a form as large as the page; the picture holds only the image and the pixel
    around it (a 60 pt image is 250 pixels at 300 dpi, the page 1500 x 833), drawn where the image stands."""
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    import base64
    import io

    from PIL import Image, ImageDraw

    image = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    ImageDraw.Draw(image).ellipse((2, 2, 37, 37), fill=(200, 40, 40, 255))
    ImageDraw.Draw(image).rectangle((12, 12, 27, 27), fill=(30, 160, 60, 255))
    out = io.BytesIO()
    image.save(out, "PNG")
    uri = "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()
    body = f"<p><img class=g src='{uri}'><img class='g s' src='{uri}'></p>"
    css = (PAGE + "p { margin: 40px 0 0 80px; word-spacing: 60px } img { width: 60pt; height: 60pt }"
           " .g { filter: grayscale(1) } .s { filter: sepia(1) contrast(1.5) }")
    path, mine = compare_with_chromium(qw, tmp_path, body, css)
    sizes = pictures(path)
    assert len(sizes) == 2 and all(w <= 252 and h <= 252 for w, h in sizes), sizes
    # Grey where the image is, the page around it.
    assert abs(int(mine[110, 140, 0]) - int(mine[110, 140, 1])) <= 2 and mine[110, 140, 0] < 200, mine[110, 140]
    assert tuple(mine[30, 140]) == (255, 255, 255)


IMAGE_BOXES = [
    ("natural size", "", ""),
    ("margin", "margin: 10px 20px", ""),
    ("floated block", "float: left; display: block", ""),
    ("natural size, filter opacity", "", " opacity(0.5)"),
]


@pytest.mark.parametrize("label,style,more", IMAGE_BOXES, ids=[c[0] for c in IMAGE_BOXES])
def test_colour_filter_reaches_an_image_laid_out_in_a_box(qw, tmp_path, label, style, more):
    """An image without a size of its own, or with a margin, is laid out inside a box; the box's colour filter
    still greys the image's pixels, and a filter opacity is applied once, as in Chromium's print."""
    require("chromium", "pdftoppm", "pdfimages", "qpdf")
    import base64
    import io

    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", (80, 80), (220, 30, 30)).save(out, "PNG")
    uri = "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()
    body = f"<div style='padding: 40px 0 0 80px'><img src='{uri}'></div>"
    css = PAGE + f"img {{ filter: grayscale(1){more}; {style} }}"
    _, mine = compare_with_chromium(qw, tmp_path, body, css)
    inside = mine[80, 140] if "margin" not in label else mine[90, 160]
    assert abs(int(inside[0]) - int(inside[1])) <= 2, (label, inside)


LATER_LAYERS = [
    ("filtered image", "<img src='{uri}' style='filter: grayscale(1); width: 60px; height: 60px'>"),
    ("z-indexed box", "<div style='position: relative; z-index: 1; width: 60px; height: 60px;"
                      " background: rgb(70, 70, 70)'></div>"),
]
AROUND = [("overflow clip", "overflow: hidden; height: 30px"), ("filter opacity", "filter: opacity(0.5)")]


@pytest.mark.parametrize("around", AROUND, ids=[a[0] for a in AROUND])
@pytest.mark.parametrize("inner", LATER_LAYERS, ids=[c[0] for c in LATER_LAYERS])
def test_content_painted_in_a_later_layer_keeps_the_clip_and_opacity_around_it(qw, tmp_path, inner, around):
    """A filtered image or a z-indexed box paints after the in-flow content; inside a box that clips its overflow
    or sets a filter opacity it still shows only within the clip and at that opacity, in the PDF and in page
    images, as in Chromium's print."""
    require("chromium", "pdftoppm", "qpdf")
    import base64
    import io

    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", (80, 80), (220, 30, 30)).save(out, "PNG")
    uri = "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()
    body = f"<div style='margin: 40px 0 0 80px; {around[1]}'>{inner[1].format(uri=uri)}</div><p>after</p>"
    mine = printed(render_ours(qw, body, PAGE, tmp_path / "ours.pdf"), tmp_path, "ours")
    reference = printed(render_chromium(body, PAGE, tmp_path / "chromium.pdf"), tmp_path, "chromium")
    page_image = ours_png(qw, body, PAGE)
    for y in (60, 85):  # inside the clip, and below it
        for pixels in (mine, page_image):
            assert all(abs(int(a) - int(b)) <= 3 for a, b in zip(pixels[y, 110], reference[y, 110])), \
                (y, list(pixels[y, 110]), list(reference[y, 110]))


def test_equal_filtered_boxes_on_several_pages_are_pictured_once(qw, tmp_path):
    """The same blurred box at the same place of three pages is pictured once and written as one image that all
    three pages draw."""
    require("qpdf", "pdfimages")
    engine = new_engine(qw, debug_log=True, debug_log_path=str(tmp_path / "jit.log"))
    css = ("@page { size: 300pt 200pt; margin: 0 } body { margin: 0 } section { break-before: page;"
           " padding: 30pt 0 0 12pt } div { width: 60pt; height: 30pt; background: rgb(0, 90, 200);"
           " filter: blur(3pt) }")
    path = tmp_path / "ours.pdf"
    body = "<section><div></div></section>" * 3
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, css, None))))
    assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0
    listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in listed.splitlines()[2:] if line.split()[2] == "image"]
    assert sorted(int(r[0]) for r in rows) == [1, 2, 3] and len({r[10] for r in rows}) == 1, listed
    records = [json.loads(line) for line in (tmp_path / "jit.log").read_text().splitlines()]
    assert len([r for r in records if r.get("type") == "pdf.form.pictured"]) == 1


def test_filtered_boxes_on_a_huge_page_and_many_on_one_page_are_bounded():
    """A picture renders only what its form can paint: a blurred box on a 10,000 pt page costs the box, and 200
    filtered boxes on a page cost 200 boxes. A filtered box whose form holds text is not bounded that way: on the
    10,000 pt page its raster would be the page, and the render fails with the size error before allocating it."""
    import os
    from pathlib import Path

    from bounded import assert_bounded

    assert_bounded(
        "from engine_options import new_engine\nimport subprocess, tempfile, pathlib\nengine = new_engine(qw)\n"
        "huge = '@page { size: 10000pt; margin: 0 } body { margin: 0 }'\n"
        "box = '<div style=\"width: 60pt; height: 30pt; margin: 5000pt; background: #36c; filter: blur(3pt)\"></div>'\n"
        "many = ''.join('<div class=f></div>' for _ in range(200))\n"
        "flex = ('@page { size: 595pt 842pt; margin: 10pt } body { margin: 0; display: flex; flex-wrap: wrap;'"
        " ' gap: 4pt } .f { width: 30pt; height: 20pt; background: #36c; filter: blur(2px) sepia(1) }')\n",
        "out = pathlib.Path(tempfile.mkdtemp())\n"
        "for name, (body, css) in {'huge': (box, huge), 'many': (many, flex)}.items():\n"
        "    (out / name).write_bytes(bytes(qw._dispatch(engine, 'PdfEngine.render_pdf', (body, css, None))))\n"
        "    assert subprocess.run(['qpdf', '--check', str(out / name)], capture_output=True).returncode == 0\n"
        "    listed = subprocess.run(['pdfimages', '-list', str(out / name)], capture_output=True, text=True).stdout\n"
        "    print(name, sum(1 for line in listed.splitlines()[2:] if line.split()[2] == 'image'))\n"
        "try:\n"
        "    qw._dispatch(engine, 'PdfEngine.render_pdf', (box.replace('></div>', '>text</div>'), huge, None))\n"
        "except Exception as error:\n"
        "    print('refused' if 'invalid filtered-form raster size' in str(error) else str(error))\n",
        memory_mb=600, cpu_seconds=60, expect_stdout="huge 1\nmany 200\nrefused\n",
        env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
