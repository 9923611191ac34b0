"""PdfEngine methods: the router, setters and getters, rebuilds, the log files and the output hash helpers."""

import hashlib
import json
import os

import pytest

from engine_options import icc_data_uri, new_engine

GETTERS = ["get_document_lang", "get_document_title", "get_document_css_href", "get_document_css_media",
           "get_document_css_source_path", "get_document_timestamp", "get_document_css_required"]

def call(qw, engine, method, items=()):
    return qw._dispatch(engine, "PdfEngine." + method, items)


@pytest.fixture
def engine(qw):
    return new_engine(qw)


def test_plan_template_compose_checks_items_then_reads_its_catalog(qw, engine):
    items = ["<p>", "", [("a", "b")], 1.5, 2]
    with pytest.raises(ValueError, match="^expected a 5-item sequence, got 6 items$"):
        call(qw, engine, "plan_template_compose", items + [None])
    with pytest.raises(TypeError):
        call(qw, engine, "plan_template_compose", ["<p>", "", [("a", "b")], "1.5", 2])
    with pytest.raises(ValueError, match="^PDF_IO_ERROR: No such file or directory$"):
        call(qw, engine, "plan_template_compose", items)
    assert call(qw, engine, "get_document_lang") is None


def test_conversion_errors_come_before_the_body(qw, engine):
    with pytest.raises(TypeError):
        call(qw, engine, "render_pdf", ["<p>", 5, None])
    with pytest.raises(ValueError, match="^expected a 2-item sequence, got 3 items$"):
        call(qw, engine, "render_pdf_batch_with_css", [[("a", "b", "c")], None])
    with pytest.raises(TypeError, match="^expected bool$"):
        call(qw, engine, "emit_html", ["<p>", "/tmp/x", 1])
    with pytest.raises(TypeError, match="^expected bool$"):
        call(qw, engine, "emit_artifacts", ["<p>", "", "/tmp/x", "/tmp/y", None])
    with pytest.raises(OverflowError):
        call(qw, engine, "render_image_pages", ["<p>", "", -1])
    # the output path of the batch-with-css file render is converted before its pairs
    with pytest.raises(TypeError) as caught:
        call(qw, engine, "render_pdf_batch_with_css_to_file", [5, 7, None])
    assert "iterable" not in str(caught.value)
    with pytest.raises(TypeError, match="iterable"):
        call(qw, engine, "render_pdf_batch_with_css_to_file", [5, "/tmp/x.pdf", None])


@pytest.mark.parametrize("name", ["PdfEngine.Render_pdf", "PdfEngine.", "PdfEngine.render_pdf ", "PdfEngine.x" * 10])
def test_unknown_names(qw, engine, name):
    with pytest.raises(ValueError) as caught:
        qw._dispatch(engine, name, ())
    assert str(caught.value) == "unknown PdfEngine operation: " + name


def test_wrong_handle(qw):
    with pytest.raises(ValueError):
        qw._dispatch(None, "PdfEngine.get_document_lang", ())
    with pytest.raises(ValueError):
        qw._dispatch(5, "PdfEngine.document_metadata", ())


@pytest.mark.parametrize("getter", GETTERS)
def test_getters_ignore_their_items(qw, engine, getter):
    for items in [(), (1, 2, 3), 42, None]:
        call(qw, engine, getter, items)


def test_document_metadata_counts_its_items(qw, engine):
    with pytest.raises(ValueError, match="^expected a 0-item sequence, got 1 items$"):
        call(qw, engine, "document_metadata", [None])


