"""The performance and debug logs, read back with Python's json module.

Every line of the perf log, its hot log and the debug log must parse with json.loads, keys in their fixed order,
whatever the names, keys and contexts hold; the hot log must equal a summary recomputed here from the perf-log
lines. The logs are driven through `qw-probe perf-log` and `qw-probe debug-log` (see tools/qw_probe/probe_logs.cpp).
"""

import json
import math
import random
import re

import pytest

MAX64 = 2**64 - 1
STRING = re.compile(rb'"(?:[^"\\]|\\.)*"')

SPAN_KEYS = ["type", "name", "doc_id", "unit", "ms"]
COUNTS_KEYS = ["type", "name", "doc_id", "counts"]
HOT_SPAN_KEYS = ["type", "rank", "name", "unit", "agg", "ms", "count", "avg_ms"]
HOT_COUNT_KEYS = ["type", "rank", "name", "value"]
SUMMARY_KEYS = ["type", "context", "counts"]
METRICS_KEYS = ["type", "doc_id", "mode", "pdf_version", "pdf_profile", "timing_ms", "counts"]
TIMING_KEYS = ["story", "layout", "plan", "finalize"]
METRICS_COUNT_KEYS = ["pages", "commands", "overlay_commands", "form_defs", "form_draws", "svg_form_defs",
                      "svg_form_draws", "paintables", "placements", "page_data_entries"]

# Texts that a name, a key or a context may hold: every control character, quotation marks, backslashes, the
# solidus, DEL and non-ASCII text (two-, three- and four-byte UTF-8, U+2028 and a byte order mark).
NASTY = [
    "".join(chr(c) for c in range(0x20)),
    'quote " and \\ backslash',
    '\\"',
    "\\u0041 stays text",
    "path/with/solidus",
    "caf\u00e9 \u4e2d\u6587 \U0001F600 \u2028\ufeff\x7f",
    "",
    "dotted.name",
    "}{\"type\":\"forged\"}\n{",
]


def x(text):
    """A script text field: "x" and the UTF-8 bytes in hexadecimal."""
    return "x" + text.encode("utf-8").hex()


def compact(record, ascii_only):
    """A prepared debug record as its writers make it: one compact JSON object."""
    return json.dumps(record, ensure_ascii=ascii_only, separators=(",", ":"))


def doc(doc_id):
    return "-" if doc_id is None else str(doc_id)


def ms_text(value):
    """The log's millisecond form: three decimals, null when not finite."""
    return "null" if not math.isfinite(value) else f"{value:.3f}"


def read_records(path):
    """Every line of a JSON-lines file as (ordered pairs, floats as their source text). Checks the line ends."""
    data = path.read_bytes()
    assert data == b"" or data.endswith(b"\n")
    records = []
    for line in data.split(b"\n")[:-1]:
        assert not re.search(rb"\s", STRING.sub(b'""', line)), line  # compact: no white space between tokens
        pairs = json.loads(line, object_pairs_hook=lambda pairs: pairs, parse_float=lambda text: ("float", text))
        records.append(pairs)
    return records


def keys(pairs):
    return [key for key, _ in pairs]


def value(pairs, key):
    found = [v for k, v in pairs if k == key]
    assert len(found) == 1, (key, pairs)
    return found[0]


def float_text(item):
    """The source text of a JSON number read with parse_float above (or "null")."""
    if item is None:
        return "null"
    assert isinstance(item, tuple) and item[0] == "float", item
    return item[1]


def write_script(tmp_path, name, lines):
    path = tmp_path / name
    path.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    return path


def run_perf(probe, tmp_path, lines, log_name="perf.log", workers=None):
    script = write_script(tmp_path, log_name + ".script", lines)
    log = tmp_path / log_name
    probe("perf-log", script, log, *([] if workers is None else [workers]))
    return log


def run_debug(probe, tmp_path, lines, log_name="debug.log", workers=None):
    script = write_script(tmp_path, log_name + ".script", lines)
    log = tmp_path / log_name
    probe("debug-log", script, log, *([] if workers is None else [workers]))
    return log


def span_op(name, doc_id, ms):
    return f"span {x(name)} {doc(doc_id)} {ms!r}"


def counts_op(name, doc_id, pairs):
    return " ".join([f"counts {x(name)} {doc(doc_id)}"] + [f"{x(k)}={v}" for k, v in pairs])


def perf_records(log):
    """The perf-log records, each checked for its key order."""
    records = read_records(log)
    for record in records:
        kind = value(record, "type")
        assert keys(record) == {"perf.span": SPAN_KEYS, "perf.counts": COUNTS_KEYS}[kind]
        if kind == "perf.span":
            assert value(record, "unit") == "ms"
    return records


