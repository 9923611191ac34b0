"""PDF inspection ("inspect_pdf", the PDF keys of "Asset.info") judged by outside tools:

- The engine's own output for every profile claims that profile and nothing it is not, with no seed blockers;
  every claim and presence flag agrees with what pikepdf reads from the same file, and a rewrite by
  `qpdf --object-streams=generate` (catalog and font descriptors compressed) gives the same facts.
- Files broken one rule at a time with pikepdf give exactly the finding codes of that rule.
- Hostile paths and files end in bounded time and memory.
"""

import re
import subprocess
import zlib
from pathlib import Path

import pytest

from bounded import assert_bounded
from conftest import BUILD, require_tool
from engine_options import icc_data_uri, new_engine

pikepdf = pytest.importorskip("pikepdf")

FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
PROFILES = ["none", "pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a", "pdfa3b", "pdfa3u", "pdfa4",
            "pdfa4e", "pdfa4f", "pdfx4", "pdfua1", "pdfua2", "pdfvt1", "wtpdf1r", "wtpdf1a", "tagged"]
PDFX_NS = "{http://www.npes.org/pdfx/ns/id/}"
PDFVT_NS = "{http://www.npes.org/pdfvt/ns/id/}"
WTPDF = {"wtpdf1r": b"http://pdfa.org/declarations/wtpdf#reuse1.0",
         "wtpdf1a": b"http://pdfa.org/declarations/wtpdf#accessibility1.0"}
TIMESTAMP = "2024-05-06T07:08:09Z"


def inspect(qw, path):
    return qw._dispatch(None, "inspect_pdf", (str(path),))


def sample(tmp, profile):
    """The engine's sample document in `profile` (qw-probe pdf-sample), two pages."""
    if not FONT.exists():
        pytest.skip("DejaVu fonts are not installed")
    out = Path(tmp) / f"{profile}.pdf"
    font = [] if profile in ("none", "tagged") else [str(FONT)]
    subprocess.run([str(BUILD / "qw-probe"), "pdf-sample", str(out), *font, "--profile", profile, "--version", "1.7",
                    "--timestamp", TIMESTAMP], check=True, capture_output=True, timeout=120)
    return out


def object_streams(path):
    """The file rewritten by qpdf with its objects in object streams (catalog, pages, font descriptors)."""
    out = path.with_name(path.stem + "-objstm.pdf")
    subprocess.run([require_tool("qpdf"), "--object-streams=generate", str(path), str(out)], check=True)
    assert b"/ObjStm" in out.read_bytes()
    return out


def pikepdf_view(path):
    """Claims and presence flags as pikepdf reads them (XMP through open_metadata, the catalog's keys)."""
    with pikepdf.open(path) as pdf:
        meta = pdf.open_metadata()
        root = pdf.Root
        claims = set()
        if meta.get("pdfaid:part"):
            claims.add("pdfa" + meta["pdfaid:part"] + meta.get("pdfaid:conformance", "").lower())
        if meta.get("pdfuaid:part"):
            claims.add("pdfua" + meta["pdfuaid:part"])
        if meta.get(PDFX_NS + "GTS_PDFXVersion") == "PDF/X-4":
            claims.add("pdfx4")
        if meta.get(PDFVT_NS + "GTS_PDFVTVersion") == "PDF/VT-1":
            claims.add("pdfvt1")
        xmp = root.Metadata.read_bytes() if "/Metadata" in root else b""
        claims.update(name for name, uri in WTPDF.items() if uri in xmp)
        flags = {
            "metadata_present": "/Metadata" in root,
            "output_intent_present": "/OutputIntents" in root,
            "struct_tree_root_present": "/StructTreeRoot" in root,
            "mark_info_present": "/MarkInfo" in root,
            "lang_present": "/Lang" in root,
            "embedded_files_present": "/Names" in root and "/EmbeddedFiles" in root.Names,
            "embedded_font_count": sum(
                1 for obj in pdf.objects if isinstance(obj, pikepdf.Dictionary)
                and any(k in obj for k in ("/FontFile", "/FontFile2", "/FontFile3"))),
        }
        if flags["struct_tree_root_present"] and flags["mark_info_present"] and not claims & {"pdfua1", "pdfua2"}:
            claims.add("tagged")
        trailer_id = [bytes(part) for part in pdf.trailer.get("/ID", [])]
    return sorted(claims), flags, trailer_id


