"""Page texts and file traces of existing PDF files: "extract_pdf_page_texts", "export_pdf_reading_order_trace",
"export_pdf_structure_trace" and "verify_pdf_ua_seed".

- Hand-written content streams give the chunks the operators make (font changes cut, TJ adjustments, quote
  operators, white space trimmed, UTF-8 counts).
- On the engine's own output, plain and tagged, and on the same files rewritten by qpdf with object streams,
  every page's words are the words pdftotext reads on that page, and the reading-order blocks hold the same words.
- The structure trace's counts equal a count of the raw bytes, its facts equal what pikepdf reads, and the UA
  gate fails an untagged file in mode "error" only.
- Hostile paths and files end in bounded time and memory: FIFO, /dev/zero, a directory, a Root that names itself,
  10,000 pages, deep Contents nesting, a Flate bomb and a 64 MB file.
"""

import collections
import os
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bounded import assert_bounded  # noqa: E402
from conftest import require_tool  # noqa: E402
from engine_options import new_engine  # noqa: E402
from pdf_corpus import classic_pdf, stream  # noqa: E402

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def one_page(tmp_path, content, name="page.pdf", extra_objects=None):
    """A one-page file showing `content` with fonts F1 and F2 (WinAnsi Helvetica)."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
           b" /Resources << /Font << /F1 5 0 R /F2 5 0 R >> >> >>",
        4: stream(content),
        5: FONT,
    }
    objects.update(extra_objects or {})
    path = tmp_path / name
    path.write_bytes(classic_pdf(objects)[0])
    return str(path)


CHUNK_CASES = [
    # (content, page text, chunk count, non-empty chunk count)
    (b"BT /F1 12 Tf (Hello) Tj ET BT /F2 12 Tf (World) Tj ET", "Hello\nWorld", 2, 2),
    (b"BT /F1 12 Tf [(A) -250 (B)] TJ ET", "A B", 1, 1),
    (b"BT /F1 12 Tf [(A) -50 (B)] TJ ET", "AB", 1, 1),
    (b"BT /F1 12 Tf (one) Tj (two) ' ET", "one\ntwo", 1, 1),
    (b"BT /F1 12 Tf (one) Tj 1 2 (two) \" ET", "one\ntwo", 1, 1),
    # Positioning never adds spaces or line breaks.
    (b"BT /F1 12 Tf (a) Tj 50 0 Td (b) Tj 0 -20 Td (c) Tj ET", "abc", 1, 1),
    # "Hello ", "   ", " World": three chunks, two of them non-empty once trimmed.
    (b"BT /F1 12 Tf (Hello ) Tj /F2 12 Tf (   ) Tj /F1 12 Tf ( World) Tj", "Hello\nWorld", 3, 2),
    # A Tf whose operand is no name clears the font: the bytes then read as a PDF text string.
    (b"BT 12 12 Tf (plain) Tj ET", "plain", 1, 1),
    (b"0 0 m 10 10 l S", "", 0, 0),
]


@pytest.mark.parametrize("content, text, chunks, non_empty", CHUNK_CASES, ids=[str(i) for i in range(len(CHUNK_CASES))])
def test_chunks_follow_the_text_operators(qw, tmp_path, content, text, chunks, non_empty):
    path = one_page(tmp_path, content)
    report = qw._dispatch(None, "extract_pdf_page_texts", (path,))
    assert report["ok"] and report["warnings"] == []
    (page,) = report["pages"]
    assert (page["page_index"], page["page"]) == (0, 1)
    assert (page["text"], page["chunk_count"], page["non_empty_chunk_count"]) == (text, chunks, non_empty)
    assert page["char_count"] == len(text.encode())
    assert report["summary"] == {"page_count": 1, "non_empty_pages": int(bool(text)),
                                 "total_chars": len(text.encode())}
    trace = qw._dispatch(None, "export_pdf_reading_order_trace", (path,))
    (traced,) = trace["pages"]
    assert (traced["width"], traced["height"]) == (None, None)
    assert "\n".join(b["text"] for b in traced["blocks"]) == text
    assert traced["block_count"] == non_empty == trace["summary"]["total_blocks"]


def test_report_shapes_counts_and_unreadable_files(qw, tmp_path):
    path = one_page(tmp_path, b"BT /F1 12 Tf (\xe9) Tj ET")  # WinAnsi e acute: two UTF-8 bytes
    report = qw._dispatch(None, "extract_pdf_page_texts", (path,))
    assert list(report) == ["schema", "schema_version", "pdf_path", "extractor", "generated_at_unix_ms", "ok",
                            "pages", "summary", "warnings"]
    assert report["schema"] == "quirewell.pdf.page_text_extract.v1" and report["pdf_path"] == path
    assert report["pages"][0]["text"] == "\u00e9" and report["pages"][0]["char_count"] == 2
    trace = qw._dispatch(None, "export_pdf_reading_order_trace", (path,))
    assert list(trace) == ["schema", "schema_version", "seed_only", "pdf_path", "generated_at_unix_ms", "extractor",
                           "ok", "pages", "summary", "warnings"]
    assert list(trace["pages"][0]) == ["page_index", "page", "width", "height", "block_count", "blocks"]

    missing = str(tmp_path / "missing.pdf")
    for name in ("extract_pdf_page_texts", "export_pdf_reading_order_trace"):
        failed = qw._dispatch(None, name, (missing,))
        assert failed["ok"] is False and failed["pages"] == []
        assert [w["code"] for w in failed["warnings"]] == ["PDF_PARSE_ERROR"]
        assert failed["warnings"][0]["message"].startswith("I/O error: ")
    with pytest.raises(ValueError, match="^failed to read pdf: "):
        qw._dispatch(None, "export_pdf_structure_trace", (missing,))
    with pytest.raises(ValueError, match="^failed to read pdf: "):
        qw._dispatch(None, "verify_pdf_ua_seed", (missing, "error"))

    # A page whose content cannot be decoded keeps its entry, with one warning naming the page.
    broken = one_page(tmp_path, b"", "broken.pdf",
                      {4: b"<< /Length 3 /Filter /FlateDecode >>\nstream\nabc\nendstream"})
    report = qw._dispatch(None, "extract_pdf_page_texts", (broken,))
    assert report["ok"] and report["pages"][0]["chunk_count"] == 1 and report["pages"][0]["text"] == ""
    assert [(w["code"], w["page"]) for w in report["warnings"]] == [("PAGE_TEXT_CHUNK_ERROR", 1)]
    trace = qw._dispatch(None, "export_pdf_reading_order_trace", (broken,))
    assert trace["warnings"][0]["code"] == "READING_TRACE_CHUNK_ERROR"
    assert trace["warnings"][0]["message"].startswith("page 1: ")


@pytest.fixture(scope="module")
def engine_files(qw, tmp_path_factory):
    """Engine renders (standard fonts untagged; DejaVu subsets under pdfua1) and their object-stream rewrites."""
    if not DEJAVU.exists():
        pytest.skip("DejaVu Sans is not installed")
    qpdf = require_tool("qpdf")
    tmp = tmp_path_factory.mktemp("page-texts")
    body = "".join(
        f"<h2>Section {i}</h2><p>Invoice line {i}: delivery of paper, toner and staples to the north office, "
        f"billed monthly and payable within thirty days of receipt.</p>"
        for i in range(30)
    )
    html = f"<h1>Quarterly report</h1>{body}<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Paper</td><td>12.50</td></tr></table>"
    files = {}
    for label, profile, css in (("plain", None, ""), ("tagged", "pdfua1", "body{font-family:'DejaVu Sans'}")):
        engine = new_engine(qw, pdf_profile=profile, document_title="Quarterly report", document_lang="en")
        if profile:
            bundle = qw._dispatch(None, "AssetBundle.new", ())
            qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU), "font", None, False, False))
            qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        path = tmp / f"{label}.pdf"
        path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
        files[label] = path
        rewritten = tmp / f"{label}-objstm.pdf"
        subprocess.run([qpdf, "--object-streams=generate", str(path), str(rewritten)], check=True)
        files[f"{label}-objstm"] = rewritten
    return files


@pytest.mark.parametrize("name", ["plain", "plain-objstm", "tagged", "tagged-objstm"])
def test_page_words_match_pdftotext(qw, engine_files, name):
    pdftotext = require_tool("pdftotext")
    path = str(engine_files[name])
    report = qw._dispatch(None, "extract_pdf_page_texts", (path,))
    trace = qw._dispatch(None, "export_pdf_reading_order_trace", (path,))
    assert report["ok"] and trace["ok"] and report["warnings"] == [] == trace["warnings"]
    assert report["summary"]["page_count"] >= 2
    for page, traced in zip(report["pages"], trace["pages"], strict=True):
        n = str(page["page"])
        theirs = subprocess.run([pdftotext, "-f", n, "-l", n, path, "-"], capture_output=True, text=True,
                                check=True).stdout.split()
        assert collections.Counter(page["text"].split()) == collections.Counter(theirs), f"page {n}"
        blocks = " ".join(b["text"] for b in traced["blocks"]).split()
        assert collections.Counter(blocks) == collections.Counter(theirs), f"page {n}"


@pytest.mark.parametrize("name", ["plain", "plain-objstm", "tagged", "tagged-objstm"])
def test_structure_trace_counts_raw_bytes_and_reads_the_catalog(qw, engine_files, name):
    pikepdf = pytest.importorskip("pikepdf")
    path = engine_files[name]
    data = path.read_bytes()
    trace = qw._dispatch(None, "export_pdf_structure_trace", (str(path),))
    assert trace["ok"] and trace["seed_only"] is True and trace["warnings"] == []

    def overlapping(token):
        return sum(1 for i in range(len(data)) if data.startswith(token, i))

    expected = {t: overlapping(b"/" + t.encode()) for t in trace["token_counts"]}
    assert list(expected) == ["StructTreeRoot", "StructElem", "MarkInfo", "Marked", "MCID", "Alt", "ActualText",
                              "Figure", "Table", "TH", "TD", "TR"]
    assert trace["token_counts"] == expected
    with pikepdf.open(path) as pdf:
        mark_info = pdf.Root.get("/MarkInfo")
        facts = {
            "bytes_len": len(data),
            "struct_tree_root_present": "/StructTreeRoot" in pdf.Root,
            "mark_info_present": mark_info is not None,
            "marked_true_present": mark_info is not None and mark_info.get("/Marked") is True,
            "lang_token_present": "/Lang" in pdf.Root,
            "title_token_present": "/Title" in pdf.docinfo,
        }
    assert trace["summary"] == facts
    assert facts["struct_tree_root_present"] == name.startswith("tagged")


@pytest.mark.parametrize("mode, ok", [("error", False), ("ERROR", False), (" error\n", False), ("warn", True)])
def test_ua_gate_fails_an_untagged_file_only_in_error_mode(qw, engine_files, mode, ok):
    untagged = qw._dispatch(None, "verify_pdf_ua_seed", (str(engine_files["plain"]), mode))
    assert untagged["schema"] == "quirewell.pdf.ua_seed_verify.v1" and untagged["mode"] == mode
    assert [c["verdict"] for c in untagged["checks"]] == ["fail", "fail", "fail", "pass", "pass", "pass",
                                                          "manual_needed"]
    assert untagged["ok"] is ok and untagged["gate"] == {"ok": ok, "critical_fail_count": 3, "nonpass_count": 4,
                                                         "mode": mode}
    tagged = qw._dispatch(None, "verify_pdf_ua_seed", (str(engine_files["tagged"]), mode))
    assert tagged["ok"] is True and [c["verdict"] for c in tagged["checks"]] == ["pass"] * 7
    assert (tagged["gate"]["critical_fail_count"], tagged["gate"]["nonpass_count"]) == (0, 0)
    assert list(tagged["checks"][0]) == ["id", "verdict", "severity", "critical", "message"]
    assert tagged["checks"][5]["evidence"]["extractor"] == "pdf_content_stream_seed"
    assert tagged["checks"][6]["evidence"] == {"extractor": "pdf_raw_bytes_seed", "struct_tree_root_present": True,
                                               "marked_true_present": True}
    assert list(tagged["tooling"]) == ["audit_contract_id", "audit_contract_version", "audit_contract_fingerprint"]
    assert tagged["tooling"]["audit_contract_fingerprint"].startswith("sha256:")


def catalog_file(tmp_path, name, catalog, extra=None, trailer=b"/Root 1 0 R"):
    objects = {1: catalog, 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}
    objects.update(extra or {})
    path = tmp_path / name
    path.write_bytes(classic_pdf(objects, trailer=trailer)[0])
    return str(path)


def test_structure_facts_of_hand_written_catalogs(qw, tmp_path):
    cases = [
        # (catalog, extra objects, trailer, (mark_info, marked_true), ok)
        (b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>", None, b"/Root 1 0 R", (True, True), True),
        (b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked /true >> >>", None, b"/Root 1 0 R", (True, False), True),
        (b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked 4 0 R >> >>", {4: b"true"}, b"/Root 1 0 R",
         (True, False), True),
        (b"<< /Type /Catalog /Pages 2 0 R /MarkInfo 4 0 R >>", {4: b"<< /Marked false >>"}, b"/Root 1 0 R",
         (True, False), True),
        # A dangling Root in a file without a catalog to repair it with.
        (b"<< /Pages 2 0 R >>", None, b"/Root 9 0 R", (False, False), False),
    ]
    for i, (catalog, extra, trailer, marks, ok) in enumerate(cases):
        path = catalog_file(tmp_path, f"c{i}.pdf", catalog, extra, trailer)
        trace = qw._dispatch(None, "export_pdf_structure_trace", (path,))
        assert trace["ok"] is ok, i
        assert (trace["summary"]["mark_info_present"], trace["summary"]["marked_true_present"]) == marks, i
        if not ok:
            assert trace["warnings"] == [{"code": "PDF_PARSE_ERROR", "message": "missing PDF object 9 0"}]
            assert not any(v for k, v in trace["summary"].items() if k != "bytes_len")
            ua = qw._dispatch(None, "verify_pdf_ua_seed", (path, "error"))
            assert [w["code"] for w in ua["warnings"]] == ["PDF_PARSE_ERROR"] and ua["ok"] is False
    tiny = tmp_path / "tiny.pdf"
    tiny.write_bytes(b"%P")
    trace = qw._dispatch(None, "export_pdf_structure_trace", (str(tiny),))
    assert trace["ok"] is False and set(trace["token_counts"].values()) == {0} and trace["summary"]["bytes_len"] == 2
    ua = qw._dispatch(None, "verify_pdf_ua_seed", (str(tiny), "warn"))
    assert ua["ok"] is True and [w["code"] for w in ua["warnings"]] == ["PDF_PARSE_ERROR", "PDF_PARSE_ERROR"]


def chained_contents(tmp_path, name, hops):
    """A page whose Contents reaches its stream through `hops` references (each object names the next)."""
    chain = {1000 + i: b"%d 0 R" % (1001 + i) for i in range(hops - 2)}
    chain[1000 + hops - 2] = b"4 0 R"
    return one_page(tmp_path, b"BT /F1 12 Tf (deep) Tj ET", name,
                    {3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 1000 0 R"
                        b" /Resources << /Font << /F1 5 0 R >> >> >>", **chain})


def test_contents_nesting_limit(qw, tmp_path):
    ok = qw._dispatch(None, "extract_pdf_page_texts", (chained_contents(tmp_path, "n256.pdf", 256),))
    assert ok["pages"][0]["text"] == "deep" and ok["warnings"] == []
    deep = qw._dispatch(None, "extract_pdf_page_texts", (chained_contents(tmp_path, "n257.pdf", 257),))
    assert deep["pages"][0]["text"] == ""
    assert "content reference nesting limit exceeded" in deep["warnings"][0]["message"]


HOSTILE_SETUP = """
import os, sys, zlib
sys.path.insert(0, {tests!r})
from pdf_corpus import classic_pdf, stream
path = {path!r}
kind = {kind!r}
font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
if kind == "fifo":
    os.mkfifo(path)
