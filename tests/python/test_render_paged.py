"""Paged media seen from Python: margin boxes with page counters, named strings and running elements under their
policies, page sizes per named page and :first, and forced breaks with sides and their blank pages. pdftotext and
pdfinfo read the output; WeasyPrint and headless Chromium, when installed, give the expected pages."""

import re
import subprocess
from pathlib import Path

import pytest

import reference_render
from bounded import assert_bounded
from conftest import require_tool
from engine_options import new_engine


def render(qw, tmp_path, body, css, name="out.pdf"):
    engine = new_engine(qw)
    pdf = tmp_path / name
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, css, None))))
    return pdf


def page_count(pdf):
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def page_sizes(pdf):
    """Each page's size in whole points (Chromium rounds its sizes to 1/100 inch)."""
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", str(page_count(pdf)), str(pdf)], capture_output=True,
                          text=True, check=True).stdout
    return [(round(float(w)), round(float(h))) for w, h in re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)",
                                                                       info, re.M)]


def page_lines(pdf):
    """The sorted non-empty text lines of every page (the engines order a page's boxes differently)."""
    out = []
    for n in range(1, page_count(pdf) + 1):
        text = subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), str(pdf), "-"], capture_output=True,
                              text=True, check=True).stdout
        out.append(sorted(line.strip() for line in text.splitlines() if line.strip()))
    return out


def weasyprint_pdf(tmp_path, body, css, name="wp.pdf"):
    html = tmp_path / (name + ".html")
    html.write_text(f"<html><head><style>{css}</style></head><body>{body}</body></html>")
    return reference_render.weasyprint_pdf(html, tmp_path / name)


def chromium_pdf(tmp_path, body, css, name="cr.pdf"):
    html = tmp_path / (name + ".html")
    html.write_text(f"<html><head><style>{css}</style></head><body>{body}</body></html>")
    return reference_render.chromium_pdf(html, tmp_path / name)


def test_page_of_pages_in_a_margin_box(qw, tmp_path):
    require_tool("pdftotext")
    css = ('@page { @top-center { content: "Page " counter(page) " of " counter(pages) } } '
           "h1 { break-before: page }")
    body = "".join(f"<h1>Section {n}</h1><p>text</p>" for n in range(1, 11))
    pdf = render(qw, tmp_path, body, css)
    pages = page_lines(pdf)
    assert len(pages) == 10
    for n, lines in enumerate(pages, 1):
        assert f"Page {n} of 10" in lines
        assert f"Section {n}" in lines


# Six chapters over five pages: chapters starting at the top of a page, in the middle, two on one page and one
# running over a page end. Every policy of string() shows in its own box, and a running element changes once.
RUNNING_CSS = """
@page { size: 400pt 300pt; margin: 50pt 40pt;
  @top-left { content: string(chap, start) }
  @top-center { content: string(chap, first) }
  @top-right { content: string(chap, last) }
  @bottom-left { content: "x" string(chap, first-except) }
  @bottom-center { content: "Page " counter(page) " of " counter(pages) }
  @bottom-right { content: element(hdr) } }
body { margin: 0 }
h1 { break-after: avoid; string-set: chap content(); font-size: 8pt; line-height: 10pt; height: 10pt; margin: 0 }
.f { break-inside: avoid; margin: 0; height: 90pt; font-size: 8pt; line-height: 10pt }
.hdr { position: running(hdr); font-size: 8pt }
"""


def running_body():
    chapters = []
    for i, (n, extra) in enumerate([(1, ""), (1, ""), (3, ""), (1, ""), (2, " style='break-before: page'"),
                                    (1, "")], 1):
        head = "<div class=hdr>Head A</div>" if i == 1 else "<div class=hdr>Head B</div>" if i == 4 else ""
        chapters.append(f"<h1{extra}>Chap{i}</h1>" + "".join(f"<div class=f>{head if k == 0 else ''}c{i}p{k}</div>"
                                                           for k in range(n)))
    return "".join(chapters)


