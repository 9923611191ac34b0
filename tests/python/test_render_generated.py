"""Generated content that is not text, through PdfEngine.render_pdf, judged by outside tools.

- A table of contents with content: leader('.') target-counter(attr(href), page) gives, line for line, the titles,
  dot leaders and page numbers WeasyPrint gives (pdftotext -layout), each number ending within a point of
  WeasyPrint's (pdftotext -bbox).
- content: url(data:image/png...) draws the image (pdfimages -list shows it at its pixel size).
"""

import base64
import re
import struct
import subprocess
import zlib

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, page_texts, render_ours, render_weasyprint, require

CSS = ("@page { size: 500px 400px; margin: 30px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px } "
       ".toc a { display: block; color: black; text-decoration: none } "
       ".toc a::after { content: leader('.') target-counter(attr(href), page) } "
       "h1 { break-before: page; font-size: 20px } ")

TITLES = ["Alpha chapter", "Beta", "Gamma and more words", "Delta"]
TOC = ('<div class="toc">' + "".join(f'<a href="#s{i}">{t}</a>' for i, t in enumerate(TITLES)) + "</div>" +
       "".join(f'<h1 id="s{i}">{t}</h1>' + "<p>text</p>" * (i + 1) * 12 for i, t in enumerate(TITLES)))
LINE = re.compile(r"^(?P<title>\S.*?\S)\s*\.{3,}\s*(?P<page>\d+)\s*$")


def toc_lines(pdf):
    first = page_texts(pdf, layout=True)[0]
    out = []
    for line in first.splitlines():
        m = LINE.match(line.strip())
        if m:
            out.append((m.group("title"), m.group("page")))
    return out


def test_toc_leaders_and_page_numbers_match_weasyprint(qw, tmp_path):
    require("weasyprint", "pdftotext", "qpdf")
    ours = toc_lines(render_ours(qw, TOC, CSS, tmp_path / "ours.pdf"))
    theirs = toc_lines(render_weasyprint(TOC, CSS, tmp_path / "weasyprint.pdf"))
    assert ours == theirs
    assert len(ours) == len(TITLES)
    # The numbers end at the right edge of the content box in both.
    ends, their_ends = number_ends(tmp_path / "ours.pdf"), number_ends(tmp_path / "weasyprint.pdf")
    assert len(ends) == len(TITLES) and len(their_ends) == len(TITLES)
    assert all(abs(a - b) <= 1.0 for a, b in zip(ends, their_ends)), (ends, their_ends)


def number_ends(pdf):
    """The right edges (pt) of the page numbers of the contents page, top to bottom."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(pdf), "-"], capture_output=True,
                         text=True, check=True).stdout
    words = re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', out)
    return [float(x1) for x0, y0, x1, text in words if text.isdigit()]


def png(width, height, rgb=(255, 0, 0)):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@pytest.mark.parametrize("content", ["url({uri})", 'url({uri}) " after"', '"before " url({uri})'])
def test_content_url_draws_the_image(qw, tmp_path, content):
    require("pdfimages", "qpdf")
    uri = "data:image/png;base64," + base64.b64encode(png(5, 3)).decode()
    css = f"p::before {{ content: {content.format(uri=uri)} }}"
    pdf = render_ours(qw, "<p>Picture</p>", css, tmp_path / "ours.pdf")
    listing = subprocess.run(["pdfimages", "-list", str(pdf)], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in listing.splitlines()[2:]]
    assert [(r[3], r[4]) for r in rows] == [("5", "3")], listing


def render_with_faces(qw, html, css, path, faces):
    """Renders with only the DejaVu faces named (no bold face: weights must be synthesised) and returns the
    uncompressed PDF bytes, after qpdf --check."""
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in faces:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    plain = path.with_suffix(".qdf.pdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), str(plain)], check=True)
    return plain.read_bytes()


STROKED = re.compile(rb"([\d.]+) w\s*(?:\S+\s+){0,12}?2 Tr")


@pytest.mark.parametrize("css, faces, widths", [
    # ::before takes the wider stroke, every other pseudo-element the narrower one, from weight 600 up.
    ("p::before { content: 'Bold '; font-weight: 600 }", ["DejaVuSans.ttf"], [b"0.925"]),
    ("p::after { content: ' end'; font-weight: bold }", ["DejaVuSans.ttf"], [b"0.775"]),
    # The mixed road: a leader and a text, both stroked.
    ("p { width: 200px } p::after { content: leader('.') 'x'; font-weight: bold }", ["DejaVuSans.ttf"],
     [b"0.775", b"0.775"]),
    # Nothing to synthesise: too light, synthesis off, or a bold face to draw with.
    ("p::before { content: 'Bold '; font-weight: 500 }", ["DejaVuSans.ttf"], []),
    ("p::before { content: 'Bold '; font-weight: bold; font-synthesis: none }", ["DejaVuSans.ttf"], []),
    ("p::before { content: 'Bold '; font-weight: bold }", ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf"], []),
])
def test_generated_text_takes_the_synthetic_bold_stroke(qw, tmp_path, css, faces, widths):
    require("qpdf", "pdftotext")
    css = "body { font-family: 'DejaVu Sans'; font-size: 12pt } " + css
    pdf = render_with_faces(qw, "<p>Body</p>", css, tmp_path / "ours.pdf", faces)
    assert [m.group(1) for m in STROKED.finditer(pdf)] == widths
    # The stroke changes how the text is painted, not what it says.
    text = subprocess.run(["pdftotext", str(tmp_path / "ours.pdf"), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert "Body" in text
