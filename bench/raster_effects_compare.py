"""CPU time of raster effects: one A4 page of 50 boxes with blurred shadows and 20 boxes under CSS filters (blur,
drop-shadow, grayscale, sepia), QuireWell's "PdfEngine.render_image_pages" at 150 dpi beside headless Chromium
screenshotting the same document at the same pixel size, and QuireWell's "PdfEngine.render_pdf" (every blurred
shadow and filtered box a 300 dpi picture) beside Chromium printing it to PDF (one run of each per round).

QuireWell runs in this interpreter; its figure is the process's user + system time around the call. Chromium's is
the child's user + system time from wait4 (its start-up included: it has no other way in). Each figure is the
least of --runs rounds; wall time beside it.

Usage: python3 bench/raster_effects_compare.py [BUILD_DIR] [--runs N] [--no-chromium]
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

CSS = ("@page { size: 595pt 842pt; margin: 20pt } body { margin: 0; display: flex; flex-wrap: wrap; gap: 10pt;"
       " font-family: 'DejaVu Sans' }"
       " .s { width: 70pt; height: 40pt; background: #fff; box-shadow: 4pt 4pt 8pt rgba(0, 0, 0, 0.5) }"
       " .f { width: 70pt; height: 40pt; background: linear-gradient(#c30, #36c) }"
       " .f0 { filter: blur(3px) } .f1 { filter: drop-shadow(4px 4px 4px #000) }"
       " .f2 { filter: grayscale(1) } .f3 { filter: sepia(1) blur(1px) }")
BODY = "".join("<div class=s></div>" for _ in range(50)) + "".join(f"<div class='f f{i % 4}'></div>" for i in range(20))


def option(args, name, default):
    if name in args:
        i = args.index(name)
        value = int(args[i + 1])
        del args[i:i + 2]
        return value
    return default


def cpu():
    used = resource.getrusage(resource.RUSAGE_SELF)
    return used.ru_utime + used.ru_stime


def ours_once(qw, engine):
    start_cpu, start = cpu(), time.perf_counter()
    pngs = qw._dispatch(engine, "PdfEngine.render_image_pages", (BODY, CSS, 150))
    assert len(pngs) == 1
    return cpu() - start_cpu, time.perf_counter() - start


def ours_pdf_once(qw, engine):
    start_cpu, start = cpu(), time.perf_counter()
    pdf = qw._dispatch(engine, "PdfEngine.render_pdf", (BODY, CSS, None))
    assert bytes(pdf[:5]) == b"%PDF-"
    return cpu() - start_cpu, time.perf_counter() - start


def chromium_once(chromium, html, out, pdf=False):
    start = time.perf_counter()
    what = [f"--print-to-pdf={out}", "--no-pdf-header-footer"] if pdf else [
        "--hide-scrollbars", "--force-device-scale-factor=1.5625", "--window-size=794,1123", f"--screenshot={out}"]
    proc = subprocess.Popen([chromium, "--headless", "--no-sandbox", "--disable-gpu", *what, html.as_uri()],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"chromium failed with status {status}")
    return usage.ru_utime + usage.ru_stime, time.perf_counter() - start


def main():
    args = sys.argv[1:]
    runs = option(args, "--runs", 3)
    with_chromium = "--no-chromium" not in args
    args = [a for a in args if a != "--no-chromium"]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    sys.path.insert(0, str(build))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import _quirewell as qw
    from engine_options import new_engine

    engine = new_engine(qw)
    ours = min(ours_once(qw, engine) for _ in range(runs))
    ours_pdf = min(ours_pdf_once(qw, engine) for _ in range(runs))
    line = f"50 blurred shadows + 20 filtered boxes, PNG at 150 dpi: QuireWell {ours[0]:.3f} s CPU ({ours[1]:.3f} s wall)"
    pdf_line = f"the same page to PDF: QuireWell {ours_pdf[0]:.3f} s CPU ({ours_pdf[1]:.3f} s wall)"
    chromium = shutil.which("chromium") if with_chromium else None
    if chromium:
        with tempfile.TemporaryDirectory() as tmp:
            html = Path(tmp) / "page.html"
            html.write_text(f"<!doctype html><html><head><style>{CSS}</style></head><body>{BODY}</body></html>")
            theirs = min(chromium_once(chromium, html, Path(tmp) / "page.png") for _ in range(runs))
            printed = min(chromium_once(chromium, html, Path(tmp) / "page.pdf", pdf=True) for _ in range(runs))
        line += f", Chromium screenshot {theirs[0]:.3f} s CPU ({theirs[1]:.3f} s wall), ratio {theirs[0] / ours[0]:.1f}x"
        pdf_line += (f", Chromium print {printed[0]:.3f} s CPU ({printed[1]:.3f} s wall),"
                     f" ratio {printed[0] / ours_pdf[0]:.1f}x")
    elif with_chromium:
        line += ", Chromium is not installed"
    print(line)
    print(pdf_line)


if __name__ == "__main__":
    main()
