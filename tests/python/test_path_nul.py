"""Every operation that takes a file or directory path refuses one holding a NUL byte: ValueError "path contains a
NUL byte", and nothing is created. The operating system would end the path at the NUL ("a\\0b.pdf" opens "a"), so a
caller that checked the suffix or the folder of the path could be steered into writing another file."""

import os

import pytest

from engine_options import default_engine_items, new_engine

NUL = "a\0b.pdf"
MESSAGE = "path contains a NUL byte"
HTML, CSS = "<p>x</p>", ""
NONE4 = [None] * 4


def engine_items(**overrides):
    return tuple(default_engine_items(**overrides))


# (label, handle kind, operation, items). Handle kinds: None (module function or constructor), "engine",
# "bundle", "compiled" (a compiled document made by the test build). Each case names a path the operation would
# open or create ("out" stands for a usable path in the test folder, so only the NUL item can fail).
CASES = [
    ("new font_dirs", None, "PdfEngine.new", lambda out: engine_items(font_dirs=[NUL])),
    ("new font_files", None, "PdfEngine.new", lambda out: engine_items(font_files=["x.ttf", NUL])),
    ("new output_intent_icc", None, "PdfEngine.new", lambda out: engine_items(output_intent_icc=NUL)),
    ("new debug_log_path", None, "PdfEngine.new", lambda out: engine_items(debug_log=True, debug_log_path=NUL)),
    ("new perf_log_path", None, "PdfEngine.new", lambda out: engine_items(perf_log=True, perf_log_path=NUL)),
    ("emit_css", "engine", "PdfEngine.emit_css", lambda out: (CSS, NUL)),
    ("emit_html", "engine", "PdfEngine.emit_html", lambda out: (HTML, NUL, False)),
    ("emit_artifacts html", "engine", "PdfEngine.emit_artifacts", lambda out: (HTML, CSS, NUL, out, False)),
    ("emit_artifacts css", "engine", "PdfEngine.emit_artifacts", lambda out: (HTML, CSS, out, NUL, False)),
    ("render_pdf hash", "engine", "PdfEngine.render_pdf", lambda out: (HTML, CSS, NUL)),
    ("render_pdf_to_file", "engine", "PdfEngine.render_pdf_to_file", lambda out: (HTML, CSS, NUL, None)),
    ("render_pdf_to_file hash", "engine", "PdfEngine.render_pdf_to_file", lambda out: (HTML, CSS, out, NUL)),
    ("render_pdf_batch hash", "engine", "PdfEngine.render_pdf_batch", lambda out: ([HTML], CSS, NUL)),
    ("render_pdf_batch_parallel hash", "engine", "PdfEngine.render_pdf_batch_parallel",
     lambda out: ([HTML], CSS, NUL)),
    ("render_pdf_batch_with_css hash", "engine", "PdfEngine.render_pdf_batch_with_css",
     lambda out: ([(HTML, CSS)], NUL)),
    ("render_pdf_batch_to_file", "engine", "PdfEngine.render_pdf_batch_to_file", lambda out: ([HTML], CSS, NUL, None)),
    ("render_pdf_batch_to_file hash", "engine", "PdfEngine.render_pdf_batch_to_file",
     lambda out: ([HTML], CSS, out, NUL)),
    ("render_pdf_batch_to_file_parallel", "engine", "PdfEngine.render_pdf_batch_to_file_parallel",
     lambda out: ([HTML], CSS, NUL, None)),
    ("render_pdf_batch_with_css_to_file", "engine", "PdfEngine.render_pdf_batch_with_css_to_file",
     lambda out: ([(HTML, CSS)], NUL, None)),
    ("render_pdf_batch_to_file_parallel_with_page_data", "engine",
     "PdfEngine.render_pdf_batch_to_file_parallel_with_page_data", lambda out: ([HTML], CSS, out, NUL)),
    ("render_image_pages_to_dir dir", "engine", "PdfEngine.render_image_pages_to_dir",
     lambda out: (HTML, CSS, NUL, 72, None)),
    ("render_image_pages_to_dir stem", "engine", "PdfEngine.render_image_pages_to_dir",
     lambda out: (HTML, CSS, ".", 72, NUL)),
    ("render_finalized_pdf_image_pages", "engine", "PdfEngine.render_finalized_pdf_image_pages",
     lambda out: (NUL, 72)),
    ("render_finalized_pdf_image_pages_to_dir", "engine", "PdfEngine.render_finalized_pdf_image_pages_to_dir",
     lambda out: (out, NUL, 72, None)),
    ("verify_accessibility_html preview", "engine", "PdfEngine.verify_accessibility_html",
     lambda out: (HTML, CSS, "cav", "off", NUL, *NONE4)),
    ("verify_accessibility_artifacts", "engine", "PdfEngine.verify_accessibility_artifacts",
     lambda out: (NUL, out, "cav", "off", None, *NONE4)),
    ("verify_paged_media_rank_artifacts", "engine", "PdfEngine.verify_paged_media_rank_artifacts",
     lambda out: (out, NUL, "cav", "off", *([None] * 5), None, None)),
    ("AssetBundle.add_file", "bundle", "AssetBundle.add_file", lambda out: (NUL, "css", None, False, False)),
    ("vendored_asset", None, "vendored_asset", lambda out: (NUL, "css", None, False, False)),
    ("inspect_pdf", None, "inspect_pdf", lambda out: (NUL,)),
    ("extract_pdf_page_texts", None, "extract_pdf_page_texts", lambda out: (NUL,)),
    ("export_pdf_structure_trace", None, "export_pdf_structure_trace", lambda out: (NUL,)),
    ("export_pdf_reading_order_trace", None, "export_pdf_reading_order_trace", lambda out: (NUL,)),
    ("audit_contrast_render_png", None, "audit_contrast_render_png", lambda out: (NUL,)),
    ("verify_pdf_ua_seed", None, "verify_pdf_ua_seed", lambda out: (NUL, "strict")),
    ("audit_sparse_page_visual_pair", None, "audit_sparse_page_visual_pair", lambda out: (out, NUL)),
    ("finalize_stamp_pdf output", None, "finalize_stamp_pdf", lambda out: (out, out, NUL, None, 0.0, 0.0)),
    ("finalize_compose_pdf output", None, "finalize_compose_pdf", lambda out: ([], [], out, NUL, None)),
    ("finalize_compose_pdf catalog", None, "finalize_compose_pdf", lambda out: ([("t", NUL)], [], out, out, None)),
    ("inspect_template_catalog", None, "inspect_template_catalog", lambda out: ([("t", NUL)],)),
    ("CompiledDocument.render_pdf hash", "compiled", "CompiledDocument.render_pdf", lambda out: (NUL,)),
    ("CompiledDocument.render_pdf_to_file", "compiled", "CompiledDocument.render_pdf_to_file", lambda out: (NUL, None)),
    ("CompiledDocument.render_pdf_to_file hash", "compiled", "CompiledDocument.render_pdf_to_file",
     lambda out: (out, NUL)),
    ("CompiledDocument.render_pdf_bindings_to_file", "compiled", "CompiledDocument.render_pdf_bindings_to_file",
     lambda out: ({}, NUL, None)),
]


