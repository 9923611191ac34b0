"""Decodes the 12-megapixel JPEG inputs with QuireWell and with Pillow (libjpeg-turbo) in the same run.

Makes the inputs with bench/jpeg_images.py (once, into BUILD_DIR/bench/jpeg), runs qw_jpeg_bench on them (our
fast path, our portable path, and libjpeg-turbo called directly when the benchmark found it), then times Pillow's
Image.open + load on the same bytes, and prints each time beside Pillow's with the ratio and the target.
Usage: python3 bench/jpeg_compare.py [BUILD_DIR]   (default: $QW_BUILD_DIR or build)
       QW_JPEG_COMPARE_ROUNDS=N sets the number of alternating rounds (default 5).
"""

import io
import json
import os
import subprocess
import sys
import time
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
import jpeg_images  # noqa: E402

CASES = [
    ("baseline_420", "photo-12mp-420.jpg", 2.0),
    ("baseline_444", "photo-12mp-444.jpg", 2.0),
    ("baseline_422", "photo-12mp-422.jpg", 2.0),
    ("progressive_420", "photo-12mp-420-progressive.jpg", 1.5),
]


def pillow_seconds(data, repeats=3):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        image = Image.open(io.BytesIO(data))
        image.load()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QW_BUILD_DIR", "build"))
    rounds = int(os.environ.get("QW_JPEG_COMPARE_ROUNDS", "5"))
    images = jpeg_images.make(build / "bench" / "jpeg")
    binary = build / "bench" / "qw_jpeg_bench"
    env = dict(os.environ, QW_JPEG_BENCH_DIR=str(images))
    inputs = {label: (images / name).read_bytes() for label, name, _ in CASES}
    # Rounds alternate between the benchmark program and Pillow, and each side keeps its best time, so that
    # load from other programs on the machine falls on both alike.
    best = {}
    for _ in range(rounds):
        run = subprocess.run([str(binary), "--benchmark_format=json", "--benchmark_filter=12mp"],
                             env=env, capture_output=True, text=True, check=True)
        for b in json.loads(run.stdout)["benchmarks"]:
            name = b["name"].removesuffix("/real_time")
            seconds = b["real_time"] / 1000.0  # ms -> s
            best[name] = min(best.get(name, seconds), seconds)
        for label, data in inputs.items():
            seconds = pillow_seconds(data)
            best["Pillow/" + label] = min(best.get("Pillow/" + label, seconds), seconds)
    print(f"best of {rounds} rounds; 4000 x 3000 pixels; Pillow {Image.__version__}")
    print(f"{'image':<16} {'ours':>9} {'portable':>9} {'Pillow':>9} {'libjpeg':>9} "
          f"{'ours/Pillow':>11} {'target':>7}")
    for label, _, target in CASES:
        ours = best.get(f"BM_Quirewell/12mp_{label}")
        portable = best.get(f"BM_QuirewellPortable/12mp_{label}")
        direct = best.get(f"BM_Libjpeg/12mp_{label}")
        theirs = best["Pillow/" + label]
        cell = lambda s: f"{s * 1000:7.1f}ms" if s else f"{'-':>9}"  # noqa: E731
        ratio = ours / theirs
        print(f"{label:<16} {cell(ours)} {cell(portable)} {cell(theirs)} {cell(direct)} {ratio:10.2f}x "
              f"{'<=' + str(target) + 'x':>7}{'' if ratio <= target else '  (missed)'}")


if __name__ == "__main__":
    main()
