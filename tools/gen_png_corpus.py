"""Writes the PNG reader's equality corpus to tests/corpus/png/suite/: small files covering every colour type and
bit depth, Adam7 interlacing, each filter type alone and mixed per row, widths around every vector width,
transparency keys and indexed alphas, stored, fixed, run-length and Huffman-only zlib streams, IDAT data cut into
many chunks, and files the reader must refuse part-way through the image data.

Every file is made from a fixed seed, so running the script again gives the same images (the compressed bytes
may differ with another zlib, the decoded pixels do not). The digests of what the reader decodes are kept beside
the files in digests.txt, written by `qw-probe png-digests` (see tests/python/test_png_corpus.py), so a change to
the reader that alters one output byte or one message shows up.

Usage: python3 tools/gen_png_corpus.py [OUT_DIR]
"""

import random
import struct
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))
from png_build import ADAM7, CHANNELS, DEPTHS, chunk, filter_rows, pack_row  # noqa: E402

FILTERS = ["none", "sub", "up", "avg", "paeth", "mixed"]
# Widths below, at and above the 16- and 32-byte vector widths for each pixel size, and odd ones.
WIDTHS = [1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 64, 65]
HEIGHTS = [1, 2, 3, 5, 9, 13, 17]


def filtered_data(pixels, width, height, color_type, depth, interlace, choice, seed):
    rng = random.Random(seed)
    bpp = max(1, CHANNELS[color_type] * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    data = bytearray()
    for fx, fy, sx, sy in passes:
        xs = list(range(fx, width, sx))
        ys = list(range(fy, height, sy))
        if not xs or not ys:
            continue
        rows = [pack_row([s for x in xs for s in pixels[y][x]], depth) for y in ys]
        fixed = None if choice == "mixed" else FILTERS.index(choice)
        data += filter_rows(rows, bpp, lambda: rng.randrange(5) if fixed is None else fixed)
    return bytes(data)


def compress(data, how):
    if how == "stored":
        return zlib.compress(data, 0)
    if how == "fixed":
        c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
    elif how == "rle":
        c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_RLE)
    elif how == "huffman":
        c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_HUFFMAN_ONLY)
    elif how == "fast":
        c = zlib.compressobj(1)
    elif how == "window9":
        c = zlib.compressobj(9, zlib.DEFLATED, 9)
    else:
        c = zlib.compressobj(9)
    return c.compress(data) + c.flush()


def png_file(width, height, color_type, depth, zdata, interlace=0, palette=None, trns=None, idat_sizes=None):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))
    if palette is not None:
        out += chunk(b"PLTE", bytes(v for rgb in palette for v in rgb))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    pos, i = 0, 0
    sizes = idat_sizes or [len(zdata) or 1]
    while pos < len(zdata) or pos == 0:
        step = sizes[i % len(sizes)]
        out += chunk(b"IDAT", zdata[pos : pos + step])
        pos += step
        i += 1
        if pos >= len(zdata):
            break
    return out + chunk(b"IEND", b"")


