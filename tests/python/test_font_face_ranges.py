"""@font-face faces chosen per character by unicode-range, by weight in the CSS font matching order, and size-adjust
applied to the used size, judged by pdffonts and by pdftotext -bbox word boxes against headless Chromium's print of
the same document.

The fonts are beside the document for Chromium (url() of a file name) and in the bundle under the same file-name
stems for the engine, which takes a url() source by its stem.
"""

import re
import shutil
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, render_chromium, require

PAGE = ("@page { size: 600px 400px; margin: 20px } body { margin: 0; font-size: 20px; line-height: 30px } "
        "p { margin: 0 }")
FONTS = ("DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf")

# A family split in two: Latin from the sans face, Greek from the serif face (both faces hold both scripts, so
# only the ranges can send the Greek to the serif face).
SPLIT = ("@font-face { font-family: Mixed; src: url(DejaVuSans.ttf); unicode-range: U+0000-024F } "
         "@font-face { font-family: Mixed; src: url(DejaVuSerif.ttf); unicode-range: U+0370-03FF } "
         "p { font-family: Mixed }")


def render(qw, body, css, path):
    for name in FONTS:
        shutil.copy(DEJAVU / name, path.parent / name)
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONTS:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", name.rsplit(".", 1)[0], True,
                                                      False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    html = f"<!DOCTYPE html><html><body>{body}</body></html>"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, PAGE + css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def fonts_of(path):
    """The embedded font families pdffonts lists (subset prefix dropped)."""
    out = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True, check=True).stdout
    return sorted({line.split()[0].split("+")[-1] for line in out.splitlines()[2:] if line.strip()})


