"""The PDF reader judged by qpdf and pikepdf: qw-probe pdf-dump against pikepdf's and qpdf's view of the same
files, damaged files through the repair path, and the finalize tail (pdf-resave) checked by qpdf --check."""

import base64
import json
import re
import shutil
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pdf_corpus  # noqa: E402

pikepdf = pytest.importorskip("pikepdf", reason="pikepdf is not installed")
np = pytest.importorskip("numpy", reason="numpy is not installed")

# Keys of a cross-reference stream's dictionary that describe the stream, never the document.
STREAM_TRAILER_KEYS = {"F", "W", "DL", "Type", "Index", "Length", "Filter", "FFilter", "DecodeParms", "FDecodeParms"}


@pytest.fixture(scope="session")
def corpus(tmp_path_factory, probe):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    if not Path(pdf_corpus.ENGINE_FONT).exists():
        pytest.skip(f"{pdf_corpus.ENGINE_FONT} is not installed")
    return pdf_corpus.shared_corpus(tmp_path_factory, probe)


ENGINE_BASES = [pdf_corpus.engine_name(p, v) for p, v in pdf_corpus.ENGINE_SAMPLES]
CORPUS_NAMES = [
    f"{base}{suffix}"
    for base in ("hand-values", "hand-tree", "pikepdf-made", *ENGINE_BASES)
    for suffix in [""] + [f"-{mode}" for mode in pdf_corpus.QPDF_MODES]
] + ["hybrid-xrefstm", "incremental-prev", "incremental-xrefstm-prev"]


def dump(probe, path):
    return json.loads(probe("pdf-dump", path).stdout)


def latin1(text):
    return text.encode("latin-1")


def name_bytes(pike_name):
    """The bytes of a name as pikepdf and qpdf --json show it: decoded, after the slash."""
    return str(pike_name)[1:].encode("utf-8", "surrogateescape")


def same_value(ours, theirs, where, top=False):
    """Compares one dumped value with pikepdf's object; `top` is an indirect object's own value."""
    if not top and isinstance(theirs, pikepdf.Object) and theirs.is_indirect:
        assert isinstance(ours, dict) and "ref" in ours, where
        assert tuple(ours["ref"]) == theirs.objgen, where
        return
    if ours is None:
        assert theirs is None or (isinstance(theirs, pikepdf.Object) and theirs._type_name == "null"), where
    elif isinstance(ours, bool):
        assert theirs is ours or bool(theirs) is ours, where
    elif isinstance(ours, int):
        assert int(theirs) == ours and not isinstance(theirs, float), where
    elif isinstance(ours, list):
        assert len(theirs) == len(ours), where
        for i, (a, b) in enumerate(zip(ours, theirs)):
            same_value(a, b, f"{where}[{i}]")
    elif "real" in ours:
        assert np.float32(float(theirs)) == np.float32(ours["real"]), where
    elif "name" in ours:
        assert name_bytes(theirs) == latin1(ours["name"]), where
    elif "string" in ours:
        assert bytes(theirs) == latin1(ours["string"]), where
    elif "dict" in ours:
        same_dict(ours["dict"], theirs, where)
    elif "stream" in ours:
        same_dict(ours["stream"], theirs.stream_dict, where, stream=True)
        if ours["data"] is not None:
            assert base64.b64decode(ours["data"]) == theirs.read_bytes(), where
    elif "ref" in ours:
        pytest.fail(f"{where}: a direct value where we read a reference")
    else:
        pytest.fail(f"{where}: unknown dump form {ours!r}")


def without_nulls(ours):
    """qpdf treats a dictionary entry whose value is null as absent; the reader keeps it as written."""
    return {k: v for k, v in ours.items() if v is not None}


def same_dict(ours, theirs, where, stream=False):
    ours = without_nulls(ours)
    their_keys = {name_bytes(k): k for k in theirs.keys()}
    assert set(their_keys) == {latin1(k) for k in ours}, where
    for key, value in ours.items():
        if stream and key == "Length":
            continue  # qpdf reports the resolved length where the file has a reference
        same_value(value, theirs[their_keys[latin1(key)]], f"{where}/{key}")


