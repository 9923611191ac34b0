"""Words cut by inline elements keep the glyphs of the whole word: the letters of an Arabic word of which a
`<span>` or `<b>` holds some keep their joined forms across the element's edges. The glyph ids the page draws
(read from the content stream with pikepdf, through the font's CIDToGIDMap) equal the ones `hb-shape` gives for
the paragraph's text shaped whole. Where the words land is judged against Chromium in test_bidi_text.py.
"""

import re
import subprocess

import pytest

from test_render_compare import DEJAVU, render_ours, require

SANS = DEJAVU / "DejaVuSans.ttf"

# Pieces in another colour are shaped one by one: each takes its isolated or final forms (and the word is laid
# out as wide as those), where Chromium shapes the word whole and paints the pieces in their colours.
SHAPED_APART = pytest.mark.xfail(strict=True, reason="a word cut by a change of colour is shaped piece by piece")
CASES = [
    pytest.param("<p dir='rtl'>مر<span>حب</span>ا بالعالم</p>", "مرحبا بالعالم", id="span inside a word"),
    pytest.param("<p dir='rtl'>كت<em style='font-style: normal'>اب</em> جميل</p>", "كتاب جميل",
                 id="element at the end of a word"),
    pytest.param("<p>word <span>س</span>لام end</p>", "word سلام end", id="one letter in a span"),
    pytest.param("<p dir='rtl'>مر<span style='color: #a00'>حب</span>ا بالعالم</p>", "مرحبا بالعالم",
                 marks=SHAPED_APART, id="coloured span"),
    pytest.param("<p>see <a href='#x' style='color: blue'>كت</a>اب</p>", "see كتاب", marks=SHAPED_APART,
                 id="link in a word"),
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
