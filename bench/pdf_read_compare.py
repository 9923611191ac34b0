"""Reading an existing PDF: the resources and fonts of every page, its content parsed into operations and the
text of every string shown (`qw-probe pdf-read-pages`), and the module functions "extract_pdf_page_texts",
"export_pdf_reading_order_trace" and "export_pdf_structure_trace" (each in a fresh process), on a 500-page text PDF written by "PdfEngine.render_pdf"
with DejaVu Sans, beside pikepdf opening the same file and walking every page's font dictionaries (widths,
encodings, ToUnicode streams decoded) and `pdftotext` extracting its text, in the same run. Figures are process
CPU time (user + system from wait4; pikepdf's in process), the least of --runs runs, wall time beside.

Usage: python3 bench/pdf_read_compare.py [BUILD_DIR] [--pages N] [--runs N]
"""

import os
import random
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter "
         "office affinity flourish café naïve").split()


def render(build, pages, path):
    sys.path.insert(0, str(build))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import _quirewell as qw
    from engine_options import new_engine

    rng = random.Random(5)
    paragraphs = "".join("<p>" + " ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 90))) + "</p>"
                         for _ in range(pages * 14))
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for font in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / font), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    css = "body { font-family: 'DejaVu Sans'; font-size: 12px; line-height: 18px } p { margin: 0 0 9px }"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (paragraphs, css, None))))


def child_cpu(command):
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"{command[0]} failed")
    return usage.ru_utime + usage.ru_stime, time.perf_counter() - start


def module_call(build, name, path):
    """A fresh interpreter importing the module and calling `name` on the file: the call's CPU is the child's
    minus that of the same child without the call."""
    prelude = f"import sys; sys.path.insert(0, {str(build)!r}); import _quirewell as qw"
    call = f"; qw._dispatch(None, {name!r}, ({str(path)!r},))"
    base = min(child_cpu([sys.executable, "-c", prelude]) for _ in range(3))
    cpu, wall = child_cpu([sys.executable, "-c", prelude + call])
    return max(cpu - base[0], 0.0), max(wall - base[1], 0.0)


def pikepdf_walk(path):
    import pikepdf

    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            for _, font in page.Resources.get("/Font", {}).items():
                list(font.get("/Widths", []))
                if "/ToUnicode" in font:
                    font.ToUnicode.read_bytes()
                for desc in font.get("/DescendantFonts", []):
                    list(desc.get("/W", []))
            page.Contents.read_bytes() if "/Contents" in page else None
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), time.perf_counter() - start


def main(argv):
    build = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build"))
    pages, runs = 500, 3
    args = list(argv)
    while args:
        word = args.pop(0)
        if word == "--pages":
            pages = int(args.pop(0))
        elif word == "--runs":
            runs = int(args.pop(0))
        else:
            build = Path(word)
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "text.pdf"
        render(build, pages, path)
        count = subprocess.run([str(build / "qw-probe"), "pdf-read-pages", str(path)], capture_output=True,
                               text=True, check=True).stdout.strip()
        print(f"{count}; {path.stat().st_size / 1e6:.1f} MB; load {os.getloadavg()[0]:.1f}")
        ours = min(child_cpu([str(build / "qw-probe"), "pdf-read-pages", str(path)]) for _ in range(runs))
        text = min(child_cpu(["pdftotext", str(path), os.devnull]) for _ in range(runs))
        pike = min(pikepdf_walk(path) for _ in range(runs))
        print(f"QuireWell pdf-read-pages: {ours[0]:.3f} s CPU, {ours[1]:.3f} s wall")
        for name in ("extract_pdf_page_texts", "export_pdf_reading_order_trace", "export_pdf_structure_trace"):
            cpu, wall = min(module_call(build, name, path) for _ in range(runs))
            print(f"QuireWell {name}: {cpu:.3f} s CPU, {wall:.3f} s wall")
        print(f"pdftotext:               {text[0]:.3f} s CPU, {text[1]:.3f} s wall ({text[0] / ours[0]:.1f}x pdf-read-pages)")
        print(f"pikepdf font walk:       {pike[0]:.3f} s CPU, {pike[1]:.3f} s wall ({pike[0] / ours[0]:.1f}x ours)")


if __name__ == "__main__":
    main(sys.argv[1:])
