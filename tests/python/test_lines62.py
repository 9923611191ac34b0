"""Lines of real documents, judged against headless Chromium's print of the same HTML.

Every word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), list markers included:
- a list that sets its own direction (dir="rtl" or direction: rtl on the list itself, or on an ancestor) has its
  user-agent indent and its author's logical padding on the right, markers beside the right edge; a physical
  padding declared after the logical one still wins its side.
"""

import pytest

from test_floats_text import word_boxes, words
from test_real_documents62 import CSS, assert_words_match
from test_render_compare import render_chromium, render_ours, require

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
