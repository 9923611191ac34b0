"""A float that follows text inside a paragraph stands at its own line, judged against headless Chromium's print.

A float written after some words of a paragraph (`<span style="float: left">` or a floated `<img>`) is placed
at the top of the line it stands on when it fits beside what that line already holds, else at the top of the
next line; the lines after it are shortened beside it and the lines before it keep their whole width. Every
word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi) and the float's picture covers
the pixels Chromium's does (pdftoppm at 96 dpi, within 2 px): right and left floats after the first sentence, a
float too wide for the rest of its line, two floats in one paragraph, a float whose line moves to the next page
(it goes with it), a floated picture.
Hostile: 10,000 floats after text in one paragraph render within a CPU and memory bound, and 4N costs about
four times N.
"""

import pytest

from test_floats_text import assert_colours_match, assert_words_match, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p { margin: 0 0 10px } "
       ".l { float: left; width: 120px; height: 80px; background: rgb(0, 0, 255) } "
       ".r { float: right; width: 120px; height: 80px; background: rgb(0, 160, 0) } "
       ".wide { float: right; width: 300px; height: 60px; background: rgb(0, 0, 255) }")

COLOURS = {"blue": (0, 0, 255), "green": (0, 160, 0), "orange": (255, 128, 0)}

# A floated picture: an orange rectangle of 100 x 70 px.
PICTURE = ("data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='100' height='70'%3E"
           "%3Crect width='100' height='70' fill='%23ff8000'/%3E%3C/svg%3E")

CASES = {
    "right float after the first sentence": f"<p>{words('a', 4)}. <span class=r></span> {words('b', 70)}</p>",
    "left float after the first sentence": f"<p>{words('c', 5)}. <span class=l></span> {words('d', 70)}</p>",
    "float too wide for the rest of its line": (f"<p>{words('e', 9)}. <span class=wide></span> "
                                                f"{words('f', 60)}</p>"),
    "two floats in one paragraph": (f"<p>{words('g', 3)} <span class=l></span> {words('h', 40)} "
                                    f"<span class=r></span> {words('i', 60)}</p>"),
    "float whose line moves to the next page": (f"<div style='height: 670px'></div><p>{words('j', 24)} "
                                                f"<span class=l></span> {words('k', 60)}</p>"),
    "floated picture after text": (f"<p>{words('m', 11)} <img src=\"{PICTURE}\" style='float: right'> "
                                   f"{words('n', 60)}</p>"),
    "float inside an inline element": (f"<p>{words('o', 4)} <em>{words('q', 3)} <span class=l></span> "
                                       f"{words('s', 6)}</em> {words('t', 50)}</p>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_float_after_text_stands_at_its_line_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    pytest.importorskip("numpy")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    assert_colours_match(ours, theirs, COLOURS, tmp_path)


def test_ten_thousand_floats_after_text_stay_bounded_and_grow_linearly():
    """Every float of one paragraph follows text (each one a marker in the lines the block must find): the render
    of 10,000 finishes within a small bound, and 4N costs about four times N."""
    from bounded import render_cpu_seconds

    def cost(n):
        html = f"""
text = "".join(f"word{{i}} <span style='float:{{'left' if i % 3 else 'right'}};width:{{4 + i % 5}}px;height:3px'>"
               f"</span> " for i in range({n}))
html = "<html><body><p>" + text + "</p></body></html>"
"""
        return render_cpu_seconds(html, "body { font-size: 10px }", memory_mb=1024, cpu_seconds=60)

    small = min(cost(2_500) for _ in range(3))
    large = min(cost(10_000) for _ in range(3))
    # Linear work measures 3.6-4.2 on a quiet machine and up to 5.0 beside a full test run; placing every float
    # against the whole paragraph again would give about 16.
    assert large <= 6 * max(small, 0.05), (small, large)
