"""CPU growth of text beside floats: N and 4N, each rendered once in a fresh process (the in-process CPU time of
the render call, as bench/growth_compare.py measures it).

Series:
  beside   a news column: N paragraphs, and a float (a picture box, left and right in turn) in front of every
           fifth one, so that the lines of the paragraphs beside it are shortened (1,000 paragraphs beside 200
           floats at N = 1,000)
  nested   the same paragraphs inside one block (the floats' lines are shortened through the block's children)
  wrapped  one float in front of a block of N paragraphs (the block is handed on narrowed, and cut page by page)
  inline   N floats inside the text of one paragraph (the hostile shape: each line may stand beside many)

The verdict line gives CPU(4N) / CPU(N) against the bound 4.8 (4x plus 20%).

Usage: python3 bench/float_text_compare.py [BUILD_DIR] [--n N] [--series beside,nested,wrapped,inline] [--json OUT]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; N defaults to 1,000)
"""

import json
import os
import random
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from render_compare import WORDS  # noqa: E402
from growth_compare import take_option  # noqa: E402
from tall_float_compare import BOUND, render  # noqa: E402


def para(rnd, i, words=40):
    return f"<p>para{i} " + " ".join(rnd.choice(WORDS) for _ in range(words)) + "</p>"


def picture(i):
    side = "left" if i % 2 == 0 else "right"
    return f"<div style='float:{side};width:35%;height:90px;margin:0 6px 4px;background:#9bd'></div>"


def beside(n):
    rnd = random.Random(6)
    return "".join((picture(i // 5) if i % 5 == 0 else "") + para(rnd, i) for i in range(n))


def nested(n):
    return f"<div>{beside(n)}</div>"


def wrapped(n):
    rnd = random.Random(8)
    body = "".join(para(rnd, i) for i in range(n))
    return f"<div style='float:left;width:35%;height:200px;background:#9bd'></div><div>{body}</div>"


def inline(n):
    rnd = random.Random(7)
    text = " ".join(rnd.choice(WORDS) + f" <span style='float:{'left' if i % 2 else 'right'};width:6px;"
                    "height:4px;background:#9bd'></span>" for i in range(n))
    return f"<p>{text}</p>"


SERIES = {"beside": beside, "nested": nested, "wrapped": wrapped, "inline": inline}


def main():
    args = sys.argv[1:]


    n = int(take_option(args, "--n", "1000"))
    names = take_option(args, "--series", ",".join(SERIES)).split(",")
    json_out = take_option(args, "--json", None)
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    figures = {}
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            runs = {size: render(build, tmp, SERIES[name](size)) for size in (n, 4 * n)}
            figures[name] = {str(k): v for k, v in runs.items()}
            for size, r in runs.items():
                if "cpu" in r:
                    print(f"{name:7} N={size:6}: cpu {r['cpu']:8.2f} s  wall {r['wall']:8.2f} s  pages {r['pages']:5}  "
                          f"load {r['load']:.1f}")
                else:
                    print(f"{name:7} N={size:6}: {r}")
            if all("cpu" in r for r in runs.values()):
                ratio = runs[4 * n]["cpu"] / max(runs[n]["cpu"], 1e-9)
                figures[name]["ratio"] = ratio
                verdict = "ok" if ratio <= BOUND else "OVER"
                failed = failed or ratio > BOUND
                print(f"{name:7} CPU(4N)/CPU(N) = {ratio:.2f} (bound {BOUND}) {verdict}")
    if json_out:
        Path(json_out).write_text(json.dumps(figures, indent=2), encoding="utf-8")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
