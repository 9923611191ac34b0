"""Fonts whose glyphs are colour bitmaps (CBDT/CBLC strikes of PNG images, or sbix) in the PDF.

A PDF viewer draws a TrueType font's outlines, never its bitmap strikes, so the engine embeds such a font as a
subset without the strikes (a font without 'glyf' outlines gets empty ones): the page's text keeps its places, its
widths and its extracted text, the file does not carry the whole font, and one "COLOUR_GLYPHS_NOT_DRAWN"
record per render names the font and its format. The fonts are made here with fontTools, with PNG strikes of
random pixels so that a font embedded whole would show in the file's size.
"""

import io
import json
import random
import struct
import subprocess
import zlib

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU

SANS = DEJAVU / "DejaVuSans.ttf"
SMILE, CHECK = "\U0001F600", "\u2713"
UPEM, ADVANCE, PPEM, SIZE = 2048, 2550, 109, 136


def png(rnd, width, height):
    raw = b"".join(b"\x00" + bytes(rnd.randrange(256) for _ in range(3 * width)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def cbdt_tables(images):
    """CBDT data of format 17 glyphs (small metrics and a PNG) for glyphs 1.., and a CBLC with one strike."""
    data, offsets = b"\x00\x03\x00\x00", []
    for image in images:
        offsets.append(len(data))
        data += struct.pack(">BBbbBI", SIZE, SIZE, 0, 101, SIZE, len(image)) + image
    offsets.append(len(data))
    subtable = struct.pack(">HHI", 1, 17, 0) + b"".join(struct.pack(">I", o) for o in offsets)
    index = struct.pack(">HHI", 1, len(images), 8) + subtable
    line = struct.pack(">bbBbbbbbbbbb", 101, -35, SIZE, 1, 0, 0, 0, 0, 0, 0, 0, 0)
    size = (struct.pack(">IIII", 8 + 48, len(index), 1, 0) + line + line +
            struct.pack(">HHBBBb", 1, len(images), PPEM, PPEM, 32, 1))
    return data, struct.pack(">HHI", 3, 0, 1) + size + index


def colour_font(path, kind):
    """A three-glyph font (.notdef, a smile at U+1F600, a check mark at U+2713) whose glyphs are PNG bitmaps:
    kind "cbdt" has no outlines at all (as the common colour emoji fonts), "cbdt+glyf" has empty outlines
    beside its strikes, "sbix" keeps empty outlines and puts its PNGs in an sbix strike."""
    fontbuilder = pytest.importorskip("fontTools.fontBuilder")
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import newTable
    from fontTools.ttLib.tables.DefaultTable import DefaultTable

    rnd = random.Random(65)
    order = [".notdef", "smile", "check"]
    fb = fontbuilder.FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(SMILE): "smile", ord(CHECK): "check"})
    fb.setupGlyf({g: TTGlyphPen(None).glyph() for g in order})
    fb.setupHorizontalMetrics({g: (ADVANCE, 0) for g in order})
    fb.setupHorizontalHeader(ascent=1900, descent=-500)
    fb.setupNameTable({"familyName": "Tiny Colour", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=1900, sTypoDescender=-500, usWinAscent=1900, usWinDescent=500)
    fb.setupPost()
    font = fb.font
    images = [png(rnd, SIZE, SIZE) for _ in order[1:]]
    if kind == "sbix":
        from fontTools.ttLib.tables.sbixGlyph import Glyph
        from fontTools.ttLib.tables.sbixStrike import Strike

        font["sbix"] = newTable("sbix")
        strike = Strike(ppem=PPEM, resolution=72)
        for name, image in zip(order[1:], images):
            strike.glyphs[name] = Glyph(glyphName=name, graphicType="png ", imageData=image)
        font["sbix"].strikes[PPEM] = strike
    else:
        for tag, blob in zip(("CBDT", "CBLC"), cbdt_tables(images)):
            font[tag] = DefaultTable(tag)
            font[tag].data = blob
    if kind == "cbdt":
        del font["glyf"], font["loca"]
        font["maxp"].tableVersion = 0x00005000
    font.save(str(path))
    return path


def render(qw, tmp_path, html, fonts):
    log = tmp_path / "debug.jsonl"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for font in fonts:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(font), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    css = "@page { size: A5; margin: 1cm } p { font-family: 'Tiny Colour', 'DejaVu Sans'; font-size: 14pt }"
    out = tmp_path / "out.pdf"
    out.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    records = [json.loads(line) for line in log.read_text().splitlines() if line.startswith("{")]
    return out, [r for r in records if r.get("type") == "jit.known_loss"]


@pytest.mark.parametrize("kind", ["cbdt", "cbdt+glyf", "sbix"])
def test_colour_bitmap_font_is_embedded_without_its_strikes_and_named(qw, tmp_path, kind):
    pikepdf = pytest.importorskip("pikepdf")
    ttlib = pytest.importorskip("fontTools.ttLib")
    if not SANS.exists():
        pytest.skip("DejaVu Sans is not installed")
    font = colour_font(tmp_path / "colour.ttf", kind)
    assert font.stat().st_size > 100_000
    html = f"<p>Smile {SMILE} and check {CHECK} done.</p><p>Again {SMILE}{SMILE} here.</p>"
    out, records = render(qw, tmp_path, html, [font, SANS])

    # The whole font would be larger than the page: its program is a subset without the strikes.
    assert out.stat().st_size < font.stat().st_size // 4, out.stat().st_size
    with pikepdf.open(out) as pdf:
        fonts = {str(f.BaseFont).split("+")[-1]: f for f in pdf.pages[0].Resources.Font.values()}
        colour = next(f for name, f in fonts.items() if "Tiny" in name)
        descendant = colour.DescendantFonts[0]
        program = ttlib.TTFont(io.BytesIO(bytes(descendant.FontDescriptor.FontFile2.read_bytes())))
        assert not {"CBDT", "CBLC", "sbix"} & set(program.keys())
        assert program["maxp"].numGlyphs == 3 and "glyf" in program
        # The widths stay the font's advances, as the line was laid out with them.
        entries = list(descendant.W)
        widths = {int(c): float(w[0]) for c, w in zip(entries[::2], entries[1::2])}
        assert widths and set(widths.values()) == {round(ADVANCE * 1000 / UPEM, 5)}
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True, check=True).stdout
    assert f"Smile {SMILE} and check {CHECK} done." in text and f"Again {SMILE}{SMILE} here." in text

    format_name = "sbix" if kind == "sbix" else "CBDT"
    assert [r for r in records if r["code"] == "COLOUR_GLYPHS_NOT_DRAWN"] == [{
        "type": "jit.known_loss", "code": "COLOUR_GLYPHS_NOT_DRAWN", "fonts": ["Tiny Colour"],
        "formats": [format_name], "count": 4}]


def test_outline_fonts_give_no_colour_record(qw, tmp_path):
    if not SANS.exists():
        pytest.skip("DejaVu Sans is not installed")
    _, records = render(qw, tmp_path, f"<p>Check {CHECK} in DejaVu Sans.</p>", [SANS])
    assert [r for r in records if r["code"] == "COLOUR_GLYPHS_NOT_DRAWN"] == []
