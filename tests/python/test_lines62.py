"""Lines of real documents, judged against headless Chromium's print of the same HTML.

Every word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), list markers included:
- a list that sets its own direction (dir="rtl" or direction: rtl on the list itself, or on an ancestor) has its
  user-agent indent and its author's logical padding on the right, markers beside the right edge; a physical
  padding declared after the logical one still wins its side;
- ::first-line over mixed inline content: bold, italic and linked words of the first line take its colour, size,
  weight and letter case and keep what they set themselves (a link's colour, a span's size); only the
  first formatted line is styled, also when it ends inside an inline element, and a first line pushed to the
  next page keeps its style (pdftoppm: the first line's blue covers that line alone).
"""

import pytest

from test_floats_text import word_boxes, words
from test_real_documents62 import CSS, assert_words_match
from test_render_compare import colour_boxes, render_chromium, render_ours, require

RTL_LISTS = {
    "direction: rtl on an ol": f"<ol style='direction: rtl'><li>{words('a', 3)}</li><li>{words('b', 30)}</li></ol>",
    "dir=rtl on a ul": f"<ul dir=rtl><li>{words('c', 4)}</li><li>{words('d', 2)}</li></ul>",
    "dir=rtl on an ancestor": f"<div dir=rtl><ol><li>{words('e', 3)}</li></ol></div>",
    "logical padding of the author": (f"<ol dir=rtl style='padding-inline-start: 80px'><li>{words('f', 3)}</li>"
                                      "</ol>"),
    "physical padding after the indent": (f"<ul dir=rtl style='padding-left: 60px'><li>{words('g', 30)}</li>"
                                          "</ul>"),
    "nested lists, the inner one rtl": (f"<ul><li>{words('h', 2)}<ol dir=rtl><li>{words('i', 20)}</li></ol></li>"
                                        "</ul>"),
}


@pytest.mark.parametrize("name", list(RTL_LISTS))
def test_rtl_list_indent_and_markers_match_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = RTL_LISTS[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))


FIRST_LINE_CSS = CSS + (" p.fl::first-line { color: rgb(0, 0, 255); font-size: 20px; text-transform: uppercase } "
                        "p.fw::first-line { font-weight: bold } a { color: rgb(0, 160, 0) }")

FIRST_LINES = {
    "bold, italic and a link on the first line": (f"<p class=fl>Start <b>bold words</b> and <i>italic</i> "
                                                  f"<a href='#x'>link</a> {words('a', 40)}</p>"),
    "first line ends inside an emphasis": f"<p class=fl>{words('b', 5)} <em>{words('c', 30)}</em> {words('d', 10)}</p>",
    "weight of the first line": (f"<p class=fw>Plain <span>{words('e', 5)}</span> <a href='#x'>{words('w', 2)}</a> "
                                 f"{words('f', 30)}</p>"),
    "a span of its own size keeps it": (f"<p class=fl><span style='font-size: 12px'>{words('g', 3)}</span> "
                                        f"{words('h', 30)}</p>"),
    "first line moved to the next page": (f"<div style='height: 710px'></div><p class=fl>One <b>bold</b> "
                                          f"{words('i', 40)}</p>"),
    "only the first paragraph's first line": (f"<p class=fl>Lead <b>in</b> {words('j', 30)}</p><p>Next <b>para</b> "
                                              f"{words('k', 20)}</p>"),
}


@pytest.mark.parametrize("name", list(FIRST_LINES))
def test_first_line_of_mixed_content_matches_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = FIRST_LINES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", FIRST_LINE_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, FIRST_LINE_CSS, tmp_path / "chromium.pdf")
    # The words (upper case on the first line) at Chromium's places: the first line's size and spacing set
    # where it breaks and where every later line stands.
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    # The first line's colour covers that line only; a link keeps its own colour there.
    colours = {"blue": (0, 0, 255), "green": (0, 160, 0)}
    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)
