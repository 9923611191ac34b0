"""Batch renders: several documents into one PDF, in memory or into a file, with shared or per-document CSS,
sequential or on worker threads; judged by qpdf, pdftotext, pdfinfo, pdffonts and pikepdf."""

import hashlib
import os
import re
import subprocess
import sys
from pathlib import Path

import pikepdf
import pytest

from engine_options import icc_data_uri, new_engine

ROOT = Path(__file__).resolve().parents[2]
TIMESTAMP = "2026-01-02T03:04:05Z"


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, items)


def docs(count, lines=1):
    return [f"<h1>Document {i}</h1>" + "".join(f"<p>line {j} of document {i}</p>" for j in range(lines))
            for i in range(count)]


def page_texts(path):
    out = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return out.split("\f")[:-1]


def check(path):
    done = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_batches_join_documents_in_order(qw, tmp_path):
    engine = new_engine(qw, document_timestamp=TIMESTAMP)
    html = docs(5, lines=60)  # several pages each
    singles = [bytes(call(qw, engine, "render_pdf", [h, "", None])) for h in html]
    pages_each = [len(pikepdf.open(__import__("io").BytesIO(b)).pages) for b in singles]
    outputs = {}
    for method in ("render_pdf_batch", "render_pdf_batch_parallel"):
        outputs[method] = bytes(call(qw, engine, method, [html, "", None]))
    outputs["render_pdf_batch_with_css"] = bytes(call(qw, engine, "render_pdf_batch_with_css",
                                                      [[(h, "") for h in html], None]))
    assert outputs["render_pdf_batch"] == outputs["render_pdf_batch_parallel"] == outputs["render_pdf_batch_with_css"]
    path = tmp_path / "batch.pdf"
    path.write_bytes(outputs["render_pdf_batch"])
    check(path)
    texts = page_texts(path)
    assert len(texts) == sum(pages_each)
    starts = [i for i, text in enumerate(texts) if re.search(r"^Document \d+$", text, re.M)]
    assert [int(re.search(r"Document (\d+)", texts[i]).group(1)) for i in starts] == list(range(5))
    # The to-file batches write the same pages, streamed document by document.
    for method, items in (("render_pdf_batch_to_file", [html, "", str(tmp_path / "a.pdf"), None]),
                          ("render_pdf_batch_with_css_to_file", [[(h, "") for h in html], str(tmp_path / "b.pdf"), None])):
        written = call(qw, engine, method, items)
        target = Path(items[-2])
        assert written == target.stat().st_size
        check(target)
        assert page_texts(target) == texts


def test_parallel_batch_is_byte_identical_for_any_worker_count(tmp_path):
    script = (
        "import sys; sys.path[:0] = [sys.argv[1], sys.argv[2]]\n"
        "import _quirewell as qw\n"
        "from engine_options import icc_data_uri, new_engine\n"
        f"engine = new_engine(qw, document_timestamp='{TIMESTAMP}')\n"
        "html = ['<h1>D%d</h1>' % i + '<p>text %d</p>' % i * 40 for i in range(9)]\n"
        "sys.stdout.buffer.write(bytes(qw._dispatch(engine, 'PdfEngine.render_pdf_batch_parallel', [html, '', None])))\n")
    build = os.environ.get("QW_BUILD_DIR", str(ROOT / "build"))
    outputs = []
    for threads in ("1", "4", "8"):
        env = dict(os.environ, QUIREWELL_THREADS=threads)
        outputs.append(subprocess.run([sys.executable, "-c", script, str(Path(build).resolve()),
                                       str(ROOT / "tests" / "python")], capture_output=True, env=env,
                                      check=True).stdout)
    assert outputs[0] == outputs[1] == outputs[2] and outputs[0].startswith(b"%PDF")


