"""Pages per second and peak resident memory of reading an engine PDF back into PNG page images
("PdfEngine.render_finalized_pdf_image_pages") at 150 dpi, beside pdftoppm and mutool draw on the same file.

The document: a 500-page engine PDF of text in DejaVu Sans (regular and bold) with a bordered table on every page.
Each tool runs in a child process; its figures are the child's wall time (pages per second) and its peak resident
set size (ru_maxrss from wait4). The outside tools write their PNGs into a scratch directory; the engine returns
them in memory. Each figure is the best of --runs runs.

Usage: python3 bench/pdf_page_raster_compare.py [BUILD_DIR] [--pages N] [--dpi N] [--runs N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")

ENGINE_CHILD = """
import sys
sys.path.insert(0, {build!r}); sys.path.insert(0, {tests!r})
import _quirewell as qw
from engine_options import new_engine
engine = new_engine(qw)
pngs = qw._dispatch(engine, "PdfEngine.render_finalized_pdf_image_pages", ({pdf!r}, {dpi}))
print(len(pngs))
"""


MAKE_CHILD = """
import sys
sys.path.insert(0, {bench!r})
from pdf_page_raster_compare import make_pdf_here
from pathlib import Path
make_pdf_here(Path({build!r}), {pages}, Path({path!r}))
"""


def make_pdf(build, pages, path):
    """Writes the document in a child process, so this process stays small: a child's peak RSS counts the pages it
    shares with its parent between fork and exec."""
    subprocess.run([sys.executable, "-c", MAKE_CHILD.format(bench=str(ROOT / "bench"), build=str(build), pages=pages,
                                                             path=str(path))], check=True, stderr=subprocess.DEVNULL)


def make_pdf_here(build, pages, path):
    sys.path.insert(0, str(build))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import _quirewell as qw
    from engine_options import new_engine

    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    prose = "The harbour ledger lists each shipment with its weight, its route and the quay it was unloaded on. " * 8
    rows = "".join(f"<tr><td>Lot {n}</td><td>{n * 37 % 900} kg</td><td>Quay {n % 4}</td></tr>" for n in range(12))
    page = f"<h2>Ledger page</h2><p>{prose}</p><p><b>{prose[:200]}</b></p><table>{rows}</table>"
    html = "".join(f"<section style='break-after: page'>{page}</section>" for _ in range(pages))
    css = ("body { font-family: 'DejaVu Sans'; font-size: 10pt } table { border-collapse: collapse }"
           " td { border: 1px solid #333; padding: 2px 6px }")
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))


def measure(command, env=None):
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command[0]} failed: {proc.stderr.read().decode(errors='replace')[-400:]}")
    return wall, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.environ.get("QW_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--pages", type=int, default=500)
    parser.add_argument("--dpi", type=int, default=150)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        pdf = scratch / "ledger.pdf"
        make_pdf(build, args.pages, pdf)
        tools = {"quirewell": [sys.executable, "-c", ENGINE_CHILD.format(build=str(build), tests=str(ROOT / "tests" / "python"),
                                                                        pdf=str(pdf), dpi=args.dpi)]}
        if shutil.which("pdftoppm"):
            tools["pdftoppm"] = ["pdftoppm", "-r", str(args.dpi), "-png", str(pdf), str(scratch / "p")]
        if shutil.which("mutool"):
            tools["mutool draw"] = ["mutool", "draw", "-q", "-r", str(args.dpi), "-o", str(scratch / "m%d.png"), str(pdf)]
        results = {}
        for name, command in tools.items():
            best = min((measure(command) for _ in range(args.runs)), key=lambda r: r[0])
            results[name] = best
            print(f"{name:12s} {args.pages / best[0]:8.1f} pages/s  {best[0]:8.2f} s  peak RSS {best[1]:8.1f} MB")
        ours = results["quirewell"][0]
        for name, (wall, _) in results.items():
            if name != "quirewell":
                print(f"quirewell / {name}: {wall / ours:.2f}x the pages per second")


if __name__ == "__main__":
    main()