@pytest.mark.parametrize("name", CORPUS_NAMES)
def test_dump_equals_pikepdf(probe, corpus, name):
    path = corpus[name]
    ours = dump(probe, path)
    # pikepdf pushes inherited attributes (MediaBox, Resources) from page-tree nodes into the pages when it
    # opens a file, adding objects for them; page-tree nodes are therefore compared with qpdf --json below.
    with pikepdf.open(path) as pdf:
        assert ours["version"] == pdf.pdf_version
        for entry in ours["objects"]:
            node_type = entry["value"].get("dict", {}).get("Type", {}) if isinstance(entry["value"], dict) else {}
            if node_type in ({"name": "Page"}, {"name": "Pages"}):
                continue
            same_value(entry["value"], pdf.get_object(tuple(entry["id"])), f"object {entry['id']}", top=True)
        # Trailer keys and values (qpdf keeps a cross-reference stream's own keys; the reader drops them).
        their_trailer = {name_bytes(k).decode(): k for k in pdf.trailer.keys()}
        expected = {k for k in their_trailer if k not in STREAM_TRAILER_KEYS} - {"Prev", "XRefStm"}
        assert set(ours["trailer"]) - {"Prev", "XRefStm"} == expected
        for key in expected:
            same_value(ours["trailer"][key], pdf.trailer[their_trailer[key]], f"trailer/{key}")
    with pikepdf.open(path) as pdf:
        assert [tuple(p) for p in ours["pages"]] == [page.objgen for page in pdf.pages]


def qpdf_json_value(value):
    """qpdf --json v2 syntax into the dump's form (strings stay tagged for a separate comparison)."""
    if isinstance(value, str):
        if re.fullmatch(r"\d+ \d+ R", value):
            n, g, _ = value.split()
            return {"ref": [int(n), int(g)]}
        if value.startswith("/"):
            return {"name": name_bytes(value).decode("latin-1")}
        return {"qpdf_string": value}
    if isinstance(value, list):
        return [qpdf_json_value(v) for v in value]
    if isinstance(value, dict):
        return {"dict": {name_bytes(k).decode("latin-1"): qpdf_json_value(v) for k, v in value.items()}}
    if isinstance(value, float):
        return {"real": value}
    return value


def same_as_qpdf(ours, theirs, where):
    if isinstance(theirs, dict) and "qpdf_string" in theirs:
        text = theirs["qpdf_string"]
        raw = latin1(ours["string"])
        if text.startswith("b:"):
            assert raw == bytes.fromhex(text[2:]), where
        else:
            assert text.startswith("u:"), where
            if raw.startswith(b"\xfe\xff"):
                assert raw[2:].decode("utf-16-be") == text[2:], where
            else:
                # qpdf writes a string as text when PDFDocEncoding reads it (a random /ID can happen to), and
                # PDFDocEncoding differs from Latin-1 at 0x18-0x1F and 0x80-0x9F.
                from pypdf._codecs import _pdfdoc_encoding

                assert "".join(_pdfdoc_encoding[b] for b in raw) == text[2:], where
    elif isinstance(theirs, dict) and "real" in theirs:
        assert np.float32(ours["real"]) == np.float32(theirs["real"]), where
    elif isinstance(theirs, dict) and "dict" in theirs:
        mine = without_nulls(ours["dict"])
        assert set(mine) == set(theirs["dict"]), where
        for k in theirs["dict"]:
            same_as_qpdf(mine[k], theirs["dict"][k], f"{where}/{k}")
    elif isinstance(theirs, list):
        assert len(ours) == len(theirs), where
        for i, (a, b) in enumerate(zip(ours, theirs)):
            same_as_qpdf(a, b, f"{where}[{i}]")
    else:
        assert ours == theirs, where


@pytest.mark.parametrize("name", CORPUS_NAMES)
def test_dump_equals_qpdf_json(probe, corpus, name):
    path = corpus[name]
    ours = {tuple(o["id"]): o["value"] for o in dump(probe, path)["objects"]}
    done = subprocess.run(
        ["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=none", str(path)], capture_output=True
    )
    assert done.returncode in (0, 3), done.stderr
    objects = json.loads(done.stdout)["qpdf"][1]
    theirs = {}
    for key, value in objects.items():
        if key == "trailer":
            continue
        n, g, _ = key[4:].split()
        theirs[(int(n), int(g))] = value
    assert set(ours) == set(theirs)
    for oid, value in theirs.items():
        if "stream" in value:
            same_as_qpdf({"dict": ours[oid]["stream"]}, qpdf_json_value(value["stream"]["dict"]), f"stream {oid}")
        else:
            same_as_qpdf(ours[oid], qpdf_json_value(value["value"]), f"object {oid}")


