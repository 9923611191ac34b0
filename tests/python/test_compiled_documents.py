"""Compiled documents: a document laid out once and rendered again without layout, alone, to a file or as
copies; judged by pdftotext, pdftoppm, qpdf, pikepdf and hashlib against the engine's own single render."""

import hashlib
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
    assert stats["page_count"] == pages > 1
    assert stats["command_count"] > 0 and isinstance(stats["compile_ms"], float) and stats["compile_ms"] >= 0
    # The slots that reach the pages' texts: the margin boxes' and the heading's, sorted, each once.
    assert stats["binding_slots"] == ["customer", "due", "number"] and stats["binding_slot_count"] == 3
    assert (stats["reflow_program_ready"], stats["reflow_program_error"]) == (False, None)
    assert stats["reflow_compression_modes"] == ["throughput", "compact"]
    assert stats["reflow_default_compression"] == "throughput"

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
        with pytest.raises(ValueError, match="^invalid configuration: no documents provided to merge$"):
            call(qw, doc, "CompiledDocument.render_pdf_batch", [0, None])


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
    # Binding values into slots is not built yet.
    with pytest.raises(RuntimeError, match="^CompiledDocument.render_pdf_bindings is not available in this build$"):
        call(qw, doc, "CompiledDocument.render_pdf_bindings", [{"a": ["x"]}, None])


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
