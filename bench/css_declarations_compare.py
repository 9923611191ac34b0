"""Parses the declarations of one 1 MiB stylesheet with QuireWell and with tinycss2 in the same run.

QuireWell: qw_css_declarations_bench (reads the rules, then parses every declaration into typed values); it also
writes the stylesheet it generated, which tinycss2 then reads.
tinycss2: parse_stylesheet, then parse_declaration_list of every rule (tokenised declarations, no typed values).
Usage: python3 bench/css_declarations_compare.py [BUILD_DIR]   (default: $QW_BUILD_DIR or build)
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import tinycss2

def tinycss2_seconds(css, repeats=5):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        for rule in tinycss2.parse_stylesheet(css, skip_whitespace=True, skip_comments=True):
            if rule.type == "qualified-rule":
                tinycss2.parse_declaration_list(rule.content, skip_whitespace=True, skip_comments=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QW_BUILD_DIR", "build")
    binary = os.path.join(build, "bench", "qw_css_declarations_bench")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.css")
        env = dict(os.environ, QW_BENCH_CSS_OUT=path)
        run = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=/1024"], env=env,
                             capture_output=True, text=True, check=True)
        results = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}
        ours = results["BM_ParseDeclarationsWithReader/1024"]["real_time"] / 1000.0
        typed_only = results["BM_ParseDeclarations/1024"]["real_time"] / 1000.0
        with open(path, encoding="utf-8") as f:
            css = f.read()
    theirs = tinycss2_seconds(css)
    size = len(css.encode()) / (1 << 20)
    print(f"stylesheet {size:.2f} MiB")
    print(f"QuireWell reader + typed declarations: {ours * 1000:.1f} ms ({size / ours:.1f} MiB/s)")
    print(f"QuireWell typed declarations only:     {typed_only * 1000:.1f} ms")
    print(f"tinycss2 rules + declaration lists:    {theirs * 1000:.1f} ms ({size / theirs:.1f} MiB/s)")
    print(f"ratio tinycss2 / QuireWell (reader + typed): {theirs / ours:.1f}x")


if __name__ == "__main__":
    main()