def recompute_hot(records):
    """Span sums and counts and count totals from the perf-log lines, as the log keeps them."""
    spans, totals = {}, {}
    for record in records:
        name = value(record, "name")
        if value(record, "type") == "perf.span":
            text = float_text(value(record, "ms"))
            ms = math.nan if text == "null" else float(text)
            total, count = spans.get(name, (0.0, 0))
            spans[name] = (total + ms, count + 1)
        else:
            for key, n in value(record, "counts"):
                hot_key = name + "." + key
                totals[hot_key] = min(MAX64, totals.get(hot_key, 0) + n)
    return spans, totals


def rank_value(total):
    return -math.inf if math.isnan(total) else total


def check_hot_log(hot_log, spans, totals):
    """The hot log holds the largest span sums, then the largest count totals, each ranked from 1, at most 100 of
    each; entries with equal values may come in any order."""
    records = read_records(hot_log)
    hot_spans = [r for r in records if value(r, "type") == "perf.hot.span"]
    hot_counts = [r for r in records if value(r, "type") == "perf.hot.count"]
    assert records == hot_spans + hot_counts
    assert len(hot_spans) == min(100, len(spans)) and len(hot_counts) == min(100, len(totals))

    listed = []
    for rank, record in enumerate(hot_spans, 1):
        assert keys(record) == HOT_SPAN_KEYS
        assert value(record, "rank") == rank and value(record, "unit") == "ms" and value(record, "agg") == "sum"
        name = value(record, "name")
        total, count = spans[name]
        assert value(record, "count") == count
        assert float_text(value(record, "ms")) == ms_text(total)
        assert float_text(value(record, "avg_ms")) == ms_text(total / count)
        listed.append(name)
    assert len(set(listed)) == len(listed)
    ranked = [rank_value(spans[name][0]) for name in listed]
    assert ranked == sorted(ranked, reverse=True)
    if listed:
        assert all(rank_value(spans[name][0]) <= ranked[-1] for name in spans if name not in set(listed))

    listed = []
    for rank, record in enumerate(hot_counts, 1):
        assert keys(record) == HOT_COUNT_KEYS
        assert value(record, "rank") == rank
        name = value(record, "name")
        assert value(record, "value") == totals[name]
        listed.append(name)
    assert len(set(listed)) == len(listed)
    values = [totals[name] for name in listed]
    assert values == sorted(values, reverse=True)
    if listed:
        assert all(totals[name] <= values[-1] for name in totals if name not in set(listed))


def test_perf_lines_parse_whatever_the_names_hold(probe, tmp_path):
    ops, expected = [], []
    for i, name in enumerate(NASTY):
        doc_id = [None, 0, 2**32 - 1][i % 3]
        # NaN is written null and its sum stays NaN; an infinity would be indistinguishable from it in the lines.
        ms = [1.23456, 2.0, 0.0005, 1.0005, 1e21, -0.25, math.nan, 1e300][i % 8]
        ops.append(span_op(name, doc_id, ms))
        expected.append(("perf.span", name, doc_id, ms_text(ms)))
        pairs = [(key, (i * 7919 + j) % 1000) for j, key in enumerate(NASTY)]
        ops.append(counts_op(name, doc_id, pairs))
        expected.append(("perf.counts", name, doc_id, pairs))
    ops.append(counts_op("empty", None, []))
    expected.append(("perf.counts", "empty", None, []))
    log = run_perf(probe, tmp_path, ops)

    records = perf_records(log)
    assert len(records) == len(expected)
    for record, (kind, name, doc_id, payload) in zip(records, expected):
        assert value(record, "type") == kind and value(record, "name") == name and value(record, "doc_id") == doc_id
        if kind == "perf.span":
            assert float_text(value(record, "ms")) == payload
        else:
            assert value(record, "counts") == payload
    assert b'"counts":{}}\n' in log.read_bytes()
    check_hot_log(tmp_path / "perf_hot.log", *recompute_hot(records))


def test_hot_log_equals_a_summary_recomputed_from_the_lines(probe, tmp_path):
    rng = random.Random(20261217)
    names = NASTY + [f"stage.{i}" for i in range(40)] + ["a.b", "a"]
    keys_ = ["pages", "commands", "b.c", "c", "caf\u00e9"]
    ops = []
    for _ in range(1500):
        name = rng.choice(names)
        if rng.random() < 0.6:
            # Three decimals, so each line's text reads back as the very value written and the sums agree.
            ms = round(rng.choice([rng.uniform(0, 5), rng.uniform(0, 5000), 0.5]), 3)
            ops.append(span_op(name, rng.choice([None, 0, 1, 7]), ms))
        else:
            pairs = [(rng.choice(keys_), rng.choice([0, 1, rng.randrange(10**6), 2**63])) for _ in range(rng.randrange(4))]
            ops.append(counts_op(name, None, pairs))
    # "a.b" with key "c" and "a" with key "b.c" share the hot key "a.b.c".
    ops.append(counts_op("a.b", None, [("c", 5)]))
    ops.append(counts_op("a", None, [("b.c", 6)]))
    log = run_perf(probe, tmp_path, ops, "run.perf.log")
    spans, totals = recompute_hot(perf_records(log))
    assert totals["a.b.c"] >= 11
    check_hot_log(tmp_path / "run_hot.log", spans, totals)


