"""Stamping rendered pages over a template PDF ("finalize_stamp_pdf") and composing pages onto catalog templates
("finalize_compose_pdf").

The outputs are judged by outside tools: qpdf --check for the file, pdftotext for the text of both layers,
pdftoppm/pdftocairo pixels for where the overlay lands (against the template's image with the overlay's transparent
image composited over it, and against qpdf --overlay's output of the same pair), and pikepdf for the structure.
"""

import os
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
    ("template is a FIFO", "fifo", "overlay", None, "pdf compose error: PDF path is not a regular file (a FIFO)"),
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
    if kind == "fifo":
        path = tmp_path / "fifo.pdf"
        if not path.exists():
            os.mkfifo(path)
        return path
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


# ---- compose ----

def compose(qw, catalog, plan, overlay, out, mode=None):
    return qw._dispatch(None, "finalize_compose_pdf", ([(i, str(p)) for i, p in catalog], plan, str(overlay),
                                                       str(out), mode))


@pytest.mark.parametrize("dx, dy", [(0.0, 0.0), (-18.0, 30.0)])
def test_compose_pages_show_template_then_overlay(qw, docs, tmp_path, dx, dy):
    """A two-page template over four plan items cycles 0, 1, 0, 1; each page is the template page with the overlay
    page over it, as qpdf --overlay draws the same pair."""
    out = tmp_path / "composed.pdf"
    plan = [("terms", i % 2, i % 2, dx, dy) for i in range(4)]
    result = compose(qw, [("terms", docs["template2"])], plan, docs["overlay2"], out)
    assert result == {"ok": True, "pages_written": 4, "annotation_mode": "link_only"}
    check(out)
    pages = text_of(out).split("\f")
    for number, page_text in enumerate(pages[:4]):
        assert ("Cover sheet" if number % 2 == 0 else "Terms sheet") in page_text
        assert ("First letter page." if number % 2 == 0 else "Second letter page.") in page_text
    for number in (1, 2):
        expected = composited(image(docs["template2"], number, tmp_path),
                              image(docs["overlay2"], number, tmp_path, transparent=True), dx, dy)
        assert_images_close(image(out, number, tmp_path), expected)
        assert_images_close(image(out, number + 2, tmp_path), expected)
    if dx == dy == 0:
        reference = overlay_with_qpdf(docs["template2"], docs["overlay2"], tmp_path / "q.pdf")
        for number in (1, 2):
            assert_images_close(image(out, number, tmp_path), image(reference, number, tmp_path))
    with pikepdf.open(out) as pdf:
        assert pdf.pdf_version == "1.7"
        page = pdf.pages[1].obj
        assert bytes(page.Contents.read_bytes()) == (b"q 1 0 0 1 0 0 cm /QW_TPL_2 Do Q\n"
                                                     + f"q 1 0 0 1 {dx:g} {dy:g} cm /QW_OVL_2 Do Q\n".encode())
        assert set(page.Resources.XObject.keys()) == {"/QW_TPL_2", "/QW_OVL_2"}
        # One template page used twice gives two forms.
        assert pdf.pages[0].obj.Resources.XObject.QW_TPL_1.objgen != pdf.pages[2].obj.Resources.XObject.QW_TPL_3.objgen


def annotated_template(path, rendered, rotate=None):
    """The rendered template with a Link (its Subtype behind a reference), a Widget and a Text annotation, its Annots
    array behind a reference, the page's boxes on its parent, and optionally a /Rotate inherited from the parent."""
    pdf = pikepdf.open(rendered)
    page = pdf.pages[0].obj
    link_name = pdf.make_indirect(pikepdf.Name.Link)
    annotations = [
        pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=link_name, Rect=[50, 700, 250, 730],
                                             A=pikepdf.Dictionary(S=pikepdf.Name.URI,
                                                                  URI=pikepdf.String("https://example.org/")))),
        pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx,
                                             T=pikepdf.String("name"), Rect=[50, 600, 250, 630])),
        pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
                                             Rect=[50, 500, 70, 520])),
    ]
    for annotation in annotations:
        annotation.P = page
    page.Annots = pdf.make_indirect(pikepdf.Array(annotations))
    page.UserUnit = 2
    if rotate is not None:
        page.Parent.Rotate = rotate
    pdf.save(path)
    return path


