"""Conformance of rendered PDF files, judged by outside tools (qpdf, pikepdf, poppler, fontTools):

- Embedded TrueType subsets are small: a one-page DejaVu Sans document stays under 40 KB, every subset loads in
  fontTools, and the text extracts as it was written.
"""

import io
import re
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool
from engine_options import new_engine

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