@pytest.fixture(scope="module")
def samples(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("samples")
    return {profile: sample(tmp, profile) for profile in PROFILES}


@pytest.mark.parametrize("profile", PROFILES)
def test_engine_output_claims_its_profile_as_pikepdf_reads_it(qw, samples, profile):
    path = samples[profile]
    report = inspect(qw, path)
    facts = report["profile"]
    claims, flags, trailer_id = pikepdf_view(path)
    assert facts["claims"] == claims
    expected = {profile} | ({"pdfx4"} if profile == "pdfvt1" else set())
    assert set(claims) - {"tagged"} == expected - {"tagged", "none"}
    for key, value in flags.items():
        assert facts[key] == value, key
    assert facts["seed_blockers"] == []
    assert report["page_count"] == 2 and report["encrypted"] is False and report["ok"] is True
    assert report["pdf_version"] == path.read_bytes()[5:8].decode()
    assert report["composition"] == {"supported": True, "issues": []}
    if profile in ("pdfx4", "pdfvt1"):
        assert facts["pdfx_contract_valid"] is True
        assert len(trailer_id) == 2 and all(len(part) == 16 for part in trailer_id)
        assert facts["document_timestamp"] == TIMESTAMP
    else:
        assert facts["pdfx_contract_valid"] is None and facts["document_timestamp"] is None
    if profile == "pdfvt1":
        assert facts["pdfvt_dpart_graph_valid"] is True
        assert facts["pdfvt_mod_date_matches_xmp"] is True and facts["pdfvt_reuse_hints_valid"] is True
    else:
        assert facts["pdfvt_mod_date_matches_xmp"] is None and facts["pdfvt_reuse_hints_valid"] is None


def without_object_ids(report):
    facts = dict(report["profile"])
    facts["pdfvt_parts"] = [{k: v for k, v in part.items() if k != "object_id"} for part in facts["pdfvt_parts"]]
    return {**{k: v for k, v in report.items() if k not in ("path", "file_size_bytes")}, "profile": facts}


@pytest.mark.parametrize("profile", PROFILES)
def test_object_streams_keep_the_facts(qw, samples, profile):
    rewritten = object_streams(samples[profile])
    before, after = inspect(qw, samples[profile]), inspect(qw, rewritten)
    assert without_object_ids(after) == without_object_ids(before)
    assert pikepdf_view(rewritten)[:2] == (after["profile"]["claims"],
                                           {k: after["profile"][k] for k in pikepdf_view(rewritten)[1]})


# ---- one rule broken at a time ----


def set_xmp(pdf, change):
    data = change(pdf.Root.Metadata.read_bytes())
    pdf.Root.Metadata.write(data)


def flate_xmp(pdf):
    pdf.Root.Metadata.write(zlib.compress(pdf.Root.Metadata.read_bytes()), filter=pikepdf.Name.FlateDecode)


def add_annotation(pdf, rect, **entries):
    page = pdf.pages[0]
    annotation = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link,
                                                      Rect=rect, **entries))
    page.obj.Annots = pikepdf.Array([annotation])


def bleed_box(pdf):
    return [float(v) for v in pdf.pages[0].obj.BleedBox]


def touching_bleed(pdf):
    x0, y0, _, _ = bleed_box(pdf)
    add_annotation(pdf, [x0 - 10, y0, x0, y0 + 10])


def javascript_link(pdf):
    # Far outside the bleed box, so only the action itself is a finding.
    add_annotation(pdf, [-5000, -5000, -4990, -4990],
                   A=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)")))


