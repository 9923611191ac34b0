"""SHA-256 of qw-probe judged by hashlib."""

import hashlib
import random

import pytest

# NIST example messages plus the lengths around the padding boundary.
MESSAGES = [
    b"",
    b"abc",
    b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    b"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
    b"a" * 1_000_000,
] + [bytes((i * 7) & 0xFF for i in range(n)) for n in (55, 56, 63, 64, 65, 119, 120, 128)]


@pytest.mark.parametrize("message", MESSAGES, ids=lambda m: f"len{len(m)}")
def test_sha256_matches_hashlib(probe, message):
    out = probe("sha256", input=message).stdout.decode()
    assert out == hashlib.sha256(message).hexdigest() + "\n"


def test_sha256_random_data(probe):
    rng = random.Random(4242)
    for _ in range(12):
        data = rng.randbytes(rng.randrange(0, 300_000))
        assert probe("sha256", input=data).stdout.decode().strip() == hashlib.sha256(data).hexdigest()
