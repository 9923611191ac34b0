"""Peak memory and time of whole-process renders of one-page documents with large style sheets, QuireWell beside
WeasyPrint on the same document: a style sheet's cost should grow with what its rules declare, not with the number
of properties the engine knows.

Cases (generated with a fixed seed, so every run renders the same bytes):
  rules-100k   100,000 one-declaration class rules (about 1.9 MB of CSS), a few of which match the page
  rules-1m     1,000,000 such rules (about 20 MB)
  real-sheet   about 4.6 MB of varied rules as real style sheets hold them: compound selectors, shorthands,
               several declarations per rule, @media blocks, custom properties and var()
  border-100k  100,000 one-line border-top-width rules: a block that sets one side of one border family costs
               that side's declaration, not the fields of every side
  color-100k   100,000 one-line color rules, the smallest group, beside it
  text-100     the 100-page text document of bench/render_compare.py (DejaVu Sans from a bundle), for the
               memory and time of an ordinary render; its render time inside the process is printed too (best of
               --runs renders, each in a fresh process, builds taking turns)

Each render runs in a fresh process under `/usr/bin/time -v`; the figures are the process's maximum resident set
size and wall time (interpreter start and module import included). QuireWell gets the CSS through its argument;
WeasyPrint gets it in a <style> element of the same document.

Usage: python3 bench/style_memory.py [BUILD_DIR] [--cases rules-100k,real-sheet] [--no-weasyprint]
                                     [--baseline DIR_WITH_MODULE] [--runs N]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; --baseline renders with another build's module too, for a
       before/after comparison in the same run)
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from render_compare import DEJAVU, FONT_FILES, TEXT_CSS, font_faces, text_body  # noqa: E402

PAGE_HTML = ("<!DOCTYPE html><html><head><title>Style sheet load</title></head><body>"
             "<h1 class='c1 title'>A one-page document</h1>"
             + "".join(f"<p class='c{i * 7} lead'>Paragraph {i} of a page whose style sheet is far larger than its "
                       f"text: the cost of the sheet shows in isolation.</p>" for i in range(12))
             + "<ul class='c5'><li class='c11'>one</li><li>two</li></ul></body></html>")

COLORS = ("red", "navy", "#333", "#1a2b3c", "rgb(10, 20, 30)", "rgba(0, 0, 0, .5)", "teal", "hsl(120 50% 40%)")
LENGTHS = ("0", "1px", "2px", "4px", "8px", "12px", "1em", "1.5em", "2rem", "50%", "10pt", "auto")


def one_declaration_rules(count, seed=7):
    """`count` rules `.cN{prop:value}` of one declaration each, the way a utility-class sheet is written."""
    rnd = random.Random(seed)
    props = (("color", COLORS), ("margin-top", LENGTHS), ("padding", LENGTHS), ("width", LENGTHS),
             ("font-size", ("10px", "12px", "1.2em", "small", "large")), ("display", ("block", "none", "flex")),
             ("background-color", COLORS), ("border-width", LENGTHS))
    out = []
    for i in range(count):
        name, values = props[rnd.randrange(len(props))]
        out.append(f".c{i}{{{name}:{rnd.choice(values)}}}")
    return "\n".join(out)


def one_property_rules(count, prop, values):
    """`count` rules `.cN{prop:value}` setting the one property, each on a line of its own."""
    return "\n".join(f".c{i}{{{prop}:{values[i % len(values)]}}}" for i in range(count))


def real_sheet(target_bytes, seed=11):
    """Varied rules of a real style sheet (framework-like) up to about `target_bytes`."""
    rnd = random.Random(seed)
    tags = ("div", "p", "a", "span", "li", "ul", "h1", "h2", "h3", "table", "td", "th", "img", "section", "nav")
    decls = (
        lambda: f"color: {rnd.choice(COLORS)}",
        lambda: f"background: {rnd.choice(COLORS)} url(img{rnd.randrange(99)}.png) no-repeat center / cover",
        lambda: f"margin: {rnd.choice(LENGTHS)} {rnd.choice(LENGTHS)}",
        lambda: f"padding: {rnd.choice(LENGTHS)} {rnd.choice(LENGTHS)} {rnd.choice(LENGTHS)}",
        lambda: f"border: {rnd.choice(LENGTHS[:6])} {rnd.choice(('solid', 'dashed', 'dotted'))} {rnd.choice(COLORS)}",
        lambda: f"border-radius: {rnd.choice(LENGTHS[:7])}",
        lambda: f"font: {rnd.choice(('italic ', 'bold ', ''))}{rnd.choice(('12px', '1em', '14pt'))}/1.4 "
                f"{rnd.choice(('Helvetica', 'Georgia, serif', 'system-ui, sans-serif'))}",
        lambda: f"display: {rnd.choice(('block', 'inline-block', 'flex', 'grid', 'none', 'table-cell'))}",
        lambda: f"width: calc({rnd.randrange(1, 100)}% - {rnd.choice(LENGTHS[:6])})",
        lambda: f"max-width: {rnd.randrange(100, 1400)}px",
        lambda: f"box-shadow: 0 {rnd.randrange(8)}px {rnd.randrange(20)}px rgba(0, 0, 0, .{rnd.randrange(1, 9)})",
        lambda: f"transition: opacity .{rnd.randrange(1, 9)}s ease-in-out",
        lambda: f"transform: translate({rnd.randrange(-50, 50)}px, {rnd.randrange(-50, 50)}px) "
                f"rotate({rnd.randrange(360)}deg)",
        lambda: f"text-decoration: underline {rnd.choice(COLORS)}",
        lambda: f"line-height: {rnd.choice(('1.2', '1.5', '20px', 'normal'))}",
        lambda: f"flex: {rnd.randrange(3)} {rnd.randrange(3)} {rnd.choice(LENGTHS)}",
        lambda: f"grid-template-columns: repeat({rnd.randrange(1, 12)}, 1fr)",
        lambda: f"position: {rnd.choice(('relative', 'absolute', 'sticky'))}; top: {rnd.choice(LENGTHS)}",
        lambda: f"z-index: {rnd.randrange(100)}",
        lambda: f"opacity: .{rnd.randrange(10)}",
        lambda: f"--tone-{rnd.randrange(50)}: {rnd.choice(COLORS)}",
        lambda: f"color: var(--tone-{rnd.randrange(50)}, {rnd.choice(COLORS)})",
        lambda: f"overflow: {rnd.choice(('hidden', 'auto', 'visible'))}",
        lambda: f"text-align: {rnd.choice(('left', 'center', 'right', 'justify'))}",
        lambda: f"white-space: {rnd.choice(('nowrap', 'pre-wrap', 'normal'))}",
        lambda: f"font-weight: {rnd.choice(('400', '600', 'bold'))} !important",
    )

    def selector():
        parts = []
        for _ in range(rnd.randint(1, 3)):
            part = rnd.choice(tags) if rnd.random() < 0.3 else ""
            part += "".join(f".k{rnd.randrange(5000)}" for _ in range(rnd.randint(0 if part else 1, 2)))
            if rnd.random() < 0.15:
                part += rnd.choice((":hover", ":first-child", ":not(.x)", "::before", ":nth-child(2n+1)"))
            parts.append(part)
        return rnd.choice((" ", " > ", " + ")).join(parts)

    out, size = [], 0
    while size < target_bytes:
        sels = ", ".join(selector() for _ in range(rnd.randint(1, 3)))
        body = "; ".join(rnd.choice(decls)() for _ in range(rnd.randint(2, 8)))
        rule = f"{sels} {{ {body} }}"
        if rnd.random() < 0.08:
            rule = f"@media (min-width: {rnd.randrange(300, 1400)}px) {{ {rule} }}"
        out.append(rule)
        size += len(rule) + 1
    return "\n".join(out)


QW_DRIVER = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, sys.argv[2])
import _quirewell as qw
from engine_options import default_engine_items
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
if len(sys.argv) > 5:
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for path in sys.argv[5:]:
        qw._dispatch(bundle, "AssetBundle.add_file", (path, "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
try:
    start = time.perf_counter()
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
    print("ok", len(pdf), "bytes, render %.3f s" % (time.perf_counter() - start))
except BaseException as error:
    print("error", type(error).__name__, str(error)[:200])
"""

