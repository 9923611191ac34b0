"""Render time in process: QuireWell's "PdfEngine.render_pdf" beside WeasyPrint's HTML(...).write_pdf() on the
same HTML and CSS, in the same run, and QuireWell's 100 against 1,000 pages (every stage should be linear, so
the ratio should be 10 within 20%).

Documents: a text document of pixel-sized DejaVu Sans paragraphs (about 100 and 1,000 A4 pages), the same
paragraphs with one bold word each (mixed inline content) and samples/invoice.html. QuireWell takes the CSS through its argument and the DejaVu fonts from a bundle (a fresh
engine per render, so no style cache carries over); WeasyPrint gets the CSS in a <style> element with the same
fonts by @font-face and runs in its own interpreter (the Debian package), timed inside it. Each figure is the
best of the given number of runs; the 100- and 1,000-page renders of the linearity check take turns (a best of
three against one run, or runs far apart, would read the machine's changing load as growth).

With --scaling 250,500,2000 it also renders the text document at those sizes (once each) and prints the time
per page, which stays flat when every stage is linear.

Usage: python3 bench/render_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint] [--no-linearity]
                                       [--scaling N,N,...]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
FONT_FILES = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf")
WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter render "
         "engine layout glyph font kerning break flow box frame river harbour mountain valley winter summer autumn "
         "spring garden window door table chair lamp").split()
TEXT_CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
            "line-height: 18px } p { margin: 0 0 9px } h2 { font-size: 16px; line-height: 24px; margin: 12px 0 6px; "
            "font-weight: bold }")
PARAGRAPHS_PER_PAGE = 14  # about one A4 page of 10 to 90 words per paragraph at 12px in 18px


def text_body(pages, seed=1, bold=False):
    """Paragraphs of 10 to 90 words; with `bold`, one word of each in <b>, which makes it mixed inline content."""
    rnd = random.Random(seed)
    out = []
    for i in range(pages * PARAGRAPHS_PER_PAGE):
        if i % 20 == 0:
            out.append(f"<h2>Section {i // 20 + 1}</h2>")
        words = [rnd.choice(WORDS) for _ in range(rnd.randint(10, 90))]
        if bold:
            k = rnd.randrange(len(words))
            words[k] = f"<b>{words[k]}</b>"
        out.append("<p>" + " ".join(words) + ".</p>")
    return "".join(out)


def font_faces():
    return "".join(
        f"@font-face {{ font-family: 'DejaVu Sans'; font-weight: {w}; src: url({(DEJAVU / n).as_uri()}) }} "
        for w, n in (("normal", FONT_FILES[0]), ("bold", FONT_FILES[1])))


def page_count(pdf_bytes, tmp):
    path = Path(tmp) / "count.pdf"
    path.write_bytes(pdf_bytes)
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


class Ours:
    def __init__(self, build):
        sys.path.insert(0, str(build))
        sys.path.insert(0, str(ROOT / "tests" / "python"))
        import _quirewell
        from engine_options import default_engine_items

        self.qw = _quirewell
        self.items = default_engine_items

    def engine(self):
        qw = self.qw
        engine = qw._dispatch(None, "PdfEngine.new", self.items())
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        for name in FONT_FILES:
            qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        return engine

    def best(self, html, css, runs):
        best, pdf = None, None
        for _ in range(runs):
            engine = self.engine()
            start = time.perf_counter()
            pdf = bytes(self.qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        return best, pdf


WEASYPRINT_TIMER = """
import json, sys, time
import weasyprint
html = open(sys.argv[1], encoding="utf-8").read()
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    pdf = weasyprint.HTML(string=html, base_url=sys.argv[3]).write_pdf()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
open(sys.argv[4], "wb").write(pdf)
print(json.dumps({"seconds": best}))
"""


def weasyprint_python():
    """An interpreter that imports weasyprint: the one running this script, else the Debian package's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and (shutil.which(candidate) or Path(candidate).exists()):
            probe = subprocess.run([candidate, "-c", "import weasyprint"], capture_output=True)
            if probe.returncode == 0:
                return candidate
    return None


