"""Small OpenType fonts made with fontTools for the font tests: a CFF font with ligatures and kerning for
Latin, Greek and Cyrillic, and the same design with TrueType outlines."""

from fontTools.fontBuilder import FontBuilder
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

LATIN = [chr(c) for c in range(ord("A"), ord("Z") + 1)] + [chr(c) for c in range(ord("a"), ord("z") + 1)]
GREEK = [chr(c) for c in range(0x391, 0x3AA) if c != 0x3A2] + [chr(c) for c in range(0x3B1, 0x3CA)]
CYRILLIC = [chr(c) for c in range(0x410, 0x450)]
PUNCT = [" ", ".", ",", "0", "1", "2", "\u2044"]

FEATURES = """
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem grek dflt;
languagesystem cyrl dflt;

feature liga {
    sub f i by f_i;
    sub f f i by f_f_i;
    sub f l by f_l;
} liga;

@ROUND = [O o u0398 u03BF u041E u043E];
@DIAG = [V W v w Y y u0394 u039B u0423 u0443];
feature kern {
    pos A V -80;
    pos T o -60;
    pos u0391 u03A5 -70;
    pos u0413 u0430 -50;
    pos @ROUND @DIAG -25;
    pos @DIAG @ROUND -30;
    pos f f 10;
} kern;
"""


def _glyph_name(ch):
    if ch == " ":
        return "space"
    if ch == ".":
        return "period"
    if ch == ",":
        return "comma"
    if ch in "012":
        return {"0": "zero", "1": "one", "2": "two"}[ch]
    if ch.isascii():
        return ch
    return "u%04X" % ord(ch)


def _draw(pen, index, width):
    """A distinct box-and-notch outline per glyph, so outlines can be told apart."""
    h = 500 + (index * 37) % 300
    pen.moveTo((50, 0))
    pen.lineTo((width - 50, 0))
    pen.lineTo((width - 50, h))
    pen.lineTo((width // 2, h + 40 + index % 50))
    pen.lineTo((50, h))
    pen.closePath()


def build_font(path, cff=True, family="QW Test"):
    chars = PUNCT + LATIN + GREEK + CYRILLIC
    names = [".notdef"] + [_glyph_name(c) for c in chars] + ["f_i", "f_f_i", "f_l"]
    cmap = {ord(c): _glyph_name(c) for c in chars}
    widths = {}
    for i, name in enumerate(names):
        widths[name] = 300 if name == "space" else 400 + (i * 13) % 300
    fb = FontBuilder(1000, isTTF=not cff)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    if cff:
        charstrings = {}
        for i, name in enumerate(names):
            pen = T2CharStringPen(widths[name], None)
            if name != "space":
                _draw(pen, i, widths[name])
            charstrings[name] = pen.getCharString()
        fb.setupCFF(family.replace(" ", "") + "-Regular", {"FullName": family}, charstrings, {})
    else:
        glyphs = {}
        for i, name in enumerate(names):
            pen = TTGlyphPen(None)
            if name != "space":
                _draw(pen, i, widths[name])
            glyphs[name] = pen.glyph()
        fb.setupGlyf(glyphs)
    metrics = {name: (widths[name], 50) for name in names}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, sxHeight=500,
                sCapHeight=700)
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, FEATURES)
    fb.save(str(path))
    return path
