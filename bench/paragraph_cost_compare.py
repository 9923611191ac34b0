"""CPU seconds per input megabyte and peak memory per input byte of paragraph renders: one build beside another
in the same run.

Documents (generated, so every run renders the same bytes; DejaVu Sans from a bundle):
  - px100k: `<p>x</p>` x 100,000, no style sheet;
  - px1m:   `<p>x</p>` x 1,000,000 (only with --large);
  - prose1mb: about 1 MB of ordinary paragraphs of 10 to 90 words (the text document of text_cost_compare.py,
    as many pages as make a megabyte).
Each render runs in a fresh interpreter under /usr/bin/time -v. CPU is the render call's process time
(time.process_time around "PdfEngine.render_pdf", engine set-up left out, worker threads counted); memory is the
process's peak resident set size less the peak of the same interpreter doing everything but the render (import,
engine, font bundle), divided by the input bytes (HTML + CSS as UTF-8). With --against the renders of the two
builds alternate and their PDFs must be byte-identical.

With --instructions the figure is instead the instruction count of a `<p>x</p>` x 20,000 render under callgrind
(every thread, less the same interpreter's set-up; see text_shape_callgrind.py), which a loaded machine does not
disturb: whole, and per paragraph.

Usage: python3 bench/paragraph_cost_compare.py BUILD_DIR [--against DIR] [--runs N] [--large]
                                               [--only px100k|px1m|prose1mb] [--instructions]
       (--runs N keeps each build's least CPU time and largest peak of N runs)
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from text_cost_compare import CSS, DEJAVU, FONT_FILES, ROOT, body  # noqa: E402
from text_shape_callgrind import SCRIPT, instructions  # noqa: E402

# The set-up of text_shape_callgrind.py's child (module, engine, DejaVu bundle; its own render skipped with "-"),
# then the render timed: argv[7] is the PDF's path, or "-" for the set-up alone.
CHILD = SCRIPT + """
import time
cpu = 0.0
if sys.argv[7] != "-":
    start = time.process_time()
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
    cpu = time.process_time() - start
    open(sys.argv[7], "wb").write(pdf)