def test_hundred_hot_lines_of_each_kind(probe, tmp_path):
    ops = [span_op(f"s{i}", None, float(i)) for i in range(150)]
    ops += [counts_op("doc", None, [(f"k{i}", 1000 - i)]) for i in range(150)]
    log = run_perf(probe, tmp_path, ops, "many.log")
    spans, totals = recompute_hot(perf_records(log))
    check_hot_log(tmp_path / "many_hot.log", spans, totals)
    hot = read_records(tmp_path / "many_hot.log")
    assert [value(r, "name") for r in hot[:100]] == [f"s{i}" for i in range(149, 49, -1)]
    assert [value(r, "name") for r in hot[100:]] == [f"doc.k{i}" for i in range(100)]


def test_count_totals_saturate(probe, tmp_path):
    ops = [counts_op("doc", 0, [("n", MAX64), ("n", 1)]), counts_op("doc", 1, [("n", MAX64)]),
           counts_op("doc", 2, [("m", 2**63), ("m", 2**63 - 1)])]
    log = run_perf(probe, tmp_path, ops, "sat.log")
    spans, totals = recompute_hot(perf_records(log))
    assert totals == {"doc.n": MAX64, "doc.m": MAX64}
    check_hot_log(tmp_path / "sat_hot.log", spans, totals)


def test_hot_log_name_and_empty_hot_log(probe, tmp_path):
    run_perf(probe, tmp_path, [], ".hidden")
    assert (tmp_path / "_hot.log").read_bytes() == b""
    run_perf(probe, tmp_path, [span_op("s", 0, 1.0)], "a.first.log")
    run_perf(probe, tmp_path, [span_op("t", 0, 2.0)], "a.second.log")
    # Both names end at their first full stop: the second log's hot summary replaced the first one's.
    assert [value(r, "name") for r in read_records(tmp_path / "a_hot.log")] == ["t"]


def test_eight_writers_lose_and_tear_nothing(probe, tmp_path):
    rng = random.Random(8)
    ops = []
    for i in range(8 * 1000):
        name = rng.choice(NASTY[:4] + ["layout", "story"])
        if i % 2:
            # Multiples of 1/8 add up exactly in any order, so the sums cannot depend on the interleaving.
            ops.append(span_op(name, i % 8, rng.randrange(1, 400) / 8))
        else:
            ops.append(counts_op(name, i % 8, [("pages", rng.randrange(100)), ("big", 2**62)]))
    one = run_perf(probe, tmp_path, ops, "one.log", workers=1)
    eight = run_perf(probe, tmp_path, ops, "eight.log", workers=8)
    one_lines, eight_lines = one.read_bytes().split(b"\n"), eight.read_bytes().split(b"\n")
    assert sorted(eight_lines) == sorted(one_lines)  # the same lines, each whole, none lost or doubled
    assert len(eight_lines) == len(ops) + 1
    spans, totals = recompute_hot(perf_records(eight))
    check_hot_log(tmp_path / "eight_hot.log", spans, totals)
    check_hot_log(tmp_path / "one_hot.log", spans, totals)


def test_debug_summaries_hold_the_counts_since_the_previous_one(probe, tmp_path):
    rng = random.Random(43)
    counter_keys = NASTY + ["b", "a", "ab", "B", "\u00e9", "css.rules"]
    ops, expected_summaries, pending = [], [], {}
    for round_ in range(6):
        for _ in range(rng.randrange(0, 40)):
            key = rng.choice(counter_keys)
            n = rng.choice([0, 1, 5, MAX64])
            ops.append(f"count {x(key)} {n}")
            pending[key] = min(MAX64, pending.get(key, 0) + n)
        record = {"type": "jit.known_loss", "code": "X", "text": NASTY[round_ % len(NASTY)]}
        ops.append(f"line {x(compact(record, False))}")
        context = NASTY[round_ % len(NASTY)] + f" render_{round_}"
        ops.append(f"summary {x(context)}")
        expected_summaries.append((context, sorted(pending.items(), key=lambda item: item[0].encode("utf-8"))))
        pending = {}
    ops.append(f"summary {x('render_to_buffer')}")
    expected_summaries.append(("render_to_buffer", []))
    log = run_debug(probe, tmp_path, ops)

    records = read_records(log)
    summaries = [r for r in records if value(r, "type") == "debug.summary"]
    assert len(summaries) == len(expected_summaries)
    for record, (context, counts) in zip(summaries, expected_summaries):
        assert keys(record) == SUMMARY_KEYS
        assert value(record, "context") == context
        assert value(record, "counts") == counts  # ascending byte order of the keys
    lines = [r for r in records if value(r, "type") == "jit.known_loss"]
    assert [value(r, "text") for r in lines] == [NASTY[i % len(NASTY)] for i in range(6)]
    assert b'"counts":{}}\n' in log.read_bytes()


