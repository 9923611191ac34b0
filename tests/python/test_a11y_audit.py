"""The accessibility DOM audit: its facts against an independent model over html5lib, the 22 rules' outcomes,
the accessible-name mends, the emitted HTML of the engine end to end, and hostile input."""

import json
import math
import subprocess
import time
from pathlib import Path

import pytest

from a11y_reference import reference_facts
from engine_options import new_engine

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "a11y"
ROOT = Path(__file__).resolve().parents[2]


def facts(probe, path):
    return json.loads(probe("a11y-facts", path).stdout)


def audit(probe, path, profile="strict", lang=None, title=None):
    words = ["a11y-audit", path, profile]
    if lang is not None:
        words += ["--lang", lang]
    if title is not None:
        words += ["--title", title]
    return json.loads(probe(*words).stdout)


def by_rule(findings):
    out = {}
    for f in findings:
        out.setdefault(f["rule_id"], []).append(f)
    return out


@pytest.mark.parametrize("path", sorted(FIXTURES.glob("*.html")) + [ROOT / "samples" / "invoice.html"],
                         ids=lambda p: p.name)
def test_facts_match_the_html5lib_model(probe, path):
    got = facts(probe, path)
    want = reference_facts(path.read_text())
    assert math.isclose(got.pop("figure_max_caption_similarity"), want.pop("figure_max_caption_similarity"))
    assert got == want


def write(tmp_path, name, html):
    path = tmp_path / name
    path.write_text(html)
    return path


def test_accessible_names_from_images_and_default_labels(probe, tmp_path):
    # A link, heading or label whose only content is an image takes the image's alt or svg title as its name;
    # submit, reset, named buttons and image inputs are labelled by themselves.
    path = write(tmp_path, "names.html", '<html lang="en"><head><title>t</title></head><body><main>'
                 '<a href="/"><img alt="Home"></a><h1><img alt="Report"></h1><label><img alt="Pick"></label>'
                 '<svg><title>Chart</title><rect/></svg><input type="submit" value="Send"><input type=reset>'
                 '<input type=button value="Go"><input type=image alt="Search"></main></body></html>')
    f = facts(probe, path)
    assert (f["unnamed_link_count"], f["empty_heading_count"], f["empty_label_count"]) == (0, 0, 0)
    assert (f["image_missing_alt_count"], f["unlabeled_form_control_count"], f["form_control_count"]) == (0, 0, 4)
    rules = by_rule(audit(probe, path))
    for rule in ["qw.a11y.links.purpose_in_context", "qw.a11y.headings_labels.present_nonempty",
                 "qw.a11y.images.alt_or_decorative", "qw.a11y.forms.labels_or_instructions_present"]:
        assert [x["verdict"] for x in rules[rule]] == ["pass"], rule
    # Without an alt the link and the heading stay unnamed and empty.
    bare = write(tmp_path, "bare.html", '<a href="/"><img></a><h1><img></h1><input type=button>')
    f = facts(probe, bare)
    assert (f["unnamed_link_count"], f["empty_heading_count"], f["unlabeled_form_control_count"]) == (1, 1, 1)


