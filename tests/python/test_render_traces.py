"""Render-time traces: the method frame, the dict shapes (keys in order, valid JSON), the reading-order trace
against what pdftotext reads from the PDF of the same HTML, and the pagination trace against pdfinfo and the
breaks the document asks for."""

import json
import os
import re
import subprocess
from pathlib import Path
from xml.etree import ElementTree

import pytest

from conftest import require_tool
from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
CSS = "body { font-family: 'DejaVu Sans'; font-size: 11pt }"

OWNER = (["selector", "dom_path", "role", "component", "tag", "id", "classes", "label"], {})
RECT = (["x", "y", "w", "h"], {})
READING_ORDER = (
    ["schema", "schema_version", "seed_only", "extractor", "source", "ok", "pages", "summary", "warnings",
     "generated_at_unix_ms"],
    {
        "pages": [(["page_index", "page", "width", "height", "block_count", "blocks", "draw_form_count",
                    "define_form_count", "artifact_text_blocks_excluded"],
                   {"blocks": [(["index", "command_index", "kind", "text", "x", "y", "w", "h", "bbox", "top_role",
                                 "tag_path", "owner"], {"bbox": RECT, "owner": OWNER})]})],
        "summary": (["page_count", "total_blocks", "non_empty_pages", "artifact_text_blocks_excluded",
                     "untagged_text_blocks", "draw_form_count_total", "define_form_count_total"], {}),
        "warnings": [(["code", "message"], {})],
    },
)
SAMPLE_SIDE = (["index", "command_index", "top_role", "text"], {})
SAMPLE = (["page", "overlap_bbox", "a", "b"], {"overlap_bbox": RECT, "a": SAMPLE_SIDE, "b": SAMPLE_SIDE})
COUNT = {"reason": (["reason", "count"], {}), "flowable": (["flowable_name", "count"], {})}
CANDIDATE_KEYS = ["owner", "label", "score"]
COMMON_EVENT = ["event_index", "event_type", "page_index", "page", "owner", "owner_label"]
EVENT_KEYS = {
    "layout": COMMON_EVENT + ["source_order", "segment_index", "flowable_name", "frame_index", "is_last_frame",
                              "placed_on_page_before", "result", "reason", "overflow_severity", "available_before",
                              "frame_rect", "wrapped_size", "placed_rect"],
    "transition": COMMON_EVENT + ["from_page", "to_page", "from_frame_index", "to_frame_index", "flowable_name",
                                  "source_order", "segment_index", "reason"],
}
LAYOUT_CHILDREN = {"owner": OWNER, "available_before": (["width", "height", "cursor_y"], {}),
                   "frame_rect": RECT, "wrapped_size": (["width", "height"], {}), "placed_rect": RECT}
PAGE_ENTRY_KEYS = ["page_index", "page", "width", "height", "template_name", "layout_event_count", "event_count",
                   "visible_command_count", "flowable_bbox_count", "flowable_overlap_count", "text_block_count",
                   "text_overlap_count", "text_overlap_samples", "occupied_area_ratio", "low_coverage",
                   "dominant_owner", "dominant_owner_label", "dominant_owner_score", "dominant_owner_source",
                   "transition_reasons", "suspect_flowables", "owner_candidates", "suspect_cause_codes"]
PAGE_LISTS = {"transition_reasons": [COUNT["reason"]], "suspect_flowables": [COUNT["flowable"]],
              "dominant_owner": OWNER}
PAGINATION = (
    ["schema", "schema_version", "extractor", "source", "ok", "page_size", "pages", "events",
     "page_break_attribution", "text_overlap_samples", "summary", "layout_collapse_diagnostics",
     "dominant_break_triggers", "suspect_flowables", "warnings", "generated_at_unix_ms"],
    {
        "page_size": (["width", "height"], {}),
        "pages": [(PAGE_ENTRY_KEYS, {**PAGE_LISTS, "text_overlap_samples": [SAMPLE]})],
        "page_break_attribution": [(["page", "from_page", "to_page", "reason", "flowable_name", "owner",
                                     "owner_label", "source_order", "segment_index", "from_frame_index",
                                     "to_frame_index"], {"owner": OWNER})],
        "text_overlap_samples": [SAMPLE],
        "summary": (["page_count", "event_count", "transition_count", "page_transition_count",
                     "frame_transition_count", "placement_count", "split_count", "overflow_event_count",
                     "recoverable_overflow_count", "fatal_overflow_count", "low_coverage_page_count",
                     "flowable_overlap_count", "text_overlap_count", "layout_collapse_detected"], {}),
        "layout_collapse_diagnostics": (["detected", "page_count", "pages"], {"pages": [(
            ["page", "occupied_area_ratio", "visible_command_count", "flowable_bbox_count", "transition_reasons",
             "suspect_flowables", "dominant_owner", "dominant_owner_label", "dominant_owner_source",
             "owner_candidates", "suspect_cause_codes"], PAGE_LISTS)]}),
        "dominant_break_triggers": [COUNT["reason"]],
        "suspect_flowables": [COUNT["flowable"]],
    },
)


