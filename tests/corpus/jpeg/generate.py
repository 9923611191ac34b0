"""Regenerates the hostile JPEG inputs of this folder (run from anywhere: python3 generate.py).

Each file is named for what it provokes; test_jpeg_corpus.py holds the error each one must give.
"""

import io
import struct
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def sof(width, height, components, code=0xC0):
    payload = bytes([8]) + struct.pack(">HH", height, width) + bytes([len(components)])
    for ident, sampling, tq in components:
        payload += bytes([ident, sampling, tq])
    return segment(code, payload)


DQT = segment(0xDB, bytes([0]) + bytes([1] * 64))
# DC table 0: one code "0" for category 0.  AC table 0: one code "0" for EOB.
DHT = segment(0xC4, bytes([0x00, 1] + [0] * 15 + [0]) + bytes([0x10, 1] + [0] * 15 + [0]))
SOS1 = segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))


def pillow_jpeg(**options):
    width, height = 61, 47
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 5) % 256, (y * 7) % 256, (x * y) % 256) for y in range(height) for x in range(width)])
    out = io.BytesIO()
    image.save(out, "JPEG", **options)
    return out.getvalue()


def main():
    files = {}
    # Declared sizes far beyond the limits: refused at the frame header, before any allocation.
    files["huge-grey-65535x65535.jpg"] = b"\xff\xd8" + DQT + sof(65535, 65535, [(1, 0x11, 0)]) + b"\xff\xd9"
    files["huge-ycc-16384x16384.jpg"] = (
        b"\xff\xd8" + DQT + sof(16384, 16384, [(1, 0x11, 0), (2, 0x11, 0), (3, 0x11, 0)]) + b"\xff\xd9"
    )
    files["huge-grey-16384x16392.jpg"] = b"\xff\xd8" + DQT + sof(16384, 16392, [(1, 0x11, 0)]) + b"\xff\xd9"
    # A frame at the limit whose scan stops after a few bytes: fails on the data, touching little memory.
    files["limit-grey-16384x16384-truncated-scan.jpg"] = (
        b"\xff\xd8" + DQT + DHT + sof(16384, 16384, [(1, 0x11, 0)]) + SOS1 + b"\x00" * 64
    )
    real = pillow_jpeg(quality=85)
    sos = real.index(b"\xff\xda")
    files["truncated-scan.jpg"] = real[: sos + (len(real) - sos) // 2]
    progressive = pillow_jpeg(quality=85, progressive=True)
    files["truncated-progressive.jpg"] = progressive[: len(progressive) * 2 // 3]
    files["marker-inside-scan.jpg"] = real[: sos + 40] + b"\xff\xd9" + real[sos + 40 :]
    files["garbage-after-soi.jpg"] = b"\xff\xd8" + bytes(range(1, 200))
    files["oversubscribed-huffman.jpg"] = (
        b"\xff\xd8" + segment(0xC4, bytes([0x00, 3] + [0] * 15 + [0, 1, 2])) + b"\xff\xd9"
    )
    files["huffman-symbols-truncated.jpg"] = (
        b"\xff\xd8" + segment(0xC4, bytes([0x10, 0, 5] + [0] * 14 + [1, 2])) + b"\xff\xd9"
    )
    # Every block's DC code is "1", which the one-code table ("0") does not define.
    files["undefined-huffman-code.jpg"] = (
        b"\xff\xd8" + DQT + DHT + sof(16, 16, [(1, 0x11, 0)]) + SOS1 + b"\xff\x00" * 8 + b"\xff\xd9"
    )
    files["segment-length-past-end.jpg"] = b"\xff\xd8\xff\xe1\xff\xf0Exif"
    files["all-fill-bytes.jpg"] = b"\xff\xd8" + b"\xff" * 4096
    restarted = pillow_jpeg(quality=85, restart_marker_blocks=1)
    first = restarted.index(b"\xff\xd0")
    second = restarted.index(b"\xff\xd1", first)
    files["restart-out-of-sequence.jpg"] = restarted[:second] + b"\xff\xd2" + restarted[second + 2 :]
    files["trailing-byte-after-eoi.jpg"] = real + b"\x00"
    files["lossless-frame.jpg"] = b"\xff\xd8" + sof(8, 8, [(1, 0x11, 0)], code=0xC3) + b"\xff\xd9"
    files["ten-plus-blocks-per-mcu.jpg"] = (
        b"\xff\xd8" + sof(64, 64, [(1, 0x22, 0), (2, 0x22, 0), (3, 0x22, 0)]) + b"\xff\xd9"
    )
    for name, data in files.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
