"""Text the engine cannot draw faithfully is named in the debug log's "jit.known_loss" records.

- Bengali and Tamil (scripts the shaper has no reordering rules for) give one "UNSUPPORTED_SCRIPT" record per
  render listing the scripts and counting their characters, also when the font has glyphs for them (a copy of
  DejaVu Sans whose cmap gives the Bengali and Tamil letters glyphs, made with fontTools): pdftotext still reads
  the letters, but their signs are drawn in text order.
- A font-family name that names no font and falls back to a standard font gives one "UNKNOWN_FONT_FAMILY" record
  naming it; a family list that goes on to a registered font does not.
- Characters no font has are named by "MISSING_GLYPHS" (test_pdf_conformance.py); Latin text gives none of these
  records.
"""

import json
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU

SANS = DEJAVU / "DejaVuSans.ttf"
BENGALI = "বাংলা ভাষা"
TAMIL = "தமிழ் மொழி"


def letters(text):
    return sum(1 for c in text if not c.isspace())


def covering_font(path):
    """DejaVu Sans with each Bengali and Tamil code point mapped to a glyph of its own (glyphs of other scripts,
    one per code point), under another family name."""
    ttlib = pytest.importorskip("fontTools.ttLib")
    font = ttlib.TTFont(str(SANS))
    order = font.getGlyphOrder()
    points = [*range(0x0980, 0x0A00), *range(0x0B80, 0x0C00)]
    for table in font["cmap"].tables:
        if table.isUnicode() and table.format in (4, 12):
            for k, c in enumerate(points):
                table.cmap[c] = order[1000 + k]
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = "Covering Sans"
        elif record.nameID == 6:
            record.string = "CoveringSans"
    font.save(str(path))
    return path


def render(qw, tmp_path, html, css, fonts):
    log = tmp_path / "debug.jsonl"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for path in fonts:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    out = tmp_path / "out.pdf"
    out.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    records = [json.loads(line) for line in log.read_text().splitlines() if line.startswith("{")]
    return out, [r for r in records if r.get("type") == "jit.known_loss"]


def by_code(records, code):
    return [r for r in records if r["code"] == code]


@pytest.fixture(autouse=True)
def fonts_installed():
    if not SANS.exists():
        pytest.skip("DejaVu Sans is not installed")


@pytest.mark.parametrize("covered", [False, True], ids=["notdef", "covered"])
def test_unsupported_scripts_are_named_once_per_render(qw, tmp_path, covered):
    fonts = [SANS] + ([covering_font(tmp_path / "covering.ttf")] if covered else [])
    family = "'Covering Sans'" if covered else "'DejaVu Sans'"
    html = f"<p>Bengali: {BENGALI}.</p><p>Tamil: {TAMIL}, and {BENGALI} again.</p>"
    out, records = render(qw, tmp_path, html, f"p {{ font-family: {family} }}", fonts)
    assert by_code(records, "UNSUPPORTED_SCRIPT") == [{
        "type": "jit.known_loss", "code": "UNSUPPORTED_SCRIPT", "scripts": ["Bengali", "Tamil"],
        "count": 2 * letters(BENGALI) + letters(TAMIL)}]
    missing = by_code(records, "MISSING_GLYPHS")
    if covered:
        assert missing == []
        text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True, check=True).stdout
        assert BENGALI in text and TAMIL in text
    else:
        assert len(missing) == 1 and set(missing[0]["characters"]) == set((BENGALI + TAMIL).replace(" ", ""))


@pytest.mark.parametrize("families,named", [
    ("'No Such Family'", ["No Such Family"]),
    ("'No Such Family', 'DejaVu Sans'", []),
    ("'DejaVu Sans'", []),
])
def test_unknown_font_families_falling_to_a_standard_font_are_named(qw, tmp_path, families, named):
    html = "<p class='x'>Unknown family, twice on the page.</p><p class='x'>Another paragraph.</p><p>Plain text.</p>"
    css = f"p {{ font-family: 'DejaVu Sans' }} p.x {{ font-family: {families} }}"
    _, records = render(qw, tmp_path, html, css, [SANS])
    found = by_code(records, "UNKNOWN_FONT_FAMILY")
    if named:
        assert len(found) == 1 and found[0]["families"] == named and found[0]["count"] >= 2, found
    else:
        assert found == []
    assert by_code(records, "UNSUPPORTED_SCRIPT") == [] and by_code(records, "MISSING_GLYPHS") == []
