"""PNG building blocks shared by the PNG tests and the corpus generator (tools/gen_png_corpus.py): chunk framing,
sample packing and the five row filters."""

import struct
import zlib

try:
    import numpy as np
except ImportError:  # the corpus generator runs without it, more slowly
    np = None

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, pick_filter):
    """Filters packed rows; pick_filter() gives each row's filter type (0-4) in turn."""
    if np is None:
        return _filter_rows_loop(rows, bpp, pick_filter)
    # Every prediction reads the unfiltered row and the unfiltered row above, so each row filters as whole arrays
    # (the same bytes as the loop below, hundreds of times faster on the wide images).
    out = bytearray()
    prev = np.zeros(len(rows[0]) if rows else 0, dtype=np.int32)
    for row in rows:
        ftype = pick_filter()
        x = np.frombuffer(row, dtype=np.uint8).astype(np.int32)
        a = np.zeros_like(x)
        c = np.zeros_like(x)
        if len(x) > bpp:
            a[bpp:] = x[:-bpp]
            c[bpp:] = prev[:-bpp]
        b = prev
        if ftype == 0:
            pred = 0
        elif ftype == 1:
            pred = a
        elif ftype == 2:
            pred = b
        elif ftype == 3:
            pred = (a + b) // 2
        else:
            pa, pb, pc = np.abs(b - c), np.abs(a - c), np.abs(a + b - 2 * c)
            pred = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c))
        out.append(ftype)
        out += ((x - pred) & 0xFF).astype(np.uint8).tobytes()
        prev = x
    return bytes(out)


def _filter_rows_loop(rows, bpp, pick_filter):
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for row in rows:
        ftype = pick_filter()
        out.append(ftype)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[ftype]
            out.append((x - pred) & 0xFF)
        prev = row
    return bytes(out)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, nbits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        nbits += depth
        if nbits == 8:
            out.append(acc)
            acc, nbits = 0, 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)