def damage(data, kind):
    """One kind of damage applied to a classic file."""
    start = data.rindex(b"startxref")
    xref = int(data[start + 9 :].split()[0])
    if kind == "wrong-offsets":
        # Object 1's entry (after "xref", the subsection head and the free entry) points at byte 3.
        table = bytearray(data)
        entry = data.index(b"\n", data.index(b"\n", xref) + 1) + 1 + 20
        table[entry : entry + 10] = b"%010d" % 3
        return bytes(table)
    if kind == "truncated-xref":
        return data[: xref + 40] + b"\n%%EOF\n"
    if kind == "missing-startxref":
        return data[:start]
    if kind == "prev-loop":
        trailer = data.rindex(b"trailer")
        return data[:trailer] + b"trailer\n<< /Size 99 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (xref, xref)
    if kind == "no-length":
        return re.sub(rb"/Length \d+", b"", data)
    if kind == "startxref-mid-line":
        return data[:start] + b"startxref\n%d\n%%%%EOF\n" % (xref + 7)
    raise AssertionError(kind)


DAMAGE = ["wrong-offsets", "truncated-xref", "missing-startxref", "prev-loop", "no-length", "startxref-mid-line"]


@pytest.mark.parametrize("kind", DAMAGE)
@pytest.mark.parametrize(
    "base", ["hand-values-uncompressed", "hand-tree-classic", "pikepdf-made-qdf", "engine-tagged-1.7-classic"]
)
def test_damaged_files_load_with_pikepdfs_page_count(probe, corpus, tmp_path, base, kind):
    path = tmp_path / f"{base}-{kind}.pdf"
    path.write_bytes(damage(corpus[base].read_bytes(), kind))
    with pikepdf.open(path) as pdf:
        expected = len(pdf.pages)
    assert expected > 0
    assert len(dump(probe, path)["pages"]) == expected