def test_named_strings_and_running_elements_follow_the_policies(qw, tmp_path):
    require_tool("pdftotext")
    pages = page_lines(render(qw, tmp_path, running_body(), RUNNING_CSS))
    # start, first, last, "x" + first-except, the running element: the values WeasyPrint shows for this document
    # (a chapter that starts a page is its start value; first-except is empty on every page that assigns).
    expected = [("Chap1", "Chap1", "Chap2", "x", "Head A"), ("Chap3", "Chap3", "Chap3", "x", "Head A"),
                ("Chap3", "Chap4", "Chap4", "x", "Head B"), ("Chap5", "Chap5", "Chap5", "x", "Head B"),
                ("Chap6", "Chap6", "Chap6", "x", "Head B")]
    assert len(pages) == len(expected)
    for n, (lines, (start, first, last, except_, head)) in enumerate(zip(pages, expected), 1):
        assert f"Page {n} of 5" in lines, n
        assert {head, except_, start, first, last} <= set(lines), (n, lines)
    # Page 3 opens inside chapter 3: start carries chapter 3 in, while first and last are chapter 4's.
    assert pages[2].count("Chap3") == 1 and pages[2].count("Chap4") == 3


def test_running_content_matches_weasyprint(qw, tmp_path):
    require_tool("pdftotext")
    ours = render(qw, tmp_path, running_body(), RUNNING_CSS)
    theirs = weasyprint_pdf(tmp_path, running_body(), RUNNING_CSS)
    assert page_lines(ours) == page_lines(theirs)


# Page sizes from named pages and :first, on documents where WeasyPrint and Chromium agree (Chromium leaves the
# unnamed pages after a named one on a page of their own, WeasyPrint keeps them on the named page; neither case is
# here). A named page's rule outranks :first.
SIZE_CASES = [
    ("@page { size: A4 } @page wide { size: A4 landscape } .w { page: wide }",
     "<p>one</p><div class=w><p>wide</p></div>"),
    ("@page { size: A4 } @page :first { size: A5 } p { break-before: page }", "<p>one</p><p>two</p><p>three</p>"),
    ("@page cover { size: 300pt 400pt } @page wide { size: A4 landscape } .c { page: cover } .w { page: wide }",
     "<div class=c>cover</div><div class=w>wide</div>"),
    ("@page { size: letter } @page :first { size: A5 } @page wide { size: A4 landscape } .w { page: wide }",
     "<p>one</p><div class=w><p>wide</p></div>"),
    ("@page { size: A4 } @page :first { size: A5 } @page cover { margin: 10pt } .c { page: cover }",
     "<div class=c>cover</div><p style='break-before: page'>body</p>"),
    ("@page cover { size: 300pt 400pt } @page :first { size: A5 } .c { page: cover }",
     "<div class=c>cover</div><div class=c>still cover</div>"),
]


@pytest.mark.parametrize("css,body", SIZE_CASES, ids=[c[0] for c in SIZE_CASES])
def test_each_page_has_its_own_size(qw, tmp_path, css, body):
    require_tool("pdfinfo")
    ours = page_sizes(render(qw, tmp_path, body, css))
    for judge in (weasyprint_pdf, chromium_pdf):
        theirs = page_sizes(judge(tmp_path, body, css))
        assert len(ours) == len(theirs), judge.__name__
        for a, b in zip(ours, theirs):  # Chromium prints sizes rounded to a hundredth of an inch
            assert abs(a[0] - b[0]) <= 1 and abs(a[1] - b[1]) <= 1, (judge.__name__, ours, theirs)


BREAK_CASES = [f"break-{where}: {side}" for where in ("before", "after") for side in
               ("right", "left", "recto", "verso", "page")]


@pytest.mark.parametrize("rule", BREAK_CASES)
def test_forced_breaks_with_sides_give_weasyprints_pages(qw, tmp_path, rule):
    require_tool("pdftotext")
    css = f".b {{ {rule} }}"
    body = ("<p class=b>one</p><p>two</p><p class=b>three</p><p>four</p>" if "after" in rule
            else "<p>one</p><p class=b>two</p><p>three</p><p class=b>four</p>")
    ours = page_lines(render(qw, tmp_path, body, css))
    theirs = page_lines(weasyprint_pdf(tmp_path, body, css))
    assert ours == theirs  # the same words on the same pages, the blank pages empty in both


def test_one_paragraph_then_a_right_page_gives_three_pages(qw, tmp_path):
    require_tool("pdftotext")
    pages = page_lines(render(qw, tmp_path, "<p>one</p><p style='break-before: right'>two</p>", ""))
    assert pages == [["one"], [], ["two"]]


