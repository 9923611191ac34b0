"""PNG decoding and zlib inflating by QuireWell beside Pillow and Python's zlib, measured in the same run on the
same bytes.

PNG: six kinds of 2048 x 1536 image written by Pillow (palette, grey, bilevel, 4-bit palette, RGB photo, RGBA).
QuireWell decodes each to RGBA (qw_png_bench, fast and portable paths, and libpng's simplified API to RGBA);
Pillow is timed twice, decoding to the file's own mode (`load`, what Pillow does when nothing asks for RGBA) and
to RGBA (`convert("RGBA")`, the same output as QuireWell's).
Inflate: literal-heavy and match-heavy streams of 16 MiB written by zlib at level 6 (dynamic Huffman blocks), and
zlib's level-6 stream of a Pillow photo's filtered rows; QuireWell (qw_flate_bench) against zlib.decompress.

Usage: python3 bench/png_compare.py [BUILD_DIR]   (default: $QW_BUILD_DIR or build)
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 2048, 1536
KINDS = ["palette", "grey", "bilevel", "palette4", "rgb-photo", "rgba"]
STREAMS = ["literal-heavy", "match-heavy"]


def photo(rng):
    """A smooth RGB picture with sensor-like noise: what a photo saved as PNG looks like to the filters."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    base = np.stack([128 + 100 * np.sin(x / 310.0 + y / 470.0), 120 + 90 * np.cos(x / 190.0 - y / 260.0),
                     110 + 80 * np.sin((x + y) / 520.0)], axis=-1)
    return np.clip(base + rng.normal(0, 3.0, base.shape), 0, 255).astype(np.uint8)


