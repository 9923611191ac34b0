"""Growth pairs: each document shape rendered at size N and 2N in the same run, in fresh processes, to show that
cost and memory grow linearly with the input.

Shapes (all generated, so every run renders the same bytes):
  nested-tables   `<table><tr><td>` x N, each level holding a word
  table-rows      one table of N rows of two cells
  page-rules      N named `@page` rules, N/10 of which are used by sections of the document
  page-strings    the same, each rule showing a named string of its own in its header, each section setting its
                  rule's string (a page keeps the values of the names its own margin boxes show)
  match-rules     N rules `.a:not(.bI) .a > .a ~ .a` (I = rule number) over 100 elements that all match
  p-siblings      `<p>x</p>` x N
  nomatch-rules   N class rules of which none match the one-page document
  long-paragraph  one paragraph of N words, every tenth in <b>, running over many pages (its inline context is
                  split on every page). Its rest was handed a copy of the lines left, cheap per line, so the
                  pair showed that copy only from N = 80,000 on (2.78x; 2.01x at 20,000); and being an inline
                  context, it never showed a paragraph's rest laid out again on every page: the five shapes below
                  do, one text each
  long-words      one `<p>` of N plain words
  long-spans      one `<p>` of N words, each in a `<span>` (joined into one text)
  long-br         one `<p>` of N lines of six words joined by `<br>`
  long-pre        one `<pre>` of N lines of six words
  long-pre-wrap   the same with `white-space: pre-wrap`
  long-rtl        one `<p dir=rtl>` of N items of a Hebrew word, a number, an Arabic word and an English word
  long-mixed      one English `<p>` of N items of an English word with a number, a Hebrew and an Arabic word
  long-rtl-pre    one `<pre style='direction: rtl'>` of N lines of one right-to-left item each
  nested-lists    `<ul><li>item` x N, never closed: lists nested as deep as the parser allows, then side by side
  long-list       one list of N items
  nested-floats   `<div style='float:left;width:100%'><p>...</p>` x N, never closed: floats nested as deep as the
                  parser allows (then side by side in the innermost), each holding a paragraph, so every page
                  cuts through every float still open
  side-floats     `<div>` holding N x `<div style='float:left;width:30%'>word i</div>`: three floats to a line,
                  nothing in flow, over many pages (every page cuts the box between two lines of floats)
  nested-columns  `<div style='columns:2'>x` x N, closed, with four two-column boxes side by side in the innermost
                  (every outer box balances by probing the boxes inside it). Up to 512 levels the document fits
                  one page and no level is cut; from about 600 levels on it runs over two pages and the page end
                  cuts every level, so a pair that straddles that step (512 and 1,024, `--scale 4`) compares a
                  render without cuts with one that cuts the whole depth (0.08 and 1.0 s), not a growth of the
                  cost: deep-columns shows how the cut nesting grows
  deep-columns    the same from N = 1,024: past the parser's depth bound (the boxes beyond it stand side by side in
                  the innermost), on two pages and more, so the page end cuts every level of the nesting
  left-right      N pages of paragraphs whose left and right pages differ in width (`@page :left`/`:right`
                  margins that are not mirror images), so every page measures the story at a new width
  grid-auto      a CSS grid of N auto rows, a 100px and a 1fr column (every page cuts it between rows)
  grid-spans     a three-column grid of N rows' worth of cells, every 7th cell spanning 3 rows
  grid-fixed     a two-column grid of N rows sized `grid-template-rows: repeat(N, 40px)`
  grid-minmax    a two-column grid of N rows sized `grid-auto-rows: minmax(2em, auto)`
  grid-fr        a two-column grid of N `1fr` rows inside a definite height (2em a row)
  grid-paragraphs  a two-column grid of N rows whose second cell is a paragraph of 12-51 words (rows are cut
                 inside on most pages)
  grid-dl        a definition list of N terms laid out as a grid of `max-content 1fr` columns
  columns-paragraphs  `<div style='columns:2'>` holding N paragraphs `<p>word i</p>` (every page cuts the box, and
                 its rest is measured again on the next page)
  columns-block  `<div style='columns:2'><div>` holding N paragraphs of eight words: one long child, cut in every
                 column of every page, its rest carried from page to page
  columns-float  the paragraphs straight in the columns box with a float in front of them (the box's children are
                 then poured as one anonymous block)
  list-paragraphs  `<ol>` of N items `<li><p>word i</p></li>` (block bodies beside numbered markers)
  flex-column    a column flex container of N one-line items (`display: flex; flex-direction: column`), the shape
                 of documentation themes that wrap the whole page body in one; every page cuts it between items
  flex-wrap      a wrapping row flex container (`display: flex; flex-wrap: wrap`) of N one-word items, cut between
                 its lines on every page
  flex-footnotes  a column flex container of N one-line items, every hundredth calling a footnote (each page asks
                 the rest of the column for its footnotes)
  anchored-floats  `<div>text` then N x `<span style='float:left;width:30%'>`: floats that follow a word stand at
                 its line; once the word is placed the rest holds floats only, over many pages
  many-widths    N sections of two paragraphs on named pages of 100 margins in turn: more widths than a rest keeps
                 layouts for (`kMaxLineageWidths`), so a page at a width it has none for measures the rest of the
                 body only down to the page's foot (flowable/bounded_measure.h)
  many-widths-lists  the same sections each holding a list of two items
  many-widths-tables  the same sections each holding a table of two rows of two cells
  many-widths-images  the same sections each holding a paragraph and a block image (a 4 x 4 PNG)
  many-widths-boxed  the sections of many-widths inside one box with a background and a border (a fragment cut from
                 a layout that stopped at the page's foot paints its part of the box against the height known so far)
  many-widths-negative  the sections of many-widths, every second paragraph with a negative top margin
  many-widths-percent  the sections of many-widths, every second paragraph with a negative top margin in percent
                 and its section with a negative bottom margin in calc() (what they take back depends on the width)

  flex-nested    `<div style='display:flex'>` nested N deep and closed, one word at the bottom
  flex-nested-text  the same with a word at every level (each row shrinks the row inside it): within the parser's
                 512 levels every row used to be laid out at about N widths (128 deep: 25 s)
  flex-grid-nested  a row holding a grid holding a row ..., N of each pair, a word at every level
  inline-blocks-nested  `<span style='display:inline-block'>x` nested N deep and closed
  table-divs-nested  `<div style='display:table'>x` nested N deep and closed
  tables-min-content  `<table style='width:min-content'><tr><td>cell` nested N deep and closed
  tables-max-content  the same with `width:max-content`
  fit-content-nested  `<div style='width:fit-content'>x` nested N deep and closed
  min-content-nested  the same with `width:min-content`
                 (the nested shapes are measured at N = 128 and 4N = 512, `--step 4`, within the parser's depth
                 bound; past it the deeper boxes stand side by side in the innermost)

For every size the figures are the render's CPU time inside the process (time.process_time around one
render_pdf, engine set-up excluded; the engine's worker threads included), the process's peak resident set size
under /usr/bin/time -v (interpreter start and import included), and the input bytes (HTML + CSS as UTF-8). The
ratio column divides 2N's CPU time by N's: linear growth gives 2.0, and anything above 2.3 is reported as
super-linear. The memory column checks the render's bound of 200 bytes per input byte plus 64 MiB (the
`kMaxRenderBytesPerInputByte` / `kRenderMemorySlackBytes` pair in src/core/limits.h).

Usage: python3 bench/growth_pairs.py [BUILD_DIR] [--shapes nested-tables,table-rows] [--scale K] [--runs R]
                                    [--step S] [--instructions]
       (BUILD_DIR defaults to $QW_BUILD_DIR or build; --scale multiplies every N, default 1; --runs renders
       each size R times, N and S×N taking turns, and keeps the least CPU time and the largest peak, so a busy
       machine disturbs the ratio less; --step is the growth factor, default 2; --instructions renders each
       size once more under callgrind and adds the instructions of the whole process, interpreter start and
       import included, which do not vary with the machine's load: informative, never a failure)
Exit status 1 when a pair grows above 2.3x (at another step S, above 1.2 × S: 4.8x at 4) or a render breaks its
memory bound.
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
MAX_RATIO = 2.3


def render_memory_bound():
    """(bytes per input byte, slack bytes) as src/core/limits.h names them."""
    text = (ROOT / "src" / "core" / "limits.h").read_text()
    per_byte = int(re.search(r"kMaxRenderBytesPerInputByte = (\d+);", text).group(1))
    slack = re.search(r"kRenderMemorySlackBytes = std::size_t\{(\d+)\} << (\d+);", text)
    return per_byte, int(slack.group(1)) << int(slack.group(2))


BYTES_PER_INPUT_BYTE, SLACK_BYTES = render_memory_bound()


def nested_tables(n):
    return "<!DOCTYPE html><html><body>" + "<table><tr><td>cell " * n + "</body></html>", ""


def table_rows(n):
    rows = "".join(f"<tr><td>row {i}</td><td>{i * 7 % 1000}</td></tr>" for i in range(n))
    return f"<!DOCTYPE html><html><body><table>{rows}</table></body></html>", ""


def page_rules(n):
    css = "\n".join(f"@page p{i} {{ margin: {10 + i % 30}pt; }}" for i in range(n))
    used = max(1, n // 10)
    css += "\n" + "\n".join(f".s{i} {{ page: p{i * 10}; }}" for i in range(used))
    body = "".join(f"<section class=s{i}><p>section {i}</p></section>" for i in range(used))
    return f"<!DOCTYPE html><html><body>{body}</body></html>", css


def page_strings(n):
    css = "\n".join(f"@page p{i} {{ margin: {10 + i % 30}pt; @top-center {{ content: string(t{i}) }} }}"
                    for i in range(n))
    used = max(1, n // 10)
    css += "\n" + "\n".join(f".s{i} {{ page: p{i * 10}; string-set: t{i * 10} 'title {i}' }}" for i in range(used))
    body = "".join(f"<section class=s{i}><p>section {i}</p></section>" for i in range(used))
    return f"<!DOCTYPE html><html><body>{body}</body></html>", css


def match_rules(n):
    css = "\n".join(f".a:not(.b{i}) .a > .a ~ .a {{ margin-left: {i % 50}pt }}" for i in range(n))
    items = "".join("<div class=a>x</div>" for _ in range(24))
    body = "".join(f"<div class=a>{items}</div>" for _ in range(4))  # 4 + 96 = 100 elements of class a
    return f"<!DOCTYPE html><html><body class=a>{body}</body></html>", css


def p_siblings(n):
    return "<!DOCTYPE html><html><body>" + "<p>x</p>" * n + "</body></html>", ""


def nomatch_rules(n):
    css = "\n".join(f".c{i} {{ color: red }}" for i in range(n))
    return "<!DOCTYPE html><html><body><p>one page</p></body></html>", css


def long_paragraph(n):
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do")
    text = " ".join(f"<b>{words[i % 10]}</b>" if i % 10 == 0 else words[(i * 7) % 10] for i in range(n))
    return f"<!DOCTYPE html><html><body><p>{text}</p></body></html>", ""


def one_text(element, make_line, joiner):
    def shape(n):
        words = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")
        text = joiner.join(make_line(words, i) for i in range(n))
        return f"<!DOCTYPE html><html><body>{element.format(text)}</body></html>", "body { font-size: 10pt }"
    return shape


def six_words(words, i):
    return " ".join(f"{words[(i + k) % 8]}{i}" for k in range(6))


long_words = one_text("<p>{}</p>", lambda words, i: f"{words[i % 8]}{i}", " ")
long_spans = one_text("<p>{}</p>", lambda words, i: f"<span>{words[i % 8]}{i}</span>", " ")
long_br = one_text("<p>{}</p>", six_words, "<br>")
long_pre = one_text("<pre>{}</pre>", six_words, "\n")
long_pre_wrap = one_text("<pre style='white-space: pre-wrap'>{}</pre>", six_words, "\n")

HEBREW = ("שלום", "עולם", "ספר", "מים")
ARABIC = ("مرحبا", "كتاب", "ماء", "عالم")


def rtl_item(words, i):
    return f"{HEBREW[i % 4]} {i} {ARABIC[i % 4]} {words[i % 8]}"


long_rtl = one_text("<p dir=rtl>{}</p>", rtl_item, " ")
long_mixed = one_text("<p>{}</p>", lambda words, i: f"{words[i % 8]}{i} {HEBREW[i % 4]} {ARABIC[i % 4]}", " ")
long_rtl_pre = one_text("<pre style='direction: rtl'>{}</pre>", rtl_item, "\n")


def left_right(n):
    css = ("@page { size: A5; margin: 1cm } @page :left { margin-left: 3cm } @page :right { margin-right: 1.5cm }"
           " p { margin: 0 0 6pt }")
    body = "".join(f"<p>page {i} {'words on the page ' * 12}</p>" for i in range(n * 3))
    return f"<!DOCTYPE html><html><body>{body}</body></html>", css


def nested_lists(n):
    return "<!DOCTYPE html><html><body>" + "<ul><li>item " * n + "</body></html>", ""


def nested_floats(n):
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do")
    para = lambda i: f"<p>para{i} " + " ".join(words[(i * 7 + k) % 10] for k in range(30)) + "</p>"
    body = "".join("<div style='float:left;width:100%'>" + para(i) for i in range(n))
    return f"<!DOCTYPE html><html><body>{body}</body></html>", "@page { size: A5 } p { margin: 0 0 6px }"


def side_floats(n):
    floats = "".join(f"<div style='float:left;width:30%'>word {i}</div>" for i in range(n))
    return f"<!DOCTYPE html><html><body><div>{floats}</div></body></html>", "@page { size: A5 }"


def long_list(n):
    items = "".join(f"<li>item {i}</li>" for i in range(n))
    return f"<!DOCTYPE html><html><body><ul>{items}</ul></body></html>", ""


def nested_columns(n):
    inner = "<div style='columns:2'>y</div>" * 4
    return ("<!DOCTYPE html><html><body>" + "<div style='columns:2'>x " * n + inner + "</div>" * n +
            "</body></html>", "")



def grid_doc(style, cells):
    return f"<!DOCTYPE html><html><body><div style='display: grid; {style}'>{cells}</div></body></html>", ""


def grid_auto(n):
    return grid_doc("grid-template-columns: 100px 1fr",
                    "".join(f"<div>a{i}</div><div>b {i} words</div>" for i in range(n)))


def grid_spans(n):
    cells = "".join(f"<div style='grid-row: span 3'>tall {i} cell</div>" if i % 7 == 0 else f"<div>cell {i}</div>"
                    for i in range(3 * n))
    return grid_doc("grid-template-columns: 1fr 1fr 1fr", cells)


def grid_fixed(n):
    return grid_doc(f"grid-template-columns: 8em 1fr; grid-template-rows: repeat({n}, 40px)",
                    "".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n)))


def grid_minmax(n):
    return grid_doc("grid-template-columns: 8em 1fr; grid-auto-rows: minmax(2em, auto)",
                    "".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n)))


def grid_fr(n):
    return grid_doc(f"grid-template-columns: 8em 1fr; grid-auto-rows: 1fr; height: {2 * n}em",
                    "".join(f"<div>k{i}</div><div>value {i}</div>" for i in range(n)))


def grid_paragraphs(n):
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do")
    text = lambda i: " ".join(words[(i * 7 + k) % 10] for k in range(12 + i % 40))
    return grid_doc("grid-template-columns: 8em 1fr; gap: 4pt",
                    "".join(f"<div>term {i}</div><div>{text(i)}</div>" for i in range(n)))


def grid_dl(n):
    rows = "".join(f"<dt>Label {i}</dt><dd>value {i} with a few words</dd>" for i in range(n))
    return (f"<!DOCTYPE html><html><body><dl style='display: grid; grid-template-columns: max-content 1fr'>"
            f"{rows}</dl></body></html>", "")

def columns_paragraphs(n):
    paragraphs = "".join(f"<p>word {i}</p>" for i in range(n))
    return f"<!DOCTYPE html><html><body><div style='columns:2'>{paragraphs}</div></body></html>", "body { font-size: 10pt }"


def columns_block(n, open_block="<div>", close_block="</div>"):
    paragraphs = "".join(f"<p>para {i} of some words here and there</p>" for i in range(n))
    return (f"<!DOCTYPE html><html><body><div style='columns:2'>{open_block}{paragraphs}{close_block}</div>"
            "</body></html>", "p { margin: 0 0 4px }")


def columns_float(n):
    return columns_block(n, "<div style='float: left; width: 40pt; height: 30pt'></div>", "")


def list_paragraphs(n):
    items = "".join(f"<li><p>word {i}</p></li>" for i in range(n))
    return f"<!DOCTYPE html><html><body><ol>{items}</ol></body></html>", "body { font-size: 10pt }"
def flex_doc(style, n):
    items = "".join(f"<div>word {i}</div>" for i in range(n))
    return (f"<!DOCTYPE html><html><body><div style='display: flex; {style}'>{items}</div></body></html>",
            "body { font-size: 10pt }")


def flex_column(n):
    return flex_doc("flex-direction: column", n)


def flex_wrap(n):
    return flex_doc("flex-wrap: wrap", n)


def flex_footnotes(n):
    items = "".join(f"<div>word {i}" + (f"<span style='float: footnote'>note {i}</span>" if i % 100 == 0 else "") +
                    "</div>" for i in range(n))
    return (f"<!DOCTYPE html><html><body><div style='display: flex; flex-direction: column'>{items}</div></body></html>",
            "body { font-size: 10pt }")


def anchored_floats(n):
    floats = "".join(f"<span style='float:left;width:30%'>word {i}</span>" for i in range(n))
    return f"<!DOCTYPE html><html><body><div>text {floats}</div></body></html>", ""


def many_widths(n):
    css = "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100))
    body = "".join(f"<section class=s{i % 100}><p>part {i} words on the page</p><p>and more words {i}</p></section>"
                   for i in range(n))
    return f"<!DOCTYPE html><html><body>{body}</body></html>", css


def tiny_png():
    """A 4 x 4 grey PNG, written here so that the bench needs no imaging package."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"\x80" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def many_widths_of(section, wrap=("", ""), css_extra=""):
    """many-widths with `section(i)` as the content of section i, all of them inside `wrap` (open, close)."""
    def make(n):
        css = "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100))
        body = "".join(f"<section class=s{i % 100}>{section(i)}</section>" for i in range(n))
        return f"<!DOCTYPE html><html><body>{wrap[0]}{body}{wrap[1]}</body></html>", css + css_extra
    return make


