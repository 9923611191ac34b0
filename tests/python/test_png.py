"""PNG reader and writer of qw-probe judged by Pillow, on PNGs this file builds itself (every colour type, bit
depth, filter, Adam7 interlacing and transparency form) and on files Pillow writes."""

import io
import itertools
import random
import struct
import zlib
from pathlib import Path

import pytest

PIL = pytest.importorskip("PIL")
from PIL import Image  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT / "tests" / "corpus" / "png"

from png_build import ADAM7, CHANNELS, DEPTHS, chunk, filter_rows, pack_row  # noqa: E402


def build_png(pixels, width, height, color_type, depth, interlace=0, palette=None, trns=None, seed=0, idat_split=1):
    """pixels[y][x] is a tuple of raw samples. Returns the PNG bytes."""
    rng = random.Random(seed)
    channels = CHANNELS[color_type]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    data = bytearray()
    for fx, fy, sx, sy in passes:
        xs = list(range(fx, width, sx))
        ys = list(range(fy, height, sy))
        if not xs or not ys:
            continue
        rows = [pack_row([s for x in xs for s in pixels[y][x]], depth) for y in ys]
        data += filter_rows(rows, bpp, lambda: rng.randrange(5))
    z = zlib.compress(bytes(data), 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))
    if palette is not None:
        out += chunk(b"PLTE", bytes(v for rgb in palette for v in rgb))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += chunk(b"tEXt", b"Comment\0made by the test")
    step = max(1, len(z) // idat_split + 1)
    for i in range(0, len(z), step):
        out += chunk(b"IDAT", z[i : i + step])
    return out + chunk(b"IEND", b"")


def scale(v, depth):
    if depth == 16:
        return (v * 255 + 32767) // 65535
    if depth == 8:
        return v
    m = (1 << depth) - 1
    return (v * 255 + m // 2) // m


def random_case(color_type, depth, interlace, transparent, seed, width=19, height=13):
    rng = random.Random(seed)
    top = (1 << depth) - 1
    palette = trns = None
    if color_type == 3:
        size = rng.randint(2, min(256, 1 << depth))
        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(size)]
        pixels = [[(rng.randrange(size),) for _ in range(width)] for _ in range(height)]
        if transparent:
            trns = bytes(rng.randrange(256) for _ in range(rng.randint(1, size)))
    else:
        def sample():
            # 16-bit values of the form h*257 keep Pillow's 8-bit view exact (it keeps only the high byte).
            return rng.randrange(256) * 257 if depth == 16 else rng.randint(0, top)

        pixels = [[tuple(sample() for _ in range(CHANNELS[color_type])) for _ in range(width)] for _ in range(height)]
        if transparent and color_type in (0, 2):
            key = pixels[rng.randrange(height)][rng.randrange(width)]
            trns = b"".join(struct.pack(">H", v) for v in key)
    return build_png(pixels, width, height, color_type, depth, interlace, palette, trns, seed, idat_split=3), pixels


CASES = [
    (ct, depth, interlace, transparent)
    for ct, depths in DEPTHS.items()
    for depth in depths
    for interlace in (0, 1)
    for transparent in ((False, True) if ct in (0, 2, 3) else (False,))
]


def decode(probe, tmp_path, data, name="in.png"):
    src = tmp_path / name
    src.write_bytes(data)
    out = tmp_path / (name + ".rgba")
    done = probe("png-decode", src, out, check=False)
    if done.returncode != 0:
        return None, done.stderr.decode().strip()
    w, h = map(int, done.stdout.split())
    return (w, h, out.read_bytes()), None


@pytest.mark.parametrize("color_type, depth, interlace, transparent", CASES)
def test_decode_matches_pillow(probe, tmp_path, color_type, depth, interlace, transparent):
    png, _ = random_case(color_type, depth, interlace, transparent, seed=color_type * 100 + depth * 4 + interlace * 2 + transparent)
    result, err = decode(probe, tmp_path, png)
    assert err is None, err
    w, h, rgba = result
    reference = Image.open(io.BytesIO(png))
    assert (w, h) == reference.size
    assert rgba == pillow_rgba(reference, color_type, depth)


def pillow_rgba(reference, color_type, depth):
    """Pillow's RGBA view of a PNG, mended where Pillow departs from the PNG rules: it clips 16-bit grey instead of
    scaling it, and it compares a low-depth grey tRNS key with the scaled sample instead of the raw one. Pillow
    still decides every sample value (unfiltering, unpacking, interlacing)."""
    key = reference.info.get("transparency")
    if color_type == 0 and depth == 16:
        n = reference.size[0] * reference.size[1]
        values = struct.unpack(f"<{n}H", reference.tobytes("raw", "I;16"))
        return b"".join(bytes([scale(v, 16)] * 3 + [0 if v == key else 255]) for v in values)
    if color_type == 0 and depth < 8 and key is not None:
        m = (1 << depth) - 1
        if reference.mode == "1":
            key //= 255  # Pillow reports a 1-bit key already scaled
        grey = reference.convert("L").tobytes()
        return b"".join(bytes([g, g, g, 0 if round(g * m / 255) == key else 255]) for g in grey)
    return reference.convert("RGBA").tobytes()


# Wide images whose rows straddle the inflater's output pieces, with rows left unfiltered (read in place by the
# fast path) followed by rows filtered against them: the row above must survive the inflater reusing its bytes.
@pytest.mark.parametrize("color_type, depth, width, height", [(3, 8, 3001, 300), (2, 8, 1703, 160), (0, 16, 2111, 200)])
@pytest.mark.parametrize("portable", [False, True])
def test_unfiltered_rows_across_inflate_pieces(probe, tmp_path, monkeypatch, color_type, depth, width, height,
                                               portable):
    if portable:
        monkeypatch.setenv("QUIREWELL_PORTABLE_CODECS", "1")
    rng = random.Random(width)
    palette = None
    if color_type == 3:
        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(256)]
    # Random samples of 8 or 16 bits are random bytes (16-bit samples big-endian, as packed).
    rows = [rng.randbytes(width * CHANNELS[color_type] * depth // 8) for _ in range(height)]
    bpp = max(1, CHANNELS[color_type] * depth // 8)
    # Every other row unfiltered and the rows between filtered against it, with every filter type.
    pattern = itertools.cycle([0, 2, 0, 3, 0, 4, 0, 1, 0, 0])
    data = filter_rows(rows, bpp, lambda: next(pattern))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
    if palette is not None:
        png += chunk(b"PLTE", bytes(v for rgb in palette for v in rgb))
    png += chunk(b"IDAT", zlib.compress(data, 1)) + chunk(b"IEND", b"")
    assert len(data) > 3 * 262144
    result, err = decode(probe, tmp_path, png)
    assert err is None, err
    assert result[2] == pillow_rgba(Image.open(io.BytesIO(png)), color_type, depth)


@pytest.mark.parametrize("color_type", [0, 2, 4, 6])
@pytest.mark.parametrize("interlace", [0, 1])
def test_sixteen_bit_samples_are_rounded(probe, tmp_path, color_type, interlace):
    # Arbitrary 16-bit values: 8-bit results round v * 255 / 65535 (Pillow would truncate to the high byte, so the
    # expected values come from the samples the file was built from).
    rng = random.Random(16 + color_type)
    width, height = 11, 7
    pixels = [[tuple(rng.randrange(65536) for _ in range(CHANNELS[color_type])) for _ in range(width)] for _ in range(height)]
    pixels[0][0] = tuple([0x8000] * CHANNELS[color_type])
    pixels[0][1] = tuple([0x00FF] * CHANNELS[color_type])
    trns = None
    if color_type in (0, 2):
        key = pixels[3][4]
        trns = b"".join(struct.pack(">H", v) for v in key)
    png = build_png(pixels, width, height, color_type, 16, interlace, trns=trns, seed=3)
    result, err = decode(probe, tmp_path, png)
    assert err is None, err
    _, _, rgba = result
    expected = bytearray()
    for row in pixels:
        for px in row:
            s = [scale(v, 16) for v in px]
            if color_type == 0:
                expected += bytes([s[0]] * 3 + [0 if trns and px == pixels[3][4] else 255])
            elif color_type == 2:
                expected += bytes(s + [0 if trns and px == pixels[3][4] else 255])
            elif color_type == 4:
                expected += bytes([s[0]] * 3 + [s[1]])
            else:
                expected += bytes(s)
    assert rgba == bytes(expected)
    assert rgba[0] == 128 and rgba[4] == 1


@pytest.mark.parametrize("size", [(1, 1), (3, 1), (1, 9), (8, 8), (9, 9), (2, 17)])
def test_tiny_interlaced_images(probe, tmp_path, size):
    width, height = size
    rng = random.Random(width * 31 + height)
    pixels = [[tuple(rng.randrange(256) for _ in range(4)) for _ in range(width)] for _ in range(height)]
    png = build_png(pixels, width, height, 6, 8, interlace=1, seed=9)
    result, err = decode(probe, tmp_path, png)
    assert err is None, err
    assert result[2] == bytes(v for row in pixels for px in row for v in px)
    assert result[2] == Image.open(io.BytesIO(png)).convert("RGBA").tobytes()


@pytest.mark.parametrize("mode", ["RGBA", "RGB", "L", "LA", "P", "1", "I;16"])
def test_decode_pillow_written_files(probe, tmp_path, mode):
    rng = random.Random(mode.encode()[0])
    base = Image.frombytes("RGBA", (64, 40), bytes(rng.randrange(256) for _ in range(64 * 40 * 4)))
    image = base.convert("I;16") if mode == "I;16" else base.convert(mode)
    buffer = io.BytesIO()
    image.save(buffer, "PNG", optimize=True)
    result, err = decode(probe, tmp_path, buffer.getvalue())
    assert err is None, err
    reference = Image.open(io.BytesIO(buffer.getvalue()))
    if mode == "I;16":
        # Pillow keeps the 16-bit values; the reader rounds them to 8 bits.
        values = struct.unpack(f"<{64 * 40}H", reference.tobytes("raw", "I;16"))
        expected = b"".join(bytes([scale(v, 16)] * 3 + [255]) for v in values)
    else:
        expected = reference.convert("RGBA").tobytes()
    assert result[2] == expected


@pytest.mark.parametrize("size", [(1, 1), (5, 3), (300, 200), (1, 700)])
def test_encode_round_trips_through_pillow(probe, tmp_path, size):
    width, height = size
    rng = random.Random(width + height)
    # Smooth gradients with noise and flat areas, so every filter type wins somewhere.
    rgba = bytearray()
    for y in range(height):
        for x in range(width):
            if (x // 16 + y // 16) % 3 == 0:
                rgba += bytes((10, 20, 30, 255))
            else:
                rgba += bytes(((x * 3 + rng.randrange(4)) & 255, (y * 5) & 255, (x ^ y) & 255, rng.choice((0, 128, 255))))
    src = tmp_path / "in.rgba"
    src.write_bytes(bytes(rgba))
    out = tmp_path / "out.png"
    probe("png-encode", width, height, src, out)
    written = Image.open(out)
    assert written.mode == "RGBA" and written.size == (width, height)
    assert written.tobytes() == bytes(rgba)
    assert not written.info.get("interlace")
    # And our own reader gets the same bytes back.
    result, err = decode(probe, tmp_path, out.read_bytes(), "again.png")
    assert err is None and result[2] == bytes(rgba)


def test_encode_errors(probe, tmp_path):
    src = tmp_path / "in.rgba"
    src.write_bytes(bytes(4 * 6))
    cases = [
        ((0, 6), "PNG dimensions must be nonzero"),
        ((2, 2), "RGBA buffer length does not match dimensions"),
        ((20000, 20000), "PNG dimensions exceed the image limit"),
    ]
    for (w, h), message in cases:
        done = probe("png-encode", w, h, src, tmp_path / "x.png", check=False)
        assert done.returncode != 0
        assert done.stderr.decode().strip() == f"qw-probe: invalid image at byte 0: {message}"


SIG = b"\x89PNG\r\n\x1a\n"


def ihdr(w=4, h=4, depth=8, ct=6, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, interlace))


def idat(w=4, h=4, row_bytes=None, ct=6, filter_byte=0):
    row_bytes = row_bytes if row_bytes is not None else 4 * w
    return chunk(b"IDAT", zlib.compress((bytes([filter_byte]) + bytes(row_bytes)) * h))


IEND = chunk(b"IEND", b"")
GOOD = SIG + ihdr() + idat() + IEND
PLTE2 = chunk(b"PLTE", bytes(6))
SPLIT_IDAT = chunk(b"IDAT", zlib.compress((b"\0" + bytes(16)) * 4)[:10]) + chunk(b"tEXt", b"a\0b") + chunk(
    b"IDAT", zlib.compress((b"\0" + bytes(16)) * 4)[10:]
)


def with_bad_crc(data, index):
    """The file with the CRC of its chunk number `index` (0 = IHDR) flipped, and that CRC's position."""
    pos = 8
    for _ in range(index):
        pos += 12 + struct.unpack(">I", data[pos : pos + 4])[0]
    crc_at = pos + 8 + struct.unpack(">I", data[pos : pos + 4])[0]
    out = bytearray(data)
    out[crc_at] ^= 1
    return bytes(out), crc_at


def at(blob, part):
    return blob.index(part)


ERROR_CASES = [
    ("bad signature", b"\x89PNG\r\n\x1a\x0b" + GOOD[8:], "invalid PNG signature", 0),
    ("no IHDR", SIG + idat() + IEND, "PNG must begin with a 13-byte IHDR chunk", 8),
    ("short IHDR", SIG + ihdr()[:20], "truncated PNG IHDR chunk", 8),
    ("zero width", SIG + ihdr(w=0) + idat() + IEND, "PNG dimensions must be nonzero", 16),
    ("too many pixels", SIG + ihdr(w=20000, h=20000) + idat() + IEND, "PNG dimensions exceed the decoded image limit", 16),
    ("rgb depth 4", SIG + ihdr(depth=4, ct=2) + idat() + IEND, "invalid PNG bit-depth/color-type combination", 24),
    ("colour type 5", SIG + ihdr(ct=5) + idat() + IEND, "invalid PNG bit-depth/color-type combination", 24),
    ("interlace 2", SIG + ihdr(interlace=2) + idat() + IEND, "unsupported PNG interlace method", 28),
    ("no IEND", SIG + ihdr() + idat(), "PNG omits IEND", len(SIG + ihdr() + idat())),
    ("trailing byte", GOOD + b"\0", "trailing bytes after PNG IEND", len(GOOD)),
    ("IEND first", SIG + ihdr() + IEND + idat(), "invalid or misplaced IEND", 37),
    ("IDAT split by tEXt", SIG + ihdr() + SPLIT_IDAT + IEND, "non-consecutive PNG IDAT chunks", None),
    ("tRNS after IDAT", SIG + ihdr(ct=2) + idat(ct=2, row_bytes=12) + chunk(b"tRNS", bytes(6)) + IEND, "duplicate or misplaced tRNS", None),
    ("tRNS in RGBA", SIG + ihdr() + chunk(b"tRNS", bytes(6)) + idat() + IEND, "tRNS is prohibited for PNGs with an alpha channel", 37),
    ("empty indexed tRNS", SIG + ihdr(ct=3) + PLTE2 + chunk(b"tRNS", b"") + idat(row_bytes=4) + IEND, "invalid indexed tRNS length", None),
    ("indexed tRNS before PLTE", SIG + ihdr(ct=3) + chunk(b"tRNS", b"\0") + PLTE2 + idat(row_bytes=4) + IEND, "indexed tRNS precedes PLTE", 37),
    ("grey tRNS length", SIG + ihdr(ct=0) + chunk(b"tRNS", bytes(6)) + idat(row_bytes=4) + IEND, "invalid tRNS length", 37),
    ("indexed without PLTE", SIG + ihdr(ct=3) + idat(row_bytes=4) + IEND, "indexed PNG omits PLTE", 37),
    ("PLTE in grey", SIG + ihdr(ct=0) + PLTE2 + idat(row_bytes=4) + IEND, "PLTE is prohibited for grayscale PNGs", 37),
    ("PLTE length", SIG + ihdr(ct=3) + chunk(b"PLTE", bytes(7)) + idat(row_bytes=4) + IEND, "invalid PNG palette length", 37),
    ("17 entries at depth 4", SIG + ihdr(ct=3, depth=4) + chunk(b"PLTE", bytes(51)) + idat(row_bytes=2) + IEND, "PNG palette exceeds indexed bit depth", 37),
    ("palette index out of range", SIG + ihdr(ct=3) + PLTE2 + chunk(b"IDAT", zlib.compress(b"\0\0\0\0\5" * 4)) + IEND, "PNG palette index is out of range", 1),
    ("critical ABCD", SIG + ihdr() + chunk(b"ABCD", b"") + idat() + IEND, "unsupported critical PNG chunk ABCD", 37),
    ("chunk type digit", SIG + ihdr() + chunk(b"ab1d", b"") + idat() + IEND, "invalid PNG chunk type", 37),
    ("duplicate IHDR", SIG + ihdr() + ihdr() + idat() + IEND, "duplicate or misplaced IHDR", 37),
    ("bad filter type", SIG + ihdr() + idat(filter_byte=5) + IEND, "invalid PNG scanline filter", 0),
    ("short image data", SIG + ihdr() + chunk(b"IDAT", zlib.compress(bytes(30))) + IEND, "PNG decompressed data has an unexpected length", 0),
    ("broken zlib", SIG + ihdr() + chunk(b"IDAT", b"\x78\x01\x07\0\0\0\0\0") + IEND,
     "invalid PNG zlib stream: invalid DEFLATE stream at byte 1: reserved DEFLATE block type", 0),
    ("too much image data", SIG + ihdr() + chunk(b"IDAT", zlib.compress(bytes(100))) + IEND,
     "invalid PNG zlib stream: invalid DEFLATE stream at byte ", 0),
]


@pytest.mark.parametrize("name, data, message, offset", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_corrupt_files_give_the_error(probe, tmp_path, name, data, message, offset):
    result, err = decode(probe, tmp_path, data)
    assert result is None
    assert err.startswith("qw-probe: invalid image at byte ")
    shown_offset, shown_message = err[len("qw-probe: invalid image at byte ") :].split(": ", 1)
    assert shown_message.startswith(message)
    if offset is not None:
        assert int(shown_offset) == offset


def test_error_offsets_inside_chunks(probe, tmp_path):
    # The offsets Pillow cannot tell us: computed from where the offending chunk sits in the file.
    data = SIG + ihdr(ct=2) + idat(ct=2, row_bytes=12) + chunk(b"tRNS", bytes(6)) + IEND
    _, err = decode(probe, tmp_path, data)
    assert err.endswith(f"byte {data.index(b'tRNS')}: duplicate or misplaced tRNS")
    data = SIG + ihdr() + SPLIT_IDAT + IEND
    _, err = decode(probe, tmp_path, data)
    assert err.endswith(f"byte {data.rindex(b'IDAT')}: non-consecutive PNG IDAT chunks")


@pytest.mark.parametrize("index", [0, 1, 2])
def test_crc_checked_in_every_chunk(probe, tmp_path, index):
    data = SIG + ihdr() + chunk(b"tEXt", b"k\0v") + idat() + IEND
    bad, crc_at = with_bad_crc(data, index)
    _, err = decode(probe, tmp_path, bad)
    assert err == f"qw-probe: invalid image at byte {crc_at}: PNG chunk CRC mismatch"
    result, err = decode(probe, tmp_path, data)  # and the file is fine without the flip
    assert err is None


HOSTILE = [
    ("dimensions-20000x20000.png", "invalid image at byte 16: PNG dimensions exceed the decoded image limit"),
    ("dimensions-at-limit-tiny-data.png", "invalid image at byte 0: PNG filtered data exceeds the image limit"),
    ("idat-bomb-64x64.png", "invalid image at byte 0: invalid PNG zlib stream: invalid DEFLATE stream at byte "),
    ("truncated-chunk.png", "invalid image at byte 69: truncated PNG chunk"),
    ("bad-crc.png", "PNG chunk CRC mismatch"),
    ("chunk-length-overflow.png", "invalid image at byte 33: PNG chunk length overflow"),
]


@pytest.mark.parametrize("name, message", HOSTILE)
def test_hostile_pngs(probe, tmp_path, name, message):
    out = tmp_path / "out.rgba"
    done = probe("png-decode", CORPUS / name, out, check=False, timeout=60)
    assert done.returncode == 1
    err = done.stderr.decode().strip()
    assert err.startswith("qw-probe: ") and message in err, err
    assert not out.exists()


@pytest.mark.parametrize("mode, layout", [("RGB", "rgb"), ("L", "gray")])
def test_decode_entry_sniffs_png_and_jpeg(probe, tmp_path, mode, layout):
    rng = random.Random(3)
    image = Image.frombytes("RGB", (48, 32), bytes(rng.randrange(256) // 32 * 32 for _ in range(48 * 32 * 3))).convert(mode)
    for fmt, expected_layout in (("PNG", layout), ("JPEG", layout)):
        buffer = io.BytesIO()
        image.save(buffer, fmt, quality=95)
        src = tmp_path / f"in.{fmt}"
        src.write_bytes(buffer.getvalue())
        out = tmp_path / "out.rgba"
        done = probe("image-decode", src, out)
        assert done.stdout.decode().split() == ["48", "32", expected_layout]
        reference = Image.open(io.BytesIO(buffer.getvalue())).convert("RGBA").tobytes()
        got = out.read_bytes()
        assert len(got) == len(reference)
        assert max(abs(a - b) for a, b in zip(got, reference)) <= (0 if fmt == "PNG" else 2)
        assert probe("image-probe", src).stdout.decode().split() == ["48", "32"]


def test_decoding_peaks_near_the_pixel_buffer(probe_path, tmp_path):
    # 4096 x 4096 RGBA: 64 MiB of pixels from 64 MiB of filtered rows. The rows are unfiltered as they inflate,
    # so the filtered data never exists whole; before, both buffers were alive at once (a 128 MiB peak).
    from bounded import probe_peak

    side = 4096
    rows = (b"\x02" + bytes(range(256)) * (side * 4 // 256)) * side  # Up-filtered rows of a vertical gradient
    png = SIG + ihdr(w=side, h=side) + chunk(b"IDAT", zlib.compress(rows, 9)) + IEND
    out = tmp_path / "out.rgba"
    status, _, peak = probe_peak(probe_path, ["png-decode", "-", out], png, cpu_seconds=60)
    assert status == 0
    assert out.stat().st_size == side * side * 4
    assert peak <= side * side * 4 + (24 << 20), peak >> 20
