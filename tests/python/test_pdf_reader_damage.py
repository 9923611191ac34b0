"""The PDF reader on damaged and hostile files made from one of this engine's renders.

Bits flipped inside an object stream (qpdf --object-streams=generate puts the catalog, the page tree and the
pages in one): wherever qpdf --check calls the file clean, the reader finds at least the pages pikepdf finds, and
it never reports a readable document with no pages for a file whose page tree held 34. A page that names one content
stream 10^5 times (a 600 KB file) is refused within a small memory bound, and running out of memory ends the
read with MemoryError, never an abort.
"""

import json
import re
import shutil
import signal
import subprocess
import zlib

import pytest

from bounded import run_probe_bounded
from engine_options import new_engine
from pdf_corpus import classic_pdf, stream
from test_render_compare import DEJAVU, FONT_FILES

pikepdf = pytest.importorskip("pikepdf", reason="pikepdf is not installed")

PAGES = 34


@pytest.fixture(scope="module")
def object_stream_pdf(qw, tmp_path_factory):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    if not (DEJAVU / FONT_FILES[0]).exists():
        pytest.skip("DejaVu Sans is not installed")
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / FONT_FILES[0]), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    html = "<h1>Report</h1>" + "".join(
        f"<section style='break-before: page'><h2>Part {n}</h2><p>Figures of part {n}.</p></section>"
        for n in range(1, PAGES))
    folder = tmp_path_factory.mktemp("objstm")
    plain = folder / "plain.pdf"
    plain.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                         (html, "body { font-family: 'DejaVu Sans' }", None))))
    packed = folder / "packed.pdf"
    subprocess.run(["qpdf", "--object-streams=generate", str(plain), str(packed)], check=True)
    with pikepdf.open(packed) as pdf:
        assert len(pdf.pages) == PAGES
    return packed.read_bytes()


def qpdf_clean(path):
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    return check.returncode == 0 and "WARNING" not in check.stdout + check.stderr


def pikepdf_pages(path):
    try:
        with pikepdf.open(path) as pdf:
            return len(pdf.pages)
    except Exception:  # noqa: BLE001 - any refusal counts as "unreadable"
        return None


@pytest.mark.heavy
def test_flipped_bits_in_an_object_stream(probe, object_stream_pdf, tmp_path):
    data = object_stream_pdf
    head = re.search(rb"<<[^>]*/Type /ObjStm[^>]*>>\s*stream\r?\n", data)
    length = int(re.search(rb"/Length (\d+)", head.group(0)).group(1))
    start = head.end()
    assert zlib.decompress(data[start:start + length]).count(b"/Type /Page") >= PAGES
    wrong, clean_files = [], 0
    # Every 5th byte of the compressed data, one bit each, the Adler-32 checksum included.
    offsets = sorted(set(range(0, length, 5)) | {length - 1})
    for k in offsets:
        mutated = bytearray(data)
        mutated[start + k] ^= 1 << (k % 8)
        path = tmp_path / f"flip-{k}.pdf"
        path.write_bytes(bytes(mutated))
        done = probe("pdf-dump", path, check=False)
        assert done.returncode in (0, 1), (k, done.returncode, done.stderr[-500:])
        ours = len(json.loads(done.stdout)["pages"]) if done.returncode == 0 else None
        # The page tree held 34 pages: finding none is a failure, never an empty document.
        assert ours != 0, (k, done.stderr[-500:])
        if qpdf_clean(path):
            clean_files += 1
            # Where libqpdf reads pages, so does the reader, at least as many: a member at a damaged offset is
            # dropped here, where libqpdf parses whatever stands there (which can cost it a page).
            theirs = pikepdf_pages(path)
            if theirs is not None and (ours is None or ours < theirs):
                wrong.append((k, theirs, ours, done.stderr.decode(errors="replace")[-300:]))
        read = probe("pdf-read-pages", path, check=False)
        assert read.returncode in (0, 1), (k, read.returncode, read.stderr[-500:])
    assert clean_files >= 10, clean_files
    assert not wrong, wrong


def repeated_content_pdf(uses, content):
    refs = b" ".join([b"4 0 R"] * uses)
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + refs + b"] >>",
        4: stream(content, compress=True),
    }
    return classic_pdf(objects)[0]


def test_a_stream_repeated_many_times_is_refused_in_bounded_memory(probe_path, probe, tmp_path):
    line = b"0.5 g 10 10 m 190 190 l S\n"
    content = line * (5000 // len(line))
    path = tmp_path / "repeated.pdf"
    path.write_bytes(repeated_content_pdf(100_000, content))
    assert 500_000 < path.stat().st_size < 700_000
    with pikepdf.open(path) as pdf:
        assert len(pdf.pages) == 1
    done = run_probe_bounded(probe_path, ["pdf-read-pages", path], b"", memory_mb=400, cpu_seconds=30)
    assert done.returncode == 1, (done.returncode, done.stderr[-500:])
    assert b"page content repeats its streams beyond" in done.stderr, done.stderr
    # The same stream named a few times reads whole.
    few = tmp_path / "few.pdf"
    few.write_bytes(repeated_content_pdf(20, content))
    assert probe("pdf-read-pages", few).stdout.decode().startswith("1 pages ")


def test_running_out_of_memory_is_a_memory_error_not_an_abort(probe_path, tmp_path):
    # One content stream that inflates to 200 MB of drawing operators from a file of about 200 KB: reading its
    # operations under a 600 MB address-space cap runs out of memory.
    content = b"0 0 m 1 1 l S\n" * (200_000_000 // 14)
    path = tmp_path / "bomb.pdf"
    path.write_bytes(repeated_content_pdf(1, content))
    assert path.stat().st_size < 1_000_000
    done = run_probe_bounded(probe_path, ["pdf-read-pages", path], b"", memory_mb=600, cpu_seconds=60)
    assert done.returncode != -signal.SIGABRT, done.stderr[-500:]
    assert done.returncode == 1, (done.returncode, done.stderr[-500:])
    assert b"MemoryError" in done.stderr, done.stderr[-500:]