@pytest.mark.parametrize("mode, carried, reported", [
    (None, ["/Link"], "link_only"),
    ("  Link_Only ", ["/Link"], "link_only"),
    ("", ["/Link"], "link_only"),
    ("CARRY-WIDGETS", ["/Link", "/Widget"], "carry_widgets"),
    ("widgets", ["/Link", "/Widget"], "carry_widgets"),
    ("off", [], "none"),
])
def test_compose_carries_template_annotations_by_mode(qw, docs, tmp_path, mode, carried, reported):
    template = annotated_template(tmp_path / "annotated.pdf", docs["template"], rotate=-270)
    out = tmp_path / "out.pdf"
    plan = [("letter", 0, 0, 0.0, 0.0), ("letter", 0, 0, 0.0, 0.0), ("letter", 0, 0, 0.0, 0.0)]
    result = compose(qw, [("letter", template)], plan, docs["overlay"], out, mode)
    assert result == {"ok": True, "pages_written": 3, "annotation_mode": reported}
    check(out)
    with pikepdf.open(out) as pdf:
        for page in pdf.pages:
            assert int(page.obj.Rotate) == 90 and int(page.obj.UserUnit) == 2
            assert [float(v) for v in page.obj.MediaBox] == pytest.approx([0, 0, 595.28, 841.89])
            annots = page.obj.get("/Annots")
            assert [str(a.Subtype) for a in (annots or [])] == carried
            for annotation in annots or []:
                assert annotation.P.objgen == page.obj.objgen
        if carried:
            assert pdf.pages[0].obj.Annots[0].objgen != pdf.pages[1].obj.Annots[0].objgen
            assert str(pdf.pages[2].obj.Annots[0].A.URI) == "https://example.org/"


def test_compose_overlay_box_is_the_forms_not_the_pages(qw, docs, tmp_path):
    overlay = tmp_path / "cropped.pdf"
    with pikepdf.open(docs["overlay"]) as pdf:
        pdf.pages[0].obj.CropBox = [10, 10, 200, 200]
        pdf.save(overlay)
    out = tmp_path / "out.pdf"
    compose(qw, [("t", docs["template"])], [("t", 0, 0, 0.0, 0.0)], overlay, out)
    with pikepdf.open(out) as pdf:
        page = pdf.pages[0].obj
        assert [float(v) for v in page.Resources.XObject.QW_OVL_1.BBox] == [10, 10, 200, 200]
        assert [float(v) for v in page.MediaBox] == pytest.approx([0, 0, 595.28, 841.89])
        assert "/Rotate" not in page and "/CropBox" not in page


COMPOSE_FAILURES = [
    # (case, catalog, plan, mode, message)
    ("empty plan", [("t", "template")], [], None, "invalid configuration: compose plan cannot be empty"),
    ("empty plan and catalog", [], [], None, "invalid configuration: compose plan cannot be empty"),
    ("empty catalog", [], [("t", 0, 0, 0.0, 0.0)], None, "invalid configuration: template catalog cannot be empty"),
    ("blank id", [(" ", "template")], [("t", 0, 0, 0.0, 0.0)], None,
     "invalid configuration: template_id cannot be empty"),
    ("duplicate id after trimming", [("a", "template"), (" a\u00a0", "template2")], [("a", 0, 0, 0.0, 0.0)], None,
     "invalid configuration: duplicate template_id in catalog: a"),
    ("unknown id", [("t", "template")], [("t", 0, 0, 0.0, 0.0), ("x ", 0, 0, 0.0, 0.0)], None,
     "invalid configuration: plan item 1 references unknown template_id: x"),
    ("template page out of range", [("t", "template2")], [("t", 3, 0, 0.0, 0.0)], None,
     "invalid configuration: plan item 0 template_page out of range: 3 (allowed 0..1)"),
    ("overlay page out of range", [("t", "template2")], [("t", 1, 1, 0.0, 0.0)], None,
     "invalid configuration: plan item 0 overlay_page out of range: 1 (allowed 0..0)"),
    ("unknown mode", [("t", "template")], [("t", 0, 0, 0.0, 0.0)], "links",
     "annotation_mode must be one of: link_only, none, carry_widgets"),
    ("encrypted template", [("t", "encrypted")], [("t", 0, 0, 0.0, 0.0)], None,
     "invalid configuration: template PDF is encrypted"),
    ("missing template", [("t", "missing")], [("t", 0, 0, 0.0, 0.0)], None,
     "invalid configuration: pdf compose error: No such file or directory"),
    ("looping template content", [("t", "looping")], [("t", 0, 0, 0.0, 0.0)], None,
     "invalid configuration: pdf compose error: PDF parse error: content reference nesting limit exceeded"),
]


