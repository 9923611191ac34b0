"""Multi-column cost: 200 paragraphs in three balanced columns with a rule, beside the same paragraphs in one
column, rendered by QuireWell ("PdfEngine.render_pdf", in process) and by WeasyPrint (its own interpreter, timed
inside it). Prints the time per page of each and the ratios; the document is the one of bench/multicol_bench.cpp.

Usage: python3 bench/multicol_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import random
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from paged_compare import page_count, quirewell_best  # noqa: E402
from render_compare import weasyprint_best, weasyprint_python  # noqa: E402

WORDS = ("the quick brown fox jumps over lazy dog paper ink page column line word book render engine layout glyph "
         "font break flow frame river winter summer garden").split()
PLAIN_CSS = "@page { size: A4; margin: 2cm } body { margin: 0; font-size: 10pt; line-height: 13pt } p { margin: 0 0 5pt }"
COLUMN_CSS = PLAIN_CSS + " .mc { columns: 3; column-gap: 14pt; column-rule: 1pt solid gray }"


def document(count=200):
    rnd = random.Random(46)
    paragraphs = "".join("<p>" + " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(10, 89))) + ".</p>"
                         for _ in range(count))
    return f"<html><body><div class=mc>{paragraphs}</div></body></html>"


def main():
    args = sys.argv[1:]
    runs, with_weasyprint = 3, "--no-weasyprint" not in args
    if "--runs" in args:
        runs = int(args[args.index("--runs") + 1])
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] != "--runs")]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    html = document()
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, css in (("one column", PLAIN_CSS), ("three columns", COLUMN_CSS)):
            seconds, pdf = quirewell_best(build, html, css, runs)
            results[f"quirewell {name}"] = (seconds, page_count(pdf, tmp))
            if with_weasyprint and (python := weasyprint_python()):
                styled = html.replace("<html>", f"<html><head><style>{css}</style></head>", 1)
                wp_seconds, _wp_cpu, wp_pdf = weasyprint_best(python, styled, 1, tmp)
                results[f"weasyprint {name}"] = (wp_seconds, page_count(wp_pdf, tmp))
    for name, (seconds, n) in results.items():
        print(f"{name:26s} {n:4d} pages  {seconds:8.3f} s  {1000 * seconds / n:7.2f} ms/page")
    if "weasyprint three columns" in results:
        ours, theirs = results["quirewell three columns"], results["weasyprint three columns"]
        print(f"QuireWell / WeasyPrint, three columns: {ours[0] / theirs[0]:.3f}")
    print(json.dumps({k: {"seconds": s, "pages": n} for k, (s, n) in results.items()}))


if __name__ == "__main__":
    main()