WEASYPRINT_DRIVER = r"""
import sys
import weasyprint
doc = open(sys.argv[1], encoding="utf-8").read()
pdf = weasyprint.HTML(string=doc).write_pdf()
print("ok", len(pdf))
"""


def timed(argv):
    """(max RSS in MB, wall seconds, last stdout line) of one process run under /usr/bin/time -v."""
    run = subprocess.run(["/usr/bin/time", "-v"] + argv, capture_output=True, text=True)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", run.stderr)
    seconds = None
    if wall:
        seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    lines = run.stdout.strip().splitlines()
    status = lines[-1] if lines else f"no output (exit {run.returncode}): {run.stderr.strip()[-200:]}"
    return (int(rss.group(1)) / 1024 if rss else None), seconds, status


def weasyprint_python():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if shutil.which(candidate) or Path(candidate).exists():
            if subprocess.run([candidate, "-c", "import weasyprint"], capture_output=True).returncode == 0:
                return candidate
    return None


def main():
    args = sys.argv[1:]
    cases = ["rules-100k", "rules-1m", "real-sheet"]
    if "--cases" in args:
        i = args.index("--cases")
        cases = args[i + 1].split(",")
        del args[i:i + 2]
    baseline = None
    if "--baseline" in args:
        i = args.index("--baseline")
        baseline = Path(args[i + 1]).resolve()
        del args[i:i + 2]
    runs = 1
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    with_weasyprint = "--no-weasyprint" not in args
    args = [a for a in args if a != "--no-weasyprint"]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build"))
    if not build.is_absolute():
        build = ROOT / build
    wp = weasyprint_python() if with_weasyprint else None

    generators = {
        "rules-100k": lambda: one_declaration_rules(100_000),
        "rules-1m": lambda: one_declaration_rules(1_000_000),
        "real-sheet": lambda: real_sheet(4_600_000),
        "border-100k": lambda: one_property_rules(100_000, "border-top-width", LENGTHS[:6]),
        "color-100k": lambda: one_property_rules(100_000, "color", COLORS),
        "text-100": lambda: TEXT_CSS,
    }
    print(f"{'case':<12} {'css MB':>7}  {'engine':<10} {'peak RSS MB':>11} {'wall s':>7}  result")
    with tempfile.TemporaryDirectory() as tmp:
        for case in cases:
            html_path = Path(tmp) / f"{case}.html"
            page = PAGE_HTML if case != "text-100" else f"<html><body>{text_body(100)}</body></html>"
            html_path.write_text(page, encoding="utf-8")
            fonts = [str(DEJAVU / name) for name in FONT_FILES] if case == "text-100" else []
            css = generators[case]()
            css_path = Path(tmp) / f"{case}.css"
            css_path.write_text(css, encoding="utf-8")
            size = f"{len(css.encode()) / 1e6:7.2f}"
            builds = [("quirewell", build)] + ([("baseline", baseline)] if baseline else [])
            for run in range(runs):
                for label, where in builds:
                    rss, wall, status = timed([sys.executable, "-c", QW_DRIVER, str(where),
                                               str(ROOT / "tests" / "python"), str(html_path), str(css_path)] + fonts)
                    print(f"{case:<12} {size}  {label:<10} {rss:11.0f} {wall:7.2f}  {status}", flush=True)
            if wp and case != "rules-1m":
                doc_path = Path(tmp) / f"{case}-weasyprint.html"
                if case == "text-100":
                    document = (f"<html><head><style>{font_faces()}{css}</style></head>"
                                f"<body>{text_body(100)}</body></html>")
                else:
                    document = PAGE_HTML.replace("</head>", f"<style>{css}</style></head>")
                doc_path.write_text(document, encoding="utf-8")
                rss, wall, status = timed([wp, "-c", WEASYPRINT_DRIVER, str(doc_path)])
                print(f"{case:<12} {size}  {'weasyprint':<10} {rss:11.0f} {wall:7.2f}  {status}", flush=True)


if __name__ == "__main__":
    main()
