"""Small PDF files for the reader tests: hand-written ones, files made with pikepdf, and their rewrites by qpdf
(classic, object streams, QDF, uncompressed, linearized), plus hybrid (XRefStm) and incremental (Prev) files
written here byte by byte."""

import shutil
import struct
import subprocess
import zlib
from pathlib import Path

QPDF_MODES = {
    "classic": ["--object-streams=disable"],
    "objstm": ["--object-streams=generate"],
    "qdf": ["--qdf"],
    "uncompressed": ["--compress-streams=n", "--object-streams=disable"],
    "linearized": ["--linearize"],
}


def classic_pdf(objects, trailer=b"/Root 1 0 R", version=b"1.4", header=b""):
    """A classic file from object bodies ({number: body bytes}) with a correct table."""
    out = bytearray(header + b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 00001 f \n"
    out += b"trailer\n<< /Size %d " % size + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out), offsets, xref


def stream(data, extra=b"", compress=False):
    if compress:
        data = zlib.compress(data)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d" % len(data) + extra + b" >>\nstream\n" + data + b"\nendstream"


def hand_written():
    """Files whose every byte is chosen here: values of every kind, nested page trees, content arrays."""
    files = {}
    content_a = b"BT /F1 12 Tf 72 700 Td (Hello \\(world\\)) Tj ET\n"
    content_b = b"0.5 0 0 RG 10 10 100 100 re S"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Names << /Odd#20Key (x) >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] /Resources << >> /Rotate 0 >>",
        4: stream(content_a, compress=True),
        5: stream(content_b),
        6: b"<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 >>",
        7: b"<< /Type /Page /Parent 6 0 R /Contents 5 0 R /UserUnit 1.5 /Neg -3 /NegReal -2.25 >>",
        8: b"<< /Type /Page /Parent 6 0 R /Contents 9 0 R /Str (tab\\tnew\\nline\\357) /Hex <00FF41> >>",
        9: stream(b"q 1 0 0 1 0 0 cm Q", b" /Filter /ASCIIHexDecode".replace(b"/ASCIIHexDecode", b"[]")),
        10: b"<< /Title (Doc \\(one\\)) /Author <FEFF004A00F6> /Nums [1 -1 0.5 -.75 3.0 +4] /Deep [[[[1]]]] "
        b"/Flag true /Nothing null >>",
    }
    files["hand-values"] = classic_pdf(objects, b"/Root 1 0 R /Info 10 0 R")[0]

    # Many pages, two levels, with an ASCII85 + Flate content stream.
    import base64

    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    number = 3
    for group in range(3):
        group_id = number
        number += 1
        page_ids = []
        for page in range(4):
            page_id, content_id = number, number + 1
            number += 2
            data = b"BT (p%d-%d) Tj ET" % (group, page)
            encoded = base64.a85encode(zlib.compress(data), adobe=True)[2:]
            objects[page_id] = b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 100 100] /Contents %d 0 R >>" % (
                group_id,
                content_id,
            )
            objects[content_id] = stream(encoded, b" /Filter [/ASCII85Decode /FlateDecode]")
            page_ids.append(page_id)
        objects[group_id] = b"<< /Type /Pages /Parent 2 0 R /Kids [%s] /Count 4 >>" % b" ".join(
            b"%d 0 R" % p for p in page_ids
        )
        kids.append(group_id)
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count 12 >>" % b" ".join(b"%d 0 R" % k for k in kids)
    files["hand-tree"] = classic_pdf(objects)[0]
    return files


def pikepdf_made(tmp):
    import pikepdf

    files = {}
    pdf = pikepdf.new()
    for i in range(5):
        pdf.add_blank_page(page_size=(200 + i, 300))
        pdf.pages[-1].Contents = pdf.make_stream(b"BT /F1 12 Tf (Page %d) Tj ET\n" % i * 50)
    pdf.docinfo["/Title"] = "Caf\u00e9 \u2603"
    pdf.Root.Extra = pikepdf.Array([pikepdf.Name("/A#20B"), pikepdf.String(b"\x00\x01binary\xff"), 1.25, -7])
    path = tmp / "pikepdf-made.pdf"
    pdf.save(path)
    files["pikepdf-made"] = path.read_bytes()
    return files


