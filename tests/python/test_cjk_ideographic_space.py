"""The ideographic space (U+3000) of a Japanese letter is a full-width character, not collapsible white space: it
keeps its em of width between a company's name and its honorific and between a family and a given name, and at
the head of a paragraph it indents the first line. It was collapsed into a Latin space a quarter as wide, and
trimmed away at a paragraph's head. Every word (pdftotext -bbox; an unspaced run of ideographs is one word)
must stand where Chromium puts it, within 2 px.
"""

import pytest

from test_cjk_font_lines import WQY, render
from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, require

CSS = ("@page { size: 300pt 200pt; margin: 20pt } "
       "body { margin: 0; font-family: 'WenQuanYi Micro Hei'; font-size: 12pt; line-height: 1.5 } p { margin: 0 }")

BODY = ("<p>株式会社サンプル商事　御中</p><p>担当　佐藤　花子</p><p><span>営業部</span>　<span>山田</span></p>"
        "<p>　本日は、お忙しいところご来社いただき、誠にありがとうございました。今後ともよろしくお願い申し上げます。</p>")


def test_ideographic_spaces_keep_their_width_as_in_chromium(qw, tmp_path):
    require("chromium", "qpdf", "pdftotext")
    if not WQY.exists():
        pytest.skip("fonts-wqy-microhei is not installed")
    ours = render(qw, BODY, CSS, tmp_path / "ours.pdf", [WQY])
    theirs = render_chromium(BODY, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
