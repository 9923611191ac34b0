"""Lists, whole render: 10,000 list items with nested spans (ordered lists of 100, a nested list every tenth
item), rendered by QuireWell ("PdfEngine.render_pdf", in process) and by WeasyPrint (its own interpreter, timed
inside it). Prints the time of each, the pages and the ratio.

Usage: python3 bench/lists_compare.py [BUILD_DIR] [--runs N] [--items N] [--no-weasyprint]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from paged_compare import page_count, quirewell_best  # noqa: E402
from render_compare import weasyprint_best, weasyprint_python  # noqa: E402

CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-size: 11pt; line-height: 14pt } "
       "li::marker { color: #336 }")


def document(items):
    parts = ["<html><body>"]
    for i in range(items):
        if i % 100 == 0:
            parts.append("<ol>" if i == 0 else f'</ol><ol start="{i + 1}">')
        parts.append("<li>Item text <span>with <b>bold</b> words</span>")
        if i % 10 == 9:
            parts.append("<ul><li>inner</li><li>inner</li></ul>")
        parts.append("</li>")
    parts.append("</ol></body></html>")
    return "".join(parts)


def main():
    args = sys.argv[1:]
    runs, items, with_weasyprint = 3, 10000, "--no-weasyprint" not in args
    if "--runs" in args:
        runs = int(args[args.index("--runs") + 1])
    if "--items" in args:
        items = int(args[args.index("--items") + 1])
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in
                                                                               ("--runs", "--items"))]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    html = document(items)
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        seconds, pdf = quirewell_best(build, html, CSS, runs)
        results["quirewell"] = (seconds, page_count(pdf, tmp))
        if with_weasyprint and (python := weasyprint_python()):
            styled = html.replace("<html>", f"<html><head><style>{CSS}</style></head>", 1)
            wp_seconds, _wp_cpu, wp_pdf = weasyprint_best(python, styled, 1, tmp)
            results["weasyprint"] = (wp_seconds, page_count(wp_pdf, tmp))
    for name, (seconds, n) in results.items():
        print(f"{name:12s} {items} items {n:5d} pages  {seconds:8.3f} s")
    if "weasyprint" in results:
        print(f"QuireWell / WeasyPrint: {results['quirewell'][0] / results['weasyprint'][0]:.3f}")
    print(json.dumps({k: {"seconds": s, "pages": n} for k, (s, n) in results.items()}))


if __name__ == "__main__":
    main()
