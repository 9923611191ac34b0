"""Routing of every operation name, the argument checks done before an operation runs, the PDF profile catalog and
the compiled-document operations."""

import pytest

NOT_AVAILABLE = " is not available in this build"


@pytest.fixture
def hooks(qw):
    return lambda name, args=(), handle=None: qw._dispatch(handle, "__qw_test." + name, args)


def raises(exc, text, fn, *args):
    with pytest.raises(exc) as info:
        fn(*args)
    assert str(info.value) == text
    return info.value


# ---- "pdf_profile_catalog" ----

# name, aliases after the name, tagged, output intent, embedded fonts, PDF/X page boxes, default version
PROFILES = [
    ("none", [], False, False, False, False, "1.7"),
    ("pdfa1a", ["pdfa-1a", "pdfa_1a", "pdf/a-1a", "pdf/a1a"], True, True, True, False, "1.7"),
    ("pdfa1b", ["pdfa-1b", "pdfa_1b", "pdf/a-1b", "pdf/a1b"], False, True, True, False, "1.7"),
    ("pdfa2a", ["pdfa-2a", "pdfa_2a", "pdf/a-2a", "pdf/a2a"], True, True, True, False, "1.7"),
    ("pdfa2b", ["pdfa-2b", "pdfa_2b", "pdf/a-2b", "pdf/a2b", "a", "pdfa", "pdf/a"], False, True, True, False, "1.7"),
    ("pdfa2u", ["pdfa-2u", "pdfa_2u", "pdf/a-2u", "pdf/a2u"], False, True, True, False, "1.7"),
    ("pdfa3a", ["pdfa-3a", "pdfa_3a", "pdf/a-3a", "pdf/a3a"], True, True, True, False, "1.7"),
    ("pdfa3b", ["pdfa-3b", "pdfa_3b", "pdf/a-3b", "pdf/a3b"], False, True, True, False, "1.7"),
    ("pdfa3u", ["pdfa-3u", "pdfa_3u", "pdf/a-3u", "pdf/a3u"], False, True, True, False, "1.7"),
    ("pdfa4", ["pdfa-4", "pdfa_4", "pdf/a-4", "pdf/a4"], False, True, True, False, "2.0"),
    ("pdfa4e", ["pdfa-4e", "pdfa_4e", "pdf/a-4e", "pdf/a4e"], False, True, True, False, "2.0"),
    ("pdfa4f", ["pdfa-4f", "pdfa_4f", "pdf/a-4f", "pdf/a4f"], False, True, True, False, "2.0"),
    ("pdfx4", ["pdfx-4", "pdfx_4", "pdf/x-4", "pdf/x4"], False, True, True, True, "1.6"),
    ("pdfua1", ["pdfua-1", "pdf/ua-1", "ua", "pdfua", "pdf/ua"], True, False, True, False, "1.7"),
    ("pdfua2", ["pdfua-2", "pdf/ua-2"], True, False, True, False, "2.0"),
    ("pdfvt1", ["pdfvt-1", "pdf/vt-1", "vt", "pdfvt", "pdf/vt"], False, True, True, True, "1.6"),
    ("wtpdf1r", ["wtpdf-1r", "wtpdf_1r", "wt1r", "wt-1r"], True, False, True, False, "2.0"),
    ("wtpdf1a", ["wtpdf-1a", "wtpdf_1a", "wt1a", "wt-1a"], True, False, True, False, "2.0"),
    ("tagged", [], True, False, False, False, "1.7"),
]


def test_pdf_profile_catalog_rows_exactly(qw):
    catalog = qw._dispatch(None, "pdf_profile_catalog", ())
    assert type(catalog) is list and len(catalog) == 19
    for row, (name, aliases, tagged, intent, fonts, boxes, version) in zip(catalog, PROFILES):
        expected = {
            "name": name,
            "aliases": [name, *aliases],
            "emits_tagged_structure": tagged,
            "requires_output_intent": intent,
            "requires_embedded_fonts": fonts,
            "uses_pdfx_page_boxes": boxes,
            "default_pdf_version": version,
            "requires_document_title": boxes,
            "requires_document_timestamp": boxes,
            "fixed_bindings_supported": not tagged,
        }
        assert list(row.items()) == list(expected.items())  # key order too
        assert all(type(v) is bool for k, v in row.items() if k not in ("name", "aliases", "default_pdf_version"))
    assert [row["name"] for row in catalog if row["fixed_bindings_supported"]] == [
        "none", "pdfa1b", "pdfa2b", "pdfa2u", "pdfa3b", "pdfa3u", "pdfa4", "pdfa4e", "pdfa4f", "pdfx4", "pdfvt1",
    ]


