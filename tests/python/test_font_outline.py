"""Glyph outlines against fontTools: TrueType control boxes and points, CFF segments exactly."""

from pathlib import Path

import pytest

pytest.importorskip("fontTools")
from fontTools.pens.boundsPen import ControlBoundsPen  # noqa: E402
from fontTools.pens.recordingPen import RecordingPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

from font_fixtures import build_font  # noqa: E402

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf")


def outline(probe, font, gid):
    lines = probe("outline", font, gid).stdout.decode().splitlines()
    if lines == ["none"]:
        return None, []
    box = tuple(int(v) for v in lines[0].split()[1:])
    return box, [(w[0], tuple(float(v) for v in w[1:])) for w in (line.split() for line in lines[1:])]


def test_truetype_boxes_and_points_match_fonttools(probe):
    if not DEJAVU.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    font = TTFont(DEJAVU)
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    checked = 0
    for gid in list(range(1, 400)) + list(range(2000, 2100)):
        name = order[gid]
        glyph = glyf[name]
        box, segments = outline(probe, DEJAVU, gid)
        if glyph.numberOfContours == 0:
            assert box is None
            continue
        coords, _, flags = glyph.getCoordinates(glyf)
        xs = [x for x, _ in coords]
        ys = [y for _, y in coords]
        assert box == (min(xs), min(ys), max(xs), max(ys)), name
        # Every on-curve point of the glyph is an end point of some segment.
        ends = {s[1][-2:] for s in segments if s[0] != "Z"}
        on_curve = {(float(x), float(y)) for (x, y), f in zip(coords, flags) if f & 1}
        assert on_curve <= ends, name
        assert sum(1 for s in segments if s[0] == "Z") == glyph.numberOfContours if glyph.numberOfContours > 0 \
            else True
        checked += 1
    assert checked > 300


def test_cff_segments_match_fonttools(probe, tmp_path):
    path = build_font(tmp_path / "t.otf", cff=True)
    font = TTFont(path)
    glyph_set = font.getGlyphSet()
    for gid, name in enumerate(font.getGlyphOrder()):
        pen = RecordingPen()
        glyph_set[name].draw(pen)
        box, segments = outline(probe, path, gid)
        if not pen.value:
            assert box is None
            continue
        expected = []
        for op, args in pen.value:
            pts = tuple(float(v) for p in args for v in p)
            expected.append({"moveTo": "M", "lineTo": "L", "curveTo": "C", "closePath": "Z"}[op] + str(pts))
        assert [s[0] + str(s[1]) if s[0] != "Z" else "Z()" for s in segments] == \
            [e if not e.startswith("Z") else "Z()" for e in expected], name
        bounds = ControlBoundsPen(None)
        glyph_set[name].draw(bounds)
        assert box == tuple(int(v) for v in bounds.bounds), name


def test_cff2_segments_match_fonttools(probe, tmp_path):
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen

    names = [".notdef", "A", "B"]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: "A", 0x42: "B"})
    charstrings = {}
    for i, name in enumerate(names):
        pen = T2CharStringPen(None, None, CFF2=True)
        if i:
            pen.moveTo((10 * i, 0))
            pen.lineTo((300, 0))
            pen.curveTo((320, 100), (300, 200), (200 + i, 300))
            pen.closePath()
        charstrings[name] = pen.getCharString()
    fb.setupCFF2(charstrings)
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Two", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    path = tmp_path / "cff2.otf"
    fb.save(str(path))
    font = TTFont(path)
    glyph_set = font.getGlyphSet()
    for gid, name in enumerate(names[1:], start=1):
        pen = RecordingPen()
        glyph_set[name].draw(pen)
        box, segments = outline(probe, path, gid)
        drawn = [(op, tuple(float(v) for p in args for v in p)) for op, args in pen.value if op != "closePath"]
        ours = [(s[0], s[1]) for s in segments if s[0] != "Z"]
        assert [({"M": "moveTo", "L": "lineTo", "C": "curveTo"}[o], p) for o, p in ours] == drawn, name
        # A CFF2 charstring has no endchar, so its last contour is left open (fills close it implicitly).
        assert segments[-1][0] == "C"
        assert box == (10 * gid, 0, 320, 300)