@pytest.mark.parametrize("case, catalog, plan, mode, message", COMPOSE_FAILURES, ids=[c[0] for c in COMPOSE_FAILURES])
def test_failed_compose_reports_and_leaves_the_output_untouched(qw, docs, tmp_path, case, catalog, plan, mode,
                                                                 message):
    out = tmp_path / "out.pdf"
    out.write_bytes(b"previous output")
    catalog = [(i, input_path(docs, tmp_path, kind)) for i, kind in catalog]
    with pytest.raises(ValueError) as info:
        compose(qw, catalog, plan, docs["overlay"], out, mode)
    assert str(info.value) == message
    assert out.read_bytes() == b"previous output"


@pytest.mark.parametrize("operation", ["stamp", "compose"])
def test_an_output_fifo_is_refused_without_waiting_for_a_reader(qw, docs, tmp_path, operation):
    out = input_path(docs, tmp_path, "fifo")
    with pytest.raises(ValueError) as info:
        if operation == "stamp":
            qw._dispatch(None, "finalize_stamp_pdf", (str(docs["template"]), str(docs["overlay"]), str(out), None,
                                                      0.0, 0.0))
        else:
            compose(qw, [("t", docs["template"])], [("t", 0, 0, 0.0, 0.0)], docs["overlay"], out)
    assert str(info.value) == (f"invalid configuration: pdf compose error: I/O error: {out}: output path is not a "
                               "regular file (a FIFO)")


def test_padded_ids_compose_with_the_catalog_they_name(qw, docs, tmp_path):
    out = tmp_path / "out.pdf"
    result = compose(qw, [("  cover\t", docs["template"])], [("cover", 0, 0, 0.0, 0.0), (" cover ", 0, 0, 0.0, 0.0)],
                     docs["overlay"], out)
    assert result["pages_written"] == 2
    check(out)


# ---- hostile inputs stay bounded ----

def hostile_pdf(path, kind, links=100_000):
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R%s >>"
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 4: stream(b"0 0 1 rg 0 0 100 100 re f")}
    if kind == "looping page tree":
        # Kids that lead back to the root, and a page whose Parent chain loops.
        objects[2] = b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"
        objects[5] = b"<< /Type /Pages /Kids [2 0 R 3 0 R] /Parent 5 0 R /Count 1 >>"
        objects[3] = (page % b"").replace(b"/Parent 2 0 R", b"/Parent 5 0 R").replace(b"/MediaBox [0 0 200 200] ", b"")
    elif kind == "100000 links":
        objects[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
        objects[3] = page % b" /Annots 6 0 R"
        refs = b" ".join(b"%d 0 R" % (10 + i) for i in range(links))
        objects[6] = b"[" + refs + b"]"
        for i in range(links):
            objects[10 + i] = b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"
    path.write_bytes(classic_pdf(objects)[0])
    return path


def many_pages_pdf(path, count):
    kids = b" ".join(b"%d 0 R" % (10 + n) for n in range(count))
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 200 200] >>" % count,
               4: stream(b"0 0 1 rg 0 0 100 100 re f")}
    for n in range(count):
        objects[10 + n] = b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"
    path.write_bytes(classic_pdf(objects)[0])
    return path


