"""Text and font choices of a render, judged by outside tools.

- Shaped text: right-aligned lines end on their box's edge (pdftotext -bbox), because the glyphs drawn are the
  shaped glyphs the line was measured with; the TJ glyph ids of a ligature, an Arabic word and a combining
  sequence are hb-shape's. With the engine's measuring switch off, text is drawn from the cmap alone.
- Standard fonts: family names that stand for the standard PDF fonts are drawn in them (pdffonts), and their
  paragraphs break where Chromium's print breaks them (Chromium sets them in the metric-compatible Liberation
  faces).
- text-transform uses the full Unicode case mappings (pdftotext).
- Generic families reach the registered faces among their candidates in margin boxes and SVG text too (pdffonts).
- A family's faces are chosen by weight and style whatever the order they were registered in (same PDF bytes).
- Translucent text colour keeps its alpha (pdftoppm pixels).
"""

import re
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, render_chromium

REGULAR, BOLD = "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"


def require(*tools):
    import shutil

    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))


def render(qw, html, css, path, fonts=(REGULAR, BOLD), **options):
    engine = new_engine(qw, **options)
    if fonts:
        if not all((DEJAVU / f).exists() for f in fonts):
            pytest.skip("DejaVu Sans is not installed")
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        for name in fonts:
            qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    data = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
    path.write_bytes(data)
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def words(path):
    """(text, xMin, yMin, xMax, yMax) of every word pdftotext finds, in reading order."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    found = re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)
    return [(t, float(a), float(b), float(c), float(d)) for a, b, c, d, t in found]


def lines_of_words(path):
    """The words of each line, top to bottom, grouped by their vertical middle."""
    rows = {}
    for text, _, y0, _, y1 in words(path):
        rows.setdefault(round((y0 + y1) / 2), []).append(text)
    return [rows[k] for k in sorted(rows)]


def content_streams(path):
    qdf = path.with_suffix(".qdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), str(qdf)], check=True)
    return qdf.read_bytes().decode("latin-1")


def hb_glyph_ids(font, text):
    out = subprocess.run(["hb-shape", "--no-glyph-names", "--no-positions", "--no-clusters", str(font), text],
                         capture_output=True, text=True, check=True).stdout
    return [int(g) for g in out.strip().strip("[]").split("|")]


PAGE = "@page { size: 400pt 200pt; margin: 20pt } body { margin: 0 } p { margin: 0 }"


# ---- Shaped text ----

RIGHT_ALIGNED = [("AVAVAV", "24pt"), ("To Tw Ty", "24pt"), ("office", "24pt"), ("Wavy Tea office", "13pt")]


@pytest.mark.parametrize("text,size", RIGHT_ALIGNED, ids=[c[0] for c in RIGHT_ALIGNED])
def test_right_aligned_shaped_text_ends_on_its_box(qw, tmp_path, text, size):
    require("qpdf", "pdftotext")
    css = PAGE + f" p {{ font-family: 'DejaVu Sans'; font-size: {size}; text-align: right }}"
    found = words(render(qw, f"<p>{text}</p>", css, tmp_path / "out.pdf"))
    assert " ".join(w[0] for w in found) == text
    # The box's right edge: a 400 pt page less its 20 pt margin.
    assert abs(found[-1][3] - 380.0) <= 0.05, found


SHAPED_WORDS = [("ligature", "office"), ("Arabic word", "سلام عليكم"), ("combining marks", "q\u0301 e\u0323\u0302")]


@pytest.mark.parametrize("text", [c[1] for c in SHAPED_WORDS], ids=[c[0] for c in SHAPED_WORDS])
def test_drawn_glyph_ids_are_hb_shapes(qw, tmp_path, text):
    require("qpdf", "hb-shape")
    css = PAGE + " p { font-family: 'DejaVu Sans'; font-size: 20pt }"
    content = content_streams(render(qw, f"<p>{text}</p>", css, tmp_path / "out.pdf"))
    shows = re.findall(r"\[([^\]]*)\] TJ", content)
    drawn = [int(codes[k:k + 4], 16) for show in shows for codes in re.findall(r"<([0-9A-Fa-f]+)>", show)
             for k in range(0, len(codes), 4)]
    # The whole line is one run (right to left for the Arabic words), in visual order as hb-shape gives it.
    assert drawn == [g for g in hb_glyph_ids(DEJAVU / REGULAR, text) if g != 0]


def test_measuring_switch_off_draws_cmap_glyphs(qw, tmp_path):
    require("qpdf", "hb-shape", "pdftotext")
    css = PAGE + " p { font-family: 'DejaVu Sans'; font-size: 20pt }"
    out = render(qw, "<p>office</p>", css, tmp_path / "out.pdf", text_measure_switch=False)
    content = content_streams(out)
    assert "] TJ" not in content
    shown = re.findall(r"<((?:[0-9A-Fa-f]{4})+)> Tj", content)
    unshaped = [g for ch in "office" for g in hb_glyph_ids(DEJAVU / REGULAR, ch)]
    assert [int(s[i:i + 4], 16) for s in shown for i in range(0, len(s), 4)] == unshaped
    assert [w[0] for w in words(out)] == ["office"]


# ---- Standard fonts ----

STANDARD_FAMILIES = [
    ("Times", "", "Times-Roman"), ("'Times New Roman'", "", "Times-Roman"), ("serif", "", "Times-Roman"),
    ("Arial", "", "Helvetica"), ("Helvetica", "", "Helvetica"), ("Courier", "", "Courier"),
    ("'Courier New'", "", "Courier"), ("Times", "font-weight: bold", "Times-Bold"),
    ("Arial", "font-style: italic", "Helvetica-Oblique"),
]


@pytest.mark.parametrize("family,extra,expected", STANDARD_FAMILIES, ids=[f"{c[0]} {c[1]}" for c in STANDARD_FAMILIES])
def test_family_names_draw_in_the_standard_font_they_stand_for(qw, tmp_path, family, extra, expected):
    require("qpdf", "pdffonts")
    css = PAGE + f" p {{ font-family: {family}; {extra} }}"
    out = render(qw, "<p>Hamburgefonstiv</p>", css, tmp_path / "out.pdf", fonts=())
    listing = subprocess.run(["pdffonts", str(out)], capture_output=True, text=True, check=True).stdout
    assert [line.split()[0] for line in listing.splitlines()[2:]] == [expected]


GENERIC_WITH_DEJAVU = [
    # (family, registered faces, fonts pdffonts must list). The generic names go past an unregistered metric twin
    # ("Times New Roman", "Arial") to the registered DejaVu face; a standard font named as such keeps its place.
    ("serif", ("DejaVuSans.ttf", "DejaVuSerif.ttf"), ["DejaVuSerif"]),
    ("sans-serif", ("DejaVuSans.ttf", "DejaVuSerif.ttf"), ["DejaVuSans"]),
    ("monospace", ("DejaVuSans.ttf", "DejaVuSansMono.ttf"), ["DejaVuSansMono"]),
    ("'Times New Roman', 'DejaVu Serif'", ("DejaVuSerif.ttf",), ["DejaVuSerif"]),
    ("Helvetica, 'DejaVu Sans'", ("DejaVuSans.ttf",), ["Helvetica"]),
    ("serif", (), ["Times-Roman"]),
]


@pytest.mark.parametrize("family,faces,expected", GENERIC_WITH_DEJAVU,
                         ids=[f"{c[0]} {'+'.join(c[1]) or 'none'}" for c in GENERIC_WITH_DEJAVU])
def test_generic_families_reach_the_next_registered_candidate(qw, tmp_path, family, faces, expected):
    require("qpdf", "pdffonts")
    css = PAGE + f" p {{ font-family: {family} }}"
    out = render(qw, "<p>Hamburgefonstiv</p>", css, tmp_path / "out.pdf", fonts=faces)
    listing = subprocess.run(["pdffonts", str(out)], capture_output=True, text=True, check=True).stdout
    names = [line.split()[0].split("+")[-1] for line in listing.splitlines()[2:]]
    assert names == expected


# (body, CSS) of text outside the paragraphs' own font chain: margin boxes (their own family, a list with a
# missing face first, the root's family they inherit) and SVG text (its own attribute, the family of the HTML
# around an inline picture). With DejaVu Sans and Serif registered, only those faces may appear.
GENERIC_ELSEWHERE = [
    ("margin box sans-serif", "<p style='font-family: serif'>Body text</p>",
     "@page { margin: 40pt; @top-center { content: 'Running head'; font-family: sans-serif } }",
     ["DejaVuSans", "DejaVuSerif"]),
    ("margin box list", "<p style='font-family: sans-serif'>Body text</p>",
     "@page { margin: 40pt; @top-center { content: 'Running head'; font-family: 'Missing Face', serif } }",
     ["DejaVuSans", "DejaVuSerif"]),
    ("root family in margin box", "<p>Body text</p>",
     "html { font-family: serif } @page { margin: 40pt; @bottom-center { content: counter(page) } }",
     ["DejaVuSerif"]),
    ("svg text attribute", "<svg width='200' height='40'><text x='5' y='30' font-family='serif'>Chart</text></svg>",
     "body { font-family: sans-serif }", ["DejaVuSerif"]),
    ("inline svg inherits", "<div><svg width='200' height='40'><text x='5' y='30'>Chart</text></svg></div>",
     "div { font-family: serif }", ["DejaVuSerif"]),
    # Scaled to its box (a dashboard's chart): the drawing is prepared again at the drawn size, and must keep the
    # family of the HTML around it then too.
    ("scaled inline svg inherits", "<div><svg viewBox='0 0 200 40' style='display: block; width: 100%'>"
     "<text x='5' y='30'>Chart</text></svg></div>", "div { font-family: serif }", ["DejaVuSerif"]),
]


@pytest.mark.parametrize("label,body,css,expected", GENERIC_ELSEWHERE, ids=[c[0] for c in GENERIC_ELSEWHERE])
def test_generic_families_reach_registered_faces_outside_paragraphs(qw, tmp_path, label, body, css, expected):
    require("qpdf", "pdffonts", "pdftotext")
    out = render(qw, f"<html><body>{body}</body></html>", css, tmp_path / "out.pdf",
                 fonts=("DejaVuSans.ttf", "DejaVuSerif.ttf"))
    listing = subprocess.run(["pdffonts", str(out)], capture_output=True, text=True, check=True).stdout
    assert sorted(line.split()[0].split("+")[-1] for line in listing.splitlines()[2:]) == expected
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True, check=True).stdout
    assert ("Chart" if "svg" in label else "Body text") in text


PARAGRAPH = ("Typography is the art and technique of arranging type to make written language legible, readable and "
             "appealing when displayed. The arrangement of type involves selecting typefaces, point sizes, line "
             "lengths, line spacing, and letter spacing, and adjusting the space between pairs of letters. Quiet "
             "wizards mix jovial banquets, while a lazy fox yawns beside the old brown wall in the warm evening.")


@pytest.mark.parametrize("family", ["Times", "Arial", "Courier"])
def test_standard_font_paragraph_breaks_where_chromium_breaks(qw, tmp_path, family):
    require("qpdf", "pdftotext", "chromium")
    css = ("@page { size: 360px 1200px; margin: 30px } body { margin: 0 } "
           f"p {{ margin: 0; font-family: {family}; font-size: 15px; line-height: 24px }}")
    body = f"<p>{PARAGRAPH}</p>"
    ours = lines_of_words(render(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf", fonts=()))
    theirs = lines_of_words(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert len(ours) >= 5
    assert ours == theirs


# ---- text-transform ----

TRANSFORMS = [
    ("uppercase", "élan à über straße ǆ", "ÉLAN À ÜBER STRASSE Ǆ"),
    ("lowercase", "ÉLAN À ÜBER STRAẞE Ǆ ΟΔΟΣ ΣΑΣ.", "élan à über straße ǆ \u03bf\u03b4\u03bf\u03c2 \u03c3\u03b1\u03c2."),
    ("capitalize", "élan über ǆemal ßa", "Élan Über ǅemal Ssa"),
]


@pytest.mark.parametrize("transform,text,expected", TRANSFORMS, ids=[c[0] for c in TRANSFORMS])
def test_text_transform_maps_all_of_unicode(qw, tmp_path, transform, text, expected):
    require("qpdf", "pdftotext")
    css = PAGE + f" p {{ font-family: 'DejaVu Sans'; font-size: 12pt; text-transform: {transform} }}"
    out = render(qw, f"<p>{text}</p>", css, tmp_path / "out.pdf")
    assert " ".join(w[0] for w in words(out)) == expected


# ---- Face choice ----

def test_faces_are_chosen_by_weight_whatever_the_registration_order(qw, tmp_path):
    require("qpdf", "pdffonts")
    html = "<p>plain words and <b>bold words</b> and <i>slanted</i></p>"
    css = PAGE + " p { font-family: 'DejaVu Sans'; font-size: 14pt } b { font-weight: bold }"
    first = render(qw, html, css, tmp_path / "regular-first.pdf", fonts=(REGULAR, BOLD))
    second = render(qw, html, css, tmp_path / "bold-first.pdf", fonts=(BOLD, REGULAR))
    assert first.read_bytes() == second.read_bytes()
    listing = subprocess.run(["pdffonts", str(first)], capture_output=True, text=True, check=True).stdout
    names = sorted(line.split()[0].split("+")[-1] for line in listing.splitlines()[2:])
    assert names == ["DejaVuSans", "DejaVuSans-Bold"]


# ---- Translucent text ----

TRANSLUCENT = [
    ("white half over black", "black", "rgba(255, 255, 255, .5)", (128, 128, 128)),
    ("blue half over white", "white", "rgba(0, 0, 255, .5)", (128, 128, 255)),
    ("red quarter over black", "black", "rgb(255 0 0 / 25%)", (64, 0, 0)),
]


@pytest.mark.parametrize("label,background,color,expected", TRANSLUCENT, ids=[c[0] for c in TRANSLUCENT])
def test_translucent_text_keeps_its_alpha(qw, tmp_path, label, background, color, expected):
    require("qpdf", "pdftoppm")
    from PIL import Image

    css = (PAGE + f" div {{ background: {background}; height: 160pt }}"
           f" p {{ font-family: 'DejaVu Sans'; font-size: 100pt; line-height: 120pt; color: {color} }}")
    out = render(qw, "<div><p>\u2588</p></div>", css, tmp_path / "out.pdf")
    subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", str(out), str(tmp_path / "page")], check=True)
    page = Image.open(tmp_path / "page.png").convert("RGB")
    # The middle of the full block: 20 pt margin, the block about 60 pt wide and from 30 to 110 pt down.
    pixel = page.getpixel((50, 90))
    assert all(abs(a - b) <= 3 for a, b in zip(pixel, expected)), pixel
