"""Right-to-left lines drawn in two fonts, and Arabic-Indic digits, judged against headless Chromium's print.

- A Hebrew or Arabic sentence in a font that has the letters but not the punctuation (a subset of DejaVu Sans made
  here with fontTools), with DejaVu Sans as the fallback: the words of each line, in the order of their left
  edges as `pdftotext -bbox` reads them, equal Chromium's for the same HTML and font files, in `direction: rtl`
  and `ltr` alike. Drawn per font run, the clauses between the fallback's characters came out swapped and the
  full stop at the wrong end.
- Arabic-Indic and Persian digits in a left-to-right line: the characters of each line in the order of their x
  (`mutool draw -F stext`) equal Chromium's, so the digits read left to right.
"""

import subprocess
import xml.etree.ElementTree as ET

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, require

SANS = DEJAVU / "DejaVuSans.ttf"
SCRIPT_ONLY = "Script Only"

HEBREW = "שלום עולם, זהו משפט קצר בעברית."
ARABIC = "مرحبا بالعالم — هذا سطر ✓ قصير."
MIXED = "abc שלום עולם, זהו def."


def script_only_font(path):
    """DejaVu Sans cut down to the Hebrew and Arabic letters and the space: no comma, full stop, dash or tick."""
    subset = pytest.importorskip("fontTools.subset")
    from fontTools.ttLib import TTFont

    options = subset.Options()
    options.name_IDs = ["*"]
    options.layout_features = ["*"]
    font = TTFont(str(SANS))
    cutter = subset.Subsetter(options)
    cutter.populate(unicodes=[0x20, *range(0x05D0, 0x05EB), *range(0x0621, 0x064B)])
    cutter.subset(font)
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = SCRIPT_ONLY
        elif record.nameID == 6:
            record.string = SCRIPT_ONLY.replace(" ", "")
    font.save(str(path))
    return path


def render_both(qw, tmp_path, body, css, fonts):
    """Our PDF and Chromium's of the same body, CSS and font files."""
    html = f"<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>{body}</body></html>"
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for _, path in fonts:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    ours = tmp_path / "ours.pdf"
    ours.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    faces = "".join(f"@font-face {{ font-family: '{family}'; src: url({path.as_uri()}) }}" for family, path in fonts)
    from test_render_compare import render_chromium

    theirs = render_chromium(body, faces + css, tmp_path / "chromium.pdf")
    return ours, theirs


def words_by_line(pdf):
    """The words of each line (by their top), in the order of their left edges."""
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    root = ET.fromstring(out.replace('xmlns="http://www.w3.org/1999/xhtml"', ""))
    lines = {}
    for word in root.iter("word"):
        lines.setdefault(round(float(word.get("yMin"))), []).append((float(word.get("xMin")), word.text or ""))
    return [[text for _, text in sorted(words)] for _, words in sorted(lines.items())]


def chars_by_line(pdf):
    """The characters of each line in the order of their x."""
    xml = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", str(pdf)], capture_output=True,
                         check=True).stdout
    return ["".join(c for _, c in sorted((float(ch.get("x")), ch.get("c")) for ch in line.iter("char")))
            for line in ET.fromstring(xml).iter("line")]


@pytest.mark.parametrize("direction", ["rtl", "ltr"])
def test_right_to_left_lines_with_a_fallback_font_keep_chromium_word_order(qw, tmp_path, direction):
    require("chromium", "pdftotext", "qpdf")
    font = script_only_font(tmp_path / "script-only.ttf")
    body = "".join(f"<p>{text}</p>" for text in (HEBREW, ARABIC, MIXED))
    css = f"p {{ font-family: '{SCRIPT_ONLY}', 'DejaVu Sans'; font-size: 16px; direction: {direction} }}"
    ours, theirs = render_both(qw, tmp_path, body, css, [(SCRIPT_ONLY, font), ("DejaVu Sans", SANS)])
    expected = words_by_line(theirs)
    assert len(expected) == 3, expected
    assert words_by_line(ours) == expected


def test_arabic_indic_and_persian_digits_read_left_to_right(qw, tmp_path):
    require("chromium", "mutool", "qpdf")
    body = "<p>Code ۱۲۳ and ١٢٣ and 123</p><p>Sum ١٢٣٫٤٥ or ۴۵۶, total 7</p>"
    css = "p { font-family: 'DejaVu Sans'; font-size: 16px }"
    ours, theirs = render_both(qw, tmp_path, body, css, [("DejaVu Sans", SANS)])
    expected = chars_by_line(theirs)
    assert expected == ["Code ۱۲۳ and ١٢٣ and 123", "Sum ١٢٣٫٤٥ or ۴۵۶, total 7"]
    assert chars_by_line(ours) == expected
