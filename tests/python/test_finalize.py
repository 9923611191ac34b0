"""Stamping rendered pages over a template PDF ("finalize_stamp_pdf") and composing pages onto catalog templates
("finalize_compose_pdf").

The outputs are judged by outside tools: qpdf --check for the file, pdftotext for the text of both layers,
pdftoppm/pdftocairo pixels for where the overlay lands (against the template's image with the overlay's transparent
image composited over it, and against qpdf --overlay's output of the same pair), and pikepdf for the structure.
"""

import subprocess

import numpy
import pikepdf
import pytest
from PIL import Image

from bounded import assert_bounded
from conftest import require_tool
from engine_options import default_engine_items
from pdf_corpus import classic_pdf, stream

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CSS = "body { font-family: 'DejaVu Sans'; }"


def render(qw, engine, body):
    html = f"<!DOCTYPE html><html><body>{body}</body></html>"
    return bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, CSS, None)))


@pytest.fixture(scope="module")
def docs(qw, tmp_path_factory):
    """Rendered letterheads and letters: a template with a coloured band, overlays of one and two pages."""
    require_tool("qpdf")
    root = tmp_path_factory.mktemp("finalize")
    engine = qw._dispatch(None, "PdfEngine.new", default_engine_items(font_files=[FONT]))
    files = {
        "template": render(qw, engine, "<h1>Northwind Letterhead</h1>"
                                       "<div style='background: #2a6fb0; height: 80px'></div>"),
        "overlay": render(qw, engine, "<p style='margin-top: 320px'>Dear customer, your invoice is enclosed.</p>"),
        "overlay2": render(qw, engine, "<p>First letter page.</p><p style='break-before: page'>Second letter "
                                       "page.</p>"),
        "template2": render(qw, engine, "<h1>Cover sheet</h1><h1 style='break-before: page'>Terms sheet</h1>"),
    }
    paths = {}
    for name, data in files.items():
        paths[name] = root / f"{name}.pdf"
        paths[name].write_bytes(data)
    return paths


def check(path):
    done = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def text_of(path):
    return subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout


def image(path, page, tmp_path, transparent=False):
    """Page `page` (from 1) at 72 dpi as RGBA: pdftocairo -transp for an overlay, pdftoppm otherwise."""
    stem = tmp_path / f"img-{path.stem}-{page}-{int(transparent)}"
    if transparent:
        tool = ["pdftocairo", "-png", "-transp", "-singlefile"]
    else:
        tool = ["pdftoppm", "-png", "-singlefile"]
    subprocess.run([*tool, "-r", "72", "-f", str(page), "-l", str(page), str(path), str(stem)], check=True)
    return Image.open(f"{stem}.png").convert("RGBA")


def composited(template, overlay, dx, dy):
    """The template's image with the overlay's drawn over it, moved by (dx, dy) points (y up in PDF)."""
    layer = Image.new("RGBA", template.size, (0, 0, 0, 0))
    layer.paste(overlay, (round(dx), round(-dy)))
    return Image.alpha_composite(template, layer)


def assert_images_close(actual, expected):
    a = numpy.asarray(actual.convert("RGB"), dtype=numpy.int16)
    b = numpy.asarray(expected.convert("RGB"), dtype=numpy.int16)
    assert a.shape == b.shape
    far = (numpy.abs(a - b).max(axis=2) > 96).mean()
    # Two rasterisers antialias glyph edges differently; a misplaced or missing layer moves whole glyphs and bands.
    assert far < 0.002, f"{far:.4%} of the pixels differ"


def ink_differs(a, b):
    return (numpy.abs(numpy.asarray(a.convert("RGB"), dtype=numpy.int16)
                      - numpy.asarray(b.convert("RGB"), dtype=numpy.int16)).max(axis=2) > 96).mean() > 0.002


def contents_list(page):
    contents = page.Contents
    return list(contents) if isinstance(contents, pikepdf.Array) else [contents]


