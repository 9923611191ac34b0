"""Accessibility verification ("PdfEngine.verify_accessibility_html" and "…_artifacts"): the "quirewell.a11y.verify.v1"
report of an emitted HTML/CSS pair. The seeds' DOM counts are judged by the html5lib model of
tests/python/a11y_reference.py, the focus signals by str.count, the contrast seed by the Pillow model of the visual
audits, the hashes by hashlib and the time stamp by datetime."""

import datetime
import hashlib
import json
import os

import pytest
from PIL import Image

from a11y_reference import reference_facts
from bounded import assert_bounded
from engine_options import new_engine
from test_visual_audits import contrast_model, with_ink

INVOICE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Invoice 2041</title>
<link rel="stylesheet" href="invoice.css"></head>
<body><main><h1>Northwind Paper Co.</h1><p>Invoice 2041 &middot; 3 March 2026</p>
<table class="items"><caption>Items</caption>
<thead><tr><th scope="col">Item</th><th scope="col">Qty</th><th scope="col">Price</th></tr></thead>
<tbody><tr><td>A4 paper, 80 g</td><td>10</td><td>42.00</td></tr>
<tr><td>Envelopes C5</td><td>4</td><td>12.40</td></tr></tbody></table>
<p>Questions? <a href="mailto:billing@northwind.example">Write to billing</a>.</p>
<form><label for="ref">Reference</label><input id="ref" name="ref"></form>
</main></body></html>"""
INVOICE_CSS = "body { font-family: 'DejaVu Sans'; } a:focus-visible { outline: 2px solid #005fcc; }"

REPORT = """<!DOCTYPE html>
<html lang="de-CH"><head><title>Quarterly report</title></head>
<body><main><h1>Quarterly report</h1>
<figure><img src="chart.png" alt="Revenue by region, rising in the north"><figcaption>Revenue</figcaption></figure>
<img src="logo.png">
<table><tr><th>Region</th><th>Q1</th></tr><tr><td>North</td><td>12</td></tr></table>
<p id="a">Signed by the board.</p><p id="a">Figures are unaudited.</p>
<p aria-labelledby="missing-label">See the <a href="#a">notes</a>.</p>
<video src="intro.webm" autoplay></video><script>track()</script>
<div onclick="go()">Open</div>
</main></body></html>"""
REPORT_CSS = "*{outline:0} a { color: #333; }"

TOP_KEYS = ["schema", "target", "pagination_trace_summary", "diagnostic_signals", "profile", "conformance_status",
            "gate", "summary", "findings", "blocking_issue_summary", "observability", "coverage",
            "wcag20aa_claim_readiness", "tooling", "artifacts"]
FINDING_KEYS = ["rule_id", "applicability", "verification_mode", "verdict", "severity", "confidence", "stage",
                "source", "message", "evidence"]


def verify_html(qw, engine, html, css, profile="strict", mode="error", preview=None, diagnostics=None, claims=None,
                summary=None, signals=None):
    return qw._dispatch(engine, "PdfEngine.verify_accessibility_html",
                        [html, css, profile, mode, preview, diagnostics, claims, summary, signals])


def finding(report, rule_id):
    found = [f for f in report["findings"] if f["rule_id"] == rule_id]
    assert len(found) == 1, rule_id
    return found[0]


def values(f):
    assert len(f["evidence"]) == 1 and "selector" not in f["evidence"][0]
    return f["evidence"][0]["values"]


def masked_json(report):
    text = json.dumps(report, allow_nan=False)
    data = json.loads(text)
    data["tooling"]["generated_at"] = "…"
    return data


@pytest.fixture
def engine(qw):
    return new_engine(qw)


@pytest.mark.parametrize("name,html,css", [("invoice", INVOICE, INVOICE_CSS), ("report", REPORT, REPORT_CSS)])
def test_report_shape_hashes_time_and_the_seeds_dom_counts(qw, engine, tmp_path, name, html, css):
    html_path, css_path = tmp_path / "doc.html", tmp_path / "doc.css"
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    before = datetime.datetime.now(datetime.timezone.utc)
    report = qw._dispatch(engine, "PdfEngine.verify_accessibility_artifacts",
                          [str(html_path), str(css_path), "cav", "error", None, None, None,
                           {"page_count": 2, "low_coverage_page_count": 0}, {"token_fragmentation_detected": True}])
    after = datetime.datetime.now(datetime.timezone.utc)
    data = masked_json(report)
    assert list(data) == TOP_KEYS
    assert data["schema"] == "quirewell.a11y.verify.v1"
    digest = "sha256:" + hashlib.sha256(html_path.read_bytes()).hexdigest()
    assert data["target"] == {"html_path": str(html_path), "css_path": str(css_path), "target_hash": digest}
    linked = reference_facts(html)["has_stylesheet_link"]
    assert data["artifacts"] == {"html_hash": digest,
                                 "css_hash": "sha256:" + hashlib.sha256(css_path.read_bytes()).hexdigest(),
                                 "css_linked": linked, "packaging_mode": "linked-css" if linked else "separate-files"}
    when = datetime.datetime.fromisoformat(report["tooling"]["generated_at"].replace("Z", "+00:00"))
    assert report["tooling"]["generated_at"].endswith("Z") and before <= when <= after
    assert list(report["tooling"]) == ["quirewell_version", "engine_version", "report_schema_version",
                                       "audit_contract_id", "audit_contract_version", "audit_contract_fingerprint",
                                       "audit_registry_hash", "wcag20aa_registry_hash",
                                       "section508_html_registry_hash", "generated_at"]
    assert report["tooling"]["audit_contract_version"] == "1"
    orders = {
        "target": ["html_path", "css_path", "target_hash"],
        "conformance_status": ["status", "claim_scope", "manual_review_required"],
        "gate": ["ok", "mode", "error_count", "warn_count", "failed_rule_ids", "reason_codes"],
        "summary": ["pass_count", "fail_count", "warn_count", "manual_needed_count", "not_applicable_count"],
        "wcag20aa_claim_readiness": ["target", "status", "claim_ready", "manual_review_required",
                                     "manual_review_debt_count", "machine_blocker_count", "coverage_gap_count",
                                     "implemented_mapped_entry_count", "implemented_mapped_entry_evaluated_count",
                                     "implemented_mapped_entry_pending_count", "unmapped_entry_count", "notes"],
        "artifacts": ["html_hash", "css_hash", "css_linked", "packaging_mode"],
    }
    for block, keys in orders.items():
        assert list(report[block]) == keys, block
    assert list(report["observability"]) == [
        "original_finding_count", "reported_finding_count", "dedup_event_count", "dedup_merged_finding_count",
        "correlated_finding_count", "stage_counts", "source_counts", "original_stage_counts", "original_source_counts",
        "signal_counts", "correlation_index"]
    assert [p["pack_id"] for p in report["coverage"]["rule_pack_coverage"]] == [
        "quirewell.a11y.engine_core.v1", "wcag20aa.implemented_map.v1", "section508_html.implemented_map.v1"]
    row_keys = ["rule_id", "verdict", "severity", "message", "stage", "source", "gate_failed", "selector", "dom_path",
                "page", "component", "role", "tag", "id", "classes", "owner_label", "owner_source",
                "suspect_cause_codes", "failure_kind", "observed_value", "expected_value", "remediation_hint"]
    for row in report["blocking_issue_summary"]:
        assert [k for k in row_keys if k in row] == list(row)
    assert report["pagination_trace_summary"] == {"page_count": 2, "low_coverage_page_count": 0}
    assert report["gate"]["reason_codes"] == ["token_fragmentation_detected"]
    for f in report["findings"]:
        assert [k for k in FINDING_KEYS if k in f] == list(f)
    assert list(report["coverage"]) == ["evaluated_rule_count", "applicable_rule_count", "machine_rule_count",
                                        "manual_rule_count", "manual_needed_count", "not_evaluated_rule_count",
                                        "wcag20aa", "section508", "rule_pack_coverage"]
    assert report["coverage"]["evaluated_rule_count"] == len(report["findings"])
    assert report["coverage"]["not_evaluated_rule_count"] == 0
    obs = report["observability"]
    for key in ("stage_counts", "source_counts", "original_stage_counts", "original_source_counts"):
        assert list(obs[key]) == sorted(obs[key])
    assert list(obs["signal_counts"]) == ["figure_alt_over_budget_count", "figure_caption_redundancy_count",
                                          "dl_fragmentation_count", "redundant_aria_count", "pagination_page_count",
                                          "pagination_low_coverage_page_count"]
    readiness = report["wcag20aa_claim_readiness"]
    assert readiness["notes"][-1] == "Manual claim evidence is required for WCAG conformance assertions."
    claim = finding(report, "qw.a11y.claim.wcag20aa_level_readiness")
    assert values(claim)["status"] == readiness["status"]

    # The seeds' counts are the document's, as the html5lib model counts them.
    want = reference_facts(html)
    interactive = want["link_count"] + want["form_control_count"]
    assert values(finding(report, "qw.a11y.focus.visible_seed"))["interactive_focus_target_count"] == str(interactive)
    keyboard = values(finding(report, "qw.a11y.keyboard.operable_seed"))
    assert keyboard["custom_click_handler_count"] == str(want["custom_click_handler_count"])
    assert keyboard["pointer_only_click_handler_count"] == str(want["pointer_only_click_handler_count"])
    tech = values(finding(report, "qw.a11y.claim.accessibility_supported_technologies_seed"))
    for key in ("script_element_count", "embedded_active_content_count", "autoplay_media_count",
                "inline_event_handler_attr_count", "meta_refresh_count"):
        assert tech[key] == str(want[key]), key
    images = values(finding(report, "qw.a11y.images.of_text_seed"))
    assert images["image_count"] == str(want["image_count"])
    sequence = values(finding(report, "qw.a11y.sequence.meaningful_sequence_seed"))
    assert sequence["table_count"] == str(len(want["tables"]))
    assert sequence["body_text_char_count"] == str(len(want["body_text"]))


def test_faults_gate_and_blocking_rows(qw, engine):
    report = verify_html(qw, engine, REPORT, REPORT_CSS, profile="cav", mode="error",
                         diagnostics={"diagnostics": [{"code": "ID_DUPLICATE", "severity": "error", "path": "body > p"},
                                                      {"code": " IMAGE_ALT_MISSING ", "severity": "warning"}]})
    gate = report["gate"]
    assert gate["ok"] is False
    assert "qw.a11y.ids.duplicate_id" in gate["failed_rule_ids"]
    assert gate["error_count"] == len(gate["failed_rule_ids"])
    assert report["conformance_status"]["status"] == "fail_machine_subset"
    assert report["wcag20aa_claim_readiness"]["status"] == "blocked_machine_failures"
    # The duplicate-id contract finding stays beside the DOM finding; the image one folds into its canonical.
    duplicates = [f for f in report["findings"] if f["rule_id"] == "qw.a11y.ids.duplicate_id"]
    assert [f["stage"] for f in duplicates] == ["post-emit", "pre-render"]
    images = finding(report, "qw.a11y.images.alt_or_decorative")
    assert images["message"].endswith(" (Correlated 1 pre-render diagnostic(s) into canonical post-emit finding.)")
    assert report["observability"]["dedup_merged_finding_count"] == 1
    rows = report["blocking_issue_summary"]
    assert 0 < len(rows) <= 20
    assert rows[0]["verdict"] == "fail"
    dup_row = next(r for r in rows if r["rule_id"] == "qw.a11y.ids.duplicate_id")
    assert dup_row["gate_failed"] is True
    assert dup_row["remediation_hint"] == \
        "Make IDs unique and update any aria-labelledby/aria-describedby references."
    # Pointer-only handler, outline suppression without a focus selector, autoplay and a script.
    assert finding(report, "qw.a11y.focus.visible_seed")["verdict"] == "warn"
    assert finding(report, "qw.a11y.claim.accessibility_supported_technologies_seed")["verdict"] == "warn"
    kb = finding(report, "qw.a11y.keyboard.operable_seed")
    assert kb["verdict"] == "manual_needed" and kb["message"].startswith("Custom click-handlers")
    clean = verify_html(qw, engine, INVOICE, INVOICE_CSS, profile="cav")
    assert clean["summary"]["fail_count"] == 0
    assert clean["gate"] == {"ok": True, "mode": "error", "error_count": 0,
                             "warn_count": clean["gate"]["warn_count"], "failed_rule_ids": [], "reason_codes": []}
    assert finding(clean, "qw.a11y.focus.visible_seed")["verdict"] == "pass"


@pytest.mark.parametrize("given,mode", [(" Warn\n", "warn"), ("", "error"), ("\t \u3000", "error"), ("OFF", "off")])
def test_modes(qw, engine, given, mode):
    report = verify_html(qw, engine, REPORT, REPORT_CSS, mode=given, signals={"page_count_mismatch": True})
    gate = report["gate"]
    assert gate["mode"] == mode
    if mode == "off":
        # Nothing counted, but the guard still fails the gate.
        assert gate["warn_count"] == 0
        assert gate["failed_rule_ids"] == ["qw.a11y.layout.page_count_guard"] and gate["ok"] is False
    if mode == "warn":
        assert gate["error_count"] == 1 and gate["warn_count"] > 0


class RaisingKey(str):
    """A str key equal in hash to "wcag20" whose comparison raises."""

    def __hash__(self):
        return hash("wcag20")

    def __eq__(self, other):
        raise RuntimeError("comparison refused")


class OwnItems(dict):
    def __getitem__(self, key):
        raise AssertionError("the dict's own item access is never called")


def test_invalid_mode_comes_first(qw, engine, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    for given in ["of", " Warnings", "e\trror"]:
        with pytest.raises(ValueError) as caught:
            verify_html(qw, engine, INVOICE, INVOICE_CSS, mode=given, claims={RaisingKey("x"): 1},
                        diagnostics={"diagnostics": [{RaisingKey("k"): 1}]})
        assert str(caught.value).startswith("invalid mode \"")
        assert str(caught.value).endswith("\" (expected off|warn|error)")
    with pytest.raises(ValueError, match=r'^invalid mode "of" \(expected off\|warn\|error\)$'):
        verify_html(qw, engine, INVOICE, INVOICE_CSS, mode="of")
    assert os.listdir(tmp_path) == []


BOTH = {"keyboard_assessed": True, "keyboard_basis_recorded": True}
CLAIMS = [
    ("bools", {"wcag20": BOTH}, "pass"),
    ("integer 1", {"wcag20": {"keyboard_assessed": 1, "keyboard_basis_recorded": True}}, "manual_needed"),
    ("string true", {"wcag20": {"keyboard_assessed": "true", "keyboard_basis_recorded": True}}, "manual_needed"),
    ("None", {"wcag20": {"keyboard_assessed": None, "keyboard_basis_recorded": True}}, "manual_needed"),
    ("wrong group", {"section508": BOTH}, "manual_needed"),
    ("other letter case", {"WCAG20": BOTH}, "manual_needed"),
    ("key case", {"wcag20": {"Keyboard_Assessed": True, "keyboard_basis_recorded": True}}, "manual_needed"),
    ("list", [("wcag20", BOTH)], "manual_needed"),
    ("string", "wcag20", "manual_needed"),
    ("group not a dict", {"wcag20": [("keyboard_assessed", True)]}, "manual_needed"),
    ("raising key", {RaisingKey("w"): 1}, "manual_needed"),
    ("dict subclasses", OwnItems(wcag20=OwnItems(BOTH)), "pass"),
    ("extra groups", {"wcag20": {**BOTH, "extra": True}, "other": {}}, "pass"),
]


@pytest.mark.parametrize("name,claims,verdict", CLAIMS, ids=[c[0] for c in CLAIMS])
def test_claim_evidence_reader(qw, engine, name, claims, verdict):
    report = verify_html(qw, engine, INVOICE, INVOICE_CSS, claims=claims)
    kb = finding(report, "qw.a11y.keyboard.operable_seed")
    assert kb["verdict"] == verdict
    if verdict == "pass":
        assert values(kb)["keyboard_assessed"] == values(kb)["keyboard_basis_recorded"] == "true"
    else:
        assert "false" in (values(kb)["keyboard_assessed"], values(kb)["keyboard_basis_recorded"])
    # No exception was left set: the next host call runs normally.
    assert [1, 2] == sorted([2, 1])


ENTRIES = [
    ({"code": "MAIN_MULTIPLE", "severity": "ERROR", "message": "Two mains", "path": "body > main"},
     ("qw.a11y.structure.single_main", "fail", "high", "Two mains", "body > main")),
    ({"code": "ID_DUPLICATE", "severity": " error\n"}, ("qw.a11y.ids.duplicate_id", "fail", "critical",
                                                         "ID_DUPLICATE", None)),
    ({"code": " IDREF_MISSING ", "severity": "critical", "message": "  ", "path": " "},
     ("qw.a11y.aria.reference_target_exists", "warn", "medium", " IDREF_MISSING ", None)),
    ({"code": "SIGNATURE_STATUS_INVALID", "severity": 3, "path": 7},
     ("qw.a11y.signatures.text_semantics_present", "warn", "medium", "SIGNATURE_STATUS_INVALID", None)),
    ({"code": "label_empty"}, None),
    ({"code": "LABEL_EMPTY_X"}, None),
    ({"code": 5}, None),
    ("LABEL_EMPTY", None),
]


def test_machine_findings_from_diagnostics(qw, engine):
    diagnostics = {"diagnostics": [entry for entry, _ in ENTRIES]}
    report = verify_html(qw, engine, INVOICE, INVOICE_CSS, profile="cav", mode="warn", diagnostics=diagnostics)
    machine = [f for f in report["findings"] if f["stage"] == "pre-render"]
    # The main finding folds into its post-emit canonical; the others stay as machine findings, in list order.
    want = [w for _, w in ENTRIES if w is not None and w[0] != "qw.a11y.structure.single_main"]
    assert [(f["rule_id"], f["verdict"], f["severity"], f["message"]) for f in machine] == [w[:4] for w in want]
    for f in machine:
        assert f["source"] == "a11y_contract" and f["verification_mode"] == "machine"
        assert "selector" not in f["evidence"][0]
    main = finding(report, "qw.a11y.structure.single_main")
    assert main["verdict"] == "fail"
    assert main["evidence"][1]["selector"] == "body > main"
    assert main["evidence"][1]["values"]["dom_path"] == "body > main"
    for odd in [None, [], "x", {"diagnostics": {"code": "MAIN_MULTIPLE"}}, {"diagnostics": "MAIN_MULTIPLE"}]:
        quiet = verify_html(qw, engine, INVOICE, INVOICE_CSS, diagnostics=odd)
        assert not [f for f in quiet["findings"] if f["stage"] == "pre-render"]


class Emptying(str):
    """A key whose comparison with "code" empties the diagnostics list that holds its entry."""

    def __new__(cls, text, target):
        made = super().__new__(cls, text)
        made.target = target
        return made

    def __hash__(self):
        return hash("code")

    def __eq__(self, other):
        self.target.clear()
        return False


def test_a_lookup_that_empties_the_list(qw, engine):
    entries = []
    entries.append({Emptying("k", entries): 1, "code": "ID_DUPLICATE"})
    entries.append({"code": "MAIN_MULTIPLE"})
    report = verify_html(qw, engine, INVOICE, INVOICE_CSS, diagnostics={"diagnostics": entries})
    machine = [f["rule_id"] for f in report["findings"] if f["stage"] == "pre-render"]
    assert machine == ["qw.a11y.ids.duplicate_id"]  # the walk stops where the list now ends
    # A lookup that raises ends the call with that error.
    class Boom(str):
        def __hash__(self):
            return hash("code")

        def __eq__(self, other):
            raise KeyError("boom")

    with pytest.raises(KeyError, match="boom"):
        verify_html(qw, engine, INVOICE, INVOICE_CSS, diagnostics={"diagnostics": [{Boom("k"): 1}]})


@pytest.mark.parametrize("css", ["a:focus{outline:none}", "BUTTON:FOCUS-VISIBLE { OUTLINE: NONE }", "*{outline:0}",
                                 "a{outline : none}", "a{outline:none}" * 3, "a{outline-width:0.5px}:focus-within{}",
                                 "/* :focus */ p{outline: 0px}", ""])
def test_focus_signals_are_str_counts(qw, engine, css):
    report = verify_html(qw, engine, INVOICE, css)
    got = values(finding(report, "qw.a11y.focus.visible_seed"))
    lowered = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in css)
    suppression = sum(lowered.count(p) for p in ["outline:none", "outline: none", "outline:0", "outline: 0",
                                                 "outline-width:0", "outline-width: 0"])
    assert got["focus_selector_signal_count"] == str(lowered.count(":focus"))
    assert got["outline_suppression_signal_count"] == str(suppression)


PREVIEWS = {
    "black ink": lambda: with_ink((100, 100), 100),
    "mid grey ink": lambda: with_ink((100, 100), 100, ink=(128, 128, 128, 255)),
    "transparent": lambda: Image.new("RGBA", (40, 30), (0, 0, 0, 0)),
    "too little ink": lambda: with_ink((40, 30), 31),
}


@pytest.mark.parametrize("name", sorted(PREVIEWS))
def test_contrast_seed_matches_the_pillow_model(qw, engine, tmp_path, name):
    path = str(tmp_path / "preview.png")
    PREVIEWS[name]().save(path)
    model = contrast_model(path)
    report = verify_html(qw, engine, INVOICE, INVOICE_CSS, preview=path)
    seed = report["findings"][-2]  # the readiness claim comes last
    assert seed["rule_id"] == "qw.a11y.contrast.minimum_render_seed" and seed["stage"] == "post-render"
    assert (seed["verdict"], seed["confidence"], seed["message"]) == (model["verdict"], model["confidence"],
                                                                      model["message"])
    fg, ratio = model["foreground_luminance"], model["estimated_contrast_ratio"]
    assert values(seed) == {
        "render_preview_png_path": path, "width": str(model["width"]), "height": str(model["height"]),
        "opaque_pixel_count": str(model["opaque_pixel_count"]), "ink_pixel_count": str(model["ink_pixel_count"]),
        "background_luminance": f"{model['background_luminance']:.6f}",
        "foreground_luminance": "" if fg is None else f"{fg:.6f}",
        "estimated_contrast_ratio": "" if ratio is None else f"{ratio:.4f}"}
    if name == "black ink":
        assert values(seed)["estimated_contrast_ratio"] == "21.0000"
    if name == "mid grey ink":
        assert values(seed)["estimated_contrast_ratio"] == "3.9494"


def test_contrast_seed_on_unreadable_previews(qw, engine, tmp_path):
    fifo = tmp_path / "fifo.png"
    os.mkfifo(fifo)
    for path in [str(tmp_path / "missing.png"), str(fifo), "/dev/zero", str(tmp_path)]:
        report = verify_html(qw, engine, INVOICE, INVOICE_CSS, preview=path)
        seed = finding(report, "qw.a11y.contrast.minimum_render_seed")
        assert seed["applicability"] == "unknown" and seed["verdict"] == "manual_needed"
        assert seed["message"].startswith("Render-based contrast seed could not run: failed to open render preview PNG: ")
        assert values(seed) == {"render_preview_png_path": path}
    without = verify_html(qw, engine, INVOICE, INVOICE_CSS)
    assert not [f for f in without["findings"] if f["rule_id"] == "qw.a11y.contrast.minimum_render_seed"]


class FailingClock(datetime.datetime):
    @staticmethod
    def now(tz):
        raise LookupError("clock unavailable")


@pytest.mark.parametrize("failure", ["none", "mode", "summary", "signals", "builder", "diagnostics", "write"])
def test_html_calls_leave_nothing_in_the_temporary_directory(qw, tmp_path, monkeypatch, failure):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp / "missing") if failure == "write" else str(tmp))
    victim = tmp_path / "victim.txt"
    victim.write_text("keep")
    planted = tmp / f"quirewell_a11y_verify_{os.getpid()}_0.html"
    planted.symlink_to(victim)
    engine = new_engine(qw)
    kwargs = {"mode": "of" if failure == "mode" else "error",
              "summary": [] if failure == "summary" else None,
              "signals": "x" if failure == "signals" else None}

    class Boom(str):
        def __hash__(self):
            return hash("code")

        def __eq__(self, other):
            raise KeyError("boom")

    if failure == "diagnostics":
        kwargs["diagnostics"] = {"diagnostics": [{Boom("k"): 1}]}
    if failure == "builder":
        monkeypatch.setattr(datetime, "datetime", FailingClock)
    if failure == "none":
        report = verify_html(qw, engine, INVOICE, INVOICE_CSS, **kwargs)
        for key in ("html_path", "css_path"):
            assert not os.path.exists(report["target"][key])
            assert os.path.basename(report["target"][key]).startswith(f"quirewell_a11y_verify_{os.getpid()}_")
        assert report["artifacts"]["html_hash"] == "sha256:" + hashlib.sha256(INVOICE.encode()).hexdigest()
        assert report["artifacts"]["css_hash"] == "sha256:" + hashlib.sha256(INVOICE_CSS.encode()).hexdigest()
    else:
        expected = {"mode": ValueError, "summary": ValueError, "signals": ValueError, "builder": LookupError,
                    "diagnostics": KeyError, "write": ValueError}
        with pytest.raises(expected[failure]) as caught:
            verify_html(qw, engine, INVOICE, INVOICE_CSS, **kwargs)
        if failure == "write":
            assert str(caught.value).startswith("failed to write temp html for verification: ")
    assert sorted(os.listdir(tmp)) == [planted.name]
    assert victim.read_text() == "keep"


def test_artifact_read_errors(qw, engine, tmp_path):
    html = tmp_path / "a.html"
    html.write_text(INVOICE)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    cases = [
        (tmp_path / "missing.html", html, "failed to read html artifact for accessibility verification: "),
        (html, tmp_path / "missing.css", "failed to read css artifact for accessibility verification: "),
        (fifo, html, "failed to read html artifact for accessibility verification: not a regular file"),
        (html, fifo, "failed to read css artifact for accessibility verification: not a regular file"),
        (html, "/dev/zero", "failed to read css artifact for accessibility verification: not a regular file"),
    ]
    for html_path, css_path, message in cases:
        with pytest.raises(ValueError) as caught:
            qw._dispatch(engine, "PdfEngine.verify_accessibility_artifacts",
                         [str(html_path), str(css_path), "strict", "error", None, None, None, None, None])
        assert str(caught.value).startswith(message), caught.value


def test_hostile_inputs_stay_bounded(tmp_path):
    big = tmp_path / "big.html"
    row = "<tr><th scope='row'>Item</th><td>4.00</td><td><a href='#n'>Paper and envelopes</a></td></tr>\n"
    big.write_text("<html lang='en'><head><title>Big</title></head><body><main><table>" + row * 110_000 +
                   "</table></main></body></html>")
    assert big.stat().st_size > 10_000_000
    css = tmp_path / "big.css"
    css.write_text("a:focus{outline:none}\n")
    setup = f"""