def assert_shape(value, spec, path="$"):
    """Keys in the given order, recursively; None stands for an absent nested dict."""
    keys, children = spec
    assert isinstance(value, dict), path
    assert list(value) == keys, path
    for key, child in children.items():
        nested = value[key]
        if nested is None:
            continue
        if isinstance(child, list):
            assert isinstance(nested, list), f"{path}.{key}"
            for i, item in enumerate(nested):
                assert_shape(item, child[0], f"{path}.{key}[{i}]")
        else:
            assert_shape(nested, child, f"{path}.{key}")


def assert_pagination_shape(trace):
    assert_shape(trace, PAGINATION)
    json.dumps(trace, allow_nan=False)
    for event in trace["events"]:
        keys = EVENT_KEYS.get(event["event_type"], COMMON_EVENT)
        assert_shape(event, (keys, LAYOUT_CHILDREN if event["event_type"] == "layout" else {"owner": OWNER}))
    for page in trace["pages"] + trace["layout_collapse_diagnostics"]["pages"]:
        for candidate in page["owner_candidates"]:
            keys = CANDIDATE_KEYS + (["source"] if "source" in candidate else [])
            assert_shape(candidate, (keys, {"owner": OWNER}))
        assert all(isinstance(code, str) for code in page["suspect_cause_codes"])


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, items)


@pytest.fixture(scope="module")
def engine(qw):
    if not DEJAVU.exists():
        pytest.skip("DejaVu fonts are not installed")
    return new_engine(qw, font_files=[str(DEJAVU)])


def pdf_words(tmp_path, pdf):
    """Per page, (page height, [(word, xMin, yMin, xMax, yMax)]) of pdftotext -bbox-layout (top-down)."""
    path = tmp_path / "doc.pdf"
    path.write_bytes(pdf)
    out = tmp_path / "doc.html"
    subprocess.run([require_tool("pdftotext"), "-bbox-layout", str(path), str(out)], check=True)
    text = re.sub(r"<!DOCTYPE[^>]*>", "", out.read_text())
    root = ElementTree.fromstring(text)
    ns = {"x": "http://www.w3.org/1999/xhtml"}
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        words = [(w.text, float(w.get("xMin")), float(w.get("yMin")), float(w.get("xMax")), float(w.get("yMax")))
                 for w in page.iterfind(".//x:word", ns)]
        pages.append((float(page.get("height")), words))
    return pages


def raw_words(tmp_path, pdf):
    path = tmp_path / "raw.pdf"
    path.write_bytes(pdf)
    out = subprocess.run([require_tool("pdftotext"), "-raw", str(path), "-"], check=True, capture_output=True,
                         text=True).stdout
    return [page.split() for page in out.split("\f")[:-1]]


def assert_blocks_cover_words(trace, words_per_page, raw_per_page, upright=True):
    """Every word pdftotext reads lies inside a block of its page (x within 1 pt, the block's baseline between the
    word's top and bottom), and the blocks' words come in pdftotext -raw order."""
    assert len(trace["pages"]) == len(words_per_page)
    for page, (height, words), raw in zip(trace["pages"], words_per_page, raw_per_page):
        assert page["height"] == pytest.approx(height, abs=0.01)
        blocks = page["blocks"]
        for word, x0, y0, x1, y1 in words:
            def covers(b):
                if word not in b["text"].split():
                    return False
                if not (b["x"] - 1 <= x0 and x1 <= b["x"] + b["w"] + 1):
                    return False
                if not upright:
                    return b["y"] - 1 <= height - y1 and height - y0 <= b["y"] + b["h"] + 1
                baseline = height - b["y"]  # top-down, as pdftotext reports
                return y0 <= baseline <= y1
            assert any(covers(b) for b in blocks), (word, x0, y0, x1, y1)
        assert [w for b in blocks for w in b["text"].split()] == raw


ARTICLE = """<h1 id="top">Quarterly report</h1>
<p>Sales grew in every region this quarter, led by the north.</p>
<ul><li>North: twelve percent</li><li>South: four percent</li></ul>
<p>Costs stayed flat while the new warehouse opened.</p>"""


def test_reading_order_blocks_cover_the_pdf_words(qw, engine, tmp_path):
    trace = call(qw, engine, "export_render_time_reading_order_trace", [ARTICLE, CSS])
    assert_shape(trace, READING_ORDER)
    json.dumps(trace, allow_nan=False)
    assert (trace["schema"], trace["extractor"], trace["source"]) == (
        "quirewell.pdf.reading_order_trace.v1", "render_time_commands", "engine_render_time")
    pdf = call(qw, engine, "render_pdf", [ARTICLE, CSS, None])
    assert_blocks_cover_words(trace, pdf_words(tmp_path, pdf), raw_words(tmp_path, pdf))
    first = trace["pages"][0]["blocks"][0]
    assert (first["text"], first["top_role"], first["tag_path"]) == ("Quarterly report", "H1", ["H1"])
    assert first["owner"]["id"] == "top" and first["owner"]["tag"] == "h1"
    assert trace["summary"]["total_blocks"] == sum(p["block_count"] for p in trace["pages"])


