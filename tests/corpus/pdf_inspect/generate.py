"""Regenerates the seeds of this folder for the PDF inspection's fuzz target (fuzz/pdf_inspect_fuzzer.cpp): files
that claim PDF/X-4 and PDF/VT-1 in their raw bytes, so every check runs, with the structures the inspection
walks made hostile: DPart cycles and deep chains, a DPM nested past its bound, a Metadata entry naming itself,
output intents and annotations that loop, and an XMP packet nested deep."""

import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "python"))
from pdf_corpus import classic_pdf, stream  # noqa: E402

CLAIMS = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
          b'<rdf:Description xmlns:pdfvtid="http://www.npes.org/pdfvt/ns/id/" pdfvtid:GTS_PDFVTVersion="PDF/VT-1">'
          b'<pdfxid:GTS_PDFXVersion xmlns:pdfxid="http://www.npes.org/pdfx/ns/id/">PDF/X-4</pdfxid:GTS_PDFXVersion>'
          b'</rdf:Description></rdf:RDF></x:xmpmeta>')
PAGES = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
PAGE = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /DPart 10 0 R >>"


def vt_file(catalog_extra=b"", objects=None, xmp=CLAIMS):
    base = {1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /DPartRoot 4 0 R " + catalog_extra + b">>",
            2: PAGES, 3: PAGE, 5: stream(xmp),
            4: b"<< /Type /DPartRoot /NodeNameList [/A /B] /RecordLevel 0 /DPartRootNode 10 0 R >>"}
    base.update(objects or {})
    return classic_pdf(base)[0]


def main():
    files = {}
    files["dpart-cycle.pdf"] = vt_file(objects={10: b"<< /Type /DPart /Parent 4 0 R /DParts [11 0 R] >>",
                                                11: b"<< /Type /DPart /Parent 10 0 R /DParts [10 0 R 11 0 R] >>"})
    chain = {10 + i: b"<< /Type /DPart /Parent %d 0 R /DParts [%d 0 R] >>" % (9 + i if i else 4, 11 + i)
             for i in range(200)}
    files["dpart-chain-200.pdf"] = vt_file(objects=chain)
    files["dpm-nesting-40.pdf"] = vt_file(objects={10: b"<< /Type /DPart /Parent 4 0 R /Start 3 0 R /DPM "
                                                   + b"<< /A " * 40 + b"1" + b" >>" * 40 + b" >>"})
    files["metadata-self.pdf"] = vt_file(objects={5: b"5 0 R", 10: b"<< /Type /DPart /Parent 4 0 R /Start 3 0 R >>"},
                                         catalog_extra=b"/Info (" + CLAIMS.replace(b"(", b"").replace(b")", b"")
                                         + b") ")
    files["intents-loop.pdf"] = vt_file(catalog_extra=b"/OutputIntents 6 0 R ",
                                        objects={6: b"[6 0 R 7 0 R]", 7: b"<< /S /GTS_PDFX /DestOutputProfile 7 0 R >>",
                                                 10: b"<< /Type /DPart /Parent 4 0 R /Start 3 0 R >>"})
    files["annots-loop.pdf"] = vt_file(objects={3: PAGE.replace(b">>", b"/Annots 8 0 R >>"), 8: b"[8 0 R 3 0 R]",
                                                10: b"<< /Type /DPart /Parent 4 0 R /Start 3 0 R >>"})
    files["xmp-nesting-5000.pdf"] = vt_file(xmp=CLAIMS + b"<a>" * 5000 + b"</a>" * 5000,
                                            objects={10: b"<< /Type /DPart /Parent 4 0 R /Start 3 0 R >>"})
    files["active-depth-100.pdf"] = vt_file(catalog_extra=b"/Deep " + b"[" * 100 + b"]" * 100 + b" ",
                                            objects={10: b"<< /Type /DPart /Parent 4 0 R /Start 3 0 R >>"})
    for name, data in files.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
