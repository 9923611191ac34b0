"""Compiled documents: a document laid out once and rendered again without layout, alone, to a file or as
copies; judged by pdftotext, pdftoppm, qpdf, pikepdf and hashlib against the engine's own single render."""

import hashlib
import os
import subprocess
import threading
from pathlib import Path

import pikepdf
import pytest

from engine_options import new_engine

TIMESTAMP = "2026-01-02T03:04:05Z"
INVOICE_CSS = """
@page { size: 300pt 300pt; margin: 40pt;
        @top-center { content: "Invoice {{number}}" }
        @bottom-right { content: "Due {{due}}" } }
h1 { font-size: 14pt }
"""
INVOICE_HTML = "<h1>Invoice for {{customer}}</h1>" + "".join(f"<p>line {i} costs {i}.00</p>" for i in range(30))


def call(qw, handle, name, items):
    return qw._dispatch(handle, name, items)


def run(*args):
    return subprocess.run(list(args), capture_output=True, check=True).stdout


def test_compiled_render_equals_the_single_render(qw, tmp_path):
    engine = new_engine(qw, document_timestamp=TIMESTAMP)
    doc = call(qw, engine, "PdfEngine.compile_pdf", [INVOICE_HTML, INVOICE_CSS])
    stats = call(qw, doc, "CompiledDocument.stats", [])
    plain = bytes(call(qw, engine, "PdfEngine.render_pdf", [INVOICE_HTML, INVOICE_CSS, None]))
    pages = len(pikepdf.open(__import__("io").BytesIO(plain)).pages)
    assert list(stats) == [
        "page_count", "command_count", "compile_ms", "binding_slot_count", "binding_slots",
        "binding_program_page_count", "binding_program_command_count", "reflow_program_ready",
        "reflow_binding_slot_count", "reflow_binding_slots", "reflow_program_node_count",
        "reflow_program_binding_text_node_count", "reflow_program_html_binding_node_count", "reflow_program_error",
        "reflow_compression_modes", "reflow_default_compression"]
    assert pages > 1 and stats["command_count"] > 0 and stats["binding_program_command_count"] > 0
    assert isinstance(stats["compile_ms"], float) and stats["compile_ms"] >= 0
    assert stats == {
        "page_count": pages, "command_count": stats["command_count"], "compile_ms": stats["compile_ms"],
        # The slots that reach the pages' texts: the margin boxes' and the heading's, sorted, each once.
        "binding_slot_count": 3, "binding_slots": ["customer", "due", "number"],
        "binding_program_page_count": pages, "binding_program_command_count": stats["binding_program_command_count"],
        # The body's placeholder is also reflow-capable (the @page ones are not in the DOM). The nodes: the
        # document, html, head, body, the heading and its text, and 30 paragraphs with their texts. Its program
        # is ready: the reflow renders render records through the flow.
        "reflow_program_ready": True, "reflow_binding_slot_count": 1, "reflow_binding_slots": ["customer"],
        "reflow_program_node_count": 66, "reflow_program_binding_text_node_count": 1,
        "reflow_program_html_binding_node_count": 0, "reflow_program_error": None,
        "reflow_compression_modes": ["throughput", "compact"], "reflow_default_compression": "throughput"}

    # Byte-identical with a fixed timestamp, so pdftotext and pdftoppm agree as well.
    hashes = tmp_path / "h"
    compiled = bytes(call(qw, doc, "CompiledDocument.render_pdf", [str(hashes)]))
    assert compiled == plain
    assert hashes.read_bytes() == hashlib.sha256(compiled).hexdigest().encode()
    target = tmp_path / "out.pdf"
    written = call(qw, doc, "CompiledDocument.render_pdf_to_file", [str(target), str(hashes)])
    assert written == target.stat().st_size and target.read_bytes() == plain
    assert hashes.read_bytes() == hashlib.sha256(plain).hexdigest().encode()
    run("qpdf", "--check", str(target))
    assert b"Invoice {{number}}" in run("pdftotext", str(target), "-")
    # Changing the engine afterwards does not change the compiled document.
    call(qw, engine, "PdfEngine.set_document_title", ["Changed"])
    assert bytes(call(qw, doc, "CompiledDocument.render_pdf", [None])) == compiled


