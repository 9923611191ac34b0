"""stable_text_hash is SipHash-1-3 with a zero key over a 4-byte little-endian length and the bytes: CPython's own
bytes hash computes exactly that function when hash randomisation is off (PYTHONHASHSEED=0), so it judges."""

import os
import subprocess
import sys

import pytest

TEXTS = [
    b"",
    b"a",
    b"wm-watermark text",
    b"12345678",
    b"1234567",
    b"123456789abcdef",
    "Fa\u00e7ade \u2014 \u65e5\u672c\u8a9e \U0001f600".encode(),
    bytes(range(256)),
    b"x" * 1000,
    b"\x00\xff" * 37,
]


def cpython_hashes(messages):
    """hash(bytes) of each message in a fresh interpreter with a zero SipHash key, as unsigned 64-bit values."""
    code = (
        "import sys\n"
        "data = sys.stdin.buffer.read()\n"
        "out = []\n"
        "pos = 0\n"
        "while pos < len(data):\n"
        "    n = int.from_bytes(data[pos:pos + 4], 'little'); pos += 4\n"
        "    out.append(format(hash(data[pos:pos + n]) & (2**64 - 1), '016x')); pos += n\n"
        "print(sys.hash_info.algorithm)\n"
        "print('\\n'.join(out))\n"
    )
    payload = b"".join(len(m).to_bytes(4, "little") + m for m in messages)
    env = dict(os.environ, PYTHONHASHSEED="0")
    done = subprocess.run([sys.executable, "-c", code], input=payload, capture_output=True, env=env, check=True)
    lines = done.stdout.decode().split()
    return lines[0], lines[1:]


def test_stable_text_hash_matches_cpython_siphash(probe):
    framed = [len(t).to_bytes(4, "little") + t for t in TEXTS]
    algorithm, expected = cpython_hashes(framed)
    if algorithm != "siphash13":
        pytest.skip(f"this CPython hashes bytes with {algorithm}, not siphash13")
    for text, want in zip(TEXTS, expected):
        got = probe("text-hash", input=text).stdout.decode().strip()
        # CPython maps a hash of -1 to -2; the framed messages here never hit that value.
        assert got == want, text[:40]


def test_stable_text_hash_is_stable_across_processes(probe):
    first = probe("text-hash", input=b"same text").stdout
    second = probe("text-hash", input=b"same text").stdout
    assert first == second and len(first.strip()) == 16