def test_rule_order_and_document_rules(probe, tmp_path):
    path = write(tmp_path, "doc.html", '<html lang=" en "><head><title>Doc</title></head><body><main></main>'
                 '<main></main></body></html>')
    findings = audit(probe, path)
    assert [f["rule_id"] for f in findings] == [
        "qw.a11y.html.lang_present_valid", "qw.a11y.language.parts_declared_valid_seed",
        "qw.a11y.html.title_present_nonempty", "qw.a11y.structure.single_main",
        "qw.a11y.headings_labels.present_nonempty", "qw.a11y.images.alt_or_decorative",
        "qw.a11y.figure.alt_length_budget_seed", "qw.a11y.figure.caption_redundancy_seed",
        "qw.a11y.figure.missing_effective_text_seed", "qw.a11y.dl.fragmentation_seed",
        "qw.a11y.dl.group_consistency_seed", "qw.a11y.forms.labels_or_instructions_present",
        "qw.a11y.forms.error_identification_present", "qw.a11y.focus.order_seed",
        "qw.a11y.links.purpose_in_context", "qw.a11y.instructions.sensory_characteristics_seed",
        "qw.a11y.ids.duplicate_id", "qw.a11y.aria.reference_target_exists",
        "qw.a11y.aria.redundant_role_native_seed", "qw.a11y.aria.redundant_state_native_seed",
        "qw.a11y.claim.non_interference_seed"]
    lang, parts, title, main = findings[0], findings[1], findings[2], findings[3]
    assert lang["verdict"] == "pass" and lang["evidence"] == [{"selector": "html", "values": {
        "lang": "en", "observed_lang": "en", "expected_document_lang": "", "failure_kind": "none"}}]
    assert (parts["applicability"], parts["verdict"], parts["severity"]) == ("not_applicable", "not_applicable", "low")
    assert parts["evidence"][0]["values"] == {"part_lang_attr_count": "0", "invalid_part_lang_attr_count": "0"}
    assert title["verdict"] == "pass"
    assert (main["verdict"], main["message"]) == ("fail", "Expected exactly one <main>; found 2.")
    assert findings[-1]["stage"] == findings[-1]["source"] == "adapter"

    mismatch = by_rule(audit(probe, path, lang="EN", title="Other"))
    assert mismatch["qw.a11y.html.lang_present_valid"][0]["message"] == (
        "HTML lang attribute is present and valid in the emitted DOM, but engine metadata persistence mismatched "
        "(observed DOM=en, expected metadata=EN).")
    assert mismatch["qw.a11y.html.title_present_nonempty"][0]["evidence"][0]["values"]["failure_kind"] == \
        "metadata_mismatch"
    assert by_rule(audit(probe, path, lang="en", title="Doc"))["qw.a11y.html.lang_present_valid"][0]["verdict"] == "pass"

    for html, kind in [("<html><title>x</title>", "missing"), ("<html lang='  '>", "missing"),
                       ("<html lang='en_US'>", "invalid"), ("<html lang='-en'>", "invalid"),
                       ("<html lang='en--gb'>", "none"), ("<html lang='123'>", "none")]:
        got = audit(probe, write(tmp_path, "l.html", html))[0]
        assert got["evidence"][0]["values"]["failure_kind"] == kind, html
    empty_title = by_rule(audit(probe, write(tmp_path, "t.html", "<title>  </title>"), title="Engine"))
    assert empty_title["qw.a11y.html.title_present_nonempty"][0]["message"] == "Document title is missing or empty."


