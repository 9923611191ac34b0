"""Inspecting an existing PDF ("inspect_pdf": parse, claims, presence flags, the PDF/X contract check and the
document-part walk), beside pikepdf opening the same file and reading its XMP metadata, its page count and its
output intents, on two files made from the engine's PDF/X-4 sample: one of 1,000 pages, and one of about 200 MB
(the same pages with large uncompressed image streams). Each side runs in a child process of its own; figures
are its CPU time (user + system from wait4) and peak resident memory, the least of --runs runs.

Usage: python3 bench/pdf_inspect_compare.py [BUILD_DIR] [--pages N] [--megabytes N] [--runs N]
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

# Each child times its own work (after its imports) and reports its peak resident memory, imports included.
MEASURE = """
import resource, sys, time
def report(facts, start_cpu, start_wall):
    used = resource.getrusage(resource.RUSAGE_SELF)
    print(used.ru_utime + used.ru_stime - start_cpu, used.ru_maxrss / 1024, time.perf_counter() - start_wall, facts)
"""

OURS = MEASURE + """
sys.path.insert(0, sys.argv[1])
import _quirewell as qw
_u = resource.getrusage(resource.RUSAGE_SELF); cpu, wall = _u.ru_utime + _u.ru_stime, time.perf_counter()
r = qw._dispatch(None, "inspect_pdf", (sys.argv[2],))
report([r["page_count"], r["profile"]["claims"], r["profile"]["seed_blockers"][:3]], cpu, wall)
"""

PIKEPDF = MEASURE + """
import pikepdf
_u = resource.getrusage(resource.RUSAGE_SELF); cpu, wall = _u.ru_utime + _u.ru_stime, time.perf_counter()
with pikepdf.open(sys.argv[2]) as pdf:
    meta = pdf.open_metadata()
    claims = [meta.get("{http://www.npes.org/pdfx/ns/id/}GTS_PDFXVersion"), meta.get("pdfaid:part")]
    intents = [str(i.get("/OutputConditionIdentifier")) for i in pdf.Root.get("/OutputIntents", [])]
    report([len(pdf.pages), claims, intents], cpu, wall)
"""


def make_files(build, tmp, pages, megabytes):
    import pikepdf

    sample = tmp / "sample.pdf"
    subprocess.run([str(build / "qw-probe"), "pdf-sample", str(sample), str(FONT), "--profile", "pdfx4"], check=True,
                   capture_output=True)
    many = tmp / f"pages-{pages}.pdf"
    with pikepdf.open(sample) as pdf:
        first = pdf.pages[0]
        while len(pdf.pages) < pages:
            pdf.pages.append(first)
        pdf.save(many)
        big = tmp / f"big-{megabytes}mb.pdf"
        chunk = 10 * 1024 * 1024
        count = max(1, megabytes * 1024 * 1024 // chunk)
        resources = first.obj.Resources
        xobjects = resources.get("/XObject", pikepdf.Dictionary())
        for i in range(count):
            data = os.urandom(chunk)
            image = pikepdf.Stream(pdf, data, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=1024,
                                   Height=chunk // 1024, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8)
            xobjects[f"/Big{i}"] = pdf.make_indirect(image)
        resources.XObject = xobjects
        pdf.save(big, compress_streams=False)
    return many, big


def child(code, build, path):
    """(CPU seconds, peak MB, wall seconds, facts text) of one child run."""
    out = subprocess.run([sys.executable, "-c", code, str(build), str(path)], capture_output=True, text=True,
                         check=True).stdout.split(" ", 3)
    return float(out[0]), float(out[1]), float(out[2]), out[3].strip()


def baseline(build):
    """The peak memory of a child that only imports the modules, the floor of both figures."""
    code = MEASURE + "sys.path.insert(0, sys.argv[1])\nimport _quirewell, pikepdf\nreport('', 0, 0)"
    return child(code, build, "")


def main(argv):
    build = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build"))
    pages, megabytes, runs = 1000, 200, 3
    args = list(argv)
    while args and args[0] != "--make":
        word = args.pop(0)
        if word == "--pages":
            pages = int(args.pop(0))
        elif word == "--megabytes":
            megabytes = int(args.pop(0))
        elif word == "--runs":
            runs = int(args.pop(0))
        else:
            build = Path(word)
    if args[:1] == ["--make"]:
        make_files(build, Path(args[1]), pages, megabytes)
        return
    with tempfile.TemporaryDirectory() as tmp:
        # The files are made in a child process: a child's peak memory counts its parent's at the fork, so the
        # parent stays small.
        subprocess.run([sys.executable, __file__, str(build), "--pages", str(pages), "--megabytes", str(megabytes),
                        "--make", tmp], check=True)
        many, big = Path(tmp) / f"pages-{pages}.pdf", Path(tmp) / f"big-{megabytes}mb.pdf"
        base = baseline(build)
        print(f"load {os.getloadavg()[0]:.1f}; a child that only imports both modules peaks at {base[1]:.0f} MB")
        for path in (many, big):
            ours = min((child(OURS, build, path) for _ in range(runs)), key=lambda r: r[0])
            pike = min((child(PIKEPDF, build, path) for _ in range(runs)), key=lambda r: r[0])
            print(f"{path.name} ({path.stat().st_size / 1e6:.1f} MB)")
            print(f"  QuireWell inspect_pdf: {ours[0]:.3f} s CPU, {ours[1]:.0f} MB peak, {ours[2]:.3f} s wall  {ours[3]}")
            print(f"  pikepdf open + XMP + pages + intents: {pike[0]:.3f} s CPU, {pike[1]:.0f} MB peak, "
                  f"{pike[2]:.3f} s wall  {pike[3]}")
            print(f"  ratio ours / pikepdf: {ours[0] / pike[0]:.2f}x CPU, {ours[1] / pike[1]:.2f}x peak memory")


if __name__ == "__main__":
    main(sys.argv[1:])
