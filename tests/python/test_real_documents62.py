"""Lists, lines and inline content of real documents, judged against headless Chromium's print of the same HTML.

Every word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), list markers included:
- list items beside a float: outside markers hang beside the shortened lines, left and right floats, nested
  lists;
- a line too narrow beside a float for its first word moves down to where the float ends (plain and mixed
  content);
- list items of direction rtl align right with their markers on the right (outside and inside), and a list
  item's lines follow its text-align (centred items);
- ::first-letter of a block that starts with an inline element is the first letter inside it, in the element's
  style and the first-letter's (<b>Word</b>, a link in an emphasis, a quotation mark before the letter), and none
  when an inline-block comes first; a ::first-letter with float: left is a drop cap the first lines stand beside:
  the letter's blue patch in pdftoppm's image lies within 2 px of Chromium's.
- percentages of an inline box's horizontal padding and margins and of its relative offset refer to the
  containing block's width: the words and the box's green background (pdftoppm) stand where Chromium puts them.
- Hostile: 1,000 nested inline boxes with percentage padding and relative offsets render within a CPU and memory
  bound, and 4N costs about four times N.
"""

import json
from pathlib import Path

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import colour_boxes, render_chromium, render_ours, require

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
    "first word too long beside a float": ("<div class=l style='width: 480px'></div>"
                                           f"<p>Supercalifragilisticexpialidocious {words('f', 30)}</p>"),
    "later word too long beside a float": (f"<div class=l style='width: 400px; height: 140px'></div><p>{words('g', 3)} "
                                           f"Supercalifragilisticexpialidocious {words('h', 30)}</p>"),
    "too long in mixed content": ("<div class=l style='width: 480px'></div><p>Supercalifragilisticexpialidocious "
                                  f"<b>bold</b> {words('i', 30)}</p>"),
    "rtl list items": (f"<div dir=rtl><ol><li>{words('j', 3)}</li><li>{words('k', 30)}</li></ol>"
                       f"<ul><li>{words('l', 4)}</li></ul></div>"),
    "rtl inside marker": ("<div dir=rtl><div style='display: list-item; list-style-position: inside'>alpha beta"
                          "</div></div>"),
    "centred list items": f"<ul style='text-align: center'><li>{words('m', 2)}</li><li>{words('n', 4)}</li></ul>",
}


LETTER_CSS = CSS + (" .lt::first-letter { font-size: 32px; color: rgb(0, 0, 255) } .dc::first-letter { float: left; "
                    "font-size: 48px; line-height: 48px; color: rgb(0, 0, 255) } .dm::first-letter { float: left; "
                    "font-size: 3.2em; line-height: 1; margin-right: 6px; color: rgb(0, 0, 255) }")

LETTER_CASES = {
    "letter inside bold": f"<p class=lt><b>Word</b> {words('a', 30)}</p>",
    "letter inside a link in an emphasis": f"<p class=lt><em><a href='#x'>Quick</a> brown</em> {words('b', 30)}</p>",
    "quotation mark and letter inside bold": f"<p class=lt><b>\u201cQuoted\u201d</b> {words('c', 20)}</p>",
    "letter after white space in nested spans": (f"<p class=lt><span> <a href='#x'><i>Deep</i> link</a></span> "
                                                 f"{words('d', 20)}</p>"),
    "inline-block first: no letter": (f"<p class=lt><span style='display: inline-block'>box</span> Word "
                                      f"{words('e', 20)}</p>"),
    "floated drop cap": f"<p class=dc>{words('f', 60)}</p>",
    "floated drop cap with a margin, two paragraphs": (f"<p class=dm>{words('g', 60)}</p>"
                                                       f"<p class=dm>{words('h', 60)}</p>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_words_stand_where_chromium_puts_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body, css = CASES[name] if isinstance(CASES[name], tuple) else (CASES[name], CSS)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))


@pytest.mark.parametrize("name", list(LETTER_CASES))
def test_first_letter_inside_an_inline_element_matches_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = LETTER_CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", LETTER_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, LETTER_CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    colours = {"blue": (0, 0, 255)}
    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


EDGE_CASES = {
    "percentage padding": ("<p>Before <span style='padding-left: 10%; padding-right: 5%; background: rgb(0, 255, 0)'>"
                           "padded words</span> after the words here.</p>"),
    "percentage padding over two lines": ("<p style='width: 300px'>Before <span style='padding: 0 8%; background: "
                                          "rgb(0, 255, 0)'>padded words that run over two lines of this narrow "
                                          "block</span> after the words.</p>"),
    "percentage margin": "<p>Before <span style='margin-left: 10%'>spaced words</span> after the words here.</p>",
    "relative offset in percent": ("<p>Before <span style='position: relative; left: 10%; background: "
                                   "rgb(0, 255, 0)'>shifted words</span> after the words here.</p>"),
    "relative right offset in percent": ("<p>Before <span style='position: relative; right: 5%; top: 4px'>shifted "
                                         "words</span> after the words here.</p>"),
}


@pytest.mark.parametrize("name", list(EDGE_CASES))
def test_percentages_of_inline_boxes_refer_to_the_containing_width(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = EDGE_CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    colours = {"green": (0, 255, 0)}
    mine = colour_boxes(ours, colours, tmp_path, "ours")
    reference = colour_boxes(theirs, colours, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


def test_thousand_nested_boxes_with_percentages_stay_bounded_and_grow_linearly():
    """Every box resolves its percentages where the lines are laid out: nested N deep, each item looks at a
    bounded number of the boxes around it, so 1,000 render within a small bound and 4N costs about 4 times N."""
    from bounded import run_bounded

    def cost(n):
        setup = f"""
sys.path.insert(0, {str(Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
html = ("<html><body><p>" + "".join(f"<span style='background:#fc0;padding:0 1%;position:relative;left:1%'>w{{i}} "
        for i in range({n})) + "end" + "</span>" * {n} + "</p></body></html>")
"""
        call = """
start = resource.getrusage(resource.RUSAGE_SELF)
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body { font-size: 10px }", None)))
end = resource.getrusage(resource.RUSAGE_SELF)
assert pdf.startswith(b"%PDF")
import json
print(json.dumps({"cpu": end.ru_utime + end.ru_stime - start.ru_utime - start.ru_stime}))
"""
        done = run_bounded(setup, call, memory_mb=1024, cpu_seconds=60)
        assert done.returncode == 0, done.stderr[-3000:]
        return json.loads(done.stdout.strip().splitlines()[-1])["cpu"]

    small = min(cost(250) for _ in range(2))
    large = min(cost(1_000) for _ in range(2))
    assert large <= 8 * max(small, 0.05), (small, large)
