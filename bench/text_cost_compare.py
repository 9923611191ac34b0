"""CPU time of text renders in process: QuireWell's "PdfEngine.render_pdf" beside WeasyPrint's
HTML(...).write_pdf() on the same documents, in the same run.

Documents (generated with a fixed seed, DejaVu Sans from a bundle, one fresh engine per render):
  - text, 300 pages: pixel-sized paragraphs of 10 to 90 words with a heading every 20 paragraphs;
  - text, 100 pages: the same at a third of the length;
  - bold and italic, 100 pages: the same paragraphs with about one word in eight set in <b> or <i>, which makes
    every paragraph mixed inline content in three faces.
Each figure is the least CPU time (user + system of every thread of the process, so worker threads count) of
the given number of runs; wall time is printed beside it. WeasyPrint runs in its own interpreter and is timed
inside it around write_pdf (in process, interpreter start and import left out, as ours).

A second build can run in the same invocation (--against DIR) so that two builds are compared at the same load:
their renders alternate, and the PDFs' text (pdftotext) must be equal.

Usage: python3 bench/text_cost_compare.py [BUILD_DIR] [--against DIR] [--runs N] [--no-weasyprint]
                                          [--only text300|text100|styled100]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build)
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
FONT_FILES = (("normal", "normal", "DejaVuSans.ttf"), ("bold", "normal", "DejaVuSans-Bold.ttf"),
              ("normal", "italic", "DejaVuSans-Oblique.ttf"), ("bold", "italic", "DejaVuSans-BoldOblique.ttf"))
WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter render "
         "engine layout glyph font kerning break flow box frame river harbour mountain valley winter summer autumn "
         "spring garden window door table chair lamp").split()
CSS = ("@page { size: A4; margin: 2cm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 18px } p { margin: 0 0 9px } h2 { font-size: 16px; line-height: 24px; margin: 12px 0 6px; "
       "font-weight: bold } b { font-weight: bold } i { font-style: italic }")
PARAGRAPHS_PER_PAGE = 14  # about one A4 page of 10 to 90 words per paragraph at 12px in 18px


def body(pages, styled=False, seed=1):
    rnd = random.Random(seed)
    out = []
    for i in range(pages * PARAGRAPHS_PER_PAGE):
        if i % 20 == 0:
            out.append(f"<h2>Section {i // 20 + 1}</h2>")
        words = [rnd.choice(WORDS) for _ in range(rnd.randint(10, 90))]
        if styled:
            for k in range(len(words)):
                roll = rnd.random()
                if roll < 0.06:
                    words[k] = f"<b>{words[k]}</b>"
                elif roll < 0.12:
                    words[k] = f"<i>{words[k]}</i>"
        out.append("<p>" + " ".join(words) + ".</p>")
    return "<html><body>" + "".join(out) + "</body></html>"


DOCUMENTS = {
    "text300": ("text, 300 pages", lambda: body(300)),
    "text100": ("text, 100 pages", lambda: body(100)),
    "styled100": ("bold and italic, 100 pages", lambda: body(100, styled=True)),
}

OURS_TIMER = """
import json, sys, time
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, sys.argv[2])
import _quirewell as qw
from engine_options import default_engine_items
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
fonts = json.loads(sys.argv[5])
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
bundle = qw._dispatch(None, "AssetBundle.new", ())
for path in fonts:
    qw._dispatch(bundle, "AssetBundle.add_file", (path, "font", None, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
cpu, wall = time.process_time(), time.perf_counter()
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
open(sys.argv[6], "wb").write(pdf)
print(json.dumps({"cpu": cpu, "wall": wall}))
"""

WEASYPRINT_TIMER = """
import json, sys, time
import weasyprint
html = open(sys.argv[1], encoding="utf-8").read()
cpu, wall = time.process_time(), time.perf_counter()
pdf = weasyprint.HTML(string=html, base_url=sys.argv[2]).write_pdf()
cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
open(sys.argv[3], "wb").write(pdf)
print(json.dumps({"cpu": cpu, "wall": wall}))
"""


def weasyprint_python():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if Path(candidate).exists() and subprocess.run([candidate, "-c", "import weasyprint"],
                                                       capture_output=True).returncode == 0:
            return candidate
    return None


def run_json(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def ours(build, html_path, css_path, pdf_path):
    # A fresh interpreter per render: no cache of an earlier render carries over, as with a fresh engine.
    fonts = json.dumps([str(DEJAVU / name) for _, _, name in FONT_FILES])
    return run_json([sys.executable, "-c", OURS_TIMER, str(build), str(ROOT / "tests" / "python"), str(html_path),
                     str(css_path), fonts, str(pdf_path)])


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True, text=True, check=True).stdout


def pages(path):
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")))


def main():
    args = sys.argv[1:]

    def option(name, default=None):
        if name in args:
            i = args.index(name)
            value = args[i + 1]
            del args[i:i + 2]
            return value
        return default

    runs = int(option("--runs", "3"))
    against = option("--against")
    only = option("--only")
    with_weasyprint = "--no-weasyprint" not in args
    args = [a for a in args if a != "--no-weasyprint"]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    builds = [("QuireWell", build)] + ([("against", Path(against).resolve())] if against else [])
    python = weasyprint_python() if with_weasyprint else None
    if with_weasyprint and python is None:
        print("WeasyPrint is not installed: its column stays empty")
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        css_path = tmp / "doc.css"
        css_path.write_text(CSS, encoding="utf-8")
        faces = "".join(f"@font-face {{ font-family: 'DejaVu Sans'; font-weight: {w}; font-style: {s}; "
                        f"src: url({(DEJAVU / n).as_uri()}) }} " for w, s, n in FONT_FILES)
        print(f"{'document':<28} {'build':<10} {'pages':>5} {'CPU':>9} {'wall':>9}")
        for key, (label, make) in DOCUMENTS.items():
            if only and key != only:
                continue
            html = make()
            html_path = tmp / f"{key}.html"
            html_path.write_text(html, encoding="utf-8")
            best = {}
            texts = {}
            for _ in range(runs):
                for name, path in builds:
                    pdf_path = tmp / f"{key}-{name}.pdf"
                    figure = ours(path, html_path, css_path, pdf_path)
                    old = best.get(name)
                    if old is None or figure["cpu"] < old["cpu"]:
                        best[name] = figure
                    texts[name] = pdf_path
            for name, _ in builds:
                figure = best[name]
                print(f"{label:<28} {name:<10} {pages(texts[name]):>5} {figure['cpu'] * 1000:7.0f}ms "
                      f"{figure['wall'] * 1000:7.0f}ms")
            if against:
                same = pdf_text(texts["QuireWell"]) == pdf_text(texts["against"])
                ratio = best["against"]["cpu"] / best["QuireWell"]["cpu"]
                print(f"{'':<28} against/QuireWell CPU {ratio:.2f}x; PDF text {'equal' if same else 'DIFFERS'}")
            if python:
                their_html = tmp / f"{key}-weasyprint.html"
                their_html.write_text(html.replace("<html>", f"<html><head><style>{faces}{CSS}</style></head>", 1),
                                      encoding="utf-8")
                their = None
                for _ in range(runs):
                    figure = run_json([python, "-c", WEASYPRINT_TIMER, str(their_html), str(ROOT / "samples"),
                                       str(tmp / "weasyprint.pdf")])
                    their = figure if their is None or figure["cpu"] < their["cpu"] else their
                ratio = their["cpu"] / best["QuireWell"]["cpu"]
                print(f"{label:<28} {'WeasyPrint':<10} {pages(tmp / 'weasyprint.pdf'):>5} {their['cpu'] * 1000:7.0f}ms "
                      f"{their['wall'] * 1000:7.0f}ms  (WeasyPrint/QuireWell CPU {ratio:.1f}x)")
    # The figures come from a shared machine: the load belongs with them.
    print("load average before (1, 5, 15 min): " + ", ".join(f"{v:.1f}" for v in load_before))
    print("load average after  (1, 5, 15 min): " + ", ".join(f"{v:.1f}" for v in os.getloadavg()))


if __name__ == "__main__":
    main()