def test_compiled_copies_share_their_page_contents(qw, tmp_path):
    html = "<p>first page</p><p style='break-before: page'>second page</p>"
    for profile, streams in ((None, 2), ("tagged", 6)):
        engine = new_engine(qw, document_timestamp=TIMESTAMP, pdf_profile=profile)
        doc = call(qw, engine, "PdfEngine.compile_pdf", [html, ""])
        pdf = bytes(call(qw, doc, "CompiledDocument.render_pdf_batch", [3, None]))
        path = tmp_path / f"{profile}.pdf"
        path.write_bytes(pdf)
        run("qpdf", "--check", str(path))
        with pikepdf.open(path) as opened:
            assert len(opened.pages) == 6
            contents = {page.obj.Contents.objgen for page in opened.pages}
            assert len(contents) == streams, profile
        texts = run("pdftotext", str(path), "-").decode().split("\f")[:-1]
        assert [t.strip() for t in texts] == ["first page", "second page"] * 3
        # One copy is the single render.
        assert bytes(call(qw, doc, "CompiledDocument.render_pdf_batch", [1, None])) == \
            bytes(call(qw, doc, "CompiledDocument.render_pdf", [None]))
        with pytest.raises(ValueError, match="^no documents provided to merge$"):
            call(qw, doc, "CompiledDocument.render_pdf_batch", [0, None])
        # 2**32 + 1 copies would be one copy if the count were cut to 32 bits: it is refused instead.
        with pytest.raises(ValueError, match="^integer out of range$"):
            call(qw, doc, "CompiledDocument.render_pdf_batch", [2**32 + 1, None])


def test_compile_failures_and_file_failures(qw, tmp_path):
    unplaceable = new_engine(qw, page_margins={"top": 500.0, "bottom": 500.0})
    with pytest.raises(ValueError, match="^flowable cannot fit on any page: "):
        call(qw, unplaceable, "PdfEngine.compile_pdf", ["<p>a</p>", ""])
    engine = new_engine(qw)
    doc = call(qw, engine, "PdfEngine.compile_pdf", ["<p>{{ a }} and {{b}} and {{ not a name! }}</p>", ""])
    assert call(qw, doc, "CompiledDocument.stats", [])["binding_slots"] == ["a", "b"]
    missing = tmp_path / "no" / "such" / "out.pdf"
    with pytest.raises(ValueError, match="^io error: No such file or directory$"):
        call(qw, doc, "CompiledDocument.render_pdf_to_file", [str(missing), None])
    assert not missing.parent.exists()
    # A hash file that cannot be written leaves the previous output as it was.
    target = tmp_path / "keep.pdf"
    target.write_bytes(b"previous")
    with pytest.raises(ValueError, match="^failed to write deterministic hash file: "):
        call(qw, doc, "CompiledDocument.render_pdf_to_file", [str(target), str(tmp_path / "no" / "h")])
    assert target.read_bytes() == b"previous"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.pdf"]


def test_compiled_renders_to_a_fifo_hash_the_bytes_written(qw, tmp_path):
    # A FIFO is written in place and cannot be read back: its hash file is that of the bytes as they went out.
    engine = new_engine(qw, document_timestamp=TIMESTAMP)
    doc = call(qw, engine, "PdfEngine.compile_pdf", ["<p>Dear {{name}}</p>", ""])
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    for name, items, expected in (
            ("render_pdf_to_file", [], bytes(call(qw, doc, "CompiledDocument.render_pdf", [None]))),
            ("render_pdf_bindings_to_file", [{"name": ["Ann", "Bob"]}],
             bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [{"name": ["Ann", "Bob"]}, None])))):
        received = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        try:
            size = call(qw, doc, "CompiledDocument." + name, items + [str(fifo), str(tmp_path / "h")])
        finally:
            if reader.is_alive():
                # Releases a reader still waiting for a writer, without waiting for one that has gone.
                try:
                    os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass
            reader.join(timeout=60)
        assert received == [expected] and size == len(expected), name
        assert (tmp_path / "h").read_text() == hashlib.sha256(expected).hexdigest(), name