def test_setters_round_trip(qw):
    engine = new_engine(qw, document_lang=" en ", document_title="Report")
    assert call(qw, engine, "get_document_lang") == " en "
    assert call(qw, engine, "set_document_lang", [" de-CH "]) is None
    assert call(qw, engine, "get_document_lang") == " de-CH "
    call(qw, engine, "set_document_title", ["Rechnung \u00e9\U0001F600"])
    assert call(qw, engine, "get_document_title") == "Rechnung \u00e9\U0001F600"
    call(qw, engine, "set_document_title", [None])
    assert call(qw, engine, "get_document_title") is None

    call(qw, engine, "set_document_css_href", ["  a.css  "])
    call(qw, engine, "set_document_css_media", [" print "])
    call(qw, engine, "set_document_css_source_path", ["\tstyles/site.css\n"])
    call(qw, engine, "set_document_css_required", [True])
    assert call(qw, engine, "document_metadata") == {
        "document_lang": " de-CH ",
        "document_title": None,
        "document_css_href": "a.css",
        "document_css_source_path": "styles/site.css",
        "document_css_media": "print",
        "document_css_required": True,
    }
    assert call(qw, engine, "get_document_css_required") is True
    call(qw, engine, "set_document_css_href", ["   "])
    call(qw, engine, "set_document_css_media", [None])
    assert call(qw, engine, "get_document_css_href") is None
    assert call(qw, engine, "get_document_css_media") is None
    with pytest.raises(TypeError, match="^expected bool$"):
        call(qw, engine, "set_document_css_required", [1])
    assert call(qw, engine, "get_document_css_required") is True
    with pytest.raises(TypeError):
        call(qw, engine, "set_document_lang", [5])
    assert call(qw, engine, "get_document_lang") == " de-CH "


def test_failed_rebuild_leaves_engine_unchanged(qw, tmp_path):
    logs = tmp_path / "logs"
    logs.mkdir()
    engine = new_engine(qw, document_lang="en", debug_log=True, debug_log_path=str(logs / "jit.log"))
    logs.joinpath("jit.log").unlink()
    logs.rmdir()
    # The rebuild cannot create the debug log any more: nothing changes.
    with pytest.raises(ValueError, match="^io error: No such file or directory$"):
        call(qw, engine, "set_document_lang", ["fr"])
    with pytest.raises(ValueError, match="^io error: "):
        call(qw, engine, "set_document_title", ["T"])
    assert call(qw, engine, "get_document_lang") == "en"
    assert call(qw, engine, "get_document_title") is None
    logs.mkdir()
    call(qw, engine, "set_document_lang", ["fr"])
    assert call(qw, engine, "get_document_lang") == "fr"
    assert (logs / "jit.log").exists()


def test_failed_profile_contract_on_rebuild(qw):
    engine = new_engine(qw, pdf_profile="pdfx4", output_intent_icc=icc_data_uri(), document_title="T",
                        document_timestamp="2020-01-01T00:00:00Z")
    with pytest.raises(ValueError) as caught:
        call(qw, engine, "set_document_title", ["   "])
    assert str(caught.value) == ("invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: "
                                 "requires non-empty document title")
    with pytest.raises(ValueError, match="forbidden in XML 1.0"):
        call(qw, engine, "set_document_title", ["a\x01b"])
    assert call(qw, engine, "get_document_title") == "T"
    call(qw, engine, "set_document_title", ["New"])
    assert call(qw, engine, "get_document_title") == "New"


def new_bundle(qw, tmp_path, files):
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name, (kind, data) in files.items():
        path = tmp_path / name
        path.write_bytes(data)
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), kind, None, False, False))
    return bundle


def test_register_bundle_replaces_the_assets(qw, engine, tmp_path):
    first = new_bundle(qw, tmp_path, {"a.css": ("css", b"a{}"), "b.css": ("css", b"b{}")})
    second = new_bundle(qw, tmp_path, {"c.css": ("css", b"c{}")})
    assert call(qw, engine, "register_bundle", [first]) is None
    assert call(qw, engine, "emit_css", ["p{}", str(tmp_path / "1.css")]) == "a{}\n\nb{}\n\np{}"
    call(qw, engine, "register_bundle", [second])
    assert call(qw, engine, "emit_css", ["p{}", str(tmp_path / "2.css")]) == "c{}\n\np{}"
    # the bundle stays usable, unlocked
    assert qw._dispatch(first, "AssetBundle.css", ()) == "a{}\n\nb{}"


def test_register_bundle_checks_its_handle(qw, engine, tmp_path):
    with pytest.raises(ValueError):
        call(qw, engine, "register_bundle", [engine])
    with pytest.raises(ValueError, match="^expected a 1-item sequence, got 0 items$"):
        call(qw, engine, "register_bundle", [])
    assert call(qw, engine, "get_document_lang") is None


