"""A paragraph of Chinese text with a first-line indent (the two-character indent of every official notice) breaks
each line at the room of that line, and a justified one is spread to both margins. A run of ideographs without
spaces was cut into lines all as wide as the first, indented one: every later line ended two characters short of
the margin and the paragraph ran a line longer than Chromium's (a hanging indent made the later lines too wide
instead); and text-justify auto widened only spaces, so a justified line without one was left ragged. Every word
(pdftotext -bbox; an unspaced line of ideographs is one word) must start and end where Chromium's does, within
2 px.
"""

import pytest

from test_cjk_font_lines import WQY, render
from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, require

TEXT = ("各部门、各位同事：根据国务院办公厅通知精神，结合公司实际情况，现将2027年春节放假安排通知如下："
        "2月5日（星期五）至2月11日（星期四）放假调休，共7天。")
CSS = ("@page { size: 400pt 300pt; margin: 20pt } "
       "body { margin: 0; font-family: 'WenQuanYi Micro Hei'; font-size: 10.5pt; line-height: 1.7 } "
       "p { margin: 0 0 6pt; width: 322.5pt }")

CASES = {
    "a first-line indent": f"<p style='text-indent: 2em'>{TEXT}</p>",
    "a hanging indent": f"<p style='text-indent: -2em; padding-left: 2em'>{TEXT}</p>",
    "justified": f"<p style='text-align: justify; width: 320pt'>{TEXT}{TEXT}</p>",
    "justified, with an inline element": (f"<p style='text-align: justify; width: 320pt'>{TEXT}"
                                          f"<span style='color: #c00'>重要</span>{TEXT}</p>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_indented_chinese_lines_break_where_chromium_breaks_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    if not WQY.exists():
        pytest.skip("fonts-wqy-microhei is not installed")
    ours = render(qw, CASES[name], CSS, tmp_path / "ours.pdf", [WQY])
    theirs = render_chromium(CASES[name], CSS, tmp_path / "chromium.pdf")
    mine, reference = word_boxes(ours), word_boxes(theirs)
    assert_words_match(mine, reference)
    # Where each line ends, too: a ragged line starts where Chromium's justified one does.
    short = {w: (mine[w][3], reference[w][3]) for w in reference if abs(mine[w][3] - reference[w][3]) > 1.5}
    assert not short, short
