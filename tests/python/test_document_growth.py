"""Document shapes whose render cost once grew with the square of their size, each rendered at N and 4N in bounded
child processes (CPU time of the render alone, best of three, the sizes taking turns): four times the input must
cost well under the sixteen times a loop over the rest of the document on every page gives. The shapes and their
figures are in bench/shape_sweep.py and docs/performance.md; pdftotext judges that the shared layouts keep every
row once and in order."""

import base64
import re
import struct
import subprocess
import zlib

import pytest

from bounded import render_growth_seconds
from test_render_compare import render_ours, require

WORDS = 'w = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")\n'


def tiny_png():
    """A 4 x 4 grey PNG as a data: URI."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"\x80" * 4 for _ in range(4))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 0, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode()


TINY_PNG = tiny_png()


def span_rows(every):
    """Python that sets `rows`: n table rows, every `every`-th one opening a cell that spans `every` rows."""
    return (WORDS + f'rows = "".join((f"<tr><td rowspan={every}>group {{i}}</td>" if i % {every} == 0 else "<tr>")'
            ' + f"<td>row {i} {w[i % 8]} {w[(i * 3) % 8]}</td></tr>" for i in range(n))\n')


GROWTH_CASES = [
    # (label, Python that sets `html` from n, style sheet, N)
    ("table rows in groups of cells spanning five rows",
     span_rows(5) + 'html = "<html><body><table>" + rows + "</table></body></html>"', "", 1_500),
    ("collapsed borders (natural and min-content width of every fragment)",
     WORDS + 'rows = "".join(f"<tr><td>row {i}</td><td>{w[i % 8]} {w[(i * 3) % 8]}</td></tr>" for i in range(n))\n'
     'html = "<html><body><table>" + rows + "</table></body></html>"',
     "table { border-collapse: collapse } td { border: 1px solid }", 1_000),
    ("collapsed borders and cells spanning five rows",
     span_rows(5) + 'html = "<html><body><table>" + rows + "</table></body></html>"',
     "table { border-collapse: collapse } td { border: 1px solid }", 1_000),
    # Every section starts a page of its own named page, and the pages have 30 widths in turn: the rest of the
    # body is measured at each width on every page unless its layouts at those widths are kept. 400 sections take
    # about 0.1 s, enough to time on a loaded machine (150 took 0.035 s and once read 8.2 on a busy CI run).
    ("named pages of thirty widths",
     WORDS + 'html = "<html><body>" + "".join(f"<section class=s{i % 60}><p>part {i} {w[i % 8]}</p>'
     '<p>{w[(i * 3) % 8]} {w[(i * 5) % 8]}</p></section>" for i in range(n)) + "</body></html>"',
     "".join(f"@page p{i} {{ margin: {20 + i % 30}pt }} .s{i} {{ page: p{i} }} " for i in range(60)), 400),
    # The same with 100 widths, more than a rest keeps layouts for: a rest that meets a width it has none for
    # measures its children only until it is taller than the page, not everything still to come.
    ("named pages of a hundred widths",
     WORDS + 'html = "<html><body>" + "".join(f"<section class=s{i % 100}><p>part {i} {w[i % 8]}</p>'
     '<p>{w[(i * 3) % 8]} {w[(i * 5) % 8]}</p></section>" for i in range(n)) + "</body></html>"',
     "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100)), 400),
    # The same 100 widths with sections of other kinds than paragraphs, or with negative margins: lists, tables,
    # block images and any negative margin made every page measure the rest of the body in full (the heights were
    # not known to only grow down the rest; now what negative margins still to come may take back is counted).
] + [
    (f"named pages of a hundred widths, sections of {kind}",
     WORDS + f'section = {section!r}\n'
     'html = "<html><body>" + "".join(f"<section class=s{i % 100}>" + section.format(i=i, a=w[i % 8], b=w[(i * 3) % 8])'
     ' + "</section>" for i in range(n)) + "</body></html>"',
     "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100)), 400)
    for kind, section in (
        ("lists", "<ul><li>part {i} {a}</li><li>{b} words</li></ul>"),
        ("tables", "<table><tr><td>part {i}</td><td>{a}</td></tr><tr><td>{b}</td><td>words</td></tr></table>"),
        ("paragraphs with negative margins",
         "<p>part {i} {a}</p><p style='margin: -4pt 0 -0.5em'>{b} words</p><div style='margin-top: -1rem'>x</div>"),
        ("block images and drawings",
         "<p>part {i} {a}</p><img src='" + TINY_PNG + "' style='display: block; width: 40pt; height: 20pt'>"
         "<svg width='30' height='10' style='display: block'><rect width='10' height='10'/></svg>"),
    )
] + [
    # The same sections inside one box with a background and a border: a fragment cut in slice mode paints its
    # part of the whole box, whose height only the whole rest measured at the page's width gave. Now the fragment
    # paints against the height known so far (the look inside it is the same).
    ("named pages of a hundred widths, sections in a box with a background and a border",
     WORDS + 'html = "<html><body><div class=boxed>" + "".join(f"<section class=s{i % 100}><p>part {i} {w[i % 8]}</p>'
     '<p>{w[(i * 3) % 8]} {w[(i * 5) % 8]}</p></section>" for i in range(n)) + "</div></body></html>"',
     "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100)) +
     " .boxed { background: #eef; border: 2pt solid #446; padding: 3pt }", 400),
    # Negative margins in percent and calc(): what they take back depends on the width, and it is now resolved
    # against the width of the page at hand.
    ("named pages of a hundred widths, negative margins in percent and calc()",
     WORDS + 'html = "<html><body>" + "".join(f"<section class=s{i % 100}><p>part {i} {w[i % 8]}</p>'
     '<p>{w[(i * 3) % 8]} {w[(i * 5) % 8]}</p></section>" for i in range(n)) + "</body></html>"',
     "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100)) +
     " p + p { margin-top: -1% } section { margin-bottom: calc(2pt - 0.5%) }", 400),
] + [
    # Floats that follow a word stand at its line, so each is placed beside the paragraph after it: once the word
    # is placed, the rest holds floats only, and each float looked for that paragraph through every float after it.
    ("floats after a word, nothing else in flow",
     'html = "<html><body><div>text " + "".join(f"<span style=\'float: left; width: 30%\'>word {i}</span>" '
     'for i in range(n)) + "</div></body></html>"', "", 4_000),
    # A box of nothing but floats side by side, on pages one line of floats tall: every page cuts the box between
    # two lines, and the cut passed every float still ahead (deciding each, handing each over, copying its record
    # and the lists of the box's floats into the rest's layout), so the pages cost the square of the floats (9.4
    # times here before; 3.1 now that the rest shares the box's records and lists and takes the front of its list).
    ("floats side by side, one line of them a page",
     'html = "<html><body><div>" + "".join(f"<div style=\'float: left; width: 30%\'>word {i}</div>" '
     'for i in range(n)) + "</div></body></html>"', "@page { size: 300px 34px; margin: 5px } body { font-size: 11px }",
     4_000),
    # n named @page rules, a tenth of them used by a section each (a page apiece): choosing a page's template
    # once scanned every template on every page.
    ("named page rules, a tenth of them used",
     'css = "\\n".join(f"@page p{i} {{ margin: {10 + i % 30}pt }}" for i in range(n)) + "".join(\n'
     '    f" .s{i} {{ page: p{i * 10} }}" for i in range(n // 10))\n'
     'html = "<html><body>" + "".join(f"<section class=s{i}><p>section {i}</p></section>"\n'
     '    for i in range(n // 10)) + "</body></html>"', "", 10_000),
    # The same rules each showing a named string of their own in a margin box, and each section setting its
    # rule's string: every page kept the values of every name set on the pages before it, pages times names
    # (x10 and more here, and past the child's 1 GB at 4n), where a page needs only the names its margin boxes show.
    ("named page rules showing a named string each",
     'css = "\\n".join(f"@page p{i} {{ margin: {10 + i % 30}pt; @top-center {{ content: string(t{i}) }} }}"\n'
     '    for i in range(n)) + "".join(f" .s{i} {{ page: p{i * 10}; string-set: t{i * 10} \'title {i}\' }}"\n'
     '    for i in range(n // 10))\n'
     'html = "<html><body>" + "".join(f"<section class=s{i}><p>section {i}</p></section>"\n'
     '    for i in range(n // 10)) + "</body></html>"', "", 7_500),
    # Inline elements nested n deep in one paragraph: every level once handed all the items below it up to its
    # parent's list. The tree stops opening elements 512 deep, so that was 512 moves per item at most (x3.5-6.2
    # here on the old code, under the bound; callgrind shows the gain): the case holds the walk linear.
    ("bold and italic nested n deep",
     'html = "<html><body><p>" + "".join("<b>x " if i % 2 else "<i>y " for i in range(n)) + '
     '"".join("</b>" if i % 2 else "</i>" for i in reversed(range(n))) + "</p></body></html>"', "", 4_000),
]


@pytest.mark.parametrize("label,make,css,n", GROWTH_CASES, ids=[c[0] for c in GROWTH_CASES])
def test_four_times_the_document_costs_about_four_times_the_time(label, make, css, n):
    small, large = render_growth_seconds(make, css, n)
    assert large <= 8 * max(small, 0.03), (label, small, large)


def test_a_spanning_table_over_many_pages_keeps_every_row_once_in_order(qw, tmp_path):
    """Fragments read their row heights from the whole table's: with a repeated header and footer, groups of
    spanning cells and a group whose span runs past the last row, every row comes out once, in order, and every
    page shows the header and footer again."""
    require("pdftotext", "pdfinfo")
    rows = []
    for i in range(203):
        span = f"<td rowspan=4>group{i}</td>" if i % 4 == 0 else ""
        rows.append(f"<tr>{span}<td>row{i}</td><td>{'tall words ' * (i % 3)}</td></tr>")
    html = ("<html><body><table><thead><tr><th>Group</th><th>Row</th><th>Text</th></tr></thead>"
            "<tfoot><tr><td>foot</td><td>x</td><td>y</td></tr></tfoot><tbody>" + "".join(rows) +
            "</tbody></table></body></html>")
    css = "body { font-family: 'DejaVu Sans'; font-size: 11pt } thead, tfoot { display: table-header-group }" \
          " tfoot { display: table-footer-group }"
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    assert pages >= 4, info
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    found = [word for word in text.split() if word.startswith("row") and word[3:].isdigit()]
    assert found == [f"row{i}" for i in range(203)]
    assert text.count("Group") == pages and text.count("foot") == pages, (pages, text.count("Group"))


def test_floats_side_by_side_over_pages_of_one_line_print_every_float_once_in_order(qw, tmp_path):
    """The box of floats side by side above, on pages one line of floats tall: the rest that each page's cut
    makes shares the box's layout records and gives up the front of its list, and every float is still printed
    once, in order, three to a page; a float of another width in every seventh place moves the cuts."""
    require("pdftotext", "pdfinfo")
    n = 301
    html = "<html><body><div>" + "".join(
        f"<div style='float: left; width: {45 if i % 7 == 6 else 30}%'>f{i}x</div>" for i in range(n)) + \
        "</div></body></html>"
    css = "@page { size: 300px 34px; margin: 5px } body { font-family: 'DejaVu Sans'; font-size: 11px }"
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    assert pages >= n // 3, info
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    found = [word for word in text.split() if word.startswith("f") and word.endswith("x")]
    assert found == [f"f{i}x" for i in range(n)]


def test_named_pages_of_more_widths_than_a_rest_keeps_print_every_section_once_in_order(qw, tmp_path):
    """Sections on named pages of 100 margins in turn: past the widths a rest keeps layouts for, each page measures
    the rest only down to its foot. Every section still gets a page of its own, at its page's width (pdftotext
    finds each section's words once, in order, and the left margin of each page is its rule's)."""
    require("pdftotext", "pdfinfo")
    n = 140
    html = "<html><body>" + "".join(f"<section class=s{i % 100}><p>part{i} first</p><p>more{i} words</p></section>"
                                    for i in range(n)) + "</body></html>"
    css = "".join(f"@page p{i} {{ margin: {20 + i}pt }} .s{i} {{ page: p{i} }} " for i in range(100))
    pdf = render_ours(qw, html, css, tmp_path / "ours.pdf")
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:"))) == n, info
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    pages = text.split("\f")
    for i in (0, 31, 32, 33, 99, 100, 133, n - 1):
        assert pages[i].split() == [f"part{i}", "first", f"more{i}", "words"], (i, pages[i])
    words = text.split()
    assert [w for w in words if w.startswith("part")] == [f"part{i}" for i in range(n)]
    assert [w for w in words if w.startswith("more")] == [f"more{i}" for i in range(n)]
    boxes = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    left = {m.group(2): float(m.group(1)) for m in re.finditer(r'xMin="([0-9.]+)"[^>]*>(part\d+)<', boxes)}
    shifts = [round(left[f"part{i}"] - left["part0"], 1) for i in range(n)]
    assert shifts == [float(i % 100) for i in range(n)], shifts


def test_a_rest_measured_down_to_the_page_foot_lays_out_as_one_measured_in_full(qw, tmp_path):
    """Named pages of 100 widths, sections of every kind of cut: headings, long paragraphs over several pages with
    orphans and widows, nested boxes with margins, a box that avoids breaks inside and a float in a nested box.
    A negative bottom margin in clamp() on the very last paragraph moves nothing, but it makes every rest measure
    in full (a margin to come whose amount is not known without resolving it): both renders must place every word
    alike."""
    require("pdftotext")
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")

    def text(i, k):
        return " ".join(f"{words[(i * 3 + j) % 8]}{i}x{j}" for j in range(k))

    kinds = [
        "",
        "<div style='margin: 12pt 0 30pt'><div style='margin-top: 8pt'><p>{}</p></div></div>",
        "<div style='break-inside: avoid'><p>{}</p></div>",
        "<div><span style='float: right; width: 30%'>floated</span><p>{}</p></div>",
        "<p style='orphans: 4; widows: 4'>{}</p>",
    ]
    sections = []
    for i in range(120):
        k = i % 5
        extra = kinds[k].format(text(i + 1, (60, 200, 90, 400)[k - 1])) if k else ""
        sections.append(f"<section class=s{i % 100}><h2>Part {i}</h2><p>{text(i, 20 + 40 * k)}</p>{extra}</section>")
    html = "<html><body>" + "".join(sections) + "</body></html>"
    css = "".join(f"@page p{i} {{ margin: {20 + i}pt {10 + (i * 7) % 50}pt }} .s{i} {{ page: p{i} }} "
                  for i in range(100))
    boxes = []
    in_full = " section:last-child p:last-child { margin-bottom: clamp(-3pt, -1%, 0pt) }"
    for name, sheet in (("short", css), ("full", css + in_full)):
        pdf = render_ours(qw, html, sheet, tmp_path / f"{name}.pdf")
        boxes.append(subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True,
                                    check=True).stdout)
    assert boxes[0].count("<page ") > 120
    assert boxes[0] == boxes[1]


def test_rests_of_lists_tables_images_and_negative_margins_lay_out_as_measured_in_full(qw, tmp_path):
    """Named pages of 100 widths, sections of lists (nested, with a long item, one long list over pages), tables
    (short, and one over pages), block and inline images and drawings, some in boxes with margins, and in every
    third section negative margins (in pt, em and rem, between paragraphs, list items and after headings). A
    negative bottom margin in clamp() on the very last paragraph moves nothing, but it makes every rest measure
    in full: both renders must place every word and every image alike, page for page (pdftotext -bbox, and the
    page images of pdftoppm for a sample of pages). Margins that take back more than a page, and runs of boxes
    whose margins are all negative, show that what the children still to come may take back is counted."""
    require("pdftotext", "pdftoppm")
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")

    def text(i, k):
        return " ".join(f"{words[(i * 3 + j) % 8]}{i}x{j}" for j in range(k))

    image = f"<img src='{TINY_PNG}' style='display: block; width: {{w}}pt; height: {{h}}pt'>"
    kinds = [
        lambda i: f"<ul><li>{text(i, 6)}</li><li>{text(i + 1, 9)}</li><li>{text(i + 2, 4)}</li></ul>",
        lambda i: (f"<ol><li>{text(i, 5)}<ul><li>{text(i, 300)}</li><li>{text(i + 1, 7)}</li></ul></li>"
                   f"<li><p>{text(i + 2, 30)}</p><p>{text(i + 3, 30)}</p></li></ol>"),
        lambda i: "<ul style='margin: 10pt 0 25pt'>" + "".join(f"<li>{text(i + j, 3 + j % 5)}</li>"
                                                               for j in range(70)) + "</ul>",
        lambda i: "<table>" + "".join(f"<tr><td>{text(i + j, 2)}</td><td>{text(i + j + 1, 4)}</td></tr>"
                                      for j in range(4)) + "</table>",
        lambda i: "<div style='margin-top: 14pt'><table>" + "".join(
            f"<tr><td>{text(i + j, 2)}</td><td>{text(i + j + 1, 6)}</td></tr>" for j in range(90)) + "</table></div>",
        lambda i: (f"<p>{text(i, 12)}</p>" + image.format(w=40 + i % 30, h=30 + i % 50) +
                   f"<svg width='60' height='{20 + i % 40}' style='display: block'><rect width='10' height='10'/>"
                   f"</svg><p>{text(i + 1, 8)} <img src='{TINY_PNG}' width='12' height='9'> {text(i + 2, 8)}</p>"),
        lambda i: "".join(f"<p>{text(i + j, 40)}</p>" + image.format(w=100, h=180) for j in range(5)),
        lambda i: "".join(f"<div><p>{text(i + j, 25 + 9 * j)}</p><p>{text(i + j + 1, 60)}</p></div>"
                          for j in range(6)),
        # A margin that takes back more than a page: the box ends above the page's foot, its first paragraph
        # overflowing it, and is not cut.
        lambda i: (f"<p>{text(i, 500)}</p><div style='margin-top: -900pt'><p>pulled{i}</p></div>"
                   f"<p>{text(i + 1, 50)}</p>"),
        lambda i: "".join(f"<div style='margin: -2em 0 -1em'><p>{text(i + j, 30)}</p></div>" for j in range(30)),
    ]
    sections = [f"<section class='s{i % 100}{' neg' if i % 3 == 0 else ''}'><h2>Part {i}</h2>"
                f"{kinds[i % len(kinds)](i)}</section>" for i in range(120)]
    # Two sections on a named page of a width not met before, at the end, the second taking back far more than
    # the first is tall: nothing after them adds a page, so the rest that holds both is measured to its end.
    sections.append(f"<section class=tail><h2>End</h2><p>{text(500, 300)}</p></section>")
    sections.append("<section class=tail><div style='margin-top: -3000pt'><p>pulled back</p></div><p>last</p>"
                    "</section>")
    html = "<html><body>" + "".join(sections) + "</body></html>"
    css = "".join(f"@page p{i} {{ margin: {20 + i}pt {10 + (i * 7) % 50}pt }} .s{i} {{ page: p{i} }} "
                  for i in range(100)) + " @page tail { margin: 33pt 77pt } .tail { page: tail }"
    css += (" .neg p + p { margin-top: -6pt } .neg h2 { margin-bottom: -0.4em } .neg li + li { margin-top: -0.2rem }"
            " .neg div + div { margin-top: -9pt; margin-bottom: -2pt }")
    pages = []
    in_full = " section:last-child p:last-child { margin-bottom: clamp(-3pt, -1%, 0pt) }"
    for name, sheet in (("short", css), ("full", css + in_full)):
        pdf = render_ours(qw, html, sheet, tmp_path / f"{name}.pdf")
        boxes = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True,
                               check=True).stdout
        pages.append(boxes)
        for first in (2, 40, 97, 150):
            subprocess.run(["pdftoppm", "-r", "24", "-f", str(first), "-l", str(first + 2), "-png", str(pdf),
                            str(tmp_path / f"{name}-{first}")], check=True, timeout=120)
    assert pages[0].count("<page ") > 150
    assert pages[0] == pages[1]
    images = sorted(path.name for path in tmp_path.glob("short-*.png"))
    assert len(images) == 12, images
    for image_name in images:
        full = tmp_path / image_name.replace("short-", "full-", 1)
        assert (tmp_path / image_name).read_bytes() == full.read_bytes(), image_name


def test_boxed_rests_and_margins_in_percent_lay_out_and_paint_as_measured_in_full(qw, tmp_path):
    """Named pages of 100 widths, every section inside one box with a background, a solid border and padding, some
    sections boxes of their own (a background and a double border, long paragraphs cut over pages inside them,
    boxes with backgrounds nested in them), negative margins in percent and calc() (between paragraphs, on nested
    boxes, more than a page in one place), and a box with a dashed border, which is measured in full. A negative
    bottom margin in clamp() on the outer box moves nothing (it ends the document), but it makes every rest
    measure in full: both renders must place every word alike, and the sampled page images (pdftoppm) must be the
    same, so each fragment paints its part of every box as the whole box's height would. A second document of one
    short section a page ends on a fragment cut from a short layout."""
    require("pdftotext", "pdftoppm")
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")

    def text(i, k):
        return " ".join(f"{words[(i * 3 + j) % 8]}{i}x{j}" for j in range(k))

    kinds = [
        lambda i: f"<p>{text(i, 8)}</p><p class=pull>{text(i + 1, 12)}</p>",
        lambda i: f"<div class=card><p>{text(i, 30)}</p><p class=pull>{text(i + 1, 900)}</p></div>",
        lambda i: "".join(f"<div class=inner><p>{text(i + j, 20 + 7 * j)}</p></div>" for j in range(8)),
        lambda i: f"<div class=card><div class=inner><p>{text(i, 700)}</p></div><p>{text(i + 1, 40)}</p></div>",
        lambda i: (f"<p>{text(i, 400)}</p><div style='margin-top: calc(-900pt - 20%)'><p>pulled{i}</p></div>"
                   f"<p>{text(i + 1, 30)}</p>"),
        lambda i: f"<div class=dashed><p>{text(i, 300)}</p></div><p class=pull>{text(i + 1, 9)}</p>",
    ]
    sections = [f"<section class=s{i % 100}><h2>Part {i}</h2>{kinds[i % len(kinds)](i)}</section>"
                for i in range(110)]
    # Then one-page sections, each at a width last met many pages before, and two sections on a page of a width
    # not met before: the page in front of them stops measuring after the first, so the box's last fragment, which
    # holds both, ends the box at its own bottom.
    sections += [f"<section class=s{i % 100}><h2>Part {i}</h2><p>{text(i, 12)}</p></section>" for i in range(110, 150)]
    sections.append(f"<section class=tail><p>{text(998, 250)}</p></section><section class=tail><p>last</p>"
                    "<p>words</p></section>")
    html = "<html><body><div class=boxed>" + "".join(sections) + "</div></body></html>"
    css = "".join(f"@page p{i} {{ margin: {20 + i}pt {10 + (i * 7) % 50}pt }} .s{i} {{ page: p{i} }} "
                  for i in range(100)) + " @page tail { margin: 33pt 77pt } .tail { page: tail }"
    css += (" .boxed { background: #eef; border: 3pt solid #446; padding: 6pt 4pt }"
            " .card { background: #fed; border: 4pt double #a40; padding: 2pt 5pt; margin: 8pt 2% calc(4pt - 1%) }"
            " .inner { background: #dfd; margin: -1.5% 0 calc(-2pt - 0.5%); border-left: 2pt solid #080 }"
            " .pull { margin-top: -2% } h2 + * { margin-top: calc(1em - 3%) }"
            " .dashed { border: 1pt dashed #333; background: #ffe }")
    # One page a section, each at the width of its own page: every page stops measuring after the next section,
    # the last page's fragment too, which then ends the box at its own bottom.
    simple = "<html><body><div class=boxed>" + "".join(
        f"<section class=s{i % 100}><p>part{i} {text(i, 3)}</p><p class=pull>{text(i + 1, 4)}</p></section>"
        for i in range(140)) + "</div></body></html>"
    for label, doc, samples in (("mixed", html, (3, 41, 98, 150, 230)), ("simple", simple, (1, 33, 99))):
        pages = []
        for name, sheet in (("short", css), ("full", css + " .boxed { margin-bottom: clamp(-3pt, -1%, 0pt) }")):
            pdf = render_ours(qw, doc, sheet, tmp_path / f"{label}-{name}.pdf")
            boxes = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True,
                                   check=True).stdout
            pages.append(boxes)
            last = boxes.count("<page ")
            for first in samples + (last - 1,):
                subprocess.run(["pdftoppm", "-r", "30", "-f", str(first), "-l", str(min(first + 2, last)), "-png",
                                str(pdf), str(tmp_path / f"{name}-{label}-{first}")], check=True, timeout=120)
        assert pages[0].count("<page ") > 150 if label == "mixed" else pages[0].count("<page ") == 140
        assert pages[0] == pages[1], label
    images = sorted(path.name for path in tmp_path.glob("short-*.png"))
    assert len(images) == 17 + 11, images
    for image_name in images:
        full = tmp_path / image_name.replace("short-", "full-", 1)
        assert (tmp_path / image_name).read_bytes() == full.read_bytes(), image_name


@pytest.mark.parametrize("first_margin,last_margin", [(20, 200), (200, 20), (60, 140)],
                         ids=["wide then narrow", "narrow then wide", "two middling widths"])
def test_a_box_ends_below_its_last_line_on_a_page_of_another_width(qw, tmp_path, first_margin, last_margin):
    """A box with a border over two named pages of different widths: its last fragment's text wraps at the second
    page's width, and the box's bottom border must come just below its last line there (it was put where the
    fragment's height at the first page's width ended: across the text, or far below it). Judged on the page
    image (pdftoppm at 72 dpi: a pixel a point) against the last word's box (pdftotext -bbox)."""
    require("pdftotext", "pdftoppm")
    words = ("lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do")
    text = " ".join(f"{words[j % 8]}{j}" for j in range(70))
    html = (f"<html><body><div class=box><section class=one><p>{text}</p></section>"
            f"<section class=two><p>{text}</p><p>closing{last_margin}</p></section></div></body></html>")
    css = (f"@page one {{ margin: 20pt {first_margin}pt }} @page two {{ margin: 20pt {last_margin}pt }}"
           " .one { page: one } .two { page: two } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt }"
           " .box { border: 4pt solid #000; background: #ccf } p { margin: 6pt 8pt }")
    pdf = render_ours(qw, html, css, tmp_path / "box.pdf")
    boxes = subprocess.run(["pdftotext", "-bbox", "-f", "2", "-l", "2", str(pdf), "-"], capture_output=True,
                           text=True, check=True).stdout
    last_word = re.findall(r'yMax="([0-9.]+)">closing', boxes)
    assert len(last_word) == 1, boxes
    text_bottom = float(last_word[0])
    subprocess.run(["pdftoppm", "-r", "72", "-f", "2", "-l", "2", "-gray", str(pdf), str(tmp_path / "page")],
                   check=True, timeout=120)
    image = next(tmp_path.glob("page*.pgm")).read_bytes()
    header = image.split(b"\n", 3)
    width, height = (int(v) for v in header[1].split())
    pixels = header[3]
    column = last_margin + 2  # inside the box's left border
    dark = [y for y in range(height) if pixels[y * width + column] < 64]
    assert dark, "no border at the box's left edge"
    # The paragraph's bottom margin (6pt) and the border (4pt) lie below the last line, with a point to spare.
    assert text_bottom <= dark[-1] + 1 <= text_bottom + 6 + 4 + 4, (text_bottom, dark[-1])
