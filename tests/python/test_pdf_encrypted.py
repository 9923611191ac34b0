"""Encrypted PDFs through the PDF reader, the files made by qpdf from one of this engine's renders.

With an empty user password (AES-256, AES-128 and RC4 alike) the file still loads: `qw-probe pdf-dump` lists the
pages pikepdf opens. Reading a page's content, which the reader does not decrypt, fails with the asset loader's
words for encrypted PDFs instead of reporting the ciphertext as a broken DEFLATE stream; the same file without
encryption reads.
"""

import json
import shutil
import subprocess

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, FONT_FILES

pikepdf = pytest.importorskip("pikepdf", reason="pikepdf is not installed")

MESSAGE = "encrypted pdf assets are not supported"
ENCRYPTIONS = {"aes-256": ["256"], "aes-128": ["128", "--use-aes=y"], "rc4-40": ["40"]}


@pytest.fixture(scope="module")
def plain_pdf(qw, tmp_path_factory):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    if not (DEJAVU / FONT_FILES[0]).exists():
        pytest.skip("DejaVu Sans is not installed")
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / FONT_FILES[0]), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    html = "<h1>Invoice</h1><p>First page.</p><p style='break-before: page'>Second page.</p>"
    path = tmp_path_factory.mktemp("encrypted") / "plain.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body { font-family: 'DejaVu Sans' }",
                                                                       None))))
    return path


@pytest.mark.parametrize("mode", sorted(ENCRYPTIONS))
def test_encrypted_pdf_loads_but_its_content_is_refused(probe, plain_pdf, tmp_path, mode):
    target = tmp_path / f"{mode}.pdf"
    weak = ["--allow-weak-crypto"] if mode == "rc4-40" else []
    subprocess.run(["qpdf", *weak, "--encrypt", "", "owner", *ENCRYPTIONS[mode], "--", str(plain_pdf), str(target)],
                   check=True, capture_output=True)
    with pikepdf.open(target) as pdf:
        assert pdf.is_encrypted
        pages = len(pdf.pages)
    assert pages == 2

    dumped = json.loads(probe("pdf-dump", target).stdout)
    assert "Encrypt" in dumped["trailer"]
    assert len(dumped["pages"]) == pages

    done = probe("pdf-read-pages", target, check=False)
    error = done.stderr.decode()
    assert done.returncode != 0
    assert MESSAGE in error and "DEFLATE" not in error, error

    readable = probe("pdf-read-pages", plain_pdf).stdout.decode()
    assert readable.startswith(f"{pages} pages "), readable