def word_boxes(path):
    """{word: (xMin, yMin, xMax, yMax)} of page one in CSS pixels (pdftotext -bbox gives points)."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True, check=True).stdout
    words = {}
    for attrs, word in re.findall(r"<word ([^>]*)>([^<]*)</word>", out):
        values = dict(re.findall(r'(\w+)="([\d.]+)"', attrs))
        words[word] = tuple(float(values[k]) * 96 / 72 for k in ("xMin", "yMin", "xMax", "yMax"))
    return words


def assert_words_match(ours, theirs, tolerance=2.0):
    mine, reference = word_boxes(ours), word_boxes(theirs)
    assert sorted(mine) == sorted(reference)
    for word, box in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[word], box)) <= tolerance, (word, mine[word], box)


def test_a_family_split_by_unicode_range_draws_each_script_in_its_face(qw, tmp_path):
    require("chromium", "pdffonts", "pdftotext", "qpdf")
    body = "<p>Alpha \u03b1\u03bb\u03c6\u03b1 beta \u03b2\u03b7\u03c4\u03b1 gamma</p><p>\u03a9\u03bc\u03ad\u03b3\u03b1 end</p>"
    ours = render(qw, body, SPLIT, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE + SPLIT, tmp_path / "chromium.pdf")
    assert fonts_of(ours) == fonts_of(theirs) == ["DejaVuSans", "DejaVuSerif"]
    assert_words_match(ours, theirs)


def test_a_range_without_the_character_falls_to_the_next_family(qw, tmp_path):
    # The ranged face covers only digits; letters go on to the next family of the list, as in Chromium.
    require("chromium", "pdffonts", "pdftotext", "qpdf")
    css = ("@font-face { font-family: Digits; src: url(DejaVuSansMono.ttf); unicode-range: U+30-39 } "
           "p { font-family: Digits, 'DejaVu Serif' }")
    body = "<p>Invoice 2026 total 4711</p>"
    ours = render(qw, body, css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE + css, tmp_path / "chromium.pdf")
    assert fonts_of(ours) == fonts_of(theirs) == ["DejaVuSansMono", "DejaVuSerif"]
    assert_words_match(ours, theirs)


@pytest.mark.parametrize("adjust", ["50%", "130%"])
def test_size_adjust_scales_the_used_size(qw, tmp_path, adjust):
    require("chromium", "pdftotext", "qpdf")
    css = (f"@font-face {{ font-family: Scaled; src: url(DejaVuSans.ttf); size-adjust: {adjust} }} "
           "p { font-family: Scaled; padding-left: 2em }")
    body = "<p>Quarterly report summary figures</p>"
    ours = render(qw, body, css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE + css, tmp_path / "chromium.pdf")
    # The em of the padding is the computed size (not adjusted); the glyphs and the line are the adjusted size.
    assert_words_match(ours, theirs)


def render_cpu_seconds(qw, engine, html, css):
    import resource

    before = resource.getrusage(resource.RUSAGE_SELF)
    qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


def test_ten_thousand_ranged_faces_cost_linear_time(qw):
    # A growth ratio, not a time: linear work gives 4, quadratic 16. Every rule names a registered face with a
    # range of its own, so all of them tie and join the family's list of faces.
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / "DejaVuSans.ttf"), "font", "DejaVuSans", True, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))

    def sheet(rules):
        faces = "".join(f"@font-face {{ font-family: Many; src: url(DejaVuSans.ttf); unicode-range: U+{0x4e00 + i:X} }}"
                        for i in range(rules))
        return faces + "p { font-family: Many, 'DejaVu Sans' }"

    html = "<p>" + "Paragraph of ordinary text \u4e00\u4e01 " * 20 + "</p>"
    # Each run gets a sheet of its own (a comment tells them apart): the engine keeps prepared style sheets by
    # their text, and a cached small run beside an uncached large one would measure the cache, not the growth.
    small = min(render_cpu_seconds(qw, engine, html, sheet(2_500) + f"/* {k} */") for k in range(3))
    large = min(render_cpu_seconds(qw, engine, html, sheet(10_000) + f"/* {k} */") for k in range(2))
    assert large <= 8 * max(small, 0.01), (small, large)


# Faces of 400, 500 and 700 in one family, each a different file so pdffonts shows which one a weight chose.
WEIGHTED = ("@font-face { font-family: Weighted; src: url(DejaVuSans.ttf); font-weight: 400 } "
            "@font-face { font-family: Weighted; src: url(DejaVuSerif.ttf); font-weight: 500 } "
            "@font-face { font-family: Weighted; src: url(DejaVuSansMono.ttf); font-weight: 700 } "
            "p { font-family: Weighted; font-synthesis: none }")
# (requested weight, face CSS font matching picks): 400 to 500 look up to 500 first, then lighter, then heavier;
# lighter requests look lighter first; bolder ones bolder first, then lighter.
WEIGHT_CASES = [(300, "DejaVuSans"), (400, "DejaVuSans"), (450, "DejaVuSerif"), (500, "DejaVuSerif"),
                (550, "DejaVuSansMono"), (600, "DejaVuSansMono"), (900, "DejaVuSansMono")]


@pytest.mark.parametrize("weight,face", WEIGHT_CASES, ids=[str(c[0]) for c in WEIGHT_CASES])
def test_font_face_weight_is_matched_in_the_css_order(qw, tmp_path, weight, face):
    require("chromium", "pdffonts", "qpdf")
    css = WEIGHTED + f" p {{ font-weight: {weight} }}"
    body = "<p>Weighted words</p>"
    ours = render(qw, body, css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE + css, tmp_path / "chromium.pdf")
    assert fonts_of(ours) == fonts_of(theirs) == [face]


def test_a_face_with_a_weight_range_matches_as_its_nearest_weight(qw, tmp_path):
    # 600 is above the range 300-500 and below 700: bolder first, so the 700 face, as Chromium picks it; 450 lies
    # inside the range.
    require("chromium", "pdffonts", "qpdf")
    css = ("@font-face { font-family: Ranged; src: url(DejaVuSans.ttf); font-weight: 300 500 } "
           "@font-face { font-family: Ranged; src: url(DejaVuSansMono.ttf); font-weight: 700 } "
           "p { font-family: Ranged; font-synthesis: none } .a { font-weight: 600 } .b { font-weight: 450 }")
    for cls, face in (("a", "DejaVuSansMono"), ("b", "DejaVuSans")):
        body = f"<p class={cls}>Ranged words</p>"
        ours = render(qw, body, css, tmp_path / f"ours-{cls}.pdf")
        theirs = render_chromium(body, PAGE + css, tmp_path / f"chromium-{cls}.pdf")
        assert fonts_of(ours) == fonts_of(theirs) == [face], cls