def make_images(folder):
    rng = np.random.default_rng(2026)
    rgb = photo(rng)
    images = {}
    images["rgb-photo"] = Image.fromarray(rgb, "RGB")
    alpha = (np.add.outer(np.arange(HEIGHT), np.arange(WIDTH)) * 255 // (HEIGHT + WIDTH)).astype(np.uint8)
    images["rgba"] = Image.fromarray(np.dstack([rgb, alpha]), "RGBA")
    images["grey"] = images["rgb-photo"].convert("L")
    # An illustration: flat shapes and gradients in a 256-colour palette, dithered as quantisers do.
    blocks = np.zeros((HEIGHT, WIDTH, 3), np.uint8)
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH]
    blocks[..., 0] = (xx // 64 * 37) % 256
    blocks[..., 1] = (yy // 48 * 53) % 256
    blocks[..., 2] = ((xx + yy) // 8) % 256
    illustration = Image.fromarray(blocks, "RGB")
    images["palette"] = illustration.quantize(256)
    images["palette4"] = illustration.quantize(16)
    # A scanned text page: short black strokes on white.
    page = np.ones((HEIGHT, WIDTH), bool)
    for line in range(40, HEIGHT - 40, 36):
        strokes = rng.integers(0, 2, (20, WIDTH // 3)).astype(bool).repeat(3, axis=1)
        page[line : line + 20, : strokes.shape[1]] &= ~strokes
    images["bilevel"] = Image.fromarray(page, "1")
    for name, image in images.items():
        options = {"bits": 4} if name == "palette4" else {}
        image.save(os.path.join(folder, name + ".png"), "PNG", **options)


def make_streams(folder):
    rng = random.Random(7)
    size = 16 << 20
    # Literal-heavy: bytes from a skewed distribution with few repeats, so nearly every symbol is a literal.
    weights = [1.0 / (1 + i) ** 1.2 for i in range(256)]
    literal = bytes(rng.choices(range(256), weights, k=size))
    # Match-heavy: text built from a small vocabulary, so most of it is copied from earlier output.
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(300)]
    parts, total = [], 0
    while total < size:
        w = rng.choice(words) + (b"\n" if rng.random() < 0.08 else b" ")
        parts.append(w)
        total += len(w)
    match = b"".join(parts)[:size]
    streams = {"literal-heavy": literal, "match-heavy": match}
    for name, data in streams.items():
        with open(os.path.join(folder, name + ".zlib"), "wb") as f:
            f.write(zlib.compress(data, 6))
    return streams


def best_of(fn, repeats):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def run_bench(binary, env, flt):
    """Seconds per iteration of each benchmark matching `flt`."""
    done = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_filter={flt}"],
                          env=env, capture_output=True, text=True, check=True)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return {b["name"]: b["real_time"] * scale[b["time_unit"]] for b in json.loads(done.stdout)["benchmarks"]}


def keep_best(best, results):
    for name, seconds in results.items():
        best[name] = min(seconds, best.get(name, seconds))


ROUNDS = 3


def reference_times(folder, streams):
    """Pillow's and zlib's best times on the same files: "<kind>/load", "<kind>/rgba" and each stream's name."""
    out = {}
    for kind in KINDS:
        path = os.path.join(folder, kind + ".png")
        out[kind + "/load"] = best_of(lambda: Image.open(path).load(), 5)
        out[kind + "/rgba"] = best_of(lambda: Image.open(path).convert("RGBA"), 5)
    for name in STREAMS:
        stream = open(os.path.join(folder, name + ".zlib"), "rb").read()
        assert zlib.decompress(stream) == streams[name]
        out[name] = best_of(lambda: zlib.decompress(stream), 3)
    return out


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QW_BUILD_DIR", "build")
    with tempfile.TemporaryDirectory() as folder:
        make_images(folder)
        streams = make_streams(folder)
        env = dict(os.environ, QW_BENCH_PNG_DIR=folder, QW_BENCH_INFLATE_DIR=folder)
        # Rounds alternate between the two sides, and each figure is the best over all rounds, so a moment of
        # load on a shared machine does not fall on one side only.
        ours, theirs = {}, {}
        for _ in range(ROUNDS):
            keep_best(ours, run_bench(os.path.join(build, "bench", "qw_png_bench"), env, "PngDecodeKind"))
            keep_best(ours, run_bench(os.path.join(build, "bench", "qw_flate_bench"), env, "InflateStream"))
            keep_best(theirs, reference_times(folder, streams))
        print(f"PNG decode, {WIDTH}x{HEIGHT}, best of {ROUNDS} rounds (ms); ratios > 1 mean QuireWell is faster")
        print(f"{'kind':<11} {'size KiB':>9} {'QuireWell':>10} {'portable':>9} {'libpng':>8} {'Pillow':>8}"
              f" {'+RGBA':>8} {'vs Pillow':>10} {'vs +RGBA':>9}")
        for i, kind in enumerate(KINDS):
            data = open(os.path.join(folder, kind + ".png"), "rb").read()
            load, rgba = theirs[kind + "/load"], theirs[kind + "/rgba"]
            q = ours[f"BM_PngDecodeKind_Quirewell/{i}"]
            portable = ours[f"BM_PngDecodeKind_QuirewellPortable/{i}"]
            libpng = ours.get(f"BM_PngDecodeKind_Libpng/{i}", float("nan"))
            print(f"{kind:<11} {len(data) / 1024:>9.0f} {q * 1e3:>10.1f} {portable * 1e3:>9.1f} {libpng * 1e3:>8.1f}"
                  f" {load * 1e3:>8.1f} {rgba * 1e3:>8.1f} {load / q:>9.2f}x {rgba / q:>8.2f}x")
        print()
        print(f"Inflate, 16 MiB, zlib level-6 streams, best of {ROUNDS} rounds (ms)")
        print(f"{'stream':<14} {'QuireWell':>10} {'portable':>9} {'zlib':>8} {'vs zlib':>8}")
        for i, name in enumerate(STREAMS):
            z = theirs[name]
            q = ours[f"BM_InflateStream_Quirewell/{i}"]
            portable = ours[f"BM_InflateStream_QuirewellPortable/{i}"]
            print(f"{name:<14} {q * 1e3:>10.1f} {portable * 1e3:>9.1f} {z * 1e3:>8.1f} {z / q:>7.2f}x")


if __name__ == "__main__":
    main()
