"""Documents per second of a batch of invoices rendered into one PDF ("PdfEngine.render_pdf_batch_parallel"),
with QUIREWELL_THREADS at 1, 2, 4 and 8, each in a fresh process, beside WeasyPrint rendering the same invoices
one by one in one process; and the peak memory of the streamed to-file batch ("render_pdf_batch_to_file") against
the in-memory one. Figures are wall and process CPU time (user + system from wait4), the least of --runs.

Then the render-many pipeline ("PdfEngine.render_pdf_batch_to_file_parallel") for each count of --pipeline-counts
(default 1000 and 10000) on 1, 2, 4 and 8 threads: documents/s and peak RSS in the ordinary mode, and in the
plan-and-replay mode with spilling off and on (QUIREWELL_JIT_SPILL_DIR in a temporary directory).

Usage: python3 bench/batch_compare.py [BUILD_DIR] [--count N] [--runs N] [--pipeline-counts N,N] [--no-weasyprint]
       [--pipeline-only]
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

RENDER = """
import sys, time
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
html = open(sys.argv[3]).read()
count, mode, out = int(sys.argv[4]), sys.argv[5], sys.argv[6]
jit = {"replay": "replay", "replay-spill": "replay"}.get(mode, "off")
engine = new_engine(qw, jit_mode=jit)
docs = [html.replace("2026-0042", "2026-%04d" % i) for i in range(count)]
if mode in ("pipeline", "replay", "replay-spill"):
    qw._dispatch(engine, "PdfEngine.render_pdf_batch_to_file_parallel", [docs, "", out, None])
elif mode == "parallel":
    qw._dispatch(engine, "PdfEngine.render_pdf_batch_parallel", [docs, "", None])
elif mode == "memory":
    qw._dispatch(engine, "PdfEngine.render_pdf_batch", [docs, "", None])
else:
    qw._dispatch(engine, "PdfEngine.render_pdf_batch_to_file", [docs, "", out, None])
"""

WEASY = """
import sys
from weasyprint import HTML
html = open(sys.argv[1]).read()
for i in range(int(sys.argv[2])):
    HTML(string=html.replace("2026-0042", "2026-%04d" % i)).write_pdf()
"""


def run(command, env=None):
    start = time.perf_counter()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"{command[:3]} failed")
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main(argv):
    build = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    count, runs, weasy = 1000, 2, True
    pipeline_counts, pipeline_only = [1000, 10000], False
    args = list(argv)
    while args:
        word = args.pop(0)
        if word == "--count":
            count = int(args.pop(0))
        elif word == "--runs":
            runs = int(args.pop(0))
        elif word == "--no-weasyprint":
            weasy = False
        elif word == "--pipeline-counts":
            pipeline_counts = [int(n) for n in args.pop(0).split(",")]
        elif word == "--pipeline-only":
            pipeline_only = True
        else:
            build = Path(word).resolve()
    invoice = ROOT / "samples" / "invoice.html"
    print(f"{count} invoices; load {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as tmp:
        out = str(Path(tmp) / "batch.pdf")
        base = [sys.executable, "-c", RENDER, str(build), str(ROOT / "tests" / "python"), str(invoice), str(count)]
        if pipeline_only:
            pipeline(build, invoice, pipeline_counts, runs, tmp)
            return
        for threads in ("1", "2", "4", "8"):
            env = dict(os.environ, QUIREWELL_THREADS=threads)
            wall, cpu, _ = min(run(base + ["parallel", out], env) for _ in range(runs))
            print(f"parallel batch, {threads} thread(s): {count / wall:.0f} documents/s ({wall:.2f} s wall, {cpu:.2f} s CPU)")
        _, _, memory_rss = run(base + ["memory", out])
        _, _, file_rss = run(base + ["file", out])
        print(f"peak RSS: in-memory batch {memory_rss / 1024:.0f} MB, streamed to-file batch {file_rss / 1024:.0f} MB")
        if weasy:
            # WeasyPrint's own interpreter (the one its command runs under).
            import shutil
            weasy_python = open(shutil.which("weasyprint")).readline()[2:].strip()
            wall, cpu, _ = run([weasy_python, "-c", WEASY, str(invoice), str(min(count, 100))])
            print(f"WeasyPrint one by one: {min(count, 100) / wall:.1f} documents/s ({wall:.2f} s wall for "
                  f"{min(count, 100)}, {cpu:.2f} s CPU)")
        pipeline(build, invoice, pipeline_counts, runs, tmp)


def pipeline(build, invoice, counts, runs, tmp):
    """The render-many pipeline into a file: documents/s and peak RSS per count, thread count and mode."""
    out = str(Path(tmp) / "pipeline.pdf")
    spill = Path(tmp) / "spill"
    for count in counts:
        base = [sys.executable, "-c", RENDER, str(build), str(ROOT / "tests" / "python"), str(invoice), str(count)]
        for mode, label in (("pipeline", "ordinary"), ("replay", "replay, spilling off"),
                            ("replay-spill", "replay, spilling on")):
            for threads in ("1", "2", "4", "8"):
                env = dict(os.environ, QUIREWELL_THREADS=threads)
                env.pop("QUIREWELL_JIT_SPILL", None)
                env.pop("QUIREWELL_JIT_SPILL_DIR", None)
                if mode == "replay-spill":
                    env["QUIREWELL_JIT_SPILL_DIR"] = str(spill)
                wall, cpu, rss = min(run(base + [mode, out], env) for _ in range(runs))
                print(f"pipeline {count} invoices, {label}, {threads} thread(s): {count / wall:.0f} documents/s "
                      f"({wall:.2f} s wall, {cpu:.2f} s CPU), peak RSS {rss / 1024:.0f} MB")


if __name__ == "__main__":
    main(sys.argv[1:])