def drop_id(data):
    # The trailer ID blanked in place: the byte offsets of the cross-reference table stay right.
    return re.sub(rb"/ID\s*\[[^\]]*\]", lambda m: b" " * len(m.group(0)), data)


PDFX_CASES = [
    ("unchanged", None, None, []),
    ("id dropped", None, drop_id, ["pdfx_trailer_id"]),
    ("open action", lambda pdf: setattr(pdf.Root, "OpenAction", pikepdf.Array([pdf.pages[0].obj, pikepdf.Name.Fit])),
     None, ["pdfx_forbidden_construct"]),
    ("javascript action", javascript_link, None, ["pdfx_forbidden_construct"]),
    ("trapped unknown", lambda pdf: set_xmp(pdf, lambda x: x.replace(b'pdf:Trapped="False"', b'pdf:Trapped="Unknown"')),
     None, ["pdfx_info_trapped_mismatch", "pdfx_trapping_status"]),
    ("offset date", lambda pdf: set_xmp(pdf, lambda x: x.replace(b'xmp:ModifyDate="2024-05-06T07:08:09Z"',
                                                                 b'xmp:ModifyDate="2024-05-06T07:08:09+00:00"')),
     None, ["pdfx_info_date_mismatch", "pdfx_invalid_ModifyDate"]),
    ("trim box with art box", lambda pdf: setattr(pdf.pages[1].obj, "ArtBox", pdf.pages[1].obj.TrimBox), None,
     ["pdfx_invalid_page_boxes"]),
    ("annotation touching the bleed box", touching_bleed, None, ["pdfx_annotation_in_print_area"]),
]


@pytest.mark.parametrize("name, mutate, patch, blockers", PDFX_CASES, ids=[c[0] for c in PDFX_CASES])
def test_pdfx_rules_one_at_a_time(qw, samples, tmp_path, name, mutate, patch, blockers):
    out = tmp_path / "mutated.pdf"
    with pikepdf.open(samples["pdfx4"]) as pdf:
        if mutate is not None:
            mutate(pdf)
        pdf.save(out)
    if patch is not None:
        out.write_bytes(patch(out.read_bytes()))
    facts = inspect(qw, out)["profile"]
    assert facts["claims"] == ["pdfx4"]
    assert facts["seed_blockers"] == blockers
    assert facts["pdfx_contract_valid"] is (not blockers)


def test_compressed_xmp_claims_nothing(qw, tmp_path):
    # Claims are searches of the raw bytes: an XMP packet in a Flate stream is not seen, so the file claims
    # nothing and no rule of a profile runs, while its Metadata key is still there. (qpdf and pikepdf always
    # write metadata uncompressed, so the file is made by hand.)
    xmp = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           b'<rdf:Description xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="2" '
           b'pdfaid:conformance="B"/></rdf:RDF></x:xmpmeta>')
    packed = zlib.compress(xmp)
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        4: b"<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /Length %d >>\nstream\n" % len(packed)
           + packed + b"\nendstream",
    }
    path = tmp_path / "flate.pdf"
    path.write_bytes(classic_pdf(objects))
    with pikepdf.open(path) as pdf:
        assert pdf.open_metadata()["pdfaid:part"] == "2"  # what the packet says
    facts = inspect(qw, path)["profile"]
    assert (facts["claims"], facts["seed_blockers"], facts["pdfx_contract_valid"]) == ([], [], None)
    assert facts["metadata_present"] is True


@pytest.fixture(scope="module")
def vt_batch(qw, tmp_path_factory):
    """A PDF/VT batch of three one-page records: Job, then Record and Document for each."""
    if not FONT.exists():
        pytest.skip("DejaVu fonts are not installed")
    engine = new_engine(qw, pdf_profile="pdfvt1", output_intent_icc=icc_data_uri(), document_title="Batch",
                        document_timestamp=TIMESTAMP)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(FONT), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf_batch",
                             (["<p>one</p>", "<p>two</p>", "<p>three</p>"], "body{font-family:'DejaVu Sans'}", None)))
    path = tmp_path_factory.mktemp("vt") / "batch.pdf"
    path.write_bytes(pdf)
    return path


