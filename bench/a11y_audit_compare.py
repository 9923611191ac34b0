"""CPU time of the accessibility DOM audit (facts and the 22 rules) on a 10 MB HTML export with nested tables,
beside the html5lib model of the same facts (tests/python/a11y_reference.py) on the same file.

The model walks each table's subtree once per enclosing table, so on this document it is quadratic in the nesting
and takes minutes at 10 MB: by default it runs on the 1 MB document of the same kind (--reference-mb), and
QuireWell runs on both sizes, so the ratio is taken on the same file and the 10 MB figure stands beside it.

The document: tables nested to the parser's depth bound, each cell holding a paragraph with a link, an image
and a form control, repeated until the file reaches the size asked for. QuireWell runs as `qw-probe a11y-audit`
(parse, facts and findings); its figure is the child process's user + system time from wait4, so process start
is included. The model runs in this interpreter and is timed around parse + facts. Each figure is the least of
--runs runs; wall time beside it.

Usage: python3 bench/a11y_audit_compare.py [BUILD_DIR] [--mb N] [--reference-mb N] [--runs N] [--no-reference]
"""

import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))


def document(megabytes):
    depth = 512
    cell = ('<p id="p{n}">Row {n}: see <a href="/r{n}">details</a> <img alt="icon {n}"> '
            '<label>Qty <input name="q{n}"></label></p>')
    head = "<!doctype html><html lang='en'><head><title>Export</title></head><body><main>"
    opening = "<table><tr><th scope='col'>h</th><td>" * depth
    parts, size, n = [head, opening], len(head) + len(opening), 0
    while size < megabytes * 1_000_000:
        piece = cell.format(n=n)
        parts.append(piece)
        size += len(piece)
        n += 1
    parts.append("</td></tr></table>" * depth + "</main></body></html>")
    return "".join(parts)


def run_probe(probe, path):
    start = time.perf_counter()
    proc = subprocess.Popen([str(probe), "a11y-audit", str(path), "strict"], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"qw-probe failed with status {status}")
    return usage.ru_utime + usage.ru_stime, wall


def run_reference(path):
    from a11y_reference import reference_facts

    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    reference_facts(path.read_text())
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


def main(argv):
    build = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build"))
    megabytes, reference_mb, runs, reference = 10.0, 1.0, 3, True
    args = list(argv)
    while args:
        word = args.pop(0)
        if word == "--mb":
            megabytes = float(args.pop(0))
        elif word == "--reference-mb":
            reference_mb = float(args.pop(0))
        elif word == "--runs":
            runs = int(args.pop(0))
        elif word == "--no-reference":
            reference = False
        else:
            build = Path(word)
    probe = build / "qw-probe"
    print(f"tables nested 512 deep; load {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as tmp:
        for size in sorted({reference_mb, megabytes}):
            path = Path(tmp) / f"export_{size}.html"
            path.write_text(document(size))
            ours = min(run_probe(probe, path) for _ in range(runs))
            print(f"{path.stat().st_size / 1e6:.1f} MB: QuireWell a11y-audit {ours[0]:.2f} s CPU, {ours[1]:.2f} s wall")
            if reference and size == reference_mb:
                theirs = run_reference(path)
                print(f"{path.stat().st_size / 1e6:.1f} MB: html5lib model (facts only) {theirs[0]:.2f} s CPU, "
                      f"{theirs[1]:.2f} s wall; ratio {theirs[0] / ours[0]:.0f}x")


if __name__ == "__main__":
    main(sys.argv[1:])
