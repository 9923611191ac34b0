"""Fonts with a broken directory entry for an optional table: the table is dropped, the font is kept and renders,
and the debug log names the table (as font sanitisers repair such fonts). An entry of a table the font needs still
refuses it. Judged by fontTools, pdffonts, pdftotext and qpdf."""

import json
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool
from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
WORDS = "Quirewell keeps broken fonts"


def broken(data, changes):
    """The font with directory fields replaced: {tag: (field, value)}, field "offset" or "length"."""
    out = bytearray(data)
    count = struct.unpack_from(">H", out, 4)[0]
    for i in range(count):
        record = 12 + 16 * i
        tag = bytes(out[record:record + 4]).decode("latin-1")
        if tag in changes:
            field, value = changes[tag]
            struct.pack_into(">I", out, record + (8 if field == "offset" else 12), value)
    return bytes(out)


def render_with(qw, tmp_path, font_bytes):
    require_tool("pdffonts")
    require_tool("pdftotext")
    path = tmp_path / "Broken.ttf"
    path.write_bytes(font_bytes)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(path), "font", None, False, False))
    log = tmp_path / "debug.log"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    pdf = tmp_path / "out.pdf"
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                       (f"<p>{WORDS}</p>", "p { font-family: 'DejaVu Sans' }", None))))
    return pdf, [json.loads(line) for line in log.read_text().splitlines()]


@pytest.mark.parametrize("changes", [
    {"FFTM": ("offset", 0x7FFFFFFF)},                        # starts past the end
    {"gasp": ("length", 0xFFFFFFFF)},                        # runs past the end
    {"fpgm": ("offset", 0xFFFFFFF0)},                        # offset + length wraps 32 bits
    {"FFTM": ("offset", 0x7FFFFFFF), "gasp": ("length", 0xFFFFFFFF), "fpgm": ("offset", 0xFFFFFFF0)},
], ids=["FFTM", "gasp", "fpgm", "all three"])
def test_a_font_with_a_broken_optional_table_renders(qw, tmp_path, changes):
    if not DEJAVU.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    pdf, records = render_with(qw, tmp_path, broken(DEJAVU.read_bytes(), changes))
    fonts = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert "DejaVuSans" in fonts and "yes" in fonts.splitlines()[-1]  # embedded, not a standard-font fallback
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    assert text.split() == WORDS.split()
    if (qpdf := subprocess.run(["which", "qpdf"], capture_output=True, text=True).stdout.strip()):
        subprocess.run([qpdf, "--check", str(pdf)], capture_output=True, check=True)
    dropped = sorted(r["table"] for r in records if r["type"] == "font.table_dropped")
    assert dropped == sorted(changes)
    assert all(r["font"] == "Broken.ttf" for r in records if r["type"] == "font.table_dropped")


def test_the_repaired_font_reads_as_the_original_without_the_table(probe, tmp_path):
    """What the registry keeps is a sound font: fontTools reads it, every other table byte for byte."""
    fontTools = pytest.importorskip("fontTools")  # noqa: F841
    from fontTools.ttLib import TTFont

    if not DEJAVU.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    source = tmp_path / "Broken.ttf"
    source.write_bytes(broken(DEJAVU.read_bytes(), {"FFTM": ("offset", 0x7FFFFFFF)}))
    stored = tmp_path / "stored.ttf"
    probe("font-registered-bytes", source, stored)
    original, repaired = TTFont(DEJAVU), TTFont(stored)
    assert sorted(repaired.keys()) == sorted(t for t in original.keys() if t != "FFTM")
    for tag in repaired.reader.keys():
        if tag != "head":
            assert repaired.reader[tag] == original.reader[tag], tag


@pytest.mark.parametrize("tag", ["cmap", "glyf", "hmtx"])
def test_a_broken_entry_of_a_table_the_font_needs_still_refuses_it(qw, tmp_path, tag):
    if not DEJAVU.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    path = tmp_path / "Broken.ttf"
    path.write_bytes(broken(DEJAVU.read_bytes(), {tag: ("length", 0xFFFFFFFF)}))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    with pytest.raises(ValueError):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), "font", None, False, False))
