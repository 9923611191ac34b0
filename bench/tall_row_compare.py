"""A table row far taller than the page: CPU time and memory of N paragraphs in one cell against 4N.

The row is drawn once and every page shows a slice of that one drawing; each page draws only the lines of text
whose baseline lies in its slice. Both halves of that must stay linear in the row's length: rendering the row,
and finding each page's lines. The script renders one cell of N and of 4N paragraphs of 40 words (each size in a
fresh process, as bench/growth_compare.py does) and prints the in-process CPU and wall time of the render call,
the peak RSS it added, the page count, and the CPU ratio of 4N against N (linear is 4; the target is at most 4.8).
WeasyPrint renders the smaller size beside it unless --no-weasyprint is given.

Usage: python3 bench/tall_row_compare.py [BUILD_DIR] [--paragraphs N] [--runs R] [--no-weasyprint] [--json OUT]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; N defaults to 2,500, so 4N is 10,000; with --runs each size
       is rendered R times, the two sizes taking turns, and the fastest CPU time of each is kept)
"""

import json
import os
import random
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from growth_compare import OURS_CHILD, THEIRS_CHILD, page_count, run_child  # noqa: E402
from render_compare import DEJAVU, FONT_FILES, WORDS, font_faces, weasyprint_python  # noqa: E402

CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10px } "
       "table { width: 100% }")


def tall_row(paragraphs, seed=11):
    rnd = random.Random(seed)
    cell = "".join(f"<p>para{i} " + " ".join(rnd.choice(WORDS) for _ in range(40)) + ".</p>"
                   for i in range(paragraphs))
    return f"<table><tr><td>{cell}</td></tr></table>"


def ours(build, tmp, paragraphs):
    html, css, pdf = tmp / f"row{paragraphs}.html", tmp / "row.css", tmp / f"ours{paragraphs}.pdf"
    html.write_text(f"<html><body>{tall_row(paragraphs)}</body></html>", encoding="utf-8")
    css.write_text(CSS, encoding="utf-8")
    fonts = [str(DEJAVU / name) for name in FONT_FILES]
    result = run_child([sys.executable, "-c", OURS_CHILD, str(build), str(ROOT), str(html), str(css), str(pdf),
                        *fonts], 1800)
    if "cpu" in result:
        result["pages"] = page_count(pdf)
        result["pdf_bytes"] = pdf.stat().st_size
    return result


def theirs(tmp, paragraphs):
    python = weasyprint_python()
    if python is None:
        return {"error": "WeasyPrint is not installed"}
    html, pdf = tmp / f"wp{paragraphs}.html", tmp / f"wp{paragraphs}.pdf"
    html.write_text(f"<html><head><style>{font_faces()}{CSS}</style></head><body>{tall_row(paragraphs)}</body></html>",
                    encoding="utf-8")
    result = run_child([python, "-c", THEIRS_CHILD, str(html), str(tmp), str(pdf)], 1800)
    if "cpu" in result:
        result["pages"] = page_count(pdf)
    return result


def line(label, r):
    if "cpu" not in r:
        return f"{label:<28} {r}"
    added = (r["peak_kb"] - r["rss_before_kb"]) / 1024
    return (f"{label:<28} cpu {r['cpu']:8.2f} s  wall {r['wall']:8.2f} s  +{added:7.1f} MB  "
            f"{r.get('pages', 0):5d} pages  load {r['load']:.1f}")


def main(argv):
    args = list(argv)
    weasy = "--no-weasyprint" not in args
    paragraphs, out, runs = 2500, None, 1
    if "--runs" in args:
        runs = max(1, int(args[args.index("--runs") + 1]))
    if "--paragraphs" in args:
        paragraphs = int(args[args.index("--paragraphs") + 1])
    if "--json" in args:
        out = args[args.index("--json") + 1]
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in
                                                                               ("--paragraphs", "--json", "--runs"))]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    figures = {}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        for _ in range(runs):
            for n in (paragraphs, 4 * paragraphs):
                result = ours(build, tmp, n)
                print(line(f"QuireWell, {n} paragraphs", result), flush=True)
                best = figures.get(f"ours {n}")
                if best is None or ("cpu" in result and ("cpu" not in best or result["cpu"] < best["cpu"])):
                    figures[f"ours {n}"] = result
        if weasy:
            figures[f"weasyprint {paragraphs}"] = theirs(tmp, paragraphs)
            print(line(f"WeasyPrint, {paragraphs} paragraphs", figures[f"weasyprint {paragraphs}"]), flush=True)
    small, large = figures[f"ours {paragraphs}"], figures[f"ours {4 * paragraphs}"]
    if "cpu" in small and "cpu" in large and small["cpu"] > 0:
        ratio = large["cpu"] / small["cpu"]
        figures["cpu_ratio"] = ratio
        print(f"CPU {4 * paragraphs} / {paragraphs}: {ratio:.2f} (linear 4, target at most 4.8)")
    if out:
        Path(out).write_text(json.dumps(figures, indent=2), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
