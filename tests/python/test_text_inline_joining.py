"""Words cut by inline elements keep the glyphs and places of the whole word.

- The letters of an Arabic word of which a `<span>` or a link holds some, in the same colour or another, keep their
  joined forms across the element's edges: the glyph ids the page draws (read from the content stream with
  pikepdf, through the font's CIDToGIDMap) equal the ones `hb-shape` gives for each word shaped whole.
- Such a word's characters stand where Chromium's print puts them (`mutool draw -F stext`, each character's x
  within 1.5 pt), in right-to-left and left-to-right paragraphs alike, and extract without the joiners that
  steer the shaper. Word places among other words are judged in test_bidi_text.py.
"""

import re
import subprocess
import unicodedata
import xml.etree.ElementTree as ET

import pytest

from test_render_compare import DEJAVU, render_chromium, render_ours, require

SANS = DEJAVU / "DejaVuSans.ttf"

CASES = [
    pytest.param("<p dir='rtl'>مر<span>حب</span>ا بالعالم</p>", "مرحبا بالعالم", id="span inside a word"),
    pytest.param("<p dir='rtl'>كت<em style='font-style: normal'>اب</em> جميل</p>", "كتاب جميل",
                 id="element at the end of a word"),
    pytest.param("<p>word <span>س</span>لام end</p>", "word سلام end", id="one letter in a span"),
    pytest.param("<p dir='rtl'>مر<span style='color: #a00'>حب</span>ا بالعالم</p>", "مرحبا بالعالم",
                 id="coloured span"),
    pytest.param("<p>see <a href='#x' style='color: blue'>كت</a>اب</p>", "see كتاب", id="link in a word"),
    pytest.param("<p dir='rtl'>ب<span style='color: green'>ِسْ</span>مِ الله</p>", "بِسْمِ الله",
                 id="harakat at the edges of a coloured piece"),
]


def drawn_glyphs(pdf_path):
    """The glyph ids of every glyph the first page shows, in content order."""
    pikepdf = pytest.importorskip("pikepdf")
    out = []
    with pikepdf.open(pdf_path) as pdf:
        page = pdf.pages[0]
        fonts = page.Resources.Font
        font = None
        for operands, operator in pikepdf.parse_content_stream(page):
            if str(operator) == "Tf":
                font = fonts[operands[0]]
            elif str(operator) in ("Tj", "TJ"):
                mapping = font.DescendantFonts[0].get("/CIDToGIDMap")
                table = bytes(mapping.read_bytes()) if isinstance(mapping, pikepdf.Stream) else None
                strings = operands[0] if str(operator) == "TJ" else [operands[0]]
                for item in strings:
                    if not isinstance(item, pikepdf.String):
                        continue
                    data = bytes(item)
                    for i in range(0, len(data) - 1, 2):
                        cid = data[i] << 8 | data[i + 1]
                        out.append(table[2 * cid] << 8 | table[2 * cid + 1] if table else cid)
    return out


def hb_glyphs(text):
    """hb-shape's glyphs of each word of `text`, each word shaped whole (its script and direction its own)."""
    out = []
    for word in text.split():
        shaped = subprocess.run(["hb-shape", "--no-glyph-names", "--no-positions", "--no-clusters", str(SANS),
                                 word], capture_output=True, text=True, check=True).stdout
        out += [int(g) for g in re.findall(r"\d+", shaped)]
    return out


@pytest.mark.parametrize("body,text", CASES)
def test_letters_keep_their_joined_forms_across_inline_elements(qw, tmp_path, body, text):
    require("hb-shape", "qpdf")
    ttlib = pytest.importorskip("fontTools.ttLib")
    space = ttlib.TTFont(str(SANS)).getGlyphID(ttlib.TTFont(str(SANS)).getBestCmap()[0x20])
    css = "body { font-family: 'DejaVu Sans'; font-size: 16px }"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    drawn = sorted(g for g in drawn_glyphs(ours) if g != space)
    expected = sorted(g for g in hb_glyphs(text) if g != space)
    assert drawn == expected


def characters_by_x(pdf):
    """(x, character) of every character mutool reads, left to right; presentation forms folded back (NFKC)."""
    xml = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", str(pdf)], capture_output=True,
                         check=True).stdout
    out = []
    for ch in ET.fromstring(xml).iter("char"):
        c = unicodedata.normalize("NFKC", ch.get("c"))
        if c.strip():
            out.append((float(ch.get("x")), c))
    return sorted(out)


@pytest.mark.parametrize("body", [
    pytest.param("<p dir='rtl'>مر<span style='color: #a00'>حب</span>ا بالعالم</p>", id="coloured span"),
    pytest.param("<p>see <a href='#x' style='color: blue'>كت</a>اب and more</p>", id="link in a word"),
    pytest.param("<p dir='rtl'>שלום<b>abc</b>def עולם</p>", id="word split between levels"),
])
def test_pieces_of_a_word_stand_where_chromium_prints_them(qw, tmp_path, body):
    require("chromium", "mutool", "qpdf", "pdftotext")
    css = ("@page { size: 600px 200px; margin: 0 } body { margin: 20px; font-family: 'DejaVu Sans'; "
           "font-size: 16px } p { margin: 0 }")
    ours = characters_by_x(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    theirs = characters_by_x(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert [c for _, c in ours] == [c for _, c in theirs]
    assert all(abs(a - b) <= 1.5 for (a, _), (b, _) in zip(ours, theirs)), list(zip(ours, theirs))
    text = subprocess.run(["pdftotext", str(tmp_path / "ours.pdf"), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert "\u200d" not in text
