"""SHA-256 and deflate of QuireWell next to Python's hashlib and zlib, measured in one run on one machine.

SHA-256: qw_sha256_bench on every compression path the processor has, against hashlib.sha256 (OpenSSL) on
buffers of the same sizes. Deflate: qw_deflate_bench on 50 MB of text and of binary records with 1 to 16
workers, against zlib.compress at levels 1 and 6 (one thread) on the same bytes, which the benchmark writes out.
The figures that matter are ratios, so both sides run back to back; the machine should be otherwise idle for the
worker scaling to mean anything (the load average is printed with the results).

Usage: python3 bench/codec_compare.py [BUILD_DIR]   (default: $QW_BUILD_DIR or build)
Build first: cmake --build BUILD_DIR --target qw_sha256_bench qw_deflate_bench
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import zlib

SHA_SIZES = [8192, 1 << 20, 64 << 20]
DEFLATE_WORKERS = [1, 2, 4, 8, 16]


def run_benchmark(binary, pattern, env=None):
    done = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_filter={pattern}"],
        env=env, capture_output=True, text=True, check=True,
    )
    return [b for b in json.loads(done.stdout)["benchmarks"] if not b.get("error_occurred")]


def best_seconds(fn, min_total=1.0, repeats_min=3):
    """Best of repeated calls, at least `repeats_min` of them and at least `min_total` seconds in all."""
    best, spent, count = None, 0.0, 0
    while count < repeats_min or spent < min_total:
        start = time.perf_counter()
        fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        spent += elapsed
        count += 1
    return best


def mb_per_s(nbytes, seconds):
    return nbytes / seconds / 1e6


def compare_sha256(build):
    binary = os.path.join(build, "bench", "qw_sha256_bench")
    results = run_benchmark(binary, "BM_Sha256/")
    data = os.urandom(max(SHA_SIZES))
    print("## SHA-256 (MB/s)")
    print("| size | path | QuireWell | hashlib | ratio |")
    print("|---|---|---|---|---|")
    ratios = []
    for size in SHA_SIZES:
        message = data[:size]
        inner = max(1, (1 << 24) // size)

        def hash_many():
            for _ in range(inner):
                hashlib.sha256(message).digest()

        theirs = mb_per_s(size * inner, best_seconds(hash_many))
        for bench in results:
            path_arg, size_arg = bench["name"].split("/")[1:3]
            if int(size_arg) != size:
                continue
            ours = bench["bytes_per_second"] / 1e6
            label = bench.get("label", path_arg)
            ratio = ours / theirs
            if label != "portable":
                ratios.append(ratio)
            print(f"| {size} | {label} | {ours:.0f} | {theirs:.0f} | {ratio:.2f}x |")
    if ratios:
        print(f"\nSHA instructions vs hashlib: {min(ratios):.2f}x at worst (target 0.8x)")
    print()


def compare_deflate(build):
    binary = os.path.join(build, "bench", "qw_deflate_bench")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QW_BENCH_DEFLATE_OUT=tmp)
        load_before = os.getloadavg()[0]
        results = run_benchmark(binary, "BM_Deflate50MB/", env=env)
        phases = run_benchmark(binary, "BM_Deflate50MB_Phases/")
        load_after = os.getloadavg()[0]
        inputs = {}
        for kind in ("text-50MB", "binary-50MB"):
            with open(os.path.join(tmp, kind + ".bin"), "rb") as f:
                inputs[kind] = f.read()
    print(f"## Deflate on 50 MB (load average {load_before:.1f} before, {load_after:.1f} after, {os.cpu_count()} processors)")
    print("| input | compressor | MB/s | ratio | speed-up over 1 worker |")
    print("|---|---|---|---|---|")
    for index, (kind, data) in enumerate(inputs.items()):
        ours = {}
        for bench in results:
            kind_arg, workers_arg = bench["name"].split("/")[1:3]
            if int(kind_arg) == index:
                ours[int(workers_arg)] = bench
        one = ours[1]["bytes_per_second"]
        for workers in DEFLATE_WORKERS:
            bench = ours[workers]
            label = bench.get("label", "")
            ratio = label.rsplit("ratio ", 1)[-1] if "ratio " in label else "?"
            speed = bench["bytes_per_second"]
            print(f"| {kind} | QuireWell, {workers} workers | {speed / 1e6:.1f} | {ratio} | {speed / one:.2f}x |")
        for level in (1, 6):
            out = zlib.compress(data, level)
            seconds = best_seconds(lambda: zlib.compress(data, level), min_total=2.0, repeats_min=2)
            print(f"| {kind} | zlib level {level}, 1 thread | {mb_per_s(len(data), seconds):.1f} | "
                  f"{len(data) / len(out):.2f} | |")
        if 8 in ours:
            print(f"\n{kind}: 8 workers are {ours[8]['bytes_per_second'] / one:.2f}x faster than 1 (target 6x)")
        phase = next((b for b in phases if int(b["name"].split("/")[1]) == index), None)
        if phase is not None:
            # Amdahl: with the serial step alone on one thread and every other phase spread evenly, 8 workers
            # give at most this much.
            serial = phase["serial_share"]
            print(f"{kind}: phases on one thread (ms): coding {phase['code_ms']:.1f}, Adler-32 "
                  f"{phase['adler_ms']:.1f}, placing {phase['place_ms']:.1f}, serial {phase['serial_ms']:.2f} "
                  f"({serial * 100:.2f}%); bound for 8 workers {1 / (serial + (1 - serial) / 8):.2f}x\n")
    print()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QW_BUILD_DIR", "build")
    compare_sha256(build)
    compare_deflate(build)


if __name__ == "__main__":
    main()