def test_pdf_profile_catalog_takes_no_items(qw):
    raises(ValueError, "expected a 0-item sequence, got 1 items", qw._dispatch, None, "pdf_profile_catalog", (1,))
    # Any sequence will do as the argument sequence; a non-sequence gives the host's error.
    assert len(qw._dispatch(None, "pdf_profile_catalog", [])) == 19
    with pytest.raises(TypeError):
        qw._dispatch(None, "pdf_profile_catalog", 5)


def test_build_features_describes_the_build(qw):
    features = qw._dispatch(None, "build_features", ())
    assert list(features.items()) == [
        ("schema", "quirewell.build_features.v1"),
        ("python", True),
        ("svg_raster", True),
        ("compiled_reflow", True),
        ("explicit_table_headers", True),
        ("logical_table_pagination", True),
        ("compiled_flow_compression_modes", ["throughput", "compact"]),
    ]


# ---- module functions: counts, conversions, then "not available" until their subsystem lands ----

# name, valid items
MODULE_FUNCTIONS = [
    ("build_features", ()),
    ("verify_pdf_ua_seed", ("a.pdf", "warn")),
    ("finalize_stamp_pdf", ("t.pdf", "o.pdf", "out.pdf", [(0, 1), [2, 3]], 1, 2.5)),
    ("finalize_compose_pdf", ([("t", "t.pdf")], [("x", 1, 2, 3.0, 4)], "in", "out", None)),
    ("extract_pdf_page_texts", ("a.pdf",)),
    ("audit_contract_metadata", ()),
    ("audit_contract_registry", ("wcag20aa_registry.v1",)),
    ("inspect_template_catalog", ([("t", "t.pdf")],)),
    ("audit_contrast_render_png", ("a.png",)),
    ("export_pdf_structure_trace", ("a.pdf",)),
    ("audit_sparse_page_visual_pair", ("a.png", "b.png")),
    ("export_pdf_reading_order_trace", ("a.pdf",)),
    ("audit_contract_wcag20aa_coverage", ([],)),
    ("audit_contract_section508_html_coverage", ([],)),
]


# Functions that read their (here missing) input files once the items are converted: what the read reports.
READ_FAILURES = {
    "finalize_stamp_pdf": "invalid configuration: pdf compose error: No such file or directory",
    "finalize_compose_pdf": "invalid configuration: pdf compose error: No such file or directory",
    "inspect_template_catalog": "PDF_IO_ERROR: No such file or directory",
}


@pytest.mark.parametrize("name, items", MODULE_FUNCTIONS, ids=[m[0] for m in MODULE_FUNCTIONS])
def test_module_functions_check_count_and_items_first(qw, name, items):
    raises(ValueError, f"expected a {len(items)}-item sequence, got {len(items) + 1} items", qw._dispatch, None,
           name, (*items, None))
    # The arguments pass; the call then runs, reports the operation missing, or (for an operation that reads a
    # path that does not exist) fails to read the file. The handle is ignored by module functions.
    for handle, args in ((None, items), (object(), list(items))):
        if name in READ_FAILURES:
            raises(ValueError, READ_FAILURES[name], qw._dispatch, handle, name, args)
            continue
        try:
            qw._dispatch(handle, name, args)
        except RuntimeError as error:
            assert str(error) == name + NOT_AVAILABLE
        except ValueError as error:
            assert str(error).startswith(("failed to read pdf: ", "failed to open render preview PNG: ",
                                          "failed to open preview PNG: ")), error