def qpdf_variants(tmp, bases):
    qpdf = shutil.which("qpdf")
    out = {}
    for name, data in bases.items():
        source = tmp / f"{name}.pdf"
        source.write_bytes(data)
        out[name] = data
        if qpdf is None:
            continue
        for mode, flags in QPDF_MODES.items():
            target = tmp / f"{name}-{mode}.pdf"
            done = subprocess.run([qpdf, *flags, str(source), str(target)], capture_output=True)
            assert done.returncode in (0, 3), done.stderr
            out[f"{name}-{mode}"] = target.read_bytes()
    return out


def xref_stream_object(number, rows, widths, size, extra=b"", index=None):
    data = b"".join(
        b"".join(value.to_bytes(width, "big") for value, width in zip(row, widths) if width) for row in rows
    )
    data = zlib.compress(data)
    index_text = b"" if index is None else b" /Index [%s]" % b" ".join(b"%d" % v for v in index)
    return (
        b"%d 0 obj\n<< /Type /XRef /W [%d %d %d] /Size %d%s /Filter /FlateDecode /Length %d%s >>\nstream\n"
        % (number, *widths, size, index_text, len(data), extra)
        + data
        + b"\nendstream\nendobj\n"
    )


def hybrid_file():
    """A classic table whose trailer names an XRefStm stream that indexes the objects kept in an object stream."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}

    def add(number, body):
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    add(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    # Object 3 (the page) and 4 (its content's Length) live in object stream 5.
    inner = [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 6 0 R >>", b"12"]
    header = b""
    body = b""
    for number, obj in zip((3, 4), inner):
        header += b"%d %d " % (number, len(body))
        body += obj + b" "
    objstm = header + body
    packed = zlib.compress(objstm)
    add(5, b"<< /Type /ObjStm /N 2 /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (len(header), len(packed)) + packed + b"\nendstream")
    add(6, b"<< /Length 4 0 R >>\nstream\n0 0 m 5 5 l\nendstream")
    xrefstm = len(out)
    rows = [(2, 5, 0), (2, 5, 1)]
    out.extend(xref_stream_object(7, rows, (1, 4, 2), 8, index=[3, 2]))
    offsets[7] = xrefstm
    xref = len(out)
    # The table leaves out 3 and 4, which only the XRefStm stream indexes.
    out.extend(b"xref\n0 3\n0000000000 65535 f \n")
    for number in (1, 2):
        out.extend(b"%010d 00000 n \n" % offsets[number])
    out.extend(b"5 3\n")
    for number in (5, 6, 7):
        out.extend(b"%010d 00000 n \n" % offsets[number])
    out.extend(b"trailer\n<< /Size 8 /Root 1 0 R /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n" % (xrefstm, xref))
    return bytes(out)


def incremental_file(base):
    """`base` plus an update that replaces page content and adds an Info dictionary, linked by Prev."""
    data, offsets, xref = base
    out = bytearray(data)
    new = {}
    new[5] = len(out)
    body = b"1 0 0 RG 0 0 20 20 re f"
    out.extend(b"5 0 obj\n" + stream(body) + b"\nendobj\n")
    new[11] = len(out)
    out.extend(b"11 0 obj\n<< /Producer (update) >>\nendobj\n")
    table = len(out)
    out.extend(b"xref\n0 1\n0000000000 65535 f \n5 1\n%010d 00000 n \n11 1\n%010d 00000 n \n" % (new[5], new[11]))
    out.extend(b"trailer\n<< /Size 12 /Root 1 0 R /Info 11 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (xref, table))
    return bytes(out)


def xref_stream_incremental(base):
    """`base` plus an update whose cross-reference data is a stream with Prev to the classic table."""
    data, offsets, xref = base
    out = bytearray(data)
    page = len(out)
    out.extend(b"7 0 obj\n<< /Type /Page /Parent 6 0 R /Contents 5 0 R /Updated true >>\nendobj\n")
    xref_at = len(out)
    out.extend(xref_stream_object(12, [(1, page, 0), (1, xref_at, 0)], (1, 4, 1), 13, b" /Root 1 0 R /Prev %d" % xref, [7, 1, 12, 1]))
    out.extend(b"startxref\n%d\n%%%%EOF\n" % xref_at)
    return bytes(out)


# The files the engine writes (qw-probe pdf-sample), one per profile and PDF version it accepts. Profiles whose
# version is fixed write the same file whatever is asked, so they appear once; profiles defined on PDF 1.x
# refuse 2.0. Embedding profiles need a registered font.
ENGINE_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
ENGINE_SAMPLES = [
    ("none", "1.6"), ("none", "1.7"), ("none", "2.0"), ("tagged", "1.6"), ("tagged", "1.7"), ("tagged", "2.0"),
    *[(p, v) for p in ("pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a", "pdfa3b", "pdfa3u", "pdfua1")
      for v in ("1.6", "1.7")],
    *[(p, "2.0") for p in ("pdfa4", "pdfa4e", "pdfa4f", "pdfua2", "wtpdf1r", "wtpdf1a")],
    ("pdfx4", "1.6"), ("pdfvt1", "1.6"),
]


def engine_name(profile, version):
    return f"engine-{profile}-{version}"


def engine_written(tmp, probe):
    """The engine's own output for each of ENGINE_SAMPLES, written by `probe` (the conftest runner)."""
    files = {}
    for profile, version in ENGINE_SAMPLES:
        path = tmp / f"{engine_name(profile, version)}.pdf"
        font = [] if profile in ("none", "tagged") else [ENGINE_FONT]
        probe("pdf-sample", path, *font, "--profile", profile, "--version", version)
        files[engine_name(profile, version)] = path.read_bytes()
    return files