def test_reading_order_of_a_table_and_a_rotated_element(qw, engine, tmp_path):
    table = ("<table><tr><th>Item</th><th>Qty</th></tr><tr><td>Bolts</td><td>40</td></tr>"
             "<tr><td>Nuts</td><td>75</td></tr></table>")
    trace = call(qw, engine, "export_render_time_reading_order_trace", [table, CSS])
    pdf = call(qw, engine, "render_pdf", [table, CSS, None])
    assert_blocks_cover_words(trace, pdf_words(tmp_path, pdf), raw_words(tmp_path, pdf))
    roles = [b["top_role"] for b in trace["pages"][0]["blocks"]]
    assert roles == ["TH", "TH", "TD", "TD", "TD", "TD"]

    rotated = ('<p>Before the stamp.</p><div style="margin: 80pt; transform: rotate(90deg); width: 120pt">'
               "Approved copy</div><p>After the stamp.</p>")
    trace = call(qw, engine, "export_render_time_reading_order_trace", [rotated, CSS])
    pdf = call(qw, engine, "render_pdf", [rotated, CSS, None])
    words = pdf_words(tmp_path, pdf)
    assert [w for p in raw_words(tmp_path, pdf) for w in p] == [
        w for p in trace["pages"] for b in p["blocks"] for w in b["text"].split()]
    # The turned text's box stands upright: taller than wide. Along the text it covers the words within 1 pt;
    # across it, its baseline edge (the left one: the glyphs' tops point right) lies inside each word's extent,
    # which pdftotext measures from the font's descent to its ascent.
    turned = next(b for b in trace["pages"][0]["blocks"] if b["text"] == "Approved copy")
    assert turned["h"] > turned["w"]
    height, page_words = words[0]
    found = [w for w in page_words if w[0] in ("Approved", "copy")]
    assert len(found) == 2
    for word, x0, y0, x1, y1 in found:
        assert turned["y"] - 1 <= height - y1 and height - y0 <= turned["y"] + turned["h"] + 1
        assert x0 <= turned["x"] <= x1


def test_render_with_reading_order_describes_the_pdf_it_returns(qw, engine, tmp_path):
    pdf, glyphs, trace = call(qw, engine, "render_pdf_with_glyph_report_and_render_time_reading_order_trace",
                              [ARTICLE, CSS])
    assert pdf.startswith(b"%PDF") and glyphs == []
    assert_shape(trace, READING_ORDER)
    assert_blocks_cover_words(trace, pdf_words(tmp_path, pdf), raw_words(tmp_path, pdf))
    alone = call(qw, engine, "export_render_time_reading_order_trace", [ARTICLE, CSS])
    strip = lambda t: {k: v for k, v in t.items() if k != "generated_at_unix_ms"}
    assert strip(trace) == strip(alone)


METHODS = ["export_render_time_pagination_trace", "export_render_time_reading_order_trace",
           "export_render_time_font_resolution_trace", "export_render_time_asset_resolution_trace",
           "export_render_time_structure_trace", "export_render_time_region_text_alignment_trace",
           "export_render_time_typography_drift_trace",
           "render_pdf_with_glyph_report_and_render_time_reading_order_trace"]


@pytest.mark.parametrize("method", METHODS)
def test_trace_methods_check_items_and_report_render_errors(qw, method):
    engine = new_engine(qw)
    with pytest.raises(ValueError, match=r"^expected a 2-item sequence, got 3 items$"):
        call(qw, engine, method, ["<p>a</p>", "", None])
    with pytest.raises(TypeError):
        call(qw, engine, method, ["<p>a</p>", 3])
    unplaceable = new_engine(qw, page_margins={"top": 500.0, "bottom": 500.0})
    with pytest.raises(ValueError, match="^flowable cannot fit on any page: "):
        call(qw, unplaceable, method, ["<p>a</p>", ""])
    assert call(qw, engine, "get_document_lang", []) is None


def test_empty_document_traces(qw, engine):
    trace = call(qw, engine, "export_render_time_reading_order_trace", ["", ""])
    assert trace["ok"] is True and trace["warnings"] == []
    assert trace["summary"]["total_blocks"] == 0
    pagination = call(qw, engine, "export_render_time_pagination_trace", ["", ""])
    assert_pagination_shape(pagination)
    assert pagination["ok"] is True
    fonts = call(qw, engine, "export_render_time_font_resolution_trace", ["", ""])
    assert_font_trace_shape(fonts)
    assert fonts["fonts"] == [] and fonts["warnings"] == [] and set(fonts["summary"].values()) == {0}


