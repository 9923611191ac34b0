"""The shaper next to HarfBuzz on the same 100 KB of Latin, Arabic and Devanagari lines, by CPU time.

qw_shaping_bench shapes each script's lines (the corpus sentences of tests/fixtures/shaping/corpus.tsv repeated to
100 KB, see bench/shaping_bench.cpp). The same lines are shaped by `hb-shape --text-file` (one process, the font
loaded once, every line shaped and written to /dev/null), whose CPU time (user + system, best of five) includes
its start-up and output formatting; and, when libharfbuzz can be loaded, in this process through ctypes (one
hb_shape call per line, buffer reused), which is HarfBuzz's shaping alone plus a small per-call cost of Python.

Usage: python3 bench/shaping_compare.py [BUILD_DIR]   (default: $QW_BUILD_DIR or build)
Build first: cmake --build BUILD_DIR --target qw_shaping_bench
"""

import ctypes
import ctypes.util
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
CORPUS = ROOT / "tests" / "fixtures" / "shaping" / "corpus.tsv"
SCRIPTS = [("latin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
           ("arabic", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
           ("devanagari", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf")]
TEXT_BYTES = 100 * 1024


def bench_lines(script):
    """The same lines as bench_lines() of shaping_bench.cpp."""
    sentences = []
    for line in CORPUS.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            s, _, text = line.split("\t")
            if s == script:
                sentences.append(text)
    lines, size = [], 0
    while sentences and size < TEXT_BYTES:
        lines.append(sentences[len(lines) % len(sentences)])
        size += len(lines[-1].encode()) + 1
    return lines


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def hb_shape_cpu(font, path, runs=5):
    best = None
    for _ in range(runs):
        before = children_cpu()
        subprocess.run(["hb-shape", f"--text-file={path}", "--output-file=/dev/null", font], check=True)
        spent = children_cpu() - before
        best = spent if best is None else min(best, spent)
    return best


def load_harfbuzz():
    name = ctypes.util.find_library("harfbuzz")
    if not name:
        return None
    hb = ctypes.CDLL(name)
    hb.hb_blob_create_from_file.restype = ctypes.c_void_p
    hb.hb_face_create.restype = ctypes.c_void_p
    hb.hb_face_create.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    hb.hb_font_create.restype = ctypes.c_void_p
    hb.hb_font_create.argtypes = [ctypes.c_void_p]
    hb.hb_buffer_create.restype = ctypes.c_void_p
    for fn in ("hb_buffer_clear_contents", "hb_buffer_guess_segment_properties"):
        getattr(hb, fn).argtypes = [ctypes.c_void_p]
    hb.hb_buffer_add_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_int]
    hb.hb_shape.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint]
    return hb


def harfbuzz_in_process_cpu(hb, font_path, lines, runs=5):
    blob = hb.hb_blob_create_from_file(font_path.encode())
    font = hb.hb_font_create(hb.hb_face_create(blob, 0))
    buffer = hb.hb_buffer_create()
    encoded = [line.encode() for line in lines]
    best = None
    for _ in range(runs):
        start = time.process_time()
        for data in encoded:
            hb.hb_buffer_clear_contents(buffer)
            hb.hb_buffer_add_utf8(buffer, data, len(data), 0, len(data))
            hb.hb_buffer_guess_segment_properties(buffer)
            hb.hb_shape(font, buffer, None, 0)
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    return best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QW_BUILD_DIR", "build")
    binary = (ROOT / build if not os.path.isabs(build) else Path(build)) / "bench" / "qw_shaping_bench"
    done = subprocess.run([str(binary), "--benchmark_format=json", "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True)
    ours = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            ours[b["label"]] = b["cpu_time"] / 1000.0  # ms -> s
    hb = load_harfbuzz()
    print(f"load average {os.getloadavg()[0]:.1f}")
    print("| script | lines | QuireWell CPU | hb-shape CPU | ratio | HarfBuzz in process | ratio |")
    print("|---|---|---|---|---|---|---|")
    for script, font in SCRIPTS:
        if not Path(font).exists() or script not in ours:
            print(f"| {script} | font not installed | | | | | |")
            continue
        lines = bench_lines(script)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", encoding="utf-8", delete=False) as f:
            f.write("\n".join(lines) + "\n")
        try:
            cli = hb_shape_cpu(font, f.name)
        finally:
            os.unlink(f.name)
        inproc = harfbuzz_in_process_cpu(hb, font, lines) if hb else None
        ms = ours[script] * 1000
        cells = [script, str(len(lines)), f"{ms:.1f} ms", f"{cli * 1000:.1f} ms", f"{ms / (cli * 1000):.2f}x"]
        cells += [f"{inproc * 1000:.1f} ms", f"{ms / (inproc * 1000):.2f}x"] if inproc else ["n/a", ""]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