def test_register_bundle_with_busy_bundle(qw, engine, tmp_path):
    bundle = new_bundle(qw, tmp_path, {"a.css": ("css", b"a{}")})
    errors = []

    def inside():
        with pytest.raises(RuntimeError) as caught:
            call(qw, engine, "register_bundle", [bundle])
        errors.append(str(caught.value))

    qw._dispatch(bundle, "AssetBundle.__qw_test_call_locked", [inside])
    assert errors == ["Quirewell native object is already in use by another call"]
    assert call(qw, engine, "emit_css", ["", str(tmp_path / "x.css")]) == ""


def test_fault_inside_register_bundle_poisons_the_bundle_too(qw, engine, tmp_path):
    # register_bundle holds the bundle's lock for its whole body, as every operation holds its objects' locks, so a
    # fault inside it (here one forced just before the engine's state is rebuilt) poisons both objects.
    bundle = new_bundle(qw, tmp_path, {"a.css": ("css", b"a{}")})
    other = new_bundle(qw, tmp_path, {"b.css": ("css", b"b{}")})
    with pytest.raises(RuntimeError, match="^panic in QuireWell's native Python boundary$"):
        qw._dispatch(engine, "PdfEngine.__qw_test_register_bundle_fault", [bundle])
    for handle, name in [(bundle, "AssetBundle.css"), (engine, "PdfEngine.get_document_lang")]:
        with pytest.raises(RuntimeError, match="^Quirewell native object is unavailable after a previous panic$"):
            qw._dispatch(handle, name, ())
    assert qw._dispatch(other, "AssetBundle.css", ()) == "b{}"


def test_emit_css(qw, engine, tmp_path):
    target = tmp_path / "new" / "dir" / "site.css"
    assert call(qw, engine, "emit_css", ["a { color: red }", str(target)]) == "a { color: red }"
    assert target.read_text() == "a { color: red }"
    bundle = new_bundle(qw, tmp_path, {"base.css": ("css", b"body{}")})
    call(qw, engine, "register_bundle", [bundle])
    assert call(qw, engine, "emit_css", ["  \n", str(target)]) == "body{}"
    blocker = tmp_path / "file"
    blocker.write_text("x")
    with pytest.raises(ValueError, match="^io error: "):
        call(qw, engine, "emit_css", ["a{}", str(blocker / "x.css")])


def test_emit_html(qw, tmp_path):
    engine = new_engine(qw, document_lang="de", document_title='A & "B"')
    target = tmp_path / "out" / "page.html"
    wrapped = call(qw, engine, "emit_html", ["<p>x</p>", str(target), True])
    assert wrapped == ('<!doctype html><html lang="de"><head><meta charset="utf-8" /><meta name="viewport" '
                       'content="width=device-width, initial-scale=1" /><title>A &amp; &quot;B&quot;</title></head>'
                       "<body><p>x</p></body></html>")
    assert target.read_text() == wrapped
    call(qw, engine, "set_document_css_href", [' a"&b.css '])
    call(qw, engine, "set_document_css_media", ["print"])
    linked = call(qw, engine, "emit_html", ["<p>x</p>", str(target), True])
    assert '<link rel="stylesheet" href="a&quot;&amp;b.css" media="print" /></head>' in linked
    assert target.read_text() == linked
    # a fragment without a head gets no link
    assert call(qw, engine, "emit_html", ["<p>x</p>", str(target), False]) == "<p>x</p>"
    # an existing stylesheet link is kept as it is
    own = "<html><head><link rel='stylesheet' href=x.css></head></html>"
    assert call(qw, engine, "emit_html", [own, str(target), False]) == own


def test_emit_html_required_link(qw, engine, tmp_path):
    call(qw, engine, "set_document_css_required", [True])
    call(qw, engine, "set_document_css_href", ["   "])
    target = tmp_path / "page.html"
    with pytest.raises(ValueError, match="^document_css_required=True but document_css_href is missing$"):
        call(qw, engine, "emit_html", ["<p>x</p>", str(target), True])
    assert target.read_text().endswith("<body><p>x</p></body></html>")  # written before the check


