"""Images registered once per render: one picture used many times (as <img>, as a background, through a bundle
name, a file path and a data: URI) is one image object in the PDF, judged by pdfimages; the page-image road
draws the same pictures; and no story or painting code builds a data: URI (a source check that keeps it so)."""

import base64
import io
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, FONT_FILES

ROOT = Path(__file__).resolve().parents[2]


def photo_jpeg(width=96, height=64):
    from PIL import Image

    image = Image.new("RGB", (width, height))
    image.putdata([((x * 5) % 256, (y * 7) % 256, ((x + y) * 3) % 256) for y in range(height) for x in range(width)])
    out = io.BytesIO()
    image.save(out, "JPEG", quality=90)
    return out.getvalue()


def render(qw, html, css, files=(), operation="PdfEngine.render_pdf", last=None, **options):
    engine = new_engine(qw, **options)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / FONT_FILES[0]), "font", None, False, False))
    for path, name in files:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), "image", name, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    return qw._dispatch(engine, operation, (html, css, last))


def image_objects(pdf_path):
    """(uses, distinct objects) of the page images, as pdfimages -list reports them."""
    out = subprocess.run(["pdfimages", "-list", str(pdf_path)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in out.splitlines()[2:] if line.strip()]
    images = [row for row in rows if row[2] == "image"]
    return len(images), len({row[10] for row in images}), images


@pytest.fixture
def photo(tmp_path):
    path = tmp_path / "photo.jpg"
    path.write_bytes(photo_jpeg())
    return path


@pytest.mark.parametrize("how", ["bundle", "file", "data"])
def test_one_picture_used_200_times_is_one_image_object(qw, tmp_path, photo, how):
    if shutil.which("pdfimages") is None:
        pytest.skip("pdfimages (poppler-utils) is not installed")
    reference = {"bundle": "photo.jpg", "file": str(photo),
                 "data": "data:image/jpeg;base64," + base64.b64encode(photo.read_bytes()).decode()}[how]
    cells = "".join(f"<figure><img src=\"{reference}\" alt=\"photo {i}\"></figure>" if i % 2 == 0 else
                    "<figure><div class=bg></div></figure>" for i in range(200))
    css = ("@page { size: A4; margin: 15mm } body { font-family: 'DejaVu Sans' } "
           "figure { display: inline-block; margin: 4px } img { width: 96px } "
           f".bg {{ width: 96px; height: 64px; background: url(\"{reference}\") no-repeat }}")
    pdf = tmp_path / "sheet.pdf"
    pdf.write_bytes(bytes(render(qw, f"<html><body>{cells}</body></html>", css,
                                 [(photo, "photo.jpg")] if how == "bundle" else ())))
    check = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    uses, objects, rows = image_objects(pdf)
    assert uses == 200
    assert objects == 1, rows[:4]
    # The JPEG goes into the file as it came: 96 x 64, DCT data.
    assert (rows[0][3], rows[0][4], rows[0][8]) == ("96", "64", "jpeg")


def test_page_images_draw_registered_pictures(qw, tmp_path, photo):
    """The PNG road draws the same pictures from the same handles: an <img> and a background of the bundle's
    photo both show its colours where they stand."""
    from PIL import Image

    html = "<html><body><img src='photo.jpg'><div class=bg></div></body></html>"
    css = ("@page { size: 300px 300px; margin: 0 } body { margin: 0 } img { display: block; width: 96px } "
           ".bg { width: 96px; height: 64px; background: url(photo.jpg) no-repeat }")
    pngs = render(qw, html, css, [(photo, "photo.jpg")], operation="PdfEngine.render_image_pages", last=72)
    page = Image.open(io.BytesIO(bytes(pngs[0]))).convert("RGB")
    source = Image.open(photo).convert("RGB")
    scale = page.width / 225  # the page is 300 CSS px = 225 pt wide, drawn at 72 dpi
    for top in (0, 48):  # the img (96 x 64 CSS px = 72 x 48 pt), then the background below it
        for sx, sy in ((30, 10), (60, 20), (70, 5)):
            got = page.getpixel((int(sx * 0.75 * scale), int((top + sy * 0.75) * scale)))
            want = source.getpixel((sx, sy))
            assert max(abs(a - b) for a, b in zip(got, want)) <= 40, (top, sx, sy, got, want)


# A string literal that makes a data: URI ("data:image/png;base64," and the like, or "data:" joined to more
# text), or a base64 encoder called: what story building and painting did before images travelled by handle.
BUILDS_DATA_URI = re.compile(r'"data:[^"]|"data:"\s*\+|\+\s*"data:"|\bbase64_encode\s*\(')
DEFINES_ENCODER = re.compile(r"^\s*std::string\s+base64_encode\s*\(")


# Story building, layout and painting, and the code that makes pictures of its own (an SVG's raster fallback, the
# watermark image, a PDF page's images drawn again): all hand images on by handle.
PICTURE_FOLDERS = ("story", "flowable", "paint", "svg", "engine", "pdf_raster")


def data_uri_builders(root):
    found = []
    for folder in PICTURE_FOLDERS:
        for path in sorted((root / "src" / folder).glob("*.[ch]*")):
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                code = line.split("//", 1)[0]
                if BUILDS_DATA_URI.search(code) and not DEFINES_ENCODER.search(code):
                    found.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
    return found


def test_story_and_painting_code_builds_no_data_uri():
    assert data_uri_builders(ROOT) == []


def test_the_data_uri_check_finds_a_builder(tmp_path):
    for folder in PICTURE_FOLDERS:
        (tmp_path / "src" / folder).mkdir(parents=True)
    (tmp_path / "src" / "story" / "a.cpp").write_text(
        'bool f(std::string_view s) { return s.substr(0, 5) == "data:"; }  // "data:image/png" in a comment\n'
        'std::string g(const Bytes& b) { return "data:image/png;base64," + encode(b); }\n')
    (tmp_path / "src" / "flowable" / "b.cpp").write_text(
        'std::string base64_encode(std::span<const std::uint8_t> bytes) {\n'
        'std::string h(const std::string& m) { return "data:" + m + ";base64," + base64_encode(x); }\n')
    assert [line.split(": ", 1)[0] for line in data_uri_builders(tmp_path)] == ["src/story/a.cpp:2",
                                                                             "src/flowable/b.cpp:2"]


@pytest.mark.parametrize("style,drawn", [("width: 0; height: 0", 0), ("width: 0", 0), ("height: 0", 0),
                                         ("width: 0%", 0), ("width: 40px", 1)])
def test_an_image_sized_zero_draws_nothing_as_in_chromium(qw, tmp_path, photo, style, drawn):
    from reference_render import chromium_pdf

    if shutil.which("pdfimages") is None:
        pytest.skip("pdfimages is not installed")
    body = f"<p>Before</p><img src='photo.jpg' style='{style}' alt='p'><p>After</p>"
    ours = tmp_path / "ours.pdf"
    ours.write_bytes(bytes(render(qw, f"<html><body>{body}</body></html>", "", [(photo, "photo.jpg")])))
    source = tmp_path / "page.html"
    source.write_text(f"<!DOCTYPE html><html><body>{body}</body></html>")
    theirs = tmp_path / "chromium.pdf"
    chromium_pdf(source, theirs, extra=("--no-pdf-header-footer",))
    assert image_objects(theirs)[0] == drawn
    assert image_objects(ours)[0] == drawn


MASKED_SVG = ("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60' viewBox='0 0 120 60'><defs>"
              "<mask id='m'><rect width='120' height='60' fill='white'/><circle cx='60' cy='30' r='20' fill='black'/>"
              "</mask></defs><rect width='120' height='60' fill='rgb(200, 30, 30)' mask='url(#m)'/></svg>")
PAGES = 5


def pages_of(pdf_path):
    out = subprocess.run(["pdfinfo", str(pdf_path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def rendered(qw, tmp_path, html, css, files=(), **options):
    pdf = tmp_path / "out.pdf"
    pdf.write_bytes(bytes(render(qw, html, css, files, **options)))
    check = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return pdf


@pytest.mark.parametrize("how", ["bundle", "file", "data"])
def test_a_watermark_image_on_every_page_is_one_image_object(qw, tmp_path, photo, how):
    if shutil.which("pdfimages") is None:
        pytest.skip("pdfimages (poppler-utils) is not installed")
    reference = {"bundle": "mark.jpg", "file": str(photo),
                 "data": "data:image/jpeg;base64," + base64.b64encode(photo.read_bytes()).decode()}[how]
    body = "".join(f"<p style='break-after: page'>Page {i}</p>" for i in range(PAGES))
    pdf = rendered(qw, tmp_path, f"<html><body>{body}</body></html>", "body { font-family: 'DejaVu Sans' }",
                   [(photo, "mark.jpg")] if how == "bundle" else (), watermark_image=reference,
                   watermark_rotation_deg=0.0)
    assert pages_of(pdf) == PAGES
    uses, objects, rows = image_objects(pdf)
    assert (uses, objects) == (PAGES, 1), rows
    assert (rows[0][3], rows[0][4], rows[0][8]) == ("96", "64", "jpeg")


@pytest.mark.parametrize("how", ["img", "inline", "marker"])
def test_an_svg_fallback_picture_on_every_page_is_one_image_object(qw, tmp_path, how):
    """With the raster-fallback switch on, a masked drawing becomes a picture; shown on every page (as an img of a
    bundle drawing, as inline SVG, as a list marker) it is written once, a transparent image at one pixel per CSS
    pixel with its soft mask."""
    if shutil.which("pdfimages") is None:
        pytest.skip("pdfimages (poppler-utils) is not installed")
    drawing = tmp_path / "masked.svg"
    drawing.write_text(MASKED_SVG)
    show = {"img": "<img src='masked.svg' alt='drawing'>", "inline": MASKED_SVG,
            "marker": "<ul style='list-style-image: url(masked.svg)'><li>Item</li></ul>"}[how]
    body = "".join(f"<section style='break-after: page'><p>Page {i}</p>{show}</section>" for i in range(PAGES))
    pdf = rendered(qw, tmp_path, f"<html><body>{body}</body></html>", "body { font-family: 'DejaVu Sans' }",
                   [(drawing, "masked.svg")], story_switch_2=True)
    assert pages_of(pdf) == PAGES
    uses, objects, rows = image_objects(pdf)
    assert (uses, objects) == (PAGES, 1), rows
    if how != "marker":  # a marker's drawing without a size is drawn at the font's size
        assert (rows[0][3], rows[0][4]) == ("120", "60")
    listed = subprocess.run(["pdfimages", "-list", str(pdf)], capture_output=True, text=True, check=True).stdout
    masks = {line.split()[10] for line in listed.splitlines()[2:] if line.split()[2] == "smask"}
    assert len(masks) == 1, listed