def job(pdf):
    return pdf.Root.DPartRoot.DPartRootNode


def gap(pdf):
    del job(pdf).DParts[1]  # the second record's page keeps pointing at its leaf, which no longer covers it


def repeated(pdf):
    job(pdf).DParts.append(job(pdf).DParts[0])


def chain_of_65(pdf):
    # Job -> 63 intermediate nodes -> one leaf for every page: the leaf sits at depth 64.
    root, pages = pdf.Root.DPartRoot, list(pdf.pages)
    parent = job(pdf)
    for depth in range(1, 65):
        node = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.DPart, Parent=parent))
        if depth == 64:
            node.Start, node.End = pages[0].obj, pages[-1].obj
        parent.DParts = pikepdf.Array([node])
        parent = node
    assert root.DPartRootNode.DParts[0].Parent == root.DPartRootNode


VT_CASES = [
    ("unchanged", None, []),
    ("gap", gap, ["pdfvt_invalid_dpart_page_range", "pdfvt_invalid_dpart_graph"]),
    ("repeated node", repeated, ["pdfvt_invalid_dpart_parent", "pdfvt_invalid_dpart_leaf",
                                 "pdfvt_invalid_dpart_graph"]),
    ("65 levels", chain_of_65, ["pdfvt_invalid_dpart_parent", "pdfvt_invalid_dpart_node_name_list",
                                "pdfvt_invalid_dpart_leaf", "pdfvt_invalid_dpart_page_range",
                                "pdfvt_invalid_dpart_graph"]),
]


@pytest.mark.parametrize("name, mutate, blockers", VT_CASES, ids=[c[0] for c in VT_CASES])
def test_document_part_rules(qw, vt_batch, tmp_path, name, mutate, blockers):
    out = tmp_path / "vt.pdf"
    with pikepdf.open(vt_batch) as pdf:
        if mutate is not None:
            mutate(pdf)
        pdf.save(out)
    facts = inspect(qw, out)["profile"]
    assert facts["claims"] == ["pdfvt1", "pdfx4"]
    assert facts["seed_blockers"] == blockers
    assert facts["pdfvt_dpart_graph_valid"] is (not blockers)


def test_document_parts_of_a_batch(qw, vt_batch):
    facts = inspect(qw, vt_batch)["profile"]
    with pikepdf.open(vt_batch) as pdf:
        pages = [page.obj.DPart for page in pdf.pages]
        leaves = [(p.objgen[0], [page.objgen for page in pdf.pages].index(p.Start.objgen) + 1) for p in pages]
    parts = facts["pdfvt_parts"]
    assert [(p["depth"], p["name"], p["id"]) for p in parts] == [
        (0, "Job", "job"), (1, "Record", "record-1"), (2, "Document", "document-1"),
        (1, "Record", "record-2"), (2, "Document", "document-1"), (1, "Record", "record-3"),
        (2, "Document", "document-1")]
    assert [(p["object_id"], p["first_page"]) for p in parts if p["first_page"]] == leaves
    assert all(p["first_page"] == p["last_page"] for p in parts if p["first_page"])
    assert (facts["pdfvt_record_level"], facts["pdfvt_record_count"], facts["pdfvt_document_count"],
            facts["pdfvt_dpm_node_count"], facts["pdfvt_dpm_valid"]) == (1, 3, 3, 7, True)
    assert parts[0]["metadata"] == {"Quirewell": {"ID": "job", "Metadata": {}}}


# ---- assets ----


def one_page(tmp_path, name="one.pdf", **save):
    pdf = pikepdf.new()
    pdf.add_blank_page()
    pdf.add_blank_page()
    pdf.save(tmp_path / name, **save)
    return tmp_path / name