def test_two_threads_render_one_compiled_document(qw):
    engine = new_engine(qw, document_timestamp=TIMESTAMP)
    doc = call(qw, engine, "PdfEngine.compile_pdf", [INVOICE_HTML * 4, INVOICE_CSS])
    outputs, errors = [], []

    def render():
        try:
            for _ in range(3):
                outputs.append(bytes(call(qw, doc, "CompiledDocument.render_pdf", [None])))
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=render) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(outputs) == 6 and len(set(outputs)) == 1


# ---- page-local bindings ----

BIND_CSS = """
@page { size: 320pt 260pt; margin: 40pt;
        @top-left { content: "Invoice {{number}}" }
        @bottom-left { content: "Due {{due}}" } }
"""
BIND_HTML = "<p>To {{customer}}</p>" + "".join(f"<p>item {i}</p>" for i in range(20))
ROWS = {"number": ["A-1", "B-22", "C-333"], "due": ["2026-01-31", "never", "soon"],
        "customer": ["Ann", "Bob Smith", "Cy"]}


def substituted(text, row):
    for name, values in ROWS.items():
        text = text.replace("{{" + name + "}}", values[row])
    return text


def ink(pgm):
    """The dark pixels of a pdftoppm -gray page."""
    import numpy as np
    from PIL import Image
    return np.asarray(Image.open(__import__("io").BytesIO(pgm))) < 128


def grown(mask):
    """The mask with every pixel's eight neighbours added."""
    import numpy as np
    padded = np.pad(mask, 1)
    out = np.zeros_like(mask)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            out |= padded[dy:dy + mask.shape[0], dx:dx + mask.shape[1]]
    return out


def pdftotext_pages(path, first, last):
    return run("pdftotext", "-f", str(first), "-l", str(last), str(path), "-").decode()


def test_binding_batch_agrees_with_fresh_renders(qw, tmp_path):
    engine = new_engine(qw, document_timestamp=TIMESTAMP)
    doc = call(qw, engine, "PdfEngine.compile_pdf", [BIND_HTML, BIND_CSS])
    stats = call(qw, doc, "CompiledDocument.stats", [])
    pages = stats["page_count"]
    assert pages > 1 and stats["binding_slots"] == ["customer", "due", "number"]
    assert stats["binding_program_page_count"] == pages and stats["binding_program_command_count"] > 0
    hashes = tmp_path / "h"
    pdf = bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [ROWS, str(hashes)]))
    assert hashes.read_bytes() == hashlib.sha256(pdf).hexdigest().encode()
    bound = tmp_path / "bound.pdf"
    bound.write_bytes(pdf)
    run("qpdf", "--check", str(bound))
    # The file entry writes the same bytes.
    target = tmp_path / "file.pdf"
    assert call(qw, doc, "CompiledDocument.render_pdf_bindings_to_file", [ROWS, str(target), None]) == len(pdf)
    assert target.read_bytes() == pdf
    for row in range(3):
        fresh = tmp_path / f"fresh{row}.pdf"
        fresh.write_bytes(bytes(call(qw, engine, "PdfEngine.render_pdf",
                                     [substituted(BIND_HTML, row), substituted(BIND_CSS, row), None])))
        assert pdftotext_pages(bound, row * pages + 1, (row + 1) * pages) == pdftotext_pages(fresh, 1, pages)
        # Left-aligned single-line slots: every ink pixel of the bound page lies within one pixel of the fresh
        # render's ink, and the other way round.
        for p in range(pages):
            got = ink(run("pdftoppm", "-r", "96", "-gray", "-f", str(row * pages + p + 1), "-l",
                          str(row * pages + p + 1), str(bound)))
            want = ink(run("pdftoppm", "-r", "96", "-gray", "-f", str(p + 1), "-l", str(p + 1), str(fresh)))
            assert got.shape == want.shape and got.any()
            assert not (got & ~grown(want)).any() and not (want & ~grown(got)).any(), (row, p)
    # Each page: [base bound]; the base streams are shared by the rows.
    with pikepdf.open(bound) as opened:
        assert len(opened.pages) == 3 * pages
        bases = [page.obj.Contents[0].objgen for page in opened.pages]
        bounds = [page.obj.Contents[1].objgen for page in opened.pages]
        assert bases == bases[:pages] * 3 and len(set(bases)) == pages
        assert len(set(bounds)) == 3 * pages


