"""Fonts from untrusted bundles: a table without the run's script, deep composites, cyclic composites."""

import pytest

pytest.importorskip("fontTools")
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

from font_fixtures import build_font  # noqa: E402


def shape(probe, font, text, *switches):
    out = probe("shape", font, text, *switches).stdout.decode()
    return [tuple(map(int, line.split())) for line in out.splitlines()]


def test_tables_without_the_script_give_cmap_glyphs_and_advances(probe, tmp_path):
    path = tmp_path / "latn-only.otf"
    build_font(path, cff=True)
    font = TTFont(path)
    # Keep only the Latin script in GSUB and GPOS: Greek runs find neither their script nor DFLT.
    for tag in ("GSUB", "GPOS"):
        records = font[tag].table.ScriptList.ScriptRecord
        font[tag].table.ScriptList.ScriptRecord = [r for r in records if r.ScriptTag == "latn"]
        font[tag].table.ScriptList.ScriptCount = 1
    font.save(path)
    font = TTFont(path)
    cmap = font.getBestCmap()
    text = "\u0391\u03a5 fi"
    expected = []
    offset = 0
    for ch in text:
        name = cmap[ord(ch)]
        expected.append((font.getGlyphID(name), offset, font["hmtx"][name][0], 0, 0, 0))
        offset += len(ch.encode())
    assert shape(probe, path, text) == expected
    # A Latin run still gets its ligature and kerning.
    assert len(shape(probe, path, "fi")) == 1


def composite_chain_font(path, depth, cycle=False):
    names = [".notdef", "base"] + [f"c{i}" for i in range(1, depth + 1)]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: names[-1]})
    glyphs = {}
    pen = TTGlyphPen(None)
    glyphs[".notdef"] = pen.glyph()
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((100, 0))
    pen.lineTo((100, 100))
    pen.closePath()
    glyphs["base"] = pen.glyph()
    for i in range(1, depth + 1):
        pen = TTGlyphPen({n: None for n in names})
        pen.addComponent(names[i], (1, 0, 0, 1, 1, 0))
        glyphs[names[i + 1]] = pen.glyph()
    fb.setupGlyf(glyphs)
    if cycle:  # the first composite refers to the last one; fontTools must not compute bounds through it
        fb.font["glyf"]["c1"].components[0].glyphName = names[-1]
        fb.font.recalcBBoxes = False
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Chain", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(str(path))
    return len(names) - 1


def test_composite_nesting_is_bounded(probe, tmp_path):
    path = tmp_path / "chain.ttf"
    top = composite_chain_font(path, 32)  # c32 nests 32 levels above "base"
    lines = probe("outline", path, top - 1).stdout.decode().splitlines()  # c31: 31 levels
    assert lines[0] == "box 31 0 131 100"
    assert probe("outline", path, top).stdout.decode() == "none\n"
    cyclic = tmp_path / "cycle.ttf"
    top = composite_chain_font(cyclic, 4, cycle=True)
    assert probe("outline", cyclic, top).stdout.decode() == "none\n"


def nested_lookup_font(path, levels):
    """A font whose liga feature runs a contextual lookup that calls the next one, `levels` deep, the innermost
    turning "a" into "b"."""
    fb = FontBuilder(1000, isTTF=True)
    names = [".notdef", "a", "b"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x61: "a", 0x62: "b"})
    fb.setupGlyf({n: TTGlyphPen(None).glyph() for n in names})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Nest", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fea = ["languagesystem DFLT dflt;", "lookup L0 { sub a by b; } L0;"]
    for k in range(1, levels):
        fea.append(f"lookup L{k} {{ sub a' lookup L{k - 1}; }} L{k};")
    fea.append(f"feature liga {{ lookup L{levels - 1}; }} liga;")
    addOpenTypeFeaturesFromString(fb.font, "\n".join(fea))
    fb.save(str(path))


def test_nested_lookups_stop_below_depth_nine(probe, tmp_path):
    # The stage runs the outermost lookup at depth 0; the innermost of 9 runs at depth 8 and still applies.
    nested_lookup_font(tmp_path / "nine.ttf", 9)
    assert [g[0] for g in shape(probe, tmp_path / "nine.ttf", "a")] == [2]
    nested_lookup_font(tmp_path / "ten.ttf", 10)
    assert [g[0] for g in shape(probe, tmp_path / "ten.ttf", "a")] == [1]
