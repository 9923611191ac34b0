"""PNG page images of HTML documents ("PdfEngine.render_image_pages" and "render_image_pages_to_dir"): sizes,
page counts, file handling, hostile requests, and the pixels against pdftoppm and mutool rasterising the engine's
own PDF of the same document."""

import base64
import io
import math
import os
import resource
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
FONT_FILES = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf")


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, tuple(items))


@pytest.fixture
def engine(qw, tmp_path, monkeypatch):
    """An engine with DejaVu Sans registered; installed-font lookups pinned to a directory holding only it."""
    if not all((DEJAVU / f).exists() for f in FONT_FILES):
        pytest.skip("DejaVu Sans is not installed")
    fonts = tmp_path / "fonts"
    fonts.mkdir()
    for name in FONT_FILES:
        shutil.copy(DEJAVU / name, fonts / name)
    monkeypatch.setenv("QUIREWELL_FONT_DIR", str(fonts))
    e = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(fonts / name), "font", None, False, False))
    call(qw, e, "register_bundle", [bundle])
    return e


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def data_uri(image, fmt):
    out = io.BytesIO()
    image.save(out, format=fmt)
    mime = "image/png" if fmt == "PNG" else "image/jpeg"
    return f"data:{mime};base64,{base64.b64encode(out.getvalue()).decode()}"


def pictures():
    from PIL import Image

    png = Image.new("RGBA", (40, 20), (0, 0, 0, 0))
    for x in range(40):
        for y in range(20):
            png.putpixel((x, y), (x * 6, y * 12, 200, 255 if x < 30 else 128))
    jpeg = Image.new("RGB", (64, 32))
    for x in range(64):
        for y in range(32):
            jpeg.putpixel((x, y), (255 - x * 3, 60 + y * 5, (x * y) % 256))
    return data_uri(png, "PNG"), data_uri(jpeg, "JPEG")


PAGE = "@page { size: 432pt 288pt; margin: 18pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12pt }"


def documents():
    png, jpeg = pictures()
    return {
        "text": "<h1>Heading in bold</h1><p>" + "The quick brown fox jumps over the lazy dog. " * 6 + "</p>"
                "<p style='color:#c03'>Coloured text, <b>bold words</b> and more plain words to wrap the line.</p>",
        "boxes": "<div style='width:120pt;height:50pt;background:#3a7;border:4pt solid #124'></div>"
                 "<div style='margin-top:8pt;width:160pt;height:60pt;background:#fc0;border:3pt solid #a00;"
                 "border-radius:16pt'></div>"
                 "<div style='margin-top:8pt;width:200pt;height:30pt;border:2pt dashed #00c'></div>",
        "gradients": "<div style='width:180pt;height:60pt;background:linear-gradient(90deg,#f00,#00f)'></div>"
                     "<div style='margin-top:10pt;width:120pt;height:120pt;border-radius:60pt;"
                     "background:radial-gradient(circle,#ff0,#080)'></div>",
        "images": f"<img src='{png}' style='width:160pt;height:80pt'> <img src='{jpeg}' style='width:128pt;height:64pt'>",
        "svg": "<svg width='300' height='150' viewBox='0 0 300 150'><rect x='10' y='10' width='120' height='80' "
               "fill='#69c' stroke='#036' stroke-width='4' stroke-dasharray='10 5'/><circle cx='200' cy='70' r='50' "
               "fill='#e73' opacity='0.7'/><path d='M20 130 C 80 100, 160 160, 280 120' stroke='#000' "
               "stroke-width='3' fill='none'/></svg>",
        "rotated": "<div style='margin:40pt;width:150pt;height:60pt;background:#9c3;border:3pt solid #333;"
                   "transform:rotate(-12deg)'>turned box</div>",
        # A transparency group inside a turned, scaled box: the group is placed in the box's own space.
        "turned group": "<div style='margin:50pt 80pt;width:120pt;height:50pt;transform:rotate(25deg) scale(1.3)'>"
                        "<div style='width:80pt;height:30pt;margin:10pt;background:#c30;opacity:0.6;"
                        "border:4pt solid #036'></div></div>",
    }


def load_rgb(source):
    import numpy as np
    from PIL import Image

    return np.asarray(Image.open(source).convert("RGB"), dtype=np.int16)