def metrics_op(doc_id=0, times=(1.0, 2.0, 3.0), finalize=None, mode="off", version="1.7", profile="none",
               pages="-", overlay="-", plan="-", page_data="-"):
    story, layout, plan_ms = times
    return (f"metrics {doc_id} {story!r} {layout!r} {plan_ms!r} {'-' if finalize is None else repr(finalize)} "
            f"{mode} {version} {profile} {pages} {overlay} {plan} {page_data}")


def form(kind, name):
    return kind + name.encode("utf-8").hex()


def test_jit_metrics_records(probe, tmp_path):
    svg_page = ",".join([form("d", "svg:icon"), form("d", "svg"), form("i", "svg:"), form("f", "svg:icon"),
                         form("f", "svgx"), form("g", "svg:a"), "n"])
    cases = [
        # (script arguments, expected timing texts, expected counts)
        (dict(), ["1.000", "2.000", "3.000", "null"], [0] * 10),
        (dict(doc_id=2**32 - 1, times=(1.23456, 0.0005, 1e21), finalize=1.0005, mode="replay", version="2.0",
              profile="pdfua1", pages="n,n/_/n"),
         ["1.235", "0.001", "1000000000000000000000.000", "1.000"], [3, 3, 0, 0, 0, 0, 0, 0, 0, 0]),
        (dict(mode="plan", version="1.6", profile="tagged", pages=svg_page + "/" + form("f", "form1"),
              overlay=form("d", "svg:o") + "," + form("f", "svg:o") + "," + form("g", "plain") + "/_",
              plan="5:2,0,7", page_data="2:1,2", finalize=12.5),
         ["1.000", "2.000", "3.000", "12.500"], [2, 8, 3, 4, 6, 3, 3, 5, 9, 5]),
        (dict(times=(math.nan, math.inf, -0.0)), ["null", "null", "-0.000", "null"], [0] * 10),
    ]
    log = run_debug(probe, tmp_path, [metrics_op(**arguments) for arguments, _, _ in cases])
    records = read_records(log)
    assert len(records) == len(cases)
    for record, (arguments, timing, counts) in zip(records, cases):
        assert keys(record) == METRICS_KEYS
        assert value(record, "type") == "jit.metrics"
        assert value(record, "doc_id") == arguments.get("doc_id", 0)
        assert value(record, "mode") == arguments.get("mode", "off")
        assert value(record, "pdf_version") == arguments.get("version", "1.7")
        assert value(record, "pdf_profile") == arguments.get("profile", "none")
        assert keys(value(record, "timing_ms")) == TIMING_KEYS
        assert [float_text(v) for _, v in value(record, "timing_ms")] == timing
        assert value(record, "counts") == list(zip(METRICS_COUNT_KEYS, counts))


def test_jit_metrics_profile_names(probe, qw, tmp_path):
    names = [entry["name"] for entry in qw._dispatch(None, "pdf_profile_catalog", ())]
    assert len(names) == 19
    log = run_debug(probe, tmp_path, [metrics_op(profile=name) for name in names])
    assert [value(r, "pdf_profile") for r in read_records(log)] == names


def test_debug_lines_from_eight_writers_stay_whole(probe, tmp_path):
    ops = []
    for i in range(8 * 500):
        record = {"type": "pdf.image.missing", "i": i, "text": NASTY[i % len(NASTY)] * (1 + i % 50)}
        ops.append(f"line {x(compact(record, bool(i % 2)))}")
        ops.append(f"count {x('n')} 1")
    log = run_debug(probe, tmp_path, ops, workers=8)
    records = read_records(log)
    assert sorted(value(r, "i") for r in records) == list(range(8 * 500))


def test_bad_scripts_fail(probe, tmp_path):
    for command, line in [("perf-log", "span nothex 0 1"), ("perf-log", "span x 0 fast"), ("debug-log", "count x61"),
                          ("debug-log", "metrics 0 1 2 3 - off 1.7 nosuch - - - -")]:
        script = write_script(tmp_path, "bad.script", [line])
        done = probe(command, script, tmp_path / "bad.log", check=False)
        assert done.returncode != 0 and b"bad script line 1" in done.stderr, (command, line, done.stderr)
