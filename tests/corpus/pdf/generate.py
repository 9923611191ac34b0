"""Regenerates the PDF seeds of this folder for the PDF reader's fuzz target (fuzz/pdf_fuzzer.cpp): small valid
files from tests/python/pdf_corpus.py and the hostile cases the reader bounds (decompression bombs, deep
nesting, reference loops, Prev loops, lying lengths and counts)."""

import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "python"))
import pdf_corpus  # noqa: E402
from pdf_corpus import classic_pdf, stream  # noqa: E402

CATALOG = b"<< /Type /Catalog /Pages 2 0 R >>"
PAGES = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"


def one_page(extra_objects, page=b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"):
    objects = {1: CATALOG, 2: PAGES, 3: page}
    objects.update(extra_objects)
    return classic_pdf(objects)[0]


def main():
    files = {}
    for name, data in pdf_corpus.hand_written().items():
        files[f"{name}.pdf"] = data
    files["hybrid-xrefstm.pdf"] = pdf_corpus.hybrid_file()
    base = classic_pdf({1: CATALOG, 2: PAGES, 3: b"<< /Type /Page /Parent 2 0 R >>", 5: stream(b"0 0 m"),
                        6: PAGES, 7: b"<< /Type /Page /Parent 6 0 R >>"})
    files["incremental-prev.pdf"] = pdf_corpus.incremental_file(base)
    files["incremental-xrefstm-prev.pdf"] = pdf_corpus.xref_stream_incremental(base)

    bomb = zlib.compress(b"\0" * (64 << 20), 9)
    files["flate-bomb-64mib.pdf"] = one_page({4: b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(bomb)
                                              + bomb + b"\nendstream"})
    files["filter-chain-256-flate.pdf"] = one_page({4: stream(b"q Q", b" /Filter [" + b"/FlateDecode " * 256 + b"]")})
    files["nesting-array-100000.pdf"] = one_page({4: stream(b""), 5: b"[" * 100_000 + b"]" * 100_000})
    files["nesting-dict-300.pdf"] = one_page({4: stream(b""), 5: b"<< /A " * 300 + b">> " * 300})
    files["reference-loop.pdf"] = one_page({4: b"5 0 R", 5: b"4 0 R"})
    files["reference-self.pdf"] = one_page({4: b"4 0 R"})
    files["pages-kids-loop.pdf"] = classic_pdf({1: CATALOG, 2: b"<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
                                                3: b"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"})[0]
    files["length-huge.pdf"] = one_page({4: b"<< /Length 999999999999 >>\nstream\nq Q\nendstream"})
    files["length-negative.pdf"] = one_page({4: b"<< /Length -5 >>\nstream\nq Q\nendstream"})
    files["length-indirect-loop.pdf"] = one_page({4: b"<< /Length 5 0 R >>\nstream\nq Q\nendstream", 5: b"5 0 R"})
    data = one_page({4: stream(b"q Q")})
    start = data.rindex(b"startxref")
    xref = int(data[start + 9:].split()[0])
    trailer = data.rindex(b"trailer")
    files["prev-loop.pdf"] = data[:trailer] + b"trailer\n<< /Size 5 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        xref, xref)
    files["no-xref-repair-scan.pdf"] = data[:data.index(b"xref")]
    files["objstm-claims-huge-n.pdf"] = one_page(
        {4: stream(b"q Q"), 5: stream(b"6 0 << >>", b" /Type /ObjStm /N 2147483647 /First 4")})
    files["predictor-huge-columns.pdf"] = one_page(
        {4: stream(zlib.compress(b"\x02" * 64), b" /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2147483647 /Colors 255 /BitsPerComponent 16 >>")})
    files["lzw-early-change.pdf"] = one_page({4: stream(b"\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", b" /Filter /LZWDecode")})
    files["header-only.pdf"] = b"%PDF-1.7\n"
    for name, data in files.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