def image_section(i):
    import base64
    source = "data:image/png;base64," + base64.b64encode(tiny_png()).decode()
    return f"<p>part {i} words on the page</p><img src='{source}' style='display: block; width: 40pt; height: 20pt'>"


many_widths_lists = many_widths_of(lambda i: f"<ul><li>part {i} words on the page</li><li>and more words {i}</li></ul>")
many_widths_tables = many_widths_of(
    lambda i: f"<table><tr><td>part {i}</td><td>words on the page</td></tr><tr><td>and more</td><td>words {i}</td>"
              "</tr></table>")
many_widths_images = many_widths_of(image_section)
many_widths_boxed = many_widths_of(lambda i: f"<p>part {i} words on the page</p><p>and more words {i}</p>",
                                   ("<div class=boxed>", "</div>"),
                                   ".boxed { background: #eef; border: 1pt solid #446 }")
many_widths_negative = many_widths_of(lambda i: f"<p>part {i} words on the page</p><p>and more words {i}</p>",
                                      css_extra="p + p { margin-top: -4pt }")
many_widths_percent = many_widths_of(lambda i: f"<p>part {i} words on the page</p><p>and more words {i}</p>",
                                     css_extra="p + p { margin-top: -1% } section { margin-bottom: calc(2pt - 0.5%) }")