elif kind == "directory":
    os.mkdir(path)
elif kind == "self_root":
    open(path, "wb").write(classic_pdf({{1: b"1 0 R"}})[0])
elif kind == "pages":
    n = 10_000
    objects = {{1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: stream(b"BT /F1 9 Tf (p) Tj ET"), 4: font}}
    objects[2] = b"<< /Type /Pages /Count %d /Kids [" % n + b" ".join(b"%d 0 R" % (10 + i) for i in range(n)) + b"] >>"
    for i in range(n):
        objects[10 + i] = b"<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources << /Font << /F1 4 0 R >> >> >>"
    open(path, "wb").write(classic_pdf(objects)[0])
elif kind == "bomb":
    # 640 MiB of spaces once inflated (past the filter's 512 MiB cap), compressed a block at a time at level 1.
    packer = zlib.compressobj(1)
    block = b" " * (1 << 24)
    bomb = packer.compress(b"BT /F1 9 Tf (x) Tj ET ") + b"".join(packer.compress(block) for _ in range(40))
    bomb += packer.flush()
    objects = {{1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                3: b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                4: b"<< /Length %d /Filter /FlateDecode >>\\nstream\\n" % len(bomb) + bomb + b"\\nendstream", 5: font}}
    open(path, "wb").write(classic_pdf(objects)[0])
