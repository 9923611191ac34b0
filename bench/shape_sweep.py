"""Shape sweep: many document shapes, each as a user would write it, rendered at N and 4N in fresh processes; the
ratio of the two render CPU times shows which shapes cost more than their size (linear work gives about 4, a
quadratic loop 16). Beside bench/growth_pairs.py (N and 2N, with memory), this one covers more shapes at a
larger step, so a super-linear cost stands out on a loaded machine.

Every shape is a function of N that returns (html, css, mode); the mode names the call:
  pdf      "PdfEngine.render_pdf"
  tagged   the same with the "tagged" profile (the structure tree is written)
  images   "PdfEngine.render_image_pages" at 24 dpi
  reflow   "PdfEngine.compile_pdf" once, then "CompiledDocument.render_pdf_reflow_bindings" over N records (only
           that call is timed)

Usage: python3 bench/shape_sweep.py [BUILD_DIR ...] [--shapes a,b] [--scale K] [--runs R] [--step S] [--callgrind]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; give two, e.g. /work/base/build build, to set a baseline
       beside the build; --scale multiplies every N; --runs renders each size R times, the sizes taking turns,
       and keeps the least CPU time; --step is the growth factor, default 4; --callgrind counts instructions
       instead, once a size: callgrind's Ir of every thread of the process, less that of the same process doing
       everything but the render, so the ratio does not depend on the machine's load; about 50 times slower)
A shape whose ratio passes 6 at a step of 4 is marked "SUPER".
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WORDS = ("lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do")
PNG = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAFElEQVR4nGP8z8DAwMDAxMDAwAAAGRwC"
       "Bo4Ft7QAAAAASUVORK5CYII=")


def words(i, count):
    return " ".join(WORDS[(i * 7 + k) % 10] for k in range(count))


def doc(body, css="", mode="pdf"):
    return f"<!DOCTYPE html><html><body>{body}</body></html>", css, mode


def paras(n, count=12):
    return "".join(f"<p>para {i} {words(i, count)}</p>" for i in range(n))


def table(rows, head="", caption=""):
    return f"<table>{caption}{head}{rows}</table>"


SHAPES = {
    # tables
    "table-columns": (lambda n: doc(table("".join("<tr>" + "".join(f"<td>{r}.{c}</td>" for c in range(n)) + "</tr>"
                                                  for r in range(4)))), 100),
    "table-tbodies": (lambda n: doc(table("".join(f"<tbody><tr><td>row {i}</td><td>{words(i, 3)}</td></tr></tbody>"
                                                  for i in range(n)))), 500),
    "table-thead": (lambda n: doc(table("<tbody>" + "".join(f"<tr><td>row {i}</td><td>{words(i, 3)}</td></tr>"
                                                            for i in range(n)) + "</tbody>",
                                        head="<thead><tr><th>Name</th><th>Value</th></tr></thead>"
                                             "<tfoot><tr><td>total</td><td>x</td></tr></tfoot>")), 500),
    "table-rowspan": (lambda n: doc(table(f"<tr><td rowspan={n}>span</td><td>row 0</td></tr>" +
                                          "".join(f"<tr><td>row {i} {words(i, 3)}</td></tr>" for i in range(1, n)))),
                      500),
    "table-rowspan5": (lambda n: doc(table("".join((f"<tr><td rowspan=5>group {i}</td>" if i % 5 == 0 else "<tr>") +
                                                   f"<td>row {i} {words(i, 3)}</td></tr>" for i in range(n)))), 500),
    "table-captions": (lambda n: doc("".join(table(f"<tr><td>{i}</td><td>cell</td></tr>",
                                                   caption=f"<caption>Table {i} {words(i, 6)}</caption>")
                                             for i in range(n))), 300),
    "table-collapse": (lambda n: doc(table("".join(f"<tr><td>row {i}</td><td>{words(i, 3)}</td></tr>"
                                                   for i in range(n))),
                                     "table { border-collapse: collapse } td { border: 1px solid }"), 500),
    "table-collapse-span": (lambda n: doc(table("".join((f"<tr><td rowspan=5>group {i}</td>" if i % 5 == 0 else
                                                         "<tr>") + f"<td>row {i} {words(i, 3)}</td></tr>"
                                                        for i in range(n))),
                                          "table { border-collapse: collapse } td { border: 1px solid }"), 500),
    "table-cell-paras": (lambda n: doc(table("<tr><td>" + paras(n, 8) + "</td><td>side</td></tr>")), 200),
    "table-cell-pre": (lambda n: doc(table("<tr><td><pre>" + "\n".join(f"{i} {words(i, 6)}" for i in range(n)) +
                                           "</pre></td><td>side</td></tr>")), 1000),
    "table-in-li": (lambda n: doc("<ul><li>item " + table("".join(f"<tr><td>row {i}</td><td>{words(i, 3)}</td></tr>"
                                                                  for i in range(n))) + "</li></ul>"), 500),
    # deep nesting (N levels, each holding a word)
    "deep-div": (lambda n: doc("<div>x " * n + "</div>" * n), 500),
    "deep-span": (lambda n: doc("<p>" + "<span>x " * n + "</span>" * n + "</p>"), 500),
    "deep-blockquote": (lambda n: doc("<blockquote>x " * n + "</blockquote>" * n, "blockquote { margin: 0 0 0 1px }"),
                        500),
    "deep-table": (lambda n: doc("<table><tr><td>x " * n + "</td></tr></table>" * n), 500),
    "deep-ul": (lambda n: doc("<ul><li>x " * n + "</li></ul>" * n, "ul { padding-left: 1px }"), 500),
    "deep-ol": (lambda n: doc("<ol><li>x " * n + "</li></ol>" * n, "ol { padding-left: 1px }"), 500),
    "deep-dl": (lambda n: doc("<dl><dt>term</dt><dd>x " * n + "</dd></dl>" * n, "dd { margin-left: 1px }"), 500),
    "deep-bi": (lambda n: doc("<p>" + "".join("<b>x " if i % 2 else "<i>y " for i in range(n)) +
                              "".join("</b>" if i % 2 else "</i>" for i in reversed(range(n))) + "</p>"), 500),
    # outlines, ids, links, tables of contents
    "headings": (lambda n: doc("".join(f"<h2>Heading {i}</h2><p>{words(i, 10)}</p>" for i in range(n))), 500),
    "headings-tagged": (lambda n: doc("".join(f"<h2>Heading {i}</h2><p>{words(i, 10)}</p>" for i in range(n)),
                                      mode="tagged"), 300),
    "internal-links": (lambda n: doc("".join(f"<p id=p{i}>para {i} <a href='#p{(i * 37) % n}'>see {(i * 37) % n}</a>"
                                             f"</p>" for i in range(n))), 500),
    "toc": (lambda n: doc("<ul class=toc>" + "".join(f"<li><a href='#h{i}'>Chapter {i}</a></li>" for i in range(n)) +
                          "</ul>" + "".join(f"<h2 id=h{i}>Chapter {i}</h2><p>{words(i, 10)}</p>" for i in range(n)),
                          ".toc a::after { content: leader('.') target-counter(attr(href), page) }"), 300),
    "external-links": (lambda n: doc("".join(f"<p><a href='https://example.com/{i}'>link {i}</a> {words(i, 6)}</p>"
                                             for i in range(n))), 500),
    # footnotes, running content, named strings and pages, counters
    "footnotes": (lambda n: doc("".join(f"<p>para {i} {words(i, 20)}<span class=fn>note {i} {words(i, 5)}</span>"
                                        f" {words(i + 1, 10)}</p>" for i in range(n)), ".fn { float: footnote }"),
                  300),
    "running-header": (lambda n: doc("".join(f"<div class=h>Header {i}</div><h2>Part {i}</h2>{paras(8)}"
                                             for i in range(n)),
                                     ".h { position: running(hdr) } h2 { break-before: page }"
                                     " @page { @top-center { content: element(hdr) } }"), 50),
    "string-set": (lambda n: doc("".join(f"<h2>Part {i}</h2><p>{words(i, 30)}</p>" for i in range(n)),
                                 "h2 { string-set: part content() } @page { @top-center { content: string(part) } }"),
                   500),
    "named-pages": (lambda n: doc("".join(f"<section class=s{i % 200}>{paras(2)}</section>" for i in range(n)),
                                  "".join(f"@page p{i} {{ margin: {20 + i % 30}pt }} .s{i} {{ page: p{i} }}"
                                          for i in range(200))), 100),
    "named-pages-same": (lambda n: doc("".join(f"<section class=s{i % 200}>{paras(2)}</section>" for i in range(n)),
                                       "".join(f"@page p{i} {{ @top-center {{ content: 'part {i}' }} }} "
                                               f".s{i} {{ page: p{i} }}" for i in range(200))), 100),
    "widths": (lambda n: doc("".join(f"<div style='margin-right: {i % 30}pt'>{paras(2)}</div>" for i in range(n))),
               200),
    "counters": (lambda n: doc("".join(f"<p>para {i} <span>{words(i, 5)}</span></p>" for i in range(n)),
                               "* { counter-increment: all } p::before { content: counter(all) '. ' }"), 500),
    "before-every": (lambda n: doc(paras(n, 6), "*::before { content: '> ' } *::after { content: ' <' }"), 500),
    # replaced content and forms
    "images": (lambda n: doc("".join(f"<p><img src='{PNG}' width=20 height=20> image {i}</p>" for i in range(n))),
               500),
    "inline-svg": (lambda n: doc("".join(f"<p><svg width='20' height='20'><rect width='{10 + i % 10}' height='10' "
                                         f"fill='red'/></svg> svg {i}</p>" for i in range(n))), 300),
    "select": (lambda n: doc("<select>" + "".join(f"<option>option {i}</option>" for i in range(n)) + "</select>"),
               500),
    "textarea": (lambda n: doc("<textarea rows=20 cols=40>" + "\n".join(words(i, 6) for i in range(n)) +
                               "</textarea>"), 500),
    "inputs": (lambda n: doc("".join(f"<p><label>Field {i} <input value='v{i}'></label></p>" for i in range(n))),
               500),
    # selectors and fonts
    "nth-child": (lambda n: doc(paras(n, 6), "".join(f"p:nth-child({k}n+{k - 1}) {{ margin-left: {k}pt }} "
                                                     f"p[class~=c{k}] {{ color: red }}" for k in range(2, 40))), 500),
    "has": (lambda n: doc("".join(f"<div><p>{i}</p><span>x</span></div>" for i in range(n)),
                          "div:has(> span) { margin-left: 2pt } div:has(p + span) { color: blue }"), 500),
    "font-faces": (lambda n: doc("<p>one page</p>", "".join(
        f"@font-face {{ font-family: f{i}; src: url(/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf) }}"
        for i in range(n)) + " p { font-family: f0 }"), 200),
    # text shapes (one paragraph or one line each: para70's files when they grow)
    "nowrap-lines": (lambda n: doc("".join(f"<p>{words(i, 20)}</p>" for i in range(n)),
                                   "p { white-space: nowrap }"), 500),
    "nowrap-long": (lambda n: doc(f"<p>{words(0, n)}</p>", "p { white-space: nowrap }"), 2000),
    "pre-tabs": (lambda n: doc("<pre>" + "\n".join(f"{i}\t{words(i, 3)}\t\t{i * 3}" for i in range(n)) + "</pre>"),
                 1000),
    "bidi-paras": (lambda n: doc("".join(f"<p dir=rtl>שלום עולם {i} مرحبا بالعالم {words(i, 6)}</p>"
                                         for i in range(n))), 500),
    "bidi-long": (lambda n: doc("<p dir=rtl>" + " ".join(f"שלום {i} مرحبا {WORDS[i % 10]}" for i in range(n)) +
                                "</p>"), 1000),
    "break-all": (lambda n: doc(f"<p>{'abcdefghij' * n}</p>", "p { word-break: break-all }"), 1000),
    "justify": (lambda n: doc(f"<p>{words(0, n)}</p>", "p { text-align: justify }"), 2000),
    "justify-paras": (lambda n: doc(paras(n, 40), "p { text-align: justify }"), 200),
    "hyphens": (lambda n: doc(f"<p lang=en>{' '.join(['internationalization', 'extraordinarily'] * n)}</p>",
                              "p { hyphens: auto; width: 6em }"), 500),
    "footnotes-deferred": (lambda n: doc("<p>" + " ".join(f"{WORDS[i % 10]}<span class=fn>note {i} "
                                                          f"{words(i, 20)}</span>" for i in range(n)) + "</p>",
                                         ".fn { float: footnote }"),
                           100),
    "flex-footnotes": (lambda n: doc("<div style='display: flex; flex-direction: column'>" + "".join(
        f"<div>word {i}" + (f"<span class=fn>note {i}</span>" if i % 100 == 0 else "") + "</div>" for i in range(n)) +
        "</div>", ".fn { float: footnote }"), 2500),
    "flex-notes-each": (lambda n: doc("<div style='display: flex; flex-direction: column'>" + "".join(
        f"<div>word {i}<span class=fn>note {i}</span></div>" for i in range(n)) + "</div>", ".fn { float: footnote }"),
        1000),
    "nested-notes": (lambda n: doc("<section><div><article>" + "".join(
        f"<p>word {i}<span class=fn>note {i}</span></p>" for i in range(n)) + "</article></div></section>",
        ".fn { float: footnote }"), 1000),
    "flex-row-notes": (lambda n: doc("<div><div style='display: flex'>" + "".join(
        "<div>" + "".join(f"<p>word {i}<span class=fn>note {i}</span></p>" for i in range(n // 2)) + "</div>"
        for _ in range(2)) + "</div></div>", ".fn { float: footnote }"), 1000),
    "grid-notes": (lambda n: doc("<div><div style='display: grid; grid-template-columns: 1fr 1fr'>" + "".join(
        f"<div>word {i}<span class=fn>note {i}</span></div>" for i in range(n)) + "</div></div>",
        ".fn { float: footnote }"), 1000),
    "anchored-floats": (lambda n: doc("<div>text " + "".join(f"<span style='float: left; width: 30%'>word {i}</span>"
                                                             for i in range(n)) + "</div>"), 1000),
    "footnotes-one-page": (lambda n: doc("".join(f"<div>{i}<span class=fn>note {i}</span></div>" for i in range(n)),
                                         ".fn { float: footnote } div { height: 0; overflow: hidden }"), 200),
    "page-breaks": (lambda n: doc("".join(f"<p style='break-before: page'>page {i}</p>" for i in range(n))), 300),
    "fixed-boxes": (lambda n: doc(paras(n * 3) + "".join(f"<div style='position: fixed; top: {i % 50}pt'>f{i}</div>"
                                                        for i in range(20))), 300),
    "absolute-boxes": (lambda n: doc("".join(f"<div style='position: relative'><span style='position: absolute'>a{i}"
                                             f"</span>{words(i, 8)}</div>" for i in range(n))), 500),
    "absolute-many": (lambda n: doc("<div style='position: relative'>" + paras(n // 10) +
                                    "".join(f"<span style='position: absolute; top: {i * 7 % 700}pt; "
                                            f"left: {i * 13 % 400}pt'>a{i}</span>" for i in range(n)) + "</div>"),
                      500),
    "avoid-chains": (lambda n: doc("".join(f"<h2>Part {i}</h2><h3>Section {i}</h3><h4>Topic {i}</h4>"
                                           f"<p>{words(i, 30)}</p>" for i in range(n)),
                                   "h2, h3, h4 { break-after: avoid }"), 300),
    "avoid-chain-long": (lambda n: doc("".join(f"<h3>Heading {i} {words(i, 3)}</h3>" for i in range(n)) + paras(2),
                                       "h3 { break-after: avoid }"), 500),
    "outline-deep": (lambda n: doc("".join(f"<h{1 + i % 6}>Heading {i}</h{1 + i % 6}><p>{words(i, 8)}</p>"
                                           for i in range(n))), 500),
    "tagged-deep-div": (lambda n: doc("<div>x " * n + "</div>" * n, mode="tagged"), 500),
    "tagged-deep-ul": (lambda n: doc("<ul><li>x " * n + "</li></ul>" * n, "ul { padding-left: 1px }", mode="tagged"),
                       300),
    "tagged-links": (lambda n: doc("".join(f"<p id=p{i}><a href='#p{(i * 37) % n}'>to {i}</a> "
                                           f"<a href='https://e.com/{i}'>out</a></p>" for i in range(n)),
                                   mode="tagged"), 500),
    "links-one-page": (lambda n: doc("".join(f"<a href='https://e.com/{i}' style='font-size: 1pt'>{i}</a> "
                                             for i in range(n))), 1000),
    "strings-per-page": (lambda n: doc("".join(f"<span class=s>s{i}</span> {words(i, 2)} " for i in range(n)),
                                       ".s { string-set: a content() } @page { @top-left { content: string(a, first) }"
                                       " @top-right { content: string(a, last) } }"), 1000),
    "strings-in-paras": (lambda n: doc("".join(f"<p>" + "".join(f"<span class=s>s{i}.{k}</span> {words(i, 2)} "
                                                                 for k in range(10)) + "</p>" for i in range(n)),
                                       ".s { string-set: a content() } @page { @top-left { content: string(a, first) }"
                                       " @top-right { content: string(a, last) } }"), 200),
    # whole-document shapes
    "tagged-paras": (lambda n: doc(paras(n), mode="tagged"), 500),
    "tagged-table": (lambda n: doc(table("".join(f"<tr><td>row {i}</td><td>{words(i, 3)}</td></tr>"
                                                 for i in range(n))), mode="tagged"), 500),
    "image-pages": (lambda n: doc(paras(n * 3), mode="images"), 10),
    "reflow-records": (lambda n: (f"<!DOCTYPE html><html><body><p>Dear {{{{customer}}}}</p>{paras(20)}</body></html>",
                                  str(n), "reflow"), 100),
}

DRIVER = r"""
import json, resource, sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
mode = sys.argv[5]
if mode == "none":  # the interpreter, the import and the engine without the render: callgrind's zero
    new_engine(qw)
    print(json.dumps({"cpu": 0}))
    sys.exit(0)
