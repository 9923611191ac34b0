"""The audit contract: its JSON reader (through qw-probe json-check), the embedded registries, metadata and
fingerprint, and the WCAG 2.0 AA and Section 508 HTML coverage module functions."""

import hashlib
import json
import random
import re
from pathlib import Path

import pytest

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "json"
REGISTRY_IDS = ["quirewell.audit_registry.v1", "wcag20aa_registry.v1", "section508_html_registry.v1"]


def tagged(value):
    """Python's json.loads value in the probe's tagged form (number kinds as the reader chooses them)."""
    if value is None:
        return ["null"]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        if 0 <= value < 2**64:
            return ["u", str(value)]
        if -(2**63) <= value < 0:
            return ["i", str(value)]
        return ["f", float(value)]
    if isinstance(value, float):
        return ["f", value]
    if isinstance(value, str):
        return ["s", value]
    if isinstance(value, list):
        return ["a", [tagged(v) for v in value]]
    return ["o", [[k, tagged(value[k])] for k in sorted(value, key=lambda k: k.encode())]]


def floats_read(node):
    """The probe's tree with each float text read by Python's float(), so equality is bit for bit."""
    if node[0] == "f":
        return ["f", float(node[1])]
    if node[0] == "a":
        return ["a", [floats_read(v) for v in node[1]]]
    if node[0] == "o":
        return ["o", [[k, floats_read(v)] for k, v in node[1]]]
    return node


def json_check(probe, path):
    return probe("json-check", path, check=False)


@pytest.mark.parametrize("path", sorted(FIXTURES.glob("*.json")), ids=lambda p: p.stem)
def test_json_reader_accepts_exactly_what_rfc8259_allows(probe, path):
    done = json_check(probe, path)
    if path.name.startswith("y_"):
        assert done.returncode == 0, done.stderr
        got = floats_read(json.loads(done.stdout))
        want = tagged(json.loads(path.read_bytes().decode("utf-8")))
        # -0 is a signed zero: Python reads it as the int 0.
        if path.stem == "y_number_negative_zero":
            want = ["i", "0"]
        assert got == want
    else:
        assert done.returncode == 1, done.stdout
        assert re.fullmatch(rb"qw-probe: .+ at \d+\n", done.stderr), done.stderr