def test_bound_values_are_escaped_in_the_content(qw, tmp_path):
    engine = new_engine(qw)
    doc = call(qw, engine, "PdfEngine.compile_pdf", ["<p>Value: {{v}}</p>", ""])
    values = ["a(b)c\\d", "tab\there\nline", "€ é", "≤ 5", "中", "x\x85y", ""]
    pdf = bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [{"v": values}, None]))
    path = tmp_path / "escaped.pdf"
    path.write_bytes(pdf)
    run("qpdf", "--check", str(path))
    expected = [rb"a\(b\)c\\d", rb"tab\011here\nline", rb"\200 \351", rb"<= 5", b"?", b"x?y", b""]
    with pikepdf.open(path) as opened:
        assert len(opened.pages) == len(values)
        for page, want in zip(opened.pages, expected):
            bound = page.obj.Contents[1].read_bytes()
            assert b"(Value: " + want + b") Tj" in bound, (want, bound)


def test_binding_checks_and_messages(qw, tmp_path):
    engine = new_engine(qw)
    doc = call(qw, engine, "PdfEngine.compile_pdf", ["<p>{{a}} {{b}}</p>", ""])
    plain = call(qw, engine, "PdfEngine.compile_pdf", ["<p>no slots</p>", ""])
    # A placeholder drawn inside a form (a translucent box's content), even of another name: the compile keeps
    # the plan's message, and the binding entries report it once the columns pass.
    in_form = call(qw, engine, "PdfEngine.compile_pdf", ["<p>{{a}}</p><div style='opacity: 0.5'>{{z}}</div>", ""])
    stats = call(qw, in_form, "CompiledDocument.stats", [])
    assert (stats["binding_slots"], stats["binding_program_page_count"], stats["binding_program_command_count"]) == \
        (["a"], 0, 0)
    assert call(qw, in_form, "CompiledDocument.render_pdf", [None]).startswith(b"%PDF")
    cases = [
        (plain, {"a": ["1"]}, "compiled document has no page-local {{slot}} text bindings"),
        (in_form, {"b": ["1"]}, 'missing binding column for slot "a"'),
        (in_form, {"a": ["1"]}, "compiled binding slots inside form XObjects are not supported"),
        (doc, {"a": ["1"], "c": ["2"]}, 'missing binding column for slot "b"'),
        (doc, {"a": ["1"], "b": ["2"], "c": ["3"]},
         'binding columns do not match compiled slots (missing=[], unknown=["c"])'),
        (doc, {"a": ["1"]}, 'binding columns do not match compiled slots (missing=["b"], unknown=[])'),
        (doc, {"a": ["1", "2", "3"], "b": ["1", "2"]}, 'binding column "b" has 2 rows; expected 3'),
    ]
    target = tmp_path / "keep.pdf"
    target.write_bytes(b"previous")
    for handle, columns, message in cases:
        for name, items in (("render_pdf_bindings", [columns, None]),
                            ("render_pdf_bindings_to_file", [columns, str(target), None])):
            with pytest.raises(ValueError) as caught:
                call(qw, handle, "CompiledDocument." + name, items)
            assert str(caught.value) == "invalid configuration: " + message
    # Zero rows is its own error, not a configuration one.
    for name, items in (("render_pdf_bindings", [None]), ("render_pdf_bindings_to_file", [str(target), None])):
        with pytest.raises(ValueError, match="^no documents provided to merge$"):
            call(qw, doc, "CompiledDocument." + name, [{"a": [], "b": []}] + items)
    # The tagged profiles are refused before any page is prepared (pdfua1 would otherwise fail on its own
    # requirements first), in memory and to a file.
    for profile in ("tagged", "pdfua1"):
        tagged = new_engine(qw, pdf_profile=profile)
        tagged_doc = call(qw, tagged, "PdfEngine.compile_pdf", ["<p>{{a}}</p>", ""])
        for name, items in (("render_pdf_bindings", [None]), ("render_pdf_bindings_to_file", [str(target), None])):
            with pytest.raises(ValueError) as caught:
                call(qw, tagged_doc, "CompiledDocument." + name, [{"a": ["x"]}] + items)
            assert str(caught.value) == \
                "io error: compiled fixed-geometry bindings do not yet support tagged page structure", profile
    assert target.read_bytes() == b"previous"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.pdf"]