def cpu():
    used = resource.getrusage(resource.RUSAGE_SELF)
    return used.ru_utime + used.ru_stime
if mode == "reflow":
    engine = new_engine(qw)
    doc = qw._dispatch(engine, "PdfEngine.compile_pdf", [html, ""])
    values = {"customer": [f"Customer {i}" for i in range(int(css))]}
    start = cpu()
    out = qw._dispatch(doc, "CompiledDocument.render_pdf_reflow_bindings", [values, None, "throughput"])
else:
    engine = new_engine(qw, pdf_profile="tagged" if mode == "tagged" else None)
    start = cpu()
    if mode == "images":
        out = qw._dispatch(engine, "PdfEngine.render_image_pages", (html, css, 24))
    else:
        out = qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))
print(json.dumps({"cpu": cpu() - start}))
"""


def run_one(build, html, css, mode, tmp, callgrind=False):
    """The render's CPU seconds (or, under callgrind, the whole process's instruction count) and "ok", or None
    and the error's last line."""
    html_path, css_path = Path(tmp) / "doc.html", Path(tmp) / "doc.css"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    out = Path(tmp) / "callgrind.out"
    prefix = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] if callgrind else []
    done = subprocess.run(prefix + [sys.executable, "-c", DRIVER, str(build), str(ROOT / "tests" / "python"),
                                    str(html_path), str(css_path), mode],
                          capture_output=True, text=True, timeout=3600 if callgrind else 600)
    if done.returncode != 0:
        return None, done.stderr.strip().splitlines()[-1][:120] if done.stderr.strip() else f"exit {done.returncode}"
    if callgrind:
        totals = [int(m.group(2)) for line in out.read_text().splitlines()
                  if (m := re.match(r"(summary|totals):\s+(\d+)", line))]
        out.unlink()
        return (totals[-1] if totals else None), "ok" if totals else "no callgrind totals"
    return json.loads(done.stdout.strip().splitlines()[-1])["cpu"], "ok"


