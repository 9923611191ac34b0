"""A box that starts a page after a forced break keeps its top margin there, as Chromium prints it: the heading
stands below its margin and the page fills to its foot. The part of a box cut after a forced break once lost the
break when it was placed and with it the margin (the heading was drawn at the page's top), while the room the cut
had kept for the margin stayed empty at the page's foot, a handful of lines a page. Every word must stand where
Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi), on the same page.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 50pt 40pt } body { margin: 0; font-family: 'DejaVu Sans'; "
       "font-size: 10pt; line-height: 14pt } p { margin: 0 0 6pt }")


def chapters(heading_style, prefix, wrap=""):
    """Three chapters of five long paragraphs, each heading styled `heading_style`, inside `wrap` when given."""
    out = ""
    for c in range(3):
        body = f"<h1 style='{heading_style}'>Chapter {prefix}{c}</h1>" + "".join(
            f"<p>{words(f'{prefix}{c}x{k}q', 70)}</p>" for k in range(5))
        out += f"<{wrap}>{body}</{wrap}>" if wrap else body
    return out


CASES = {
    "a heading with a large top margin": chapters("break-before: page; margin-top: 80pt", "m"),
    "a heading with its default margin": chapters("break-before: page", "d"),
    "a heading with padding above": chapters("break-before: page; padding-top: 60pt", "p"),
    # The break and the margin come from the heading inside a section: both pass through the section's top edge.
    "a heading opening a section": chapters("break-before: page; margin-top: 60pt", "s", wrap="section"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_margin_after_a_forced_break_is_kept_and_the_page_fills(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
