"""Renders that return reports beside the PDF (page data, glyph reports, no template bindings), and the parallel
batch to a file with every document's page data; judged by pdftotext, qpdf, pikepdf, hashlib and Decimal."""

import hashlib
import io
import os
import re
import stat
import subprocess
import sys
from decimal import Decimal
from pathlib import Path

import pikepdf
import pytest

from engine_options import new_engine

ROOT = Path(__file__).resolve().parents[2]
TIMESTAMP = "2026-01-02T03:04:05Z"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# Margins that leave no room for content: every render fails.
UNPLACEABLE_MARGINS = {"top": 500.0, "bottom": 500.0}
SPEC = {"amount": "sum:2", "rows": "count", "sku": "every"}


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, items)


def invoice(rows, seed=0):
    """Rows that each carry an amount, a row count and a sku marker, and show their number as text."""
    lines = []
    for i in range(rows):
        cents = (i * 7919 + seed * 104729) % 100000 - 20000
        amount = f"{Decimal(cents) / 100:.2f}"
        lines.append(f'<p data-qw="amount={amount}; rows=1; sku=S{seed}-{i}">row R{i:04d} {amount}</p>')
    return "<h1>Invoice</h1>" + "".join(lines)


def page_texts(pdf_bytes, tmp_path):
    path = tmp_path / "out.pdf"
    path.write_bytes(pdf_bytes)
    out = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return out.split("\f")[:-1]


def expected_page_data(texts):
    """The page data the markers should give, from the row numbers pdftotext finds on each page."""
    pages, totals = [], {"amount": Decimal(0), "rows": 0, "sku": []}
    for n, text in enumerate(texts, 1):
        rows = re.findall(r"row R(\d{4}) (-?\d+\.\d\d)", text)
        amount = sum((Decimal(a) for _, a in rows), Decimal(0))
        pages.append({"page": n, "amount": amount, "rows": len(rows), "skus": [int(r) for r, _ in rows]})
        totals["amount"] += amount
        totals["rows"] += len(rows)
    return pages, totals


def check_page_data(data, texts):
    pages, totals = expected_page_data(texts)
    assert list(data) == ["page_count", "pages", "totals"]
    assert data["page_count"] == len(texts) == len(data["pages"])
    for got, want in zip(data["pages"], pages):
        assert got["page"] == want["page"]
        assert got["rows"] == {"op": "count", "value": want["rows"]}
        assert got["amount"]["op"] == "sum" and got["amount"]["scale"] == 2
        assert Decimal(got["amount"]["formatted"]) == want["amount"]
        assert got["amount"]["value"] == int(want["amount"] * 100)
        assert [int(s.split("-")[1]) for s in got["sku"]["value"]] == want["skus"]
    assert Decimal(data["totals"]["amount"]["formatted"]) == totals["amount"]
    assert data["totals"]["rows"]["value"] == totals["rows"]


def test_page_data_matches_the_pages_pdftotext_reads(qw, tmp_path):
    engine = new_engine(qw, paginated_context=SPEC, document_timestamp=TIMESTAMP)
    html = invoice(150)
    pdf, data = call(qw, engine, "render_pdf_with_page_data", [html, ""])
    texts = page_texts(pdf, tmp_path)
    assert len(texts) > 2
    check_page_data(data, texts)
    assert data["totals"]["rows"]["value"] == 150
    # The same render as render_pdf, and the same page data from every variant that carries it.
    assert pdf == bytes(call(qw, engine, "render_pdf", [html, "", None]))
    for method, position in (("render_pdf_with_page_data_and_glyph_report", 1),
                             ("render_pdf_with_page_data_and_template_bindings", 1),
                             ("render_pdf_with_page_data_and_template_bindings_and_glyph_report", 1)):
        out = call(qw, engine, method, [html, ""])
        assert out[0] == pdf and out[position] == data, method


def test_reports_absent_are_none_and_empty_glyph_reports_are_lists(qw):
    engine = new_engine(qw)
    unplaceable = new_engine(qw, paginated_context=SPEC, page_margins=UNPLACEABLE_MARGINS)
    html = invoice(3)
    shapes = {
        "render_pdf_with_page_data": (None,),
        "render_pdf_with_glyph_report": ([],),
        "render_pdf_with_page_data_and_glyph_report": (None, []),
        "render_pdf_with_page_data_and_template_bindings": (None, None),
        "render_pdf_with_page_data_and_template_bindings_and_glyph_report": (None, None, []),
    }
    for method, rest in shapes.items():
        out = call(qw, engine, method, [html, ""])
        assert isinstance(out, tuple) and isinstance(out[0], bytes) and out[0].startswith(b"%PDF"), method
        assert out[1:] == rest, method
        with pytest.raises(ValueError, match=r"^expected a 2-item sequence, got 3 items$"):
            call(qw, engine, method, [html, "", None])
        # A render error is only the ValueError, never a partial tuple.
        with pytest.raises(ValueError, match="^flowable cannot fit on any page: "):
            call(qw, unplaceable, method, [html, ""])