def test_asset_with_object_streams_is_accepted_with_its_page_count(qw, samples, tmp_path):
    rewritten = object_streams(samples["pdfua1"])
    pages = int(subprocess.run([require_tool("qpdf"), "--show-npages", str(rewritten)], capture_output=True,
                               text=True, check=True).stdout)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    asset = qw._dispatch(bundle, "AssetBundle.add_file", (str(rewritten), "pdf", None, False, False))
    info = qw._dispatch(asset, "Asset.info", ())
    assert list(info) == ["name", "kind", "bytes", "trusted", "source", "pdf_version", "page_count", "encrypted",
                          "profile", "composition_supported", "composition_issues"]
    assert (info["page_count"], info["encrypted"], info["composition_supported"]) == (pages, False, True)
    assert info["composition_issues"] == []
    assert list(info["profile"]) == [
        "claims", "metadata_present", "output_intent_present", "embedded_files_present", "pdf_declaration_present",
        "dpart_root_present", "dpart_present", "page_dpart_present", "pdfvt_dpart_root_node_valid",
        "pdfvt_dpart_parent_valid", "pdfvt_dpart_node_name_list_valid", "pdfvt_dpart_leaf_valid",
        "pdfvt_dpart_page_range_valid", "pdfvt_dpart_graph_valid", "seed_blockers"]
    assert (info["profile"]["claims"], info["profile"]["seed_blockers"]) == (["pdfua1"], [])
    assert qw._dispatch(bundle, "AssetBundle.assets_info", ()) == [info]


def test_encrypted_files(qw, tmp_path):
    plain = one_page(tmp_path)
    encrypted = tmp_path / "encrypted.pdf"
    subprocess.run([require_tool("qpdf"), "--encrypt", "", "owner", "256", "--", str(plain), str(encrypted)],
                   check=True)
    with pytest.raises(ValueError, match="^encrypted pdf assets are not supported$"):
        qw._dispatch(None, "vendored_asset", (str(encrypted), "pdf", None, False, False))
    report = inspect(qw, encrypted)
    assert (report["encrypted"], report["page_count"]) == (True, 2)
    assert report["composition"] == {"supported": False, "issues": ["PDF_ENCRYPTED_UNSUPPORTED"]}
    # The word /Encrypt inside a page's content is no encryption.
    mentioned = tmp_path / "mentioned.pdf"
    with pikepdf.open(plain) as pdf:
        pdf.pages[0].obj.Contents = pdf.make_stream(b"% /Encrypt\n")
        pdf.save(mentioned, compress_streams=False)
    asset = qw._dispatch(None, "vendored_asset", (str(mentioned), "pdf", None, False, False))
    assert qw._dispatch(asset, "Asset.info", ())["encrypted"] is False


def test_unreadable_and_empty_files(qw, tmp_path):
    (tmp_path / "x.pdf").write_bytes(b"hello")
    with pytest.raises(ValueError, match="^PDF_PARSE_FAILED: PDF parse error: missing PDF header$"):
        inspect(qw, tmp_path / "x.pdf")
    with pytest.raises(ValueError, match="^invalid pdf data: PDF parse error: missing PDF header$"):
        qw._dispatch(None, "vendored_asset", (str(tmp_path / "x.pdf"), "pdf", None, False, False))
    empty = tmp_path / "empty.pdf"
    with pikepdf.new() as pdf:
        pdf.save(empty)
    report = inspect(qw, empty)
    assert report["page_count"] == 0 and report["warnings"] == []
    assert report["composition"] == {"supported": False, "issues": ["PDF_EMPTY_OR_NO_PAGES"]}
    with pytest.raises(ValueError, match="^invalid pdf data: pdf has no pages$"):
        qw._dispatch(None, "vendored_asset", (str(empty), "pdf", None, False, False))
    both = tmp_path / "empty-encrypted.pdf"
    subprocess.run([require_tool("qpdf"), "--encrypt", "", "owner", "256", "--", str(empty), str(both)], check=True)
    assert inspect(qw, both)["composition"]["issues"] == ["PDF_ENCRYPTED_UNSUPPORTED", "PDF_EMPTY_OR_NO_PAGES"]
    with pytest.raises(ValueError, match="^encrypted pdf assets are not supported$"):
        qw._dispatch(None, "vendored_asset", (str(both), "pdf", None, False, False))


