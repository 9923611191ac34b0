"""The PDF writer judged by outside tools: every file qw-probe pdf-sample writes, for each profile and version, is
read by qpdf, poppler (pdftotext, pdffonts, pdfimages, pdfinfo, pdftoppm) and pikepdf."""

import re
import shutil
from pathlib import Path
import subprocess

import pytest

PROFILES = ["none", "pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a", "pdfa3b", "pdfa3u", "pdfa4",
            "pdfa4e", "pdfa4f", "pdfx4", "pdfua1", "pdfua2", "pdfvt1", "wtpdf1r", "wtpdf1a", "tagged"]
TAGGED = {"pdfa1a", "pdfa2a", "pdfa3a", "pdfua1", "pdfua2", "wtpdf1r", "wtpdf1a", "tagged"}
EMBEDDING = set(PROFILES) - {"none", "tagged"}
# Profiles whose standards are defined on PDF 1.x refuse 2.0.
NO_V2 = {"pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a", "pdfa3b", "pdfa3u", "pdfua1"}
FIXED = {"pdfa4": "2.0", "pdfa4e": "2.0", "pdfa4f": "2.0", "pdfua2": "2.0", "wtpdf1r": "2.0", "wtpdf1a": "2.0",
         "pdfx4": "1.6", "pdfvt1": "1.6"}
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


def run(*words):
    return subprocess.run(list(map(str, words)), capture_output=True, text=True, timeout=120)


def font_words(probe, profile):
    """The FONT argument the sample needs: embedding profiles need a registered font."""
    if profile not in EMBEDDING:
        return []
    if not Path(FONT).exists():
        pytest.skip(f"{FONT} is not installed")
    return [FONT]


def sample(probe, tmp_path, profile, version, *extra):
    out = tmp_path / f"{profile}-{version}.pdf"
    probe("pdf-sample", out, *font_words(probe, profile), "--profile", profile, "--version", version, *extra)
    return out


CASES = [(p, v) for p in PROFILES for v in ("1.6", "1.7", "2.0") if not (p in NO_V2 and v == "2.0")]


@pytest.mark.parametrize("profile,version", CASES)
def test_sample_passes_qpdf_and_poppler(probe, tmp_path, profile, version):
    qpdf, pdftotext, pdfinfo = tool("qpdf"), tool("pdftotext"), tool("pdfinfo")
    out = sample(probe, tmp_path, profile, version)
    data = out.read_bytes()
    assert data.startswith(b"%PDF-" + FIXED.get(profile, version).encode() + b"\n%\xe2\xe3\xcf\xd3\n")
    assert data.endswith(b"%%EOF")
    check = run(qpdf, "--check", out)
    assert check.returncode == 0, check.stdout + check.stderr
    assert "WARNING" not in check.stdout + check.stderr
    assert "No syntax or stream encoding errors found" in check.stdout
    text = run(pdftotext, "-layout", out, "-").stdout
    assert "The quick brown fox jumps over the lazy dog." in text
    assert "Café crème brûlée costs €5 (tax included)." in text
    assert "Line 20 of the second page." in text
    info = run(pdfinfo, out).stdout
    assert re.search(r"^Pages:\s+2$", info, re.M)
    assert re.search(r"^Title:\s+QuireWell PDF sample$", info, re.M) or profile in {"pdfa4", "pdfa4e", "pdfa4f"}
    trailer_id = re.search(rb"/ID \[<([0-9A-F]{32})> <([0-9A-F]{32})>\]", data)
    if profile == "none" and FIXED.get(profile, version) != "2.0":
        assert trailer_id is None
    else:
        assert trailer_id and trailer_id.group(1) == trailer_id.group(2)


def test_sample_images_keep_their_soft_mask(probe, tmp_path):
    pdfimages = tool("pdfimages")
    out = sample(probe, tmp_path, "none", "1.7")
    rows = [line.split() for line in run(pdfimages, "-list", out).stdout.splitlines()[2:]]
    kinds = [(row[2], row[3], row[4], row[8]) for row in rows]
    assert kinds == [("image", "64", "64", "image"), ("smask", "64", "64", "image"), ("image", "48", "32", "jpeg")]