def nested_open_close(open_tag, close_tag, word="x "):
    """`open_tag` + `word` nested n deep and closed, with one word at the bottom."""
    def shape(n):
        return ("<!DOCTYPE html><html><body>" + (open_tag + word) * n + "word" + close_tag * n +
                "</body></html>", "")
    return shape


flex_nested = nested_open_close("<div style='display:flex'>", "</div>", "")
flex_nested_text = nested_open_close("<div style='display:flex'>", "</div>", "text ")
flex_grid_nested = nested_open_close("<div style='display:flex'><div style='display:grid'>", "</div></div>", "x ")
inline_blocks_nested = nested_open_close("<span style='display:inline-block'>", "</span>", "x ")
table_divs_nested = nested_open_close("<div style='display:table'>", "</div>", "x ")
tables_min_content = nested_open_close("<table style='width:min-content'><tr><td>", "</td></tr></table>", "cell ")
tables_max_content = nested_open_close("<table style='width:max-content'><tr><td>", "</td></tr></table>", "cell ")
fit_content_nested = nested_open_close("<div style='width:fit-content'>", "</div>", "x ")
min_content_nested = nested_open_close("<div style='width:min-content'>", "</div>", "x ")


SHAPES = {
    "nested-tables": (nested_tables, 2_000),
    "table-rows": (table_rows, 4_000),
    "page-rules": (page_rules, 5_000),
    "page-strings": (page_strings, 5_000),
    "match-rules": (match_rules, 2_000),
    "p-siblings": (p_siblings, 50_000),
    "nomatch-rules": (nomatch_rules, 10_000),
    "long-paragraph": (long_paragraph, 80_000),
    "long-words": (long_words, 25_000),
    "long-spans": (long_spans, 20_000),
    "long-br": (long_br, 5_000),
    "long-pre": (long_pre, 16_000),
    "long-pre-wrap": (long_pre_wrap, 16_000),
    "long-rtl": (long_rtl, 20_000),
    "long-mixed": (long_mixed, 20_000),
    "long-rtl-pre": (long_rtl_pre, 16_000),
    "left-right": (left_right, 300),
    "nested-lists": (nested_lists, 2_000),
    "long-list": (long_list, 10_000),
    "nested-floats": (nested_floats, 1_000),
    "side-floats": (side_floats, 5_000),
    "nested-columns": (nested_columns, 128),
    "grid-auto": (grid_auto, 2_000),
    "grid-spans": (grid_spans, 2_000),
    "grid-fixed": (grid_fixed, 2_000),
    "grid-minmax": (grid_minmax, 2_000),
    "grid-fr": (grid_fr, 2_000),
    "grid-paragraphs": (grid_paragraphs, 1_000),
    "grid-dl": (grid_dl, 2_000),
    "deep-columns": (nested_columns, 1_024),
    "columns-paragraphs": (columns_paragraphs, 10_000),
    "columns-block": (columns_block, 8_000),
    "columns-float": (columns_float, 8_000),
    "list-paragraphs": (list_paragraphs, 10_000),
    "flex-column": (flex_column, 10_000),
    "flex-wrap": (flex_wrap, 10_000),
    "flex-footnotes": (flex_footnotes, 20_000),
    "anchored-floats": (anchored_floats, 10_000),
    "many-widths": (many_widths, 400),
    "many-widths-lists": (many_widths_lists, 400),
    "many-widths-tables": (many_widths_tables, 400),
    "many-widths-images": (many_widths_images, 400),
    "many-widths-boxed": (many_widths_boxed, 400),
    "many-widths-negative": (many_widths_negative, 400),
    "many-widths-percent": (many_widths_percent, 400),
    "flex-nested": (flex_nested, 128),
    "flex-nested-text": (flex_nested_text, 128),
    "flex-grid-nested": (flex_grid_nested, 64),
    "inline-blocks-nested": (inline_blocks_nested, 128),
    "table-divs-nested": (table_divs_nested, 128),
    "tables-min-content": (tables_min_content, 128),
    "tables-max-content": (tables_max_content, 128),
    "fit-content-nested": (fit_content_nested, 128),
    "min-content-nested": (min_content_nested, 128),
}

