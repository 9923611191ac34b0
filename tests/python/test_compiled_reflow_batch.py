"""The reflow batch: one compiled document rendered once per record of reflow slot values, each record laid out
again. Judged record by record against a fresh "PdfEngine.render_pdf" of the substituted HTML, by pdftotext
(words and their boxes), pdftoppm (pages at 96 dpi), qpdf --check and the page counts."""

import hashlib
import html as html_text
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from bounded import assert_bounded
from engine_options import new_engine
from pixel_judge import judge

TIMESTAMP = "2026-01-02T03:04:05Z"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEJAVU_SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"

LETTER_CSS = """
@page { size: 360pt 320pt; margin: 36pt }
body { font-family: 'DejaVu Sans'; font-size: 11pt }
h1 { font-size: 15pt; font-family: 'DejaVu Serif' }
.c { text-align: center } .r { text-align: right } .j { text-align: justify }
footer { font-size: 8pt }
"""
LETTER_HTML = """<h1>Statement for {{name}}</h1>
<p>Dear {{name}}, the balance of your account is {{amount}} and falls due at the end of the month.</p>
<p class="c">{{note}}</p>
<p class="r">Total due: {{amount}}</p>
<p class="j">We thank you for your custom. {{note}} Please keep this letter with your records, since it
is the only statement we send for this period, and quote your reference when you write to us.</p>
<footer>Statement 2024, printed for {{name}}</footer>
"""
LETTER_TEXT = ("name", "amount", "note")
LETTER_RECORDS = [
    {"name": "Ann", "amount": "1", "note": "Short note."},
    {"name": "Bartholomew Featherstonehaugh-Smythe", "amount": "12,345.67",
     "note": "A longer note that runs over several lines in the centred paragraph and in the justified one, "
             "so the lines break in other places than they did at compile time."},
    {"name": "Cy", "amount": "0.50", "note": " ".join(["Many words make this note long enough to push the rest of"
                                                       " the letter onto a second page."] * 6)},
    {"name": "", "amount": "", "note": ""},
    {"name": "Zoë Ωmega <b>not bold</b>", "amount": "{{amount}}", "note": "Text with & and < > \"quotes\"."},
]

TABLE_CSS = """
@page { size: 320pt 300pt; margin: 30pt }
body { font-family: 'DejaVu Sans'; font-size: 10pt }
td, th { border: 0.75pt solid #444; padding: 3pt }
table { border-collapse: collapse; width: 100% }
"""
TABLE_HTML = """<table>
<thead><tr><th>Item</th><th>Price</th></tr></thead>
<tbody>
<tr><td>Widget {{code}}</td><td class="p">{{price}}</td></tr>
<tr data-qw-bind-html="row"></tr>
<tr><td data-qw-bind-html="cell"></td><td>fixed</td></tr>
</tbody></table>
<ul><li>first item</li><li data-qw-bind-html="item"></li></ul>
<div data-qw-bind-html="note"></div>
"""
TABLE_TEXT = ("code", "price")
TABLE_RECORDS = [
    {"code": "A1", "price": "3.50", "row": "<td>Gadget</td><td>4.00</td>", "cell": "<b>bold</b> cell",
     "item": "<i>second</i> item", "note": "<p>A note.</p>"},
    {"code": "B22", "price": "1,234.00", "row": "<td>A gadget with a much longer name that wraps</td><td>9</td>",
     "cell": "plain", "item": "", "note": "".join(f"<p>Paragraph {i} of a note long enough for two pages.</p>"
                                                  for i in range(14))},
    {"code": "", "price": "", "row": "", "cell": "", "item": "x", "note": ""},
    {"code": "C", "price": "0", "row": "<td colspan=2>one wide cell</td>", "cell": "a &amp; b",
     "item": "<ul><li>nested</li></ul>", "note": "<div>text <span>in a span</span></div>"},
]