# (kind, plan items composed, pages stamped)
@pytest.mark.parametrize("kind, plan_items, stamped", [
    ("looping page tree", 1, 1),
    ("100000 links", 1, 1),
    ("one page, 10000 plan items", 10_000, 1),
    ("10000 pages", 1, 10_000),
])
def test_hostile_finalize_inputs_are_bounded(tmp_path, kind, plan_items, stamped):
    if kind == "10000 pages":
        source = many_pages_pdf(tmp_path / "hostile.pdf", 10_000)
    else:
        source = hostile_pdf(tmp_path / "hostile.pdf", "looping page tree" if kind == "looping page tree" else
                             "100000 links" if kind == "100000 links" else "plain")
    if kind.startswith("one page"):
        objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                   4: stream(b"0 0 1 rg 0 0 100 100 re f")}
        source.write_bytes(classic_pdf(objects)[0])
    out = tmp_path / "out.pdf"
    call = f"""
src, out = {str(source)!r}, {str(out)!r}
stamped = qw._dispatch(None, "finalize_stamp_pdf", (src, src, out, None, 0.0, 0.0))
composed = qw._dispatch(None, "finalize_compose_pdf", ([("t", src)], [("t", 0, 0, 1.0, 1.0)] * {plan_items}, src, out,
                                                      None))
print(stamped["pages_written"], composed["pages_written"])
"""
    assert_bounded("", call, memory_mb=1024, cpu_seconds=120, expect_stdout=f"{stamped} {plan_items}\n")
    if kind != "100000 links":  # qpdf's own check of 100,000 annotations takes longer than the compose
        check(out)


# ---- template catalogs ----

def empty_pdf(path):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [] /Count 0 >>"}
    path.write_bytes(classic_pdf(objects)[0])
    return path


def test_template_catalog_report(qw, docs, tmp_path):
    locked = encrypted(tmp_path / "locked.pdf", docs["template2"])
    empty = empty_pdf(tmp_path / "empty.pdf")
    report = qw._dispatch(None, "inspect_template_catalog", ([(" cover\u3000", f" {docs['template2']}\t"),
                                                              ("Cover", str(locked)), ("blank", str(empty))],))
    assert list(report) == ["ok", "templates", "metrics"] and report["ok"] is True
    cover, locked_entry, blank = report["templates"]
    assert list(cover) == ["template_id", "path", "pdf_version", "page_count", "encrypted", "file_size_bytes",
                           "warnings", "composition"]
    assert (cover["template_id"], cover["path"], cover["page_count"], cover["encrypted"]) == \
        ("cover", str(docs["template2"]), 2, False)
    assert cover["file_size_bytes"] == docs["template2"].stat().st_size
    assert cover["composition"] == {"supported": True, "issues": []}
    assert locked_entry["encrypted"] is True
    assert locked_entry["composition"] == {"supported": False, "issues": ["PDF_ENCRYPTED_UNSUPPORTED"]}
    assert blank["composition"] == {"supported": False, "issues": ["PDF_EMPTY_OR_NO_PAGES"]}
    assert report["metrics"] == {"templates": 3, "compatible_templates": 1, "incompatible_templates": 2,
                                 "total_template_pages": 2 + locked_entry["page_count"]}


@pytest.mark.parametrize("pairs, message", [
    ([], "template catalog cannot be empty"),
    ([("a", "template"), (" a ", "template2")], "duplicate template_id in template catalog: a"),
    ([("a", "template"), ("  ", "template"), ("b", " ")], "template catalog item 1 has empty template_id"),
    ([("a", " \u2003")], "template catalog item 0 has empty pdf_path"),
    ([("a", "template"), ("b", "missing")], "PDF_IO_ERROR: No such file or directory"),
], ids=["empty", "padded duplicate", "first failure wins", "blank path", "missing file"])
def test_template_catalog_failures(qw, docs, tmp_path, pairs, message):
    pairs = [(i, path if not path.strip() else str(input_path(docs, tmp_path, path))) for i, path in pairs]
    with pytest.raises(ValueError) as info:
        qw._dispatch(None, "inspect_template_catalog", (pairs,))
    assert str(info.value) == message