DRIVER = r"""
import sys, time
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import default_engine_items
html = open(sys.argv[3], encoding="utf-8").read()
css = open(sys.argv[4], encoding="utf-8").read()
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
try:
    start = time.process_time()
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
    print("ok %.4f %d" % (time.process_time() - start, len(pdf)))
except BaseException as error:
    print("error", type(error).__name__, str(error)[:200].replace("\n", " "))
"""


def run_one(build, html, css, tmp):
    html_path, css_path = Path(tmp) / "doc.html", Path(tmp) / "doc.css"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    argv = [sys.executable, "-c", DRIVER, str(build), str(ROOT / "tests" / "python"), str(html_path),
            str(css_path)]
    run = subprocess.run(["/usr/bin/time", "-v"] + argv, capture_output=True, text=True)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    lines = run.stdout.strip().splitlines()
    status = lines[-1] if lines else f"no output (exit {run.returncode}): {run.stderr.strip()[-300:]}"
    cpu = float(status.split()[1]) if status.startswith("ok ") else None
    return cpu, (int(rss.group(1)) * 1024 if rss else None), status


def count_instructions(build, html, css, tmp):
    """The instructions of one render's whole process, counted by callgrind (no cache simulation)."""
    html_path, css_path = Path(tmp) / "doc.html", Path(tmp) / "doc.css"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    out_file = Path(tmp) / "callgrind.out"
    argv = ["valgrind", "--tool=callgrind", "--dump-instr=no", f"--callgrind-out-file={out_file}",
            os.path.realpath(sys.executable), "-c", DRIVER, str(build), str(ROOT / "tests" / "python"),
            str(html_path), str(css_path)]
    run = subprocess.run(argv, capture_output=True, text=True, timeout=7200)
    found = re.search(r"refs:\s+([\d,]+)", run.stderr)
    if run.returncode != 0 or not found:
        raise SystemExit(f"callgrind failed: {run.stderr.strip().splitlines()[-1:]}")
    return int(found.group(1).replace(",", ""))


