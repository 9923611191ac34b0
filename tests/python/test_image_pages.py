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
        subprocess.run(command, check=True, capture_output=True, timeout=120)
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
