"""The render pipeline seen from Python: the debug-log and performance-log records of "PdfEngine.render_pdf", the
prepared-styles cache, the layout passes, the page size and margins settled between the engine and @page, and
"PdfEngine.render_pdf_to_file" with its hash file. Judged by json, pdfinfo, qpdf and hashlib."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import threading

import pytest

from engine_options import new_engine

HTML = "<html><body><h1>Title</h1><p>Some text.</p></body></html>"
THREE_DECIMALS = re.compile(r"^-?\d+\.\d{3}$")


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, tuple(items))


def logged_engine(qw, tmp_path, debug=True, perf=True, **options):
    if debug:
        options.update(debug_log=True, debug_log_path=str(tmp_path / "debug.log"))
    if perf:
        options.update(perf_log=True, perf_log_path=str(tmp_path / "perf.log"))
    return new_engine(qw, **options)


def raw_lines(path):
    return [line for line in path.read_text().splitlines() if line]


def records(path):
    """Every line as a list of (key, value) pairs, in the order the line holds them; nested objects too."""
    return [json.loads(line, object_pairs_hook=list) for line in raw_lines(path)]


def as_dict(pairs):
    return {k: as_dict(v) if isinstance(v, list) and v and isinstance(v[0], tuple) else v for k, v in pairs}


def keys(pairs):
    return [k for k, _ in pairs]


def of_type(recs, kind):
    return [r for r in recs if dict(r).get("type") == kind]


def render(qw, engine, css="", html=HTML):
    return bytes(call(qw, engine, "render_pdf", [html, css, None]))


def millis_texts(line, *names):
    """The number texts of the named members, as written (to check their three decimals)."""
    return [re.search(r'"%s":([^,}]+)' % name, line).group(1) for name in names]


# ---- Debug-log records ----

def test_records_of_one_render_keep_their_keys_and_order(qw, tmp_path):
    engine = logged_engine(qw, tmp_path, perf=False)
    render(qw, engine, "p { color: red }")
    del engine  # closes and flushes the logs
    lines = raw_lines(tmp_path / "debug.log")
    recs = [json.loads(line, object_pairs_hook=list) for line in lines]
    types = [dict(r)["type"] for r in recs]

    # Style preparation writes its records before the layout's, and the summary closes the render.
    order = [t for t in types if t in ("jit.page_setup", "css.flags", "css.media.prefer_print", "jit.css",
                                       "jit.layout_strategy", "jit.metrics", "debug.summary")]
    assert order == ["jit.page_setup", "css.flags", "css.media.prefer_print", "jit.css", "jit.layout_strategy",
                     "jit.metrics", "debug.summary"]

    expected = {
        "jit.css": ["type", "doc_id", "css_ms", "bytes"],
        "jit.page_setup": ["type", "doc_id", "page_size", "margins", "css"],
        "css.flags": ["type", "has_positional_selectors", "has_sibling_selectors"],
        "css.media.prefer_print": ["type", "enabled"],
        "jit.layout_strategy": ["type", "doc_id", "strategy", "pass_limit", "passes", "converged", "budget_ms",
                                "elapsed_ms", "budget_hit"],
        "jit.metrics": ["type", "doc_id", "mode", "pdf_version", "pdf_profile", "timing_ms", "counts"],
        "debug.summary": ["type", "context", "counts"],
    }
    for kind, wanted in expected.items():
        found = of_type(recs, kind)
        assert len(found) == 1, kind
        assert keys(found[0]) == wanted, kind

    setup = as_dict(of_type(recs, "jit.page_setup")[0])
    assert keys(dict(of_type(recs, "jit.page_setup")[0])["page_size"]) == ["w", "h"]
    assert keys(dict(of_type(recs, "jit.page_setup")[0])["margins"]) == ["top", "right", "bottom", "left"]
    assert keys(dict(of_type(recs, "jit.page_setup")[0])["css"]) == ["size_present", "margin_present"]
    assert setup["doc_id"] == 0 and setup["css"] == {"size_present": False, "margin_present": False}

    metrics = dict(of_type(recs, "jit.metrics")[0])
    assert keys(metrics["timing_ms"]) == ["story", "layout", "plan", "finalize"]
    assert keys(metrics["counts"]) == ["pages", "commands", "overlay_commands", "form_defs", "form_draws",
                                       "svg_form_defs", "svg_form_draws", "paintables", "placements",
                                       "page_data_entries"]
    m = as_dict(of_type(recs, "jit.metrics")[0])
    assert (m["doc_id"], m["mode"], m["pdf_version"], m["pdf_profile"]) == (0, "off", "1.7", "none")
    assert m["counts"]["pages"] == 1 and m["counts"]["commands"] > 0
    assert (m["counts"]["paintables"], m["counts"]["placements"], m["counts"]["page_data_entries"]) == (0, 0, 0)

    strategy = as_dict(of_type(recs, "jit.layout_strategy")[0])
    assert (strategy["strategy"], strategy["pass_limit"], strategy["passes"], strategy["converged"],
            strategy["budget_hit"]) == ("eager", 1, 1, True, False)
    summary = as_dict(of_type(recs, "debug.summary")[0])
    assert summary["context"] == "render_to_buffer"
    assert summary["counts"]["jit.layout.strategy"] == 1

    # Times are written with exactly three decimals; finalize is timed because the engine has a debug log.
    by_type = {json.loads(line)["type"]: line for line in lines}
    texts = (millis_texts(by_type["jit.css"], "css_ms")
             + millis_texts(by_type["jit.layout_strategy"], "budget_ms", "elapsed_ms")
             + millis_texts(by_type["jit.metrics"], "story", "layout", "plan", "finalize"))
    assert all(THREE_DECIMALS.match(t) for t in texts), texts
    # Written without white space between tokens (a selector text in a record may hold spaces of its own).
    assert not any(" " in re.sub(r'"(?:[^"\\]|\\.)*"', '""', line) for line in lines)


def test_page_break_records_follow_the_transitions(qw, tmp_path):
    engine = logged_engine(qw, tmp_path, perf=False)
    html = "".join("<p>Paragraph %d</p>" % i for i in range(40))
    render(qw, engine, "@page { size: 200pt 200pt; margin: 10pt } p { margin: 0; font-size: 20pt }", html)
    del engine
    recs = records(tmp_path / "debug.log")
    breaks = of_type(recs, "jit.page_break")
    assert breaks, "a document of several pages records its page breaks"
    for record in breaks:
        assert keys(record) == ["type", "doc_id", "code", "reason", "from_page", "to_page", "frame_index",
                                "flowable"]
        r = as_dict(record)
        assert r["doc_id"] == 0 and r["code"] == "PAGE_BREAK_TRIGGER"
        assert r["to_page"] in (r["from_page"], r["from_page"] + 1)
        assert r["flowable"].startswith("quirewell::flowable::")
    pages = as_dict(of_type(recs, "jit.metrics")[0])["counts"]["pages"]
    assert pages > 1
    # Every move to a new page shows as a frame_exhausted transition into that page.
    exhausted = [as_dict(r)["to_page"] for r in breaks if as_dict(r)["reason"] == "frame_exhausted"]
    assert exhausted == list(range(2, pages + 1))
    assert summary_counts(tmp_path / "debug.log")[0]["jit.page_break.trigger"] == len(breaks)


def test_css_cache_hit_records_and_byte_counts(qw, tmp_path):
    engine = logged_engine(qw, tmp_path)
    css = "h1 + p { color: blue } @media print { p { margin: 0 } }"
    render(qw, engine, css)
    render(qw, engine, css)
    del engine
    recs = records(tmp_path / "debug.log")
    css_records = [as_dict(r) for r in of_type(recs, "jit.css")]
    assert [r.get("cache_hit") for r in css_records] == [None, True]
    assert [r["bytes"] for r in css_records] == [len(css.encode())] * 2
    # Only the miss prepares: one of each preparation record.
    for kind in ("css.flags", "css.media.prefer_print", "jit.page_setup"):
        assert len(of_type(recs, kind)) == 1, kind
    flags = as_dict(of_type(recs, "css.flags")[0])
    assert (flags["has_positional_selectors"], flags["has_sibling_selectors"]) == (False, True)
    assert as_dict(of_type(recs, "css.media.prefer_print")[0])["enabled"] is True

    perf = [as_dict(r) for r in records(tmp_path / "perf.log")]
    cache = [r["counts"] for r in perf if r["type"] == "perf.counts" and r["name"] == "css.cache"]
    assert cache == [{"hits": 0, "misses": 1}, {"hits": 1, "misses": 0}]
    assert [r["counts"] for r in perf if r["type"] == "perf.counts" and r["name"] == "css.parse"] == \
        [{"bytes": len(css.encode())}]
    spans = [r["name"] for r in perf if r["type"] == "perf.span" and r["name"].startswith("css.")]
    assert spans == ["css.parse", "css.cache_lookup"]


def cache_hits(path):
    return [as_dict(r).get("cache_hit", False) for r in of_type(records(path), "jit.css")]


def test_style_cache_evicts_in_insertion_order(qw, tmp_path):
    # 33 distinct CSS texts: the first is evicted. Hitting it between insertions does not keep it: first in,
    # first out, not least recently used.
    engine = logged_engine(qw, tmp_path, perf=False)
    texts = ["p { margin-top: %dpx }" % i for i in range(33)]
    html = "<p>x</p>"
    render(qw, engine, texts[0], html)
    for text in texts[1:32]:
        render(qw, engine, text, html)
        render(qw, engine, texts[0], html)  # a hit every time
    render(qw, engine, texts[32], html)  # the 33rd insertion pushes out the oldest
    render(qw, engine, texts[0], html)
    render(qw, engine, texts[32], html)
    render(qw, engine, texts[1], html)
    del engine
    hits = cache_hits(tmp_path / "debug.log")
    assert hits[0] is False
    assert hits[1:63] == [False, True] * 31
    # texts[0] was evicted by the 33rd text; re-preparing it evicted texts[1] in turn; texts[32] stayed.
    assert hits[63:] == [False, False, True, False]


def test_register_bundle_empties_the_style_cache(qw, tmp_path):
    engine = logged_engine(qw, tmp_path, perf=False)
    render(qw, engine, "p { color: red }")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    call(qw, engine, "register_bundle", [bundle])
    render(qw, engine, "p { color: red }")
    # The rebuild recreates the log: the render after it prepares the text afresh.
    assert cache_hits(tmp_path / "debug.log") == [False]


# ---- Performance-log lines ----

@pytest.mark.parametrize("debug, spans", [
    (True, ["story", "layout", "plan", "finalize"]),
    (False, ["story", "layout", "plan"]),  # without a debug log the finalize step is not timed
])
def test_stage_spans_and_document_counts(qw, tmp_path, debug, spans):
    require("pdfinfo")
    engine = logged_engine(qw, tmp_path, debug=debug)
    html = "".join("<p>Paragraph %d</p>" % i for i in range(40))
    pdf_path = tmp_path / "out.pdf"
    pdf_path.write_bytes(render(qw, engine, "@page { size: 200pt 200pt } p { font-size: 20pt }", html))
    del engine
    perf = [as_dict(r) for r in records(tmp_path / "perf.log")]
    stage = [r for r in perf if r["type"] == "perf.span" and r["name"] in ("story", "layout", "plan", "finalize")]
    assert [r["name"] for r in stage] == spans
    assert all(r["doc_id"] == 0 and r["unit"] == "ms" for r in stage)
    doc = [r for r in perf if r["type"] == "perf.counts" and r["name"] == "doc"]
    assert len(doc) == 1
    assert list(doc[0]["counts"]) == ["pages", "commands", "template_bindings"]
    assert doc[0]["counts"]["template_bindings"] == 0
    assert doc[0]["counts"]["pages"] == len(page_sizes(pdf_path)) > 1
    strategy = [r for r in perf if r["type"] == "perf.counts" and r["name"] == "layout.strategy"]
    assert len(strategy) == 1
    assert list(strategy[0]["counts"]) == ["passes", "pass_limit", "converged", "budget_hit"]
    assert strategy[0]["counts"] == {"passes": 1, "pass_limit": 1, "converged": 1, "budget_hit": 0}


def test_an_engine_without_logs_writes_no_log_files(qw, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    engine = new_engine(qw)
    render(qw, engine)
    del engine
    assert [p.name for p in tmp_path.iterdir()] == []


# ---- Layout passes ----

def strategy_record(path):
    found = of_type(records(path), "jit.layout_strategy")
    assert len(found) == 1
    return as_dict(found[0])


def summary_counts(path):
    return [as_dict(r)["counts"] for r in of_type(records(path), "debug.summary")]


@pytest.mark.parametrize("options, css, expected", [
    # eager without target-counter(): one pass
    ({}, "", {"strategy": "eager", "pass_limit": 1, "passes": 1, "converged": True, "budget_hit": False}),
    # target-counter( in any letter case gives an eager render up to four passes; the owner pages settle on
    # the second
    ({}, "a::after { content: TARGET-Counter(attr(href), page) }",
     {"strategy": "eager", "pass_limit": 4, "passes": 2, "converged": True, "budget_hit": False}),
    # a space before the parenthesis is not a call
    ({}, "a::after { content: target-counter (attr(href), page) }",
     {"strategy": "eager", "pass_limit": 1, "passes": 1, "converged": True, "budget_hit": False}),
    # lazy: the second pass repeats the first, so the layout has converged
    ({"layout_strategy": "lazy", "accept_lazy_layout_cost": True, "lazy_max_passes": 2, "lazy_budget_ms": 1e9},
     "", {"strategy": "lazy", "pass_limit": 2, "passes": 2, "converged": True, "budget_hit": False}),
    # lazy whose first pass already used up the time budget
    ({"layout_strategy": "lazy", "accept_lazy_layout_cost": True, "lazy_max_passes": 5, "lazy_budget_ms": 1e-6},
     "", {"strategy": "lazy", "pass_limit": 5, "passes": 1, "converged": False, "budget_hit": True}),
    # lazy with target-counter(): at least four passes allowed and no time budget; the page number drawn in the
    # second pass changes the output, so the third is the first to repeat its predecessor
    ({"layout_strategy": "lazy", "accept_lazy_layout_cost": True, "lazy_max_passes": 2, "lazy_budget_ms": 1e-6},
     "a::after { content: target-counter(attr(href), page) }",
     {"strategy": "lazy", "pass_limit": 4, "passes": 3, "converged": True, "budget_hit": False}),
])
def test_layout_passes(qw, tmp_path, options, css, expected):
    engine = logged_engine(qw, tmp_path, perf=False, **options)
    html = "<p id='a'>Target</p><p><a href='#a'>link</a></p>"
    pdf = render(qw, engine, css, html)
    del engine
    record = strategy_record(tmp_path / "debug.log")
    assert {k: record[k] for k in expected} == expected
    assert record["budget_ms"] == round(options.get("lazy_budget_ms", 250.0), 3)
    counts = summary_counts(tmp_path / "debug.log")[0]
    lost = counts.get("jit.known_loss.lazy_layout_no_convergence", 0)
    assert lost == (1 if expected["strategy"] == "lazy" and not expected["converged"] else 0)
    assert pdf.startswith(b"%PDF-")


def test_passes_render_the_same_document(qw):
    # The extra passes of lazy layout reach the same result as one eager pass.
    html = "".join("<p>Paragraph %d with some words in it.</p>" % i for i in range(80))
    eager = new_engine(qw, document_timestamp="2024-01-02T03:04:05Z")
    lazy = new_engine(qw, document_timestamp="2024-01-02T03:04:05Z", layout_strategy="lazy",
                      accept_lazy_layout_cost=True, lazy_max_passes=3, lazy_budget_ms=1e9)
    assert render(qw, eager, "", html) == render(qw, lazy, "", html)


# ---- One read of the HTML and of the CSS per render; the one CSS size limit ----

def test_a_render_reads_its_html_once_and_its_css_once_per_cache_miss(qw, tmp_path):
    engine = logged_engine(qw, tmp_path, perf=False)
    html = "<p id='a'>Target</p><p><a href='#a'>link</a></p>"
    render(qw, engine, "p { color: red }", html)
    render(qw, engine, "p { color: red }", html)  # the prepared styles come from the cache
    render(qw, engine, "p { color: blue }", html)
    render(qw, engine, "a::after { content: target-counter(attr(href), page) }", html)  # two layout passes
    render(qw, engine, "", html)  # a blank text has nothing to read
    del engine
    counts = summary_counts(tmp_path / "debug.log")
    assert [(c.get("html.parse"), c.get("css.read")) for c in counts] == [(1, 1), (1, None), (1, 1), (1, 1),
                                                                          (1, None)]
    passes = [as_dict(r)["passes"] for r in of_type(records(tmp_path / "debug.log"), "jit.layout_strategy")]
    assert passes == [1, 1, 1, 2, 1]


def test_asset_warnings_come_from_the_render_parse(qw, tmp_path):
    engine = logged_engine(qw, tmp_path, perf=False)
    html = "<link rel=stylesheet href=a.css><script src=x.js></script><p>text</p>"
    render(qw, engine, "", html)
    del engine
    recs = [as_dict(r) for r in records(tmp_path / "debug.log")]
    warnings = [(r["kind"], r["details"]) for r in recs if r["type"] == "jit.html_asset_warning"]
    assert warnings == [("stylesheet", ["a.css"]), ("script", ["x.js"])]
    assert summary_counts(tmp_path / "debug.log")[0]["html.parse"] == 1


CSS_LIMIT = 64 * 1024 * 1024


def padded_css(total):
    """A5 pages and 30pt text, padded to `total` bytes (all ASCII) by a comment."""
    head = "@page { size: A5 } p { font-size: 30pt } /*"
    return head + "x" * (total - len(head) - 2) + "*/"


def test_combined_css_over_the_limit_fails_the_render(qw, tmp_path):
    require("pdfinfo")
    with pytest.raises(ValueError) as caught:
        render(qw, new_engine(qw), padded_css(CSS_LIMIT + 10))
    assert str(caught.value) == ("invalid configuration: combined CSS text is 67108874 bytes, over the limit of "
                                 "67108864 bytes")

    # Just under the limit the text is read as before: its @page size and its rules apply.
    path = tmp_path / "out.pdf"
    path.write_bytes(render(qw, new_engine(qw), padded_css(CSS_LIMIT - 100), "<p>one</p>"))
    assert page_sizes(path) == [(pytest.approx(419.5, abs=0.06), pytest.approx(595.3, abs=0.06))]
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    word = re.search(r'yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">one<', out)
    assert word and float(word.group(2)) - float(word.group(1)) > 25  # 30pt text, not the 12pt default


def test_bundle_css_counts_towards_the_limit(qw, tmp_path):
    # Each text alone is under the limit; the bundle CSS, "\n\n" and the document CSS together are not.
    sheet = tmp_path / "bundle.css"
    sheet.write_bytes(b"p { color: red } /*" + b"x" * (CSS_LIMIT // 2) + b"*/")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(sheet), "css", None, False, False))
    engine = new_engine(qw)
    call(qw, engine, "register_bundle", [bundle])
    css = padded_css(CSS_LIMIT // 2)
    combined = sheet.stat().st_size + 2 + len(css)
    with pytest.raises(ValueError) as caught:
        render(qw, engine, css)
    assert str(caught.value) == (f"invalid configuration: combined CSS text is {combined} bytes, over the limit of "
                                 f"{CSS_LIMIT} bytes")
    assert render(qw, engine, "p { color: blue }").startswith(b"%PDF-")


# ---- Page size and margins between the engine and @page ----

def require(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))


def page_sizes(path):
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "99", str(path)], capture_output=True, text=True,
                         check=True).stdout
    return [(float(w), float(h))
            for w, h in re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", out, re.M)]


@pytest.mark.parametrize("css, size", [
    ("", (595.3, 841.9)),  # the engine's page size
    ("@page { size: A5 }", (419.5, 595.3)),
    ("@page { size: a3 }", (841.9, 1190.6)),
    ("@page { size: letter }", (612.0, 792.0)),
    ("@page { size: Legal }", (612.0, 1008.0)),
    ("@page { size: ledger }", (792.0, 1224.0)),
    ("@page { size: jis-b4 }", (729.0, 1032.0)),
    ("@page { size: A4 landscape }", (841.9, 595.3)),
    ("@page { size: landscape A5 }", (595.3, 419.5)),
    ("@page { size: 105mm 148mm }", (297.6, 419.5)),
    ("@page { size: 300px 200px }", (225.0, 150.0)),
    # A keyword outside the page-size table (A6) is not a size: the engine's size stays. A single length is both
    # sides, a square page.
    ("@page { size: A6 }", (595.3, 841.9)),
    ("@page { size: 300px }", (225.0, 225.0)),
    # A later valid size wins over an earlier one; an invalid later one leaves the earlier.
    ("@page { size: A5 } @page { size: A3 }", (841.9, 1190.6)),
    ("@page { size: A5 } @page { size: A6 }", (419.5, 595.3)),
])
def test_page_size_from_page_rules(qw, tmp_path, css, size):
    require("pdfinfo", "qpdf")
    path = tmp_path / "out.pdf"
    path.write_bytes(render(qw, new_engine(qw), css, "<p>one</p><p style='break-before: page'>two</p>"))
    subprocess.run(["qpdf", "--check", str(path)], check=True, capture_output=True)
    sizes = page_sizes(path)
    assert len(sizes) == 2
    for w, h in sizes:
        assert (w, h) == (pytest.approx(size[0], abs=0.06), pytest.approx(size[1], abs=0.06))


# Every keyword the page-size table knows, in points (portrait). Words outside it (a6, b5, jis-b5) are not sizes.
PAGE_SIZE_KEYWORDS = {
    "a5": (419.528, 595.276),
    "a4": (595.276, 841.89),
    "a3": (841.89, 1190.551),
    "jis-b4": (729.0, 1032.0),
    "letter": (612.0, 792.0),
    "legal": (612.0, 1008.0),
    "ledger": (792.0, 1224.0),
    "tabloid": (792.0, 1224.0),
}


@pytest.mark.parametrize("keyword", sorted(PAGE_SIZE_KEYWORDS))
def test_every_page_size_keyword_in_both_orientations(qw, tmp_path, keyword):
    require("pdfinfo", "qpdf")
    w, h = PAGE_SIZE_KEYWORDS[keyword]
    cases = [
        (keyword, (w, h)),
        (keyword.upper() + " portrait", (w, h)),
        (keyword + " landscape", (h, w)),
        ("landscape " + keyword.title(), (h, w)),
    ]
    for value, expected in cases:
        path = tmp_path / "out.pdf"
        path.write_bytes(render(qw, new_engine(qw), "@page { size: %s }" % value, "<p>x</p>"))
        subprocess.run(["qpdf", "--check", str(path)], check=True, capture_output=True)
        got = page_sizes(path)
        assert len(got) == 1, value
        # pdfinfo prints two decimals
        assert got[0] == (pytest.approx(expected[0], abs=0.006), pytest.approx(expected[1], abs=0.006)), value


@pytest.mark.parametrize("word", ["a6", "b4", "b5", "jis-b5", "A4x", "a 4"])
def test_words_outside_the_page_size_table_leave_the_engine_size(qw, tmp_path, word):
    require("pdfinfo")
    path = tmp_path / "out.pdf"
    path.write_bytes(render(qw, new_engine(qw), "@page { size: %s }" % word, "<p>x</p>"))
    assert page_sizes(path) == [(pytest.approx(595.28, abs=0.006), pytest.approx(841.89, abs=0.006))]


def test_caller_page_size_wins_and_records_the_loss(qw, tmp_path):
    require("pdfinfo")
    engine = logged_engine(qw, tmp_path, perf=False, page_width=300.0, page_height=400.0)
    path = tmp_path / "out.pdf"
    path.write_bytes(render(qw, engine, "@page { size: A5 }"))
    del engine
    assert page_sizes(path) == [(300.0, 400.0)]
    recs = records(tmp_path / "debug.log")
    types = [dict(r)["type"] for r in recs]
    assert types.index("jit.known_loss") + 1 == types.index("jit.page_setup")
    loss = of_type(recs, "jit.known_loss")[0]
    assert keys(loss) == ["type", "doc_id", "code", "runtime", "css"]
    assert as_dict(loss) == {"type": "jit.known_loss", "doc_id": 0, "code": "PAGE_SIZE_OVERRIDDEN",
                             "runtime": {"w": 300.0, "h": 400.0}, "css": {"w": 419.528, "h": 595.276}}
    setup = as_dict(of_type(recs, "jit.page_setup")[0])
    assert setup["page_size"] == {"w": 300.0, "h": 400.0}
    assert setup["css"] == {"size_present": True, "margin_present": False}
    assert summary_counts(tmp_path / "debug.log")[0]["jit.known_loss.page_size_overridden"] == 1


def first_word_corner(path, word):
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout
    found = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>%s</word>' % word, bbox)
    return float(found.group(1)), float(found.group(2))


@pytest.mark.parametrize("options, css, margins, x", [
    # @page margins win over the engine's default ones; the missing sides keep the engine's
    ({}, "@page { margin-left: 100pt }", {"left": 100.0}, 100.0),
    # a percentage of the page width for left and right
    ({}, "@page { size: 400pt 600pt; margin-left: 10% }", {"left": 40.0}, 40.0),
    # margins given by the caller win, and the counter records it
    ({"page_margins": 20.0}, "@page { margin-left: 100pt }", {"left": 20.0}, 20.0),
])
def test_page_margins_from_page_rules(qw, tmp_path, options, css, margins, x):
    require("pdftotext")
    engine = logged_engine(qw, tmp_path, perf=False, **options)
    path = tmp_path / "out.pdf"
    path.write_bytes(render(qw, engine, "body { margin: 0 } " + css, "<p>Word</p>"))
    del engine
    setup = as_dict(of_type(records(tmp_path / "debug.log"), "jit.page_setup")[0])
    for side, value in margins.items():
        assert setup["margins"][side] == pytest.approx(value)
    assert setup["css"]["margin_present"] is True
    assert first_word_corner(path, "Word")[0] == pytest.approx(x, abs=1.0)
    overridden = summary_counts(tmp_path / "debug.log")[0].get("jit.page_margin.css_overridden", 0)
    assert overridden == (1 if "page_margins" in options else 0)


# ---- Render to a file ----

# Margins the caller gives that leave no room for content: the render fails. (@page boxes like that are ignored.)
UNPLACEABLE_MARGINS = {"top": 500.0, "bottom": 500.0}


def test_render_to_file_replaces_the_file_only_on_success(qw, tmp_path):
    require("qpdf")
    engine = new_engine(qw, document_timestamp="2024-01-02T03:04:05Z")
    target = tmp_path / "out.pdf"
    target.write_bytes(b"previous content")
    os.chmod(target, 0o640)
    unplaceable = new_engine(qw, document_timestamp="2024-01-02T03:04:05Z", page_margins=UNPLACEABLE_MARGINS)
    with pytest.raises(ValueError, match=r"^flowable cannot fit on any page: "):
        call(qw, unplaceable, "render_pdf_to_file", [HTML, "", str(target), str(tmp_path / "h")])
    assert target.read_bytes() == b"previous content"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.pdf"]  # no temporary file, no hash file

    size = call(qw, engine, "render_pdf_to_file", [HTML, "", str(target), str(tmp_path / "h")])
    data = target.read_bytes()
    assert size == len(data) and data == render(qw, engine)
    assert (tmp_path / "h").read_text() == hashlib.sha256(data).hexdigest()
    assert os.stat(target).st_mode & 0o777 == 0o640  # the replaced file keeps its permissions
    assert sorted(p.name for p in tmp_path.iterdir()) == ["h", "out.pdf"]
    subprocess.run(["qpdf", "--check", str(target)], check=True, capture_output=True)


def test_render_to_file_through_a_symbolic_link(qw, tmp_path):
    engine = new_engine(qw)
    (tmp_path / "real").mkdir()
    real = tmp_path / "real" / "out.pdf"
    real.write_bytes(b"old")
    link = tmp_path / "link.pdf"
    link.symlink_to(real)
    size = call(qw, engine, "render_pdf_to_file", [HTML, "", str(link), str(tmp_path / "h")])
    assert link.is_symlink() and os.readlink(link) == str(real)
    assert real.read_bytes().startswith(b"%PDF-") and len(real.read_bytes()) == size
    assert (tmp_path / "h").read_text() == hashlib.sha256(real.read_bytes()).hexdigest()
    assert [p.name for p in (tmp_path / "real").iterdir()] == ["out.pdf"]


def test_render_to_a_fifo_hashes_the_bytes_written(qw, tmp_path):
    engine = new_engine(qw)
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    try:
        size = call(qw, engine, "render_pdf_to_file", [HTML, "", str(fifo), str(tmp_path / "h")])
    finally:
        if reader.is_alive():
            # Releases a reader still waiting for a writer. Non-blocking, because the reader may already have
            # closed its end (then there is nothing to release and a blocking open would wait forever).
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        reader.join(timeout=60)
    assert received and received[0].startswith(b"%PDF-") and len(received[0]) == size
    assert (tmp_path / "h").read_text() == hashlib.sha256(received[0]).hexdigest()