# Values that differ in their digits only: after the first record every record is served by the same program,
# its texts patched and re-aligned in place (left, centre and right lines, a table cell).
DIGITS_HTML = """<p>Invoice {{number}}</p>
<p class="c">Amount {{amount}}</p><p class="r">{{amount}} EUR</p>
<table><tr><td>Total</td><td class="r">{{amount}}</td></tr></table>
<p class="j">Please quote the reference with every payment that you make to us, by transfer or by cheque,
before the end of the month.</p>
"""
DIGITS_RECORDS = [{"number": f"2026-{i * 7919 % 100000:05d}", "amount": f"{i * 37 % 1000},{i * 13 % 1000:03d}.{i % 100:02d}"}
                  for i in range(1, 13)]

DOCUMENTS = {
    "digits": (DIGITS_HTML, LETTER_CSS, ("number", "amount"), DIGITS_RECORDS),
    "letter": (LETTER_HTML, LETTER_CSS, LETTER_TEXT, LETTER_RECORDS),
    "table": (TABLE_HTML, TABLE_CSS, TABLE_TEXT, TABLE_RECORDS),
}


def call(qw, handle, name, items):
    return qw._dispatch(handle, name, items)


def run(*args):
    return subprocess.run(list(args), capture_output=True, check=True).stdout


def engine_of(qw, **options):
    return new_engine(qw, document_timestamp=TIMESTAMP, font_files=[DEJAVU, DEJAVU_SERIF], **options)


def substituted(html, text_slots, record):
    """The HTML a user would render for one record: text slots get the value as text, bound elements the value as
    their HTML content."""
    for name, value in record.items():
        if name in text_slots:
            html = html.replace("{{" + name + "}}", html_text.escape(value, quote=False))
        else:
            html = html.replace(f'data-qw-bind-html="{name}">', f'data-qw-bind-html="{name}">{value}')
    return html


def columns_of(records):
    return {name: [r[name] for r in records] for name in records[0]}


WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>')


def page_words(path, first, last):
    """Per page from `first` to `last` (1-based): the words with their boxes."""
    text = run("pdftotext", "-bbox", "-f", str(first), "-l", str(last), str(path), "-").decode()
    pages = text.split("<page ")[1:]
    return [[(m[4], *map(float, m[:4])) for m in WORD.findall(page)] for page in pages]


def page_count(path):
    return int(run("qpdf", "--show-npages", str(path)).decode())


def page_images(path, first, last, folder):
    folder.mkdir(parents=True)
    run("pdftoppm", "-r", "96", "-png", "-f", str(first), "-l", str(last), str(path), str(folder / "page"))
    return sorted(folder.glob("page*.png"))


def assert_records_equal_fresh_renders(qw, engine, tmp_path, batch_path, document, records, oracle):
    """Every record's pages in the batch equal a fresh render of its substituted HTML: page count, words and
    their positions within 0.01 pt, and the page images at 96 dpi with every edge within one pixel.

    The batch's words and page images are read in one pass each and cut per record. `oracle` keeps each record's
    fresh render (its words and page images) by substituted HTML, so a test that judges several batches of the
    same records renders and reads each record once."""
    html, css, text_slots = document
    tmp_path = Path(tempfile.mkdtemp(dir=tmp_path))
    run("qpdf", "--check", str(batch_path))
    total = page_count(batch_path)
    batch_words = page_words(batch_path, 1, total)
    batch_shots = page_images(batch_path, 1, total, tmp_path / "batch")
    assert len(batch_words) == len(batch_shots) == total
    first = 0
    for index, record in enumerate(records):
        source = substituted(html, text_slots, record)
        if source not in oracle:
            fresh = tmp_path / f"fresh{index}.pdf"
            fresh.write_bytes(bytes(call(qw, engine, "PdfEngine.render_pdf", [source, css, None])))
            pages = page_count(fresh)
            words = page_words(fresh, 1, pages)
            refs = [ref.read_bytes() for ref in page_images(fresh, 1, pages, tmp_path / f"fresh{index}")]
            assert len(words) == len(refs) == pages, index
            oracle[source] = words, refs
        theirs, refs = oracle[source]
        pages = len(theirs)
        ours = batch_words[first:first + pages]
        assert len(ours) == pages, index
        for p, (a, b) in enumerate(zip(ours, theirs)):
            assert [w[0] for w in a] == [w[0] for w in b], (index, p)
            for wa, wb in zip(a, b):
                assert all(abs(x - y) <= 0.01 for x, y in zip(wa[1:], wb[1:])), (index, p, wa, wb)
        for shot, ref in zip(batch_shots[first:first + pages], refs):
            verdict = judge(shot.read_bytes(), ref)
            assert verdict["stray"] == 0 and verdict["lost"] == 0, (index, verdict)
        first += pages
    assert total == first


