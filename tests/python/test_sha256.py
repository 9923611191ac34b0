"""SHA-256 of qw-probe judged by hashlib, on every compression path the processor can run."""

import hashlib
import platform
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


def available_paths(probe):
    return probe("sha256-paths").stdout.decode().split()


@pytest.mark.parametrize("message", MESSAGES, ids=lambda m: f"len{len(m)}")
def test_sha256_matches_hashlib(probe, message):
    out = probe("sha256", input=message).stdout.decode()
    assert out == hashlib.sha256(message).hexdigest() + "\n"


@pytest.mark.parametrize("message", MESSAGES, ids=lambda m: f"len{len(m)}")
def test_sha256_every_path_matches_hashlib(probe, message):
    for path in available_paths(probe):
        out = probe("sha256", "--path", path, input=message).stdout.decode()
        assert out == hashlib.sha256(message).hexdigest() + "\n", path


def test_sha256_random_data(probe):
    rng = random.Random(4242)
    paths = available_paths(probe)
    for _ in range(12):
        data = rng.randbytes(rng.randrange(0, 300_000))
        for path in paths:
            assert probe("sha256", "--path", path, input=data).stdout.decode().strip() == hashlib.sha256(data).hexdigest()


def test_sha256_uses_the_instructions_where_the_processor_has_them(probe):
    paths = available_paths(probe)
    assert "portable" in paths
    machine = platform.machine().lower()
    flags = ""
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as cpuinfo:
            flags = cpuinfo.read()
    except OSError:
        pytest.skip("no /proc/cpuinfo to tell which SHA instructions the processor has")
    words = set(flags.split())
    if machine in ("x86_64", "amd64") and {"sha_ni", "ssse3", "sse4_1"} <= words:
        assert paths[0] == "x86-sha"
    elif machine in ("aarch64", "arm64") and "sha2" in words:
        assert paths[0] == "armv8-sha2"
    else:
        assert paths[0] == "portable"


def test_sha256_unavailable_or_unknown_path_is_an_error(probe):
    foreign = "armv8-sha2" if platform.machine().lower() in ("x86_64", "amd64") else "x86-sha"
    for name in ("sha-ni", foreign):
        done = probe("sha256", "--path", name, input=b"abc", check=False)
        assert done.returncode != 0
        assert done.stdout == b""
