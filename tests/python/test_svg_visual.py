"""Compiled SVG against headless Chromium's rendering of the same drawing. The compiled nodes (`qw-probe
svg-compile`) are rasterised here by a small independent model (non-zero and even-odd fill coverage by winding
numbers on a 3 x 3 grid per pixel, round strokes by distance to the outline, clips and group masks as coverage
products) and must match Chromium's screenshot of the SVG file except along anti-aliased edges. The fixtures use
flat colours, white-or-black masks and round strokes, where the compiled model and a browser draw the same
picture: shapes and transforms, view boxes, use and symbol, clip paths (also without geometry), masks, pattern
tiles and markers."""

import json
from pathlib import Path

import numpy as np
import pytest

from reference_render import chromium_screenshot

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "svg"
SIZE = 200
GRID = 3  # samples per pixel and axis


def chromium_png(svg, out):
    chromium_screenshot(svg, out, SIZE, SIZE)
    from PIL import Image
    return np.asarray(Image.open(out).convert("RGB"), dtype=float)


def flatten(segs):
    """Subpaths as point arrays (curves flattened into 24 chords each) with their closed flags."""
    subpaths, points, closed, current, start = [], [], False, (0.0, 0.0), (0.0, 0.0)
    ts = np.linspace(0, 1, 25)[1:, None]
    for seg in segs:
        kind, v = seg[0], seg[1:]
        if kind == "M":
            if len(points) > 1:
                subpaths.append((np.array(points), closed))
            points, closed, current, start = [tuple(v)], False, tuple(v), tuple(v)
        elif kind == "L":
            if not points:
                points = [current]
            points.append(tuple(v))
            current = tuple(v)
        elif kind == "C":
            if not points:
                points = [current]
            p0, p1, p2, p3 = (np.array(current), np.array(v[0:2]), np.array(v[2:4]), np.array(v[4:6]))
            u = 1 - ts
            points.extend(map(tuple, u**3 * p0 + 3 * u * u * ts * p1 + 3 * u * ts * ts * p2 + ts**3 * p3))
            current = tuple(v[4:6])
        else:
            closed, current = True, start
    if len(points) > 1:
        subpaths.append((np.array(points), closed))
    return subpaths


N = SIZE * GRID
CENTRES = (np.arange(N) + 0.5) / GRID  # sample coordinates along each axis


def edges(subpaths, close_all):
    out = []
    for pts, closed in subpaths:
        ring = np.vstack([pts, pts[:1]]) if (closed or close_all) else pts
        out.append(np.hstack([ring[:-1], ring[1:]]))
    return np.vstack(out) if out else np.zeros((0, 4))


def fill_coverage(segs, evenodd):
    """Inside samples by scanlines: each row's crossings, signed by edge direction, summed to the right."""
    e = edges(flatten(segs), close_all=True)
    inside = np.zeros((N, N), dtype=bool)
    x0, y0, x1, y1 = e[:, 0], e[:, 1], e[:, 2], e[:, 3]
    for row, y in enumerate(CENTRES):
        up = (y0 <= y) & (y < y1)
        down = (y1 <= y) & (y < y0)
        hit = up | down
        if not hit.any():
            continue
        xs = x0[hit] + (y - y0[hit]) * (x1[hit] - x0[hit]) / (y1[hit] - y0[hit])
        direction = np.where(up[hit], 1, -1)
        order = np.argsort(xs)
        xs, direction = xs[order], direction[order]
        suffix = np.concatenate([np.cumsum(direction[::-1])[::-1], [0]])
        winding = suffix[np.searchsorted(xs, CENTRES, side="right")]
        inside[row] = (winding % 2 == 1) if evenodd else (winding != 0)
    return inside.astype(float).reshape(-1)


def stroke_coverage(segs, width):
    """Samples within half the width of the outline (round caps and joins), edge by edge in its own window."""
    e = edges(flatten(segs), close_all=False)
    near = np.zeros((N, N), dtype=bool)
    half = width / 2
    for x0, y0, x1, y1 in e:
        lo_x, hi_x = np.searchsorted(CENTRES, [min(x0, x1) - half, max(x0, x1) + half])
        lo_y, hi_y = np.searchsorted(CENTRES, [min(y0, y1) - half, max(y0, y1) + half])
        if lo_x >= hi_x or lo_y >= hi_y:
            continue
        gx, gy = np.meshgrid(CENTRES[lo_x:hi_x], CENTRES[lo_y:hi_y])
        dx, dy = x1 - x0, y1 - y0
        t = np.clip(((gx - x0) * dx + (gy - y0) * dy) / max(dx * dx + dy * dy, 1e-12), 0, 1)
        near[lo_y:hi_y, lo_x:hi_x] |= (gx - x0 - t * dx) ** 2 + (gy - y0 - t * dy) ** 2 <= half * half
    return near.astype(float).reshape(-1)


def paint(nodes, canvas, coverage_in):
    for node in nodes:
        if node["kind"] == "group":
            cover = coverage_in
            if node["mask"] is not None:
                mask = fill_coverage(node["mask"]["segs"], node["mask"]["evenodd"]) if node["mask"]["paints_anything"] \
                    else np.zeros(N * N)
                cover = cover * mask
            paint(node["items"], canvas, cover)
            continue
        assert node["kind"] == "path", node["kind"]
        cover = coverage_in
        if node["clip"] is not None:
            cover = cover * fill_coverage(node["clip"]["segs"], node["clip"]["evenodd"])
        for color, opacity, shape in (
                (node["fill"], node["fill_opacity"], lambda: fill_coverage(node["segs"], node["evenodd"])),
                (node["stroke"], node["stroke_opacity"], lambda: stroke_coverage(node["segs"], node["stroke_width"]))):
            if color is None or (color is node["stroke"] and node["stroke_width"] <= 0):
                continue
            alpha = (shape() * cover * opacity)[:, None]
            canvas[:] = canvas * (1 - alpha) + np.array(color)[None, :] * 255 * alpha


def render_ours(probe, svg):
    nodes = json.loads(probe("svg-compile", svg, SIZE, SIZE).stdout)["nodes"]
    canvas = np.full((N * N, 3), 255.0)
    paint(nodes, canvas, np.ones(N * N))
    return canvas.reshape(SIZE, GRID, SIZE, GRID, 3).mean(axis=(1, 3)), nodes


@pytest.mark.parametrize("name", sorted(p.name for p in FIXTURES.glob("*.svg")))
def test_compiled_drawing_matches_chromium(probe, tmp_path, name):
    svg = FIXTURES / name
    theirs = chromium_png(svg, tmp_path / "chromium.png")
    ours, nodes = render_ours(probe, svg)
    assert nodes, name
    differs = np.abs(ours - theirs).max(axis=2) > 96
    # Edges of anti-aliased shapes may differ; everything else must agree (a drawing shifted by 2 pixels
    # differs on 1.7% to 6% of the pixels).
    assert differs.mean() < 0.005, f"{name}: {differs.mean():.4f} of the pixels differ"
    assert (np.abs(theirs - 255).max(axis=2) > 96).mean() > 0.05, "the drawing should cover part of the page"
