"""Conformance of rendered PDF files, judged by outside tools (qpdf, pikepdf, poppler, fontTools):

- Embedded TrueType subsets are small: a one-page DejaVu Sans document stays under 40 KB, every subset loads in
  fontTools, and the text extracts as it was written.
- PDF/A-1 has no transparency: a drawing that needs it fails the render naming the feature, and the sample page
  of every command, drawn opaque, holds no soft mask, constant alpha below 1, blend mode or transparency group.
- PDF/A-1 embeds fonts with CFF outlines as bare CFF (pdffonts: "CID Type 0C" / "Type 1C", not "(OT)").
- PDF/X device colours match the output intent: a mismatch is refused, and under a CMYK intent nothing in the
  file is DeviceRGB.
- Characters no font has keep their text (pdftotext) through codes of their own drawn by a stand-in glyph, and
  one "jit.known_loss" record per render names them.
"""

import io
import re
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool
from engine_options import icc_data_uri, icc_profile, new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")


def engine_with_fonts(qw, fonts=("DejaVuSans.ttf",), **options):
    engine = new_engine(qw, **options)
    if not all((DEJAVU / f).exists() for f in fonts):
        pytest.skip("DejaVu fonts are not installed")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in fonts:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    return engine


def render(qw, engine, html, css, path):
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run([require_tool("qpdf"), "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout + check.stderr
    return path


def font_programs(path):
    """(subtype key, bytes) of every embedded font program."""
    pikepdf = pytest.importorskip("pikepdf")
    found = []
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/FontDescriptor":
                for key in ("/FontFile", "/FontFile2", "/FontFile3"):
                    if key in obj:
                        found.append((key, bytes(obj[key].read_bytes())))
    return found


def test_one_page_dejavu_document_is_small_and_its_subset_loads(qw, tmp_path):
    pytest.importorskip("fontTools")
    from fontTools.ttLib import TTFont

    text = "Quick zephyrs blow, vexing daft Jim. Ωμέγα Жизнь"
    engine = engine_with_fonts(qw)
    out = render(qw, engine, f"<h1>Subset size</h1><p>{text}</p>", "body{font-family:'DejaVu Sans'}",
                 tmp_path / "one.pdf")
    assert out.stat().st_size <= 40_000, out.stat().st_size
    extracted = subprocess.run([require_tool("pdftotext"), str(out), "-"], capture_output=True, text=True).stdout
    assert "Subset size" in extracted and text in extracted
    programs = font_programs(out)
    assert programs and all(key == "/FontFile2" for key, _ in programs)
    for _, program in programs:
        font = TTFont(io.BytesIO(program), checkChecksums=2)
        font.saveXML(io.StringIO())  # what `ttx` does: every table decompiles
        assert font["post"].formatType == 3.0


TRANSPARENCY = re.compile(rb"/SMask|/BM\s*/|/S\s*/Transparency|/(?:ca|CA)\s+0?\.\d*[0-9]|/(?:ca|CA)\s+0\b")


def qdf(path):
    out = path.with_suffix(".qdf.pdf")
    subprocess.run([require_tool("qpdf"), "--qdf", "--object-streams=disable", str(path), str(out)], check=True)
    return out.read_bytes()


def sample(probe, path, *words, check=True):
    font = DEJAVU / "DejaVuSans.ttf"
    if not font.exists():
        pytest.skip("DejaVu fonts are not installed")
    return probe("pdf-sample", path, font, *words, check=check)


@pytest.mark.parametrize("profile", ["pdfa1a", "pdfa1b"])
def test_pdfa1_sample_of_every_command_has_no_transparency(probe, tmp_path, profile):
    out = tmp_path / "a1.pdf"
    sample(probe, out, "--profile", profile, "--every-command")
    check = subprocess.run([require_tool("qpdf"), "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout
    assert not TRANSPARENCY.findall(qdf(out))
    # The same page under PDF/A-2 has every one of them: the scan sees what it looks for.
    later = tmp_path / "a2.pdf"
    sample(probe, later, "--profile", "pdfa2b", "--every-command")
    found = {m.split()[0] if m.startswith(b"/S") else m[:3] for m in TRANSPARENCY.findall(qdf(later))}
    assert {b"/SM", b"/BM", b"/ca", b"/CA", b"/S"} <= {f[:3] for f in found}
    # Asked to draw its transparent parts, the sample is refused, and the message names the first one.
    done = sample(probe, tmp_path / "x.pdf", "--profile", profile, "--every-command", "--transparency", check=False)
    assert done.returncode != 0
    assert (f"PDF_PROFILE_CONTRACT_VIOLATION: {profile}: PDF/A-1 forbids transparency, and this document uses "
            "opacity 0.5 (use pdfa2b or a later profile)").encode() in done.stderr


PDFA = dict(output_intent_icc=icc_data_uri(), output_intent_identifier="sRGB IEC61966-2.1",
            output_intent_components=3)


@pytest.mark.parametrize("html,css,feature", [
    ("<p>Half ink</p>", "p{color:rgba(0,0,0,.5)}", "opacity 0.5"),
    ("<div>Fade</div>", "div{height:40px;background:linear-gradient(red,transparent)}",
     "a gradient with transparent colour stops"),
])
def test_pdfa1_render_with_transparency_fails_naming_it(qw, tmp_path, html, css, feature):
    for profile in ("pdfa1a", "pdfa1b"):
        engine = engine_with_fonts(qw, pdf_profile=profile, **PDFA)
        with pytest.raises(ValueError) as caught:
            qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body{font-family:'DejaVu Sans'}" + css, None))
        assert (f"PDF_PROFILE_CONTRACT_VIOLATION: {profile}: PDF/A-1 forbids transparency, and this document uses "
                f"{feature} (use pdfa2b or a later profile)") in str(caught.value)
    # PDF/A-2 allows it, and keeps it. The font the canvas re-records when it restores its state after the
    # translucent line is not registered by itself: only the font the text uses is embedded.
    engine = engine_with_fonts(qw, pdf_profile="pdfa2b", **PDFA)
    out = render(qw, engine, html, "body{font-family:'DejaVu Sans'}" + css, tmp_path / "a2.pdf")
    assert TRANSPARENCY.search(qdf(out))
    rows = pdffonts_rows(out)
    assert rows and all("DejaVuSans" in row for row in rows), rows


def pdffonts_rows(path):
    listing = subprocess.run([require_tool("pdffonts"), str(path)], capture_output=True, text=True, check=True).stdout
    return [line for line in listing.splitlines()[2:] if line.strip()]


@pytest.mark.parametrize("simple,kind", [(False, "CID Type 0C"), (True, "Type 1C")])
def test_pdfa1_embeds_cff_fonts_as_bare_cff(probe, tmp_path, simple, kind):
    pytest.importorskip("fontTools")
    from fontTools.cffLib import CFFFontSet
    from font_fixtures import build_font

    font = build_font(tmp_path / "full.otf", cff=True)
    words = ["--simple-fonts"] if simple else []
    pages = {}
    for profile in ("pdfa1b", "pdfa2b"):
        out = tmp_path / f"{profile}.pdf"
        probe("pdf-sample", out, font, "--profile", profile, *words)
        rows = pdffonts_rows(out)
        assert len(rows) == 1 and kind in rows[0], rows
        assert ("(OT)" in rows[0]) == (profile == "pdfa2b"), rows
        (key, program), = font_programs(out)
        assert key == "/FontFile3"
        if profile == "pdfa1b":
            assert program[:1] == b"\x01"  # a CFF header (major version 1), not an sfnt
            cff = CFFFontSet()
            cff.decompile(io.BytesIO(program), None)
            assert len(cff.fontNames) == 1
        subprocess.run([require_tool("pdftoppm"), "-r", "40", "-png", "-f", "2", "-l", "2", str(out),
                        str(tmp_path / profile)], check=True, capture_output=True)
        pages[profile] = (tmp_path / f"{profile}-2.png").read_bytes()
        pages[profile + "-text"] = subprocess.run([require_tool("pdftotext"), str(out), "-"], capture_output=True,
                                                  text=True).stdout
    # The text page draws the same glyphs from the bare program as from the OpenType one; the text is the same.
    assert pages["pdfa1b"] == pages["pdfa2b"]
    assert pages["pdfa1b-text"] == pages["pdfa2b-text"] and "Line 20 of the second page." in pages["pdfa1b-text"]
    # The test font has no Cyrillic or Greek beyond a few letters: in the composite font the others keep their
    # text through codes of their own in the encoding CMap and the ToUnicode map (a simple font is WinAnsi).
    assert ("Привет, мир — Γειά σου" in pages["pdfa1b-text"]) == (not simple)


PDFX = dict(pdf_profile="pdfx4", output_intent_identifier="Test", document_title="Colours",
            document_timestamp="2024-01-02T03:04:05Z")


@pytest.mark.parametrize("color_space,space,components,message", [
    ("cmyk", b"RGB ", 3, 'color_space "cmyk" writes DeviceCMYK colours, which need a CMYK output intent (the output '
                         'intent has 3 components)'),
    ("rgb", b"CMYK", 4, 'color_space "rgb" writes DeviceRGB colours, which need an RGB output intent (the output '
                        'intent has 4 components; use color_space "cmyk" with a CMYK intent)'),
])
def test_pdfx4_refuses_colours_outside_the_intent(qw, color_space, space, components, message):
    with pytest.raises(ValueError) as caught:
        engine = new_engine(qw, color_space=color_space, output_intent_icc=icc_data_uri(space),
                            output_intent_components=components, **PDFX)
        qw._dispatch(engine, "PdfEngine.render_pdf", ("<p>x</p>", "", None))
    assert "PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: " + message in str(caught.value)


def test_pdfx4_with_a_cmyk_intent_holds_no_device_rgb(probe, tmp_path):
    icc = tmp_path / "cmyk.icc"
    icc.write_bytes(icc_profile(b"CMYK"))
    out = tmp_path / "x4.pdf"
    sample(probe, out, "--profile", "pdfx4", "--every-command", "--cmyk", "--intent-icc", icc)
    check = subprocess.run([require_tool("qpdf"), "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout
    data = qdf(out)
    assert b"DeviceRGB" not in data
    assert not re.search(rb"(?m) (rg|RG)$", data)  # no RGB colour operators in any content stream
    assert b"/ColorSpace /DeviceCMYK" in data and b"/CS /DeviceCMYK" in data
    # The pictures keep their place: the JPEG and the PNG of the sample are still there, now in CMYK.
    listing = subprocess.run([require_tool("pdfimages"), "-list", str(out)], capture_output=True, text=True).stdout
    rows = [line.split() for line in listing.splitlines()[2:]]
    assert {row[5] for row in rows if row[2] == "image"} == {"cmyk"}
    # The same sample with an RGB intent keeps DeviceRGB (the control of the scan above).
    rgb = tmp_path / "rgb.pdf"
    sample(probe, rgb, "--profile", "pdfx4", "--every-command")
    assert b"DeviceRGB" in qdf(rgb)


def known_losses(log):
    import json

    lines = [json.loads(line) for line in log.read_text().splitlines() if line.startswith("{")]
    return [line for line in lines if line.get("type") == "jit.known_loss" and line.get("code") == "MISSING_GLYPHS"]


@pytest.mark.parametrize("profile,stand_in", [("none", ".notdef"), ("pdfa2b", "space")])
def test_missing_glyphs_keep_their_text_and_are_reported_once(qw, tmp_path, profile, stand_in):
    pikepdf = pytest.importorskip("pikepdf")
    log = tmp_path / "debug.jsonl"
    options = dict(PDFA, pdf_profile=profile) if profile != "none" else {}
    engine = engine_with_fonts(qw, debug_log=True, debug_log_path=str(log), **options)
    html = "<p>A\U0001F984B\u6f22\u5b57C end</p><p>\u6f22 again, and A\u200dB</p>"
    out = render(qw, engine, html, "p{font-family:'DejaVu Sans'}", tmp_path / "missing.pdf")
    text = subprocess.run([require_tool("pdftotext"), str(out), "-"], capture_output=True, text=True).stdout
    assert "A\U0001F984B\u6f22\u5b57C end" in text and "\u6f22 again" in text
    # One record for the render: the distinct characters in code point order, and every time one was shown.
    # The zero width joiner draws nothing by design and is no loss.
    records = known_losses(log)
    assert records == [{"type": "jit.known_loss", "code": "MISSING_GLYPHS", "characters": "\u5b57\u6f22\U0001F984",
                        "distinct": 3, "count": 4}]
    with pikepdf.open(out) as pdf:
        (font,) = [f for page in pdf.pages for f in page.Resources.Font.values()]
        descendant = font.DescendantFonts[0]
        mapping = bytes(descendant.CIDToGIDMap.read_bytes())
        gids = [int.from_bytes(mapping[i:i + 2], "big") for i in range(0, len(mapping), 2)]
        count = len(gids)
        # The face's glyphs the page draws are themselves; those it never draws map to 0, which keeps the map small.
        drawn = {int(cid) for cid in list(descendant.W)[::2] if int(cid) < 6253}
        assert drawn and all(gids[g] == g for g in drawn)
        assert all(gids[g] == 0 for g in range(6253) if g not in drawn)
        # Three codes for the missing characters, then one that draws the space glyph the shaper gave the zero-width
        # joiner but reads as the joiner (the space glyph's own code reads as a space).
        assert gids[6253:6256] == [0 if stand_in == ".notdef" else 3] * 3 and gids[6256:] == [3]
        # The stand-in codes advance by the .notdef width the line was laid out with.
        widths = list(descendant.W)
        for code in range(6253, 6256):
            assert float(widths[widths.index(code) + 1][0]) == 600.09766
    # With every character drawn there is no record at all.
    log.unlink()
    engine = engine_with_fonts(qw, debug_log=True, debug_log_path=str(log), **options)
    render(qw, engine, "<p>All here: \u0141\u00f3d\u017a</p>", "p{font-family:'DejaVu Sans'}", tmp_path / "all.pdf")
    assert known_losses(log) == []


def test_standard_font_characters_outside_winansi_are_reported(qw, tmp_path):
    log = tmp_path / "debug.jsonl"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    render(qw, engine, "<p>\u03a9mega \u0141\u0141</p>", "p{font-family:Helvetica}", tmp_path / "std.pdf")
    assert known_losses(log) == [{"type": "jit.known_loss", "code": "MISSING_GLYPHS", "characters": "\u0141\u03a9",
                                  "distinct": 2, "count": 3}]
