"""Judging a page image against a reference image of the same page: the PSNR after the best alignment within one
pixel, and the share of each image's ink with no ink of the other within one pixel."""

import io

import numpy as np
from PIL import Image

INK = 200  # a pixel whose darkest channel is below this carries ink


def pixels(image):
    """RGB floats of PNG bytes, a PNG file path or a PIL image."""
    if isinstance(image, bytes):
        image = Image.open(io.BytesIO(image))
    elif not isinstance(image, Image.Image):
        image = Image.open(image)
    return np.asarray(image.convert("RGB"), dtype=np.float64)


def _shift(a, dy, dx):
    return np.roll(np.roll(a, dy, 0), dx, 1)


def _near(mask):
    out = mask.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            out |= _shift(mask, dy, dx)
    return out


def judge(ours, reference):
    """{"psnr": dB after the best shift of up to one pixel, "stray": share of our ink far from the reference's,
    "lost": share of the reference's ink far from ours, "ink": the reference's ink pixel count}."""
    a, b = pixels(ours), pixels(reference)
    # Sheet sizes may differ by the rounding of a fractional pixel (A4 at 150 dpi is 1240.17 pixels wide): the
    # common area is judged.
    assert abs(a.shape[0] - b.shape[0]) <= 1 and abs(a.shape[1] - b.shape[1]) <= 1, (a.shape, b.shape)
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    a, b = a[:h, :w], b[:h, :w]
    best = min(((a - _shift(b, dy, dx)) ** 2).mean() for dy in (-1, 0, 1) for dx in (-1, 0, 1))
    ink_a, ink_b = a.min(axis=2) < INK, b.min(axis=2) < INK
    return {
        "psnr": 99.0 if best == 0 else float(10 * np.log10(255.0 ** 2 / best)),
        "stray": float((ink_a & ~_near(ink_b)).sum() / max(ink_a.sum(), 1)),
        "lost": float((ink_b & ~_near(ink_a)).sum() / max(ink_b.sum(), 1)),
        "ink": int(ink_b.sum()),
    }
