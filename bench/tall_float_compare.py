"""CPU growth of floats and absolutely positioned boxes taller than a page: N and 4N, each rendered once in a
fresh process (the in-process CPU time of the render call, as bench/growth_compare.py measures it).

Series:
  nested   floats nested N deep, each holding one paragraph and the next float, so every float is taller than a
           page (the HTML tree builder stops opening elements at its depth bound; deeper ones stand side by side)
  siblings a long body with a 40% right float of two paragraphs after every fifth paragraph (N paragraphs)
  tall     one float around N paragraphs, and one absolute box around N paragraphs
  deep     floats nested 400 deep (below the tree builder's bound), N paragraphs inside the innermost: the nest
           stays the same and its content grows
  dense    one block of N paragraphs with a small left float in front of each (the shape the nested series ends
           in past the depth bound, where the innermost box holds every later float and paragraph)

The verdict line gives CPU(4N) / CPU(N) against the bound 4.8 (4x plus 20%). For the nested series a line more
counts the level-and-page cuts from the PDF: every page but the last cuts every level open at its foot, that is
each level whose paragraph has started, at most the tree builder's bound of open elements less the html and body
elements. The first pages open a few levels each; once the bound is reached every page cuts all of them, so the
sum grows faster than the pages at these sizes (the pages below the bound are the same few at N and 4N).
With --instructions each size is also run once more under callgrind (valgrind, whole process: interpreter start,
import and engine set-up included), whose instruction counts do not vary with the machine's load; give them
beside the CPU figures.

Usage: python3 bench/tall_float_compare.py [BUILD_DIR] [--n N] [--series nested,siblings,tall] [--runs R]
       [--instructions] [--json OUT]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; N defaults to 1,000; --runs renders each size R times,
       N and 4N taking turns, and keeps the fastest run of each, so that a loaded machine disturbs the ratio
       less: single runs at a load of about 20 vary by a third)
"""

import json
import os
import random
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from growth_compare import OURS_CHILD, run_child, take_option  # noqa: E402
from render_compare import DEJAVU, FONT_FILES, WORDS  # noqa: E402

CSS = ("@page { size: A5; margin: 15mm } body { margin: 8px; font-family: 'DejaVu Sans'; font-size: 11px; "
       "line-height: 15px } p { margin: 0 0 6px }")
BOUND = 4.8
# The most levels of the nested series open at once: the tree builder's bound of open elements (html_dom's
# kMaxOpenElements) less the html and body elements.
OPEN_LEVELS = 512 - 2


def para(rnd, i, words=30):
    return f"<p>para{i} " + " ".join(rnd.choice(WORDS) for _ in range(words)) + "</p>"


def nested(n):
    rnd = random.Random(1)
    return "".join("<div style='float:left;width:100%'>" + para(rnd, i) for i in range(n)) + "</div>" * n


def siblings(n):
    rnd = random.Random(2)
    out = []
    for i in range(n):
        out.append(para(rnd, i))
        if i % 5 == 4:
            out.append("<div style='float:right;width:40%'>" + para(rnd, i, 12) + para(rnd, i, 12) + "</div>")
    return "".join(out)


def tall(n):
    rnd = random.Random(3)
    body = "".join(para(rnd, i) for i in range(n))
    return f"<div style='float:left;width:100%'>{body}</div><div style='position:absolute'>{body}</div>"


def deep(n, depth=400):
    rnd = random.Random(4)
    opening = "".join("<div style='float:left;width:100%'>" + para(rnd, i) for i in range(depth))
    return opening + "".join(para(rnd, depth + i) for i in range(n)) + "</div>" * depth


def dense(n):
    rnd = random.Random(5)
    body = "".join("<div style='float:left;width:20%'>" + str(i) + "</div>" + para(rnd, i) for i in range(n))
    return f"<div>{body}</div>"


SERIES = {"nested": nested, "siblings": siblings, "tall": tall, "deep": deep, "dense": dense}