def test_inspect_pdf_checks_its_one_path_then_reads_it(qw, tmp_path):
    raises(ValueError, "expected a 1-item sequence, got 2 items", qw._dispatch, None, "inspect_pdf", ("a.pdf", None))
    raises(ValueError, "expected a 1-item sequence, got 0 items", qw._dispatch, None, "inspect_pdf", ())
    raises(ValueError, "path contains a NUL byte", qw._dispatch, None, "inspect_pdf", ("a\0.pdf",))
    # The handle is ignored; a missing file is the reader's I/O error, not a missing operation.
    raises(ValueError, "PDF_IO_ERROR: No such file or directory", qw._dispatch, object(), "inspect_pdf",
           [str(tmp_path / "a.pdf")])


@pytest.mark.parametrize(
    "name, items, exc, text",
    [
        # Items 2, 3 and 4 are converted before items 0 and 1.
        ("finalize_compose_pdf", (5, [("t", "p")], 7, "x", None), TypeError, None),
        ("finalize_compose_pdf", ([("t", "p")], [("x", 1, 2, 3.0)], "a", "b", None), ValueError,
         "expected a 5-item sequence, got 4 items"),
        ("finalize_compose_pdf", ([("t", "p", "q")], [], "a", "b", None), ValueError,
         "expected a 2-item sequence, got 3 items"),
        ("finalize_compose_pdf", ([("t", "p")], [("x", -1, 2, 3.0, 4.0)], "a", "b", None), OverflowError, None),
        ("finalize_compose_pdf", ([("t", "p")], [("x", 2**64, 2, 3.0, 4.0)], "a", "b", None), OverflowError, None),
        ("finalize_compose_pdf", ([("t", "p")], [("x", 1.0, 2, 3.0, 4.0)], "a", "b", None), TypeError, None),
        ("finalize_compose_pdf", ([("t", "p")], [("x", 1, 2, "3", 4.0)], "a", "b", None), TypeError, None),
        ("finalize_compose_pdf", ([("t", "p")], [5], "a", "b", None), TypeError, None),  # element no sequence
        ("finalize_compose_pdf", ([("t", "p")], [], "a", "b", 3), TypeError, None),
        ("finalize_stamp_pdf", ("t", "o", "out", [(1, 2, 3)], 0.0, 0.0), ValueError,
         "expected a 2-item sequence, got 3 items"),
        ("finalize_stamp_pdf", ("t", "o", "out", None, "1", 0.0), TypeError, None),
        ("finalize_stamp_pdf", ("t", "o", "out", 5, 0.0, 0.0), TypeError, None),
        ("finalize_stamp_pdf", ("t", "o", None, None, 0.0, 0.0), TypeError, None),
        ("inspect_template_catalog", ("ab",), ValueError, "expected a 2-item sequence, got 1 items"),
        ("inspect_pdf", ("a\ud800",), UnicodeEncodeError, None),
    ],
)
def test_module_function_conversion_errors(qw, name, items, exc, text):
    with pytest.raises(exc) as info:
        qw._dispatch(None, name, items)
    if text is not None:
        assert str(info.value) == text


def test_finalize_compose_pdf_reports_item_2_before_item_0():
    # Item 2 is not a str and item 0 is not iterable: the error is item 2's (a str conversion TypeError, not
    # the iteration TypeError of item 0).
    import _quirewell

    with pytest.raises(TypeError) as info:
        _quirewell._dispatch(None, "finalize_compose_pdf", (5, [], 7, "x", None))
    assert "iterable" not in str(info.value)


def test_failing_iterable_passes_the_python_exception_through(qw):
    class Boom(Exception):
        pass

    def gen():
        yield ("t", "a.pdf")
        raise Boom("stop")

    with pytest.raises(Boom, match="stop"):
        qw._dispatch(None, "inspect_template_catalog", (gen(),))


# ---- routing of the family operations ----

