"""Styles that web pages saved for print lean on, judged by pdftotext on the PDF: the selectors of utility-class
frameworks (a sibling step whose subject may be the root element, class names with escaped characters), font
sizes given by min(), max() or clamp() around relative lengths, and English words in an element of a
right-to-left line."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
DEJAVU_BOLD = DEJAVU.with_name("DejaVuSans-Bold.ttf")
PAGE = "@page { size: 400px 500px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px } "


def render_boxes(qw, tmp_path, html, css):
    """The words of the rendered PDF as pdftotext reads them: (text, x0, y0, x1, y1) in reading order."""
    for tool in ("qpdf", "pdftotext"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    if not DEJAVU.exists() or not DEJAVU_BOLD.exists():
        pytest.skip("DejaVu Sans is not installed")
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for font in (DEJAVU, DEJAVU_BOLD):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(font), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, PAGE + css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return [(w, float(x0), float(y0), float(x1), float(y1)) for x0, y0, x1, y1, w in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', bbox)]


def render_words(qw, tmp_path, html, css):
    """(text, height of the word box) of each word, in reading order."""
    return [(w, y1 - y0) for w, _x0, y0, _x1, y1 in render_boxes(qw, tmp_path, html, css)]


# A subsequent-sibling step, or a :has() sibling test, over a compound that also matches the root element: the
# root's sibling list must be readable (the render failed with MemoryError, or crashed, when it was not).
@pytest.mark.parametrize("selector", [
    ".stack > :not([hidden]) ~ :not([hidden])",
    "p ~ *",
    ":has(+ p)",
    ":has(~ p)",
])
def test_sibling_selectors_reaching_the_root_render(qw, tmp_path, selector):
    html = '<div class="stack"><p>one</p><p hidden>two</p><p>three</p></div>'
    words = render_words(qw, tmp_path, html, selector + " { margin-top: 4px }")
    assert [w for w, _ in words] == ["one", "three"]


def test_escaped_class_names_match(qw, tmp_path):
    # Class names as utility frameworks write them: a variant prefix with an escaped colon, a fraction with an
    # escaped slash, a leading digit as a hex escape (with and without the space that may end it), an escaped dot.
    html = ('<nav class="print:hidden">Menu</nav><p class="hidden print:block">Printed</p>'
            '<p class="w-1/2">Half</p><p class="2xl:wide">Wide</p><p class="3xl:wider">Wider</p>'
            '<p class="a.b">Dot</p><div class="md:flex"><span>Left</span><span>Right</span></div>')
    css = (".hidden { display: none } @media print { .print\\:hidden { display: none !important } "
           ".print\\:block { display: block !important } } .w-1\\/2, .\\32xl\\:wide, .\\33 xl\\:wider, "
           ".a\\.b { display: none } .md\\:flex > span + span { display: none }")
    assert [w for w, _ in render_words(qw, tmp_path, html, css)] == ["Printed", "Left"]


def test_font_size_with_bounds_around_relative_lengths(qw, tmp_path):
    # Each bounded size beside the plain size it comes to against a 16px parent: the word boxes are as tall.
    cases = [("max(24px, 2em)", "32px"), ("min(40px, 2em)", "32px"), ("clamp(30px, 1em, 40px)", "30px"),
             ("clamp(10px, 150%, 40px)", "24px"), ("clamp(10px, 4em, 40px)", "40px"),
             # Bounds in rem and em (fluid headings: clamp(2rem, 5vw, 3.5rem)).
             ("clamp(2rem, 1em, 3rem)", "32px"), ("clamp(1rem, 4em, 3rem)", "48px"), ("max(1.5rem, 1em)", "24px"),
             ("clamp(1em, 10px, 2em)", "16px")]
    html = "".join(f'<p style="font-size: {expr}">b{i}</p><p style="font-size: {px}">p{i}</p>'
                   for i, (expr, px) in enumerate(cases))
    heights = dict(render_words(qw, tmp_path, html, "p { margin: 0 }"))
    for i, (expr, px) in enumerate(cases):
        assert heights[f"b{i}"] == pytest.approx(heights[f"p{i}"], abs=0.01), (expr, px)


# An English phrase inside an element, with punctuation right after its last word, in a Hebrew or Arabic line:
# the phrase prints left to right in its place (its last word came out first, at the left of the phrase).
@pytest.mark.parametrize("html", [
    '<p dir="rtl">\u05e9\u05dc\u05d5\u05dd <b>John Big Smith</b>. \u05e9\u05dc\u05d5\u05dd</p>',
    '<p dir="rtl">\u05e9\u05dc\u05d5\u05dd <b>John Big Smith,</b> \u05e9\u05dc\u05d5\u05dd</p>',
    '<p dir="rtl" lang="ar">\u0645\u0631\u062d\u0628\u0627 <b>John Big Smith</b>\u060c \u0637\u0644\u0628\u0643</p>',
    '<p dir="rtl">\u05e9\u05dc\u05d5\u05dd <span style="color: red">John Big Smith</span>, \u05e9\u05dc\u05d5\u05dd</p>',
], ids=["period-after-bold", "comma-inside-bold", "arabic-comma", "coloured-span"])
def test_english_phrase_in_right_to_left_line_keeps_its_order(qw, tmp_path, html):
    boxes = render_boxes(qw, tmp_path, html, "")
    x = {name: next(x0 for w, x0, *_ in boxes if name in w) for name in ("John", "Big", "Smith")}
    assert x["John"] < x["Big"] < x["Smith"], boxes


def test_hidden_inline_elements_print_nothing(qw, tmp_path):
    # Inline elements hidden by a class, by a style attribute, inside another inline element and in a list item:
    # the text around them stays, theirs is not printed (a paragraph of otherwise plain text printed it).
    html = ('<p>Total <span class="d-none">hidden1</span> due</p>'
            '<p>Pay <em>now <span style="display: none">hidden2</span></em> please</p>'
            '<ul><li>Item <b class="d-none">hidden3</b> kept</li></ul>')
    words = [w for w, _ in render_words(qw, tmp_path, html, ".d-none { display: none }")]
    assert words == ["Total", "due", "Pay", "now", "please", "Item", "kept"], words
