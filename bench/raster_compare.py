"""Page images beside pdftoppm and mutool: pages per second at 72, 150 and 300 dpi for the text, vector and image
pages of qw_raster_bench, and the peak resident memory of rasterising one A4 page at 300 dpi.

qw_raster_bench times render_pages_to_png on each page and writes the same pages as PDFs (QW_RASTER_BENCH_OUT);
pdftoppm -r and mutool draw -r then rasterise those PDFs to PNG at the same resolutions, best of N runs each, in
the same run of this script. Every rate is wall-clock time for one page including PNG encoding, with QuireWell's
process CPU time per page beside it (its workers included); pdftoppm and mutool also start a process and parse the
PDF, and for small pages that start-up is part of their figure.

Usage: python3 bench/raster_compare.py [BUILD_DIR] [--runs N]   (BUILD_DIR defaults to $QW_BUILD_DIR or build)
Build first: cmake --build BUILD_DIR --target qw_raster_bench
"""

import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

KINDS = ("text", "vector", "image")
DPIS = (72, 150, 300)
BENCH_NAMES = {"text": "BM_TextPage", "vector": "BM_VectorPage", "image": "BM_ImagePage"}


def best_seconds(command, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, capture_output=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_rss_mb(command, env=None):
    """The peak resident set of a child process, in MiB (ru_maxrss of a fresh child via /usr/bin/env)."""
    script = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, capture_output=True); "
              "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    done = subprocess.run([sys.executable, "-c", script, *command], capture_output=True, text=True, check=True,
                          env=env)
    return int(done.stdout.strip()) / 1024


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build"))
    bench = build / "bench" / "qw_raster_bench"
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QW_RASTER_BENCH_OUT=tmp)
        done = subprocess.run([str(bench), "--benchmark_format=json", f"--benchmark_repetitions={runs}",
                               "--benchmark_report_aggregates_only=true"], env=env, capture_output=True, text=True,
                              check=True)
        ours, ours_cpu = {}, {}
        for row in json.loads(done.stdout)["benchmarks"]:
            if row.get("aggregate_name") != "min" and row.get("aggregate_name") != "mean":
                continue
            # "BM_TextPage/72/process_time/real_time": the page, the dpi, then how the times were taken.
            name, dpi = row["run_name"].split("/")[:2]
            key = (name, int(dpi))
            seconds = row["real_time"] / 1000.0
            if row["aggregate_name"] == "mean" and key in ours:
                continue
            ours[key] = seconds
            ours_cpu[key] = row["cpu_time"] / 1000.0
        tools = {t: shutil.which(t) for t in ("pdftoppm", "mutool")}
        print(f"load average {os.getloadavg()[0]:.1f}; QuireWell's CPU is the whole process's (its workers included)")
        print(f"{'page':8} {'dpi':>4} {'QuireWell p/s':>14} {'CPU ms/page':>12} {'pdftoppm p/s':>13} {'mutool p/s':>11} "
              f"{'vs pdftoppm':>12} {'vs mutool':>10}")
        for kind in KINDS:
            pdf = Path(tmp) / f"{kind}.pdf"
            for dpi in DPIS:
                qw = 1 / ours[(BENCH_NAMES[kind], dpi)]
                row = [f"{kind:8} {dpi:>4} {qw:>14.2f} {1000 * ours_cpu[(BENCH_NAMES[kind], dpi)]:>12.1f}"]
                rates = {}
                if tools["pdftoppm"]:
                    rates["pdftoppm"] = 1 / best_seconds(
                        ["pdftoppm", "-r", str(dpi), "-png", "-singlefile", str(pdf), str(Path(tmp) / "p")], runs)
                if tools["mutool"]:
                    rates["mutool"] = 1 / best_seconds(
                        ["mutool", "draw", "-q", "-r", str(dpi), "-o", str(Path(tmp) / "m.png"), str(pdf)], runs)
                row.append(f"{rates.get('pdftoppm', float('nan')):>13.2f} {rates.get('mutool', float('nan')):>11.2f}")
                row.append(f"{qw / rates['pdftoppm'] if 'pdftoppm' in rates else float('nan'):>12.2f}")
                row.append(f"{qw / rates['mutool'] if 'mutool' in rates else float('nan'):>10.2f}")
                print(" ".join(row))
        print()
        ours_rss = peak_rss_mb([str(bench), "--benchmark_filter=BM_VectorPage/300", "--benchmark_min_time=0"], env)
        line = f"peak RSS, A4 vector page at 300 dpi: QuireWell {ours_rss:.0f} MiB"
        pdf = str(Path(tmp) / "vector.pdf")
        if tools["pdftoppm"]:
            rss = peak_rss_mb(["pdftoppm", "-r", "300", "-png", "-singlefile", pdf, str(Path(tmp) / "p")])
            line += f", pdftoppm {rss:.0f} MiB"
        if tools["mutool"]:
            rss = peak_rss_mb(["mutool", "draw", "-q", "-r", "300", "-o", str(Path(tmp) / "m.png"), pdf])
            line += f", mutool {rss:.0f} MiB"
        print(line)


if __name__ == "__main__":
    main()