PDF_ENGINE_METHODS = {
    "document_metadata": 0, "get_document_lang": None, "get_document_title": None,
    "get_document_css_href": None, "get_document_css_media": None, "get_document_css_source_path": None,
    "get_document_timestamp": None, "get_document_css_required": None, "set_document_lang": 1,
    "set_document_title": 1, "set_document_css_href": 1, "set_document_css_media": 1,
    "set_document_css_source_path": 1, "set_document_css_required": 1, "register_bundle": 1, "emit_css": 2,
    "emit_html": 3, "emit_artifacts": 5, "render_pdf": 3, "render_pdf_batch": 3, "render_pdf_batch_parallel": 3,
    "render_pdf_batch_with_css": 2, "render_pdf_with_page_data": 2, "render_pdf_with_glyph_report": 2,
    "render_pdf_with_page_data_and_glyph_report": 2, "render_pdf_with_page_data_and_template_bindings": 2,
    "render_pdf_with_page_data_and_template_bindings_and_glyph_report": 2,
    "render_pdf_with_glyph_report_and_render_time_reading_order_trace": 2, "render_pdf_to_file": 4,
    "render_pdf_batch_to_file": 4, "render_pdf_batch_to_file_parallel": 4, "render_pdf_batch_with_css_to_file": 3,
    "render_pdf_batch_to_file_parallel_with_page_data": 4, "render_image_pages": 3, "render_image_pages_to_dir": 5,
    "render_finalized_pdf_image_pages": 2, "render_finalized_pdf_image_pages_to_dir": 4, "compile_pdf": 2,
    "plan_template_compose": 5, "verify_accessibility_html": 9, "verify_accessibility_artifacts": 9,
    "verify_paged_media_rank_html": 11, "verify_paged_media_rank_artifacts": 11,
    "export_render_time_structure_trace": 2, "export_render_time_pagination_trace": 2,
    "export_render_time_reading_order_trace": 2, "export_render_time_font_resolution_trace": 2,
    "export_render_time_asset_resolution_trace": 2, "export_render_time_typography_drift_trace": 2,
    "export_render_time_region_text_alignment_trace": 2,
}
ASSET_OPERATIONS = ["AssetBundle.add", "AssetBundle.add_file", "AssetBundle.assets_info", "AssetBundle.css",
                    "Asset.info"]
COMPILED_DOCUMENT_OPERATIONS = {
    "stats": 0, "render_pdf": 1, "render_pdf_batch": 2, "render_pdf_to_file": 2, "render_pdf_bindings": 2,
    "render_pdf_reflow_bindings": 3, "render_pdf_bindings_to_file": 3, "render_pdf_reflow_bindings_to_file": 4,
}


ASSET_OPERATION_COUNTS = {"AssetBundle.add": 1, "AssetBundle.add_file": 5, "AssetBundle.assets_info": 0,
                          "AssetBundle.css": 0, "Asset.info": 0}
ASSET_MODULE_FUNCTIONS = {"concat_css": 1, "fetch_asset": 1, "vendored_asset": 5}


def all_operation_names():
    module_names = [m[0] for m in MODULE_FUNCTIONS] + list(ASSET_MODULE_FUNCTIONS) + ["pdf_profile_catalog",
                                                                                        "inspect_pdf"]
    return (module_names + ["PdfEngine.new", "AssetBundle.new"]
            + ["PdfEngine." + m for m in PDF_ENGINE_METHODS] + ASSET_OPERATIONS
            + ["CompiledDocument." + m for m in COMPILED_DOCUMENT_OPERATIONS])


@pytest.fixture
def handles(qw, hooks, tmp_path):
    """A real handle for every family: the object each name is routed to."""
    from engine_options import new_engine

    (tmp_path / "a.css").write_text("a{}")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    asset = qw._dispatch(None, "vendored_asset", (str(tmp_path / "a.css"), "css", None, False, False))
    return {"PdfEngine.": new_engine(qw), "AssetBundle.": bundle, "Asset.": asset,
            "CompiledDocument.": hooks("compiled_document_stub")}


def handle_for(handles, name):
    for prefix, handle in handles.items():
        if name.startswith(prefix) and name not in ("PdfEngine.new", "AssetBundle.new"):
            return handle
    return None


def test_there_are_84_operation_names_and_the_module_routes_each(qw, handles):
    names = all_operation_names()
    assert len(names) == len(set(names)) == 84
    assert len(PDF_ENGINE_METHODS) == 50
    for name in names:
        handle = handle_for(handles, name)
        # Too many items: every operation checks its count first (the getters accept any sequence), so the
        # module's own error shows the name reached its operation.
        try:
            qw._dispatch(handle, name, tuple(range(20)))
        except (ValueError, TypeError, RuntimeError) as error:
            assert "unknown" not in str(error), name
            assert "PyCapsule_GetPointer" not in str(error), name
        # A near miss of each name is unknown: the module matches whole names only.
        for miss in (name + "x", name.upper(), name[:-1]):
            if miss in names:
                continue
            with pytest.raises(ValueError, match="unknown"):
                qw._dispatch(handle_for(handles, miss), miss, ())