@pytest.mark.parametrize("name", sorted(DOCUMENTS))
def test_every_record_equals_a_fresh_render(qw, tmp_path, name):
    html, css, text_slots, records = DOCUMENTS[name]
    perf = tmp_path / "perf.log"
    engine = engine_of(qw, perf_log_path=str(perf))
    doc = call(qw, engine, "PdfEngine.compile_pdf", [html, css])
    fresh = engine_of(qw)  # the oracle's own engine, so the perf log holds the batches only
    assert call(qw, doc, "CompiledDocument.stats", [])["reflow_program_ready"] is True
    columns = columns_of(records)
    memory = tmp_path / "memory.pdf"
    hashes = tmp_path / "memory.sha256"
    memory.write_bytes(bytes(call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings",
                                  [columns, str(hashes), "throughput"])))
    assert hashes.read_text() == hashlib.sha256(memory.read_bytes()).hexdigest()
    oracle = {}
    assert_records_equal_fresh_renders(qw, fresh, tmp_path, memory, (html, css, text_slots), records, oracle)
    # The file entry and the compact mode write the same pages (compact only compresses harder).
    streamed = tmp_path / "streamed.pdf"
    written = call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings_to_file",
                   [columns, str(streamed), str(hashes), "compact"])
    assert written == streamed.stat().st_size
    assert hashes.read_text() == hashlib.sha256(streamed.read_bytes()).hexdigest()
    run("qpdf", "--check", str(streamed))
    assert run("pdftotext", str(streamed), "-") == run("pdftotext", str(memory), "-")
    # A second batch of the same size starts from the first one's carried cache, one of another size starts
    # fresh: both still give every record's fresh render.
    again = tmp_path / "again.pdf"
    again.write_bytes(bytes(call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings", [columns, None, "throughput"])))
    assert_records_equal_fresh_renders(qw, fresh, tmp_path, again, (html, css, text_slots), records, oracle)
    fewer = tmp_path / "fewer.pdf"
    fewer.write_bytes(bytes(call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings",
                                 [columns_of(records[1:]), None, "throughput"])))
    assert_records_equal_fresh_renders(qw, fresh, tmp_path, fewer, (html, css, text_slots), records[1:], oracle)
    # The writer's page counts per batch (memory, file, again, fewer). The first batch cuts a paint program from
    # each display page's first rendering; the batch of the same size after the file one finds every page's
    # program carried over, so its workers prebuild every page; the batch of another size starts without them.
    del doc, engine
    links = [json.loads(line)["counts"] for line in perf.read_text().splitlines()
             if '"pdf.link"' in line and '"perf.counts"' in line]
    assert len(links) == 4
    memory_counts, file_counts, again_counts, fewer_counts = links
    assert memory_counts["compiled_flow_parallel_pages"] < memory_counts["pages"]  # first renderings
    if name == "digits":
        assert memory_counts["compiled_flow_parallel_pages"] >= len(records) - 2
    assert again_counts["compiled_flow_worker_encoded_pages"] == again_counts["pages"]
    assert fewer_counts["compiled_flow_parallel_pages"] < fewer_counts["pages"]
    assert all(c["compiled_flow_fallback_pages"] == 0 for c in links)


def test_a_static_text_equal_to_a_value_stays(qw, tmp_path):
    # The footer's "2024" is no slot: only the bound year changes with the record.
    engine = engine_of(qw)
    doc = call(qw, engine, "PdfEngine.compile_pdf",
               ["<p>Year {{year}}</p><p>Footer 2024</p><p>{{year}}</p>", "body { font-family: 'DejaVu Sans' }"])
    path = tmp_path / "years.pdf"
    path.write_bytes(bytes(call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings",
                                [{"year": ["2024", "2025", "{{year}}"]}, None, "throughput"])))
    pages = [p.split() for p in run("pdftotext", str(path), "-").decode().split("\f")[:-1]]
    assert pages == [["Year", "2024", "Footer", "2024", "2024"], ["Year", "2025", "Footer", "2024", "2025"],
                     ["Year", "{{year}}", "Footer", "2024", "{{year}}"]]


