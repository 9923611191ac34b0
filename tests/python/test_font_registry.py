"""The font registry and sfnt readers against fontTools: cmap, advances, names, collections."""

from pathlib import Path

import pytest

fontTools = pytest.importorskip("fontTools")
from fontTools.ttLib import TTCollection, TTFont  # noqa: E402

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")


def dejavu(name):
    path = DEJAVU / name
    if not path.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    return path


@pytest.mark.parametrize("name", ["DejaVuSans.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf"])
def test_cmap_and_advances_match_fonttools(probe, name):
    path = dejavu(name)
    font = TTFont(path)
    expected = {}
    for table in font["cmap"].tables:
        if table.isUnicode():
            for code, glyph in table.cmap.items():
                expected.setdefault(code, font.getGlyphID(glyph))
    got = {}
    for line in probe("font-cmap", path).stdout.decode().splitlines():
        code, gid, advance = map(int, line.split())
        got[code] = gid
        assert advance == font["hmtx"][font.getGlyphName(gid)][0], hex(code)
    assert got == {c: g for c, g in expected.items() if g != 0}


@pytest.mark.parametrize("name", ["DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSansMono-Bold.ttf"])
def test_face_summary_matches_fonttools(probe, name):
    path = dejavu(name)
    font = TTFont(path)
    lines = probe("font-info", path).stdout.decode().splitlines()
    info = {}
    fast = {}
    for line in lines:
        words = line.split(" ")
        if words[0] == "fast":
            fast[int(words[1])] = (int(words[2]), int(words[3]))
        else:
            info[words[0]] = " ".join(words[1:])
    assert info["name"] == font["name"].getDebugName(6)
    assert int(info["units_per_em"]) == font["head"].unitsPerEm
    assert int(info["ascent_units"]) == font["hhea"].ascent
    assert int(info["descent_units"]) == font["hhea"].descent
    assert int(info["weight_class"]) == font["OS/2"].usWeightClass
    assert int(info["italic_angle"]) == int(round(font["post"].italicAngle))
    assert int(info["is_fixed_pitch"]) == int(bool(font["post"].isFixedPitch))
    assert info["is_cff"] == "0"
    cmap = font.getBestCmap()
    for code in range(32, 256):
        glyph = cmap.get(code)
        gid = font.getGlyphID(glyph) if glyph else 0
        advance = font["hmtx"][glyph][0] if glyph else 0
        assert fast[code] == (gid, advance), code


def test_collection_faces_by_file_stem(probe, tmp_path):
    collection = TTCollection()
    collection.fonts = [TTFont(dejavu("DejaVuSans.ttf")), TTFont(dejavu("DejaVuSerif-Bold.ttf"))]
    by_stem = tmp_path / "DejaVuSerif-Bold.TTC"
    collection.save(by_stem)
    other = tmp_path / "Unrelated.ttc"
    other.write_bytes(by_stem.read_bytes())
    out = probe("font-registry", by_stem, other, "--", "DejaVu Serif", "DejaVu Sans", "Unrelated").stdout.decode()
    lines = out.splitlines()
    assert lines[0] == f"0\t{by_stem}#1\tDejaVuSerif-Bold"
    assert lines[1] == f"1\t{other}#0\tDejaVuSans"
    assert lines[2:] == ["lookup DejaVu Serif\t0", "lookup DejaVu Sans\t1", "lookup Unrelated\t1"]
    # The extracted face is a standalone font that fontTools reads, checksums included.
    extracted = tmp_path / "face.ttf"
    TTFont(by_stem, fontNumber=1).save(extracted)
    assert probe("font-info", extracted).stdout.decode().startswith("name DejaVuSerif-Bold\n")


def test_directory_scan_skips_what_is_no_font(probe, tmp_path):
    (tmp_path / "a.ttf").write_bytes(dejavu("DejaVuSans.ttf").read_bytes())
    (tmp_path / "b.otf").write_bytes(b"OTTO not really a font")
    (tmp_path / "c.woff").write_bytes(dejavu("DejaVuSerif.ttf").read_bytes())
    (tmp_path / "d.TTF").mkdir()
    out = probe("font-registry", tmp_path, "--", '"DejaVu Sans"', "dejavu serif").stdout.decode()
    assert out.splitlines() == [f"0\t{tmp_path / 'a.ttf'}\tDejaVuSans", 'lookup "DejaVu Sans"\t0',
                                "lookup dejavu serif\t-1"]
