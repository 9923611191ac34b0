"""The PNG reader on its equality corpus (tests/corpus/png/suite, written by tools/gen_png_corpus.py): every file
decodes to the pixels, or fails with the message, recorded in digests.txt, on the fast paths and on the portable
ones; and the files that decode agree with Pillow."""

import io
import os
import struct
from pathlib import Path

import pytest

from test_png import pillow_rgba

PIL = pytest.importorskip("PIL")
from PIL import Image  # noqa: E402

SUITE = Path(__file__).resolve().parents[2] / "tests" / "corpus" / "png" / "suite"


def recorded():
    return (SUITE / "digests.txt").read_text().splitlines()


@pytest.mark.parametrize("how", ["default", "flag", "environment"])
def test_every_path_gives_the_recorded_bytes(probe_path, how):
    import subprocess

    env = dict(os.environ)
    env.pop("QUIREWELL_PORTABLE_CODECS", None)
    words = [str(probe_path), "png-digests"]
    if how == "flag":
        words.append("--portable")
    elif how == "environment":
        env["QUIREWELL_PORTABLE_CODECS"] = "1"
    words.append(str(SUITE))
    done = subprocess.run(words, capture_output=True, env=env, timeout=300, check=True)
    got = done.stdout.decode().splitlines()
    expected = recorded()
    assert len(got) == len(expected) == len(list(SUITE.glob("*.png")))
    assert [line for line in got if line not in expected] == []


def test_decoded_files_agree_with_pillow(probe, tmp_path):
    checked = 0
    for line in recorded():
        name, result = line.split(" ", 1)
        if result.startswith("error "):
            continue
        data = (SUITE / name).read_bytes()
        depth, color_type = data[24], data[25]
        if depth == 16 and color_type != 0:
            continue  # Pillow keeps only the high byte of 16-bit colour; test_png checks the rounding
        out = tmp_path / "out.rgba"
        probe("png-decode", SUITE / name, out)
        reference = Image.open(io.BytesIO(data))
        assert out.read_bytes() == pillow_rgba(reference, color_type, depth), name
        checked += 1
    assert checked > 180


def test_refused_files_are_refused_by_pillow_too():
    # The corpus's broken files are broken for libpng as well, so the recorded messages describe real faults.
    for line in recorded():
        name, result = line.split(" ", 1)
        if not result.startswith("error ") or "palette index" in result or "exceeds configured limit" in result:
            continue  # libpng paints an out-of-range index black and ignores extra image data
        with pytest.raises(Exception):
            Image.open(SUITE / name).load()