def test_emit_artifacts(qw, engine, tmp_path):
    html_path, css_path = tmp_path / "a" / "index.html", tmp_path / "b" / "site.css"
    result = call(qw, engine, "emit_artifacts", ["<p>x</p>", "p{}", str(html_path), str(css_path), True])
    assert list(result) == ["html_path", "css_path", "html", "css", "css_link_href", "css_link_media",
                            "css_link_injected", "css_link_preexisting"]
    assert result["html_path"] == str(html_path) and result["css_path"] == str(css_path)
    assert result["css"] == "p{}" and css_path.read_text() == "p{}"
    assert result["css_link_href"] == "site.css"
    assert result["css_link_media"] == "all"
    assert result["css_link_injected"] is True and result["css_link_preexisting"] is False
    assert '<link rel="stylesheet" href="site.css" media="all" /></head>' in result["html"]
    assert html_path.read_text() == result["html"]

    own = "<html><head><link rel=\"stylesheet\" href=o.css></head><body></body></html>"
    result = call(qw, engine, "emit_artifacts", [own, "", str(html_path), str(css_path), False])
    assert result["css_link_injected"] is False and result["css_link_preexisting"] is True
    assert result["html"] == own and html_path.read_text() == own


def test_emit_artifacts_required_link(qw, engine, tmp_path):
    call(qw, engine, "set_document_css_required", [True])
    html_path, css_path = tmp_path / "index.html", tmp_path / "site.css"
    with pytest.raises(ValueError, match="^document_css_required=True but document_css_href is missing$"):
        call(qw, engine, "emit_artifacts", ["<p>x</p>", "p{}", str(html_path), str(css_path), True])
    assert html_path.exists() and css_path.exists()


def test_logs_are_created_fresh(qw, tmp_path):
    debug, perf = tmp_path / "d.log", tmp_path / "p.log"
    debug.write_text("old debug\n")
    perf.write_text("old perf\n")
    engine = new_engine(qw, debug_log=True, debug_log_path=str(debug), perf_log_path=str(perf))
    assert debug.read_bytes() == b"" and perf.read_bytes() == b""
    debug.write_text("written later\n")
    call(qw, engine, "set_document_lang", ["en"])  # a rebuild truncates the logs again
    assert debug.read_bytes() == b""