@pytest.mark.parametrize(
    "name, data, accepted",
    [
        ("deep_arrays", b"[" * 100_000 + b"]" * 100_000, False),
        ("deep_objects", b'{"a":' * 100_000 + b"1" + b"}" * 100_000, False),
        ("invalid_utf8", b'"\xc0\xaf"', False),
        ("lone_surrogate_escape", b'"\\udfff"', False),
        ("huge_exponent", b"1e" + b"9" * 10_000, False),
        ("huge_negative_exponent", b"1e-" + b"9" * 10_000, True),
        ("ten_megabyte_string", b'"' + b"x" * 10_000_000 + b'"', True),
        ("five_hundred_levels", b"[" * 500 + b"]" * 500, True),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_json_reader_implementation_defined_inputs_finish(probe, tmp_path, name, data, accepted):
    path = tmp_path / f"i_{name}.json"
    path.write_bytes(data)
    done = probe("json-check", path, check=False, timeout=60)
    assert done.returncode == (0 if accepted else 1), done.stderr[:200]
    if name == "deep_arrays":
        assert done.stderr == b"qw-probe: nesting limit exceeded at 512\n"


def test_registries_and_metadata(qw):
    meta = qw._dispatch(None, "audit_contract_metadata", ())
    assert list(meta) == ["contract_id", "contract_version", "contract_fingerprint", "registries"]
    assert meta["contract_id"] == "quirewell.audit_contract" and meta["contract_version"] == "1"
    assert [r["id"] for r in meta["registries"]] == REGISTRY_IDS
    hashes = []
    for entry in meta["registries"]:
        assert list(entry) == ["id", "hash"]
        text = qw._dispatch(None, "audit_contract_registry", (entry["id"],))
        assert "\r" not in text and text.endswith("}\n") and not text.endswith("}\n\n")
        digest = hashlib.sha256(text.encode()).hexdigest()
        assert entry["hash"] == "sha256:" + digest
        hashes.append(digest)
    parts = ["quirewell.audit_contract", "1"]
    for rid, digest in zip(REGISTRY_IDS, hashes):
        parts += [rid, digest]
    assert meta["contract_fingerprint"] == "sha256:" + hashlib.sha256("\n".join(parts).encode()).hexdigest()
    assert qw._dispatch(None, "audit_contract_metadata", ()) == meta

    audit, wcag, s508 = (json.loads(qw._dispatch(None, "audit_contract_registry", (r,))) for r in REGISTRY_IDS)
    assert len(audit["entries"]) == 68 and sum(c["weight"] for c in audit["pmr_categories"]) == 100
    assert len(wcag["entries"]) == 43
    assert [e["kind"] for e in wcag["entries"]].count("success_criterion") == 38
    assert len(s508["entries"]) == 6 and s508["scope"]["total_entries"] == 49

    for bad in ["WCAG20AA_REGISTRY.V1", " wcag20aa_registry.v1", "wcag20aa"]:
        with pytest.raises(ValueError) as error:
            qw._dispatch(None, "audit_contract_registry", (bad,))
        assert str(error.value) == "unknown audit contract registry: " + bad


VERDICT_RANK = {"fail": 5, "warn": 4, "manual_needed": 3, "pass": 2, "not_applicable": 1}
WS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"


def reference_tally(entries, findings):
    """An independent model of the coverage tally over the registry's entries."""
    verdicts = {}
    for rule_id, verdict in findings:
        key = rule_id.strip(WS)
        if key:
            verdicts.setdefault(key, []).append(verdict)
    counts = dict(pass_=0, fail=0, warn=0, manual_needed=0, not_applicable=0, unknown=0)
    mapped = implemented = evaluated = pending = 0
    for entry in entries:
        rows = [r for r in entry.get("quirewell_rule_mapping", []) if isinstance(r, dict)]
        if not rows:
            continue
        mapped += 1
        if not any(r.get("status") == "implemented" for r in rows):
            continue
        implemented += 1
        found = [v for r in rows if r.get("status") == "implemented" for v in verdicts.get(r["id"], [])]
        if not found:
            pending += 1
            continue
        evaluated += 1
        worst = max(found, key=lambda v: VERDICT_RANK.get(v, 0))  # max keeps the first of equal rank
        counts[{"pass": "pass_"}.get(worst, worst) if worst in VERDICT_RANK else "unknown"] += 1
    return mapped, implemented, evaluated, pending, counts


def counts_of(result):
    c = result["implemented_mapped_result_counts"]
    assert list(c) == ["pass", "fail", "warn", "manual_needed", "not_applicable", "unknown"]
    return dict(pass_=c["pass"], **{k: v for k, v in c.items() if k != "pass"})


def test_coverage_worked_results(qw):
    wcag = qw._dispatch(None, "audit_contract_wcag20aa_coverage", ([],))
    assert wcag == {
        "registry_id": "wcag20aa_registry.v1", "registry_version": 1, "wcag_version": "2.0", "target_level": "AA",
        "total_entries": 43, "success_criteria_total": 38, "conformance_requirements_total": 5,
        "mapped_entry_count": 43, "mapped_success_criteria_count": 38, "mapped_conformance_requirement_count": 5,
        "implemented_mapped_entry_count": 43, "implemented_mapped_entry_evaluated_count": 0,
        "implemented_mapped_entry_pending_count": 43, "supporting_only_mapped_entry_count": 0,
        "planned_only_mapped_entry_count": 0, "unmapped_entry_count": 0,
        "implemented_mapped_result_counts": {"pass": 0, "fail": 0, "warn": 0, "manual_needed": 0,
                                             "not_applicable": 0, "unknown": 0},
    }
    assert list(wcag) == ["registry_id", "registry_version", "wcag_version", "target_level", "total_entries",
                          "success_criteria_total", "conformance_requirements_total", "mapped_entry_count",
                          "mapped_success_criteria_count", "mapped_conformance_requirement_count",
                          "implemented_mapped_entry_count", "implemented_mapped_entry_evaluated_count",
                          "implemented_mapped_entry_pending_count", "supporting_only_mapped_entry_count",
                          "planned_only_mapped_entry_count", "unmapped_entry_count",
                          "implemented_mapped_result_counts"]

    s508 = qw._dispatch(None, "audit_contract_section508_html_coverage", (iter(()),))
    assert (s508["total_entries"], s508["specific_entries_total"], s508["inherited_wcag_entries_total"]) == (49, 6, 43)
    assert (s508["mapped_entry_count"], s508["implemented_mapped_entry_count"]) == (49, 49)
    assert (s508["implemented_mapped_entry_pending_count"], s508["specific_unmapped_entry_count"]) == (49, 0)
    assert s508["inherited_wcag_registry_id"] == "wcag20aa_registry.v1"
    assert list(s508)[-1] == "implemented_mapped_result_counts" and list(s508)[:3] == [
        "registry_id", "registry_version", "profile_id"]

    def cov(name, findings):
        return qw._dispatch(None, name, (findings,))

    one = cov("audit_contract_wcag20aa_coverage", [{"rule_id": " qw.a11y.images.alt_or_decorative ", "verdict": "fail"}])
    assert (one["implemented_mapped_entry_evaluated_count"], one["implemented_mapped_result_counts"]["fail"]) == (1, 1)
    padded = cov("audit_contract_wcag20aa_coverage", ({"rule_id": "qw.a11y.ids.duplicate_id", "verdict": "PASS"},))
    assert padded["implemented_mapped_result_counts"]["unknown"] == 3
    four = cov("audit_contract_wcag20aa_coverage", [
        {"rule_id": " qw.a11y.images.alt_or_decorative ", "verdict": "fail"},
        {"rule_id": "qw.a11y.structure.single_main", "verdict": "pass"},
        {"rule_id": "pmr.forms.id_ref_integrity", "verdict": "warn"},
        {"rule_id": "qw.a11y.ids.duplicate_id", "verdict": "PASS"}])
    assert (four["implemented_mapped_entry_evaluated_count"], four["implemented_mapped_entry_pending_count"]) == (5, 38)
    assert counts_of(four) == dict(pass_=1, fail=1, warn=3, manual_needed=0, not_applicable=0, unknown=0)
    planned = cov("audit_contract_wcag20aa_coverage", [{"rule_id": "qw.a11y.tables.semantic_headers", "verdict": "fail"}])
    assert planned["implemented_mapped_entry_evaluated_count"] == 0

    na = cov("audit_contract_section508_html_coverage",
             [{"rule_id": "qw.a11y.claim.section508.non_web_document_exceptions_html_seed", "verdict": "not_applicable"}])
    assert (na["specific_implemented_mapped_entry_evaluated_count"], na["specific_implemented_mapped_entry_pending_count"],
            na["implemented_mapped_entry_pending_count"], na["implemented_mapped_result_counts"]["not_applicable"]) == (
        2, 4, 47, 2)
    claim = cov("audit_contract_section508_html_coverage",
                [{"rule_id": "qw.a11y.claim.wcag20aa_level_readiness", "verdict": "manual_needed"}])
    assert (claim["specific_implemented_mapped_entry_evaluated_count"],
            claim["inherited_wcag_implemented_mapped_entry_evaluated_count"],
            claim["implemented_mapped_result_counts"]["manual_needed"]) == (1, 1, 2)


def test_coverage_against_an_independent_tally(qw):
    wcag = json.loads(qw._dispatch(None, "audit_contract_registry", ("wcag20aa_registry.v1",)))
    s508 = json.loads(qw._dispatch(None, "audit_contract_registry", ("section508_html_registry.v1",)))
    rule_ids = sorted({r["id"] for e in wcag["entries"] + s508["entries"] for r in e["quirewell_rule_mapping"]})
    verdicts = list(VERDICT_RANK) + ["PASS", " fail", "", "other"]
    rng = random.Random(7)
    for _ in range(40):
        findings = []
        for _ in range(rng.randrange(0, 12)):
            rid = rng.choice(rule_ids + ["nope", "  "])
            findings.append((rng.choice(["", " ", "\u3000"]) + rid + rng.choice(["", "\t"]), rng.choice(verdicts)))
        dicts = [{"rule_id": r, "verdict": v} for r, v in findings]
        got = qw._dispatch(None, "audit_contract_wcag20aa_coverage", (dicts,))
        mapped, implemented, evaluated, pending, counts = reference_tally(wcag["entries"], findings)
        assert (got["mapped_entry_count"], got["implemented_mapped_entry_count"]) == (mapped, implemented)
        assert (got["implemented_mapped_entry_evaluated_count"], got["implemented_mapped_entry_pending_count"]) == (
            evaluated, pending)
        assert counts_of(got) == counts
        got508 = qw._dispatch(None, "audit_contract_section508_html_coverage", ((d for d in dicts),))
        _, s_impl, s_eval, s_pend, s_counts = reference_tally(s508["entries"], findings)
        assert (got508["specific_implemented_mapped_entry_evaluated_count"],
                got508["specific_implemented_mapped_entry_pending_count"]) == (s_eval, s_pend)
        assert got508["implemented_mapped_entry_evaluated_count"] == s_eval + evaluated
        assert counts_of(got508) == {k: counts[k] + s_counts[k] for k in counts}


class Sub(dict):
    def __getitem__(self, key):
        raise AssertionError("a dict subclass is read with the plain dict lookup")


def test_coverage_findings_objects(qw):
    name = "audit_contract_wcag20aa_coverage"
    for bad in [None, 5]:
        with pytest.raises(ValueError, match="^findings must be an iterable of mappings with rule_id/verdict$"):
            qw._dispatch(None, name, (bad,))
    for bad in ["abc", ["a"], {"rule_id": "x"}]:
        with pytest.raises(ValueError, match="^findings entries must be dict-like mappings$"):
            qw._dispatch(None, name, (bad,))

    def raising():
        yield {"rule_id": "a", "verdict": "pass"}
        yield {"rule_id": "b", "verdict": "pass"}
        raise KeyError("third")

    with pytest.raises(KeyError, match="third"):
        qw._dispatch(None, name, (raising(),))
    sub = qw._dispatch(None, name, ([Sub(rule_id="qw.a11y.images.alt_or_decorative", verdict="warn")],))
    assert sub["implemented_mapped_result_counts"]["warn"] == 1
    ignored = qw._dispatch(None, name, ([{"rule_id": "  "}, {"rule_id": 5, "verdict": "fail"}, {"verdict": "fail"},
                                         {"rule_id": "qw.a11y.images.alt_or_decorative"}],))
    assert ignored["implemented_mapped_entry_evaluated_count"] == 1
    assert ignored["implemented_mapped_result_counts"]["unknown"] == 1
