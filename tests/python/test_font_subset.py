"""Subset font programs: they load in fontTools and hb-shape and keep the glyphs asked for."""

import json
import subprocess
from pathlib import Path

import pytest

pytest.importorskip("fontTools")
from fontTools.pens.recordingPen import RecordingPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

from conftest import require_tool  # noqa: E402
from font_fixtures import build_font  # noqa: E402

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
TEXT = "Hello, Wörld. Ωμέγα Жизнь"


def hb_glyphs(font, text, features="-liga,-kern"):
    out = subprocess.run(
        [require_tool("hb-shape"), "--output-format=json", "--no-glyph-names", f"--features={features}", str(font),
         text], capture_output=True, check=True, text=True).stdout
    return [(g["g"], g["ax"]) for g in json.loads(out)]


def outline(font, name):
    pen = RecordingPen()
    font.getGlyphSet()[name].draw(pen)
    return pen.value


def subset(probe, font, text, out):
    lines = probe("subset", font, text, out).stdout.decode().splitlines()
    info = {}
    mapping = {}
    for line in lines:
        words = line.split()
        if words[0] == "map":
            mapping[int(words[1])] = int(words[2])
        else:
            info[words[0]] = words[1]
    assert len(info["tag"]) == 6 and info["tag"].isalpha() and info["tag"].isupper()
    return info, mapping


def test_truetype_subset_keeps_ids_and_outlines(probe, tmp_path):
    if not DEJAVU.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    out = tmp_path / "sub.ttf"
    info, _ = subset(probe, DEJAVU, TEXT, out)
    full, sub = TTFont(DEJAVU), TTFont(out, checkChecksums=2)
    assert not {"GSUB", "GPOS", "GDEF", "kern"} & set(sub.keys())
    assert sub["maxp"].numGlyphs == full["maxp"].numGlyphs
    by_id = lambda font, table: [table[name] for name in font.getGlyphOrder()]  # noqa: E731
    assert by_id(sub, sub["hmtx"].metrics) == by_id(full, full["hmtx"].metrics)
    assert {c: sub.getGlyphID(n) for c, n in sub.getBestCmap().items()} == \
        {c: full.getGlyphID(n) for c, n in full.getBestCmap().items()}
    # Glyph names and licence texts are dropped: 'post' is format 3, 'name' keeps the identifying records.
    assert sub["post"].formatType == 3.0
    assert sub["post"].italicAngle == full["post"].italicAngle
    assert sub["post"].underlinePosition == full["post"].underlinePosition
    kept = {(r.platformID, r.nameID): r.toUnicode() for r in sub["name"].names}
    assert {n for _, n in kept} <= {0, 1, 2, 3, 4, 5, 6, 7, 16, 17}
    for record in full["name"].names:
        if record.nameID in (1, 2, 4, 6):
            assert kept[(record.platformID, record.nameID)] == record.toUnicode()
    assert out.stat().st_size < 100_000  # cmap, hmtx and loca stay whole; glyf holds the used glyphs
    cmap = full.getBestCmap()
    # Without glyph names in 'post' the subset's names differ: glyphs are compared by id, which the subset keeps.
    full_order, sub_order = full.getGlyphOrder(), sub.getGlyphOrder()
    used = {full.getGlyphID(cmap[ord(c)]) for c in TEXT} | {0}
    for gid in used:
        assert outline(sub, sub_order[gid]) == outline(full, full_order[gid]), gid
    assert outline(sub, sub_order[full.getGlyphID(cmap[ord("Z")])]) == []  # unused glyphs are empty
    assert int(info["glyph_count"]) >= len(used)
    # hb-shape reads the subset and finds the same glyphs and advances as in the full font.
    assert hb_glyphs(out, TEXT) == hb_glyphs(DEJAVU, TEXT)


@pytest.mark.parametrize("cff", [True, False])
def test_built_font_subsets(probe, tmp_path, cff):
    font_path = build_font(tmp_path / ("full.otf" if cff else "full.ttf"), cff=cff)
    out = tmp_path / "sub.bin"
    text = "fi Avo Ωμ Жа"
    info, mapping = subset(probe, font_path, text, out)
    full, sub = TTFont(font_path), TTFont(out)
    assert ("CFF " in sub) == cff
    full_glyphs = hb_glyphs(font_path, text)
    if cff:
        assert mapping[0] == 0 and int(info["glyph_count"]) == len(mapping)
        order = full.getGlyphOrder()
        for old, new in mapping.items():
            assert outline(sub, sub.getGlyphOrder()[new]) == outline(full, order[old])
        assert hb_glyphs(out, text) == [(mapping[g], ax) for g, ax in full_glyphs]
    else:
        assert hb_glyphs(out, text) == full_glyphs
