"""Text whose spaces are kept (white-space: break-spaces and pre-wrap) wraps where headless Chromium wraps it.

A line of kept spaces is set as one run, so it is as wide as its glyphs with their kerning: a word or a space
that fits the line so measured stays on it, although the widths of its characters taken one by one add up to
more. Under pre-wrap all the spaces a line breaks in hang at its end, and the next line starts with the next word.
Every word stands where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi) in paragraphs and blocks whose
width makes a line end within a kerning's width of the edge, and in blocks of words two spaces apart.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 800px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } p, div { margin: 0 0 4px }")


def block(tag, mode, width, prefix, gap=" "):
    """A `tag` element `width` px wide of thirteen distinct words `gap` apart, its spaces kept by `mode`."""
    return f"<{tag} style='width: {width}px; white-space: {mode}'>{words(prefix, 13).replace(' ', gap)}</{tag}>"


# The widths are those at which a line's last word and its space end within a kerning's width of the edge.
CASES = {
    "break-spaces in a block and a paragraph": (block("div", "break-spaces", 394, "w94") +
                                                block("p", "break-spaces", 382, "41q") +
                                                block("div", "break-spaces", 461, "x23")),
    "pre-wrap in a block": block("div", "pre-wrap", 539, "w239"),
    "pre-wrap, two spaces between words": "".join(block("p" if k % 2 else "div", "pre-wrap", 300 + 11 * k, f"{k}q",
                                                        "  ") for k in range(12)),
    # Kept spaces still let a box's least width be its widest word: in a grid track sized by its content the lines
    # wrap to the page, and the page is not shrunk to hold one long line.
    "pre-wrap in a grid beside a sidebar": ("<div style='display: grid; grid-template-columns: 120px 1fr'>"
                                            f"<div>Side</div><div style='white-space: pre-wrap'>{words('g3', 40)}"
                                            "</div></div>"),
    # Code wraps as the text around it does: inside a pre-wrap `pre` its lines wrap at the box's edge, and a long
    # piece of inline code wraps in its paragraph (both once ran on past the edge and off the page).
    "code in a pre-wrap pre": ("<pre style='white-space: pre-wrap; width: 400px; font-family: DejaVu Sans'>"
                               f"<code style='font-family: DejaVu Sans'>{words('c7', 40)}</code></pre>"),
    "long inline code in a paragraph": (f"<p>{words('i8', 5)} <code style='font-family: DejaVu Sans'>"
                                        f"{words('k8', 40)}</code> {words('j8', 5)}</p>"),
    # Text set straight in a table cell wraps between words as a paragraph does: no word is cut between two lines,
    # and the short cell beside keeps its word whole.
    "pre-wrap in table cells": ("<table><tr><td style='white-space: pre-wrap'>short</td>"
                                f"<td style='white-space: pre-wrap'>{words('t5', 40)}</td></tr></table>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_kept_spaces_wrap_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
