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
@pytest.mark.parametrize("effort", ["64", "4", "0"])  # the default, page content streams, the least
def test_deflate_output_inflates_with_zlib(probe, name, effort):
    data = INPUTS[name]
    stream = probe("deflate", effort, input=data).stdout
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
    for threads in ("1", "2", "3", "8", "16"):
        env = dict(os.environ, QUIREWELL_THREADS=threads)
        done = subprocess.run([str(probe_path), "deflate"], input=data, capture_output=True, env=env, timeout=120)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert all(out == outputs[0] for out in outputs[1:])
    assert zlib.decompress(outputs[0]) == data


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


def _stream(chunks, level):
    """A zlib stream of the concatenated chunks (an iterable), compressed piece by piece."""
    packer = zlib.compressobj(level)
    parts = [packer.compress(chunk) for chunk in chunks]
    parts.append(packer.flush())
    return b"".join(parts)


def _inflate_peak(probe_path, stream, limit, tmp_path):
    """Runs `qw-probe inflate LIMIT` on the stream; returns (exit status, output size, SHA-256, peak RSS bytes)."""
    import hashlib

    from bounded import probe_peak

    output = tmp_path / "out.raw"
    status, _, peak = probe_peak(probe_path, ["inflate", limit], stream, cpu_seconds=60, stdout_path=output)
    digest, size = hashlib.sha256(), 0
    with open(output, "rb") as produced:
        while chunk := produced.read(1 << 20):
            digest.update(chunk)
            size += len(chunk)
    output.unlink()
    return status, size, digest.hexdigest(), peak


# Peak memory of the whole qw-probe process: its own few MiB, the input, then the output itself. Inflate's
# growth never allocates past the limit, and its working memory beyond the output stays under a small constant.
INFLATE_OVERHEAD = 24 << 20


def test_inflate_bomb_peaks_at_the_limit(probe_path, tmp_path):
    # 600 MiB of zeros in about 600 KB, under the PDF reader's 512 MiB limit. Before: a 1,026 MiB peak.
    stream = _stream((bytes(1 << 20) for _ in range(600)), 9)
    status, size, _, peak = _inflate_peak(probe_path, stream, 512 << 20, tmp_path)
    assert (status, size) == (1, 0)
    assert peak <= (512 << 20) + INFLATE_OVERHEAD, peak >> 20


