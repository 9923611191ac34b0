"""Boxes that start their own formatting context beside a float, judged against headless Chromium's print.

A box that roots its own formatting context (`display: flow-root`, clipped overflow, multi-column, flex and grid
containers, tables of an auto width) does not let a float reach into it: its border box stands beside the float, narrowed to the
room left, for its whole height; one of a set width wider than that room moves below the float. Every word stands where Chromium puts it (pdftotext -bbox, within 2 px), and no
word is painted under the float (pdftoppm pixels at each word's ends are not the float's red).
"""

import pytest

from test_floats_text import CSS, assert_words_match, page_pixels, red_at, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

CASES = {
    "flow-root": f"<div class=l></div><div style='display:flow-root'><p>{words('a', 60)}</p></div>",
    "overflow hidden": f"<div class=l></div><div style='overflow:hidden'><p>{words('b', 60)}</p></div>",
    "right float": f"<div class=r></div><div style='display:flow-root'><p>{words('c', 60)}</p></div>",
    "taller than the float": f"<div class=l></div><div style='overflow:hidden'><p>{words('d', 120)}</p></div>",
    "own margin": (f"<div class=l></div><div style='overflow:hidden;margin-left:40px'><p>{words('e', 50)}</p>"
                   f"</div><div style='overflow:hidden;margin-left:200px'><p>{words('f', 30)}</p></div>"),
    "columns": f"<div class=l></div><div style='columns:2;column-gap:20px'><p>{words('g', 80)}</p></div>",
    "flex row": (f"<div class=l></div><div style='display:flex;gap:10px'><div>{words('h', 3)}</div>"
                 f"<div style='flex:1'>{words('i', 40)}</div></div>"),
    "table": (f"<div class=l></div><table><tr><td>{words('p', 3)}</td><td>{words('q', 3)}</td></tr>"
              f"<tr><td colspan=2>{words('r', 30)}</td></tr></table>"),
    "after a paragraph": (f"<div class=l></div><p>{words('j', 12)}</p>"
                          f"<div style='display:flow-root'><p>{words('k', 40)}</p></div>"),
    "below the float": (f"<div class=s></div><p>{words('m', 30)}</p>"
                        f"<div style='display:flow-root'><p>{words('n', 30)}</p></div>"),
    # Boxes of a set width wider than the room beside the float move below it, and what follows moves with them.
    "table of a set width": (f"<div class=l></div><table style='width:80%'><tr><td>{words('s', 20)}</td></tr>"
                             f"</table><p>{words('t', 20)}</p>"),
    "flow-root of a set width": (f"<div class=l></div><div style='display:flow-root;width:450px'>"
                                 f"<p>{words('u', 30)}</p></div><p>{words('v', 10)}</p>"),
    "between two floats": (f"<div class=l></div><div class=r></div>"
                           f"<div style='overflow:hidden;width:300px'><p>{words('w', 20)}</p></div>"),
}


# A box of its own formatting context that goes on past the page where a float stands beside it: on the next page
# it takes the whole width again, and so do its lines (or its columns).
NEXT_PAGE_BOXES = {
    "flow-root": "display:flow-root",
    "columns": "columns:2;column-gap:20px",
}


def next_page_body(box):
    return (f"<p>{words('o', 380)}</p><div class=l style='height:300px'></div>"
            f"<div style='{NEXT_PAGE_BOXES[box]}'><p>{words('p', 400)}</p></div>")


def body_of(name):
    return f"<html><body>{CASES[name]}</body></html>"


@pytest.mark.parametrize("name", list(CASES))
def test_a_formatting_root_beside_a_float_stands_where_chromium_puts_it(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    ours = word_boxes(render_ours(qw, body_of(name), CSS, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(CASES[name], CSS, tmp_path / "chromium.pdf"))
    assert_words_match(ours, theirs)


@pytest.mark.parametrize("name", ["flow-root", "right float", "columns", "flex row", "table of a set width",
                                  "flow-root of a set width"])
def test_no_word_of_a_formatting_root_is_painted_under_the_float(qw, tmp_path, name):
    require("qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("PIL")
    pdf = render_ours(qw, body_of(name), CSS, tmp_path / "ours.pdf")
    pixels = page_pixels(pdf, 0, tmp_path, "p0")
    for word, (page, x0, y0, x1, y1) in word_boxes(pdf).items():
        middle = int((y0 + y1) / 2)
        for x in (int(x0) + 1, int(x1) - 1):
            assert not red_at(pixels, x, middle), (word, x0, y0)


@pytest.mark.parametrize("box", list(NEXT_PAGE_BOXES))
def test_the_rest_of_a_narrowed_box_on_the_next_page_takes_the_whole_width(qw, tmp_path, box):
    """Beside the float the box is narrowed; its rest on the following pages, where no float stands, starts at the
    content edge again, as in Chromium's print; every word is printed once."""
    require("chromium", "qpdf", "pdftotext")
    body = next_page_body(box)
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, CSS, tmp_path / "chromium.pdf"))
    assert sorted(ours) == sorted(theirs)

    def left_edges(boxes):
        edges = {}
        for word, (page, x0, *_rest) in boxes.items():
            if word[len(word.rstrip("0123456789")) - 1] == "p":
                edges[page] = min(edges.get(page, x0), x0)
        return edges

    mine, chromium = left_edges(ours), left_edges(theirs)
    float_page = min(page for page, x in chromium.items() if x > 100)
    assert abs(mine[float_page] - chromium[float_page]) <= 1.5
    for page in sorted(mine)[1:]:
        if page > float_page:
            assert abs(mine[page] - chromium[float_page + 1]) <= 1.5, (page, mine)
    # Past the float the rest fills the whole width with its words where Chromium prints them.
    later = {w for w, box in theirs.items() if box[0] > float_page}
    assert later
    assert_words_match({w: ours[w] for w in later}, {w: theirs[w] for w in later})