def test_rule_tables_follow_the_facts(probe, tmp_path):
    none = by_rule(audit(probe, write(tmp_path, "none.html", "<p>x</p>")))
    assert none["qw.a11y.images.alt_or_decorative"][0]["evidence"] == []
    for rule in ["qw.a11y.forms.labels_or_instructions_present", "qw.a11y.forms.error_identification_present",
                 "qw.a11y.links.purpose_in_context"]:
        f = none[rule][0]
        assert (f["verdict"], f["severity"], f["confidence"], f["evidence"]) == ("not_applicable", "low", "high", [])
    focus = none["qw.a11y.focus.order_seed"][0]
    assert (focus["verdict"], focus["severity"]) == ("not_applicable", "medium")
    assert set(focus["evidence"][0]["values"].values()) == {"0"}
    for rule in ["qw.a11y.figure.alt_length_budget_seed", "qw.a11y.figure.caption_redundancy_seed",
                 "qw.a11y.figure.missing_effective_text_seed"]:
        assert none[rule][0]["verdict"] == "not_applicable" and none[rule][0]["evidence"]
    assert none["qw.a11y.figure.caption_redundancy_seed"][0]["evidence"][0]["values"] == {
        "figure_informative_count": "0", "figure_caption_redundancy_threshold": "0.8",
        "figure_caption_redundancy_count": "0", "figure_max_caption_similarity": "0.000"}
    assert [x["verdict"] for x in none["qw.a11y.ids.duplicate_id"]] == ["pass"]

    mixed = by_rule(audit(probe, FIXTURES / "links_images.html", profile="CAV"))
    assert [x["message"] for x in mixed["qw.a11y.ids.duplicate_id"]] == ['Duplicate id "a" detected.']
    assert [x["message"] for x in mixed["qw.a11y.aria.reference_target_exists"]] == [
        "No broken ARIA ID references detected."]
    sensory = mixed["qw.a11y.instructions.sensory_characteristics_seed"][0]
    assert sensory["evidence"][0]["values"] == {"sensory_phrase_hit_count": "3",
                                                "sensory_phrase_hits": "see above|shown below|red button"}
    assert (sensory["verdict"], sensory["confidence"]) == ("warn", "medium")
    assert mixed["qw.a11y.links.purpose_in_context"][0]["verdict"] == "fail"
    assert mixed["qw.a11y.claim.non_interference_seed"][0]["verdict"] == "warn"
    signature = mixed["qw.a11y.signatures.text_semantics_present"][0]
    assert (signature["verdict"], signature["applicability"]) == ("not_applicable", "applicable")
    assert "qw.a11y.signatures.text_semantics_present" not in by_rule(audit(probe, FIXTURES / "links_images.html",
                                                                             profile=" cav"))
    signed = write(tmp_path, "s.html", "<p>Designed by our team</p>")
    assert by_rule(audit(probe, signed, profile="Transactional"))["qw.a11y.signatures.text_semantics_present"][0][
        "verdict"] == "fail"

    figures = by_rule(audit(probe, FIXTURES / "figures_dl.html"))
    assert figures["qw.a11y.figure.alt_length_budget_seed"][0]["evidence"][0]["values"]["figure_max_alt_len"] == "151"
    assert figures["qw.a11y.figure.caption_redundancy_seed"][0]["evidence"][0]["values"][
        "figure_max_caption_similarity"] == "0.800"  # exactly the threshold, which counts
    assert figures["qw.a11y.dl.fragmentation_seed"][0]["evidence"][0]["values"] == {
        "dl_block_count": "8", "dl_fragmentation_count": "3"}


def test_quoted_ids_in_messages(probe, tmp_path):
    ids = ['a"b', "back\\slash", "tab\tx", "new\nline", "nul\u0001", "e\u0301", "\u00e9t\u00e9", "it's"]
    html = "".join(f"<p id='{i.replace(chr(39), '&#39;')}'></p>" * 2 for i in ids)
    got = [f["message"] for f in by_rule(audit(probe, write(tmp_path, "q.html", html)))["qw.a11y.ids.duplicate_id"]]
    assert got == ['Duplicate id "a\\"b" detected.', 'Duplicate id "back\\\\slash" detected.',
                   'Duplicate id "tab\\tx" detected.', 'Duplicate id "new\\nline" detected.',
                   'Duplicate id "nul\\u{1}" detected.', 'Duplicate id "e\\u{301}" detected.',
                   'Duplicate id "\u00e9t\u00e9" detected.', "Duplicate id \"it's\" detected."]
    refs = by_rule(audit(probe, write(tmp_path, "r.html", '<div aria-labelledby="intro intro"></div>')))
    assert [f["message"] for f in refs["qw.a11y.aria.reference_target_exists"]] == [
        'aria-labelledby references missing id "intro".'] * 2


