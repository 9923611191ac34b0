"""Hostile JPEG inputs (tests/corpus/jpeg, made by generate.py there): each gives its error, never a crash."""

from pathlib import Path

import pytest

CORPUS = Path(__file__).resolve().parents[1] / "corpus" / "jpeg"

EXPECTED = {
    "all-fill-bytes.jpg": (4098, "truncated JPEG marker"),
    "garbage-after-soi.jpg": (2, "expected JPEG marker prefix"),
    "huffman-symbols-truncated.jpg": (2, "truncated JPEG Huffman symbols"),
    "huge-grey-16384x16392.jpg": (71, "JPEG working set exceeds the image limit"),
    "huge-grey-65535x65535.jpg": (71, "JPEG coefficient allocation overflow"),
    "huge-ycc-16384x16384.jpg": (71, "JPEG working set exceeds the image limit"),
    "limit-grey-16384x16384-truncated-scan.jpg": (198, "truncated JPEG entropy data"),
    "lossless-frame.jpg": (2, "unsupported lossless, differential, or arithmetic JPEG frame"),
    "marker-inside-scan.jpg": (649, "unexpected marker before scan data was complete"),
    "oversubscribed-huffman.jpg": (2, "oversubscribed JPEG Huffman table"),
    "restart-out-of-sequence.jpg": (745, "out-of-sequence JPEG restart marker"),
    "segment-length-past-end.jpg": (4, "truncated JPEG segment"),
    "ten-plus-blocks-per-mcu.jpg": (2, "JPEG MCU contains more than ten blocks"),
    "trailing-byte-after-eoi.jpg": (1750, "trailing bytes after JPEG EOI"),
    "truncated-progressive.jpg": (1081, "truncated JPEG entropy data"),
    "truncated-scan.jpg": (1180, "truncated JPEG entropy data"),
    "undefined-huffman-code.jpg": (138, "entropy data uses an undefined Huffman code"),
}


def test_every_corpus_file_has_an_expectation():
    assert sorted(p.name for p in CORPUS.glob("*.jpg")) == sorted(EXPECTED)


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_hostile_jpeg_gives_its_error(probe, tmp_path, name):
    offset, message = EXPECTED[name]
    out = tmp_path / "out.raw"
    done = probe("jpeg-decode", CORPUS / name, out, check=False, timeout=30)
    assert done.returncode == 1
    assert done.stderr.decode() == f"qw-probe: invalid JPEG at byte {offset}: {message}\n"
    assert not out.exists()
