"""The single-document PDF renders through _dispatch: "PdfEngine.render_pdf" and "PdfEngine.render_pdf_to_file"."""

import pytest

from engine_options import new_engine


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, tuple(items))


def test_render_to_file_into_a_missing_directory_fails_before_rendering(qw, tmp_path):
    engine = new_engine(qw)
    target = tmp_path / "missing" / "out.pdf"
    with pytest.raises(ValueError, match=r"^io error: No such file or directory"):
        call(qw, engine, "render_pdf_to_file", ["<p>x</p>", "", str(target), None])
    assert not target.parent.exists()


@pytest.mark.parametrize("hash_name", ["missing/h.txt", "a-directory"])
def test_a_hash_file_that_cannot_be_written_leaves_the_previous_pdf_in_place(qw, tmp_path, hash_name):
    """Both files are written beside their targets first: when the hash file fails, the PDF target keeps its old
    bytes, and no temporary file is left behind."""
    engine = new_engine(qw)
    target = tmp_path / "out.pdf"
    target.write_bytes(b"previous")
    (tmp_path / "a-directory").mkdir()
    with pytest.raises(ValueError, match=r"^failed to write deterministic hash file: "):
        call(qw, engine, "render_pdf_to_file", ["<p>x</p>", "", str(target), str(tmp_path / hash_name)])
    assert target.read_bytes() == b"previous"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a-directory", "out.pdf"]
    assert list((tmp_path / "a-directory").iterdir()) == []


# ---- Documents rendered end to end, judged by qpdf, pdftotext, pdfinfo and pdftoppm ----

import re
import shutil
import subprocess
from pathlib import Path

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
TOOLS = ("qpdf", "pdftotext", "pdfinfo", "pdftoppm")


def require_tools():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))
    if not (DEJAVU / "DejaVuSans.ttf").exists():
        pytest.skip("DejaVu Sans is not installed")


def dejavu_engine(qw):
    """An engine whose bundle holds DejaVu Sans and DejaVu Sans Bold."""
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    call(qw, engine, "register_bundle", [bundle])
    return engine


def render(qw, tmp_path, html, css):
    require_tools()
    pdf = call(qw, dejavu_engine(qw), "render_pdf", [html, css, None])
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(pdf))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def pdf_text(path):
    out = subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True, text=True, check=True)
    return out.stdout


def pdf_info(path):
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))
    w, h = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", out, re.M).groups()
    return pages, (float(w), float(h))


def words(text):
    return text.split()


FONT_CSS = "body { font-family: 'DejaVu Sans'; font-size: 12px; line-height: 16px }"


def test_headings_and_paragraphs_render_in_order(qw, tmp_path):
    html = ("<html><body><h1>Quarterly report</h1><p>The first paragraph says hello.</p>"
            "<h2>Details</h2><p>The second paragraph says goodbye.</p></body></html>")
    path = render(qw, tmp_path, html, FONT_CSS + " @page { size: A4 }")
    assert words(pdf_text(path)) == words("Quarterly report The first paragraph says hello. Details "
                                          "The second paragraph says goodbye.")
    pages, (w, h) = pdf_info(path)
    assert pages == 1
    assert (round(w), round(h)) == (595, 842)
    fonts = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True).stdout
    assert "DejaVuSans" in fonts


def test_five_pages_of_paragraphs_in_a_styled_div(qw, tmp_path):
    # 130 one-line paragraphs of 20px in a box with 20px margins and 10px paddings on a 600px-high page:
    # 28 lines fit on the first page, 30 on each full page after it, so the last 12 go to page five.
    body = "".join(f"<p>Paragraph {i:03d}</p>" for i in range(130))
    html = f"<html><body><div class='box'>{body}</div></body></html>"
    css = FONT_CSS + """
        @page { size: 400px 600px; margin: 0 }
        body { margin: 0 }
        .box { background-color: #ffeecc; margin: 20px; padding: 10px 15px }
        p { margin: 0; line-height: 20px }
    """
    path = render(qw, tmp_path, html, css)
    text = pdf_text(path)
    numbers = [int(n) for n in re.findall(r"Paragraph (\d{3})", text)]
    assert numbers == list(range(130)), "paragraphs in order, none lost or repeated"
    pages, (w, h) = pdf_info(path)
    assert (round(w), round(h)) == (300, 450)
    assert pages == 5
    # The div's background is painted: the pixel just inside its left edge on page 1 is the box colour,
    # the page margin outside it stays white.
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / "page")],
                   check=True)
    from PIL import Image
    png = next(tmp_path.glob("page*.png"))
    image = Image.open(png).convert("RGB")
    assert image.getpixel((10, 300)) == (255, 255, 255)
    r, g, b = image.getpixel((25, 300))
    assert (abs(r - 0xff), abs(g - 0xee), abs(b - 0xcc)) <= (2, 2, 2)


def test_page_size_a5_with_margins(qw, tmp_path):
    html = "<html><body>" + "".join(f"<p>Line number {i}</p>" for i in range(3)) + "</body></html>"
    path = render(qw, tmp_path, html, FONT_CSS + " @page { size: A5; margin: 2cm }")
    pages, (w, h) = pdf_info(path)
    assert pages == 1
    assert (round(w), round(h)) == (420, 595)
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout
    first = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Line</word>', bbox)
    x, y = float(first.group(1)), float(first.group(2))
    # 2cm = 56.69pt; the built-in stylesheet gives body a margin of 8px (6pt) and p margins of 1em (12px, 9pt)
    # that collapse with the body's at the top, so the text starts 6pt right of and 9pt below the page area's
    # corner (the word box's top lies a little below the line top)
    assert 62.0 <= x <= 63.5
    assert 65.0 <= y <= 69.0


