"""Lines put together from shaped words give exactly the glyphs of the line shaped whole.

The registry keeps shaped words and builds a line's glyphs (and its width) from them wherever a face's lookups
never touch the space. These tests compare that road ("shaped-words") with the shaper run on the whole line
("shape") over the DejaVu faces, whose lookups leave the space alone, and over fonts made from DejaVu Sans whose
features reach across a space: those must be recognised and shaped whole."""

from pathlib import Path

import pytest

from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")

TEXTS = [
    "the quick brown fox jumps over the lazy dog",
    "AVATAR Toffee office waffle fjord affluent fi fl ffi",
    "A V T A Ta Yo Wa LT. To, P. A",
    "Section 12 of 300 pages",
    "12 345 (3) [7] - 2.5",
    "caf\u00e9 na\u00efve \u00c5ngstr\u00f6m \u0141\u00f3d\u017a \u0219i \u021bar\u0103",
    "  two  spaces   three   ",
    " leading and trailing ",
    "one",
    "x" * 70 + " after a long word",
    "word " + "y" * 80,
    "soft\u00adhyphen and\u00a0no-break space",
    "Latin \u041f\u0440\u0438\u0432\u0435\u0442 mixed",
    "abc \u05e2\u05d1\u05e8\u05d9\u05ea def",
    "e\u0301 combining after a space e\u0301",
    "tab\tseparated words",
]


def glyphs_of(lines):
    return [tuple(map(int, line.split())) for line in lines]


def shaped_words(probe, font, tmp_path, switches, texts):
    """{text index: (glyph tuples, advance)} and the splits flag, from the shaped-word road."""
    path = tmp_path / "texts.txt"
    path.write_text("\n".join(texts), encoding="utf-8")
    out = probe("shaped-words", font, path, *switches).stdout.decode().splitlines()
    assert out[0].startswith("splits ")
    splits = out[0] == "splits 1"
    result, current, lines = {}, None, []
    for line in out[1:] + ["text end"]:
        if line.startswith("text "):
            if current is not None:
                assert "unstable" not in lines, texts[current]
                assert lines[-1].startswith("advance "), texts[current]
                result[current] = (glyphs_of(lines[:-1]), int(lines[-1].split()[1]))
            current = None if line == "text end" else int(line.split()[1])
            lines = []
        else:
            lines.append(line)
    return splits, result


def whole(probe, font, text, switches=()):
    return glyphs_of(probe("shape", font, text, *switches).stdout.decode().splitlines())


def check_same_as_whole(probe, font, tmp_path, switches=(), texts=TEXTS):
    splits, result = shaped_words(probe, font, tmp_path, switches, texts)
    assert set(result) == set(range(len(texts)))
    for i, text in enumerate(texts):
        expected = whole(probe, font, text, switches)
        got, advance = result[i]
        assert got == expected, text
        assert advance == sum(g[2] for g in expected), text
    return splits


def dejavu(name):
    path = DEJAVU / name
    if not path.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    return path


@pytest.mark.parametrize("name", ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                  "DejaVuSerif.ttf", "DejaVuSansMono.ttf"])
@pytest.mark.parametrize("switches", [(), ("--no-kern",), ("--no-liga",)])
def test_dejavu_lines_from_words_match_whole_lines(probe, tmp_path, name, switches):
    # DejaVu's Latin lookups never read the space, so these lines really are put together from words.
    assert check_same_as_whole(probe, dejavu(name), tmp_path, switches)


# Features that reach across a space, each enough to make word-by-word shaping wrong.
ACROSS_SPACE = {
    "pair kerning with the space": ("GPOS", "feature kern { pos A space -300; pos space V -250; } kern;"),
    "kerning class holding the space": ("GPOS", "@L = [A T]; @R = [space V]; feature kern { pos @L @R -200; } kern;"),
    "ligature through the space": ("GSUB", "feature liga { sub T space by T; } liga;"),
    "context after the space": ("GSUB", "lookup ToA { sub b by A; } ToA;\n"
                                        "feature calt { sub space b' lookup ToA; } calt;"),
    "context before the space": ("GSUB", "lookup ToB { sub a by B; } ToB;\n"
                                         "feature calt { sub a' lookup ToB space; } calt;"),
}


@pytest.mark.parametrize("case", sorted(ACROSS_SPACE))
def test_features_across_a_space_shape_the_line_whole(probe, tmp_path, case):
    pytest.importorskip("fontTools")
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    from fontTools.ttLib import TTFont

    table, body = ACROSS_SPACE[case]
    font = TTFont(str(dejavu("DejaVuSans.ttf")))
    addOpenTypeFeaturesFromString(font, "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n" + body,
                                  tables=[table])
    path = tmp_path / "across.ttf"
    font.save(str(path))
    assert not check_same_as_whole(probe, path, tmp_path, texts=TEXTS + ["A V T A b a b", "ab ba b a"])
    # The feature does reach across the space: shaped word by word, the line would differ.
    line = whole(probe, path, "A V T A b a b")
    words = []
    offset = 0
    for piece in ["A", " ", "V", " ", "T", " ", "A", " ", "b", " ", "a", " ", "b"]:
        words += [(g[0], g[1] + offset, *g[2:]) for g in whole(probe, path, piece)]
        offset += len(piece)
    assert words != line


def render(qw, html, engine):
    return bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "p { font-family: 'DejaVu Sans' }", None)))


def test_warm_word_cache_renders_the_same_bytes(qw):
    if not (DEJAVU / "DejaVuSans.ttf").exists():
        pytest.skip("fonts-dejavu-core is not installed")

    def engine():
        e = new_engine(qw)
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / "DejaVuSans.ttf"), "font", None, False, False))
        qw._dispatch(e, "PdfEngine.register_bundle", (bundle,))
        return e

    first = "<p>" + " ".join(["office waffle AVATAR T. Yo, Wa"] * 40) + "</p>"
    second = "<p>" + " ".join(["waffle office Yo AVATAR, T. Wa 12 (3)"] * 40) + "</p>"
    warm = engine()
    render(qw, first, warm)
    assert render(qw, second, warm) == render(qw, second, engine())
