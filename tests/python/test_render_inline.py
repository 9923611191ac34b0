"""Lines of mixed inline content (text with inline elements among it) judged against WeasyPrint and outside tools.

- Alignment and indent: each line's left and right ends (pdftotext -bbox words) lie within a CSS pixel of
  WeasyPrint's for centred, right-aligned, justified and indented paragraphs with bold words, and of headless
  Chromium's where WeasyPrint itself strays: right-to-left lines with inline elements (it moves the bold word to
  the far end and leaves a space at the start edge) and a justified last line after an inline element.
"""

import re
import subprocess

import pytest

from test_render_compare import render_chromium, render_ours, render_weasyprint, require

SENTENCE = ("The quick brown fox jumps over the <b>lazy</b> dog and runs into the garden where the summer flowers "
            "grow beside the old <b>stone</b> wall near the river and far beyond the hills")
BASE_CSS = ("@page { size: 400px 2000px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 16px; line-height: 24px } p { margin: 0 0 24px } b { font-weight: bold }")


def line_extents(path):
    """(left of the first word, right of the last word) of every line of text, top to bottom, in points. Words
    are grouped into lines by their vertical middle."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    rows = {}
    for x0, y0, x1, y1 in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', out):
        key = round((float(y0) + float(y1)) / 2)
        left, right = rows.get(key, (float("inf"), 0.0))
        rows[key] = (min(left, float(x0)), max(right, float(x1)))
    return [rows[k] for k in sorted(rows)]


ALIGN_CASES = [
    ("centred", "text-align: center"),
    ("right", "text-align: right"),
    ("justified", "text-align: justify"),
    ("justify-all", "text-align: justify; text-align-last: justify", "chromium"),
    ("justified, last line right", "text-align: justify; text-align-last: right"),
    ("text-align-last centre", "text-align-last: center"),
    ("start in rtl", "direction: rtl", "chromium"),
    ("justified in rtl", "direction: rtl; text-align: justify", "chromium"),
    ("end in ltr", "text-align: end"),
    ("indent", "text-indent: 30px"),
    ("percentage indent", "text-indent: 10%"),
    ("indent, centred", "text-indent: 40px; text-align: center"),
    ("forced break, justified", "text-align: justify", "weasyprint", "<br>"),
]


@pytest.mark.parametrize("case", ALIGN_CASES, ids=[c[0] for c in ALIGN_CASES])
def test_mixed_lines_align_like_weasyprint(qw, tmp_path, case):
    label, style = case[0], case[1]
    reference = case[2] if len(case) > 2 else "weasyprint"
    require(reference, "qpdf", "pdftotext")
    text = SENTENCE
    if len(case) > 3:
        # A forced break in the middle: the line before it is a last line too.
        text = SENTENCE.replace(" summer ", " summer" + case[3] + " ")
    body = f"<p>{text}</p><p>{text} and more <b>bold</b> words</p>"
    css = BASE_CSS + f" p {{ {style} }}"
    ours = line_extents(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    render = render_chromium if reference == "chromium" else render_weasyprint
    theirs = line_extents(render(body, css, tmp_path / "reference.pdf"))
    assert len(ours) == len(theirs) and len(ours) >= 8
    for mine, reference in zip(ours, theirs):
        assert mine == pytest.approx(reference, abs=0.75), (ours, theirs)
