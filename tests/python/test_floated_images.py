"""Floated pictures, judged against headless Chromium's print of the same HTML.

- A floated img takes its used size (its natural size, a percentage of the containing block, a height alone with
  the natural ratio, width and height attributes, max-width against a picture wider than the page) and stands at
  its side of the block: a left and a right float on one page, inside a paragraph or directly in the body. Every
  picture's coloured patch in pdftoppm's 96 dpi image lies within 2 px of Chromium's.
- The text beside them keeps to the room between the floats: every word stands where Chromium puts it
  (pdftotext -bbox, within 2 px at 96 dpi).
"""

import base64
import io

import pytest

from test_floats_text import TOLERANCE, word_boxes, words
from test_render_compare import colour_boxes, render_chromium, render_ours, require


def png(width, height, colour):
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (width, height), colour).save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode()


COLOURS = {"red": (255, 0, 0), "blue": (0, 0, 255), "green": (0, 160, 0)}

CSS = ("@page { size: 400px 300px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 16px } p { margin: 0 0 8px }")



def cases():
    red, blue, wide = png(120, 80, COLOURS["red"]), png(100, 60, COLOURS["blue"]), png(900, 600, COLOURS["green"])
    return {
        "natural size in a paragraph": (f"<p><img src='{red}' style='float:left'><img src='{blue}' "
                                        f"style='float:right'> {words('a', 20)}</p>"),
        "natural size in the body": f"<img src='{red}' style='float:left'><img src='{blue}' style='float:right'>",
        "percentage width and height alone": (f"<img src='{red}' style='float:left;width:40%'>"
                                              f"<img src='{blue}' style='float:right;height:50px'><p>{words('b', 20)}</p>"),
        "size attributes": (f"<p><img src='{red}' width='90' height='45' style='float:right'>"
                            f"<img src='{blue}' width='60' height='70' style='float:left'>{words('c', 40)}</p>"),
        "wider than the page, kept to max-width": (f"<p><img src='{wide}' style='float:right;max-width:50%'>"
                                            f"<img src='{blue}' style='float:left'>{words('d', 30)}</p>"),
        "floats between paragraphs": (f"<p>{words('e', 12)}</p><img src='{red}' style='float:left'>"
                                      f"<img src='{blue}' style='float:right'><p>{words('f', 30)}</p>"),
    }


CASES = cases()


@pytest.mark.parametrize("name", list(CASES))
def test_floated_pictures_stand_where_chromium_puts_them(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm", "pdftotext")
    pytest.importorskip("numpy")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    mine = colour_boxes(ours, COLOURS, tmp_path, "ours")
    reference = colour_boxes(theirs, COLOURS, tmp_path, "chromium")
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)
    our_words, their_words = word_boxes(ours), word_boxes(theirs)
    assert sorted(our_words) == sorted(their_words)
    far = {w: (our_words[w], their_words[w]) for w in their_words
           if our_words[w][0] != their_words[w][0] or abs(our_words[w][1] - their_words[w][1]) > TOLERANCE
           or abs(our_words[w][2] - their_words[w][2]) > TOLERANCE}
    assert not far, f"{len(far)} of {len(their_words)} words stand elsewhere: {dict(list(far.items())[:6])}"
