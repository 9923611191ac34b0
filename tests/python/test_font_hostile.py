"""Damaged fonts, as untrusted bundles may carry them: readers, shaper, outlines and subsetter never crash."""

import random
from pathlib import Path

import pytest

pytest.importorskip("fontTools")
from font_fixtures import build_font  # noqa: E402

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def test_mutated_fonts_are_refused_or_read_without_crashing(probe, tmp_path):
    sources = [build_font(tmp_path / "b.otf", cff=True).read_bytes()]
    if DEJAVU.exists():
        sources.append(DEJAVU.read_bytes())
    rng = random.Random(20261217)
    for n in range(40):
        data = bytearray(sources[n % len(sources)])
        for _ in range(rng.randint(1, 40)):
            # Most changes land in the directory and the first tables, where offsets and counts live.
            pos = rng.randrange(min(len(data), 4000)) if rng.random() < 0.5 else rng.randrange(len(data))
            data[pos] = rng.randrange(256)
        path = tmp_path / f"m{n}.otf"
        path.write_bytes(bytes(data))
        for words in (["shape", path, "AVo fi \u03a9\u03bc \u0416\u0430 e\u0301"], ["outline", path, rng.randrange(300)],
                      ["font-info", path], ["subset", path, "Hello fi", tmp_path / "out.bin"]):
            done = probe(*words, check=False)
            assert done.returncode in (0, 1), (words, done.returncode, done.stderr)