def option(args, name, default, kind):
    if name in args:
        i = args.index(name)
        value = kind(args[i + 1])
        del args[i:i + 2]
        return value
    return default


def main():
    args = sys.argv[1:]
    shapes = option(args, "--shapes", ",".join(SHAPES), str).split(",")
    scale = option(args, "--scale", 1.0, float)
    runs = max(1, option(args, "--runs", 1, int))
    step = option(args, "--step", 4, int)
    callgrind = "--callgrind" in args
    if callgrind:
        args.remove("--callgrind")
        runs = 1  # instruction counts repeat: one run a size
    # Whatever is left names build trees: an option left over (--help, a misspelling) is not one.
    unknown = [a for a in args if a.startswith("-")]
    if unknown:
        print(__doc__, file=sys.stderr)
        sys.exit(0 if unknown in (["-h"], ["--help"]) else 2)
    builds = [Path(a) if Path(a).is_absolute() else ROOT / a for a in args] or [
        ROOT / os.environ.get("QW_BUILD_DIR", "build")]
    limit = step * 1.5
    unit = "G Ir" if callgrind else "CPU s"
    print(f"load average {os.getloadavg()[0]:.1f}; step {step}; " +
          ("callgrind instructions" if callgrind else f"best of {runs}") + f"; SUPER above {limit:.1f}x")
    print(f"{'shape':<18} {'build':<20} {'N':>7} {unit:>8} {f'{step}N {unit}':>9} {'ratio':>6}")
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        zero = {}
        if callgrind:
            for build in builds:
                zero[build], status = run_one(build, "", "", "none", tmp, callgrind=True)
                if zero[build] is None:
                    print(f"{str(build)[-20:]:<20} error: {status}")
                    return 2
        for name in shapes:
            make, base = SHAPES[name]
            n = max(1, int(base * scale))
            docs = [make(n), make(step * n)]
            for build in builds:
                best = [None, None]
                status = "ok"
                for _ in range(runs):
                    for k, (html, css, mode) in enumerate(docs):  # the sizes take turns
                        cpu, status_k = run_one(build, html, css, mode, tmp, callgrind)
                        if cpu is not None and callgrind:
                            cpu = max(cpu - zero[build], 0) / 1e9
                        if cpu is None:
                            status = status_k
                        else:
                            best[k] = cpu if best[k] is None else min(best[k], cpu)
                if None in best:
                    print(f"{name:<18} {build.name[-20:]:<20} {n:>7}  error: {status}", flush=True)
                    continue
                ratio = best[1] / max(best[0], 1e-4)
                # Below 0.05 s (or 0.2 G instructions) fixed costs hide the growth.
                mark = "SUPER" if ratio > limit and best[1] > (0.2 if callgrind else 0.05) else ""
                failed |= bool(mark)
                print(f"{name:<18} {str(build)[-20:]:<20} {n:>7} {best[0]:>8.3f} {best[1]:>9.3f} {ratio:>6.2f}  {mark}",
                      flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