def main():
    args = sys.argv[1:]
    instructions = "--instructions" in args
    if instructions:
        args.remove("--instructions")
    shapes = list(SHAPES)
    scale = 1.0
    if "--shapes" in args:
        i = args.index("--shapes")
        shapes = args[i + 1].split(",")
        del args[i:i + 2]
    runs = 1
    if "--runs" in args:
        i = args.index("--runs")
        runs = max(1, int(args[i + 1]))
        del args[i:i + 2]
    if "--scale" in args:
        i = args.index("--scale")
        scale = float(args[i + 1])
        del args[i:i + 2]
    step = 2
    if "--step" in args:
        i = args.index("--step")
        step = max(2, int(args[i + 1]))
        del args[i:i + 2]
    max_ratio = MAX_RATIO if step == 2 else 1.2 * step
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build"))
    if not build.is_absolute():
        build = ROOT / build
    load = os.getloadavg()[0]
    print(f"load average {load:.1f}; step {step}; ratio limit {max_ratio:.1f}x; memory bound {BYTES_PER_INPUT_BYTE} B/input byte "
          f"+ {SLACK_BYTES >> 20} MiB")
    print(f"{'shape':<14} {'N':>8} {'input KB':>9} {'CPU s':>8} {'ratio':>6} {'peak MB':>8} {'bound MB':>9}  result")
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for name in shapes:
            make, base = SHAPES[name]
            n = max(1, int(base * scale))
            docs = [(size, *make(size)) for size in (n, step * n)]
            results = {size: [] for size, _, _ in docs}
            for _ in range(runs):
                for size, html, css in docs:  # N and S×N take turns, so a change of load hits both
                    results[size].append(run_one(build, html, css, tmp))
            best = {}
            for size, runs_of_size in results.items():
                broken = [r for r in runs_of_size if r[0] is None]
                peaks = [r[1] for r in runs_of_size if r[1] is not None]
                cpu = None if broken else min(r[0] for r in runs_of_size)
                best[size] = (cpu, max(peaks) if peaks else None, broken[0][2] if broken else runs_of_size[0][2])
            previous = None
            for size, html, css in docs:
                input_bytes = len(html.encode()) + len(css.encode())
                cpu, rss, status = best[size]
                bound = BYTES_PER_INPUT_BYTE * input_bytes + SLACK_BYTES
                ratio = cpu / previous if cpu is not None and previous else None
                bad = cpu is None or (ratio is not None and ratio > max_ratio) or (rss is not None and rss > bound)
                failed |= bad
                print(f"{name:<14} {size:>8} {input_bytes / 1024:>9.1f} "
                      f"{(f'{cpu:.3f}' if cpu is not None else '-'):>8} "
                      f"{(f'{ratio:.2f}' if ratio is not None else ''):>6} "
                      f"{(f'{rss / 2**20:.1f}' if rss else '-'):>8} {bound / 2**20:>9.1f}  "
                      f"{'FAIL ' if bad else ''}{status.split()[0] if cpu is not None else status}", flush=True)
                previous = cpu
            if instructions:
                counts = [count_instructions(build, html, css, tmp) for _, html, css in docs]
                print(f"{name:<14} instructions {counts[0] / 1e9:.3f} / {counts[1] / 1e9:.3f} G, "
                      f"{counts[1] / counts[0]:.2f}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