sys.path.insert(0, {os.path.dirname(__file__)!r})
from engine_options import new_engine
engine = new_engine(qw)
"""
    call = f"""
entries = [{{"code": "ID_DUPLICATE", "severity": "error", "path": "body > p"}}] * 100_000
report = qw._dispatch(engine, "PdfEngine.verify_accessibility_artifacts",
                      [{str(big)!r}, {str(css)!r}, "strict", "error", None, {{"diagnostics": entries}}, None,
                       None, None])
machine = sum(1 for f in report["findings"] if f["stage"] == "pre-render")
print(machine, len(report["blocking_issue_summary"]))
"""
    assert_bounded(setup, call, memory_mb=2048, cpu_seconds=120, expect_stdout="100000 1\n")


DOM_DOCUMENTS = {
    "invoice": INVOICE,
    "invoice without main": INVOICE.replace("<main>", "<div>").replace("</main>", "</div>"),
    "report": REPORT,
    "report with a second main": REPORT.replace("</main>", "</main><main><p>Annex</p></main>"),
}


@pytest.mark.parametrize("name", sorted(DOM_DOCUMENTS))
def test_dom_findings_agree_with_the_html5lib_model(qw, engine, name):
    html = DOM_DOCUMENTS[name]
    want = reference_facts(html)
    report = verify_html(qw, engine, html, "")
    dom = [f for f in report["findings"] if f["stage"] == "post-emit"]

    def verdicts(rule):
        return [f["verdict"] for f in dom if f["rule_id"] == rule]

    assert verdicts("qw.a11y.ids.duplicate_id") == (["fail"] * len(want["duplicate_ids"]) or ["pass"])
    assert verdicts("qw.a11y.aria.reference_target_exists") == (["fail"] * len(want["missing_idref_targets"]) or
                                                                ["pass"])
    assert verdicts("qw.a11y.structure.single_main") == ["pass" if want["main_count"] == 1 else "fail"]
    fails = sum(f["verdict"] == "fail" for f in report["findings"])
    assert report["summary"]["fail_count"] == fails
    assert report["conformance_status"]["status"] == ("fail_machine_subset" if fails else "manual_review_required")
