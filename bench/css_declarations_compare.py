"""Parses the declarations of one 1 MiB stylesheet with QuireWell and with tinycss2 in the same run.

QuireWell: qw_css_declarations_bench (reads the rules, then parses every declaration into typed values).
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

DECLARATIONS = [
    "display: flex", "margin: 0 auto", "padding: 4px 8px 12px", "width: calc(100% - 2em)", "max-width: 40rem",
    "color: #333", "background-color: rgba(0, 0, 0, 0.05)", "font: italic bold 12px/1.5 'Helvetica Neue', serif",
    "font-family: Georgia, 'Times New Roman', serif", "font-size: 1.25em", "line-height: 1.4", "font-weight: 600",
    "text-align: justify", "text-indent: 2em hanging", "white-space: pre-wrap", "letter-spacing: 0.02em",
    "grid-template-columns: repeat(3, [col] minmax(100px, 1fr))", "grid-area: 1 / 2 / 3 / 4", "gap: 10px 20px",
    "flex: 1 1 30%", "align-items: center", "justify-content: space-between", "position: relative",
    "z-index: 10", "overflow: hidden", "break-inside: avoid", "orphans: 3", "columns: 2 12em",
    "border-spacing: 2px 4px", "string-set: chapter content()", "--accent: #c00", "--gap: 12px",
    "margin-top: var(--gap)", "opacity: 0.8", "filter: blur(2px)", "vertical-align: middle", "hyphens: auto",
    "quotes: '«' '»'", "widht: 10px", "display: bogus", "transition: all 1s",
]


def stylesheet(size):
    """The same generator as the C++ benchmark (a 32-bit LCG picks eight declarations per rule)."""
    out, seed, rule, length = [], 1, 0, 0
    while length < size:
        parts = [f".c{rule} > p {{"]
        rule += 1
        for _ in range(8):
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            parts.append(" " + DECLARATIONS[(seed >> 8) % len(DECLARATIONS)] + (" !important;" if seed & 0x1000 else ";"))
        parts.append(" }\n")
        text = "".join(parts)
        out.append(text)
        length += len(text.encode())
    return "".join(out)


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
    css = stylesheet(1 << 20)
    with tempfile.NamedTemporaryFile("w", suffix=".css", delete=False, encoding="utf-8") as f:
        f.write(css)
        path = f.name
    try:
        env = dict(os.environ, QW_BENCH_CSS=path)
        run = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=/1024"], env=env,
                             capture_output=True, text=True, check=True)
        results = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}
        ours = results["BM_ParseDeclarationsWithReader/1024"]["real_time"] / 1000.0
        typed_only = results["BM_ParseDeclarations/1024"]["real_time"] / 1000.0
        theirs = tinycss2_seconds(css)
    finally:
        os.unlink(path)
    size = len(css.encode()) / (1 << 20)
    print(f"stylesheet {size:.2f} MiB")
    print(f"QuireWell reader + typed declarations: {ours * 1000:.1f} ms ({size / ours:.1f} MiB/s)")
    print(f"QuireWell typed declarations only:     {typed_only * 1000:.1f} ms")
    print(f"tinycss2 rules + declaration lists:    {theirs * 1000:.1f} ms ({size / theirs:.1f} MiB/s)")
    print(f"ratio tinycss2 / QuireWell (reader + typed): {theirs / ours:.1f}x")


if __name__ == "__main__":
    main()
