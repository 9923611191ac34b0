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
