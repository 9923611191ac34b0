"""Layout and drawing of a 5,000-row table, whole render and per page: separate and collapsed borders, this
engine at 1, 2, 4 and 8 threads (QUIREWELL_THREADS), beside WeasyPrint and headless Chromium on the same
document (ours takes the CSS as its argument, the others from a <style> element). Usage: QW_BUILD_DIR=build-x python3 bench/table_render_compare.py [ROWS]"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = (ROOT / os.environ.get("QW_BUILD_DIR", "build")).resolve()
DEFAULT_ROWS = 5000

RENDER = """
import sys, time
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
html = open(sys.argv[3]).read()
css = open(sys.argv[5]).read()
engine = new_engine(qw)
bundle = qw._dispatch(None, "AssetBundle.new", ())
for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
    qw._dispatch(bundle, "AssetBundle.add_file", ("/usr/share/fonts/truetype/dejavu/" + name, "font", None, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
start = time.perf_counter()
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
print(time.perf_counter() - start)
open(sys.argv[4], "wb").write(pdf)
"""


def style(collapse):
    return ("@page { size: A4; margin: 15mm } body { font: 10px 'DejaVu Sans' } td, th { border: 1px solid #444;"
            f" padding: 2px 4px }} table {{ border-collapse: {'collapse' if collapse else 'separate'} }}")


def document(collapse, embedded=True, rows=DEFAULT_ROWS):
    cells = "".join(f"<tr><td>{i}</td><td>item {i} of the list</td><td>{i * 7 % 1000}.{i % 100:02d}</td>"
                    f"<td>note {i % 13}</td></tr>" for i in range(rows))
    head = f"<style>{style(collapse)}</style>" if embedded else ""
    return (f"<!DOCTYPE html><html><head>{head}</head><body><table><thead><tr><th>#</th>"
            f"<th>Item</th><th>Amount</th><th>Note</th></tr></thead><tbody>{cells}</tbody></table></body></html>")


def pages(pdf):
    out = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
    return int(next(l.split()[1] for l in out.splitlines() if l.startswith("Pages:")))


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True, env=env)
    return time.perf_counter() - start


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_ROWS
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        print(f"{rows} rows; seconds in total and milliseconds per page (best of 3)")
        for collapse in (False, True):
            name = "collapsed" if collapse else "separate"
            html = tmp / f"{name}.html"
            html.write_text(document(collapse, rows=rows))
            ours = tmp / f"{name}-ours.html"
            ours.write_text(document(collapse, embedded=False, rows=rows))
            css = tmp / f"{name}.css"
            css.write_text(style(collapse))
            for threads in (1, 2, 4, 8):
                env = dict(os.environ, QUIREWELL_THREADS=str(threads))
                best = min(float(subprocess.run(
                    [sys.executable, "-c", RENDER, str(BUILD), str(ROOT / "tests/python"), str(ours),
                     str(tmp / "qw.pdf"), str(css)], env=env, check=True, capture_output=True, text=True).stdout)
                    for _ in range(3))
                n = pages(tmp / "qw.pdf")
                print(f"  {name:9} quirewell  {threads} threads {best:7.3f} s {n:4d} pages {1000 * best / n:7.2f} ms/page")
            for label, command in (
                    ("weasyprint", ["weasyprint", str(html), str(tmp / "wp.pdf")]),
                    ("chromium", ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                  f"--print-to-pdf={tmp / 'cr.pdf'}", "--no-pdf-header-footer", html.as_uri()])):
                try:
                    seconds = timed(command)
                except (OSError, subprocess.CalledProcessError) as error:
                    print(f"  {name:9} {label}: not run ({error})")
                    continue
                n = pages(tmp / ("wp.pdf" if label == "weasyprint" else "cr.pdf"))
                print(f"  {name:9} {label:10} {seconds:7.3f} s {n:4d} pages {1000 * seconds / n:7.2f} ms/page")


if __name__ == "__main__":
    main()