@pytest.mark.parametrize("method", sorted(PDF_ENGINE_METHODS))
def test_every_engine_method_is_routed_to_the_engine(qw, handles, method):
    # On a real engine each method checks its own item count (the getters take any sequence and answer).
    name = "PdfEngine." + method
    engine = handles["PdfEngine."]
    count = PDF_ENGINE_METHODS[method]
    if count is None:
        assert qw._dispatch(engine, name, (1, 2, 3)) == qw._dispatch(engine, name, ())
        return
    raises(ValueError, f"expected a {count}-item sequence, got {count + 1} items", qw._dispatch, engine, name,
           (None,) * (count + 1))
    # Another family's handle is refused by the capsule check: the engine's lock comes before the name.
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        qw._dispatch(handles["AssetBundle."], name, (None,) * count)


@pytest.mark.parametrize("name", ASSET_OPERATIONS)
def test_asset_operations_are_routed(qw, handles, name):
    handle = handle_for(handles, name)
    count = ASSET_OPERATION_COUNTS[name]
    raises(ValueError, f"expected a {count}-item sequence, got {count + 1} items", qw._dispatch, handle, name,
           (None,) * (count + 1))
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        qw._dispatch(handles["PdfEngine."], name, (None,) * count)


@pytest.mark.parametrize("name, items", [("PdfEngine.new", [None] * 68), ("AssetBundle.new", ()),
                                         ("concat_css", (["a{}"],)), ("fetch_asset", ("data:,x",)),
                                         ("vendored_asset", ("a.css", "css", None, True, False))])
def test_constructors_and_asset_module_functions_are_routed(qw, name, items):
    raises(ValueError, f"expected a {len(items)}-item sequence, got {len(items) + 1} items", qw._dispatch, None,
           name, (*items, None))


def test_asset_bundle_new_counts_its_items(qw):
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    assert qw._dispatch(bundle, "AssetBundle.assets_info", ()) == []
    raises(ValueError, "expected a 0-item sequence, got 1 items", qw._dispatch, None, "AssetBundle.new", (1,))


# ---- compiled-document operations ----


@pytest.mark.parametrize("method", sorted(COMPILED_DOCUMENT_OPERATIONS))
def test_compiled_document_operations_need_a_compiled_document_handle(qw, hooks, method):
    name = "CompiledDocument." + method
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        qw._dispatch(None, name, ())
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        qw._dispatch(hooks("new_object"), name, ())  # a capsule of another kind


def valid_compiled_items(method, tmp_path):
    bindings = {"slot": ["a", "b"], "other": ("c",)}
    out = str(tmp_path / "out.pdf")
    hash_path = str(tmp_path / "hash.txt")
    return {
        "stats": (),
        "render_pdf": (hash_path,),
        "render_pdf_batch": (3, hash_path),
        "render_pdf_to_file": (out, hash_path),
        "render_pdf_bindings": (bindings, hash_path),
        "render_pdf_reflow_bindings": (bindings, hash_path, " Compact "),
        "render_pdf_bindings_to_file": (bindings, out, hash_path),
        "render_pdf_reflow_bindings_to_file": (bindings, out, hash_path, "THROUGHPUT"),
    }[method]


@pytest.mark.parametrize("method", sorted(COMPILED_DOCUMENT_OPERATIONS))
def test_compiled_document_operations_check_counts_then_items(qw, hooks, method, tmp_path):
    doc = hooks("compiled_document_stub")
    name = "CompiledDocument." + method
    items = valid_compiled_items(method, tmp_path)
    n = COMPILED_DOCUMENT_OPERATIONS[method]
    raises(ValueError, f"expected a {n}-item sequence, got {n + 1} items", qw._dispatch, doc, name, (*items, None))
    raises(RuntimeError, name + NOT_AVAILABLE, qw._dispatch, doc, name, items)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("method", sorted(m for m in COMPILED_DOCUMENT_OPERATIONS if m != "stats"))
