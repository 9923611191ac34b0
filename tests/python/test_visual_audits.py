"""The two preview audits, "audit_contrast_render_png" and "audit_sparse_page_visual_pair": judged by a Pillow +
numpy model of the same measurements (the WCAG 2.x relative luminance and contrast formula, the integer grey
conversion, the 16 x 12 ink grid) on synthetic PNGs, and on pages the engine renders itself."""

import io
import os

import numpy as np
import pytest
from PIL import Image

from bounded import assert_bounded
from engine_options import new_engine

PAGE = "@page { size: A5; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans'; }"


def linear(c):
    s = c / 255.0
    return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    r, g, b = rgb
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def wcag_ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def contrast_model(path):
    image = Image.open(path).convert("RGBA")
    pixels = np.asarray(image).reshape(-1, 4)
    table = np.array([linear(c) for c in range(256)])
    opaque = pixels[pixels[:, 3] != 0]
    lum = np.sort(0.2126 * table[opaque[:, 0]] + 0.7152 * table[opaque[:, 1]] + 0.0722 * table[opaque[:, 2]])
    out = {"schema": "quirewell.contrast.render_seed.v1", "width": image.width, "height": image.height,
           "opaque_pixel_count": len(lum), "ink_pixel_count": 0, "background_luminance": 0.0,
           "foreground_luminance": None, "estimated_contrast_ratio": None}
    half_up = lambda x: int(np.floor(x + 0.5))  # the indices are never negative
    if len(lum) == 0:
        return {**out, "verdict": "manual_needed", "confidence": "low",
                "message": "Render preview PNG has no opaque pixels; contrast could not be estimated."}
    background = float(lum[min(half_up((len(lum) - 1) * 0.98), len(lum) - 1)])
    ink = lum[lum < background + (-0.02 if background > 0.9 else -0.05)]
    out.update(background_luminance=background, ink_pixel_count=len(ink))
    if len(ink) < 32 or len(ink) / len(lum) < 0.0001:
        return {**out, "verdict": "manual_needed", "confidence": "low",
                "message": "Insufficient foreground signal in render preview PNG for contrast estimation."}
    foreground = float(ink[min(half_up((len(ink) - 1) * 0.05), len(ink) - 1)])
    ratio = (max(background, foreground) + 0.05) / (min(background, foreground) + 0.05)
    out.update(foreground_luminance=foreground, estimated_contrast_ratio=ratio)
    if ratio >= 4.5:
        return {**out, "verdict": "pass", "confidence": "medium",
                "message": f"Render-based contrast seed estimate is {ratio:.2f}:1 (>= 4.5:1)."}
    return {**out, "verdict": "warn", "confidence": "medium",
            "message": f"Render-based contrast seed estimate is {ratio:.2f}:1 (< 4.5:1); manual confirmation required."}


def save(tmp_path, name, image):
    path = tmp_path / name
    image.save(path)
    return str(path)