def build_corpus(tmp, probe=None):
    """Every file of the corpus by name; with `probe`, the engine's outputs and their rewrites too."""
    tmp = Path(tmp)
    bases = dict(hand_written())
    bases.update(pikepdf_made(tmp))
    if probe is not None:
        bases.update(engine_written(tmp, probe))
    corpus = qpdf_variants(tmp, bases)
    corpus["hybrid-xrefstm"] = hybrid_file()
    values = classic_pdf(
        {
            1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 30] /Contents 5 0 R >>",
            5: stream(b"0 0 m 1 1 l S"),
            6: b"<< /Type /Pages /Kids [7 0 R] /Count 1 >>",
            7: b"<< /Type /Page /Parent 6 0 R >>",
        }
    )
    corpus["incremental-prev"] = incremental_file(values)
    corpus["incremental-xrefstm-prev"] = xref_stream_incremental(values)
    paths = {}
    for name, data in corpus.items():
        path = tmp / f"corpus-{name}.pdf"
        path.write_bytes(data)
        paths[name] = path
    return paths


def shared_corpus(tmp_path_factory, probe):
    """build_corpus(…, probe) made once for the whole test run: the first pytest worker that asks builds it in the
    run's shared temporary folder under a lock, and every other worker (or a module asking again) reads the
    finished files. The files are never written to afterwards."""
    import fcntl
    import json
    import os

    base = tmp_path_factory.getbasetemp()
    if os.environ.get("PYTEST_XDIST_WORKER"):
        base = base.parent  # each xdist worker's folder sits in the run's folder
    folder = base / "shared-pdf-corpus"
    folder.mkdir(exist_ok=True)
    manifest = folder / "manifest.json"
    with open(folder / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not manifest.exists():
            paths = build_corpus(folder, probe)
            staged = folder / "manifest.json.new"
            staged.write_text(json.dumps({name: str(path) for name, path in paths.items()}))
            staged.replace(manifest)
    return {name: Path(path) for name, path in json.loads(manifest.read_text()).items()}