# ---- hostile input ----


def test_paths_that_are_not_regular_files_fail_at_once(qw, probe, tmp_path):
    fifo = tmp_path / "pipe.pdf"
    __import__("os").mkfifo(fifo)
    for path, text in [(fifo, "PDF path is not a regular file (a FIFO)"),
                       ("/dev/zero", "PDF path is not a regular file (a device or special file)"),
                       (tmp_path, "PDF path is not a regular file (a directory)")]:
        with pytest.raises(ValueError) as info:
            inspect(qw, path)
        assert str(info.value) == "PDF_IO_ERROR: " + text
        # The reader's own file loading (page reading, rasterising) refuses them the same way.
        done = probe("pdf-dump", path, check=False, timeout=30)
        assert done.returncode != 0 and text.encode() in done.stderr


def classic_pdf(objects, root=1):
    """A classic PDF file of `objects` ({number: body bytes}) with a right cross-reference table."""
    out = bytearray(b"%PDF-1.6\n")
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
    return bytes(out)


@pytest.mark.parametrize("kind", ["dpart tree of 100000 nodes", "arrays 10000 deep", "self-referencing metadata"])
def test_hostile_files_are_bounded(tmp_path, kind):
    path = tmp_path / "hostile.pdf"
    claim = b"/Marked (pdfvtid:GTS_PDFVTVersion=\"PDF/VT-1\" <pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>)"
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /DPart 10 0 R >>"
    objects = {2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 3: page}
    if kind.startswith("dpart"):
        count = 100_000
        objects[1] = b"<< /Type /Catalog /Pages 2 0 R /DPartRoot 4 0 R " + claim + b" >>"
        objects[4] = b"<< /Type /DPartRoot /NodeNameList [/A /B] /DPartRootNode 5 0 R >>"
        kids = b" ".join(b"%d 0 R" % (10 + i) for i in range(count))
        objects[5] = b"<< /Type /DPart /Parent 4 0 R /DParts [" + kids + b"] >>"
        for i in range(count):
            objects[10 + i] = b"<< /Type /DPart /Parent 5 0 R /Start 3 0 R /DPM << /K (v) >> >>"
    elif kind.startswith("arrays"):
        objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Deep 4 0 R " + claim + b" >>"
        objects[4] = b"[" * 10_000 + b"]" * 10_000
    else:
        objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Metadata 1 0 R " + claim + b" >>"
    path.write_bytes(classic_pdf(objects))
    call = f"""
report = qw._dispatch(None, "inspect_pdf", ({str(path)!r},))
print(report["page_count"], len(report["profile"]["pdfvt_parts"]), "pdfx_metadata_missing_or_filtered" in
      report["profile"]["seed_blockers"])
"""
    parts = {"dpart tree of 100000 nodes": 100_001}.get(kind, 0)
    assert_bounded("", call, memory_mb=1024, cpu_seconds=60, expect_stdout=f"1 {parts} True\n")


# ---- XMP properties, against xml.etree's namespace-aware reading ----

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
DC = "http://purl.org/dc/elements/1.1/"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def etree_property(text, namespace, local):
    """The property as xml.etree reads it under the same rules: attributes and elements of that expanded name,
    for dc:title its x-default rdf:li entries; exactly one value or none."""
    import xml.etree.ElementTree as ET

    name = "{%s}%s" % (namespace, local)
    values = []
    for element in ET.fromstring(text).iter():
        values += [value for key, value in element.attrib.items() if key == name]
        if element.tag != name:
            continue
        if (namespace, local) == (DC, "title"):
            for alt in element.findall("{%s}Alt" % RDF):
                values += [li.text or "" for li in alt.findall("{%s}li" % RDF) if li.get(XML_LANG) == "x-default"]
        if element.text is not None and (element.text.strip() or len(element) == 0):
            values.append(element.text)
    return values[0] if len(values) == 1 else None