def test_statistics_go_to_the_perf_log(qw, tmp_path):
    perf = tmp_path / "perf.log"
    engine = engine_of(qw, perf_log_path=str(perf))
    doc = call(qw, engine, "PdfEngine.compile_pdf",
               ["<p>{{a}}</p><p style='break-before: page'>second page</p>", ""])
    pdf = bytes(call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings", [{"a": ["x", "y", "z"]}, None,
                                                                              "compact"]))
    with pytest.raises(ValueError, match="^invalid configuration: "):
        call(qw, doc, "CompiledDocument.render_pdf_reflow_bindings", [{"a": ["1"], "b": ["2"]}, None, "compact"])
    del doc, engine
    records = [json.loads(line) for line in perf.read_text().splitlines()]
    batch = [r for r in records if r["name"] == "compile.reflow.batch"]
    assert [r["type"] for r in batch] == ["perf.span", "perf.counts"]  # the refused batch wrote nothing
    assert batch[0]["doc_id"] is None and batch[0]["ms"] >= 0
    workers = batch[1]["counts"]["workers"]
    assert 1 <= workers <= 3
    assert batch[1] == {"type": "perf.counts", "name": "compile.reflow.batch", "doc_id": None,
                        "counts": {"records": 3, "pages": 6, "workers": workers, "buffer_cap": 4 * workers,
                                   "bytes": len(pdf), "compression_compact": 1}}


# One worker in a fresh process: two runs give the same bytes; with more workers each record still passes the
# oracle (test_every_record_equals_a_fresh_render).
ONE_WORKER = """
import hashlib, sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import _quirewell as qw
from engine_options import new_engine
engine = new_engine(qw, document_timestamp="2026-01-02T03:04:05Z")
doc = qw._dispatch(engine, "PdfEngine.compile_pdf", ("<p class=j>{{a}} and more words {{b}}</p>",
                                                     "p { text-align: justify }"))
cols = {"a": [f"value {i} " * (i % 7) for i in range(60)], "b": [str(i) for i in range(60)]}
runs = [bytes(qw._dispatch(doc, "CompiledDocument.render_pdf_reflow_bindings", (cols, None, "throughput")))
        for _ in range(2)]
print(hashlib.sha256(runs[0]).hexdigest(), hashlib.sha256(runs[1]).hexdigest())
"""


def test_one_worker_gives_byte_identical_runs():
    build = Path(os.environ.get("QW_BUILD_DIR", "build")).resolve()
    here = Path(__file__).resolve().parent
    env = dict(os.environ, QUIREWELL_THREADS="1")
    done = subprocess.run([sys.executable, "-c", ONE_WORKER, str(build), str(here)], capture_output=True, text=True,
                          timeout=300, check=True, env=env)
    first, second = done.stdout.split()
    assert first == second