def test_valid_output_at_an_exact_limit_peaks_at_its_size(probe_path, tmp_path):
    # 300 MiB of a repeated random 16 KiB block, inflated with the limit set to exactly its size. Before: 597 MiB.
    import hashlib

    block = random.Random(5).randbytes(16 << 10)
    count = (300 << 20) // len(block)
    stream = _stream((block * 64 for _ in range(count // 64)), 1)
    expected = hashlib.sha256()
    for _ in range(count // 64):
        expected.update(block * 64)
    status, size, digest, peak = _inflate_peak(probe_path, stream, 300 << 20, tmp_path)
    assert (status, size, digest) == (0, 300 << 20, expected.hexdigest())
    assert peak <= (300 << 20) + INFLATE_OVERHEAD, peak >> 20


@pytest.mark.parametrize("level", [0, 1, 6, 9])
def test_output_across_segments_at_the_exact_limit(probe, level):
    # About 13 MiB, so the output spans several 4 MiB segments: stored blocks (level 0) and back-references
    # that reach across a segment boundary, one byte over the limit refused.
    rng = random.Random(level)
    data = b"".join([INPUTS["text-repeated"], rng.randbytes(3 << 20), INPUTS["zeros-3m"], INPUTS["binary"],
                     INPUTS["small-alphabet-1m"] * 3])
    stream = zlib.compress(data, level)
    assert probe("inflate", len(data), input=stream).stdout == data
    done = probe("inflate", len(data) - 1, input=stream, check=False)
    assert done.returncode == 1 and done.stderr.rstrip().endswith(b"decoded output exceeds configured limit")


def test_deflate_with_a_huge_worker_count(probe_path):
    # QUIREWELL_THREADS=100000 made deflate fail with "failed to spawn thread"; the count is clamped to 4 per
    # processor (at most 256) and the bytes are those of one worker.
    import subprocess

    data = INPUTS["small-alphabet-1m"] * 3
    outputs = []
    for threads in ("1", "100000"):
        env = dict(os.environ, QUIREWELL_THREADS=threads)
        done = subprocess.run([str(probe_path), "deflate"], input=data, capture_output=True, env=env, timeout=120)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1]
    env = dict(os.environ, QUIREWELL_THREADS="100000")
    listing = subprocess.run([str(probe_path), "parallel-info"], capture_output=True, text=True, env=env, check=True)
    workers = dict(line.split() for line in listing.stdout.splitlines())["workers"]
    assert int(workers) == min(4 * len(os.sched_getaffinity(0)), 256) or int(workers) == min(4 * os.cpu_count(), 256)


def test_deflate_when_workers_cannot_start(probe_path):
    # 1 GiB worker stacks under a 1.5 GiB address-space cap: the first worker starts, the others cannot; their
    # chunks run on the calling thread and the bytes are those of one worker.
    import resource
    import subprocess

    def cap_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (3 << 29, 3 << 29))

    data = INPUTS["small-alphabet-1m"] * 3
    one = subprocess.run([str(probe_path), "deflate"], input=data, capture_output=True, timeout=120,
                         env=dict(os.environ, QUIREWELL_THREADS="1"))
    env = dict(os.environ, QUIREWELL_THREADS="8", QUIREWELL_THREAD_STACK=str(1 << 30))
    starved = subprocess.run([str(probe_path), "deflate"], input=data, capture_output=True, timeout=120, env=env,
                             preexec_fn=cap_address_space)
    assert starved.returncode == 0, starved.stderr
    assert starved.stdout == one.stdout


def _inflate_both_paths(probe_path, stream, limit):
    """`qw-probe inflate LIMIT` on the fast and on the portable paths: (status, stdout, stderr) of each."""
    import subprocess

    runs = []
    for portable in ("0", "1"):
        env = dict(os.environ, QUIREWELL_PORTABLE_CODECS=portable)
        done = subprocess.run([str(probe_path), "inflate", str(limit)], input=stream, capture_output=True, env=env,
                              timeout=60)
        runs.append((done.returncode, done.stdout, done.stderr))
    return runs


STRATEGIES = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]


def test_both_paths_equal_zlib_on_random_streams(probe_path):
    # Every block type, window size and strategy zlib has, over literal-heavy, match-heavy and mixed data.
    rng = random.Random(25)
    for case in range(60):
        kind = case % 4
        size = rng.choice([1, 17, 300, 5000, 70_000, 400_000])
        if kind == 0:
            data = bytes(rng.choices(range(256), [1 / (1 + i) for i in range(256)], k=size))
        elif kind == 1:
            words = [rng.randbytes(rng.randint(2, 12)) for _ in range(40)]
            data = b"".join(rng.choice(words) for _ in range(size // 6 + 1))[:size]
        elif kind == 2:
            data = rng.randbytes(size)
        else:
            data = bytes(rng.choice(b"\0\0\0\1\xff") for _ in range(size))
        packer = zlib.compressobj(rng.randint(0, 9), zlib.DEFLATED, rng.randint(9, 15), 9, rng.choice(STRATEGIES))
        stream = packer.compress(data) + packer.flush()
        for limit in (len(data), 1 << 30):
            fast, portable = _inflate_both_paths(probe_path, stream, limit)
            assert fast == portable == (0, data, b""), (case, limit)


def test_both_paths_fail_alike_on_damaged_streams(probe_path):
    rng = random.Random(26)
    good = zlib.compress(INPUTS["text-repeated"][:60_000] + rng.randbytes(20_000), 6)
    for case in range(120):
        stream = bytearray(good)
        for _ in range(rng.randrange(1, 4)):
            stream[rng.randrange(2, len(stream))] = rng.randrange(256)
        if case % 4 == 0:
            del stream[rng.randrange(len(stream) // 2, len(stream)) :]
        limit = rng.choice([80_000, 79_999, 1 << 20, 50_000])
        fast, portable = _inflate_both_paths(probe_path, bytes(stream), limit)
        assert fast == portable, case
        if fast[0] == 0:
            assert fast[1] == zlib.decompress(bytes(stream))
