"""Render time in process: QuireWell's "PdfEngine.render_pdf" beside WeasyPrint's HTML(...).write_pdf() on the
same HTML and CSS, in the same run, and QuireWell's 100 against 1,000 pages (every stage should be linear, so
the ratio should be 10 within 20%).

Documents: a text document of pixel-sized DejaVu Sans paragraphs (about 100 and 1,000 A4 pages), the same
paragraphs with one bold word each (mixed inline content), samples/invoice.html and 20 pictures (ten 1600 x 1200
JPEG photos and ten 800 x 600 PNGs, half of them with alpha, made with a fixed seed, read from files). Each row
gives the wall time of the render call and the CPU time of the whole process during it (worker threads count);
WeasyPrint's CPU time is its interpreter's process time. With --large the 1,000-page text document is a row of
its own beside WeasyPrint (one WeasyPrint run: it takes minutes). QuireWell takes the CSS through its argument and the DejaVu fonts from a bundle (a fresh
engine per render, so no style cache carries over); WeasyPrint gets the CSS in a <style> element with the same
fonts by @font-face and runs in its own interpreter (the Debian package), timed inside it. Each figure is the
best of the given number of runs; the 100- and 1,000-page renders of the linearity check take turns (a best of
three against one run, or runs far apart, would read the machine's changing load as growth).

With --scaling 250,500,2000 it also renders the text document at those sizes (once each) and prints the time
per page, which stays flat when every stage is linear.

Usage: python3 bench/render_compare.py [BUILD_DIR] [--runs N] [--no-weasyprint] [--no-linearity] [--large]
                                       [--scaling N,N,...]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import random
import re
import resource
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
        return self.best_with_cpu(html, css, runs)[0::2]

    def best_with_cpu(self, html, css, runs):
        """(least wall time, least CPU time of the process, every thread counted, PDF) over `runs` renders."""
        best, best_cpu, pdf = None, None, None
        for _ in range(runs):
            engine = self.engine()
            start, start_cpu = time.perf_counter(), process_cpu()
            pdf = bytes(self.qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
            elapsed, cpu = time.perf_counter() - start, process_cpu() - start_cpu
            best = elapsed if best is None else min(best, elapsed)
            best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        return best, best_cpu, pdf


def process_cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def image_files(tmp):
    """20 pictures made with a fixed seed: ten 1600 x 1200 JPEG photos, ten 800 x 600 PNGs (half with alpha)."""
    import numpy as np
    from PIL import Image

    rng = np.random.default_rng(5)
    paths = []
    for i in range(10):
        y, x = np.mgrid[0:1200, 0:1600]
        base = np.stack([(x * (i + 1) / 7) % 256, (y / 5 + i * 20) % 256, ((x + y) / 9) % 256], -1)
        photo = np.clip(base + rng.normal(0, 12, (1200, 1600, 3)), 0, 255).astype(np.uint8)
        Image.fromarray(photo).save(Path(tmp) / f"photo{i}.jpg", quality=88)
        small = Image.fromarray(photo).resize((800, 600))
        if i % 2:
            alpha = (((x[::2, ::2] + y[::2, ::2]) / 6) % 256).astype(np.uint8)
            small = Image.fromarray(np.dstack([np.asarray(small), alpha]), "RGBA")
        small.save(Path(tmp) / f"pic{i}.png")
        paths += [Path(tmp) / f"photo{i}.jpg", Path(tmp) / f"pic{i}.png"]
    return paths


def images_body(paths):
    return "".join(f'<h2>Picture {k}</h2><p>Caption of picture {k}.</p><img src="{p}" style="width: 14cm">'
                   for k, p in enumerate(paths))


WEASYPRINT_TIMER = """
import json, sys, time
import weasyprint
html = open(sys.argv[1], encoding="utf-8").read()
best = best_cpu = None
for _ in range(int(sys.argv[2])):
    start, start_cpu = time.perf_counter(), time.process_time()
    pdf = weasyprint.HTML(string=html, base_url=sys.argv[3]).write_pdf()
    elapsed, cpu = time.perf_counter() - start, time.process_time() - start_cpu
    best = elapsed if best is None else min(best, elapsed)
    best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
open(sys.argv[4], "wb").write(pdf)
print(json.dumps({"seconds": best, "cpu": best_cpu}))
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
    figures = json.loads(run.stdout.strip().splitlines()[-1])
    return figures["seconds"], figures["cpu"], out.read_bytes()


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
    with_large = "--large" in args
    args = [a for a in args if a not in ("--no-weasyprint", "--no-linearity", "--large")]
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
        pictures = image_files(tmp)
        images_css = "@page { size: A4; margin: 2cm } body { font-family: 'DejaVu Sans' }"
        documents.append(("20 images", f"<html><body>{images_body(pictures)}</body></html>", images_css,
                          f"<html><head><style>{font_faces()}{images_css}</style></head>"
                          f"<body>{images_body(p.as_uri() for p in pictures)}</body></html>"))
        if with_large:
            documents.append(("text, 1,000 pages", f"<html><body>{text_body(1000)}</body></html>", TEXT_CSS,
                              f"<html><head><style>{font_faces()}{TEXT_CSS}</style></head>"
                              f"<body>{text_body(1000)}</body></html>"))
        for label, html, css, their_document in documents:
            seconds, cpu, pdf = ours.best_with_cpu(html, css, runs)
            row = {"document": label, "pages": page_count(pdf, tmp), "quirewell_s": seconds, "quirewell_cpu": cpu}
            if python:
                # The 1,000-page document takes WeasyPrint minutes: one run.
                their_runs = 1 if "1,000" in label else runs
                theirs, their_cpu, their_pdf = weasyprint_best(python, their_document, their_runs, tmp)
                row.update(weasyprint_s=theirs, weasyprint_cpu=their_cpu, weasyprint_pages=page_count(their_pdf, tmp),
                           ratio=theirs / seconds, cpu_ratio=their_cpu / cpu)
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

    print("wall time of the render call, and CPU time of the process over it (worker threads included)")
    print(f"{'document':<22} {'pages':>6} {'QuireWell wall':>15} {'cpu':>10} {'WeasyPrint wall':>16} {'cpu':>10} "
          f"{'pages':>6} {'wall ratio':>11} {'cpu ratio':>10}")
    for row in rows:
        theirs = (f"{row['weasyprint_s'] * 1000:14.1f}ms {row['weasyprint_cpu'] * 1000:8.1f}ms"
                  if "weasyprint_s" in row else f"{'-':>16} {'-':>10}")
        their_pages = f"{row['weasyprint_pages']:>6}" if "weasyprint_pages" in row else f"{'-':>6}"
        ratio = (f"{row['ratio']:10.1f}x {row['cpu_ratio']:9.1f}x" if "ratio" in row else f"{'-':>11} {'-':>10}")
        print(f"{row['document']:<22} {row['pages']:>6} {row['quirewell_s'] * 1000:13.1f}ms "
              f"{row['quirewell_cpu'] * 1000:8.1f}ms {theirs} {their_pages} {ratio}")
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