def render(build, tmp, body, instructions=False, cuts=False):
    html_path, css_path, pdf_path = Path(tmp) / "doc.html", Path(tmp) / "doc.css", Path(tmp) / "ours.pdf"
    html_path.write_text(f"<html><body>{body}</body></html>", encoding="utf-8")
    css_path.write_text(CSS, encoding="utf-8")
    fonts = [str(DEJAVU / name) for name in FONT_FILES]
    argv = [sys.executable, "-c", OURS_CHILD, str(build), str(ROOT), str(html_path), str(css_path), str(pdf_path),
            *fonts]
    if instructions:
        return {"instructions": count_instructions(argv, Path(tmp) / "callgrind.out")}
    result = run_child(argv, 1800)
    if "cpu" in result:
        import subprocess
        import re
        info = subprocess.run(["pdfinfo", str(pdf_path)], capture_output=True, text=True).stdout
        found = re.search(r"^Pages:\s+(\d+)", info, re.M)
        result["pages"] = int(found.group(1)) if found else 0
        if cuts:
            result["level_cuts"], result["pages_at_bound"] = level_cuts(pdf_path)
    return result


def level_cuts(pdf_path):
    """(Level-and-page cuts, pages cut at the level bound) of a nested-series PDF: for each page but the last, the
    levels open at its foot (the highest paragraph number seen so far plus one, at most OPEN_LEVELS)."""
    import re
    import subprocess
    text = subprocess.run(["pdftotext", str(pdf_path), "-"], capture_output=True, text=True).stdout
    pages = [p for p in text.split("\f") if p.strip()]
    cuts = at_bound = opened = 0
    for page in pages[:-1]:
        opened = max([opened] + [int(i) + 1 for i in re.findall(r"\bpara(\d+)", page)])
        cuts += min(opened, OPEN_LEVELS)
        at_bound += opened >= OPEN_LEVELS
    return cuts, at_bound


def count_instructions(argv, out_file):
    """The instructions the whole child process runs, counted by callgrind (no cache simulation)."""
    import re
    import subprocess
    proc = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}", *argv],
                          capture_output=True, text=True, timeout=7200)
    found = re.search(r"refs:\s+([\d,]+)", proc.stderr)
    if proc.returncode != 0 or not found:
        raise SystemExit(f"callgrind failed: {proc.stderr.strip().splitlines()[-1:]}")
    return int(found.group(1).replace(",", ""))


def main():
    args = sys.argv[1:]


    n = int(take_option(args, "--n", "1000"))
    runs_each = max(1, int(take_option(args, "--runs", "1")))
    names = take_option(args, "--series", ",".join(SERIES)).split(",")
    json_out = take_option(args, "--json", None)
    instructions = "--instructions" in args
    if instructions:
        args.remove("--instructions")
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    figures = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            runs = {}
            for _ in range(runs_each):
                for size in (n, 4 * n):
                    r = render(build, tmp, SERIES[name](size), cuts=name == "nested")
                    if size not in runs or ("cpu" in r and r["cpu"] < runs[size].get("cpu", float("inf"))):
                        runs[size] = r
            figures[name] = {str(k): v for k, v in runs.items()}
            for size, r in runs.items():
                if "cpu" in r:
                    print(f"{name:9} N={size:6}: cpu {r['cpu']:8.2f} s  wall {r['wall']:8.2f} s  pages {r['pages']:5}  "
                          f"load {r['load']:.1f}")
                else:
                    print(f"{name:9} N={size:6}: {r}")
            if all("cpu" in r for r in runs.values()):
                ratio = runs[4 * n]["cpu"] / max(runs[n]["cpu"], 1e-9)
                verdict = "ok" if ratio <= BOUND else "TOO FAST GROWTH"
                print(f"{name:9} CPU(4N)/CPU(N) = {ratio:.2f} (bound {BOUND}): {verdict}")
                figures[name]["ratio"] = ratio
            if name == "nested" and all("level_cuts" in r for r in runs.values()):
                small, large = runs[n], runs[4 * n]
                print(f"{name:9} level-and-page cuts {small['level_cuts']} / {large['level_cuts']}: "
                      f"{large['level_cuts'] / max(small['level_cuts'], 1):.2f} (pages cutting all {OPEN_LEVELS} "
                      f"levels {small['pages_at_bound']} of {small['pages']} / {large['pages_at_bound']} of "
                      f"{large['pages']})")
            if instructions:
                counts = {size: render(build, tmp, SERIES[name](size), True)["instructions"] for size in (n, 4 * n)}
                ratio = counts[4 * n] / counts[n]
                print(f"{name:9} instructions (whole process) {counts[n] / 1e9:.2f} G / {counts[4 * n] / 1e9:.2f} G: "
                      f"{ratio:.2f}")
                figures[name]["instructions"] = {str(k): v for k, v in counts.items()}
    if json_out:
        Path(json_out).write_text(json.dumps(figures, indent=2))


if __name__ == "__main__":
    main()