def test_mixed_inline_content_keeps_its_words_in_order(qw, tmp_path):
    html = ("<html><body><p>Plain words then <b>bold words</b> and <i>more</i> plain text.</p>"
            "<div>Text in a div <span>with a span</span> inside.</div></body></html>")
    path = render(qw, tmp_path, html, FONT_CSS + " b { font-weight: bold }")
    assert words(pdf_text(path)) == words("Plain words then bold words and more plain text. "
                                          "Text in a div with a span inside.")
    fonts = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True).stdout
    assert "DejaVuSans-Bold" in fonts


def test_block_elements_without_a_converter_draw_their_box(qw, tmp_path):
    # A custom element and an address with display block get a box like a div: their background is drawn.
    html = ("<html><body><x-note>Note text</x-note><address>Street 1</address></body></html>")
    css = FONT_CSS + """
        @page { size: 300px 300px; margin: 0 }
        body { margin: 0 }
        x-note { display: block; background: #0000ff; height: 50px }
        address { display: block; background: #ff0000; height: 50px }
    """
    path = render(qw, tmp_path, html, css)
    assert words(pdf_text(path)) == ["Note", "text", "Street", "1"]
    subprocess.run(["pdftoppm", "-r", "96", "-png", str(path), str(tmp_path / "page")], check=True)
    from PIL import Image
    image = Image.open(next(tmp_path.glob("page*.png"))).convert("RGB")
    assert image.getpixel((250, 25)) == (0, 0, 255)
    assert image.getpixel((250, 75)) == (255, 0, 0)
    assert image.getpixel((250, 150)) == (255, 255, 255)


def test_line_breaks_start_new_lines_in_plain_and_mixed_content(qw, tmp_path):
    html = "<html><body><p>one<br>two</p><p>three <b>four</b><br> five</p></body></html>"
    path = render(qw, tmp_path, html, FONT_CSS)
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout
    tops = {w: float(y) for y, w in re.findall(r'<word xMin="[\d.]+" yMin="([\d.]+)"[^>]*>(\w+)</word>', bbox)}
    assert list(tops) == ["one", "two", "three", "four", "five"]
    assert tops["two"] - tops["one"] == pytest.approx(12, abs=0.1)  # one 16px line
    assert tops["four"] == tops["three"]
    assert tops["five"] - tops["four"] == pytest.approx(12, abs=0.1)


def test_render_to_file_and_hash_file_match_the_in_memory_pdf(qw, tmp_path):
    import hashlib

    require_tools()
    engine = new_engine(qw, document_timestamp="2024-01-02T03:04:05Z")
    html = "<html><body><h1>Title</h1><p>Some text.</p></body></html>"
    first = bytes(call(qw, engine, "render_pdf", [html, FONT_CSS, str(tmp_path / "memory.sha256")]))
    second = bytes(call(qw, engine, "render_pdf", [html, FONT_CSS, None]))
    assert first == second, "two renders with a fixed timestamp are byte-identical"
    target = tmp_path / "out.pdf"
    call(qw, engine, "render_pdf_to_file", [html, FONT_CSS, str(target), str(tmp_path / "file.sha256")])
    assert target.read_bytes() == first
    digest = hashlib.sha256(first).hexdigest()
    for name in ("memory.sha256", "file.sha256"):
        assert digest in (tmp_path / name).read_text()
    sha = subprocess.run(["sha256sum", str(target)], capture_output=True, text=True, check=True).stdout
    assert sha.split()[0] == digest


def page_image(path, tmp_path):
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", str(path), str(tmp_path / "bg")], check=True)
    return Image.open(next(tmp_path.glob("bg*.png"))).convert("RGB")


@pytest.mark.parametrize("css, canvas", [
    ("html { background: #00ff00 } body { background: #ff0000 }", (0, 255, 0)),  # html's colour wins
    ("body { background: #0000ff }", (0, 0, 255)),  # else body's paints the whole canvas
    ("", (255, 255, 255)),
])
def test_canvas_background_comes_from_html_or_body(qw, tmp_path, css, canvas):
    # The canvas colour fills the page area below the short body; the page margin stays white.
    html = "<html><body><p>Text</p></body></html>"
    path = render(qw, tmp_path, html, FONT_CSS + " @page { size: 200px 200px; margin: 20px } " + css)
    image = page_image(path, tmp_path)
    assert image.getpixel((100, 150)) == canvas
    assert image.getpixel((2, 197)) == (255, 255, 255)


def test_pre_keeps_spaces_and_line_feeds(qw, tmp_path):
    html = "<html><body><pre>\nfirst   spaced\n  second</pre></body></html>"
    path = render(qw, tmp_path, html, FONT_CSS + " pre { font-family: 'DejaVu Sans' }")
    lines = [l for l in pdf_text(path).splitlines() if l.strip()]
    assert [l.split() for l in lines] == [["first", "spaced"], ["second"]]
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout
    x = {w: float(v) for v, w in re.findall(r'<word xMin="([\d.]+)"[^>]*>(\w+)</word>', bbox)}
    assert x["second"] > x["first"] + 3  # the two leading spaces are kept
