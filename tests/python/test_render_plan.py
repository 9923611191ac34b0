"""The document plan seen from Python: plan mode writes the same bytes as mode off, plan-and-replay the same pages,
and the "jit.plan", "jit.docplan" and "jit.paint" records parse with json with their keys in order."""

import json
import subprocess

import pytest

from conftest import require_tool
from engine_options import new_engine

BODY = ("<p data-qw-role='row'>one</p><p style='break-before: page'>two</p>"
        "<p style='break-before: page'>three</p>")
CSS = "@page { @top-center { content: 'Page ' counter(page) } }"
OPTIONS = dict(watermark_text="DRAFT {page}", footer_each_text="Foot {page}", footer_y=20.0,
               document_timestamp="2024-01-01T00:00:00Z")


def render(qw, tmp_path, mode, debug=False, **extra):
    log = tmp_path / f"{mode}.log"
    options = dict(OPTIONS, **extra)
    if mode is not None:
        options["jit_mode"] = mode
    if debug:
        options.update(debug_log=True, debug_log_path=str(log))
    engine = new_engine(qw, **options)
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (BODY, CSS, None)))
    records = [json.loads(line) for line in log.read_text().splitlines()] if debug else []
    return pdf, records


@pytest.mark.parametrize("debug", [False, True])
def test_plan_mode_writes_the_same_bytes_as_mode_off(qw, tmp_path, debug):
    off, _ = render(qw, tmp_path, "off", debug)
    plan, _ = render(qw, tmp_path, "plan", debug)
    assert plan == off


def page_texts(pdf_bytes, tmp_path, name):
    path = tmp_path / name
    path.write_bytes(pdf_bytes)
    return [subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), str(path), "-"], capture_output=True,
                           text=True, check=True).stdout for n in (1, 2, 3)]


def test_plan_and_replay_gives_the_same_pages(qw, tmp_path):
    require_tool("pdftotext")
    require_tool("qpdf")
    off, _ = render(qw, tmp_path, "off")
    replay, records = render(qw, tmp_path, "replay", True)
    assert page_texts(replay, tmp_path, "replay.pdf") == page_texts(off, tmp_path, "off.pdf")
    subprocess.run(["qpdf", "--check", str(tmp_path / "replay.pdf")], check=True, capture_output=True)
    paints = [r for r in records if r["type"] == "jit.paint"]
    assert [list(r) for r in paints] == [["type", "doc_id", "page", "commands"]] * 3
    assert [r["page"] for r in paints] == [1, 2, 3] and all(r["commands"] > 0 for r in paints)


def test_plan_records_parse_with_their_keys_in_order(qw, tmp_path):
    _, records = render(qw, tmp_path, "plan", True, paginated_context={"qw.owner.role": "every"})
    plan = [r for r in records if r["type"] == "jit.plan"]
    docplan = [r for r in records if r["type"] == "jit.docplan"]
    assert len(plan) == 1 and len(docplan) == 1
    assert list(plan[0]) == ["type", "doc_id", "pages", "paintables", "overlay_pages", "background_pages",
                             "page_data", "page_bounds"]
    assert plan[0]["pages"] == 3 and plan[0]["background_pages"] == 3 and plan[0]["overlay_pages"] == 3
    assert plan[0]["paintables"] == 9 and plan[0]["page_data"] is True
    assert list(docplan[0]) == ["type", "doc_id", "page_size", "page_count", "font_use", "pages"]
    assert docplan[0]["font_use"] == 0
    first = docplan[0]["pages"][0]
    assert list(first) == ["n", "page_count", "page_size", "placements", "data"]
    assert [p["layer"] for p in first["placements"]] == ["bg", "content", "overlay"]
    assert [p["id"] for p in first["placements"]] == [1, 0, 2]  # content first, then background, then overlay
    assert first["data"] == {"qw.owner.role": {"every": ["row"]}}
    assert "data" in docplan[0]["pages"][1] and docplan[0]["pages"][1]["data"] == {"qw.owner.role": {"every": []}}
    for placement in first["placements"]:
        assert list(placement) == ["id", "layer", "bbox"] and list(placement["bbox"]) == ["x", "y", "w", "h"]
    # The footer text sits near the bottom: the overlay's box reaches it.
    overlay = first["placements"][2]["bbox"]
    assert overlay["y"] + overlay["h"] > 800


def records_of(log, kind):
    return [r for r in (json.loads(line) for line in log.read_text().splitlines()) if r["type"] == kind]


@pytest.mark.parametrize("mode", ["plan", "replay"])
def test_metrics_count_the_plan_the_page_data_and_the_overlay_of_the_render(qw, tmp_path, mode):
    # A render with page data, a watermark and footers: the "jit.metrics" counts are those of the "jit.plan" and
    # "jit.docplan" records of the same render and of the page data it returns.
    spec = {"qw.owner.role": "every"}
    log = tmp_path / "debug.log"
    engine = new_engine(qw, **OPTIONS, jit_mode=mode, paginated_context=spec, debug_log=True,
                        debug_log_path=str(log))
    _, data = qw._dispatch(engine, "PdfEngine.render_pdf_with_page_data", (BODY, CSS))
    [plan], [docplan], [metrics] = (records_of(log, kind) for kind in ("jit.plan", "jit.docplan", "jit.metrics"))
    counts = metrics["counts"]
    assert metrics["mode"] == mode and counts["pages"] == plan["pages"] == data["page_count"] == 3
    assert counts["paintables"] == plan["paintables"] == 9
    assert counts["placements"] == sum(len(page["placements"]) for page in docplan["pages"]) == 9
    # One entry per key of the document's totals and of each page ("page" is the dict's page number).
    entries = len(data["totals"]) + sum(len([k for k in page if k != "page"]) for page in data["pages"])
    assert counts["page_data_entries"] == entries > 0

    # The footers are the overlay (the watermark is drawn beneath the content): the overlay's commands are what
    # the pages gain over the same render with the watermark alone, which has no overlay.
    assert plan["overlay_pages"] == plan["background_pages"] == 3
    alone = tmp_path / "watermark.log"
    watermark = new_engine(qw, jit_mode=mode, paginated_context=spec, debug_log=True, debug_log_path=str(alone),
                           watermark_text=OPTIONS["watermark_text"], document_timestamp=OPTIONS["document_timestamp"])
    qw._dispatch(watermark, "PdfEngine.render_pdf_with_page_data", (BODY, CSS))
    [alone_plan], [alone_metrics] = (records_of(alone, kind) for kind in ("jit.plan", "jit.metrics"))
    assert alone_plan["overlay_pages"] == 0 and alone_metrics["counts"]["overlay_commands"] == 0
    assert counts["overlay_commands"] == counts["commands"] - alone_metrics["counts"]["commands"] > 0