def test_sample_fonts_are_listed(probe, tmp_path):
    pdffonts = tool("pdffonts")
    out = sample(probe, tmp_path, "none", "1.7")
    names = [line.split()[0] for line in run(pdffonts, out).stdout.splitlines()[2:]]
    assert sorted(names) == ["Helvetica", "Helvetica-Bold"]


@pytest.mark.parametrize("profile,simple", [("none", False), ("pdfa2b", False), ("pdfa2b", True), ("pdfa1a", False)])
def test_embedded_subsets_give_their_text_back(probe, tmp_path, profile, simple):
    pdffonts, pdftotext, qpdf = tool("pdffonts"), tool("pdftotext"), tool("qpdf")
    if not Path(FONT).exists():
        pytest.skip(f"{FONT} is not installed")
    out = tmp_path / "font.pdf"
    probe("pdf-sample", out, FONT, "--profile", profile, *(["--simple-fonts"] if simple else []))
    rows = [line.split() for line in run(pdffonts, out).stdout.splitlines()[2:]]
    embedded = [row for row in rows if "DejaVuSans" in row[0]]
    assert len(embedded) == 1
    name, emb, sub, uni = embedded[0][0], embedded[0][-5], embedded[0][-4], embedded[0][-3]
    assert re.fullmatch(r"[A-Z]{6}\+DejaVuSans", name)
    assert (emb, sub) == ("yes", "yes")
    assert uni == ("no" if simple else "yes")
    text = run(pdftotext, out, "-").stdout
    assert "Café crème brûlée costs €5 (tax included)." in text
    if not simple:  # the composite font maps every glyph back through its ToUnicode CMap
        assert "Привет, мир — Γειά σου" in text
    if profile == "pdfa1a":
        assert b"/CIDSet" in out.read_bytes()
    check = run(qpdf, "--check", out)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr


@pytest.mark.parametrize("profile", sorted(TAGGED))
def test_sample_structure_tree(probe, tmp_path, profile):
    pdfinfo = tool("pdfinfo")
    out = sample(probe, tmp_path, profile, "1.7")
    tree = run(pdfinfo, "-struct", out).stdout
    for role in ("H1", "P", "Figure", "Table", "TR", "TH <qw-d0-t7-c0>", "TD", "/Headers [(qw-d0-t7-c1)]",
                 "/Scope /Column"):
        assert role in tree, tree
    if profile in {"pdfua2", "wtpdf1r", "wtpdf1a"}:
        assert tree.splitlines()[0].startswith("Document")


def test_sample_renders(probe, tmp_path):
    pdftoppm = tool("pdftoppm")
    from PIL import Image

    out = sample(probe, tmp_path, "tagged", "1.7")
    done = run(pdftoppm, "-r", "36", "-png", out, tmp_path / "page")
    assert done.returncode == 0, done.stderr
    assert "Error" not in done.stderr
    first = Image.open(tmp_path / "page-1.png").convert("RGB")
    assert first.size == (298, 421)
    # The red rectangle at (72, 220) pt and the clipped blue one at (320, 220) pt.
    r, g, b = first.getpixel((round(100 / 2), round(240 / 2)))
    assert r > 200 and g < 100 and b < 100
    r, g, b = first.getpixel((round(350 / 2), round(240 / 2)))
    assert b > 200 and r < 60
    # Above the clip rectangle the blue fill is cut away.
    assert first.getpixel((round(350 / 2), round(210 / 2))) == (255, 255, 255)


@pytest.mark.parametrize("profile", ["none", "tagged", "pdfx4", "pdfvt1"])
def test_output_is_the_same_with_one_and_eight_workers(probe, tmp_path, profile):
    words = [*font_words(probe, profile), "--profile", profile, "--timestamp", "2024-05-06T07:08:09Z"]
    one, eight = tmp_path / "one.pdf", tmp_path / "eight.pdf"
    probe("pdf-sample", one, *words, "--workers", "1")
    probe("pdf-sample", eight, *words, "--workers", "8")
    assert one.read_bytes() == eight.read_bytes()


