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


def test_damaged_image_data_fails_alike_on_both_paths(probe_path, tmp_path):
    # Bytes of the IDAT data changed (chunk CRCs mended, so the damage reaches the inflater and the rows): the fast
    # and portable paths give the same pixels or the same message.
    import random
    import subprocess
    import zlib

    rng = random.Random(25)
    files = sorted(SUITE.glob("*.png"))
    src = tmp_path / "damaged.png"
    for case in range(150):
        data = bytearray(rng.choice(files).read_bytes())
        chunks, pos = [], 8
        while pos < len(data):
            length = struct.unpack(">I", data[pos : pos + 4])[0]
            chunks.append((pos, length))
            pos += 12 + length
        idats = [(p, n) for p, n in chunks if data[p + 4 : p + 8] == b"IDAT" and n > 0]
        for _ in range(rng.randrange(1, 4)):
            p, n = rng.choice(idats)
            data[p + 8 + rng.randrange(n)] = rng.randrange(256)
        for p, n in chunks:
            data[p + 8 + n : p + 12 + n] = struct.pack(">I", zlib.crc32(bytes(data[p + 4 : p + 8 + n])))
        src.write_bytes(bytes(data))
        results = []
        for portable in ("0", "1"):
            out = tmp_path / f"out{portable}.rgba"
            out.unlink(missing_ok=True)
            env = dict(os.environ, QUIREWELL_PORTABLE_CODECS=portable)
            done = subprocess.run([str(probe_path), "png-decode", str(src), str(out)], capture_output=True, env=env,
                                  timeout=60)
            results.append((done.returncode, done.stdout, done.stderr, out.read_bytes() if out.exists() else None))
        assert results[0] == results[1], case
