"""Chinese text in a user's document: the font named by its English family is found, and every line is measured in
the face that draws it, so the lines break where Chromium breaks them.

Two faults met by a product manual set in WenQuanYi Micro Hei. The face's first family name in its name table is
the Traditional Chinese one, so `font-family: 'WenQuanYi Micro Hei'` found nothing; and a primary font that is not
registered (here the standard Helvetica stand-in) drew the characters it lacks in a registered face that has them
but measured them with the stand-in's width for a missing character (5.56 pt at 10 pt): lines ran off the page, a
line of ideographs dropped the text past the margin, and the glyphs of list items and spans were drawn on top of
each other. Every line (pdftotext -bbox; an unspaced line of ideographs is one word) must stand where Chromium's
does, within 2 px.
"""

import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine
from test_floats_text import assert_words_match, word_boxes
from test_render_compare import FONT_FILES, DEJAVU, render_chromium, require

WQY = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")

TEXT = "本产品是一款高性能的便携式电源，适用于户外露营、应急备用和日常办公。使用前请仔细阅读本说明书，并妥善保管以备日后查阅。"
CSS = "@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-size: 10pt; line-height: 1.5 } "

CASES = {
    "the English family name": (
        "body { font-family: 'WenQuanYi Micro Hei' }",
        f"<p>{TEXT * 2}</p><ol><li>{TEXT[:15]}</li><li>打开电源开关后，指示灯亮起。</li></ol>"
        f"<p><span style='border: 1px solid red'>{TEXT[:20]}</span>{TEXT[20:]}</p>"),
    "a standard primary falling back to a registered face": (
        "body { font-family: Helvetica }",
        f"<p>{TEXT * 2}</p><ul><li>{TEXT[:24]}</li></ul><div style='width: 120pt'>{TEXT}</div>"),
}


def render(qw, body, css, path, fonts):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for font in fonts:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(font), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", css,
                                                                         None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


@pytest.mark.parametrize("name", list(CASES))
def test_chinese_lines_break_where_chromium_breaks_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    if not WQY.exists():
        pytest.skip("fonts-wqy-microhei is not installed")
    family, body = CASES[name]
    css = CSS + family
    ours = render(qw, body, css, tmp_path / "ours.pdf", [WQY])
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))


def test_a_face_is_found_by_each_language_of_its_family_name(qw, tmp_path):
    """A face whose name table gives its family in Traditional Chinese first, then in English, answers to both."""
    require("qpdf", "pdffonts")
    ttlib = pytest.importorskip("fontTools.ttLib")
    source = DEJAVU / FONT_FILES[0]
    if not source.exists():
        pytest.skip("DejaVu Sans is not installed")
    font = ttlib.TTFont(str(source))
    names = font["name"]
    names.names = []
    for lang, family in ((0x404, "測試字體"), (0x409, "Quire Local Test")):
        for name_id, text in ((1, family), (2, "Regular"), (4, family), (6, "QuireLocalTest-Regular")):
            names.setName(text, name_id, 3, 1, lang)
    localised = tmp_path / "localised.ttf"
    font.save(str(localised))
    for family in ("Quire Local Test", "測試字體"):
        pdf = render(qw, "<p>Localised family names</p>", f"body {{ font-family: '{family}' }}",
                     tmp_path / "named.pdf", [localised])
        fonts = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout
        assert "QuireLocalTest-Regular" in fonts and "Helvetica" not in fonts, (family, fonts)
