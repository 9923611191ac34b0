"""zlib inflate and deflate of qw-probe judged by Python's zlib."""

import os
import random
import sys
import zlib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT / "tests" / "corpus" / "zlib"


def sample_inputs():
    rng = random.Random(2026)
    text = (ROOT / "tests" / "python" / "conftest.py").read_bytes()
    binary = Path(sys.executable).resolve().read_bytes()[:2_500_000]
    return {
        "empty": b"",
        "one": b"x",
        "random-300k": rng.randbytes(300_000),
        "small-alphabet-1m": bytes(rng.choice(b"abcd") for _ in range(1_000_000)),
        "text-repeated": text * 40,
        "binary": binary,
        "zeros-3m": bytes(3 << 20),
    }


INPUTS = sample_inputs()


@pytest.mark.parametrize("name", INPUTS)
def test_deflate_output_inflates_with_zlib(probe, name):
    data = INPUTS[name]
    stream = probe("deflate", input=data).stdout
    assert stream[:2] == b"\x78\x01"
    assert zlib.decompress(stream) == data
    # And our own inflater reads it back, at exactly the size limit.
    assert probe("inflate", len(data), input=stream).stdout == data


@pytest.mark.parametrize("name", INPUTS)
@pytest.mark.parametrize("level", [0, 1, 6, 9])
def test_inflate_reads_zlib_output(probe, name, level):
    data = INPUTS[name]
    assert probe("inflate", input=zlib.compress(data, level)).stdout == data


def test_inflate_reads_many_small_blocks(probe):
    rng = random.Random(5)
    data = bytes(rng.choice(b"ab\0\xff") for _ in range(200_000))
    comp = zlib.compressobj(6, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY)
    chunks = []
    for i in range(0, len(data), 997):  # full flushes force block boundaries, some stored, some dynamic
        chunks.append(comp.compress(data[i : i + 997]))
        chunks.append(comp.flush(zlib.Z_FULL_FLUSH if i % 2 else zlib.Z_SYNC_FLUSH))
    chunks.append(comp.flush())
    assert probe("inflate", input=b"".join(chunks)).stdout == data


@pytest.mark.parametrize("name", ["random-300k", "small-alphabet-1m", "binary", "zeros-3m"])
def test_deflate_same_bytes_for_any_worker_count(probe_path, name):
    import subprocess

    data = INPUTS[name]
    outputs = []
    for threads in ("1", "2", "16"):
        env = dict(os.environ, QUIREWELL_THREADS=threads)
        done = subprocess.run([str(probe_path), "deflate"], input=data, capture_output=True, env=env, timeout=120)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] == outputs[2]


@pytest.mark.parametrize(
    "name, limit, message",
    [
        ("inflate-bomb-64mib.zlib", 1 << 20, "decoded output exceeds configured limit"),
        ("inflate-bomb-64mib.zlib", None, None),
        ("truncated.zlib", None, "unexpected end of compressed data"),
        ("bad-adler.zlib", None, "Adler-32 checksum mismatch"),
    ],
)
def test_hostile_streams(probe, name, limit, message):
    data = (CORPUS / name).read_bytes()
    words = ["inflate"] + ([limit] if limit is not None else [])
    done = probe(*words, input=data, check=False, timeout=60)
    if message is None:
        assert done.returncode == 0 and len(done.stdout) == 64 << 20
    else:
        assert done.returncode != 0
        assert done.stdout == b""
        err = done.stderr.decode()
        assert err.startswith("qw-probe: invalid DEFLATE stream at byte ") and err.rstrip().endswith(message), err


def test_inflate_rejects_garbage_without_crashing(probe):
    rng = random.Random(77)
    good = zlib.compress(INPUTS["text-repeated"][:20000], 6)
    for _ in range(150):
        mutated = bytearray(good)
        for _ in range(rng.randrange(1, 6)):
            mutated[rng.randrange(len(mutated))] = rng.randrange(256)
        done = probe("inflate", 100_000, input=bytes(mutated), check=False, timeout=30)
        assert done.returncode in (0, 1)
        if done.returncode == 0:
            assert zlib.decompress(bytes(mutated)) == done.stdout
        else:
            assert done.stderr.startswith(b"qw-probe: invalid DEFLATE stream at byte ")
