"""Lists, lines and inline content of real documents, judged against headless Chromium's print of the same HTML.

Every word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), list markers included:
- list items beside a float: outside markers hang beside the shortened lines, left and right floats, nested
  lists;
- a line too narrow beside a float for its first word moves down to where the float ends (plain and mixed
  content);
- list items of direction rtl align right with their markers on the right (outside and inside), and a list
  item's lines follow its text-align (centred items);
"""

import pytest

from test_floats_text import TOLERANCE, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 0 10px } .l { float: left; width: 150px; height: 150px; background: red } "
       ".r { float: right; width: 150px; height: 150px; background: red }")


def items(prefix, count, length, inner=""):
    return "".join(f"<li>{words(prefix + str(i), length)}{inner}</li>" for i in range(count))


CASES = {
    "bullets beside a left float": f"<div class=l></div><ul>{items('a', 8, 8)}</ul>",
    "numbers beside a left float": f"<div class=l></div><ol>{items('b', 8, 8)}</ol>",
    "numbers beside a right float": f"<div class=r></div><ol>{items('c', 8, 8)}</ol>",
    "nested list beside a float": (f"<div class=l></div><ul>" + "".join(
        f"<li>{words(f'd{i}x', 4)}<ul><li>{words(f'd{i}y', 5)}</li></ul></li>" for i in range(5)) + "</ul>"),
    "list in a block beside a float": f"<div><div class=l></div><ul>{items('e', 8, 8)}</ul></div>",
    "first word too long beside a float": ("<div class=l style='width: 480px'></div><p>Supercalifragilisticexpialidocious "
                                           f"{words('f', 30)}</p>"),
    "later word too long beside a float": (f"<div class=l style='width: 400px; height: 140px'></div><p>{words('g', 3)} "
                                           f"Supercalifragilisticexpialidocious {words('h', 30)}</p>"),
    "too long in mixed content": ("<div class=l style='width: 480px'></div><p>Supercalifragilisticexpialidocious "
                                  f"<b>bold</b> {words('i', 30)}</p>"),
    "rtl list items": (f"<div dir=rtl><ol><li>{words('j', 3)}</li><li>{words('k', 30)}</li></ol>"
                       f"<ul><li>{words('l', 4)}</li></ul></div>"),
    "rtl inside marker": "<div dir=rtl><div style='display: list-item; list-style-position: inside'>alpha beta</div></div>",
    "centred list items": f"<ul style='text-align: center'><li>{words('m', 2)}</li><li>{words('n', 4)}</li></ul>",
}


def assert_words_match(ours, theirs):
    assert sorted(ours) == sorted(theirs)
    far = {w: (ours[w], theirs[w]) for w in theirs
           if ours[w][0] != theirs[w][0] or abs(ours[w][1] - theirs[w][1]) > TOLERANCE
           or abs(ours[w][2] - theirs[w][2]) > TOLERANCE}
    assert not far, f"{len(far)} of {len(theirs)} words stand elsewhere: {dict(list(far.items())[:6])}"


@pytest.mark.parametrize("name", list(CASES))
def test_words_stand_where_chromium_puts_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body, css = CASES[name] if isinstance(CASES[name], tuple) else (CASES[name], CSS)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