def test_a_bad_hash_path_fails_before_anything_is_rendered(qw, hooks, method, tmp_path):
    doc = hooks("compiled_document_stub")
    name = "CompiledDocument." + method
    items = list(valid_compiled_items(method, tmp_path))
    hash_index = {"render_pdf": 0, "render_pdf_batch": 1, "render_pdf_to_file": 1, "render_pdf_bindings": 1,
                  "render_pdf_reflow_bindings": 1, "render_pdf_bindings_to_file": 2,
                  "render_pdf_reflow_bindings_to_file": 2}[method]
    items[hash_index] = 12345
    with pytest.raises(TypeError):
        qw._dispatch(doc, name, items)
    items[hash_index] = None  # None means no hash file
    raises(RuntimeError, name + NOT_AVAILABLE, qw._dispatch, doc, name, items)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("mode", ["", "fast", "compact x", "compactx", "throughput\0"])
def test_compression_mode_is_throughput_or_compact(qw, hooks, mode, tmp_path):
    doc = hooks("compiled_document_stub")
    raises(ValueError,
           "compression must be CompiledFlowCompression.Throughput ('throughput') or "
           "CompiledFlowCompression.Compact ('compact')",
           qw._dispatch, doc, "CompiledDocument.render_pdf_reflow_bindings", ({}, None, mode))


@pytest.mark.parametrize("mode", ["compact", " compact\t", "THROUGHPUT", "\u2003Throughput\u3000"])
def test_compression_mode_is_trimmed_and_case_free(qw, hooks, mode):
    doc = hooks("compiled_document_stub")
    raises(RuntimeError, "CompiledDocument.render_pdf_reflow_bindings" + NOT_AVAILABLE, qw._dispatch, doc,
           "CompiledDocument.render_pdf_reflow_bindings", ({}, None, mode))


@pytest.mark.parametrize(
    "bindings, exc, text",
    [
        ([("slot", ["a"])], TypeError, "expected dict"),
        ({"slot": 5}, TypeError, None),
        ({1: ["a"]}, TypeError, None),
        ({"slot": ["a", 2]}, TypeError, None),
    ],
)
def test_bindings_must_be_a_dict_of_string_lists(qw, hooks, bindings, exc, text):
    doc = hooks("compiled_document_stub")
    with pytest.raises(exc) as info:
        qw._dispatch(doc, "CompiledDocument.render_pdf_bindings", (bindings, None))
    if text is not None:
        assert str(info.value) == text


def test_compiled_document_lock_is_held_only_while_entering(qw, hooks):
    # A compiled-document call made while another operation runs Python code is not refused as busy.
    doc = hooks("compiled_document_stub")
    holder = hooks("new_object")
    seen = []

    def inside():
        try:
            qw._dispatch(doc, "CompiledDocument.stats", ())
        except RuntimeError as error:
            seen.append(str(error))

    hooks("call_locked", (inside,), holder)
    assert seen == ["CompiledDocument.stats" + NOT_AVAILABLE]


# ---- remote reads: time-out, byte cap, response closed ----


def test_url_reads_are_capped(hooks, tmp_path):
    path = tmp_path / "body.bin"
    path.write_bytes(b"x" * 100)
    url = path.as_uri()
    assert hooks("urlopen_read", (url, 100)) == b"x" * 100
    raises(ValueError, f"remote resource exceeds 99 bytes: {url}", hooks, "urlopen_read", (url, 99))
    assert hooks("urlopen_read", ("data:,hello", 5)) == b"hello"


def test_url_errors_pass_through_as_python_raised_them(hooks, tmp_path):
    import urllib.error

    with pytest.raises(urllib.error.URLError):
        hooks("urlopen_read", ((tmp_path / "missing").as_uri(), 10))
    with pytest.raises(ValueError, match="unknown url type"):
        hooks("urlopen_read", ("no-scheme", 10))


def test_url_reads_over_http_stop_at_the_cap(hooks):
    import http.server
    import threading

    class Big(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"y" * 1000)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Big)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/big"
        with pytest.raises(ValueError, match="exceeds 10 bytes"):
            hooks("urlopen_read", (url, 10))
        assert hooks("urlopen_read", (url, 1000)) == b"y" * 1000
    finally:
        server.shutdown()
        server.server_close()