def weasyprint_best(python, document, runs, tmp):
    source = Path(tmp) / "doc.html"
    source.write_text(document, encoding="utf-8")
    out = Path(tmp) / "weasyprint.pdf"
    run = subprocess.run([python, "-c", WEASYPRINT_TIMER, str(source), str(runs), str(ROOT / "samples"), str(out)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])["seconds"], out.read_bytes()


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    scaling = []
    if "--scaling" in args:
        i = args.index("--scaling")
        scaling = [int(v) for v in args[i + 1].split(",") if v]
        del args[i:i + 2]
    with_weasyprint = "--no-weasyprint" not in args
    with_linearity = "--no-linearity" not in args
    args = [a for a in args if a not in ("--no-weasyprint", "--no-linearity")]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    ours = Ours(build)
    python = weasyprint_python() if with_weasyprint else None
    if with_weasyprint and python is None:
        print("WeasyPrint is not installed: its column stays empty")

    invoice_html = (ROOT / "samples" / "invoice.html").read_text(encoding="utf-8")
    invoice_css = "\n".join(re.findall(r"<style[^>]*>(.*?)</style>", invoice_html, re.S | re.I))
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        bold_css = TEXT_CSS + " b { font-weight: bold }"
        documents = [("text, 100 pages", f"<html><body>{text_body(100)}</body></html>", TEXT_CSS,
                      f"<html><head><style>{font_faces()}{TEXT_CSS}</style></head><body>{text_body(100)}</body></html>"),
                     ("bold words, 100 pages", f"<html><body>{text_body(100, bold=True)}</body></html>", bold_css,
                      f"<html><head><style>{font_faces()}{bold_css}</style></head>"
                      f"<body>{text_body(100, bold=True)}</body></html>"),
                     ("samples/invoice.html", invoice_html, invoice_css, invoice_html)]
        for label, html, css, their_document in documents:
            seconds, pdf = ours.best(html, css, runs)
            row = {"document": label, "pages": page_count(pdf, tmp), "quirewell_s": seconds}
            if python:
                theirs, their_pdf = weasyprint_best(python, their_document, runs, tmp)
                row.update(weasyprint_s=theirs, weasyprint_pages=page_count(their_pdf, tmp), ratio=theirs / seconds)
            rows.append(row)

        # Linearity: 100 against 1,000 pages.
        if with_linearity:
            # Both sizes the best of the same number of runs, taken in turns: a best of three against a single
            # run, or runs minutes apart, read the shared machine's changing load as growth.
            small_html = f"<html><body>{text_body(100)}</body></html>"
            large_html = f"<html><body>{text_body(1000)}</body></html>"
            small = large = None
            for _ in range(runs):
                seconds, small_pdf = ours.best(small_html, TEXT_CSS, 1)
                small = seconds if small is None else min(small, seconds)
                seconds, large_pdf = ours.best(large_html, TEXT_CSS, 1)
                large = seconds if large is None else min(large, seconds)
            pages_small, pages_large = page_count(small_pdf, tmp), page_count(large_pdf, tmp)

        scaled = []
        for size in scaling:
            seconds, pdf = ours.best(f"<html><body>{text_body(size)}</body></html>", TEXT_CSS, 1)
            scaled.append((page_count(pdf, tmp), seconds))

    print(f"{'document':<22} {'pages':>6} {'QuireWell':>11} {'WeasyPrint':>11} {'pages':>6} {'WeasyPrint/QuireWell':>21}")
    for row in rows:
        theirs = f"{row['weasyprint_s'] * 1000:9.1f}ms" if "weasyprint_s" in row else f"{'-':>11}"
        their_pages = f"{row['weasyprint_pages']:>6}" if "weasyprint_pages" in row else f"{'-':>6}"
        ratio = f"{row['ratio']:20.1f}x" if "ratio" in row else f"{'-':>21}"
        print(f"{row['document']:<22} {row['pages']:>6} {row['quirewell_s'] * 1000:9.1f}ms {theirs} {their_pages} {ratio}")
    for pages, seconds in scaled:
        print(f"QuireWell {pages} pages: {seconds * 1000:.1f} ms, {seconds * 1000 / pages:.2f} ms per page")
    if not with_linearity:
        print("load average (1, 5, 15 min): " + ", ".join(f"{v:.1f}" for v in os.getloadavg()))
        return
    scale = large / small
    verdict = "linear" if 8.0 <= scale * pages_small * 10 / pages_large <= 12.0 else "NOT linear"
    print(f"QuireWell {pages_small} pages: {small * 1000:.1f} ms; {pages_large} pages: {large * 1000:.1f} ms; "
          f"ratio {scale:.2f} for {pages_large / pages_small:.2f}x the pages ({verdict}: 10x within 20%)")
    # The figures are wall-clock times on a shared machine: the load belongs with them.
    print("load average (1, 5, 15 min): " + ", ".join(f"{v:.1f}" for v in os.getloadavg()))


if __name__ == "__main__":
    main()