def test_log_switches(qw, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    new_engine(qw, debug_log=False, debug_log_path=str(tmp_path / "never.log"), perf_log=True)
    assert not (tmp_path / "never.log").exists()
    assert (tmp_path / "quirewell_perf.log").read_bytes() == b""
    new_engine(qw, debug_log=True)
    assert (tmp_path / "quirewell_jit.log").exists()
    new_engine(qw, perf_log=False, perf_log_path=str(tmp_path / "by_path.log"))
    assert (tmp_path / "by_path.log").exists()


def test_debug_log_in_missing_directory(qw, tmp_path):
    perf = tmp_path / "perf.log"
    with pytest.raises(ValueError, match="^io error: No such file or directory$"):
        new_engine(qw, debug_log=True, debug_log_path=str(tmp_path / "missing" / "d.log"), perf_log_path=str(perf))
    assert not perf.exists()


def test_font_directories(qw, tmp_path):
    fonts = tmp_path / "fonts"
    (fonts / "sub").mkdir(parents=True)
    (fonts / "notes.txt").write_text("not a font")
    (fonts / "Broken.TTF").write_bytes(b"not a font at all")
    new_engine(qw, font_dirs=[str(fonts), str(tmp_path / "missing")], font_files=[str(fonts / "notes.txt")])


def test_debug_log_lines_parse_as_json(probe, tmp_path):
    text = "".join(chr(c) for c in range(0x20)) + "quote\" backslash\\ \u00e9 \U0001F600 \u2028"
    source = tmp_path / "text.txt"
    source.write_text(text, encoding="utf-8")
    log = tmp_path / "debug.log"
    probe("engine-debug-log", source, log)
    lines = log.read_bytes().split(b"\n")
    assert lines[-1] == b""
    records = [json.loads(line) for line in lines[:-1]]
    assert records[0] == {"type": "probe.text", text: text}
    numbers = records[1]
    assert numbers["nan"] is None and numbers["inf"] is None and numbers["neg_inf"] is None
    assert numbers["half"] == 0.5 and numbers["ms_inf"] is None and numbers["max"] == 2**64 - 1
    assert b'"ms":1.235' in lines[1]
    for code, record in enumerate(records[2:]):
        assert record == {"type": "probe.char", "code": code, "text": chr(code)}
        short = {9: b"\\t", 10: b"\\n", 13: b"\\r"}
        assert short.get(code, b"\\u00%02x" % code) in lines[2 + code]
    assert all(b" " not in line.replace(b"probe.", b"") for line in lines[1:-1])


def test_output_hash_matches_hashlib(probe, tmp_path):
    for size in [0, 1, 8191, 8192, 8193, 100000]:
        data = os.urandom(size)
        path = tmp_path / f"f{size}"
        path.write_bytes(data)
        digest = probe("engine-sha256-file", path).stdout
        assert digest == hashlib.sha256(data).hexdigest().encode()
        hash_path = tmp_path / f"h{size}"
        hash_path.write_text("old content that is longer than sixty-four characters " * 3)
        probe("engine-write-hash", path, hash_path)
        assert hash_path.read_bytes() == hashlib.sha256(data).hexdigest().encode()


def test_output_hash_errors(probe, tmp_path):
    done = probe("engine-sha256-file", tmp_path / "missing", check=False)
    assert done.returncode != 0
    assert b"failed to open output file for hashing: No such file or directory" in done.stderr
    source = tmp_path / "in"
    source.write_bytes(b"x")
    done = probe("engine-write-hash", source, tmp_path / "no" / "dir", check=False)
    assert b"failed to write deterministic hash file: No such file or directory" in done.stderr


def test_busy_engine_refuses_every_call(qw, engine):
    seen = []

    def inside():
        for name in ["PdfEngine.get_document_lang", "PdfEngine.no_such_method", "PdfEngine.set_document_lang"]:
            with pytest.raises(RuntimeError) as caught:
                qw._dispatch(engine, name, ["x"])
            seen.append(str(caught.value))
        return "done"

    assert qw._dispatch(engine, "PdfEngine.__qw_test_call_locked", [inside]) == "done"
    assert seen == ["Quirewell native object is already in use by another call"] * 3
    assert call(qw, engine, "get_document_lang") is None


def test_fault_poisons_only_that_engine(qw):
    poisoned, healthy = new_engine(qw), new_engine(qw)
    with pytest.raises(RuntimeError, match="^panic in QuireWell's native Python boundary$"):
        qw._dispatch(poisoned, "PdfEngine.__qw_test_fault", ())
    for name in ["PdfEngine.get_document_lang", "PdfEngine.unknown"]:
        with pytest.raises(RuntimeError, match="^Quirewell native object is unavailable after a previous panic$"):
            qw._dispatch(poisoned, name, ())
    assert call(qw, healthy, "get_document_lang") is None
    del poisoned  # a poisoned engine is freed like any other


def test_perf_log_hot_summary_on_rebuild_and_drop(qw, tmp_path):
    perf = tmp_path / "run.perf.log"
    engine = new_engine(qw, perf_log_path=str(perf))
    hot = tmp_path / "run_hot.log"
    assert not hot.exists()
    call(qw, engine, "set_document_lang", ["en"])  # the previous state's log is released
    assert hot.read_bytes() == b""
    hot.unlink()
    del engine
    assert hot.read_bytes() == b""


def test_report_shapes_of_page_data_and_glyph_reports(qw):
    engine = new_engine(qw)
    page_data, glyphs = qw._dispatch(engine, "PdfEngine.__qw_test_report_shapes", ())
    assert list(page_data) == ["page_count", "pages", "totals"]
    assert page_data["page_count"] == 3  # independent of the two scanned pages
    assert [page["page"] for page in page_data["pages"]] == [1, 2]
    first = page_data["pages"][0]
    assert list(first) == ["page", "names", "rows", "total"]
    assert first["names"] == {"op": "every", "value": ["a", "b"]}
    assert first["rows"] == {"op": "count", "value": 2}
    assert list(first["total"].items()) == [("op", "sum"), ("scale", 2), ("value", -1234), ("formatted", "-12.34")]
    second = page_data["pages"][1]
    assert second["names"] == {"op": "every", "value": []}
    assert second["rows"] == {"op": "count", "value": 0}
    assert second["total"]["formatted"] == "0.00"
    assert page_data["totals"]["total"] == {"op": "sum", "scale": 0, "value": 42, "formatted": "42"}

    assert glyphs == [
        {"codepoint": 0x41, "char": "A", "fonts_tried": [], "count": 1},
        {"codepoint": 128512, "char": "\U0001F600", "fonts_tried": ["Helvetica", "Symbol"], "count": 3},
    ]
    assert [list(item) for item in glyphs] == [["codepoint", "char", "fonts_tried", "count"]] * 2