def test_per_document_css(qw, tmp_path):
    engine = new_engine(qw)
    pairs = [("<p>red serif</p>", "p { color: #ff0000; font-family: serif }"),
             ("<p>blue mono</p>", "p { color: #0000ff; font-family: monospace }")]
    path = tmp_path / "pairs.pdf"
    path.write_bytes(bytes(call(qw, engine, "render_pdf_batch_with_css", [pairs, None])))
    check(path)
    fonts = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True, check=True).stdout
    assert "Times" in fonts and "Courier" in fonts
    with pikepdf.open(path) as pdf:
        contents = [page.Contents.read_bytes() for page in pdf.pages]
    assert b"1 0 0 rg" in contents[0] and b"0 0 1 rg" in contents[1]
    # A failing second pair fails the call: nothing is returned.
    huge = "/*" + "x" * (64 * 1024 * 1024) + "*/"
    with pytest.raises(ValueError, match="invalid configuration"):
        call(qw, engine, "render_pdf_batch_with_css", [[pairs[0], ("<p>b</p>", huge)], None])
    with pytest.raises(ValueError, match="expected a 2-item sequence, got 3 items"):
        call(qw, engine, "render_pdf_batch_with_css", [[("a", "b"), ("a", "b", "c")], None])


def test_batch_failures_and_files(qw, tmp_path):
    engine = new_engine(qw)
    for method, items in (("render_pdf_batch", [[], "", None]), ("render_pdf_batch_parallel", [[], "", None]),
                          ("render_pdf_batch_with_css", [[], None]),
                          ("render_pdf_batch_to_file", [[], "", str(tmp_path / "e.pdf"), None]),
                          ("render_pdf_batch_with_css_to_file", [[], str(tmp_path / "e.pdf"), None])):
        with pytest.raises(ValueError, match="^no documents provided to merge$"):
            call(qw, engine, method, items)
    assert not (tmp_path / "e.pdf").exists()
    mixed = ["<p>a</p>", "<p>b</p>"]
    sizes = [("<p>a</p>", "@page { size: A4 }"), ("<p>b</p>", "@page { size: A5 }")]
    with pytest.raises(ValueError, match="documents have inconsistent page sizes"):
        call(qw, engine, "render_pdf_batch_with_css", [sizes, None])
    # A failing to-file batch leaves the caller's previous file as it was.
    target = tmp_path / "keep.pdf"
    target.write_bytes(b"previous")
    with pytest.raises(ValueError, match="mixed page sizes"):
        call(qw, engine, "render_pdf_batch_with_css_to_file", [sizes, str(target), None])
    assert target.read_bytes() == b"previous"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == []
    # Hash files equal the SHA-256 of what was written.
    hashes = tmp_path / "h.txt"
    written = call(qw, engine, "render_pdf_batch_to_file", [mixed, "", str(target), str(hashes)])
    assert written == target.stat().st_size
    assert hashes.read_text().strip().endswith(hashlib.sha256(target.read_bytes()).hexdigest())
    pdf = bytes(call(qw, engine, "render_pdf_batch", [mixed, "", str(hashes)]))
    assert hashes.read_text().strip().endswith(hashlib.sha256(pdf).hexdigest())


def test_pdfvt_batches_keep_documents_apart(qw, tmp_path):
    engine = new_engine(qw, pdf_profile="pdfvt1", output_intent_icc=icc_data_uri(), document_title="Batch",
                        document_timestamp=TIMESTAMP)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "font", None,
                                                  False, False))
    call(qw, engine, "register_bundle", [bundle])
    path = tmp_path / "vt.pdf"
    css = "body { font-family: 'DejaVu Sans' }"
    path.write_bytes(bytes(call(qw, engine, "render_pdf_batch", [docs(3), css, None])))
    check(path)
    with pikepdf.open(path) as pdf:
        root = pdf.Root.DPartRoot
        assert len(pdf.pages) == 3
        assert "/DPartRootNode" in root


def test_large_batches_are_bounded(qw, tmp_path):
    engine = new_engine(qw)
    many = [f"<p>{i}</p>" for i in range(10_000)]
    pdf = bytes(call(qw, engine, "render_pdf_batch", [many, "", None]))
    assert pdf.startswith(b"%PDF") and len(pikepdf.open(__import__("io").BytesIO(pdf)).pages) == 10_000
