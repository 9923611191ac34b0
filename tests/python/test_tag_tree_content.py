"""The tag tree of a tagged render, walked with pikepdf and read back with `pdfinfo -struct-text` (poppler).

One document with a heading, a paragraph with bold and italic words, a paragraph inside an element with opacity,
a list and a table with a caption, rendered under each tagged profile that needs no more than a title and a
language:
- the StructTreeRoot has one kid, a Document element, over the top-level elements, and poppler reads the tree
  without a warning;
- the table's caption is the first child of its Table and holds its text once (no Caption inside a Caption);
- the struct text of the paragraph with inline elements and of the list items reads with its spaces;
- the text inside the element with opacity is content under its P, not an artifact.
"""

import shutil
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU

pikepdf = pytest.importorskip("pikepdf", reason="pikepdf is not installed")

FACES = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf")
BODY = """<h1>Quarterly report</h1>
<p>This paragraph has <b>bold</b> and <i>italic</i> words in it.</p>
<div style="opacity: 0.5"><p>Faded text stays readable.</p></div>
<ul><li>First item of the list</li><li>Second item here</li></ul>
<table><caption>Sales by year</caption><tr><th>Year</th><th>Total</th></tr><tr><td>2024</td><td>12</td></tr></table>
"""
PROFILES = ("tagged", "pdfua1", "pdfua2")


def render(qw, path, profile):
    engine = new_engine(qw, pdf_profile=profile, document_lang="en", document_title="Quarterly report")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for face in FACES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / face), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    html = f"<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'></head><body>{BODY}</body></html>"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body { font-family: 'DejaVu Sans' }",
                                                                       None))))
    return path


def kids(element):
    k = element.get("/K")
    if k is None:
        return []
    items = list(k) if isinstance(k, pikepdf.Array) else [k]
    return [kid for kid in items if isinstance(kid, pikepdf.Dictionary) and kid.get("/S") is not None]


def walk(element):
    yield element
    for kid in kids(element):
        yield from walk(kid)


@pytest.fixture(params=PROFILES)
def tagged(qw, tmp_path, request):
    if not all((DEJAVU / face).exists() for face in FACES):
        pytest.skip("DejaVu Sans is not installed")
    if shutil.which("pdfinfo") is None:
        pytest.skip("pdfinfo is not installed")
    return render(qw, tmp_path / f"{request.param}.pdf", request.param)


def test_one_document_root_and_no_poppler_warning(tagged):
    with pikepdf.open(tagged) as pdf:
        roots = kids(pdf.Root.StructTreeRoot)
        assert [str(r.S) for r in roots] == ["/Document"]
        top = [str(k.S) for k in kids(roots[0])]
    assert top[:2] == ["/H1", "/P"], top
    done = subprocess.run(["pdfinfo", "-struct-text", str(tagged)], capture_output=True, text=True, check=True)
    assert "wrong type" not in done.stderr and "more than one" not in done.stderr, done.stderr
    assert done.stdout.startswith("Document"), done.stdout


def test_caption_is_the_first_child_of_its_table(tagged):
    with pikepdf.open(tagged) as pdf:
        elements = list(walk(pdf.Root.StructTreeRoot))
        tables = [e for e in elements if e.get("/S") == "/Table"]
        assert len(tables) == 1
        first = kids(tables[0])[0]
        assert first.S == "/Caption"
        assert not [e for e in walk(first) if e is not first and e.get("/S") == "/Caption"]
        assert not [e for e in elements if e.get("/S") == "/Caption" and e.P.get("/S") != "/Table"]
    struct_text = subprocess.run(["pdfinfo", "-struct-text", str(tagged)], capture_output=True, text=True,
                                 check=True).stdout
    caption = struct_text[struct_text.index("Caption"):]
    assert "Sales by" in caption.split("TBody")[0] or "Sales by" in caption.split("TR")[0], caption


def struct_text(path):
    return subprocess.run(["pdfinfo", "-struct-text", str(path)], capture_output=True, text=True,
                          check=True).stdout


def test_paragraph_and_list_items_read_with_their_spaces(tagged):
    # A reader joins the marked contents of an element as they stand: the words of a list item and the words
    # before an inline element must carry their spaces.
    text = struct_text(tagged)
    joined = "".join(line.strip()[1:-1] for line in text.splitlines() if line.strip().startswith('"'))
    for sentence in ("This paragraph has bold and italic words in it.", "First item of the list",
                     "Second item here"):
        assert sentence in joined, text


def test_text_under_opacity_is_content_under_its_paragraph(tagged):
    text = struct_text(tagged)
    lines = text.splitlines()
    at = [i for i, line in enumerate(lines) if "Faded text stays readable." in line]
    assert at, text
    owner = next(lines[i].strip() for i in range(at[0] - 1, -1, -1) if not lines[i].strip().startswith('"'))
    assert owner.startswith("P"), text


def test_form_content_is_reached_through_the_parent_tree(tagged):
    with pikepdf.open(tagged) as pdf:
        root = pdf.Root.StructTreeRoot
        nums = list(root.ParentTree.Nums)
        entries = {int(nums[i]): nums[i + 1] for i in range(0, len(nums), 2)}
        references = []
        for element in walk(root):
            k = element.get("/K")
            for kid in (list(k) if isinstance(k, pikepdf.Array) else [k]):
                if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/MCR":
                    references.append((element, kid))
        assert references, "no marked-content reference into a form"
        for element, reference in references:
            form = reference.Stm
            assert form.Subtype == "/Form"
            slots = entries[int(form.StructParents)]
            assert slots[int(reference.MCID)].objgen == element.objgen
            assert reference.Pg.objgen == pdf.pages[0].obj.objgen
