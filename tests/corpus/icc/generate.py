"""Regenerates the hostile ICC inputs of this folder; test_icc.py holds the result each one must give."""

import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def profile(tags, data_size=16, count=None, size=None):
    """A v4 monitor RGB profile; tags are (signature, offset, size), offset None = the shared data block."""
    table_end = 132 + 12 * len(tags)
    data_at = (table_end + 3) // 4 * 4
    total = data_at + data_size
    header = bytearray(128)
    header[8:10] = b"\x04\x30"
    header[12:24] = b"mntrRGB XYZ "
    header[36:40] = b"acsp"
    body = struct.pack(">I", len(tags) if count is None else count)
    for signature, offset, length in tags:
        body += struct.pack(">4sII", signature, data_at if offset is None else offset, length)
    out = bytearray(header) + body
    out += bytes(data_at - len(out)) + b"curv" + bytes(data_size - 4)
    struct.pack_into(">I", out, 0, total if size is None else size)
    return bytes(out)


def main():
    files = {
        "tag-count-4294967295.icc": profile([(b"desc", None, 16)], count=0xFFFFFFFF),
        "tag-size-past-end.icc": profile([(b"desc", None, 0xFFFFFFF0)]),
        "overlapping-tags.icc": profile([(b"rTRC", None, 16), (b"gTRC", None, 12)]),
        "size-field-lies.icc": profile([(b"desc", None, 16)], size=1 << 31),
    }
    for name, data in files.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