SETUP = """
sys.path.insert(0, {here!r})
from engine_options import new_engine
engine = new_engine(qw)
doc = qw._dispatch(engine, "PdfEngine.compile_pdf", ({html!r}, ""))
"""


@pytest.mark.heavy
@pytest.mark.parametrize("case", ["many records", "many widths", "one large value", "placeholders and markup"])
def test_hostile_records_stay_bounded(tmp_path, case):
    here = str(Path(__file__).resolve().parent)
    target = str(tmp_path / "out.pdf")
    html = "<p>Row {{n}}</p><div data-qw-bind-html='h'></div>"
    if case == "many records":
        # 100,000 records streamed to a file: memory stays flat (the writer keeps per-page index entries only).
        columns = "{'n': [str(i) for i in range(100_000)], 'h': [''] * 100_000}"
        expect, memory_mb, cpu = "100000\n", 160, 240
    elif case == "many widths":
        # 10,000 values of 10,000 different widths in one slot.
        columns = "{'n': ['W' * (i % 97) + str(i) for i in range(10_000)], 'h': ['<i>x</i>'] * 10_000}"
        expect, memory_mb, cpu = "10000\n", 160, 120
    elif case == "one large value":
        columns = "{'n': ['x' * 1_000_000], 'h': ['<b>' + 'y ' * 200_000 + '</b>']}"
        expect, memory_mb, cpu = None, 600, 120
    else:
        columns = "{'n': ['{{n}}', '<b>x</b>', '{{h}}'], 'h': ['{{n}}', '<p>{{h}}</p>', '&lt;b&gt;']}"
        expect, memory_mb, cpu = "3\n", 160, 60
    call = f"""
written = qw._dispatch(doc, "CompiledDocument.render_pdf_reflow_bindings_to_file", ({columns}, {target!r}, None,
                                                                                     "throughput"))
import subprocess
print(int(subprocess.run(["qpdf", "--show-npages", {target!r}], capture_output=True, text=True).stdout)
      if {case!r} != "one large value" else "", end="" if {case!r} == "one large value" else "\\n")
"""
    assert_bounded(SETUP.format(here=here, html=html), call, memory_mb=memory_mb, cpu_seconds=cpu,
                   expect_stdout=expect)
    run("qpdf", "--check", target)
    if case == "placeholders and markup":
        pages = [p.split() for p in run("pdftotext", target, "-").decode().split("\f")[:-1]]
        assert pages == [["Row", "{{n}}", "{{n}}"], ["Row", "<b>x</b>", "{{h}}"], ["Row", "{{h}}", "<b>"]]


def test_a_fault_in_one_worker_ends_the_batch_in_time(tmp_path):
    # The worker that takes record 300 of 100,000 faults: the batch stops there (well inside a CPU budget that
    # the whole batch would overrun), the fault reaches the caller as the boundary's internal error, and the
    # caller's file is left as it was.
    here = str(Path(__file__).resolve().parent)
    target = tmp_path / "keep.pdf"
    target.write_bytes(b"previous")
    call = f"""
qw._dispatch(None, "__qw_test.reflow_fault_at", (300,))
try:
    qw._dispatch(doc, "CompiledDocument.render_pdf_reflow_bindings_to_file",
                 ({{"n": [str(i) for i in range(100_000)], "h": [""] * 100_000}}, {str(target)!r}, None, "throughput"))
except RuntimeError as error:
    print(error)
finally:
    qw._dispatch(None, "__qw_test.reflow_fault_clear", ())
print(len(qw._dispatch(doc, "CompiledDocument.render_pdf_reflow_bindings", ({{"n": ["1"], "h": [""]}}, None,
                                                                          "throughput"))) > 0)
"""
    assert_bounded(SETUP.format(here=here, html="<p>Row {{n}}</p><div data-qw-bind-html='h'></div>"), call,
                   memory_mb=160, cpu_seconds=15,
                   expect_stdout="panic in QuireWell's native Python boundary\nTrue\n")
    assert target.read_bytes() == b"previous"
