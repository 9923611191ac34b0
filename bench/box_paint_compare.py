"""Peak memory and CPU time of two builds on documents of many boxes: a 100-page text document (one block box
per paragraph) and a 5,000-row table with separate and with collapsed borders (a box per cell). Each render
runs in a fresh interpreter; the figures are the least of the runs: CPU time of the render (user + system of
every thread) and the process's peak resident set (ru_maxrss, so the interpreter and the module count too; the
interpreter alone is printed for reference). The two builds alternate so they share the machine's load, and
their PDFs must be byte-identical.

Usage: python3 bench/box_paint_compare.py NEW_BUILD_DIR OLD_BUILD_DIR [--runs N]
"""

import json
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(Path(__file__).resolve().parent))

_ARGS, sys.argv[1:] = sys.argv[1:], []  # table_render_compare reads its row count from the command line
from table_render_compare import document as table_document  # noqa: E402
from table_render_compare import style as table_style  # noqa: E402
from text_cost_compare import CSS as TEXT_CSS  # noqa: E402
from text_cost_compare import body as text_body  # noqa: E402

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")

RENDER = """
import json, resource, sys, time
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
engine = new_engine(qw)
bundle = qw._dispatch(None, "AssetBundle.new", ())
for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"):
    qw._dispatch(bundle, "AssetBundle.add_file", ("/usr/share/fonts/truetype/dejavu/" + name, "font", None, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
cpu = time.process_time()
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
cpu = time.process_time() - cpu
open(sys.argv[5], "wb").write(pdf)
print(json.dumps({"cpu": cpu, "peak_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "base_kb": before}))
"""


def render(build, html, css, pdf):
    out = subprocess.run([sys.executable, "-c", RENDER, str(build), str(ROOT / "tests" / "python"), str(html),
                          str(css), str(pdf)], capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    args = list(_ARGS)
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    builds = {"new": Path(args[0]).resolve(), "old": Path(args[1]).resolve()}
    documents = {
        "text, 100 pages": (text_body(100), TEXT_CSS),
        "table 5,000 rows, separate": (table_document(False, embedded=False), table_style(False)),
        "table 5,000 rows, collapsed": (table_document(True, embedded=False), table_style(True)),
    }
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        print(f"least of {runs} runs: render CPU seconds, whole-process peak RSS in MB")
        for label, (html_text, css_text) in documents.items():
            html, css = tmp / "doc.html", tmp / "doc.css"
            html.write_text(html_text, encoding="utf-8")
            css.write_text(css_text, encoding="utf-8")
            best = {name: None for name in builds}
            for _ in range(runs):
                for name, build in builds.items():
                    got = render(build, html, css, tmp / f"{name}.pdf")
                    old = best[name]
                    best[name] = got if old is None else {
                        "cpu": min(old["cpu"], got["cpu"]), "peak_kb": min(old["peak_kb"], got["peak_kb"]),
                        "base_kb": min(old["base_kb"], got["base_kb"])}
                same = (tmp / "new.pdf").read_bytes() == (tmp / "old.pdf").read_bytes()
                failed = failed or not same
            new, old = best["new"], best["old"]
            print(f"  {label:30} new {new['cpu']:6.3f} s {new['peak_kb'] / 1024:7.1f} MB   "
                  f"old {old['cpu']:6.3f} s {old['peak_kb'] / 1024:7.1f} MB   "
                  f"(before the render {new['base_kb'] / 1024:.1f} MB){'' if same else '   PDFs DIFFER'}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
