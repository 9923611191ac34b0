"""Pages per second and peak memory of finalize: a 1,000-page stamp ("finalize_stamp_pdf") and a 1,000-page compose
from 10 templates ("finalize_compose_pdf"), beside qpdf --overlay and pikepdf's Page.add_overlay on the same files.

The inputs are rendered by QuireWell once: a 1,000-page letterhead template, a 1,000-page letter (the overlay) and
10 one-page templates. Every run is its own child process; its figure is the child's user + system CPU time and
peak resident set (ru_maxrss) from wait4, so process start and module import are included for every tool.
The inputs are rendered in a child process of their own, so this script stays small: a child's peak counts the
parent's resident set at the fork (Linux carries it over the exec), the same small floor for every tool.
The compose peers do the same work their own way: pikepdf copies the plan's template page into a new file and
overlays the letter page on it (add_underlay is not used: the template page is the page); qpdf first assembles the
1,000 template pages with --pages and then overlays the letter, and its figure is the sum of the two runs (the
larger peak). Each figure is the least of --runs runs.

Usage: python3 bench/finalize_compare.py [BUILD_DIR] [--pages N] [--runs N]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CSS = "body { font-family: 'DejaVu Sans'; } section + section { break-before: page; }"


def render_inputs(build, root, pages):
    sys.path.insert(0, str(build))
    import _quirewell as qw
    from engine_options import default_engine_items

    engine = qw._dispatch(None, "PdfEngine.new", default_engine_items(font_files=[FONT]))

    def write(path, sections):
        html = "<!DOCTYPE html><html><body>" + "".join(f"<section>{s}</section>" for s in sections) + "</body></html>"
        path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, CSS, None))))
        return path

    band = "<div style='background: #2a6fb0; height: 60px'></div>"
    template = write(root / "template.pdf", [f"<h1>Northwind Letterhead</h1>{band}" for _ in range(pages)])
    overlay = write(root / "letter.pdf", [f"<p style='margin-top: 300px'>Letter page {n + 1}: your invoice of this "
                                          f"month is enclosed.</p>" for n in range(pages)])
    templates = [write(root / f"t{n}.pdf", [f"<h1>Template {n}</h1>{band}"]) for n in range(10)]
    return template, overlay, templates


def run(command):
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{command[0]} failed with status {status}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, wall


def python_run(build, code):
    return run([sys.executable, "-c", f"import sys; sys.path.insert(0, {str(build)!r}); " + code])


def best(runs, measure):
    results = [measure() for _ in range(runs)]
    return min(r[0] for r in results), min(r[1] for r in results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(ROOT / "build"))
    parser.add_argument("--pages", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--render-into", help=argparse.SUPPRESS)  # the child that renders the inputs
    args = parser.parse_args()
    build = Path(args.build).resolve()
    if args.render_into:
        render_inputs(build, Path(args.render_into), args.pages)
        return
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        subprocess.run([sys.executable, __file__, str(build), "--pages", str(args.pages), "--render-into", tmp],
                       check=True)
        template, overlay = root / "template.pdf", root / "letter.pdf"
        templates = [root / f"t{n}.pdf" for n in range(10)]
        out = root / "out.pdf"
        catalog = [(f"t{n}", str(p)) for n, p in enumerate(templates)]
        plan = [(f"t{n % 10}", 0, n, 0.0, 0.0) for n in range(args.pages)]
        rows = []

        stamp = (f"import _quirewell as qw; qw._dispatch(None, 'finalize_stamp_pdf', ({str(template)!r}, "
                 f"{str(overlay)!r}, {str(out)!r}, None, 0.0, 0.0))")
        rows.append(("stamp", "QuireWell", best(args.runs, lambda: python_run(build, stamp))))
        rows.append(("stamp", "qpdf --overlay", best(args.runs, lambda: run(
            ["qpdf", str(template), "--overlay", str(overlay), "--", str(out)]))))
        pike_stamp = (f"import pikepdf; t = pikepdf.open({str(template)!r}); o = pikepdf.open({str(overlay)!r})\n"
                      f"for a, b in zip(t.pages, o.pages): a.add_overlay(b)\nt.save({str(out)!r})")
        rows.append(("stamp", "pikepdf add_overlay", best(args.runs, lambda: run([sys.executable, "-c", pike_stamp]))))

        compose = (f"import _quirewell as qw; qw._dispatch(None, 'finalize_compose_pdf', ({catalog!r}, {plan!r}, "
                   f"{str(overlay)!r}, {str(out)!r}, None))")
        rows.append(("compose", "QuireWell", best(args.runs, lambda: python_run(build, compose))))
        assembled = root / "assembled.pdf"
        pages_args = []
        for n in range(args.pages):
            pages_args += [str(templates[n % 10]), "1"]

        def qpdf_compose():
            first = run(["qpdf", "--empty", "--pages", *pages_args, "--", str(assembled)])
            second = run(["qpdf", str(assembled), "--overlay", str(overlay), "--", str(out)])
            return first[0] + second[0], max(first[1], second[1]), first[2] + second[2]

        rows.append(("compose", "qpdf --pages, --overlay", best(args.runs, qpdf_compose)))
        pike_compose = (f"import pikepdf\nts = [pikepdf.open(p) for _, p in {catalog!r}]\n"
                        f"o = pikepdf.open({str(overlay)!r}); out = pikepdf.new()\n"
                        f"for n in range({args.pages}):\n"
                        f"    out.pages.append(ts[n % 10].pages[0])\n"
                        f"    out.pages[-1].add_overlay(o.pages[n])\n"
                        f"out.save({str(out)!r})")
        rows.append(("compose", "pikepdf add_overlay", best(args.runs, lambda: run([sys.executable, "-c",
                                                                                    pike_compose]))))

    print(f"{args.pages} pages, least of {args.runs} runs (CPU and peak RSS of each child process)")
    print(f"{'operation':<9} {'tool':<26} {'CPU s':>8} {'pages/s':>9} {'peak MB':>9}")
    for operation, tool, (cpu, peak) in rows:
        print(f"{operation:<9} {tool:<26} {cpu:>8.2f} {args.pages / cpu:>9.0f} {peak:>9.0f}")


if __name__ == "__main__":
    main()