def compare(ours, reference):
    """Per-page figures over the common area: mean absolute difference per channel, share of pixels off by more
    than 16 and by more than 64 in some channel, PSNR, and the ratio of the ink (darkness) of the two."""
    import numpy as np

    a, b = load_rgb(io.BytesIO(ours)), load_rgb(reference)
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    a, b = a[:h, :w], b[:h, :w]
    d = np.abs(a - b)
    worst = d.max(axis=2)
    mse = float((d.astype(np.float64) ** 2).mean())
    ink_b = float((255 - b).sum())
    return {
        "mad": [round(float(d[..., c].mean()), 3) for c in range(3)],
        "off16": round(float((worst > 16).mean()), 5),
        "off64": round(float((worst > 64).mean()), 5),
        "psnr": math.inf if mse == 0 else round(10 * math.log10(255 ** 2 / mse), 2),
        "ink": 1.0 if ink_b == 0 else round(float((255 - a).sum()) / ink_b, 4),
    }


def colour_box(pixels, rgb, tolerance=24):
    """The bounding box (left, top, right, bottom) of the pixels within `tolerance` of a colour."""
    import numpy as np

    near = (np.abs(pixels - np.array(rgb, dtype=np.int16)) <= tolerance).all(axis=2)
    ys, xs = np.nonzero(near)
    return (int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())) if len(xs) else None


# Bounds per kind of page. Text differs most: the outside rasterisers hint or place glyph edges a fraction of a
# pixel apart from ours, which moves every edge pixel of heavy text; its ink must still agree within 1.5%.
# A glyph or line out of place moves the mean difference far past its bound.
BOUNDS = {"text": {"psnr": 16, "off64": 0.06, "ink": 0.01, "mad": 10}}
DEFAULT_BOUNDS = {"psnr": 27, "off64": 0.005, "ink": 0.02, "mad": 2}

REFERENCES = {
    "pdftoppm": lambda pdf, dpi, out: (["pdftoppm", "-r", str(dpi), "-png", str(pdf), str(out / "p")],
                                       lambda n, count: out / f"p-{n:0{len(str(count))}d}.png"),
    "mutool": lambda pdf, dpi, out: (["mutool", "draw", "-q", "-r", str(dpi), "-o", str(out / "m-%d.png"), str(pdf)],
                                     lambda n, count: out / f"m-{n}.png"),
}