def handle_of(qw, kind):
    if kind is None:
        return None
    if kind == "engine":
        return new_engine(qw)
    if kind == "bundle":
        return qw._dispatch(None, "AssetBundle.new", ())
    # Compiled documents are not built yet; the test build makes an empty one to reach their operations.
    return qw._dispatch(None, "__qw_test.compiled_document_stub", ())


@pytest.mark.parametrize("label,kind,operation,items", CASES, ids=[c[0] for c in CASES])
def test_a_path_with_a_nul_byte_is_refused_and_creates_nothing(qw, tmp_path, monkeypatch, label, kind, operation,
                                                              items):
    monkeypatch.chdir(tmp_path)  # "a\0b.pdf" would become the file "a" here
    handle = handle_of(qw, kind)
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(ValueError) as caught:
        qw._dispatch(handle, operation, items(str(tmp_path / "out.pdf")))
    assert str(caught.value) == MESSAGE
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("hash_path", [None, "h.txt"])
def test_the_same_paths_without_the_nul_still_work(qw, tmp_path, monkeypatch, hash_path):
    """The check looks at the NUL alone: a file render to "a" (what the NUL path used to write) succeeds."""
    monkeypatch.chdir(tmp_path)
    engine = new_engine(qw)
    size = qw._dispatch(engine, "PdfEngine.render_pdf_to_file", (HTML, CSS, "a", hash_path))
    assert (tmp_path / "a").stat().st_size == size
    assert sorted(os.listdir(tmp_path)) == sorted(["a"] + ([hash_path] if hash_path else []))
