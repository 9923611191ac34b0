"""The engine's own shaper against hb-shape: glyph ids, clusters, advances and offsets."""

import json
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")

TEXTS = [
    "AVATAR Toffee office waffle fjord",
    "Typography: To, Ta, Yo, Wa, LT. \u201cQuote\u201d \u2014 100\u00a0% 1\u20442",
    "\u03a9\u03bc\u03ad\u03b3\u03b1 \u0391\u03a5\u039b\u039f\u03a3 \u1f00\u03bb\u03ae\u03b8\u03b5\u03b9\u03b1",
    "\u0416\u0438\u0437\u043d\u044c \u0413\u0430\u0440\u044c \u0422\u041e\u0412\u0410\u0420 \u0451\u0436 \u0419\u043e\u0434",
    "caf\u0065\u0301 na\u00efve A\u030a \u2003wide\u2009thin",
]
SWITCHES = [([], ""), (["--no-kern"], "-kern"), (["--no-liga"], "-liga,-clig"),
            (["--no-kern", "--no-liga"], "-kern,-liga,-clig")]


def hb(font, text, features):
    args = [require_tool("hb-shape"), "--output-format=json", "--no-glyph-names", "--utf8-clusters", str(font), text]
    if features:
        args.insert(-2, f"--features={features}")
    out = subprocess.run(args, capture_output=True, check=True, text=True).stdout
    return [(g["g"], g["cl"], g["ax"], g["ay"], g["dx"], g["dy"]) for g in json.loads(out)]


def ours(probe, font, text, switches):
    out = probe("shape", font, text, *switches).stdout.decode()
    return [tuple(map(int, line.split())) for line in out.splitlines()]


def dejavu(name):
    path = DEJAVU / name
    if not path.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    return path


@pytest.mark.parametrize("name", ["DejaVuSans.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf",
                                  "DejaVuSansCondensed-Oblique.ttf"])
@pytest.mark.parametrize("switches,features", SWITCHES)
def test_dejavu_agrees_with_hb_shape(probe, name, switches, features):
    font = dejavu(name)
    for text in TEXTS:
        assert ours(probe, font, text, switches) == hb(font, text, features), text


@pytest.mark.parametrize("cff", [True, False])
@pytest.mark.parametrize("switches,features", SWITCHES)
def test_built_font_agrees_with_hb_shape(probe, tmp_path_factory, cff, switches, features):
    pytest.importorskip("fontTools")
    from font_fixtures import build_font

    font = tmp_path_factory.getbasetemp() / ("built.otf" if cff else "built.ttf")
    if not font.exists():
        build_font(font, cff=cff)
    for text in ["fi ffi fl AVo To", "\u039f\u0394 \u0391\u03a5\u03bf\u03bb", "\u0413\u0430 \u041e\u0423 \u043e\u0443",
                 "office Wolf 12 1\u20442"]:
        got = ours(probe, font, text, switches)
        assert got == hb(font, text, features), text
    # Ligatures and kerning really happen in this font, so the comparison above means something.
    if not switches:
        assert len(ours(probe, font, "fi", [])) == 1
        assert ours(probe, font, "AV", [])[0][2] != ours(probe, font, "AV", ["--no-kern"])[0][2]


def test_switches_travel_beside_the_text(probe):
    font = dejavu("DejaVuSans.ttf")
    marked = "\U000F0000\U000F0001office"
    shaped = ours(probe, font, marked, [])
    # The private-use characters are text: two (notdef) glyphs first, then the ligature still forms.
    assert [g[1] for g in shaped[:2]] == [0, 4]
    assert len(shaped) == 2 + len(ours(probe, font, "office", []))
    assert len(ours(probe, font, "office", ["--no-liga"])) == 6


@pytest.mark.parametrize("text", ["\u05e9\u05dc\u05d5\u05dd (\u05e2\u05d5\u05dc\u05dd)",
                                  "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                  "\u0644\u0627 \u0625\u0644\u0647", "\u0643\u062a\u0628 [\u0633]"])
def test_right_to_left_runs_agree_with_hb_shape(probe, text):
    # Hebrew with mirrored brackets, Arabic joining forms and the lam-alef ligature, in visual order.
    font = dejavu("DejaVuSans.ttf")
    assert ours(probe, font, text, []) == hb(font, text, "")