elif kind == "large":
    filler = b"% " + b"padding " * 8_000_000 + b"\\n"
    objects = {{1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                3: b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                4: stream(b"BT /F1 9 Tf (big) Tj ET"), 5: font}}
    data = classic_pdf(objects, header=filler)[0]
    open(path, "wb").write(data)
"""

HOSTILE_CALL = """
for name in ("extract_pdf_page_texts", "export_pdf_reading_order_trace"):
    report = qw._dispatch(None, name, (path,))
    print(name, report["ok"], report["summary"]["page_count"], [w["code"] for w in report["warnings"]][:1])
for name, items in (("export_pdf_structure_trace", (path,)), ("verify_pdf_ua_seed", (path, "error"))):
    try:
        report = qw._dispatch(None, name, items)
        print(name, report["ok"])
    except ValueError as error:
        print(name, str(error).split(":")[0])
"""

HOSTILE_CASES = {
    # kind: (path, expected stdout)
    "fifo": ("fifo", "extract_pdf_page_texts False 0 ['PDF_PARSE_ERROR']\n"
                     "export_pdf_reading_order_trace False 0 ['PDF_PARSE_ERROR']\n"
                     "export_pdf_structure_trace failed to read pdf\nverify_pdf_ua_seed failed to read pdf\n"),
    "directory": ("dir", "extract_pdf_page_texts False 0 ['PDF_PARSE_ERROR']\n"
                         "export_pdf_reading_order_trace False 0 ['PDF_PARSE_ERROR']\n"
                         "export_pdf_structure_trace failed to read pdf\nverify_pdf_ua_seed failed to read pdf\n"),
    "self_root": ("self.pdf", None),
    "pages": ("pages.pdf", "extract_pdf_page_texts True 10000 []\nexport_pdf_reading_order_trace True 10000 []\n"
                           "export_pdf_structure_trace True\nverify_pdf_ua_seed False\n"),
    "bomb": ("bomb.pdf", None),
    "large": ("large.pdf", "extract_pdf_page_texts True 1 []\nexport_pdf_reading_order_trace True 1 []\n"
                           "export_pdf_structure_trace True\nverify_pdf_ua_seed False\n"),
}


@pytest.mark.parametrize("kind", list(HOSTILE_CASES))
def test_hostile_paths_and_files_stay_bounded(tmp_path, kind):
    name, expected = HOSTILE_CASES[kind]
    setup = HOSTILE_SETUP.format(tests=str(Path(__file__).resolve().parent), path=str(tmp_path / name), kind=kind)
    done = assert_bounded(setup, HOSTILE_CALL, memory_mb=1536, cpu_seconds=60)
    if expected is not None:
        assert done.stdout == expected
    assert "Traceback" not in done.stderr


def test_dev_zero_is_refused_at_once(qw):
    report = qw._dispatch(None, "extract_pdf_page_texts", ("/dev/zero",))
    assert report["ok"] is False and "not a regular file" in report["warnings"][0]["message"]
    with pytest.raises(ValueError, match="^failed to read pdf: PDF path is not a regular file"):
        qw._dispatch(None, "export_pdf_structure_trace", ("/dev/zero",))