def make_pixels(width, height, color_type, depth, content, rng, palette_size=0):
    top = (1 << depth) - 1
    channels = CHANNELS[color_type]
    if color_type == 3:
        if content == "noise":
            return [[(rng.randrange(palette_size),) for _ in range(width)] for _ in range(height)]
        return [[(((x // 3) + (y // 2)) % palette_size,) for x in range(width)] for y in range(height)]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if content == "noise":
                row.append(tuple(rng.randint(0, top) for _ in range(channels)))
            else:
                # A smooth ramp with a little noise: every predictor has something to predict.
                base = (x * 7 + y * 5) * (top + 1) // 512
                row.append(tuple(min(top, max(0, base + c * top // 5 + rng.randint(-1, 1))) for c in range(channels)))
        rows.append(row)
    return rows


def generate(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    files = {}
    n = 0
    # Every colour type, depth, interlace method and filter choice.
    for color_type, depths in DEPTHS.items():
        for depth in depths:
            for interlace in (0, 1):
                for choice in FILTERS:
                    rng = random.Random(f"{color_type}-{depth}-{interlace}-{choice}")
                    width = WIDTHS[n % len(WIDTHS)]
                    height = HEIGHTS[(n // 3) % len(HEIGHTS)]
                    n += 1
                    palette = None
                    size = 0
                    if color_type == 3:
                        size = rng.randint(1, 1 << depth)
                        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(size)]
                    content = "noise" if n % 2 else "ramp"
                    pixels = make_pixels(width, height, color_type, depth, content, rng, size)
                    data = filtered_data(pixels, width, height, color_type, depth, interlace, choice, n)
                    name = f"t{color_type}-d{depth:02}-{'i' if interlace else 'n'}-{choice}-{width}x{height}.png"
                    files[name] = png_file(width, height, color_type, depth, compress(data, "default"), interlace, palette)

    # Transparency: grey and RGB keys at every depth, indexed alphas shorter than and as long as the palette.
    for color_type, depth in [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16)]:
        for interlace in (0, 1):
            rng = random.Random(f"key-{color_type}-{depth}-{interlace}")
            width, height = 23, 11
            pixels = make_pixels(width, height, color_type, depth, "noise", rng)
            key = pixels[rng.randrange(height)][rng.randrange(width)]
            for y in range(0, height, 3):
                pixels[y][y % width] = key
            trns = b"".join(struct.pack(">H", v) for v in key)
            data = filtered_data(pixels, width, height, color_type, depth, interlace, "mixed", 7)
            name = f"key-t{color_type}-d{depth:02}-{'i' if interlace else 'n'}.png"
            files[name] = png_file(width, height, color_type, depth, compress(data, "default"), interlace, trns=trns)
    for depth in (1, 2, 4, 8):
        for alphas in ("short", "full"):
            rng = random.Random(f"alpha-{depth}-{alphas}")
            size = 1 << depth
            palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(size)]
            trns = bytes(rng.randrange(256) for _ in range(size if alphas == "full" else max(1, size // 2)))
            width, height = 37, 9
            pixels = make_pixels(width, height, 3, depth, "noise", rng, size)
            data = filtered_data(pixels, width, height, 3, depth, 0, "mixed", 11)
            files[f"alpha-d{depth}-{alphas}.png"] = png_file(width, height, 3, depth, compress(data, "default"), 0,
                                                             palette, trns)

    # Every kind of DEFLATE block and window, and image data cut into many IDAT chunks.
    rng = random.Random("streams")
    width, height = 61, 19
    pixels = make_pixels(width, height, 6, 8, "ramp", rng)
    data = filtered_data(pixels, width, height, 6, 8, 0, "mixed", 5)
    for how in ("stored", "fixed", "rle", "huffman", "fast", "window9"):
        files[f"zlib-{how}.png"] = png_file(width, height, 6, 8, compress(data, how))
    files["idat-one-byte.png"] = png_file(width, height, 6, 8, compress(data, "default"), idat_sizes=[1])
    files["idat-uneven.png"] = png_file(width, height, 6, 8, compress(data, "default"), idat_sizes=[7, 1, 300, 2, 64])

    # Larger images, photo-like and flat, so the row loops run long: RGB, RGBA, grey, low-depth palette.
    for color_type, depth, width, height in [(2, 8, 301, 67), (6, 8, 257, 48), (0, 8, 400, 30), (3, 4, 515, 20),
                                             (3, 8, 129, 40), (4, 8, 150, 31), (0, 1, 333, 16), (2, 16, 97, 21)]:
        for interlace in (0, 1):
            rng = random.Random(f"large-{color_type}-{depth}-{interlace}")
            size = 0
            palette = None
            if color_type == 3:
                size = 1 << depth
                palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(size)]
            pixels = make_pixels(width, height, color_type, depth, "ramp", rng, size)
            data = filtered_data(pixels, width, height, color_type, depth, interlace, "mixed", 3)
            name = f"large-t{color_type}-d{depth:02}-{'i' if interlace else 'n'}-{width}x{height}.png"
            files[name] = png_file(width, height, color_type, depth, compress(data, "default"), interlace, palette)

    # Refused part-way: the decoder must stop with the same message at the same place on every path.
    def bad(name, width, height, color_type, depth, interlace, mutate, palette=None):
        rng = random.Random(name)
        size = len(palette) if palette else 0
        pixels = make_pixels(width, height, color_type, depth, "noise", rng, size)
        data = bytearray(filtered_data(pixels, width, height, color_type, depth, interlace, "mixed", 13))
        data = mutate(data)
        files[name] = png_file(width, height, color_type, depth, compress(bytes(data), "default"), interlace, palette)

    row = 1 + 40 * 4

    def bad_filter_late(d):
        d[row * 7] = 5
        return d

    bad("bad-filter-row7.png", 40, 9, 6, 8, 0, bad_filter_late)

    def bad_filter_pass(d):
        d[-(1 + 5 * 3)] = 9  # the filter byte of the last row of the last pass (5 RGB pixels a row)
        return d

    bad("bad-filter-last-pass.png", 5, 6, 2, 8, 1, bad_filter_pass)
    pal = [(10, 20, 30), (40, 50, 60), (70, 80, 90)]

    def index_out_of_range(d):
        stride = 1 + 33
        d[stride * 4] = 0
        d[stride * 4 + 20] = 3
        return d

    bad("palette-index-row4.png", 33, 6, 3, 8, 0, index_out_of_range, pal)
    pal4 = [(1, 2, 3)] * 5

    def low_depth_index(d):
        d[0] = 0
        d[3] = 0x0F  # indexes 0 and 15 in the row's third byte
        return d

    bad("palette-index-depth4.png", 12, 3, 3, 4, 0, low_depth_index, pal4)
    bad("data-too-long.png", 9, 4, 0, 8, 0, lambda d: d + b"\0" * 5)
    bad("data-too-short.png", 9, 4, 0, 8, 0, lambda d: d[:-3])

    for name, data in sorted(files.items()):
        (out_dir / name).write_bytes(data)
    return files


if __name__ == "__main__":
    root = Path(__file__).resolve().parents[1]
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "tests" / "corpus" / "png" / "suite"
    written = generate(target)
    total = sum(len(v) for v in written.values())
    print(f"{len(written)} files, {total} bytes in {target}")
