"""Watermarks and page decorations seen from Python: the watermark of every kind and semantics on every page,
centred on each page's own centre (pdftoppm finds its ink there, rotated or not, on pages of two sizes), in the
"QWWM" optional-content group for ocg (qpdf --json), with page placeholders filled; header and footer texts on
the pages their first/each/last texts select; document values put into HTML shown as text."""

import base64
import json
import re
import struct
import subprocess
import zlib

import pytest

from conftest import require_tool
from engine_options import new_engine

# Two page sizes: A4 portrait, then a named A5 landscape page. Nothing else draws ink.
CSS = "@page { size: A4; margin: 36pt } @page small { size: A5 landscape } .s { page: small } div { height: 1pt }"
BODY = "<div></div><div class=s></div>"
SIZES = [(595.28, 841.89), (595.28, 419.53)]


def render(qw, tmp_path, body=BODY, css=CSS, name="out.pdf", **options):
    engine = new_engine(qw, **options)
    pdf = tmp_path / name
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, css, None))))
    return pdf


def png_data_uri(width, height, rgb=(200, 0, 0)):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    body = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(  # noqa: E731
        ">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", body) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    return "data:image/png;base64," + base64.b64encode(png).decode()


def ink_centres(pdf, tmp_path, dpi=144):
    """The centre of each page's ink (pixels darker than 250 of 255) and the page size, in points."""
    from PIL import Image

    prefix = tmp_path / "ink"
    subprocess.run(["pdftoppm", "-gray", "-r", str(dpi), str(pdf), str(prefix)], check=True, capture_output=True)
    out = []
    for path in sorted(tmp_path.glob("ink-*.pgm")):
        image = Image.open(path).point(lambda v: 255 if v < 250 else 0)
        box = image.getbbox()
        assert box is not None, f"no ink on {path.name}"
        scale = 72.0 / dpi
        out.append((((box[0] + box[2]) / 2 * scale, (box[1] + box[3]) / 2 * scale),
                    (image.width * scale, image.height * scale)))
        path.unlink()
    return out


KINDS = [
    ("text", {"watermark_text": "HOH", "watermark_rotation_deg": 0.0}),
    ("text rotated", {"watermark_text": "HOH", "watermark_rotation_deg": 45.0}),
    ("image", {"watermark_image": png_data_uri(60, 30), "watermark_rotation_deg": 0.0}),
    ("image rotated", {"watermark_image": png_data_uri(60, 30), "watermark_rotation_deg": 30.0}),
    ("html", {"watermark_html": "<p style='margin: 0; font-size: 40pt; line-height: 40pt'>HOH</p>",
              "watermark_rotation_deg": 0.0}),
]


@pytest.mark.parametrize("semantics", ["visual", "artifact", "ocg"])
@pytest.mark.parametrize("kind,options", KINDS, ids=[k[0] for k in KINDS])
def test_watermark_is_centred_on_every_page(qw, tmp_path, kind, options, semantics):
    require_tool("pdftoppm")
    require_tool("qpdf")
    pytest.importorskip("PIL")
    pdf = render(qw, tmp_path, watermark_semantics=semantics, watermark_opacity=1.0, **options)
    centres = ink_centres(pdf, tmp_path)
    assert len(centres) == 2
    # An HTML fragment is centred by its line box, whose ink sits a little off its middle.
    tolerance = 4.0 if kind == "html" else 1.0
    for ((x, y), (w, h)), (sw, sh) in zip(centres, SIZES):
        assert (w, h) == pytest.approx((sw, sh), abs=1.0)
        assert abs(x - w / 2) <= tolerance and abs(y - h / 2) <= tolerance, (kind, x, y, w, h)
    subprocess.run(["qpdf", "--check", str(pdf)], check=True, capture_output=True)
    groups = json.dumps(json.loads(subprocess.run(["qpdf", "--json", str(pdf)], capture_output=True,
                                                  check=True).stdout))
    assert ("QWWM" in groups) == (semantics == "ocg")


def page_texts(pdf, tool="pdftotext"):
    pages = int(re.search(r"^Pages:\s+(\d+)", subprocess.run(["pdfinfo", str(pdf)], capture_output=True,
                                                             text=True, check=True).stdout, re.M).group(1))
    out = []
    for n in range(1, pages + 1):
        if tool == "pdftotext":
            args = ["pdftotext", "-f", str(n), "-l", str(n), str(pdf), "-"]
        else:
            args = ["mutool", "draw", "-q", "-F", "txt", str(pdf), str(n)]
        out.append(subprocess.run(args, capture_output=True, text=True, check=True).stdout)
    return out


def test_text_watermark_with_placeholders_reads_whole_in_mutool(qw, tmp_path):
    require_tool("pdftotext")
    require_tool("mutool")
    body = "<p>one</p><p style='break-before: page'>two</p><p style='break-before: page'>three</p>"
    pdf = render(qw, tmp_path, body, "", watermark_text="DRAFT {page}/{pages}")
    whole = page_texts(pdf, "mutool")
    assert len(whole) == 3
    for n, text in enumerate(whole, 1):
        assert f"DRAFT {n}/3" in text
    for text in page_texts(pdf):  # rotated text comes out of pdftotext letter by letter
        assert all(letter in text for letter in "DRAFT")


def test_header_and_footer_texts_follow_first_each_last(qw, tmp_path):
    require_tool("pdftotext")
    body = "".join(f"<p style='break-before: page'>body{n}</p>" for n in range(1, 4))
    pdf = render(qw, tmp_path, body, "", header_first_text="HeadFirst", header_each_text="Head {page} of {pages}",
                 footer_each_text="Foot {page}", footer_last_text="FootLast", header_y=20.0, footer_y=20.0)
    texts = page_texts(pdf)
    assert len(texts) == 3
    assert "HeadFirst" in texts[0] and "Head " not in texts[0] and "Foot 1" in texts[0]
    assert "Head 2 of 3" in texts[1] and "Foot 2" in texts[1]
    assert "Head 3 of 3" in texts[2] and "FootLast" in texts[2] and "Foot 3" not in texts[2]
    one = page_texts(render(qw, tmp_path, "<p>x</p>", "", name="one.pdf", header_each_text="H",
                            footer_each_text="F"))
    assert "H" not in one[0].split() and "F" in one[0].split()  # a single page: no "each" header, the footer's


def test_html_header_replaces_the_text_header_and_escapes_page_data(qw, tmp_path):
    """The role value of an element is page data; put into the HTML header it must read as text, not markup."""
    require_tool("pdftotext")
    body = ("<p data-qw-role='&lt;img src=x.png&gt;'>one</p>"
            "<p style='break-before: page'>two</p>")
    pdf = render(qw, tmp_path, body, "", header_each_html="<b>Sheet {page}</b> [{total_every: qw.owner.role }]",
                 header_first_html="<b>First</b>", header_each_text="ignored", header_html_x=36.0,
                 header_html_y=10.0, header_html_width=400.0, header_html_height=30.0,
                 paginated_context={"qw.owner.role": "every"})
    texts = page_texts(pdf)
    assert "First" in texts[0] and "ignored" not in texts[0]
    assert "Sheet 2 [<img src=x.png>]" in texts[1] and "ignored" not in texts[1]
