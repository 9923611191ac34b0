"""The drawing commands the page rasteriser records for small content streams (qw-probe pdf-interpret), on a page
792 pt high: where points land, how the line state is scaled, when a clip is recorded, what colours become, how
text and images are placed."""

import re

import pytest

from pdf_corpus import stream
from pdf_raster_corpus import page_pdf

HELVETICA = b"/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
# Helvetica with its widths of H (722) and i (222): text per character code, each piece at its own advance.
WIDTHS = (b"/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"
          b" /FirstChar 72 /LastChar 105 /Widths [722" + b" 0" * 32 + b" 222] >> >>")
GS = b"/ExtGState << /Half << /ca 0.5 >> >>"
SPACES = b"/ColorSpace << /Two [/Indexed /DeviceRGB 1 <FF000000FF00>] >>"
IMAGE = b"/XObject << /I 5 0 R >>"
ONE_PIXEL = {5: stream(b"\x00", b" /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                                b" /BitsPerComponent 8")}
FORM = {5: stream(b"1 1 m 2 2 l S", b" /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [2 0 0 2 10 20]")}


def readable(text):
    """The probe's text form with every Pt as its value in points and the page line left out."""
    text = re.sub(r"Pt\(I32F32\((-?\d+)\)\)", lambda m: f"{int(m.group(1)) / 2 ** 32:g}", text)
    text = re.sub(r"(-?\d+)\.0\b", r"\1", text)
    return [line for line in text.splitlines() if not line.startswith("page ")]


CASES = [
    ("re and f", b"0 0 100 50 re f", b"", None,
     ["MoveTo { x: 0, y: 792 }", "LineTo { x: 100, y: 792 }", "LineTo { x: 100, y: 742 }",
      "LineTo { x: 0, y: 742 }", "ClosePath", "Fill"]),
    ("points through the CTM, width scaled", b"10 0 0 10 0 0 cm 1 2 m 3 4 l S", b"", None,
     ["SetLineWidth(10)", "SetDash { pattern: [], phase: 0 }", "MoveTo { x: 10, y: 772 }",
      "LineTo { x: 30, y: 752 }", "Stroke"]),
    ("3 w under a CTM of 2 strokes 6 pt", b"2 0 0 2 0 0 cm 3 w [3 -2 /x] 1.5 d 0 0 m 1 0 l S", b"", None,
     ["SetLineWidth(6)", "SetDash { pattern: [6, 4], phase: 3 }", "MoveTo { x: 0, y: 792 }",
      "LineTo { x: 2, y: 792 }", "Stroke"]),
    ("negative width, caps and joins", b"-1 w 5 J -3 j 1.0 J 0 0 m 1 0 l S", b"", None,
     ["SetLineCap(2)", "SetLineJoin(0)", "SetLineWidth(0)", "SetDash { pattern: [], phase: 0 }",
      "MoveTo { x: 0, y: 792 }", "LineTo { x: 1, y: 792 }", "Stroke"]),
    ("q Q Q", b"q Q Q", b"", None, ["SaveState", "RestoreState", "RestoreState"]),
    ("W n clips", b"0 0 m 10 10 l W n", b"", None,
     ["MoveTo { x: 0, y: 792 }", "LineTo { x: 10, y: 782 }", "ClipPath { evenodd: false }"]),
    ("re W* f paints, then clips", b"0 0 5 5 re W* f", b"", None,
     ["MoveTo { x: 0, y: 792 }", "LineTo { x: 5, y: 792 }", "LineTo { x: 5, y: 787 }", "LineTo { x: 0, y: 787 }",
      "ClosePath", "Fill", "MoveTo { x: 0, y: 792 }", "LineTo { x: 5, y: 792 }", "LineTo { x: 5, y: 787 }",
      "LineTo { x: 0, y: 787 }", "ClosePath", "ClipPath { evenodd: true }"]),
    ("a path ended by n is never painted", b"0 0 5 5 re n f S", b"", None, []),
    ("v and y", b"0 0 m 1 2 3 4 v 5 6 7 8 y f", b"", None,
     ["MoveTo { x: 0, y: 792 }", "CurveTo { x1: 0, y1: 792, x2: 1, y2: 790, x: 3, y: 788 }",
      "CurveTo { x1: 5, y1: 786, x2: 7, y2: 784, x: 7, y: 784 }", "Fill"]),
    ("device colours", b"1.5 g 1.5 1.5 1.5 1.5 k 0.2 0 0 0 K", b"", None,
     ["SetFillColor(Color { r: 1.5, g: 1.5, b: 1.5 })", "SetFillColor(Color { r: 0, g: 0, b: 0 })",
      "SetStrokeColor(Color { r: 0.8, g: 1, b: 1 })"]),
    ("colour spaces", b"/DeviceRGB cs 0.1 0.2 sc /Missing cs 0.4 sc /Two cs 1 sc 0.4 sc /P1 scn", SPACES, None,
     ["SetFillColor(Color { r: 0.4, g: 0.4, b: 0.4 })", "SetFillColor(Color { r: 0, g: 1, b: 0 })",
      "SetFillColor(Color { r: 1, g: 0, b: 0 })"]),
    ("gs", b"/Half gs /Nope gs", GS, None, ["SetOpacity { fill: 0.5, stroke: 1 }"]),
    ("Tf", b"/F1 -10 Tf /F1 Tf /Nope 9 Tf", HELVETICA, None,
     ['SetFontName("Helvetica")', "SetFontSize(10)", 'SetFontName("Helvetica")', "SetFontSize(12)",
      'SetFontName("Nope")', "SetFontSize(9)"]),
    ("text under a scaled Tm: the baseline, the size scoped", b"BT /F1 12 Tf 2 0 0 2 72 700 Tm (Hi) Tj ET", HELVETICA,
     None, ['SetFontName("Helvetica")', "SetFontSize(12)", "SaveState", "SetFontSize(24)",
            'DrawString { x: 72, y: 92, text: "Hi" }', "RestoreState"]),
    ("text per code at each advance", b"BT /F1 10 Tf 72 700 Td (Hi) Tj (H) Tj ET", WIDTHS, None,
     ['SetFontName("Helvetica")', "SetFontSize(10)",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 72, y: 92, text: "H" }', "RestoreState",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 79.22, y: 92, text: "i" }', "RestoreState",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 81.44, y: 92, text: "H" }', "RestoreState"]),
    ("TJ adjustments move right for negative numbers", b"BT /F1 10 Tf 72 700 Td [(H) -500 (i)] TJ ET", WIDTHS, None,
     ['SetFontName("Helvetica")', "SetFontSize(10)",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 72, y: 92, text: "H" }', "RestoreState",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 84.22, y: 92, text: "i" }', "RestoreState"]),
    ("rise and spacing", b"BT /F1 10 Tf 5 Ts 2 Tc 72 700 Td (Hi) Tj ET", WIDTHS, None,
     ['SetFontName("Helvetica")', "SetFontSize(10)",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 72, y: 87, text: "H" }', "RestoreState",
      "SaveState", "SetFontSize(10)", 'DrawString { x: 81.22, y: 87, text: "i" }', "RestoreState"]),
    ("horizontal scaling narrows the glyphs and the advances", b"BT /F1 10 Tf 2 Tc 50 Tz 72 700 Td (Hi) Tj ET",
     WIDTHS, None,
     ['SetFontName("Helvetica")', "SetFontSize(10)",
      'DrawStringTransformed { x: 72, y: 700, text: "H", m00: 0.5, m01: 0, m10: 0, m11: 1 }',
      'DrawStringTransformed { x: 76.61, y: 700, text: "i", m00: 0.5, m01: 0, m10: 0, m11: 1 }']),
    ("turned text keeps PDF page space", b"BT /F1 12 Tf 0 1 -1 0 100 100 Tm (Hi) Tj ET", HELVETICA, None,
     ['SetFontName("Helvetica")', "SetFontSize(12)",
      'DrawStringTransformed { x: 100, y: 100, text: "Hi", m00: 0, m01: 1, m10: -1, m11: 0 }']),
    ("invisible text draws nothing", b"BT /F1 12 Tf 3 Tr (Hi) Tj ET", HELVETICA, None,
     ['SetFontName("Helvetica")', "SetFontSize(12)"]),
    ("an image's unit square through its whole matrix", b"q 100 0 0 -50 20 80 cm /I Do Q", IMAGE, ONE_PIXEL,
     ["SaveState", "SaveState", "ConcatMatrix { a: 100, b: -0, c: -0, d: -50, e: 20, f: -80 }",
      "DrawImage", "RestoreState", "RestoreState"]),
    ("a form: its Matrix, its own state", b"/X Do 0 0 m 1 1 l S", b"/XObject << /X 5 0 R >>", FORM,
     ["SaveState", "MoveTo { x: 10, y: 772 }", "LineTo { x: 1234, y: 772 }", "LineTo { x: 1234, y: -812 }",
      "LineTo { x: 10, y: -812 }", "ClosePath", "ClipPath { evenodd: false }", "SetLineWidth(2)", "SetDash { pattern: [], phase: 0 }", "MoveTo { x: 12, y: 770 }",
      "LineTo { x: 14, y: 768 }", "Stroke", "RestoreState", "SetLineWidth(1)", "SetDash { pattern: [], phase: 0 }",
      "MoveTo { x: 0, y: 792 }", "LineTo { x: 1, y: 791 }", "Stroke"]),
]


@pytest.mark.parametrize("name,content,resources,objects,expected", CASES, ids=[c[0] for c in CASES])
def test_recorded_commands(probe, tmp_path, name, content, resources, objects, expected):
    path = tmp_path / "page.pdf"
    path.write_bytes(page_pdf(content, resources, objects))
    lines = readable(probe("pdf-interpret", str(path)).stdout.decode())
    # An image's data URI is long: only its kind is compared.
    lines = [line.split(" {")[0] if line.startswith("DrawImage") else line for line in lines]
    assert lines == expected