# ---- planning a compose from the render's bindings ----

BREAK = " style='break-before: page'"
LETTER = ("<!DOCTYPE html><html><body>" + "".join(
    f"<section{BREAK if n else ''}{marks}><p>Letter page {n + 1}</p></section>"
    for n, marks in enumerate(["", "", " data-qw='qw.feature.terms=1'", ""])) + "</body></html>")


def planning_engine(qw, **binding):
    binding = binding or {"default_template_id": " letter ", "by_feature": {"terms": "terms"}}
    return qw._dispatch(None, "PdfEngine.new", default_engine_items(font_files=[FONT], template_binding=binding))


def test_plan_then_compose_round_trip(qw, docs, tmp_path):
    engine = planning_engine(qw)
    catalog = [("letter\u2003", str(docs["template2"])), ("  terms", str(docs["template"]))]
    result = qw._dispatch(engine, "PdfEngine.plan_template_compose", (LETTER, CSS, catalog, 4.5, -2))
    assert list(result) == ["ok", "dx", "dy", "page_data", "bindings", "plan", "template_catalog", "metrics"]
    assert result["page_data"] is None and result["metrics"] == {"pages": 4, "templates": 2, "dx": 4.5, "dy": -2.0}
    assert [b["source"] for b in result["bindings"]] == ["default", "default", "feature", "default"]
    plan = result["plan"]
    assert list(plan[0]) == ["page_index", "page", "template_id", "template_page", "overlay_page", "dx", "dy"]
    # The two-page letterhead cycles 0, 1, 0, 1 over the overlay's pages; page 3 goes onto the terms sheet.
    assert [(p["template_id"], p["template_page"], p["overlay_page"]) for p in plan] == [
        ("letter", 0, 0), ("letter", 1, 1), ("terms", 0, 2), ("letter", 1, 3)]
    assert result["template_catalog"]["metrics"]["templates"] == 2
    overlay = tmp_path / "letter.pdf"
    overlay.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (LETTER, CSS, None))))
    out = tmp_path / "composed.pdf"
    items = [(p["template_id"], p["template_page"], p["overlay_page"], p["dx"], p["dy"]) for p in plan]
    assert compose(qw, catalog, items, overlay, out)["pages_written"] == 4
    check(out)
    pages = text_of(out).split("\f")
    for number, sheet in enumerate(["Cover sheet", "Terms sheet", "Northwind Letterhead", "Terms sheet"]):
        assert sheet in pages[number] and f"Letter page {number + 1}" in pages[number]


@pytest.mark.parametrize("binding, catalog, message", [
    ({"default_template_id": "letter"}, [("letter", "template"), ("locked", "encrypted")],
     "template catalog item is not composition-compatible for template_id=locked: {encrypted} "
     "(issues=[\"PDF_ENCRYPTED_UNSUPPORTED\"])"),
    ({"default_template_id": "other"}, [("letter", "template")],
     "binding references unknown template_id at page 1: other"),
    ({"default_template_id": "letter", "by_feature": {"terms": "nowhere"}}, [("letter", "template")],
     "binding references unknown template_id at page 3: nowhere"),
    (None, [("letter", "template")],
     "template compose planning requires template_binding on PdfEngine and non-empty bindings"),
    ({"default_template_id": "letter"}, [], "template catalog cannot be empty"),
], ids=["incompatible template", "unknown default", "unknown feature template", "no binding option",
        "empty catalog"])
def test_plan_failures(qw, docs, tmp_path, binding, catalog, message):
    engine = qw._dispatch(None, "PdfEngine.new", default_engine_items(font_files=[FONT], template_binding=binding))
    catalog = [(i, str(input_path(docs, tmp_path, kind))) for i, kind in catalog]
    with pytest.raises(ValueError) as info:
        qw._dispatch(engine, "PdfEngine.plan_template_compose", (LETTER, CSS, catalog, 0.0, 0.0))
    assert str(info.value) == message.replace("{encrypted}", str(tmp_path / "encrypted.pdf"))