def test_reflow_renders_check_before_they_refuse(qw, tmp_path):
    engine = new_engine(qw)
    compile_ = lambda html: call(qw, engine, "PdfEngine.compile_pdf", [html, ""])
    plain, broken = compile_("<p>plain</p>"), compile_("<!-- {{c}} --><p>{{a}}</p>")
    ready = compile_("<p>{{b}} and {{a}}</p><div data-qw-bind-html='c'></div>")
    cases = [
        (plain, {"a": ["1"]}, "invalid configuration: compiled document has no reflow-capable {{slot}} text bindings"),
        (broken, {"a": ["1"]}, 'invalid configuration: compiled reflow bindings do not execute inside HTML comments: '
                               '["c"]'),
        (ready, {"a": ["1"]},
         'invalid configuration: binding columns do not match compiled slots (missing=["b", "c"], unknown=[])'),
        (ready, {"a": ["1"], "b": ["1"], "x": ["1"]}, 'invalid configuration: missing binding column for slot "c"'),
        (ready, {"a": ["1", "2"], "b": ["1"], "c": ["1"]},
         'invalid configuration: binding column "b" has 1 rows; expected 2'),
        (ready, {"a": [], "b": [], "c": []}, "no documents provided to merge"),
    ]
    target = tmp_path / "keep.pdf"
    target.write_bytes(b"previous")
    entries = (("render_pdf_reflow_bindings", [None, "compact"]),
               ("render_pdf_reflow_bindings_to_file", [str(target), None, " Throughput "]))
    for handle, columns, message in cases:
        for name, items in entries:
            with pytest.raises(ValueError) as caught:
                call(qw, handle, "CompiledDocument." + name, [columns] + items)
            assert str(caught.value) == message, name
    assert target.read_bytes() == b"previous"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.pdf"]
    # Columns that pass reach the render, which lays the record out again.
    good = {"a": ["1"], "b": ["2"], "c": ["<b>3</b>"]}
    shown = bytes(call(qw, ready, "CompiledDocument.render_pdf_reflow_bindings", [good, None, "compact"]))
    written = call(qw, ready, "CompiledDocument.render_pdf_reflow_bindings_to_file", [good, str(target), None,
                                                                                      " Throughput "])
    assert written == target.stat().st_size and target.read_bytes().startswith(b"%PDF")
    for pdf in (shown, target.read_bytes()):
        path = tmp_path / "shown.pdf"
        path.write_bytes(pdf)
        assert run("pdftotext", str(path), "-").decode().split() == ["2", "and", "1", "3"]


def test_many_rows_and_large_values_stay_bounded(qw, tmp_path):
    engine = new_engine(qw)
    doc = call(qw, engine, "PdfEngine.compile_pdf", ["<p>Row {{n}}</p>", ""])
    target = tmp_path / "rows.pdf"
    rows = [str(i) for i in range(100_000)]
    written = call(qw, doc, "CompiledDocument.render_pdf_bindings_to_file", [{"n": rows}, str(target), None])
    assert written == target.stat().st_size
    with pikepdf.open(target) as opened:
        assert len(opened.pages) == 100_000
    big = bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [{"n": ["x" * 10_000_000]}, None]))
    assert big.startswith(b"%PDF") and len(big) > 10_000_000
    odd = bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [{"n": ["{{n}}", "\\)"]}, None]))
    path = tmp_path / "odd.pdf"
    path.write_bytes(odd)
    run("qpdf", "--check", str(path))
    assert [p.strip() for p in run("pdftotext", str(path), "-").decode().split("\f")[:-1]] == ["Row {{n}}", "Row \\)"]
    # A lone surrogate has no UTF-8 form: the conversion refuses it before anything is written.
    before = target.read_bytes()
    for name, items in (("render_pdf_bindings", [None]), ("render_pdf_bindings_to_file", [str(target), None])):
        with pytest.raises(UnicodeEncodeError):
            call(qw, doc, "CompiledDocument." + name, [{"n": ["ok", "a\ud800b"]}] + items)
    assert target.read_bytes() == before


