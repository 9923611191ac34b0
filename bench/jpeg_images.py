"""Writes the 12-megapixel JPEG benchmark inputs (4000 x 3000) with Pillow: baseline 4:2:0, 4:4:4 and 4:2:2,
and progressive 4:2:0, all at quality 90 from one photograph-like scene (smooth shapes, edges and sensor noise).

    python3 bench/jpeg_images.py DIR      # writes DIR/photo-12mp-*.jpg unless they are already there
"""

import sys
from pathlib import Path

import numpy as np
from PIL import Image

IMAGES = {
    "photo-12mp-420.jpg": {"subsampling": 2},
    "photo-12mp-444.jpg": {"subsampling": 0},
    "photo-12mp-422.jpg": {"subsampling": 1},
    "photo-12mp-420-progressive.jpg": {"subsampling": 2, "progressive": True},
}


def scene(width=4000, height=3000, seed=12):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    r = 128 + 100 * np.sin(x / 151.0) * np.cos(y / 97.0)
    g = 128 + 90 * np.sin((x + y) / 233.0) + 30 * ((x // 400 + y // 300) % 2)
    b = 255 * (x / width) * (1 - y / height)
    image = np.stack([r, g, b], -1) + rng.normal(0, 5, (height, width, 3)).astype(np.float32)
    return Image.fromarray(image.clip(0, 255).astype(np.uint8), "RGB")


def make(directory):
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    missing = [name for name in IMAGES if not (directory / name).exists()]
    if not missing:
        return directory
    image = scene()
    for name in missing:
        image.save(directory / name, "JPEG", quality=90, **IMAGES[name])
    return directory


if __name__ == "__main__":
    make(sys.argv[1] if len(sys.argv) > 1 else "build/bench/jpeg")