def test_emitted_html_of_an_accessible_document(qw, probe, tmp_path):
    engine = new_engine(qw, document_lang="en-GB", document_title="Quarterly report")
    body = (FIXTURES / "accessible.html").read_text().split("<body>", 1)[1].rsplit("</body>", 1)[0]
    target = tmp_path / "emitted.html"
    qw._dispatch(engine, "PdfEngine.emit_html", [body, str(target), True])
    findings = audit(probe, target, lang="en-GB", title="Quarterly report")
    assert [f["rule_id"] for f in findings if f["verdict"] == "fail"] == []
    faults = {
        "qw.a11y.html.lang_present_valid": ('<html lang="en-GB">', "<html>"),
        "qw.a11y.structure.single_main": ("<main>", "<main></main><main>"),
        "qw.a11y.forms.labels_or_instructions_present": ('<input type="submit"', '<input name="m"><input type="submit"'),
        "qw.a11y.images.alt_or_decorative": ('<img alt="Home">', "<img>"),
        "qw.a11y.ids.duplicate_id": ('id="hint"', 'id="email"'),
        "qw.a11y.aria.reference_target_exists": ('aria-describedby="hint"', 'aria-describedby="hint" aria-labelledby="gone"'),
    }
    emitted = target.read_text()
    for rule, (old, new) in faults.items():
        assert old in emitted, old
        broken = write(tmp_path, "broken.html", emitted.replace(old, new, 1))
        verdicts = [f["verdict"] for f in audit(probe, broken, lang="en-GB", title="Quarterly report")
                    if f["rule_id"] == rule]
        assert "fail" in verdicts, rule


def test_invoice_sample(qw, probe, tmp_path):
    # Emitted by the engine as it is (a whole document, not wrapped): its one failing rule is the missing <main>.
    engine = new_engine(qw, document_lang="en", document_title="Invoice 2026-0042")
    target = tmp_path / "invoice.html"
    qw._dispatch(engine, "PdfEngine.emit_html", [(ROOT / "samples" / "invoice.html").read_text(), str(target), False])
    findings = audit(probe, target, lang="en", title="Invoice 2026-0042")
    assert [(f["rule_id"], f["verdict"]) for f in findings if f["verdict"] not in ("pass", "not_applicable")] == [
        ("qw.a11y.structure.single_main", "fail")]


@pytest.mark.parametrize("name, make", [
    ("nested_tables", lambda: "<table><tr><td>" * 200_000 + "x"),
    ("shared_id", lambda: '<p id="same">x</p>' * 100_000),
    ("missing_refs", lambda: "".join(f'<p aria-labelledby="m{i}">x</p>' for i in range(100_000))),
    ("huge_attribute", lambda: '<p title="' + "x" * 10_000_000 + '">y</p>'),
    ("nested_labels", lambda: "<label>" * 100_000 + "x" + "</label>" * 100_000),
    ("nested_svg_links", lambda: "<svg>" + '<a href="/">' * 100_000 + "x"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_hostile_documents_finish_in_bounded_time(probe_path, tmp_path, name, make):
    path = tmp_path / f"{name}.html"
    path.write_text(make())
    done = subprocess.run(["/usr/bin/time", "-f", "%M", str(probe_path), "a11y-audit", str(path), "strict"],
                          capture_output=True, timeout=600)  # a hang guard: about 20 s on a loaded machine
    assert done.returncode == 0, done.stderr[-500:]
    peak_kb = int(done.stderr.decode().strip().splitlines()[-1])
    size_mb = path.stat().st_size / 1e6
    # Memory stays within the parse's own bound: 200 bytes per input byte plus 64 MiB.
    assert peak_kb * 1024 < 200 * size_mb * 1e6 + 64 * 2**20, (peak_kb, size_mb)
    findings = json.loads(done.stdout)
    if name == "shared_id":
        assert len([f for f in findings if f["rule_id"] == "qw.a11y.ids.duplicate_id"]) == 1
    if name == "missing_refs":
        assert len([f for f in findings if f["rule_id"] == "qw.a11y.aria.reference_target_exists"]) == 100_000
