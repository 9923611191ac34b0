"""Paged-media rank verification ("PdfEngine.verify_paged_media_rank_html" and "…_artifacts"): the scored, gated
report of an emitted HTML/CSS pair, its readers of the optional diagnostic dicts, its private temporary files and
its input files. The DOM-based verdicts are judged by the html5lib model of tests/python/a11y_reference.py."""

import datetime
import hashlib
import json
import os
import re

import pytest

from a11y_reference import reference_facts
from bounded import assert_bounded
from engine_options import new_engine

INVOICE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Invoice 2041</title>
<link rel="stylesheet" href="invoice.css"></head>
<body><header><h1>Northwind Paper Co.</h1><p>Invoice 2041 &middot; 3 March 2026</p></header>
<table class="items"><caption>Items</caption>
<thead><tr><th scope="col">Item</th><th scope="col">Qty</th><th scope="col">Price</th></tr></thead>
<tbody><tr><td>A4 paper, 80 g</td><td>10</td><td>42.00</td></tr>
<tr><td>Envelopes C5</td><td>4</td><td>12.40</td></tr></tbody></table>
<p id="terms" aria-describedby="terms-note">Payable within 30 days.</p><p id="terms-note">Late fees apply.</p>
</body></html>"""
INVOICE_CSS = "body { font-family: 'DejaVu Sans'; } table.items { border-collapse: collapse; }"

REPORT = """<!DOCTYPE html>
<html lang="de-CH"><head><title>Quarterly report</title></head>
<body><h1>Quarterly report</h1>
<table><tr><th>Region</th><th>Q1</th></tr><tr><td>North</td><td>12</td></tr></table>
<table><tr><td>Notes</td><td>none</td></tr></table>
<p id="a">Signed by the board.</p><p id="a">Review queue: 2 items. Debug log attached.</p>
<p aria-labelledby="missing-label">Figures are unaudited.</p>
</body></html>"""
REPORT_CSS = ""

CAV_PHRASES = ["review queue", "parity report", "source analysis", "component validation", "a11y validation",
               "transcription sidecar", "debug log", "remediation note"]


def verify_html(qw, engine, html, css, profile="strict", mode="error", counts=(None,) * 5, summary=None,
                signals=None):
    return qw._dispatch(engine, "PdfEngine.verify_paged_media_rank_html",
                        [html, css, profile, mode, *counts, summary, signals])


def model_verdicts(html, css, profile, expected_lang=None, expected_title=None):
    """The verdicts of the DOM-based checks from the html5lib facts."""
    f = reference_facts(html)
    lang = f["lang"]
    if lang is None:
        lang_ok = False
    else:
        lang_ok = bool(re.fullmatch(r"[A-Za-z0-9-]+", lang)) and not lang.startswith("-") and not lang.endswith("-")
        lang_ok = lang_ok and (expected_lang is None or expected_lang == lang)
    title_ok = f["title"].strip() != "" and (expected_title is None or expected_title == f["title"])
    tables = f["tables"]
    if not tables:
        tables_verdict = "not_applicable"
    else:
        bad = [t for t in tables if t["th_count"] and not t["has_caption"] and not t["th_scope_count"]]
        tables_verdict = "fail" if bad else "pass"
    body = f["body_text"].lower()
    p = profile.lower()
    if p not in ("transactional", "cav"):
        signature = "not_applicable"
    elif f["signature_semantic_count"]:
        signature = "pass"
    else:
        signature = "fail" if ("signature" in body or "signed" in body) else "not_applicable"
    cav = "not_applicable" if p != "cav" else ("fail" if any(x in body for x in CAV_PHRASES) else "pass")
    return {
        "pmr.doc.lang_present_valid": "pass" if lang_ok else "fail",
        "pmr.doc.title_present_nonempty": "pass" if title_ok else "fail",
        "pmr.forms.id_ref_integrity": "fail" if f["duplicate_ids"] or f["missing_idref_targets"] else "pass",
        "pmr.tables.semantic_table_headers": tables_verdict,
        "pmr.signatures.text_semantics_present": signature,
        "pmr.cav.document_only_content": cav,
        "pmr.artifacts.html_emitted": "pass" if html else "fail",
        "pmr.artifacts.css_emitted": "pass" if css.encode() else "fail",
        "pmr.artifacts.linked_css_reference": "pass" if f["has_stylesheet_link"] else "warn",
    }


# name, html, css, profile, engine metadata, the verdicts the fault leads to (on top of the model's)
DOCUMENTS = [
    ("invoice clean", INVOICE, INVOICE_CSS, "transactional", {}, {}),
    ("invoice with metadata", INVOICE, INVOICE_CSS, "strict",
     {"document_lang": "en", "document_title": "Invoice 2041"}, {"pmr.doc.metadata_engine_persistence": "pass"}),
    ("invoice title drift", INVOICE, INVOICE_CSS, "strict", {"document_title": "Invoice 2042"},
     {"pmr.doc.metadata_engine_persistence": "fail"}),
    ("invoice without lang or link", INVOICE.replace(' lang="en"', "").replace(
        '<link rel="stylesheet" href="invoice.css">', ""), INVOICE_CSS, "strict", {}, {}),
    ("invoice without scopes", INVOICE.replace(' scope="col"', "").replace("<caption>Items</caption>", ""),
     INVOICE_CSS, "strict", {}, {}),
    ("report faults under cav", REPORT, REPORT_CSS, "cav", {}, {}),
    ("report faults under strict", REPORT, REPORT_CSS, "Strict", {"document_lang": "de-ch"},
     {"pmr.doc.metadata_engine_persistence": "fail"}),
]


@pytest.mark.parametrize("name,html,css,profile,meta,extra", DOCUMENTS, ids=[d[0] for d in DOCUMENTS])
def test_dom_verdicts_agree_with_the_html5lib_model(qw, name, html, css, profile, meta, extra):
    engine = new_engine(qw, **meta)
    report = verify_html(qw, engine, html, css, profile)
    verdicts = {a["audit_id"]: a["verdict"] for a in report["audits"]}
    expected = model_verdicts(html, css, profile, meta.get("document_lang"), meta.get("document_title"))
    expected.update(extra)
    for audit_id, verdict in expected.items():
        assert verdicts[audit_id] == verdict, audit_id
    # What fails the gate: failed audits whose level is "error" under the profile; the report lists them in audit
    # order, and the failure rows put the worst first.
    failed = [a["audit_id"] for a in report["audits"] if a["verdict"] == "fail"]
    assert set(report["gate"]["failed_audit_ids"]) <= set(failed)
    assert report["gate"]["ok"] == (report["gate"]["error_count"] == 0)
    rows = report["blocking_audit_summary"]
    ranks = {"fail": 5, "warn": 4, "manual_needed": 3}
    assert [ranks[r["verdict"]] for r in rows] == sorted((ranks[r["verdict"]] for r in rows), reverse=True)
    assert {r["audit_id"] for r in rows} == {a["audit_id"] for a in report["audits"] if a["verdict"] in ranks}


TOP_KEYS = ["schema", "target", "pagination_trace_summary", "diagnostic_signals", "profile", "rank", "gate",
            "categories", "audits", "blocking_audit_summary", "observability", "manual_debt", "coverage", "tooling",
            "artifacts"]


def test_report_shape_time_stamp_and_hashes(qw, tmp_path):
    engine = new_engine(qw)
    html_path, css_path = tmp_path / "invoice.html", tmp_path / "invoice.css"
    html_path.write_text(INVOICE, encoding="utf-8")
    css_path.write_text(INVOICE_CSS, encoding="utf-8")
    before = datetime.datetime.now(datetime.timezone.utc)
    report = qw._dispatch(engine, "PdfEngine.verify_paged_media_rank_artifacts",
                          [str(html_path), str(css_path), "transactional", " WARN ", 0, 0, 1, None, 8,
                           {"page_count": 2, "overflow_event_count": 0, "extra": "ignored"},
                           {"typography_spacing_drift_detected": True, "low_coverage_page_count": -4}])
    after = datetime.datetime.now(datetime.timezone.utc)
    text = json.dumps(report, allow_nan=False)
    assert list(report) == TOP_KEYS
    assert list(report["rank"]) == ["score", "confidence", "band", "raw_score"]
    assert list(report["gate"]) == ["ok", "mode", "error_count", "warn_count", "failed_audit_ids", "reason_codes"]
    assert list(report["tooling"]) == ["quirewell_version", "report_schema_version", "audit_contract_id",
                                       "audit_contract_version", "audit_contract_fingerprint", "audit_registry_hash",
                                       "wcag20aa_registry_hash", "section508_html_registry_hash", "generated_at"]
    assert list(report["observability"]) == [
        "original_audit_count", "reported_audit_count", "dedup_event_count", "dedup_merged_audit_count",
        "correlated_audit_count", "stage_counts", "source_counts", "category_counts", "class_counts", "verdict_counts",
        "signal_counts", "correlation_index"]
    stamp = report["tooling"]["generated_at"]
    assert stamp.endswith("Z")
    when = datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00"))
    assert before <= when <= after
    masked = json.loads(text)
    masked["tooling"]["generated_at"] = "…"
    assert masked["target"] == {"html_path": str(html_path), "css_path": str(css_path)}
    assert report["artifacts"] == {
        "html_hash": "sha256:" + hashlib.sha256(html_path.read_bytes()).hexdigest(),
        "css_hash": "sha256:" + hashlib.sha256(css_path.read_bytes()).hexdigest(),
        "css_linked": True, "packaging_mode": "linked-css"}
    # The dicts written back hold the present listed keys only; counts stay as given.
    assert report["pagination_trace_summary"] == {"page_count": 2, "overflow_event_count": 0}
    assert report["diagnostic_signals"] == {"typography_spacing_drift_detected": True, "low_coverage_page_count": -4}
    gate = report["gate"]
    assert gate["mode"] == "warn"
    # The page-count target fails (1 source page, 2 traced) but in warn mode counts as a warning; the spacing guard
    # is raised by the signal whatever the mode.
    assert gate["failed_audit_ids"] == ["pmr.typography.spacing_guard"]
    assert gate["error_count"] == 1 and gate["ok"] is False
    assert gate["reason_codes"] == ["typography_spacing_drift_detected"]
    assert all("guard" not in row["audit_id"] for row in report["blocking_audit_summary"])
    page_row = next(r for r in report["blocking_audit_summary"] if r["audit_id"] == "pmr.layout.page_count_target")
    assert page_row["diagnostic_ref"] == "pagination_trace_summary.page_count"
    assert page_row["remediation_hint"].startswith("Inspect pagination trace ownership")
    # Review queue of 8: one debt item and 24 points off the confidence.
    assert report["manual_debt"]["item_count"] == 8
    assert report["manual_debt"]["items"] == [{"id": "manual.transcription_quality.review_queue",
                                               "reason": "8 review-queue item(s) require human verification.",
                                               "severity": "medium"}]
    weights = {c["id"]: c["weight"] for c in report["categories"]}
    mean_confidence = sum(c["confidence"] * weights[c["id"]] for c in report["categories"]) / 100
    assert report["rank"]["confidence"] == round(mean_confidence - 24, 2)
    verdict_counts = report["observability"]["verdict_counts"]
    assert list(verdict_counts) == sorted(verdict_counts)
    assert sum(verdict_counts.values()) == 13
    signal_counts = report["observability"]["signal_counts"]
    assert list(signal_counts) == ["figure_alt_over_budget_count", "figure_caption_redundancy_count",
                                   "dl_fragmentation_count", "redundant_aria_count", "pagination_page_count",
                                   "pagination_overflow_event_count", "diagnostic_low_coverage_page_count"]
    for item in report["observability"]["correlation_index"]:
        assert ("score" in item) == (item["verdict"] in ("pass", "warn", "fail") and item["scored"])
    assert report["coverage"]["evaluated_audit_count"] == 13


def test_no_manual_debt_items_without_a_queue(qw):
    report = verify_html(qw, new_engine(qw), INVOICE, INVOICE_CSS, counts=(None, None, None, None, -2))
    assert report["manual_debt"] == {"item_count": 0, "high_risk_count": 0}
    assert "pagination_trace_summary" not in report and "diagnostic_signals" not in report
    assert report["gate"]["reason_codes"] == []


# What the readers refuse: (summary, signals, exception, message or None for the interpreter's own).
READER_ERRORS = [
    (None, {"page_count_mismatch": 1}, TypeError, "expected bool"),
    (None, [("page_count_mismatch", True)], ValueError, "diagnostic_signals must be a dict when supplied"),
    ("page_count=3", None, ValueError, "pagination_trace_summary must be a dict when supplied"),
    ({"page_count": "3"}, None, TypeError, None),
    ({"split_count": 2**63}, None, OverflowError, None),
    # Keys are read in order: the flag's error comes before the later count's.
    (None, {"wrap_drift_block_count": "x", "layout_collapse_detected": "yes"}, TypeError, "expected bool"),
    # The summary is read before the signals.
    ({"page_count": "3"}, [], TypeError, None),
]


@pytest.mark.parametrize("summary,signals,exc,message", READER_ERRORS)
def test_reader_errors(qw, summary, signals, exc, message):
    with pytest.raises(exc) as caught:
        verify_html(qw, new_engine(qw), INVOICE, INVOICE_CSS, summary=summary, signals=signals)
    if message is not None:
        assert str(caught.value) == message


def test_readers_accept_subclasses_bools_as_counts_and_none(qw):
    class Counts(dict):
        def __getitem__(self, key):  # never called: the dict's own lookup is used
            raise AssertionError(key)

    report = verify_html(qw, new_engine(qw), INVOICE, INVOICE_CSS,
                         summary=Counts(page_count=None, split_count=3),
                         signals={"low_coverage_page_count": True, "page_count_mismatch": None})
    assert report["pagination_trace_summary"] == {"split_count": 3}
    assert report["diagnostic_signals"] == {"low_coverage_page_count": 1}
    assert verify_html(qw, new_engine(qw), INVOICE, INVOICE_CSS, signals={})["diagnostic_signals"] == {}


class FailingClock:
    """Stands in for datetime.datetime: its now() raises, so the report builder fails after the files exist."""

    @staticmethod
    def now(tz):
        raise LookupError("clock unavailable")


@pytest.mark.parametrize("failure", ["none", "summary", "signals", "builder", "write"])
def test_html_calls_leave_nothing_in_the_temporary_directory(qw, tmp_path, monkeypatch, failure):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp / "missing") if failure == "write" else str(tmp))
    # A link planted where a predictable name would be written stays untouched.
    victim = tmp_path / "victim.txt"
    victim.write_text("keep")
    planted = tmp / f"quirewell_pmr_{os.getpid()}_0.html"
    planted.symlink_to(victim)
    engine = new_engine(qw)
    summary = [] if failure == "summary" else None
    signals = "x" if failure == "signals" else None
    if failure == "builder":
        monkeypatch.setattr(datetime, "datetime", FailingClock)
    if failure == "none":
        report = verify_html(qw, engine, INVOICE, INVOICE_CSS)
        assert not os.path.exists(report["target"]["html_path"])
        assert os.path.basename(report["target"]["html_path"]).startswith(f"quirewell_pmr_{os.getpid()}_")
        assert report["artifacts"]["html_hash"] == "sha256:" + hashlib.sha256(INVOICE.encode()).hexdigest()
    else:
        expected = {"summary": ValueError, "signals": ValueError, "builder": LookupError, "write": ValueError}
        with pytest.raises(expected[failure]) as caught:
            verify_html(qw, engine, INVOICE, INVOICE_CSS, summary=summary, signals=signals)
        if failure == "write":
            assert str(caught.value).startswith("failed to write temp html for PMR verification: ")
    assert sorted(os.listdir(tmp)) == [planted.name]
    assert victim.read_text() == "keep"


def test_artifact_read_errors(qw, tmp_path):
    engine = new_engine(qw)
    html = tmp_path / "a.html"
    html.write_text(INVOICE)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    cases = [
        (tmp_path / "missing.html", tmp_path / "a.css", "failed to read html artifact for PMR verification: "),
        (html, tmp_path / "missing.css", "failed to read css artifact for PMR verification: "),
        (fifo, html, "failed to read html artifact for PMR verification: not a regular file"),
        (html, "/dev/zero", "failed to read css artifact for PMR verification: not a regular file"),
        (tmp_path, html, "failed to read html artifact for PMR verification: not a regular file"),
    ]
    for html_path, css_path, message in cases:
        with pytest.raises(ValueError) as caught:
            qw._dispatch(engine, "PdfEngine.verify_paged_media_rank_artifacts",
                         [str(html_path), str(css_path), "strict", "error", *([None] * 7)])
        assert str(caught.value).startswith(message), caught.value


def test_hostile_artifacts_fail_at_once_and_a_large_export_verifies(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    big = tmp_path / "big.html"
    row = "<tr><th scope='row'>Item</th><td>4.00</td><td>Paper and envelopes for the office</td></tr>\n"
    big.write_text("<html lang='en'><head><title>Big</title></head><body><table>" + row * 120_000 +
                   "</table></body></html>")
    assert big.stat().st_size > 10_000_000
    setup = f"""
sys.path.insert(0, {os.path.dirname(__file__)!r})
from engine_options import new_engine
engine = new_engine(qw)
"""
    call = f"""
def verify(html_path, css_path):
    return qw._dispatch(engine, "PdfEngine.verify_paged_media_rank_artifacts",
                        [html_path, css_path, "strict", "error", None, None, None, None, None, None, None])
for paths in [({str(fifo)!r}, {str(big)!r}), ({str(big)!r}, "/dev/zero")]:
    try:
        verify(*paths)
    except ValueError as error:
        assert "not a regular file" in str(error), error
    else:
        raise AssertionError(paths)
report = verify({str(big)!r}, {str(big)!r})
print(report["audits"][7]["verdict"])
"""
    assert_bounded(setup, call, memory_mb=1536, cpu_seconds=60, expect_stdout="pass\n")
