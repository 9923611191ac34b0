"""Paged-media cost: a 500-page document with margin boxes (page counters, three named-string policies), a
running header and a string-set heading per chapter, beside the same document without them, rendered by
QuireWell ("PdfEngine.render_pdf", in process) and by WeasyPrint (its own interpreter, timed inside it). Prints
the time per page of each and the ratios. Footnote calls are not made from HTML yet, so footnotes are measured by
the C++ benchmark bench/paged_bench.cpp.

Usage: python3 bench/paged_compare.py [BUILD_DIR] [--runs N] [--pages N] [--no-weasyprint]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from render_compare import weasyprint_best, weasyprint_python  # noqa: E402

PLAIN_CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-size: 11pt; line-height: 15pt } "
             "h1 { font-size: 14pt; margin: 0 0 6pt } p { margin: 0 0 6pt }")
PAGED_CSS = PLAIN_CSS + (
    " @page { @top-left { content: string(chap, start) } @top-center { content: element(hdr) }"
    " @top-right { content: string(chap, last) }"
    " @bottom-center { content: 'Page ' counter(page) ' of ' counter(pages) }"
    " @bottom-right { content: string(chap, first) } }"
    " h1 { string-set: chap content() } .hdr { position: running(hdr); font-style: italic }")
SENTENCE = "The margin boxes of every page repeat what the chapters set, while the text runs on from page to page. "


def document(pages, paged):
    """About one page of text per chapter (four paragraphs of eight sentences)."""
    parts = []
    for chapter in range(pages):
        head = f"<div class=hdr>Running head {chapter // 10}</div>" if paged and chapter % 10 == 0 else ""
        parts.append(f"<h1>Chapter {chapter + 1}</h1>{head}" + f"<p>{SENTENCE * 8}</p>" * 4)
    return "<html><body>" + "".join(parts) + "</body></html>"


def quirewell_best(build, html, css, runs):
    sys.path.insert(0, str(build))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import _quirewell as qw
    from engine_options import new_engine

    best = None
    pdf = b""
    for _ in range(runs):
        engine = new_engine(qw)
        start = time.perf_counter()
        pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, pdf


def page_count(pdf, tmp):
    path = Path(tmp) / "count.pdf"
    path.write_bytes(pdf)
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


def main():
    args = sys.argv[1:]
    runs, pages, with_weasyprint = 3, 500, "--no-weasyprint" not in args
    if "--runs" in args:
        runs = int(args[args.index("--runs") + 1])
    if "--pages" in args:
        pages = int(args[args.index("--pages") + 1])
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in
                                                                               ("--runs", "--pages"))]
    build = Path(positional[0] if positional else os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, css, paged in (("plain", PLAIN_CSS, False), ("paged", PAGED_CSS, True)):
            html = document(pages, paged)
            seconds, pdf = quirewell_best(build, html, css, runs)
            n = page_count(pdf, tmp)
            results[f"quirewell {name}"] = (seconds, n)
            if with_weasyprint and (python := weasyprint_python()):
                styled = html.replace("<html>", f"<html><head><style>{css}</style></head>", 1)
                wp_seconds, _wp_cpu, wp_pdf = weasyprint_best(python, styled, 1, tmp)
                results[f"weasyprint {name}"] = (wp_seconds, page_count(wp_pdf, tmp))
    for name, (seconds, n) in results.items():
        print(f"{name:20s} {n:5d} pages  {seconds:8.3f} s  {1000 * seconds / n:7.2f} ms/page")
    per_page = {k: s / n for k, (s, n) in results.items()}
    print(f"QuireWell paged / plain: {per_page['quirewell paged'] / per_page['quirewell plain']:.2f}")
    if "weasyprint paged" in per_page:
        print(f"WeasyPrint paged / plain: {per_page['weasyprint paged'] / per_page['weasyprint plain']:.2f}")
        print(f"QuireWell / WeasyPrint, paged: {per_page['quirewell paged'] / per_page['weasyprint paged']:.3f}")
    print(json.dumps({k: {"seconds": s, "pages": n} for k, (s, n) in results.items()}))


if __name__ == "__main__":
    main()