@pytest.mark.parametrize("tool", sorted(REFERENCES))
@pytest.mark.parametrize("dpi", [72, 150, 300])
def test_pixels_match_the_pdf_rasterised_by_outside_tools(qw, engine, tmp_path, tool, dpi):
    if shutil.which("pdftoppm" if tool == "pdftoppm" else "mutool") is None:
        pytest.skip(f"{tool} is not installed")
    for label, body in documents().items():
        pdf = tmp_path / f"{label}.pdf"
        pdf.write_bytes(bytes(call(qw, engine, "render_pdf", [body, PAGE, None])))
        pngs = call(qw, engine, "render_image_pages", [body, PAGE, dpi])
        out = tmp_path / f"{label}-{tool}-{dpi}"
        out.mkdir()
        command, page_file = REFERENCES[tool](pdf, dpi, out)
        subprocess.run(command, check=True, capture_output=True, timeout=600)
        references = sorted(out.iterdir())
        assert len(references) == len(pngs), label
        for n, png in enumerate(pngs, 1):
            assert png_size(png) == (432 * dpi // 72, 288 * dpi // 72)
            reference = page_file(n, len(pngs))
            figures = compare(png, reference)
            print(f"{tool} {dpi} dpi {label} page {n}: {figures}")
            bounds = BOUNDS.get(label, DEFAULT_BOUNDS)
            assert figures["psnr"] >= bounds["psnr"], (label, n, figures)
            assert figures["off64"] < bounds["off64"], (label, n, figures)
            assert abs(figures["ink"] - 1) <= bounds["ink"], (label, n, figures)
            assert max(figures["mad"]) <= bounds["mad"], (label, n, figures)
            if label == "boxes" and n == 1:
                # The edges of the green box with its dark border, and of the yellow rounded box.
                for rgb in ((0x33, 0xAA, 0x77), (0x11, 0x22, 0x44), (0xFF, 0xCC, 0x00)):
                    ours_box = colour_box(load_rgb(io.BytesIO(png)), rgb)
                    theirs = colour_box(load_rgb(reference), rgb)
                    assert ours_box and theirs and max(abs(p - q) for p, q in zip(ours_box, theirs)) <= 1, (
                        rgb, ours_box, theirs)


def page_count(pdf_bytes, tmp_path):
    path = tmp_path / "count.pdf"
    path.write_bytes(bytes(pdf_bytes))
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


THREE_PAGES = "<p>one</p><p style='break-before:page'>two</p><p style='break-before:page'>three</p>"
LETTER = "@page { size: letter }"


@pytest.mark.parametrize("dpi, size", [(0, (1275, 1650)), (72, (612, 792)), (150, (1275, 1650)),
                                       (96, (816, 1056))])
def test_one_png_per_pdf_page_at_the_asked_size(qw, tmp_path, dpi, size):
    require_pdfinfo()
    engine = new_engine(qw)
    pngs = call(qw, engine, "render_image_pages", [THREE_PAGES, LETTER, dpi])
    assert len(pngs) == page_count(call(qw, engine, "render_pdf", [THREE_PAGES, LETTER, None]), tmp_path) == 3
    assert [png_size(p) for p in pngs] == [size] * 3


def require_pdfinfo():
    if shutil.which("pdfinfo") is None:
        pytest.skip("pdfinfo is not installed")


def test_to_dir_names_writes_and_replaces(qw, tmp_path):
    engine = new_engine(qw)
    out = tmp_path / "made" / "here"
    old = b"an older picture"
    for stem, expected in ((None, "render"), ("   ", "render"), (" a b ", " a b ")):
        paths = call(qw, engine, "render_image_pages_to_dir", [THREE_PAGES, LETTER, str(out), 72, stem])
        assert [Path(p).name for p in paths] == [f"{expected}_page{n}.png" for n in (1, 2, 3)]
        assert all(Path(p).parent == out for p in paths)
        assert [png_size(Path(p).read_bytes()) for p in paths] == [(612, 792)] * 3
    # Existing files of the same names are replaced whole, and no temporary file is left behind.
    (out / "render_page2.png").write_bytes(old)
    call(qw, engine, "render_image_pages_to_dir", [THREE_PAGES, LETTER, str(out), 72, None])
    assert png_size((out / "render_page2.png").read_bytes()) == (612, 792)
    assert sorted(p.name for p in out.iterdir()) == sorted(
        f"{s}_page{n}.png" for s in ("render", " a b ") for n in (1, 2, 3))


def test_to_dir_failures(qw, tmp_path):
    engine = new_engine(qw)
    # A page whose name is taken by a directory fails with the system's text; the pages before it are written,
    # and nothing half-written is left.
    out = tmp_path / "out"
    (out / "render_page2.png").mkdir(parents=True)
    with pytest.raises(ValueError, match="^io error: "):
        call(qw, engine, "render_image_pages_to_dir", [THREE_PAGES, LETTER, str(out), 72, None])
    assert sorted(p.name for p in out.iterdir()) == ["render_page1.png", "render_page2.png"]
    # A render error writes nothing and makes no directory.
    missing = tmp_path / "never"
    with pytest.raises(ValueError, match="invalid raster size"):
        call(qw, engine, "render_image_pages_to_dir", ["<p>x", "@page { size: 2000pt 2000pt }", str(missing), 2000,
                                                       None])
    assert not missing.exists()


@pytest.mark.parametrize("stem", ["../escaped", "/tmp/absolute", "sub/name", "a\\b", ".."])
def test_to_dir_refuses_a_prefix_that_leaves_the_folder(qw, tmp_path, stem):
    engine = new_engine(qw)
    out = tmp_path / "inside" / "out"
    with pytest.raises(ValueError, match="file prefix must not contain a path separator or '..'"):
        call(qw, engine, "render_image_pages_to_dir", [THREE_PAGES, LETTER, str(out), 72, stem])
    # Nothing is written, inside the folder or beside it.
    assert not (tmp_path / "inside").exists()
    assert list(tmp_path.iterdir()) == []


def test_perf_log_records_the_raster_stage(qw, tmp_path):
    import json

    log = tmp_path / "perf.log"
    engine = new_engine(qw, perf_log=True, perf_log_path=str(log))
    call(qw, engine, "render_image_pages", [THREE_PAGES, LETTER, 36])
    del engine
    records = [json.loads(line) for line in log.read_text().splitlines() if line.strip()]
    raster = [r for r in records if r.get("name") == "raster"]
    assert [r["type"] for r in raster] == ["perf.span", "perf.counts"]
    assert raster[1]["doc_id"] == 0 and raster[1]["counts"] == {"pages": 3}


def test_huge_sheet_fails_before_allocating(qw):
    from bounded import run_bounded

    # 20,000 x 20,000 pixels would need 1.6 GB; the request fails at once within a few MB.
    done = run_bounded(
        "from engine_options import new_engine\nengine = new_engine(qw)\n",
        "try:\n"
        "    qw._dispatch(engine, 'PdfEngine.render_image_pages', ('<p>x', '@page { size: 2000pt 2000pt }', 720))\n"
        "except ValueError as error:\n"
        "    print(error)\n",
        memory_mb=200, cpu_seconds=20, env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "asset error: png encode failed: PNG dimensions exceed the image limit"


def png_claiming(width, height):
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64))
            + chunk(b"IEND", b""))


