"""The 1 MB SVG of qw_svg_bench: QuireWell's parse and compile beside WeasyPrint's render of the same drawing.

qw_svg_bench writes its generated drawing (fixed seed) to a file and times load_svg_image on it; WeasyPrint (the
Debian package's interpreter) renders an HTML page holding that drawing as an <img> of the same size, best of
the given number of runs. WeasyPrint's figure includes its layout and PDF writing, so the ratio bounds what the
compiler costs next to a whole render; the painting side is measured with the SVG painter's own benchmarks.

Usage: python3 bench/svg_compare.py [BUILD_DIR] [--runs N]   (BUILD_DIR defaults to $QW_BUILD_DIR or build)
Build first: cmake --build BUILD_DIR --target qw_svg_bench
"""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

WEASYPRINT_TIMER = """
import json, sys, time
import weasyprint
html = open(sys.argv[1], encoding="utf-8").read()
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    weasyprint.HTML(string=html, base_url=sys.argv[3]).write_pdf()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(json.dumps({"seconds": best}))
"""


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build"))
    with tempfile.TemporaryDirectory() as tmp:
        drawing = Path(tmp) / "drawing.svg"
        env = dict(os.environ, QW_SVG_BENCH_OUT=str(drawing))
        done = subprocess.run([str(build / "bench" / "qw_svg_bench"), "--benchmark_format=json"], env=env,
                              capture_output=True, text=True, check=True)
        bench = json.loads(done.stdout)["benchmarks"][0]
        qw_seconds = bench["real_time"] / 1000.0
        size = drawing.stat().st_size
        print(f"drawing: {size} bytes, {bench['top_level_nodes']:.0f} top-level nodes")
        print(f"QuireWell parse + compile: {qw_seconds * 1000:.1f} ms ({size / qw_seconds / 2**20:.1f} MB/s)")
        page = Path(tmp) / "page.html"
        page.write_text("<html><body style='margin:0'><img src='drawing.svg' style='width:500pt;height:500pt'>"
                        "</body></html>", encoding="utf-8")
        try:
            run = subprocess.run(["/usr/bin/python3", "-c", WEASYPRINT_TIMER, str(page), str(runs), tmp],
                                 capture_output=True, text=True, check=True)
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"WeasyPrint: not measured ({error})")
            return
        wp = json.loads(run.stdout.strip().splitlines()[-1])["seconds"]
        print(f"WeasyPrint render of the same drawing: {wp * 1000:.1f} ms (best of {runs})")
        print(f"ratio WeasyPrint / QuireWell compile: {wp / qw_seconds:.1f}")


if __name__ == "__main__":
    main()
