"""The fault table of test_shaping_corpus.py rendered through PdfEngine.render_pdf: the glyph ids of the page's
TJ arrays are hb-shape's, in its visual order, and pdftotext gives back the input text."""

import re
import shutil
import subprocess

import pytest

from engine_options import new_engine
from shaping_compare import hb_shape, require_font
from test_shaping_corpus import FAULT_ROWS


def require(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))


def render(qw, font, text, path):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(font), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    family = subprocess.run(["fc-query", "-f", "%{family[0]}", str(font)], capture_output=True, text=True,
                            check=True).stdout
    css = f"@page {{ size: 500pt 100pt; margin: 10pt }} body {{ margin: 0; font-family: '{family}'; font-size: 20pt }}"
    data = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<p>{text}</p>", css, None)))
    path.write_bytes(data)
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def drawn_glyph_ids(path):
    """The glyph ids the page draws, in content order: the two-byte codes of its TJ and Tj strings, each named
    through the font's CIDToGIDMap when there is one (codes above the face's glyphs draw a glyph where it reads
    as another text)."""
    pikepdf = pytest.importorskip("pikepdf")
    with pikepdf.open(path) as pdf:
        page = pdf.pages[0]
        gids = None
        for font in page.Resources.Font.values():
            mapping = font.DescendantFonts[0].get("/CIDToGIDMap")
            if isinstance(mapping, pikepdf.Stream):
                data = bytes(mapping.read_bytes())
                gids = [int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2)]
        strings = []
        for operands, operator in pikepdf.parse_content_stream(page):
            if str(operator) == "TJ":
                strings += [bytes(e) for e in operands[0] if isinstance(e, pikepdf.String)]
            elif str(operator) == "Tj":
                strings.append(bytes(operands[0]))
    codes = [int.from_bytes(s[i:i + 2], "big") for s in strings for i in range(0, len(s), 2)]
    return [gids[c] if gids is not None and c < len(gids) else c for c in codes]


def rendered(qw, tmp_path, font, text):
    require("qpdf", "pdftotext", "fc-query")
    path = require_font(font)
    return path, render(qw, path, text, tmp_path / "out.pdf")


@pytest.mark.parametrize("font,text", [r[1:] for r in FAULT_ROWS], ids=[r[0] for r in FAULT_ROWS])
def test_rendered_glyph_ids_are_hb_shapes(qw, tmp_path, font, text):
    path, out = rendered(qw, tmp_path, font, text)
    # Glyph 0 is never shown, and a soft hyphen's zero-width space glyph is left out of the page.
    expected = [g[0] for g in hb_shape(path, text) if g[0] != 0]
    drawn = drawn_glyph_ids(out)
    if "\u00ad" in text:
        space = hb_shape(path, " ")[0][0]
        expected = [g for g in expected if g != space]
        drawn = [g for g in drawn if g != space]
    assert drawn == expected


# Rows pdftotext still reads wrongly although each multi-glyph cluster carries its text as ActualText: poppler
# reverses right-to-left words glyph by glyph, spans included.
STILL_SPLIT = {
    "hebr: pointed letters stay decomposed": "right-to-left spans reordered by the extractor",
    "hebr: pointed Bible text": "right-to-left spans reordered by the extractor",
}


@pytest.mark.parametrize("font,text", [r[1:] for r in FAULT_ROWS], ids=[r[0] for r in FAULT_ROWS])
def test_rendered_text_extracts_as_the_input(qw, tmp_path, request, font, text):
    path, out = rendered(qw, tmp_path, font, text)
    if request.node.callspec.id in STILL_SPLIT:
        request.applymarker(pytest.mark.xfail(strict=True, reason=STILL_SPLIT[request.node.callspec.id]))
    extracted = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True, check=True).stdout
    assert extracted.split() == text.replace("\u00ad", "").split()