def pdf_page_count(tmp_path, pdf):
    path = tmp_path / "count.pdf"
    path.write_bytes(pdf)
    info = subprocess.run([require_tool("pdfinfo"), str(path)], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


REPORT = """<body class="report">
<h1>Inventory</h1>
<p>Counted on the first of the month.</p>
<section id="appendix" style="break-before: page"><h2>Appendix</h2><p>Shelf numbers and bins.</p></section>
<h2 style="break-before: left">Notes</h2><p>Recount the east aisle.</p>
</body>"""


def test_pagination_trace_pages_breaks_and_blank_pages(qw, engine, tmp_path):
    trace = call(qw, engine, "export_render_time_pagination_trace", [REPORT, CSS])
    assert_pagination_shape(trace)
    assert (trace["schema"], trace["extractor"], trace["source"]) == (
        "quirewell.pagination_trace.v1", "render_time_layout", "engine_doc_template")
    pdf = call(qw, engine, "render_pdf", [REPORT, CSS, None])
    pages = trace["pages"]
    assert trace["summary"]["page_count"] == len(pages) == pdf_page_count(tmp_path, pdf) == 4

    # The break before the appendix: owned by the appendix or by the container the page builder split.
    into_two = [a for a in trace["page_break_attribution"] if a["to_page"] == 2]
    assert into_two and all(a["owner"] is not None for a in into_two)
    assert {a["owner"]["id"] or a["owner"]["classes"] for a in into_two} <= {"appendix", "report"}
    assert pages[1]["dominant_owner"]["id"] == "appendix"
    assert pages[1]["dominant_owner_source"] == "content_bbox"

    # The right page that break-before: left leaves blank.
    blank = pages[2]
    assert blank["visible_command_count"] == 0 and blank["low_coverage"] is True
    assert blank["suspect_cause_codes"][0] == "content_collapsed_into_small_region"
    assert "root_or_wrapper_sizing_mismatch" not in blank["suspect_cause_codes"]
    assert {"code": "LOW_COVERAGE_PAGE", "page": 3, "visible_command_count": 0,
            "flowable_bbox_count": blank["flowable_bbox_count"], "occupied_area_ratio": blank["occupied_area_ratio"]} \
        in trace["warnings"]
    assert trace["summary"]["layout_collapse_detected"] is True
    collapse = trace["layout_collapse_diagnostics"]
    assert collapse["detected"] is True and 3 in [c["page"] for c in collapse["pages"]]
    assert not any(p["low_coverage"] for p in pages if p["page"] != 3)
    assert trace["summary"]["event_count"] == len(trace["events"])
    assert [e["event_index"] for e in trace["events"]] == list(range(len(trace["events"])))


PLAIN_BODY = """<body>
<h1>Inventory</h1>
<p>Counted on the first of the month.</p>
<section id="appendix" style="break-before: page"><h2>Appendix</h2><p>Shelf numbers and bins.</p></section>
<div><p>Notes follow.</p><h2 id="notes" style="break-before: page">Notes</h2><p>Recount the east aisle.</p></div>
</body>"""


def test_breaks_inside_a_body_without_owner_metadata_are_owned_by_the_element_that_forced_them(qw, engine, tmp_path):
    # The page builder splits the plain body (no id, no class): each break is owned by the element the next page
    # starts with, one level down or two.
    trace = call(qw, engine, "export_render_time_pagination_trace", [PLAIN_BODY, CSS])
    pdf = call(qw, engine, "render_pdf", [PLAIN_BODY, CSS, None])
    assert trace["summary"]["page_count"] == pdf_page_count(tmp_path, pdf) == 3
    owners = {}
    for a in trace["page_break_attribution"]:
        assert a["owner"] is not None, a
        owners.setdefault(a["to_page"], set()).add(a["owner"]["id"])
    assert owners == {2: {"appendix"}, 3: {"notes"}}


TARGET_HEAD = ["target", "outcome", "source", "deterministic", "requested_name", "resolved_name"]
TARGET_TAIL = {
    "registered": ["resolved_file_name", "program_kind", "debug"],
    "base14": ["resolved_file_name", "program_kind"],
    "base14_fallback": ["resolved_file_name", "program_kind"],
    "viewer_fallback": ["resolved_file_name", "program_kind", "warning"],
    "system_fallback": ["matched_family", "resolved_file_name", "candidate_file_names", "debug", "warning"],
    "unresolved": ["resolved_file_name", "program_kind", "warning"],
}
FONT_TRACE = (["schema", "schema_version", "extractor", "source", "summary", "fonts", "warnings"], {
    "summary": (["font_count", "deterministic_font_count", "nondeterministic_font_count", "pdf_viewer_fallback_count",
                 "raster_system_fallback_count", "unresolved_target_count"], {}),
    "fonts": [(["requested_name", "resolved_name", "fallback_reason", "text_draw_count", "transformed_text_draw_count",
                "glyph_run_count", "sample_text", "pdf_target", "raster_target", "deterministic"], {})],
})


def assert_font_trace_shape(trace):
    assert_shape(trace, FONT_TRACE)
    json.dumps(trace, allow_nan=False)
    for font in trace["fonts"]:
        for target in (font["pdf_target"], font["raster_target"]):
            assert list(target) == TARGET_HEAD + TARGET_TAIL[target["outcome"]], target
        assert font["deterministic"] == (font["pdf_target"]["deterministic"] and font["raster_target"]["deterministic"])


FONTS_HTML = """<h1 style="font-family: 'DejaVu Sans'">Shipping notice</h1>
<p style="font-family: 'DejaVu Sans'">Your parcel left the depot.</p>
<p style="font-family: Helvetica">Questions? Call the desk.</p>
<p style="font-family: Georgia, serif">Signed, the team.</p>"""


def test_font_resolution_targets_are_the_pdfs_fonts(qw, engine, tmp_path):
    trace = call(qw, engine, "export_render_time_font_resolution_trace", [FONTS_HTML, ""])
    assert_font_trace_shape(trace)
    pdf = tmp_path / "fonts.pdf"
    pdf.write_bytes(call(qw, engine, "render_pdf", [FONTS_HTML, "", None]))
    listing = subprocess.run([require_tool("pdffonts"), str(pdf)], check=True, capture_output=True, text=True).stdout
    names = {line.split()[0].split("+")[-1] for line in listing.splitlines()[2:] if line.strip()}
    outcomes = {}
    for font in trace["fonts"]:
        target = font["pdf_target"]
        outcomes.setdefault(target["outcome"], []).append(font)
        if target["outcome"] in ("registered", "base14", "base14_fallback"):
            assert target["resolved_name"] in names, (target, names)
    assert {f["requested_name"] for f in outcomes["registered"]} == {"DejaVu Sans"}
    assert outcomes["registered"][0]["pdf_target"]["resolved_file_name"] == "DejaVuSans.ttf"
    assert outcomes["registered"][0]["text_draw_count"] >= 2
    assert "Helvetica" in [f["requested_name"] for f in outcomes["base14"]]
    summary = trace["summary"]
    assert summary["font_count"] == len(trace["fonts"])
    assert summary["deterministic_font_count"] + summary["nondeterministic_font_count"] == summary["font_count"]
    warnings = [w for w in trace["warnings"] if w.startswith("host system raster fallback")]
    assert len(warnings) == (summary["raster_system_fallback_count"] != 0)


def test_raster_target_resolves_in_the_pinned_font_folder(tmp_path):
    from bounded import run_bounded

    if not DEJAVU.exists():
        pytest.skip("DejaVu fonts are not installed")
    folder = tmp_path / "fonts"
    folder.mkdir()
    (folder / "DejaVuSans.ttf").write_bytes(DEJAVU.read_bytes())
    call_text = """
trace = qw._dispatch(engine, "PdfEngine.export_render_time_font_resolution_trace",
                     ("<p style=\\"font-family: 'DejaVu Sans'\\">Pinned</p>", ""))
target = trace["fonts"][0]["raster_target"]
print(target["outcome"], target["resolved_file_name"], target["debug"]["resolved_path"])
"""
    env = {**os.environ, "PYTHONPATH": str(Path(__file__).parent), "QUIREWELL_FONT_DIR": str(folder)}
    done = run_bounded("from engine_options import new_engine\nengine = new_engine(qw)\n", call_text,
                       memory_mb=500, cpu_seconds=30, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["system_fallback", "DejaVuSans.ttf", str(folder / "DejaVuSans.ttf")]


ASSET_TRACE = (["schema", "schema_version", "extractor", "source", "summary", "assets", "warnings"], {
    "summary": (["image_reference_count", "unique_image_source_count", "resolved_count", "unresolved_count",
                 "unsupported_count", "raster_image_count", "vector_svg_count", "rasterized_svg_count",
                 "bundle_resolved_count", "file_uri_resolved_count", "local_path_resolved_count",
                 "data_uri_resolved_count"], {}),
    "assets": [(["source_uri", "normalized_uri", "resolver", "success", "mime", "content_kind", "render_outcome",
                 "asset_name", "message", "reference_count"], {})],
})
PIXEL = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
SVG = "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>"


def test_asset_resolution_counts_the_documents_img_sources(qw, engine, tmp_path):
    html5lib = pytest.importorskip("html5lib")
    logo = tmp_path / "logo.png"
    logo.write_bytes(__import__("base64").b64decode(PIXEL.split(",", 1)[1]))
    html = f"""<h1>Catalogue</h1>
<p><img src="{PIXEL}" alt="dot"> <IMG SRC="{PIXEL}" alt="dot again"> <img src="{SVG}" alt="square"></p>
<p><img src="{logo}" alt="logo"> <img src="file://{logo}" alt="logo by URI"> <img src=" {logo}" alt="spaced"></p>
<p><img src="missing-photo.jpg" alt="missing"> <img src="" alt="empty"> <img alt="no source">
<img src="data:text/plain;base64,aGVsbG8=" alt="text"></p>"""
    trace = call(qw, engine, "export_render_time_asset_resolution_trace", [html, ""])
    assert_shape(trace, ASSET_TRACE)
    json.dumps(trace, allow_nan=False)
    tree = html5lib.parse(html, namespaceHTMLElements=False)
    expected = {}
    for img in tree.iter("img"):
        if "src" in img.attrib:
            expected[img.attrib["src"]] = expected.get(img.attrib["src"], 0) + 1
    summary = trace["summary"]
    assert summary["image_reference_count"] == sum(expected.values())
    assert summary["unique_image_source_count"] == len(expected) == len(trace["assets"])
    counts = sorted(a["reference_count"] for a in trace["assets"])
    assert counts == sorted(expected.values())
    by_resolver = {}
    for asset in trace["assets"]:
        by_resolver.setdefault((asset["resolver"], asset["success"], asset["render_outcome"]), []).append(asset)
    assert [a["reference_count"] for a in by_resolver[("data_uri", True, "raster_image")]] == [2]
    assert len(by_resolver[("data_uri", True, "vector_svg")]) == 1
    assert len(by_resolver[("local_path", True, "raster_image")]) == 2  # the spaced source is an entry of its own
    assert len(by_resolver[("file_uri", True, "raster_image")]) == 1
    assert by_resolver[("empty", False, "unresolved")][0]["source_uri"] == ""
    assert summary["resolved_count"] + summary["unresolved_count"] == summary["unique_image_source_count"]
    assert summary["data_uri_resolved_count"] == sum(1 for a in trace["assets"] if a["resolver"] == "data_uri"
                                                     and a["success"])
    unresolved = [w for w in trace["warnings"] if w.startswith("unresolved image source: ")]
    assert len(unresolved) == summary["unresolved_count"] >= 2
    unsupported = [a for a in trace["assets"] if a["render_outcome"] == "unsupported"]
    assert len([w for w in trace["warnings"] if w.startswith("unsupported image payload")]) == len(unsupported)


STRUCTURE_TRACE = (["schema", "schema_version", "seed_only", "extractor", "source", "ok", "summary", "token_counts",
                    "pages", "warnings", "generated_at_unix_ms"], {
    "summary": (["page_count", "struct_tree_root_present", "mark_info_present", "marked_true_present",
                 "lang_token_present", "title_token_present", "begin_tag_count", "actual_text_count", "end_tag_count",
                 "begin_artifact_count", "end_marked_content_count", "tagged_text_draw_count",
                 "untagged_text_draw_count", "artifact_text_draw_count", "tagged_pages",
                 "tag_balance_underflow_count", "explicit_table_header_cell_count",
                 "resolved_table_header_link_count", "table_header_issue_counts", "tag_balance_ok"], {}),
    "pages": [(["page_index", "page", "begin_tag_count", "text_draw_count", "tagged_text_draw_count",
                "sample_events"], {})],
})
SAMPLE_KEYS = {
    "begin_tag": ["command_index", "kind", "role", "mcid", "alt_present", "scope", "column_span", "row_span"],
    "begin_tag_actual_text": ["command_index", "kind", "role", "mcid", "actual_text_present"],
    "begin_artifact": ["command_index", "kind", "subtype"],
}
TABLE_SEMANTICS_KEYS = ["table_key", "cell_key", "row_key", "group_key", "header_cells", "header_issues",
                        "logical_row_span", "pagination_artifact"]


def structure_counts(pdf_bytes):
    """Structure element types of the tree pikepdf reads, with their counts."""
    pikepdf = pytest.importorskip("pikepdf")
    import io
    counts = {}
    with pikepdf.open(io.BytesIO(pdf_bytes)) as pdf:
        stack = [pdf.Root.StructTreeRoot.K]
        while stack:
            node = stack.pop()
            if isinstance(node, pikepdf.Array):
                stack.extend(node)
            elif isinstance(node, pikepdf.Dictionary) and node.get("/Type", pikepdf.Name.StructElem) == "/StructElem":
                if "/S" in node:
                    counts[str(node.S)[1:]] = counts.get(str(node.S)[1:], 0) + 1
                if "/K" in node:
                    stack.append(node.K)
    return counts


def test_structure_counts_match_the_pdfua_tree(qw, tmp_path):
    if not DEJAVU.exists():
        pytest.skip("DejaVu fonts are not installed")
    engine = new_engine(qw, pdf_profile="pdfua1", font_files=[str(DEJAVU)], document_lang="en",
                        document_title="Stock report")
    rows = "".join(f"<tr><td>Item {i}</td><td>{i * 3}</td></tr>" for i in range(6))
    html = f"""<h1>Stock report</h1><p>Counted by the night shift.</p>
<ul><li>Aisle one</li><li>Aisle two</li><li>Aisle three</li></ul>
<table><thead><tr><th>Item</th><th>Count</th></tr></thead><tbody>{rows}</tbody></table>
<p>Checked twice.</p>"""
    trace = call(qw, engine, "export_render_time_structure_trace", [html, CSS])
    assert_shape(trace, STRUCTURE_TRACE)
    json.dumps(trace, allow_nan=False)
    for page in trace["pages"]:
        assert len(page["sample_events"]) <= 32
        for event in page["sample_events"]:
            keys = SAMPLE_KEYS[event["kind"]] + (["table_semantics"] if "table_semantics" in event else [])
            assert list(event) == keys
            if "table_semantics" in event:
                assert list(event["table_semantics"]) == TABLE_SEMANTICS_KEYS
    pdf = call(qw, engine, "render_pdf", [html, CSS, None])
    tree = structure_counts(pdf)
    assert len(trace["pages"]) == pdf_page_count(tmp_path, pdf)
    for role in ("H1", "P", "L", "LI", "Table", "TR", "TH", "TD"):
        assert trace["token_counts"].get(role, 0) == tree.get(role, 0), (role, trace["token_counts"], tree)
    summary = trace["summary"]
    assert summary["tag_balance_ok"] is True and summary["untagged_text_draw_count"] == 0
    assert summary["struct_tree_root_present"] is True and summary["lang_token_present"] is None
    assert summary["tagged_pages"] == len(trace["pages"])
    assert summary["tagged_text_draw_count"] == sum(p["tagged_text_draw_count"] for p in trace["pages"])


def test_structure_of_a_table_split_across_pages(qw):
    # The header repeated on the next page is tagged inside an artifact: counted as tags and its text as
    # artifact text, while its header cells stay the ones of the first page.
    engine = new_engine(qw, pdf_profile="pdfua1")
    rows = "".join(f"<tr><td>Item {i}</td><td>{i * 3}</td></tr>" for i in range(80))
    html = f"<table><thead><tr><th>Item</th><th>Count</th></tr></thead><tbody>{rows}</tbody></table>"
    trace = call(qw, engine, "export_render_time_structure_trace", [html, ""])
    assert trace["summary"]["page_count"] >= 2
    assert trace["token_counts"]["TD"] == 160
    repeated = trace["token_counts"]["TH"] - 2
    assert repeated == 2 * (trace["summary"]["page_count"] - 1)
    assert trace["summary"]["artifact_text_draw_count"] == repeated
    assert trace["summary"]["tag_balance_ok"] is True


def test_untagged_structure_trace(qw, engine):
    trace = call(qw, engine, "export_render_time_structure_trace", ["<p>plain</p>", ""])
    summary = trace["summary"]
    if summary["begin_tag_count"] == 0:
        assert trace["token_counts"] == {} and summary["tagged_pages"] == 0
        assert summary["untagged_text_draw_count"] == 1
    assert summary["tag_balance_ok"] is True


REGION_TRACE = (["schema", "schema_version", "extractor", "source", "pages", "summary", "warnings",
                 "generated_at_unix_ms"], {
    "pages": [(["page_index", "page", "text_block_count", "table_row_count", "table_rows", "dense_region_candidates"],
               {"table_rows": [(["row_index", "page", "bbox", "cell_count", "char_count", "token_count",
                                 "dense_row_risk", "fragmented_cell_count", "cells"],
                                {"bbox": RECT, "cells": [(["text", "kind", "top_role", "owner", "bbox", "token_count",
                                                           "char_count", "fragmentation_risk"],
                                                          {"bbox": RECT, "owner": OWNER})]})],
                "dense_region_candidates": [(["page", "text_block_count", "kind"], {})]})],
    "summary": (["page_count", "table_like_page_count", "row_count", "dense_row_risk_count", "fragmented_cell_count",
                 "dense_region_candidate_page_count"], {}),
    "warnings": [(["code", "count"], {})],
})


def test_region_rows_sit_on_the_pdf_rows(qw, engine, tmp_path):
    rows = [("Bolts", "40", "steel"), ("Nuts", "75", "brass"), ("Washers", "120", "zinc"), ("Rivets", "8", "copper"),
            ("Pins", "16", "nickel"), ("Screws", "300", "tin")]
    body = "".join(f"<tr><td>{a}</td><td>{b}</td><td>{c}</td></tr>" for a, b, c in rows)
    html = f"<p>Parts on hand.</p><table>{body}</table><p>Counted on Monday.</p>"
    trace = call(qw, engine, "export_render_time_region_text_alignment_trace", [html, CSS])
    assert_shape(trace, REGION_TRACE)
    json.dumps(trace, allow_nan=False)
    (page,) = trace["pages"]
    assert page["table_row_count"] == 6 and trace["summary"]["row_count"] == 6
    pdf = call(qw, engine, "render_pdf", [html, CSS, None])
    ((height, words),) = pdf_words(tmp_path, pdf)
    # Trace rows go from the bottom of the page up: the last table row first.
    for row, expected in zip(page["table_rows"], reversed(rows)):
        assert [c["text"] for c in row["cells"]] == list(expected)
        centre = height - (row["bbox"]["y"] + row["bbox"]["h"] / 2)  # top-down, as pdftotext reports
        for text in expected:
            (_, x0, y0, x1, y1), = [w for w in words if w[0] == text]
            assert y0 <= centre <= y1, (text, y0, centre, y1)
            assert row["bbox"]["x"] - 1 <= x0 and x1 <= row["bbox"]["x"] + row["bbox"]["w"] + 1
        assert row["dense_row_risk"] is False and row["fragmented_cell_count"] == 0
    assert trace["warnings"] == [] and page["dense_region_candidates"] == []


def test_region_dense_rows_fragmented_cells_and_dense_pages(qw, engine):
    wide = "".join(f"<td>c{i}</td>" for i in range(6))
    html = f"<table><tr>{wide}</tr><tr><td style='white-space: nowrap'>K 4 B 2</td><td>ok</td></tr></table>"
    trace = call(qw, engine, "export_render_time_region_text_alignment_trace", [html, CSS])
    rows = trace["pages"][0]["table_rows"]
    by_cells = {r["cell_count"]: r for r in rows}
    assert by_cells[6]["dense_row_risk"] is True
    assert by_cells[2]["fragmented_cell_count"] == 1 and by_cells[2]["dense_row_risk"] is False
    assert trace["warnings"] == [{"code": "SEMANTIC_TABLE_ALIGNMENT_DRIFT", "count": 1}]
    text = "".join(f"<p>Line {i}</p>" for i in range(24))
    dense = call(qw, engine, "export_render_time_region_text_alignment_trace", [text, CSS])
    assert dense["pages"][0]["dense_region_candidates"] == [{"page": 1, "text_block_count": 24,
                                                             "kind": "dense_text_page"}]
    assert dense["summary"]["dense_region_candidate_page_count"] == 1


TYPOGRAPHY_TRACE = (["schema", "schema_version", "extractor", "source", "pages", "summary", "warnings",
                     "generated_at_unix_ms"], {
    "pages": [(["page_index", "page", "block_count", "flagged_block_count", "flagged_blocks"], {
        "flagged_blocks": [(["page", "index", "command_index", "kind", "text", "bbox", "font_size",
                             "resolved_font_name", "requested_font_name", "fallback_reason", "owner", "token_count",
                             "single_char_token_count", "char_count", "alpha_char_count", "uppercase_ratio",
                             "whitespace_ratio", "avg_char_width", "char_width_ratio", "risk_codes"],
                            {"bbox": RECT, "owner": OWNER})]})],
    "summary": (["page_count", "block_count", "flagged_block_count", "fallback_sensitive_block_count",
                 "token_fragmentation_block_count", "wrap_drift_block_count", "short_label_lockup_block_count",
                 "suspicious_char_width_block_count"], {}),
    "warnings": [(["code", "count"], {})],
})


def test_typography_drift_flags(qw, engine):
    html = """<p>Plain words here.</p>
<p style="font-family: Georgia">NOTE</p>
<p style="white-space: nowrap">K 4 B 2</p>
<p id="body">A calm and steady paragraph of ordinary prose.</p>"""
    trace = call(qw, engine, "export_render_time_typography_drift_trace", [html, CSS])
    assert_shape(trace, TYPOGRAPHY_TRACE)
    json.dumps(trace, allow_nan=False)
    flagged = {b["text"]: b for p in trace["pages"] for b in p["flagged_blocks"]}
    assert flagged["NOTE"]["risk_codes"] == ["fallback_sensitive", "short_label_lockup_risk"]
    assert flagged["NOTE"]["requested_font_name"] == "Georgia" and flagged["NOTE"]["uppercase_ratio"] == 1.0
    assert "token_fragmentation" in flagged["K 4 B 2"]["risk_codes"]
    assert "Plain words here." not in flagged
    summary = trace["summary"]
    assert summary["block_count"] == sum(p["block_count"] for p in trace["pages"])
    assert summary["flagged_block_count"] == len(flagged)
    assert trace["warnings"] == [{"code": "TOKEN_FRAGMENTATION_DETECTED",
                                  "count": summary["token_fragmentation_block_count"]}]