# The peak resident size from /proc (getrusage's peak survives exec, so a child would report its parent's).
MEMORY = """
import re, sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
def peak():
    return int(re.search(r"VmHWM:\\s+(\\d+) kB", open("/proc/self/status").read()).group(1))
doc = qw._dispatch(new_engine(qw), "PdfEngine.compile_pdf", ("<p>Row {{n}}</p>", ""))
rows = {"n": [f"value {i:06d}" for i in range(int(sys.argv[3]))]}
before = peak()
if sys.argv[4] == "memory":
    size = len(qw._dispatch(doc, "CompiledDocument.render_pdf_bindings", (rows, None)))
else:
    size = qw._dispatch(doc, "CompiledDocument.render_pdf_bindings_to_file", (rows, sys.argv[4], None))
print(peak() - before, size)
"""


def test_the_file_batch_streams_its_rows(tmp_path):
    # Peak memory of one call in a fresh process, in KiB, and the PDF's size. The file batch keeps only per-page
    # index entries (cross-reference offsets, page numbers), never the output: its peak stays a fraction of what
    # the in-memory batch needs for the same rows.
    build = Path(__import__("os").environ.get("QW_BUILD_DIR", "build")).resolve()
    here = Path(__file__).resolve().parent

    def peak(target):
        done = subprocess.run([__import__("sys").executable, "-c", MEMORY, str(build), str(here), "100000", target],
                              capture_output=True, text=True, timeout=300, check=True)
        grown, size = map(int, done.stdout.split())
        return grown * 1024, size

    streamed, size = peak(str(tmp_path / "rows.pdf"))
    held, same = peak("memory")
    assert size == same == (tmp_path / "rows.pdf").stat().st_size > 20_000_000
    assert held > size and streamed < size / 2, (streamed, held, size)


def test_slot_text_in_a_registered_font_is_encoded_per_row(qw, tmp_path):
    engine = new_engine(qw, font_files=["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"])
    css = "p { font-family: 'DejaVu Sans' }"
    doc = call(qw, engine, "PdfEngine.compile_pdf", ["<p>Name {{n}}</p><h1>{{m}}</h1>", css])
    values = {"n": ["Zoë", "Ωmega"], "m": ["one", "two"]}
    path = tmp_path / "embedded.pdf"
    path.write_bytes(bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [values, None])))
    run("qpdf", "--check", str(path))
    texts = run("pdftotext", str(path), "-").decode().split("\f")[:-1]
    assert [t.split() for t in texts] == [["Name", "Zoë", "one"], ["Name", "Ωmega", "two"]]
    with pikepdf.open(path) as opened:
        # The embedded font's glyph codes, not a literal of the value, in each row's own stream.
        bound = [page.obj.Contents[1].read_bytes() for page in opened.pages]
        assert b"Zo" not in bound[0] and bound[0] != bound[1]


# (HTML, ready, reflow slots, node count, text templates, slot elements, error). A document whose slots pass the
# rules has its template, its counts and a ready program (the reflow renders render its records:
# test_reflow_renders_check_before_they_refuse).
REFLOW_CASES = [
    ("<h1>Invoice for {{customer}}</h1><p>x</p>", True, ["customer"], 8, 1, 0, None),
    ("<p>Hi {{a}}</p><p>{{a}} {{b}}</p><div data-qw-bind-html=' a '><!-- c --> </div>", True, ["a", "b"], 11, 2,
     1, None),
    ("<body data-qw-bind-html='a'> </body>", True, ["a"], 5, 0, 1, None),
    ("<p>{{a b}} {{}}</p>", False, [], 0, 0, 0, None),
    ("<div data-qw-bind-html='a b'></div>", False, [], 0, 0, 0, 'invalid data-qw-bind-html slot name "a b" on <div>'),
    ("<div data-qw-bind-html='" + "a" * 65 + "'></div>", False, [], 0, 0, 0,
     'invalid data-qw-bind-html slot name "' + "a" * 65 + '" on <div>'),
    ("<title>{{t}}</title><p>x</p>", False, [], 0, 0, 0,
     'compiled reflow bindings must be inside the document body: ["t"]'),
    ("<p><a href='{{u}}'>x</a></p>", False, [], 0, 0, 0,
     'compiled reflow bindings currently support text nodes only; attribute href on <a> contains ["u"]'),
    ("<style>p{} {{s}}</style><p>x</p>", False, [], 0, 0, 0,
     'compiled reflow bindings do not execute inside <style> text: ["s"]'),
    ("<!-- {{c}} {{d}} --><p>x</p>", False, [], 0, 0, 0,
     'compiled reflow bindings do not execute inside HTML comments: ["c", "d"]'),
    ("<div data-qw-bind-html='a'><b>x</b></div>", False, [], 0, 0, 0,
     "data-qw-bind-html target <div> must be empty apart from whitespace/comments"),
    ("<p>{{a}}</p><script data-qw-bind-html='a'></script>", False, [], 0, 0, 0,
     "data-qw-bind-html is not supported on <script>"),
]