def test_version_two_is_refused_by_pdf1_profiles(probe, tmp_path):
    done = probe("pdf-sample", tmp_path / "x.pdf", "--profile", "pdfa2b", "--version", "2.0", check=False)
    assert done.returncode != 0
    assert b"PDF_PROFILE_CONTRACT_VIOLATION: pdfa2b: PDF version 2.0 is not allowed by this profile" in done.stderr


def test_pikepdf_reads_the_catalog_and_xmp(probe, tmp_path):
    pikepdf = pytest.importorskip("pikepdf")
    out = sample(probe, tmp_path, "tagged", "1.7")
    with pikepdf.open(out) as pdf:
        assert pdf.Root.Lang == "en-GB"
        assert pdf.Root.MarkInfo.Marked is True
        assert len(pdf.pages) == 2
        meta = pdf.open_metadata()
        assert meta["dc:title"] == "QuireWell PDF sample"
        assert meta["pdf:Producer"] == "QuireWell"
        assert "/Watermark" in str(pdf.Root.OCProperties.OCGs[0].Name) or pdf.Root.OCProperties.OCGs[0].Name == "Watermark"


LONG_RENDER = """
import base64, io, sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
from PIL import Image
engine = new_engine(qw, document_timestamp="2024-05-06T07:08:09Z")
bundle = qw._dispatch(None, "AssetBundle.new", ())
qw._dispatch(bundle, "AssetBundle.add_file", (sys.argv[3], "font", None, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
png = io.BytesIO()
Image.new("RGB", (40, 30), (200, 40, 40)).save(png, "PNG")
img = '<img src="data:image/png;base64,' + base64.b64encode(png.getvalue()).decode() + '">'
parts = []
for chapter in range(300):
    parts.append(f'<h2 style="page-break-before: always">Chapter {chapter}</h2>')
    parts.append("<p>" + " ".join(f"word{chapter}x{k}" for k in range(300)) + "</p>")
    if chapter % 7 == 3:
        parts.append(img)
css = "@page { size: A5; margin: 1cm } body { font-family: 'DejaVu Sans'; font-size: 10pt }"
sys.stdout.buffer.write(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", ("".join(parts), css, None))))
"""


@pytest.mark.heavy
def test_long_document_is_the_same_for_any_worker_count(tmp_path):
    # 300 chapters of two or three pages each, with images here and there: the pages are compressed on the
    # workers in batches of up to 512 pages, so the file must not depend on their number, and every chapter must
    # keep its text, in order.
    import os
    import sys

    qpdf, pdftotext = tool("qpdf"), tool("pdftotext")
    if not Path(FONT).exists():
        pytest.skip(f"{FONT} is not installed")
    root = Path(__file__).resolve().parents[2]
    build = Path(os.environ.get("QW_BUILD_DIR", str(root / "build"))).resolve()
    outputs = []
    for threads in ("1", "3", "8"):
        env = dict(os.environ, QUIREWELL_THREADS=threads)
        outputs.append(subprocess.run([sys.executable, "-c", LONG_RENDER, str(build), str(root / "tests" / "python"),
                                       FONT], capture_output=True, env=env, check=True, timeout=300).stdout)
    assert outputs[0].startswith(b"%PDF") and outputs[0] == outputs[1] == outputs[2]
    path = tmp_path / "long.pdf"
    path.write_bytes(outputs[0])
    assert run(qpdf, "--check", path).returncode == 0
    pages = run(pdftotext, path, "-").stdout.split("\f")[:-1]
    assert len(pages) > 512
    text = "\f".join(pages)
    at = 0
    for chapter in range(300):
        for word in (f"Chapter {chapter}\n", f"word{chapter}x0 ", f"word{chapter}x299\n"):
            found = text.find(word, at)
            assert found >= 0, (chapter, word)
            at = found
    images = run(tool("pdfimages"), "-list", path).stdout.splitlines()[2:]
    assert len(images) == len([c for c in range(300) if c % 7 == 3])
