"""Long-form documents (manuals, theses, books) printed as headless Chromium prints them, judged by pdftotext.

- Numbered headings: a counter-reset on a heading counts on through its following siblings, so the h3 after
  each h2 are numbered from 1 again (h2 { counter-reset: h3 }), nested lists with counters() number each level
  from 1, and a sibling that resets the same counter replaces it: each page's words equal Chromium's.
- Page numbers in a counter style: counter(page, lower-roman) and counter(pages, upper-roman) in margin boxes
  (front matter numbered i, ii, iii) write the number in that style on every page, as Chromium does.
- Italic running heads: a margin box's font-style, or the style of its font shorthand, sets its text in the
  italic face, which pdffonts finds in our PDF as in Chromium's.
"""

import re
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, page_texts, render_chromium, render_ours, require

CSS = ("@page { size: 420px 600px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 16px } h2, h3, p { font-size: 12px; margin: 0 0 6px } ")

NUMBERED_CSS = CSS + (
    "body { counter-reset: chapter } h2 { counter-increment: chapter; counter-reset: section } "
    "h2::before { content: counter(chapter) '. ' } h3 { counter-increment: section } "
    "h3::before { content: counter(chapter) '.' counter(section) ' ' } "
    "ol.steps, ol.steps ol { list-style: none; counter-reset: item; padding-left: 16px; margin: 0 } "
    "ol.steps li { counter-increment: item } ol.steps li::before { content: counters(item, '.') ') ' } ")

NUMBERED = {
    "headings in one parent": "<h2>Install</h2><h3>Fetch</h3><h3>Unpack</h3><h2>Notes</h2><h2>Run</h2>"
                              "<h3>Start</h3><h3>Stop</h3>",
    "headings and nested steps in sections": (
        "<section><h2>Install</h2><h3>Fetch</h3><ol class=steps><li>Add key<ol><li>Fetch key</li><li>Trust key</li>"
        "</ol></li><li>Add list<ol><li>Write file</li></ol></li><li>Install</li></ol><h3>Unpack</h3></section>"
        "<section><h2>Run</h2><h3>Start</h3><ol class=steps><li>Again</li><li>Twice</li></ol></section>"
        "<section><h2>Stop</h2><h3>Drain</h3></section>"),
    "a sibling resets the counter again": "<h2>One</h2><h3>a</h3><div style='counter-reset: section 10'></div>"
                                          "<h3>b</h3><div style='counter-reset: section 20'></div><h3>c</h3>",
}


@pytest.mark.parametrize("name", list(NUMBERED))
def test_numbered_headings_and_steps_count_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = NUMBERED[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", NUMBERED_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, NUMBERED_CSS, tmp_path / "chromium.pdf")
    assert [t.split() for t in page_texts(ours)] == [t.split() for t in page_texts(theirs)]


PAGE_CSS = CSS + ("@page { @bottom-center { content: counter(page, lower-roman) ' / ' counter(pages, upper-roman); "
                  "font-family: 'DejaVu Sans'; font-size: 10px } } @page :first { @bottom-center { content: none } } "
                  "p { break-after: page } ")


def test_page_numbers_in_a_counter_style_as_in_chromium(qw, tmp_path):
    require("chromium", "qpdf", "pdftotext")
    body = "".join(f"<p>Front matter page {n}</p>" for n in range(1, 5))
    ours = render_ours(qw, f"<html><body>{body}</body></html>", PAGE_CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, PAGE_CSS, tmp_path / "chromium.pdf")
    mine = [t.split() for t in page_texts(ours)]
    assert mine == [t.split() for t in page_texts(theirs)]
    assert mine[1][-3:] == ["ii", "/", "IV"], mine


ITALIC_CASES = {
    "font shorthand": "font: italic 10px 'DejaVu Sans'",
    "font-style": "font-family: 'DejaVu Sans'; font-size: 10px; font-style: italic",
}


def font_names(pdf):
    out = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout
    return {re.sub(r"^[A-Z]{6}\+", "", line.split()[0]) for line in out.splitlines()[2:] if line.strip()}


def render_with_oblique(qw, html, css, path):
    """Our render with DejaVu Sans, its bold and its oblique face in the asset bundle."""
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


@pytest.mark.parametrize("name", list(ITALIC_CASES))
def test_italic_running_head_uses_the_italic_face_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdffonts")
    if not (DEJAVU / "DejaVuSans-Oblique.ttf").exists():
        pytest.skip("DejaVu Sans Oblique is not installed")
    css = CSS + f"@page {{ @top-center {{ content: 'The River Keeps Accounts'; {ITALIC_CASES[name]} }} }}"
    body = "<p>Chapter text set upright.</p>"
    ours = render_with_oblique(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert font_names(ours) == font_names(theirs) == {"DejaVuSans", "DejaVuSans-Oblique"}