def with_ink(size, count, ink=(0, 0, 0, 255), paper=(255, 255, 255, 255)):
    image = Image.new("RGBA", size, paper)
    for i in range(count):
        image.putpixel((i % size[0], i // size[0]), ink)
    return image


CONTRAST_CASES = {
    "transparent": lambda: Image.new("RGBA", (40, 30), (0, 0, 0, 0)),
    "plain white": lambda: Image.new("RGB", (40, 30), "white"),
    "black on white": lambda: with_ink((40, 30), 200),
    "grey on white": lambda: with_ink((40, 30), 200, ink=(0x99, 0x99, 0x99, 255)),
    "mid grey page": lambda: with_ink((40, 30), 300, ink=(40, 40, 40, 255), paper=(200, 200, 200, 255)),
    "31 ink pixels": lambda: with_ink((40, 30), 31),
    "32 ink pixels": lambda: with_ink((40, 30), 32),
    "32 ink among 400,000": lambda: with_ink((800, 500), 32),
    "alpha 1 is opaque": lambda: with_ink((40, 30), 64, ink=(0, 0, 0, 1), paper=(255, 255, 255, 1)),
}


@pytest.mark.parametrize("name", sorted(CONTRAST_CASES))
def test_contrast_matches_the_model(qw, tmp_path, name):
    path = save(tmp_path, "p.png", CONTRAST_CASES[name]())
    result = qw._dispatch(None, "audit_contrast_render_png", (path,))
    model = contrast_model(path)
    assert list(result) == list(model)
    assert result == model
    if name == "black on white":
        assert result["estimated_contrast_ratio"] == 21.0
        assert result["message"] == "Render-based contrast seed estimate is 21.00:1 (>= 4.5:1)."


@pytest.mark.parametrize("colour", ["#000000", "#767676", "#999999"])
def test_contrast_of_rendered_text_is_the_css_colours_ratio(qw, tmp_path, colour):
    html = (f"<h1 style='color: {colour}; font-size: 48pt; font-weight: bold'>Quarterly report</h1>"
            f"<p style='color: {colour}; font-size: 36pt; font-weight: bold'>Northwind Paper Co.</p>")
    png = qw._dispatch(new_engine(qw), "PdfEngine.render_image_pages", (html, PAGE, 150))[0]
    path = tmp_path / "page.png"
    path.write_bytes(bytes(png))
    result = qw._dispatch(None, "audit_contrast_render_png", (str(path),))
    rgb = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
    expected = wcag_ratio(rgb, (255, 255, 255))
    assert abs(result["estimated_contrast_ratio"] - expected) <= 0.05, (result, expected)
    assert result["verdict"] == ("pass" if expected >= 4.5 else "warn")
    assert result == contrast_model(str(path))


def grey_preview(path):
    pixels = np.asarray(Image.open(path).convert("RGB"), dtype=np.int64)
    return (299 * pixels[..., 0] + 587 * pixels[..., 1] + 114 * pixels[..., 2] + 500) // 1000


def ink_grid(grey):
    h, w = grey.shape
    cells = []
    for r in range(16):
        top, bottom = r * h // 16, min(max((r + 1) * h // 16, r * h // 16 + 1), h)
        for c in range(12):
            left, right = c * w // 12, min(max((c + 1) * w // 12, c * w // 12 + 1), w)
            block = grey[top:bottom, left:right]
            cells.append(block.size > 0 and (block < 245).sum() / block.size >= 0.01)
    return cells


def sparse_model(source_path, render_path):
    source, render = grey_preview(source_path), grey_preview(render_path)
    assert source.shape == render.shape == (320, 240)
    ink = lambda g: float((g < 245).sum() / g.size)
    head = lambda g: float((g[:58] < 245).sum() / g[:58].size)
    s_cells, r_cells = ink_grid(source)[:36], ink_grid(render)[:36]
    s_occupied, r_occupied = sum(s_cells), sum(r_cells)
    missing = sum(1 for a, b in zip(s_cells, r_cells) if a and not b)
    ratio = missing / s_occupied if s_occupied else 0.0
    out = {"schema": "quirewell.visual.sparse_page_pair.v1", "source_preview_png_path": source_path,
           "render_preview_png_path": render_path, "width": 240, "height": 320,
           "sparse_source_page": ink(source) <= 0.12, "header_omission_detected": False,
           "source_ink_ratio": ink(source), "render_ink_ratio": ink(render), "source_header_ink_ratio": head(source),
           "render_header_ink_ratio": head(render), "source_header_occupied_cells": s_occupied,
           "render_header_occupied_cells": r_occupied, "missing_header_cell_count": missing,
           "header_omission_ratio": ratio}
    counts = f"{missing} of {s_occupied} source header cells are missing in the render."
    if ink(source) > 0.12:
        return {**out, "verdict": "not_applicable", "confidence": "medium",
                "message": "Source page is not sparse enough for sparse-page header omission diagnostics."}
    if s_occupied <= 3 and head(source) < 0.01:
        return {**out, "verdict": "not_applicable", "confidence": "medium",
                "message": "Sparse-page source does not contain a prominent header cluster to compare."}
    if ratio >= 0.5 and missing > 3 and head(render) <= max(0.65 * head(source), 0.0025):
        return {**out, "header_omission_detected": True, "verdict": "fail", "confidence": "high",
                "message": "Sparse-page header omission detected: " + counts}
    if ratio >= 0.3:
        return {**out, "verdict": "warn", "confidence": "medium", "message": "Sparse-page header drift detected: " + counts}
    return {**out, "verdict": "pass", "confidence": "medium",
            "message": "Sparse-page header cluster is materially preserved in the render preview."}


def page(blocks, grey=0):
    """A 240 x 320 white preview with filled rectangles (x0, y0, x1, y1) of the given grey."""
    image = Image.new("RGB", (240, 320), "white")
    for box in blocks:
        image.paste((grey, grey, grey), box)
    return image


TITLE = [(20, 8, 220, 40)]  # a title block over ten header cells or more
SPARSE_CASES = {
    "identical title pages": (page(TITLE), page(TITLE), "pass"),
    "dense source": (page([(0, 0, 240, 100)]), page([]), "not_applicable"),
    "no header cluster": (page([(100, 200, 140, 230)]), page([]), "not_applicable"),
    "header lost": (page(TITLE + [(100, 200, 140, 230)]), page([(100, 200, 140, 230)]), "fail"),
    # Half the header cells missing, but the render's header band is not faint: drift, not omission.
    "header moved into a heavy block": (page(TITLE), page([(120, 0, 240, 58)]), "warn"),
    "header half kept and faint": (page(TITLE), page([(120, 8, 220, 40)]), "fail"),
    "header shifted right": (page([(0, 8, 120, 40)]), page([(60, 8, 180, 40)]), "warn"),
    "grey 244 is ink": (page(TITLE, grey=244), page([]), "fail"),
    "grey 245 is not": (page(TITLE, grey=245), page([]), "not_applicable"),
}


@pytest.mark.parametrize("name", sorted(SPARSE_CASES))
def test_sparse_pair_matches_the_model(qw, tmp_path, name):
    source, render, verdict = SPARSE_CASES[name]
    s, r = save(tmp_path, "s.png", source), save(tmp_path, "r.png", render)
    result = qw._dispatch(None, "audit_sparse_page_visual_pair", (s, r))
    model = sparse_model(s, r)
    assert list(result) == list(model)
    assert result == model
    assert result["verdict"] == verdict


def test_sparse_pair_on_rendered_pages_with_a_lost_header(qw, tmp_path):
    header = ("<header style='padding: 24pt'><h1 style='font-size: 40pt; margin: 0'>Northwind</h1>"
              "<p style='font-size: 20pt; margin: 0'>Annual report 2026</p></header>")
    body = "<p style='margin-top: 300pt; font-size: 10pt; text-align: center'>Confidential</p>"
    engine = new_engine(qw)
    paths = {}
    for label, html in {"source": header + body, "kept": header + body, "lost": body}.items():
        png = qw._dispatch(engine, "PdfEngine.render_image_pages", (html, PAGE, 72))[0]
        paths[label] = tmp_path / f"{label}.png"
        paths[label].write_bytes(bytes(png))
    kept = qw._dispatch(None, "audit_sparse_page_visual_pair", (str(paths["source"]), str(paths["kept"])))
    lost = qw._dispatch(None, "audit_sparse_page_visual_pair", (str(paths["source"]), str(paths["lost"])))
    assert (kept["verdict"], kept["missing_header_cell_count"]) == ("pass", 0)
    assert lost["verdict"] == "fail" and lost["header_omission_detected"] is True
    assert (lost["width"], lost["height"]) == (240, 320)  # previews of any size are compared at 240 x 320


def test_loading_errors(qw, tmp_path):
    good = save(tmp_path, "good.png", page(TITLE))
    text = tmp_path / "notes.png"
    text.write_text("not an image")
    fifo = tmp_path / "fifo.png"
    os.mkfifo(fifo)
    missing = str(tmp_path / "missing.png")
    cases = [
        ("audit_contrast_render_png", (missing,), "failed to open render preview PNG: "),
        ("audit_contrast_render_png", (str(text),), "failed to decode render preview image: invalid image at byte 0"),
        ("audit_contrast_render_png", (str(fifo),), "failed to open render preview PNG: not a regular file"),
        ("audit_contrast_render_png", ("/dev/zero",), "failed to open render preview PNG: not a regular file"),
        ("audit_sparse_page_visual_pair", (missing, str(text)), "failed to open preview PNG: "),  # source first
        ("audit_sparse_page_visual_pair", (good, str(text)), "failed to decode preview image: "),
        ("audit_sparse_page_visual_pair", (good, str(fifo)), "failed to open preview PNG: not a regular file"),
        ("audit_sparse_page_visual_pair", ("/dev/zero", good), "failed to open preview PNG: not a regular file"),
    ]
    for name, items, message in cases:
        with pytest.raises(ValueError) as caught:
            qw._dispatch(None, name, items)
        assert str(caught.value).startswith(message), (name, items, caught.value)


def test_a_large_small_file_preview_stays_bounded(tmp_path):
    path = tmp_path / "huge.png"
    image = Image.new("L", (8192, 8192), 255)
    image.paste(0, (100, 100, 4000, 300))
    image.save(path, optimize=True)
    assert path.stat().st_size < 1_000_000
    call = f"""
c = qw._dispatch(None, "audit_contrast_render_png", ({str(path)!r},))
s = qw._dispatch(None, "audit_sparse_page_visual_pair", ({str(path)!r}, {str(path)!r}))
print(c["verdict"], c["opaque_pixel_count"], s["verdict"])
"""
    assert_bounded("", call, memory_mb=1536, cpu_seconds=60, expect_stdout="pass 67108864 pass\n")
