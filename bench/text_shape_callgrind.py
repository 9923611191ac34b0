"""Instructions per page of text renders under callgrind: one build beside another, on the documents of
text_cost_compare.py (100 pages of paragraphs; the same with about one word in eight in <b> or <i>).

Each figure is the instruction count (callgrind's Ir, every thread of the process) of a fresh interpreter that
renders the document, less that of the same interpreter doing everything but the render (import, engine, font
bundle), divided by the page count. Instruction counts do not depend on the machine's load, so two builds can be
compared on a busy machine; the PDFs of both builds must be byte-identical or, where the builds write page
content differently, give the same text (pdftotext -layout).

Usage: python3 bench/text_shape_callgrind.py BUILD_DIR [--against DIR] [--only text100|styled100]
"""

import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from text_cost_compare import CSS, DEJAVU, FONT_FILES, ROOT, body  # noqa: E402

DOCUMENTS = {
    "text100": ("text, 100 pages", lambda: body(100)),
    "styled100": ("bold and italic, 100 pages", lambda: body(100, styled=True)),
}

SCRIPT = """
import json, sys
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, sys.argv[2])
import _quirewell as qw
from engine_options import default_engine_items
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
bundle = qw._dispatch(None, "AssetBundle.new", ())
for path in json.loads(sys.argv[5]):
    qw._dispatch(bundle, "AssetBundle.add_file", (path, "font", None, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
if sys.argv[6] != "-":
    open(sys.argv[6], "wb").write(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
"""


def instructions(build, html_path, css_path, pdf_path, tmp):
    out = tmp / "callgrind.out"
    fonts = json.dumps([str(DEJAVU / name) for _, _, name in FONT_FILES])
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + str(out), sys.executable, "-c",
                    SCRIPT, str(build), str(ROOT / "tests" / "python"), str(html_path), str(css_path), fonts,
                    str(pdf_path)], check=True, capture_output=True)
    total = 0
    for line in out.read_text().splitlines():
        if match := re.match(r"(summary|totals):\s+(\d+)", line):
            total = int(match.group(2))
    out.unlink()
    return total


def page_text(path):
    return subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True, check=True).stdout


def pages(path):
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")))


def main():
    args = sys.argv[1:]

    def option(name):
        if name in args:
            i = args.index(name)
            value = args[i + 1]
            del args[i:i + 2]
            return value
        return None

    against = option("--against")
    only = option("--only")
    if not args:
        print(__doc__)
        return 2
    builds = [("build", Path(args[0]).resolve())] + ([("against", Path(against).resolve())] if against else [])
    status = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        css_path = tmp / "doc.css"
        css_path.write_text(CSS, encoding="utf-8")
        # Setting up does not depend on the document: measured once per build.
        setup = {name: instructions(build, css_path, css_path, "-", tmp) for name, build in builds}
        print(f"{'document':<28} {'build':<8} {'pages':>5} {'instructions/page':>18}")
        for key, (label, make) in DOCUMENTS.items():
            if only and key != only:
                continue
            html_path = tmp / f"{key}.html"
            html_path.write_text(make(), encoding="utf-8")
            per_page = {}
            pdfs = {}
            for name, build in builds:
                pdfs[name] = tmp / f"{key}-{name}.pdf"
                rendered = instructions(build, html_path, css_path, pdfs[name], tmp)
                count = pages(pdfs[name])
                per_page[name] = (rendered - setup[name]) / count
                print(f"{label:<28} {name:<8} {count:>5} {per_page[name]:>18,.0f}")
            if against:
                same = pdfs["build"].read_bytes() == pdfs["against"].read_bytes()
                # A change of the content bytes (how text is written) may keep what the page says: then the
                # PDFs' text is the same.
                same_text = same or page_text(pdfs["build"]) == page_text(pdfs["against"])
                change = per_page["build"] / per_page["against"] - 1
                verdict = "identical" if same else ("same text (pdftotext)" if same_text else "DIFFER")
                print(f"{'':<28} build against other: {change:+.1%} instructions per page; PDFs {verdict}")
                status = status if same_text else 1
    return status


if __name__ == "__main__":
    sys.exit(main())