def test_hostile_page_breaks_and_margin_boxes_stay_bounded(tmp_path):
    """10,000 paragraphs that each ask for a right page, and a margin box of 30,000 string() and counter() values
    over 2,000 string assignments: linear work, bounded memory."""
    require_tool("pdfinfo")
    breaks_pdf, boxes_pdf = tmp_path / "breaks.pdf", tmp_path / "boxes.pdf"
    setup = f"""
sys.path.insert(0, {str(Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
breaks = "<p style='break-before: right'>x</p>" * 10000
boxes = "@page {{ @top-center {{ content: " + " ".join(["string(s3) counter(page) counter(pages)"] * 10000) + " }} }}"
strings = "".join(f"<h1 style='string-set: s{{i % 50}} \\"v{{i}}\\"'>h</h1>" for i in range(2000))
"""
    call = f"""
open({str(breaks_pdf)!r}, "wb").write(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (breaks, "", None))))
open({str(boxes_pdf)!r}, "wb").write(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (strings, boxes, None))))
"""
    assert_bounded(setup, call, memory_mb=2000, cpu_seconds=120)
    assert page_count(breaks_pdf) == 19999  # a blank left page between every two right pages
    assert page_count(boxes_pdf) >= 1


def word_boxes(pdf):
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    return {m[4]: tuple(map(float, m[:4])) for m in re.findall(
        r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]+)</word>', out)}


def test_wide_content_shrinks_the_body_but_not_the_margin_boxes(qw, tmp_path, monkeypatch, capfd):
    """A 664 pt box in a 523 pt page area: the body shrinks by 523 / 664 = 0.7876506 about the area's corner, the
    margin box keeps its size and place, and QUIREWELL_PAGE_SHRINK_DEBUG explains the decision per page."""
    require_tool("pdftotext")
    css = ("@page { size: 595pt 842pt; margin: 36pt; @top-center { content: 'Folio' } } body { margin: 0 } "
           "p { margin: 0; font-size: 20pt } .w { width: WIDTH; height: 10pt }")
    body = "<p>Measure</p><div class=w></div>"
    plain = word_boxes(render(qw, tmp_path, body, css.replace("WIDTH", "100pt"), "plain.pdf"))
    monkeypatch.setenv("QUIREWELL_PAGE_SHRINK_DEBUG", "")
    shrunk = word_boxes(render(qw, tmp_path, body, css.replace("WIDTH", "664pt"), "shrunk.pdf"))
    assert shrunk["Folio"] == pytest.approx(plain["Folio"], abs=0.01)
    ratio = (shrunk["Measure"][2] - shrunk["Measure"][0]) / (plain["Measure"][2] - plain["Measure"][0])
    assert ratio == pytest.approx(0.7876506, abs=0.002)
    assert shrunk["Measure"][0] == pytest.approx(36 + (plain["Measure"][0] - 36) * 0.7876506, abs=0.05)
    err = capfd.readouterr().err
    assert "(quirewell page shrink: page_width_milli=595000 page_area=Rect { x: Pt(I32F32(154618822656))," in err
    assert "max_right_milli=700000 local_scale=0.7876506 document_scale=0.7876506" in err


def test_printer_marks_lie_in_the_bleed(qw, tmp_path):
    """Crop marks at the corners and cross marks at the side middles, outside the trim box (pdfinfo -box)."""
    require_tool("pdftoppm")
    pytest.importorskip("PIL")
    from PIL import Image

    css = "@page { size: 300pt 300pt; margin: 30pt; marks: crop cross; bleed: 10pt }"
    pdf = render(qw, tmp_path, "<p>marks</p>", css)
    boxes = subprocess.run(["pdfinfo", "-box", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"MediaBox:\s+0\.00\s+0\.00\s+320\.00\s+320\.00", boxes)
    assert re.search(r"TrimBox:\s+10\.00\s+10\.00\s+310\.00\s+310\.00", boxes)
    subprocess.run(["pdftoppm", "-r", "288", "-gray", str(pdf), str(tmp_path / "m")], check=True)
    image = Image.open(next(tmp_path.glob("m-*.pgm")))
    scale = 4  # 288 dpi: four pixels a point

    def dark(x, y):  # sheet coordinates in points, from the top-left corner of the media box
        return image.getpixel((int(x * scale), int(y * scale))) < 128

    # Crop marks: from the bleed edge to half the bleed off each corner, on the trim box's edges.
    assert dark(2, 10) and dark(10, 2) and dark(318, 310) and dark(310, 318)
    # Cross marks: the crosshair across the band, centred on the middle of each side.
    assert dark(160, 1) and dark(160, 319) and dark(1, 160) and dark(319, 160)
    # Nothing inside the corner of the trim box but the page.
    assert not dark(14, 14) and not dark(2, 2)