def test_glyph_report_lists_devanagari_with_latin_fonts(qw):
    engine = new_engine(qw, font_files=[DEJAVU])
    text = "Price नमस्ते नमस्ते ✓ ok"
    css = "body { font-family: 'DejaVu Sans' }"
    pdf, report = call(qw, engine, "render_pdf_with_glyph_report", [f"<p>{text}</p><table><tr><td>क</td></tr></table>", css])
    assert pdf.startswith(b"%PDF")
    devanagari = [c for c in text + "क" if 0x900 <= ord(c) <= 0x97F]
    assert [e["char"] for e in report] == sorted(set(devanagari))
    for entry in report:
        assert list(entry) == ["codepoint", "char", "fonts_tried", "count"]
        assert entry["codepoint"] == ord(entry["char"])
        assert entry["fonts_tried"] == ["DejaVu Sans"]
        assert entry["count"] == devanagari.count(entry["char"])
    # The variants with page data report the same characters.
    _, data, same = call(qw, engine, "render_pdf_with_page_data_and_glyph_report", [f"<p>{text}</p><table><tr><td>क</td></tr></table>", css])
    assert data is None and same == report


def test_template_binding_configuration_binds_pages_and_the_reading_order_variant_returns_its_trace(qw):
    engine = new_engine(qw, template_binding={"default_template_id": "tpl"})
    for method in ("render_pdf_with_page_data_and_template_bindings",
                   "render_pdf_with_page_data_and_template_bindings_and_glyph_report"):
        bindings = call(qw, engine, method, ["<p>a</p>", ""])[2]
        assert [(b["page"], b["template_id"], b["source"]) for b in bindings] == [(1, "tpl", "default")]
    # (Its trace is checked against the PDF in test_render_traces.py.)
    pdf, glyphs, trace = call(qw, engine, "render_pdf_with_glyph_report_and_render_time_reading_order_trace",
                              ["<p>a</p>", ""])
    assert pdf.startswith(b"%PDF") and glyphs == []
    assert trace["schema"] == "quirewell.pdf.reading_order_trace.v1" and trace["summary"]["total_blocks"] == 1


def test_parallel_batch_to_file_with_page_data(qw, tmp_path):
    engine = new_engine(qw, paginated_context=SPEC, document_timestamp=TIMESTAMP)
    html = [invoice(20 + 40 * i, seed=i) for i in range(5)]
    target, hashes = tmp_path / "batch.pdf", tmp_path / "batch.sha256"
    written, datas = call(qw, engine, "render_pdf_batch_to_file_parallel_with_page_data",
                          [html, "", str(target), str(hashes)])
    assert written == target.stat().st_size
    assert hashes.read_bytes() == hashlib.sha256(target.read_bytes()).hexdigest().encode()
    assert subprocess.run(["qpdf", "--check", str(target)], capture_output=True).returncode == 0
    # The same pages as the in-memory batch, and each document's page data as its single render gives it.
    assert target.read_bytes() == bytes(call(qw, engine, "render_pdf_batch", [html, "", None]))
    assert len(datas) == len(html)
    for h, data in zip(html, datas):
        assert data == call(qw, engine, "render_pdf_with_page_data", [h, ""])[1]
    assert sum(d["page_count"] for d in datas) == len(pikepdf.open(target).pages)
    # No specification: one None per document.
    plain = new_engine(qw)
    assert call(qw, plain, "render_pdf_batch_to_file_parallel_with_page_data",
                [html[:3], "", str(tmp_path / "p.pdf"), None])[1] == [None, None, None]


def test_parallel_batch_with_page_data_failures_keep_the_previous_file(qw, tmp_path):
    engine = new_engine(qw, paginated_context=SPEC)
    target = tmp_path / "keep.pdf"
    target.write_bytes(b"previous")
    unplaceable = new_engine(qw, paginated_context=SPEC, page_margins=UNPLACEABLE_MARGINS)
    with pytest.raises(ValueError, match="^flowable cannot fit on any page: "):
        call(qw, unplaceable, "render_pdf_batch_to_file_parallel_with_page_data",
             [["<p>a</p>", "<p>b</p>"], "", str(target), str(tmp_path / "h")])
    with pytest.raises(ValueError, match="^no documents provided to merge$"):
        call(qw, engine, "render_pdf_batch_to_file_parallel_with_page_data", [[], "", str(target), None])
    assert target.read_bytes() == b"previous"
    assert [p.name for p in tmp_path.iterdir()] == ["keep.pdf"]