print("cpu", cpu)
"""


def prose(target_bytes):
    # body(pages) grows by about the same number of bytes a page; find the page count that passes the target.
    per_page = len(body(10).encode()) / 10
    return body(max(1, int(target_bytes / per_page)))


DOCUMENTS = {
    "px100k": ("<p>x</p> x 100,000", lambda: ("<!DOCTYPE html><html><body>" + "<p>x</p>" * 100_000
                                               + "</body></html>", "")),
    "px1m": ("<p>x</p> x 1,000,000", lambda: ("<!DOCTYPE html><html><body>" + "<p>x</p>" * 1_000_000
                                               + "</body></html>", "")),
    "prose1mb": ("1 MB of paragraphs", lambda: (prose(1_000_000), CSS)),
}


def run(build, html_path, css_path, pdf_path):
    fonts = json.dumps([str(DEJAVU / name) for _, _, name in FONT_FILES])
    done = subprocess.run(["/usr/bin/time", "-v", sys.executable, "-c", CHILD, str(build),
                           str(ROOT / "tests" / "python"), str(html_path), str(css_path), fonts, "-", str(pdf_path)],
                          capture_output=True, text=True, check=True)
    cpu = float(re.search(r"^cpu (\S+)$", done.stdout, re.M).group(1))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1)) * 1024
    return cpu, peak


INSTRUCTION_PARAGRAPHS = 20_000


def compare_instructions(builds, tmp):
    """The callgrind figures of each build on <p>x</p> x 20,000; 1 when the PDFs differ."""
    html_path, css_path = tmp / "px20k.html", tmp / "empty.css"
    html_path.write_text("<!DOCTYPE html><html><body>" + "<p>x</p>" * INSTRUCTION_PARAGRAPHS + "</body></html>",
                         encoding="utf-8")
    counts, pdfs = {}, {}
    for name, build in builds:
        pdfs[name] = tmp / f"px20k-{name}.pdf"
        setup = instructions(build, html_path, css_path, "-", tmp)
        counts[name] = instructions(build, html_path, css_path, pdfs[name], tmp) - setup
    print(f"{'document':<22} {'build':<8} {'instructions':>14} {'per <p>':>9}")
    for name, _ in builds:
        print(f"{'<p>x</p> x 20,000':<22} {name:<8} {counts[name]:>14,} {counts[name] / INSTRUCTION_PARAGRAPHS:>9,.0f}")
    if len(builds) == 1:
        return 0
    same = pdfs["build"].read_bytes() == pdfs["against"].read_bytes()
    print(f"{'':<22} build against other: {counts['build'] / counts['against'] - 1:+.1%}; "
          f"PDFs {'identical' if same else 'DIFFER'}")
    return 0 if same else 1


def main():
    parser = argparse.ArgumentParser(description="CPU s/MB and peak B/byte of paragraph renders.")
    parser.add_argument("build_dir")
    parser.add_argument("--against", help="a second build, rendered in turn with the first")
    parser.add_argument("--runs", type=int, default=1, help="least CPU and largest peak of this many runs")
    parser.add_argument("--large", action="store_true", help="also <p>x</p> x 1,000,000")
    parser.add_argument("--only", choices=sorted(DOCUMENTS), help="one document")
    parser.add_argument("--instructions", action="store_true",
                        help="callgrind instructions of <p>x</p> x 20,000 instead of CPU time and memory")
    options = parser.parse_args()
    against, runs, only, large = options.against, options.runs, options.only, options.large
    builds = [("build", Path(options.build_dir).resolve())]
    if against:
        builds.append(("against", Path(against).resolve()))
    status = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        empty = tmp / "empty.css"
        empty.write_text("", encoding="utf-8")
        if options.instructions:
            return compare_instructions(builds, tmp)
        base = {name: max(run(build, empty, empty, "-")[1] for _ in range(runs)) for name, build in builds}
        print(f"{'document':<22} {'build':<8} {'MB':>6} {'CPU s':>7} {'s/MB':>6} {'peak MiB':>9} {'B/byte':>7}")
        for key, (label, make) in DOCUMENTS.items():
            if (only and key != only) or (key == "px1m" and not large and only != key):
                continue
            html, css = make()
            html_path, css_path = tmp / f"{key}.html", tmp / f"{key}.css"
            html_path.write_text(html, encoding="utf-8")
            css_path.write_text(css, encoding="utf-8")
            size = len(html.encode()) + len(css.encode())
            best = {name: (float("inf"), 0) for name, _ in builds}
            pdfs = {}
            for _ in range(runs):
                for name, build in builds:
                    pdfs[name] = tmp / f"{key}-{name}.pdf"
                    cpu, peak = run(build, html_path, css_path, pdfs[name])
                    best[name] = (min(best[name][0], cpu), max(best[name][1], peak))
            for name, _ in builds:
                cpu, peak = best[name]
                print(f"{label:<22} {name:<8} {size / 1e6:>6.2f} {cpu:>7.2f} {cpu / (size / 1e6):>6.2f} "
                      f"{peak / 2**20:>9.1f} {(peak - base[name]) / size:>7.1f}")
            if against:
                same = pdfs["build"].read_bytes() == pdfs["against"].read_bytes()
                cpu_change = best["build"][0] / best["against"][0] - 1
                mem_change = (best["build"][1] - base["build"]) / max(1, best["against"][1] - base["against"]) - 1
                print(f"{'':<22} build against other: CPU {cpu_change:+.1%}, memory {mem_change:+.1%}; "
                      f"PDFs {'identical' if same else 'DIFFER'}")
                status = status if same else 1
    return status


if __name__ == "__main__":
    sys.exit(main())
