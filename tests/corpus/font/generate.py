"""Regenerates the font seeds of this folder for the font fuzz target (fuzz/font_fuzzer.cpp): small valid
TrueType, CFF, CFF2 and collection files cut from DejaVu Sans, and the hostile cases the readers bound:
recursive and deep composite glyphs, charstring subroutine loops, overlapping and out-of-file tables, lying
counts. Needs fontTools and fonts-dejavu-core."""

import io
import struct
from pathlib import Path

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent

HERE = Path(__file__).resolve().parent
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TEXT = "office AVATAR fi \u03b1\u03b2 \u0633\u0644\u0627\u0645"


def save(font):
    font.recalcBBoxes = False  # bounds of recursive composites cannot be computed
    font.recalcTimestamp = False  # the same files on every run
    if "head" in font:
        font["head"].created = font["head"].modified = 3_786_912_000  # 2024-01-01, seconds since 1904
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def dejavu_subset(text=TEXT):
    font = TTFont(DEJAVU)
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    return font


def square(pen_class, size=500, **kwargs):
    pen = pen_class(**kwargs)
    pen.moveTo((100, 0))
    pen.lineTo((100, size))
    pen.lineTo((size, size))
    pen.lineTo((size, 0))
    pen.closePath()
    return pen


def builder(names, cmap, truetype):
    fb = FontBuilder(1000, isTTF=truetype)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    return fb


def finish(fb, names):
    fb.setupHorizontalMetrics({n: (600, 100) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def make_composite(glyph, component_names):
    """Turns a simple glyph into a composite of the named glyphs, each shifted 10 units right."""
    glyph.numberOfContours = -1
    glyph.components = []
    for name in component_names:
        component = GlyphComponent()
        component.glyphName = name
        component.x, component.y = 10, 0
        component.flags = 0x2 | 0x1  # ARGS_ARE_XY_VALUES | ARG_1_AND_2_ARE_WORDS
        glyph.components.append(component)
    for attr in ("coordinates", "endPtsOfContours", "flags", "program"):
        if hasattr(glyph, attr):
            delattr(glyph, attr)


def cff_font(cff2=False):
    names = [".notdef", "A", "B"]
    fb = builder(names, {0x41: "A", 0x42: "B"}, truetype=False)
    # CFF2 charstrings carry neither a width nor endchar.
    width = None if cff2 else 600
    charstrings = {n: square(T2CharStringPen, width=width, glyphSet=None, CFF2=cff2).getCharString() for n in names}
    if cff2:
        fb.setupCFF2(charstrings)
    else:
        fb.setupCFF("Seed", {"FullName": "Seed"}, charstrings, {})
    return finish(fb, names)


def cff_with_looping_subr():
    from fontTools.cffLib import SubrsIndex

    font = cff_font()
    top = font["CFF "].cff.topDictIndex[0]
    subrs = SubrsIndex()
    # Subroutine 0 (biased number -107) calls itself.
    subrs.append(T2CharString(program=[-107, "callsubr", "return"]))
    top.Private.Subrs = subrs
    top.CharStrings["A"].program = [-107, "callsubr", "endchar"]
    return font


def truetype_font(names, cmap, composites):
    """Square glyphs; `composites` maps a glyph name to the names of the components it is made of instead."""
    fb = builder(names, cmap, truetype=True)
    fb.setupGlyf({n: square(TTGlyphPen, glyphSet=None).glyph() for n in names})
    font = finish(fb, names)
    for name, components in composites.items():
        make_composite(font["glyf"][name], components)
    return font


def self_reference():
    """Glyph C is a composite holding itself."""
    return truetype_font([".notdef", "A", "C"], {0x41: "A", 0x43: "C"}, {"C": ["C"]})


def deep_composites(depth=40):
    """A chain of composite glyphs, each holding the next, deeper than the reader's bound."""
    names = [".notdef", "A"] + [f"c{i}" for i in range(depth)]
    chain = {f"c{i}": [f"c{i + 1}" if i + 1 < depth else "A"] for i in range(depth)}
    return truetype_font(names, {0x41: "A", 0x43: "c0"}, chain)


def table_records(data):
    count = struct.unpack(">H", data[4:6])[0]
    return [(12 + 16 * i, data[12 + 16 * i : 16 + 16 * i]) for i in range(count)]


def patch_table(data, tag, offset=None, length=None):
    out = bytearray(data)
    for at, record in table_records(data):
        if record == tag:
            if offset is not None:
                struct.pack_into(">I", out, at + 8, offset)
            if length is not None:
                struct.pack_into(">I", out, at + 12, length)
    return bytes(out)


def table_offset(data, tag):
    for at, record in table_records(data):
        if record == tag:
            return struct.unpack(">II", data[at + 8 : at + 16])
    raise KeyError(tag)


def main():
    files = {}
    dejavu = save(dejavu_subset())
    files["truetype-dejavu-subset.ttf"] = dejavu
    files["cff-three-glyphs.otf"] = save(cff_font())
    files["cff2-three-glyphs.otf"] = save(cff_font(cff2=True))
    collection = TTCollection()
    collection.fonts = [TTFont(io.BytesIO(data), recalcTimestamp=False)
                        for data in (dejavu, files["cff-three-glyphs.otf"])]
    out = io.BytesIO()
    collection.save(out)
    files["collection-two-faces.ttc"] = out.getvalue()

    files["composite-self-reference.ttf"] = save(self_reference())
    files["composite-depth-40.ttf"] = save(deep_composites())
    files["charstring-subr-calls-itself.otf"] = save(cff_with_looping_subr())

    glyf_at, glyf_len = table_offset(dejavu, b"glyf")
    files["tables-overlapping-glyf-over-loca.ttf"] = patch_table(dejavu, b"loca", offset=glyf_at, length=glyf_len)
    files["table-past-end-of-file.ttf"] = patch_table(dejavu, b"GSUB", length=0x7FFFFFF0)
    maxp_at, _ = table_offset(dejavu, b"maxp")
    lying = bytearray(dejavu)
    struct.pack_into(">H", lying, maxp_at + 4, 0xFFFF)  # numGlyphs
    files["maxp-claims-65535-glyphs.ttf"] = bytes(lying)
    hhea_at, _ = table_offset(dejavu, b"hhea")
    lying = bytearray(dejavu)
    struct.pack_into(">H", lying, hhea_at + 34, 0xFFFF)  # numberOfHMetrics
    files["hhea-claims-65535-metrics.ttf"] = bytes(lying)
    huge = bytearray(files["collection-two-faces.ttc"])
    struct.pack_into(">I", huge, 8, 0xFFFFFFFF)  # numFonts
    files["collection-claims-4294967295-faces.ttc"] = bytes(huge)
    files["truncated-directory.ttf"] = dejavu[:40]
    for name, data in files.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