def clipping_template(path, rendered):
    """The rendered template with a page content that ends inside a changed matrix and a small clip, and an
    unbalanced q: an overlay drawn after it unwrapped would be moved and clipped away."""
    pdf = pikepdf.open(rendered)
    page = pdf.pages[0]
    tail = pdf.make_stream(b"q 1 0 0 1 300 300 cm 0 0 40 40 re W n 0.9 0.1 0.1 rg 0 0 40 40 re f\n")
    page.obj.Contents = pikepdf.Array([*contents_list(page.obj), tail])
    pdf.save(path)
    return path


def overlay_with_qpdf(template, overlay, out):
    subprocess.run(["qpdf", str(template), "--overlay", str(overlay), "--", str(out)], check=True)
    return out


# ---- stamp: where the overlay lands ----

@pytest.mark.parametrize("template_kind", ["rendered", "ends clipped and moved"])
@pytest.mark.parametrize("dx, dy", [(0.0, 0.0), (24.0, -36.0)])
def test_stamp_draws_the_overlay_over_the_template(qw, docs, tmp_path, template_kind, dx, dy):
    template = docs["template"]
    if template_kind != "rendered":
        template = clipping_template(tmp_path / "clipping.pdf", template)
    out = tmp_path / "stamped.pdf"
    assert qw._dispatch(None, "finalize_stamp_pdf", (str(template), str(docs["overlay"]), str(out), None, dx,
                                                     dy)) == {"ok": True, "pages_written": 1}
    check(out)
    text = text_of(out)
    assert "Northwind Letterhead" in text and "Dear customer, your invoice is enclosed." in text
    stamped = image(out, 1, tmp_path)
    expected = composited(image(template, 1, tmp_path), image(docs["overlay"], 1, tmp_path, transparent=True), dx, dy)
    assert_images_close(stamped, expected)
    if dx == dy == 0:
        assert_images_close(stamped, image(overlay_with_qpdf(template, docs["overlay"], tmp_path / "q.pdf"), 1,
                                           tmp_path))


def test_stamp_structure(qw, docs, tmp_path):
    """Two overlay pages on one template page: two forms drawn in pair order after the wrapped page content; the
    page keeps its MediaBox and Rotate; the overlay's page tree is not carried."""
    template = tmp_path / "rotated.pdf"
    with pikepdf.open(docs["template"]) as pdf:
        pdf.pages[0].obj.Rotate = 90
        old_contents = [bytes(s.read_bytes()) for s in contents_list(pdf.pages[0].obj)]
        media = [float(v) for v in pdf.pages[0].obj.MediaBox]
        pdf.save(template)
    with pikepdf.open(docs["overlay2"]) as pdf:
        pdf.pages[1].obj.CropBox = [10, 20, 300, 400]
        pdf.save(tmp_path / "overlay2.pdf")
    out = tmp_path / "out.pdf"
    result = qw._dispatch(None, "finalize_stamp_pdf", (str(template), str(tmp_path / "overlay2.pdf"), str(out),
                                                       [(0, 0), (0, 1)], 10.0, -5.5))
    assert result == {"ok": True, "pages_written": 2}
    check(out)
    with pikepdf.open(out) as pdf:
        assert len(pdf.pages) == 1
        page = pdf.pages[0].obj
        assert int(page.Rotate) == 90 and [float(v) for v in page.MediaBox] == pytest.approx(media)
        xobjects = page.Resources.XObject
        assert {"/QW_OVL_1", "/QW_OVL_2"} <= set(xobjects.keys())
        assert [float(v) for v in xobjects.QW_OVL_2.BBox] == [10, 20, 300, 400]
        assert xobjects.QW_OVL_1.Subtype == "/Form" and int(xobjects.QW_OVL_1.FormType) == 1
        contents = [bytes(s.read_bytes()) for s in page.Contents]
        assert contents[0] == b"q\n" and contents[1:-3] == old_contents and contents[-3] == b"Q\n"
        assert contents[-2:] == [b"q 1 0 0 1 10 -5.5 cm /QW_OVL_1 Do Q\n", b"q 1 0 0 1 10 -5.5 cm /QW_OVL_2 Do Q\n"]