def packet(body, dc_uri=DC):
    return (f'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="{RDF}" xmlns:dc="{dc_uri}" '
            f'xmlns:pdfxid="http://www.npes.org/pdfx/ns/id/">{body}</rdf:RDF></x:xmpmeta>')


def title(*items):
    lis = "".join(f'<rdf:li xml:lang="{lang}">{text}</rdf:li>' if text is not None else f'<rdf:li xml:lang="{lang}"/>'
                  for lang, text in items)
    return f"<rdf:Description><dc:title>\n  <rdf:Alt>{lis}</rdf:Alt>\n</dc:title></rdf:Description>"


XMP_CASES = [
    ("prefix declared on rdf:RDF", packet(title(("x-default", "Report"))), DC, "title", "Report"),
    ("prefix bound to another URI", packet(title(("x-default", "Report")), dc_uri="urn:other"), DC, "title", None),
    ("x-default beside another language", packet(title(("de", "Bericht"), ("x-default", "Report"))), DC, "title",
     "Report"),
    ("two x-default entries", packet(title(("x-default", "A"), ("x-default", "B"))), DC, "title", None),
    ("x-default without text", packet(title(("x-default", None))), DC, "title", ""),
    ("attribute and element", packet('<rdf:Description pdfxid:GTS_PDFXVersion="PDF/X-4">'
                                     '<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion></rdf:Description>'),
     "http://www.npes.org/pdfx/ns/id/", "GTS_PDFXVersion", None),
    ("element text of another namespace", packet('<rdf:Description><pdfxid:GTS_PDFXVersion>PDF/X-4'
                                                 '</pdfxid:GTS_PDFXVersion></rdf:Description>'),
     "http://www.npes.org/pdfx/ns/id/", "GTS_PDFXVersion", "PDF/X-4"),
    ("attribute form", packet('<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" '
                              'xmp:ModifyDate="2024-05-01T09:30:00Z"/>'), "http://ns.adobe.com/xap/1.0/", "ModifyDate",
     "2024-05-01T09:30:00Z"),
]


@pytest.mark.parametrize("name, text, namespace, local, expected", XMP_CASES, ids=[c[0] for c in XMP_CASES])
def test_xmp_property_agrees_with_etree(probe, tmp_path, name, text, namespace, local, expected):
    assert etree_property(text, namespace, local) == expected
    done = probe("xmp-property", namespace, local, input=text.encode())
    assert done.stdout.decode() == ("<none>" if expected is None else expected)


def test_xmp_property_ignores_default_namespaces(probe):
    # A name without a prefix never names a property, whatever default namespace is in scope (etree would
    # read it): XMP writes its properties with prefixes.
    text = packet(f'<rdf:Description><title xmlns="{DC}">Report</title></rdf:Description>')
    assert probe("xmp-property", DC, "title", input=text.encode()).stdout == b"<none>"


def test_a_200_mb_file_is_bounded_by_its_size(tmp_path):
    # One page and a 200 MB stream: the file is held once, and its objects own their data, so memory stays
    # within about twice the file.
    path = tmp_path / "large.pdf"
    size = 200 * 1024 * 1024
    head = classic_pdf({1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
                        4: b"<< /Length %d >>\nstream\n" % size + b"PAD" + b"\nendstream"})
    # The stream's data is written in place of its three-byte stand-in, so the offsets after it move by the
    # difference; the cross-reference table is rebuilt by the reader's repair scan if needed.
    at = head.index(b"PAD")
    with open(path, "wb") as out:
        out.write(head[:at])
        out.write(b"\0" * size)
        out.write(head[at + 3:])
    call = f"""
report = qw._dispatch(None, "inspect_pdf", ({str(path)!r},))
print(report["page_count"], report["file_size_bytes"] > {size})
"""
    assert_bounded("", call, memory_mb=600, cpu_seconds=30, expect_stdout="1 True\n")
