"""CPU time and peak memory of the PMR verification and of the render contrast estimate, beside Python models of
the same work.

- PMR: "PdfEngine.verify_paged_media_rank_artifacts" on the 1 MB HTML export of bench/a11y_audit_compare.py (tables
  nested 512 deep), beside the html5lib model of the DOM facts the checks read (tests/python/a11y_reference.py).
- Accessibility: "PdfEngine.verify_accessibility_artifacts" on the same export, beside the html5lib model of the DOM
  facts, and beside the DOM audit alone ("qw-probe a11y-audit", which parses, collects the facts and runs the 22
  rules; the difference is the report stage: seeds, correlation, coverage, the report dict and the file hashes).
- Contrast: "audit_contrast_render_png" on a 300-dpi A4 preview (2480 x 3508, a page of text the engine renders),
  beside a Pillow + numpy model of the same estimate (luminance of every opaque pixel, two percentiles).

Each figure runs in a child process of its own and is the least of --runs runs (the html5lib model, which takes
about a minute and a half, runs once): CPU is the child's user + system
time and peak the child's largest resident size, both from wait4, so interpreter start-up and imports are included;
"idle" is the same child that only imports what it needs, to read the rest against.

Usage: python3 bench/verify_compare.py [BUILD_DIR] [--mb N] [--runs N]
"""

import os
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))

from a11y_audit_compare import document  # noqa: E402

PRELUDE = """
import sys
sys.path.insert(0, {build!r})
sys.path.insert(0, {tests!r})
"""

OURS_PMR = """
import _quirewell as qw
from engine_options import new_engine
engine = new_engine(qw)
if {work}:
    qw._dispatch(engine, "PdfEngine.verify_paged_media_rank_artifacts",
                 [{html!r}, {css!r}, "strict", "error", None, None, None, None, None, None, None])
"""

MODEL_PMR = """
from a11y_reference import reference_facts
if {work}:
    reference_facts(open({html!r}, encoding="utf-8").read())
"""

OURS_A11Y = """
import _quirewell as qw
from engine_options import new_engine
engine = new_engine(qw)
if {work}:
    qw._dispatch(engine, "PdfEngine.verify_accessibility_artifacts",
                 [{html!r}, {css!r}, "strict", "error", None, None, None, None, None])
"""

OURS_CONTRAST = """
import _quirewell as qw
if {work}:
    qw._dispatch(None, "audit_contrast_render_png", ({png!r},))
"""

MODEL_CONTRAST = """
import numpy as np
from PIL import Image
if {work}:
    pixels = np.asarray(Image.open({png!r}).convert("RGBA")).reshape(-1, 4)
    s = np.arange(256) / 255.0
    table = np.where(s <= 0.04045, s / 12.92, ((s + 0.055) / 1.055) ** 2.4)
    opaque = pixels[pixels[:, 3] != 0]
    lum = np.sort(0.2126 * table[opaque[:, 0]] + 0.7152 * table[opaque[:, 1]] + 0.0722 * table[opaque[:, 2]])
    background = lum[min(int(np.floor((len(lum) - 1) * 0.98 + 0.5)), len(lum) - 1)]
    ink = np.sort(lum[lum < background + (-0.02 if background > 0.9 else -0.05)])
"""


RENDER_PAGE = """
import _quirewell as qw
from engine_options import new_engine
text = "".join(f"<p>Line {{n}}: the quick brown fox jumps over the lazy dog, twice.</p>" for n in range(40))
page = "@page {{ size: A4; margin: 20mm }} body {{ font-family: 'DejaVu Sans'; font-size: 11pt; color: #333 }}"
pngs = qw._dispatch(new_engine(qw), "PdfEngine.render_image_pages", (text, page, 300))
open({png!r}, "wb").write(bytes(pngs[0]))
"""


def child(code):
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"child failed with status {status}:\n{code}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def child_argv(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"child failed with status {status}: {argv}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def measure(template, runs, **values):
    prelude = PRELUDE.format(build=values["build"], tests=str(ROOT / "tests" / "python"))
    work = min(child(prelude + textwrap.dedent(template).format(work=True, **values)) for _ in range(runs))
    idle = min(child(prelude + textwrap.dedent(template).format(work=False, **values)) for _ in range(runs))
    return work, idle


def report(label, work, idle):
    print(f"  {label}: {work[0]:.2f} s CPU, peak {work[1]:.0f} MB (idle child {idle[0]:.2f} s, {idle[1]:.0f} MB)")


def main(argv):
    build = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    megabytes, runs = 1.0, 3
    args = list(argv)
    while args:
        word = args.pop(0)
        if word == "--mb":
            megabytes = float(args.pop(0))
        elif word == "--runs":
            runs = int(args.pop(0))
        else:
            build = Path(word).resolve()
    print(f"load {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as tmp:
        html = Path(tmp) / "export.html"
        css = Path(tmp) / "export.css"
        html.write_text(document(megabytes), encoding="utf-8")
        css.write_text("body { font-family: 'DejaVu Sans'; }", encoding="utf-8")
        print(f"PMR verification of a {html.stat().st_size / 1e6:.1f} MB export (tables nested 512 deep):")
        report("QuireWell", *measure(OURS_PMR, runs, build=str(build), html=str(html), css=str(css)))
        # The model is quadratic in the nesting (about a minute and a half here): one run.
        report("html5lib model (facts only)", *measure(MODEL_PMR, 1, build=str(build), html=str(html)))

        print(f"Accessibility verification of the same export:")
        report("QuireWell, whole report", *measure(OURS_A11Y, runs, build=str(build), html=str(html), css=str(css)))
        probe = [str(build / "qw-probe"), "a11y-audit", str(html), "strict"]
        report("QuireWell, DOM audit alone (qw-probe)", min(child_argv(probe) for _ in range(runs)),
               child_argv([str(build / "qw-probe"), "a11y-audit", "/dev/null", "strict"]))
        print("  html5lib model (facts only): as above")

        png = Path(tmp) / "a4-300dpi.png"
        # Rendered in a child too: a child forked from a parent that rendered would count the parent's pages in
        # its peak.
        child(PRELUDE.format(build=str(build), tests=str(ROOT / "tests" / "python")) + RENDER_PAGE.format(png=str(png)))
        print(f"Contrast estimate of a 300-dpi A4 preview ({png.stat().st_size / 1e3:.0f} KB PNG):")
        report("QuireWell", *measure(OURS_CONTRAST, runs, build=str(build), png=str(png)))
        report("Pillow + numpy model", *measure(MODEL_CONTRAST, runs, build=str(build), png=str(png)))


if __name__ == "__main__":
    main(sys.argv[1:])