def test_parallel_batch_with_page_data_is_identical_for_any_worker_count(tmp_path):
    script = (
        "import sys; sys.path[:0] = [sys.argv[1], sys.argv[2]]\n"
        "import _quirewell as qw\n"
        "from engine_options import new_engine\n"
        f"engine = new_engine(qw, paginated_context={{'n': 'count'}}, document_timestamp='{TIMESTAMP}')\n"
        "html = ['<p data-qw=\"n=1\">D%d</p>' % i * (10 + 30 * i) for i in range(9)]\n"
        "n, data = qw._dispatch(engine, 'PdfEngine.render_pdf_batch_to_file_parallel_with_page_data', "
        "[html, '', sys.argv[3], None])\n"
        "print(n, [d['totals']['n']['value'] for d in data])\n")
    build = os.environ.get("QW_BUILD_DIR", str(ROOT / "build"))
    outputs = []
    for threads in ("1", "4", "8"):
        path = tmp_path / f"t{threads}.pdf"
        env = dict(os.environ, QUIREWELL_THREADS=threads)
        done = subprocess.run([sys.executable, "-c", script, str(Path(build).resolve()), str(ROOT / "tests" / "python"),
                               str(path)], capture_output=True, text=True, env=env)
        assert done.returncode == 0, done.stderr
        outputs.append((done.stdout, path.read_bytes()))
    assert outputs[0] == outputs[1] == outputs[2]
    assert outputs[0][0].split(" ", 1)[1].strip() == str([10 + 30 * i for i in range(9)])


def test_emit_to_a_fifo_without_reader_fails_at_once(qw, tmp_path):
    # Run in a child so that a regression hangs the child, which the parent then reports, not the test run.
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    script = (
        "import sys; sys.path[:0] = [sys.argv[1], sys.argv[2]]\n"
        "import _quirewell as qw\n"
        "from engine_options import new_engine\n"
        "engine = new_engine(qw)\n"
        "for method, items in (('emit_css', ['p{}', sys.argv[3]]), ('emit_html', ['<p>a</p>', sys.argv[3], False]),\n"
        "                      ('emit_artifacts', ['<p>a</p>', 'p{}', sys.argv[3], sys.argv[4], False])):\n"
        "    try:\n"
        "        qw._dispatch(engine, 'PdfEngine.' + method, items)\n"
        "        print(method, 'ok')\n"
        "    except ValueError as error:\n"
        "        print(method, error)\n")
    build = os.environ.get("QW_BUILD_DIR", str(ROOT / "build"))
    try:
        done = subprocess.run([sys.executable, "-c", script, str(Path(build).resolve()), str(ROOT / "tests" / "python"),
                               str(fifo), str(tmp_path / "a.css")], capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        pytest.fail("an emit method waited for a reader of the FIFO")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [line.split()[0] for line in lines] == ["emit_css", "emit_html", "emit_artifacts"]
    for line in lines:
        assert line.split(" ", 1)[1] == "io error: " + os.strerror(6)  # ENXIO
    assert stat.S_ISFIFO(fifo.stat().st_mode)


def test_emit_replaces_files_whole(qw, tmp_path):
    engine = new_engine(qw)
    call(qw, engine, "set_document_css_href", ["site.css"])
    html_path = tmp_path / "out.html"
    html_path.write_text("previous")
    os.chmod(html_path, 0o640)
    text = call(qw, engine, "emit_html", ["<p>a</p>", str(html_path), True])
    assert html_path.read_text() == text and 'href="site.css"' in text
    assert stat.S_IMODE(html_path.stat().st_mode) == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.html"]


def test_landscape_named_page_keeps_its_size_in_a_batch(qw, tmp_path):
    engine = new_engine(qw, paginated_context={"n": "count"}, document_timestamp=TIMESTAMP)
    css = "@page { size: A4 } @page wide { size: A4 landscape } .w { page: wide }"
    html = ["<p>one</p>", "<p>two</p><div class='w'><p>wide</p></div>", "<p>three</p>"]
    memory = tmp_path / "memory.pdf"
    memory.write_bytes(bytes(call(qw, engine, "render_pdf_batch", [html, css, None])))
    target = tmp_path / "file.pdf"
    call(qw, engine, "render_pdf_batch_to_file_parallel_with_page_data", [html, css, str(target), None])
    for path in (memory, target):
        info = subprocess.run(["pdfinfo", "-f", "1", "-l", "4", str(path)], capture_output=True, text=True,
                              check=True).stdout
        sizes = re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", info)
        assert sizes == [("595.276", "841.89")] * 2 + [("841.89", "595.276"), ("595.276", "841.89")], path
    assert target.read_bytes() == memory.read_bytes()