@pytest.mark.parametrize("name", CORPUS_NAMES)
def test_resave_outputs_pass_qpdf_check(probe, corpus, tmp_path, name):
    source = corpus[name]
    target = tmp_path / f"resaved-{name}.pdf"
    probe("pdf-resave", source, target)
    check = subprocess.run(["qpdf", "--check", str(target)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, (check.stdout, check.stderr)
    resaved = dump(probe, target)
    numbers = [o["id"][0] for o in resaved["objects"]]
    assert numbers == list(range(1, len(numbers) + 1))
    assert all(o["id"][1] == 0 for o in resaved["objects"])
    with pikepdf.open(source) as before, pikepdf.open(target) as after:
        assert len(before.pages) == len(after.pages)
        for page_before, page_after in zip(before.pages, after.pages):
            # The reader holds reals as 32-bit floats and writes them back with seven decimals: 841.89 comes
            # back as 841.8900146, the same float.
            assert [np.float32(float(v)) for v in page_before.mediabox] == [
                np.float32(float(v)) for v in page_after.mediabox
            ]
            assert _content(page_before) == _content(page_after)


def _content(page):
    contents = page.obj.get("/Contents")
    if contents is None:
        return b""
    if isinstance(contents, pikepdf.Array):
        return b"\n".join(c.read_bytes() for c in contents)
    return contents.read_bytes()


def test_resave_replaces_the_target_and_keeps_it_on_failure(probe, corpus, tmp_path):
    target = tmp_path / "out.pdf"
    target.write_bytes(b"old")
    probe("pdf-resave", corpus["hand-tree"], target)
    assert target.read_bytes().startswith(b"%PDF-1.4\n")
    # A directory that does not exist: an I/O error, nothing written.
    done = probe("pdf-resave", corpus["hand-tree"], tmp_path / "missing" / "x.pdf", check=False)
    assert done.returncode != 0 and b"I/O error: " in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.pdf"]


def xref_section(data):
    """(startxref keyword offset, start of the last cross-reference section, its end) of an undamaged file."""
    start = data.rindex(b"startxref")
    xref = int(data[start + 9 :].split()[0])
    if data[xref : xref + 4] == b"xref":
        return start, xref, data.index(b"startxref", xref)
    return start, xref, data.index(b"endobj", xref) + len(b"endobj")


def blank(data, begin, end):
    """Spaces over data[begin:end], so no other offset moves."""
    return data[:begin] + b" " * (end - begin) + data[end:]


def damage_copy(data, kind):
    """One kind of damage of a whole file, for classic tables and cross-reference streams alike."""
    start, xref, end = xref_section(data)
    classic = data[xref : xref + 4] == b"xref"
    if kind == "truncated-90":
        return data[: len(data) * 9 // 10]
    if kind == "truncated-50":
        return data[: len(data) // 2]
    if kind == "startxref-moved":
        return data[:start] + b"startxref\n%d\n%%%%EOF\n" % (xref + 7)
    if kind == "startxref-removed":
        return data[:start]
    if kind == "offsets-shifted":
        # Ten bytes after the header move every object; startxref still finds the section, whose entries miss.
        head = data.index(b"\n", data.index(b"\n") + 1) + 1
        moved = data[:head] + b"% padding\n" + data[head:]
        return moved[: moved.rindex(b"startxref")] + b"startxref\n%d\n%%%%EOF\n" % (xref + 10)
    if kind == "trailer-removed":
        if classic:
            return blank(data, data.index(b"trailer", xref), start)
        # A cross-reference stream's dictionary is the trailer: its Root goes.
        root = re.compile(rb"/Root\s*\d+\s+\d+\s+R").search(data, xref)
        return blank(data, root.start(), root.end())
    if kind == "xref-removed":
        return blank(data, xref, data.index(b"trailer", xref) if classic else end)
    if kind == "xref-and-trailer-removed":
        return blank(data, xref, start)
    raise AssertionError(kind)


DAMAGED_COPIES = [
    "truncated-90", "truncated-50", "startxref-moved", "startxref-removed", "offsets-shifted", "trailer-removed",
    "xref-removed", "xref-and-trailer-removed",
]


def qpdf_check(path):
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    return check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout + check.stderr


@pytest.mark.parametrize("kind", DAMAGED_COPIES)
@pytest.mark.parametrize(
    "base", ["engine-tagged-1.7-classic", "engine-tagged-1.7-objstm", "hand-tree-classic", "hand-tree-objstm"]
)
def test_damaged_copies_keep_their_root(probe, corpus, tmp_path, base, kind):
    """Damaged copies of a classic file and of a file with cross-reference streams recover their /Root wherever
    libqpdf does (here: always), keep the pages it finds, and resave into files qpdf --check accepts."""
    path = tmp_path / f"{base}-{kind}.pdf"
    path.write_bytes(damage_copy(corpus[base].read_bytes(), kind))
    ours = dump(probe, path)
    assert "Root" in ours["trailer"], ours["warnings"]
    try:
        with pikepdf.open(path) as pdf:
            theirs = ("/Root" in pdf.trailer, len(pdf.pages))
    except pikepdf.PdfError:
        theirs = None  # libqpdf gives up on the file (it finds no trailer in most copies with streams)
    if theirs is not None:
        assert theirs == (True, len(ours["pages"]))
    with pikepdf.open(corpus[base]) as pdf:
        assert len(ours["pages"]) == len(pdf.pages)

    target = tmp_path / "resaved.pdf"
    probe("pdf-resave", path, target)
    ok, report = qpdf_check(target)
    assert ok, report
    with pikepdf.open(target) as pdf:
        assert "/Root" in pdf.trailer and len(pdf.pages) == len(ours["pages"])


def sound_pdf(content_object=None, extra=None):
    """Two pages; page 1 draws stream 4 (or `content_object`); `extra` adds objects no page uses."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        4: content_object or pdf_corpus.stream(CONTENT),
        5: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        **(extra or {}),
    }
    return pdf_corpus.classic_pdf(objects)


CONTENT = b"BT /F1 12 Tf 72 100 Td (Hello) Tj ET\n" * 3


def with_length(length):
    return sound_pdf(b"<< /Length %d >>\nstream\n" % length + CONTENT + b"\nendstream")[0]


def entry_moved(number, delta):
    data, _, xref = sound_pdf()
    entry = data.index(b"\n", data.index(b"\n", xref) + 1) + 1 + 20 * number
    return data[:entry] + b"%010d" % (int(data[entry : entry + 10]) + delta) + data[entry + 10 :]


def object_stream_pdf(packed, corrupt=False):
    """Catalog, page tree and content as plain objects; `packed` (unused objects) in object stream 9, indexed
    by cross-reference stream 10. `corrupt` overwrites the stream's deflate data after its zlib header."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    direct = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        4: pdf_corpus.stream(CONTENT),
    }
    offsets = {}
    for number, body in direct.items():
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    header = body = b""
    for number in sorted(packed):
        header += b"%d %d " % (number, len(body))
        body += packed[number] + b"\n"
    data = zlib.compress(header + body)
    if corrupt:
        data = data[:2] + b"\xff" * (len(data) - 2)
    offsets[9] = len(out)
    out += b"9 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
        len(packed), len(header), len(data)
    ) + data + b"\nendstream\nendobj\n"
    offsets[10] = len(out)
    rows = [
        (1, offsets[n], 0) if n in offsets else (2, 9, sorted(packed).index(n)) if n in packed else (0, 0, 0)
        for n in range(11)
    ]
    out += pdf_corpus.xref_stream_object(10, rows, (1, 4, 2), 11, b" /Root 1 0 R")
    out += b"startxref\n%d\n%%%%EOF\n" % offsets[10]
    return bytes(out)


CORRUPT_FILES = {
    "length-shorter": lambda: with_length(10),
    "length-zero": lambda: with_length(0),
    "length-longer": lambda: with_length(len(CONTENT) + 30),
    "length-past-the-end": lambda: with_length(999999),
    "offset-plus-3": lambda: entry_moved(3, 3),
    "offset-minus-5": lambda: entry_moved(4, -5),
    "corrupt-flate-unused": lambda: sound_pdf(
        extra={6: b"<< /Length 20 /Filter /FlateDecode >>\nstream\nx\x9c" + b"\xff" * 18 + b"\nendstream"}
    )[0],
    "nested-array-unused": lambda: sound_pdf(extra={6: b"[" * 1000 + b"]" * 1000})[0],
    "nested-dict-unused": lambda: sound_pdf(extra={6: b"<< /A " * 1000 + b">>" * 1000})[0],
    "objstm-corrupt-flate-unused": lambda: object_stream_pdf({6: b"(unused)", 7: b"[1 2 3]"}, corrupt=True),
    "objstm-nested-unused": lambda: object_stream_pdf({6: b"[" * 1000 + b"]" * 1000, 7: b"(kept)"}),
}


@pytest.mark.parametrize("name", CORRUPT_FILES)
def test_corrupt_files_load_with_qpdfs_page_count(probe, tmp_path, name):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(CORRUPT_FILES[name]())
    npages = subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True)
    assert npages.returncode in (0, 3), npages.stderr
    ours = dump(probe, path)
    assert len(ours["pages"]) == int(npages.stdout)
    assert ours["warning_count"] >= 1 or name.startswith("corrupt-flate"), ours["warnings"]
    with pikepdf.open(path) as pdf:
        # The first page's content is the bytes qpdf reads. Where a wrong Length makes both frame the data by
        # endstream, qpdf keeps the line end before the keyword and the reader drops it, as for a missing Length.
        page = {tuple(o["id"]): o["value"] for o in ours["objects"]}[pdf.pages[0].Contents.objgen]
        content = base64.b64decode(page["data"])
        assert pdf.pages[0].Contents.read_bytes() in (content, content + b"\n", content + b"\r\n")
        assert content.startswith(CONTENT.rstrip())
    if name == "objstm-nested-unused":
        assert {tuple(o["id"]) for o in ours["objects"]} >= {(7, 0)}
    target = tmp_path / "resaved.pdf"
    probe("pdf-resave", path, target)
    ok, report = qpdf_check(target)
    assert ok, report


def test_resave_refuses_a_document_without_a_catalog(probe, tmp_path):
    # Pages but no catalog and no trailer: the reader still finds the pages, but no file is written without /Root.
    data, _, xref = sound_pdf()
    data = data.replace(b"/Type /Catalog", b"/Type /Catalo_")[:xref]
    path = tmp_path / "no-catalog.pdf"
    path.write_bytes(data)
    assert len(dump(probe, path)["pages"]) == 2
    target = tmp_path / "out.pdf"
    done = probe("pdf-resave", path, target, check=False)
    assert done.returncode != 0
    assert b"cannot save a PDF without /Root" in done.stderr
    assert not target.exists()