def test_stamp_carries_only_what_the_stamped_pages_reach(qw, docs, tmp_path):
    out = tmp_path / "out.pdf"
    qw._dispatch(None, "finalize_stamp_pdf", (str(docs["template"]), str(docs["overlay2"]), str(out), [(0, 1)], 0.0,
                                              0.0))
    check(out)
    text = text_of(out)
    assert "Second letter page." in text and "First letter page." not in text
    with pikepdf.open(out) as pdf:
        assert len(pdf.pages) == 1 and sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary)
                                           and o.get("/Type") == "/Page") == 1


def test_stamp_with_an_empty_page_map_writes_the_template_alone(qw, docs, tmp_path):
    out = tmp_path / "out.pdf"
    assert qw._dispatch(None, "finalize_stamp_pdf", (str(docs["template"]), str(docs["overlay2"]), str(out), [],
                                                     0.0, 0.0)) == {"ok": True, "pages_written": 0}
    check(out)
    assert "Northwind" in text_of(out) and "letter" not in text_of(out)


def encrypted(path, source):
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", str(source), str(path)], check=True)
    return path


def looping_overlay(path):
    """A one-page overlay whose Contents names an object that names itself."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", 4: b"4 0 R"}
    path.write_bytes(classic_pdf(objects)[0])
    return path


STAMP_FAILURES = [
    # (case, template, overlay, page map, message after "invalid configuration: ")
    ("page counts differ without a map", "template2", "overlay", None,
     "template/overlay page count mismatch without explicit page map (template=2, overlay=1)"),
    ("template index out of range", "template2", "overlay", [(0, 0), (5, 0)],
     "page_map item 1 template index out of range: 5 (allowed 0..1)"),
    ("overlay index out of range", "template", "overlay2", [(0, 2)],
     "page_map item 0 overlay index out of range: 2 (allowed 0..1)"),
    ("template index tested first", "template", "overlay", [(1, 1)],
     "page_map item 0 template index out of range: 1 (allowed 0..0)"),
    ("encrypted template", "encrypted", "overlay", None, "template PDF is encrypted"),
    ("encrypted overlay", "template", "encrypted", None, "overlay PDF is encrypted"),
    ("missing template", "missing", "overlay", None, "pdf compose error: No such file or directory"),
    ("template is a directory", "directory", "overlay", None, "pdf compose error: PDF path is not a regular file (a directory)"),
    ("overlay content loops", "template", "looping", None,
     "pdf compose error: PDF parse error: content reference nesting limit exceeded"),
]


def input_path(docs, tmp_path, kind):
    if kind == "encrypted":
        return encrypted(tmp_path / "encrypted.pdf", docs["template"])
    if kind == "missing":
        return tmp_path / "missing.pdf"
    if kind == "directory":
        return tmp_path
    if kind == "looping":
        return looping_overlay(tmp_path / "looping.pdf")
    return docs[kind]


@pytest.mark.parametrize("case, template, overlay, page_map, message", STAMP_FAILURES,
                         ids=[c[0] for c in STAMP_FAILURES])
def test_failed_stamp_reports_and_leaves_the_output_untouched(qw, docs, tmp_path, case, template, overlay, page_map,
                                                               message):
    out = tmp_path / "out.pdf"
    out.write_bytes(b"previous output")
    with pytest.raises(ValueError) as info:
        qw._dispatch(None, "finalize_stamp_pdf", (str(input_path(docs, tmp_path, template)),
                                                  str(input_path(docs, tmp_path, overlay)), str(out), page_map, 0.0,
                                                  0.0))
    assert str(info.value).startswith("invalid configuration: " + message), str(info.value)
    assert out.read_bytes() == b"previous output"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".") or "tmp" in p.name] == []