@pytest.mark.parametrize("html,ready,slots,nodes,texts,elements,error", REFLOW_CASES)
def test_reflow_slot_rules(qw, html, ready, slots, nodes, texts, elements, error):
    engine = new_engine(qw)
    stats = call(qw, call(qw, engine, "PdfEngine.compile_pdf", [html, ""]), "CompiledDocument.stats", [])
    assert (stats["reflow_program_ready"], stats["reflow_binding_slots"], stats["reflow_program_node_count"],
            stats["reflow_program_binding_text_node_count"], stats["reflow_program_html_binding_node_count"],
            stats["reflow_program_error"]) == (ready, slots, nodes, texts, elements, error)
    assert stats["reflow_binding_slot_count"] == len(slots)


def test_many_slots_and_placeholders_stay_bounded(qw, tmp_path):
    engine = new_engine(qw)
    names = [f"s{i}" for i in range(10_000)]
    doc = call(qw, engine, "PdfEngine.compile_pdf",
               ["<p style='font-size: 1pt; line-height: 1pt'>" + " ".join("{{" + n + "}}" for n in names) + "</p>", ""])
    assert call(qw, doc, "CompiledDocument.stats", [])["binding_slot_count"] == 10_000
    pdf = bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [{n: [n.upper()] for n in names}, None]))
    path = tmp_path / "slots.pdf"
    path.write_bytes(pdf)
    run("qpdf", "--check", str(path))
    with pikepdf.open(path) as opened:
        bound = b"".join(page.obj.Contents[1].read_bytes() for page in opened.pages)
    assert b"S0 S1 " in bound and b" S9999" in bound and b"{{" not in bound
    # One line of 100,000 placeholders of one slot.
    line = "<p style='white-space: nowrap; font-size: 1pt'>" + "{{a}}" * 100_000 + "</p>"
    doc = call(qw, engine, "PdfEngine.compile_pdf", [line, ""])
    pdf = bytes(call(qw, doc, "CompiledDocument.render_pdf_bindings", [{"a": ["x", "y"]}, None]))
    path.write_bytes(pdf)
    run("qpdf", "--check", str(path))


def test_probe_compile_writes_the_binding_batch(probe, tmp_path):
    (tmp_path / "doc.html").write_text("<p>Dear {{name}}</p><p>Total {{total}}</p>")
    (tmp_path / "doc.css").write_text("")
    (tmp_path / "rows.json").write_text('{"name": ["Ann", "Bob"], "total": ["1.00", "2.50"]}')
    out = tmp_path / "out.pdf"
    probe("compile", tmp_path / "doc.html", tmp_path / "doc.css", tmp_path / "rows.json", out)
    run("qpdf", "--check", str(out))
    pages = run("pdftotext", str(out), "-").decode().split("\f")[:-1]
    assert [p.split() for p in pages] == [["Dear", "Ann", "Total", "1.00"], ["Dear", "Bob", "Total", "2.50"]]
    (tmp_path / "bad.json").write_text('{"name": ["Ann"]}')
    done = probe("compile", tmp_path / "doc.html", tmp_path / "doc.css", tmp_path / "bad.json", out, check=False)
    assert done.returncode != 0
    assert b"binding columns do not match compiled slots" in done.stderr
