"""Pages of existing PDF files read back into PNG images ("PdfEngine.render_finalized_pdf_image_pages" and its
_to_dir twin), judged against pdftoppm's image of the same file at the same resolution.

The judge (pixel_judge.py): the PSNR after the best alignment within one pixel, and the share of each image's ink
with no ink of the other within one pixel. The engine's text sits one pixel lower than pdftoppm's (the HTML page
images do the same), and hairlines and glyph edges are antialiased differently, so the PSNR margin is lower for
text and tables than for flat paint and pictures; the ink rule holds everywhere: at most 1% of either image's ink
may lie more than a pixel from the other's.
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from bounded import run_bounded
from engine_options import new_engine
from pdf_raster_cases import CASES
from pdf_raster_corpus import flate, nested_forms, page_pdf
from pdf_raster_documents import CSS, documents
from pixel_judge import judge

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
DPI = 96
CHILD_ENV = {**os.environ, "PYTHONPATH": str(Path(__file__).parent)}


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, items)


@pytest.fixture(scope="module")
def engine(qw):
    if not (DEJAVU / "DejaVuSans.ttf").exists():
        pytest.skip("DejaVu Sans is not installed")
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    return engine


def pdftoppm_pages(path, tmp_path, dpi=DPI):
    if shutil.which("pdftoppm") is None:
        pytest.skip("pdftoppm is not installed")
    stem = tmp_path / "reference"
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", str(path), str(stem)], check=True, capture_output=True)
    return [p.read_bytes() for p in sorted(tmp_path.glob("reference-*.png"), key=lambda p: int(p.stem.split("-")[-1]))]


def mutool_pages(path, tmp_path, dpi):
    if shutil.which("mutool") is None:
        pytest.skip("mutool is not installed")
    subprocess.run(["mutool", "draw", "-q", "-r", str(dpi), "-o", str(tmp_path / "mutool-%d.png"), str(path)],
                   check=True, capture_output=True)
    return [p.read_bytes() for p in sorted(tmp_path.glob("mutool-*.png"), key=lambda p: int(p.stem.split("-")[-1]))]


def assert_matches_pdftoppm(qw, engine, path, tmp_path, psnr, lost=0.01, dpi=DPI, judge_pages=pdftoppm_pages):
    ours = call(qw, engine, "render_finalized_pdf_image_pages", [str(path), dpi])
    reference = judge_pages(path, tmp_path, dpi)
    assert len(ours) == len(reference)
    for page, (mine, theirs) in enumerate(zip(ours, reference), 1):
        verdict = judge(mine, theirs)
        assert verdict["ink"] > 0, "the reference page is blank: the fixture shows nothing"
        assert verdict["psnr"] >= psnr and verdict["stray"] <= 0.01 and verdict["lost"] <= lost, (page, verdict)


def engine_pdf(qw, engine, body, path):
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, CSS, None))))
    return path


# The engine's own output, read back.
DOCUMENT_PSNR = {"text": 28, "table": 24, "images": 30, "svg and opacity": 35, "turned text": 30}


@pytest.mark.parametrize("name", sorted(DOCUMENT_PSNR))
def test_engine_pdfs_match_pdftoppm(qw, engine, tmp_path, name):
    path = engine_pdf(qw, engine, documents()[name], tmp_path / "doc.pdf")
    assert_matches_pdftoppm(qw, engine, path, tmp_path, DOCUMENT_PSNR[name])


@pytest.mark.parametrize("name", ["text", "table", "images"])
@pytest.mark.parametrize("judge_pages", [pdftoppm_pages, mutool_pages], ids=["pdftoppm", "mutool"])
def test_engine_pdfs_at_150_dpi(qw, engine, tmp_path, name, judge_pages):
    path = engine_pdf(qw, engine, documents()[name], tmp_path / "doc.pdf")
    # The engine's glyphs sit lower than pdftoppm's by a little over a pixel at this resolution, which costs the
    # text a few decibels; the ink rule is unchanged.
    psnr = {"text": 24, "table": 24, "images": 30}[name]
    assert_matches_pdftoppm(qw, engine, path, tmp_path, psnr, dpi=150, judge_pages=judge_pages)


@pytest.mark.parametrize("rewrite", ["object streams", "overlay"])
def test_rewritten_engine_pdfs_match_pdftoppm(qw, engine, tmp_path, rewrite):
    """qpdf's rewrites: object streams, and one page stamped over another (two subsets of DejaVu Sans and two of
    its bold face on one page, each drawn with its own program)."""
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    text = engine_pdf(qw, engine, documents()["text"], tmp_path / "text.pdf")
    out = tmp_path / "rewritten.pdf"
    if rewrite == "object streams":
        subprocess.run(["qpdf", "--object-streams=generate", str(text), str(out)], check=True)
    else:
        table = engine_pdf(qw, engine, documents()["table"], tmp_path / "table.pdf")
        subprocess.run(["qpdf", str(text), "--overlay", str(table), "--", str(out)], check=True)
    assert_matches_pdftoppm(qw, engine, out, tmp_path, 22)


@pytest.mark.parametrize("producer", ["weasyprint", "chromium"])
def test_other_engines_pdfs_match_pdftoppm(qw, engine, tmp_path, producer):
    from reference_render import chromium_pdf, weasyprint_pdf
    from test_render_compare import FONT_FACES, document

    source = tmp_path / "doc.html"
    body = documents()["table"] + documents()["svg and opacity"]
    source.write_text(document(body, FONT_FACES + CSS), encoding="utf-8")
    pdf = tmp_path / "doc.pdf"
    if producer == "weasyprint":
        weasyprint_pdf(source, pdf)
    else:
        chromium_pdf(source, pdf)
    # WeasyPrint's borders are fills a pixel wide, which pdftoppm snaps to whole dark pixels and the engine spreads
    # over two lighter ones: up to a tenth of the reference's ink (those borders) may be lighter than the ink level.
    assert_matches_pdftoppm(qw, engine, pdf, tmp_path, 22, lost=0.1)


# One generated file per drawing rule: clips recorded after the paint, paths ended by n, line state scaled by the
# CTM, v and y, ' and ", text under Tm and the CTM, MediaBox origin, Rotate, form state kept inside the form,
# byte-aligned image rows, ImageMask, Decode, filters before DCT, image matrices, soft masks.
@pytest.mark.parametrize("name", sorted(CASES))
def test_generated_files_match_pdftoppm(qw, engine, tmp_path, name):
    path = tmp_path / "case.pdf"
    path.write_bytes(CASES[name])
    assert_matches_pdftoppm(qw, engine, path, tmp_path, 28)


def test_page_sizes_and_dpi(qw, engine, tmp_path):
    from PIL import Image
    import io

    cases = [(b"[0 0 612 792]", b"", (1275, 1650)), (b"[612 792 0 0]", b"", (1275, 1650)),
             (b"[100 100 712 892]", b"/Rotate 90", (1650, 1275)), (b"[0 0 0.5 0.5]", b"", (2, 2)),
             (b"(not a box)", b"", (1275, 1650))]
    for media, extra, size in cases:
        path = tmp_path / "page.pdf"
        path.write_bytes(page_pdf(b"0 g 0 0 10 10 re f", media=media, page_extra=extra))
        for dpi in (0, 150):
            (png,) = call(qw, engine, "render_finalized_pdf_image_pages", [str(path), dpi])
            assert Image.open(io.BytesIO(png)).size == size, (media, extra, dpi)


def test_errors(qw, engine, tmp_path):
    missing = tmp_path / "missing.pdf"
    with pytest.raises(ValueError, match=r"^io error: No such file or directory$"):
        call(qw, engine, "render_finalized_pdf_image_pages", [str(missing), 72])
    no_pages = tmp_path / "empty.pdf"
    no_pages.write_bytes(page_pdf(b"").replace(b"/Kids [3 0 R] /Count 1", b"/Kids [] /Count 0")
                         .replace(b"/Type /Page ", b"/Type /Other "))
    with pytest.raises(ValueError, match=r"^invalid configuration: pdf raster error: no pages$"):
        call(qw, engine, "render_finalized_pdf_image_pages", [str(no_pages), 72])
    bad_image = tmp_path / "bad.pdf"
    bad_image.write_bytes(page_pdf(b"q 10 0 0 10 0 0 cm /I Do Q", b"/XObject << /I 5 0 R >>",
                                   {5: b"<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /Length 2 >>\n"
                                       b"stream\nab\nendstream"}))
    with pytest.raises(ValueError, match=r"^invalid configuration: pdf raster error: unsupported image xobject encoding$"):
        call(qw, engine, "render_finalized_pdf_image_pages", [str(bad_image), 72])


def test_directory_method(qw, engine, tmp_path):
    source = engine_pdf(qw, engine, "<p>one</p><p style='break-before: page'>two</p>", tmp_path / "two.pdf")
    out = tmp_path / "new" / "pages"
    for stem, first in ((None, "render_page1.png"), ("  ", "render_page1.png"), (" scan ", " scan _page1.png")):
        paths = call(qw, engine, "render_finalized_pdf_image_pages_to_dir", [str(source), str(out), 72, stem])
        assert [Path(p).name for p in paths] == [first, first.replace("1.png", "2.png")]
        images = call(qw, engine, "render_finalized_pdf_image_pages", [str(source), 72])
        assert [Path(p).read_bytes() for p in paths] == images
    # A file that cannot be read fails before the directory is made.
    target = tmp_path / "never"
    with pytest.raises(ValueError, match="^io error: "):
        call(qw, engine, "render_finalized_pdf_image_pages_to_dir", [str(tmp_path / "missing.pdf"), str(target), 72, None])
    assert not target.exists()


def test_perf_log_and_debug_summary(qw, tmp_path):
    log = tmp_path / "perf.log"
    engine = new_engine(qw, perf_log=True, perf_log_path=str(log))
    path = tmp_path / "page.pdf"
    path.write_bytes(page_pdf(b"0 g 0 0 10 10 re f"))
    assert len(call(qw, engine, "render_finalized_pdf_image_pages", [str(path), 36])) == 1
    with pytest.raises(ValueError):
        call(qw, engine, "render_finalized_pdf_image_pages", [str(tmp_path / "missing.pdf"), 36])
    del engine
    records = [json.loads(line) for line in log.read_text().splitlines() if line.strip()]
    spans = [r for r in records if r.get("name") == "raster.finalized_pdf"]
    assert [r["type"] for r in spans] == ["perf.span", "perf.counts"]
    assert spans[1]["doc_id"] == 0 and spans[1]["counts"] == {"pages": 1}


def _forms_drawn_twice(levels):
    objects = {}
    for i in range(levels):
        number = 5 + i
        last = i == levels - 1
        content = b"0 0 1 rg 0 0 5 5 re f" if last else b"/X Do /X Do"
        resources = b"" if last else b"/Resources << /XObject << /X %d 0 R >> >>" % (number + 1)
        objects[number] = b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources + \
            b" /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
    return page_pdf(b"/X Do", b"/XObject << /X 5 0 R >>", objects)


HOSTILE = {
    # 2^32 one-bit pixels from a few kilobytes of Flate: refused before the data is expanded.
    "huge 1-bit image": (page_pdf(b"q 100 0 0 100 0 0 cm /I Do Q", b"/XObject << /I 5 0 R >>",
                                  {5: b"<< /Type /XObject /Subtype /Image /Width 65536 /Height 65536 /BitsPerComponent 1"
                                      b" /ColorSpace /DeviceGray /Filter /FlateDecode /Length %d >>\nstream\n"
                                      % len(flate(bytes(1 << 22))) + flate(bytes(1 << 22)) + b"\nendstream"}),
                         "unsupported image xobject encoding"),
    "10,000 nested distinct forms": (nested_forms(10000), "ok"),
    "forms drawn twice at every level": (_forms_drawn_twice(60), "ok"),
    # One megapixel image drawn 100,000 times: built once, and every command shares its bytes.
    "an image drawn 100,000 times": (page_pdf(b"q 5 0 0 5 0 0 cm " + b"/I Do " * 100000 + b"Q", b"/XObject << /I 5 0 R >>",
                                              {5: b"<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000"
                                                  b" /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode"
                                                  b" /Length %d >>\nstream\n" % len(flate(bytes(10 ** 6)))
                                                  + flate(bytes(10 ** 6)) + b"\nendstream"}), "ok"),
    "100,000 nested q": (page_pdf(b"q " * 100000 + b"1 0 0 rg 0 0 50 50 re f " + b"Q " * 100000), "ok"),
    "self-referencing resources": (page_pdf(b"0 g 0 0 9 9 re f").replace(b"/Resources <<  >>", b"/Resources 5 0 R")
                                   .replace(b"trailer", b"5 0 obj\n5 0 R\nendobj\ntrailer"), "pdf raster error"),
    "image naming an external file": (page_pdf(b"q 100 0 0 100 0 0 cm /I Do Q", b"/XObject << /I 5 0 R >>",
                                               {5: b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1"
                                                   b" /F (/etc/passwd) /Length 0 >>\nstream\n\nendstream"}), "ok"),
}


@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_hostile_files_finish_within_bounds(tmp_path, name):
    data, expected = HOSTILE[name]
    path = tmp_path / "hostile.pdf"
    path.write_bytes(data)
    setup = f"from engine_options import new_engine\nengine = new_engine(qw)\npath = {str(path)!r}\n"
    call_text = (
        "try:\n"
        "    pngs = qw._dispatch(engine, 'PdfEngine.render_finalized_pdf_image_pages', (path, 72))\n"
        "    print('ok', len(pngs))\n"
        "except ValueError as error:\n"
        "    print(error)\n"
    )
    done = run_bounded(setup, call_text, memory_mb=400, cpu_seconds=30, env=CHILD_ENV)
    assert done.returncode == 0, done.stderr
    assert expected in done.stdout, done.stdout


def test_fifo_path_fails_at_once(tmp_path):
    fifo = tmp_path / "pipe.pdf"
    os.mkfifo(fifo)
    setup = f"from engine_options import new_engine\nengine = new_engine(qw)\n"
    call_text = (
        "try:\n"
        f"    qw._dispatch(engine, 'PdfEngine.render_finalized_pdf_image_pages', ({str(fifo)!r}, 72))\n"
        "except ValueError as error:\n"
        "    print(error)\n"
    )
    done = run_bounded(setup, call_text, memory_mb=200, cpu_seconds=10, timeout=60, env=CHILD_ENV)
    assert done.stdout.strip().startswith("io error: not a regular file"), (done.stdout, done.stderr)