def test_hostile_image_claims_draw_nothing_in_bounded_memory(qw):
    from bounded import run_bounded

    claim = base64.b64encode(png_claiming(100_000, 100_000)).decode()
    html = (f"<img src='data:image/png;base64,{claim}' style='width:100pt;height:100pt'>"
            "<img src='data:image/png;base64,@@@' style='width:10pt;height:10pt'>")
    done = run_bounded(
        "from engine_options import new_engine\nengine = new_engine(qw)\n",
        f"pngs = qw._dispatch(engine, 'PdfEngine.render_image_pages', ({html!r}, '', 72))\nprint(len(pngs))\n",
        memory_mb=300, cpu_seconds=30, env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "1"


def test_probe_sample_pages_match_pdftoppm(probe, tmp_path):
    """The sample document of every drawing command, rasterised by us (`pdf-sample --png`) and by pdftoppm from
    the PDF written of the same pages. The first two pages draw most of their text in the standard Helvetica,
    which the two sides replace by different installed fonts, so they are held to the text bounds; the third
    shows a masked form, which is not rasterised yet."""
    if shutil.which("pdftoppm") is None or not (DEJAVU / FONT_FILES[0]).exists():
        pytest.skip("pdftoppm or DejaVu Sans is not installed")
    out = tmp_path / "sample.pdf"
    probe("pdf-sample", out, DEJAVU / FONT_FILES[0], "--every-command", "--png", 100)
    subprocess.run(["pdftoppm", "-r", "100", "-png", str(out), str(tmp_path / "ref")], check=True, timeout=600)
    pages = sorted(tmp_path.glob("sample_page*.png"))
    assert len(pages) == len(list(tmp_path.glob("ref-*.png"))) == 3
    for n, page in enumerate(pages, 1):
        figures = compare(page.read_bytes(), tmp_path / f"ref-{n}.png")
        print(f"pdf-sample page {n}: {figures}")
        bounds = {1: BOUNDS["text"], 2: BOUNDS["text"], 3: {"psnr": 20, "off64": 0.03, "mad": 5}}[n]
        assert figures["psnr"] >= bounds["psnr"], (n, figures)
        assert figures["off64"] < bounds["off64"], (n, figures)
        assert max(figures["mad"]) <= bounds["mad"], (n, figures)


@pytest.mark.parametrize("tool", sorted(REFERENCES))
def test_probe_box_painting_page_matches_outside_tools(probe, tmp_path, tool):
    """Borders in every style, square and rounded, mixed and translucent sides and outlines (`paint-box --png`)
    against pdftoppm and mutool rasterising the PDF of the same page. A dotted border is a dash of zero length
    with round caps: it must show as dots, as the outside tools draw it."""
    if shutil.which("pdftoppm" if tool == "pdftoppm" else "mutool") is None:
        pytest.skip(f"{tool} is not installed")
    out = tmp_path / "boxes.pdf"
    probe("paint-box", out, "--png", 96)
    command, reference = REFERENCES[tool](out, 96, tmp_path)
    subprocess.run(command, check=True, timeout=600)
    figures = compare((tmp_path / "boxes_page1.png").read_bytes(), reference(1, 1))
    print(f"paint-box against {tool}: {figures}")
    assert figures["psnr"] >= DEFAULT_BOUNDS["psnr"], figures
    assert figures["off64"] < DEFAULT_BOUNDS["off64"], figures
    assert abs(figures["ink"] - 1) <= DEFAULT_BOUNDS["ink"], figures


def test_filtered_masked_and_backdrop_boxes_are_drawn_and_no_effect_is_reported_skipped(qw, tmp_path):
    """A blurred box keeps its colour inside and softens its edge, a masked box fades along its gradient mask, a
    backdrop invert turns the white page under its box black; none of them leaves a record of a skipped effect."""
    import json

    import numpy as np
    from PIL import Image

    log = tmp_path / "debug.log"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    css = ("@page { size: 200pt 200pt; margin: 0 } body { margin: 0 } "
           ".f { width: 100pt; height: 50pt; background: rgb(0,0,255); filter: blur(2px) } "
           ".m { width: 50pt; height: 20pt; background: rgb(0,128,0); "
           "mask-image: linear-gradient(rgba(0,0,0,1), rgba(0,0,0,0)) } "
           ".b { width: 50pt; height: 20pt; backdrop-filter: invert(1) }")
    png = call(qw, engine, "render_image_pages", ["<div class=f></div><div class=m></div><div class=b></div>",
                                                  css, 72])[0]
    pixels = np.asarray(Image.open(io.BytesIO(png)).convert("RGB")).astype(int)
    assert tuple(pixels[25, 50]) == (0, 0, 255)
    # The blurred right edge ramps from blue to white over a few pixels instead of stepping.
    edge = pixels[25, 96:106, 0]
    assert edge[0] < 40 and edge[-1] > 215 and len({int(v) for v in edge}) >= 5, edge
    # The mask lets the top of the green box through and hides its bottom.
    assert abs(pixels[51, 25, 1] - 128) <= 16 and pixels[51, 25, 0] < 40, pixels[51, 25]
    assert pixels[68, 25].min() > 215, pixels[68, 25]
    assert tuple(pixels[80, 25]) == (0, 0, 0) and pixels[80, 60].min() == 255
    del engine
    records = [json.loads(line) for line in log.read_text().splitlines() if line.startswith("{")]
    assert not [r for r in records if r.get("type") == "raster.effect.skipped"]


def test_out_of_memory_is_an_asset_error(qw):
    from bounded import run_bounded

    # A 2000 x 2000 pt page at 300 dpi needs a 278 MB buffer; under a 150 MB cap the allocation fails and the
    # call reports it, and the engine renders again afterwards.
    done = run_bounded(
        "from engine_options import new_engine\nengine = new_engine(qw)\n",
        "try:\n"
        "    qw._dispatch(engine, 'PdfEngine.render_image_pages', ('<p>x', '@page { size: 2000pt 2000pt }', 300))\n"
        "except ValueError as error:\n"
        "    print(error)\n"
        "print(len(qw._dispatch(engine, 'PdfEngine.render_image_pages', ('<p>x', '@page { size: 100pt 100pt }', 72))))\n",
        memory_mb=150, cpu_seconds=30, env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == ["asset error: out of memory", "1"]


# Opacities, stop alphas and colour channels that are not a number ("nan" is a CSS and SVG number, and calc() of
# an infinity can make one): the page images paint what the PDF shows. The PDF writer counts a NaN opacity or
# alpha as 0; the raster executor clamps through the same rule (core::clamp01) instead of painting such a value
# opaque black.
NAN_DOCUMENTS = {
    "css opacity": "<div style='height:60pt;background:#36c;opacity:nan'></div>"
                   "<div style='height:60pt;background:#c30;opacity:calc(infinity * 0)'></div>"
                   "<div style='height:60pt;background:#396;opacity:calc(infinity - infinity)'></div>",
    "svg opacities": "<svg width='400' height='200' viewBox='0 0 400 200'><defs><linearGradient id='g'>"
                     "<stop offset='0' stop-color='#36c' stop-opacity='nan'/><stop offset='1' stop-color='#c30'/>"
                     "</linearGradient></defs><rect x='10' y='10' width='380' height='80' fill='url(#g)'/>"
                     "<rect x='10' y='110' width='180' height='80' fill='#396' style='fill-opacity: nan'/>"
                     "<circle cx='300' cy='150' r='40' fill='#e73' opacity='nan'/></svg>",
    "colour channels": "<svg width='400' height='100' viewBox='0 0 400 100'><rect width='190' height='100' "
                       "fill='rgb(nan, 90, 200)'/></svg><div style='height:60pt;background:rgb(nan 90 200)'></div>",
}


@pytest.mark.parametrize("label", sorted(NAN_DOCUMENTS))
def test_nan_colours_paint_alike_in_the_pdf_and_the_page_images(qw, engine, tmp_path, label):
    if shutil.which("pdftoppm") is None:
        pytest.skip("pdftoppm is not installed")
    body = NAN_DOCUMENTS[label]
    pdf = tmp_path / "nan.pdf"
    pdf.write_bytes(bytes(call(qw, engine, "render_pdf", [body, PAGE, None])))
    pngs = call(qw, engine, "render_image_pages", [body, PAGE, 96])
    subprocess.run(["pdftoppm", "-r", "96", "-png", "-singlefile", str(pdf), str(tmp_path / "ref")], check=True,
                   capture_output=True, timeout=600)
    assert len(pngs) == 1
    figures = compare(pngs[0], tmp_path / "ref.png")
    print(f"{label}: {figures}")
    assert figures["psnr"] >= DEFAULT_BOUNDS["psnr"], figures
    assert figures["off64"] < DEFAULT_BOUNDS["off64"], figures
    assert abs(figures["ink"] - 1) <= DEFAULT_BOUNDS["ink"], figures
    assert max(figures["mad"]) <= DEFAULT_BOUNDS["mad"], figures
