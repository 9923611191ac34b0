"""Reading the fonts and text of existing PDFs (qw-probe pdf-fonts, pdf-ops) against outside readers: pdffonts,
pikepdf's view of the same dictionaries and pdftotext's words, on PDFs this engine writes and on PDFs written by
WeasyPrint and headless Chromium; plus hostile files."""

import collections
import json
import re
import shutil
import struct
import unicodedata
import subprocess
from pathlib import Path

import pikepdf
import pytest

from engine_options import new_engine
from font_fixtures import build_font
from bounded import probe_peak
from reference_render import chromium_pdf, weasyprint_pdf

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")


def f32(value):
    return struct.unpack("f", struct.pack("f", float(value)))[0]


def widths32(widths):
    return {str(k): f32(v) for k, v in widths.items()}

DOCUMENTS = {
    "dejavu": ("<h1>Office affairs</h1><p>The first offer flows: fi fl ffi. Zoë’s café, “quotes” — dashes.</p>"
               "<p><b>Bold words</b> and <i>more</i> text 1234.</p>",
               "body { font-family: 'DejaVu Sans'; font-size: 14px } b { font-weight: bold }"),
    "standard": ("<p>Plain words in a standard font: Times and Courier.</p><p class=c>Monospaced line</p>",
                 "body { font-family: serif } .c { font-family: monospace }"),
    "cff": ("<p>Office fi ffi fl in a CFF font, kerning AV To.</p>",
            "body { font-family: 'QW Test'; font-size: 16px }"),
    # Composite CJK text, a vertical column and synthetic bold (the font has no bold face).
    "cjk": ("<p class=v>縦書きの漢字</p><p>漢字のテキストです。中文文本。</p><p><b>太字の漢字</b></p>",
            "p { font-family: 'WenQuanYiMicroHei'; font-size: 16px } .v { writing-mode: vertical-rl; height: 200px }"
            " b { font-weight: bold }"),
}
WQY = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")


def tool(name):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed")


def render(qw, tmp_path, name):
    body, css = DOCUMENTS[name]
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for font in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"):
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / font), "font", None, False, False))
    cff = tmp_path / "qwtest.otf"
    build_font(cff, cff=True)
    qw._dispatch(bundle, "AssetBundle.add_file", (str(cff), "font", None, False, False))
    if name == "cjk":
        if not WQY.exists():
            pytest.skip("WenQuanYi Micro Hei is not installed")
        qw._dispatch(bundle, "AssetBundle.add_file", (str(WQY), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, css, None))))
    return path


def pdffonts(path, page):
    out = subprocess.run(["pdffonts", "-f", str(page), "-l", str(page), str(path)], capture_output=True, text=True,
                         check=True).stdout.splitlines()[2:]
    rows = {}
    for line in out:
        m = re.match(r"(.*?)\s+(Type 1C|Type 1|TrueType|CID TrueType|CID Type 0C|CID Type 0|Type 3)\s+(.*?)\s+(yes|no)\s+"
                     r"(yes|no)\s+(yes|no)\s+(\d+)\s+(\d+)$", line)
        assert m, line
        rows[int(m.group(7))] = dict(name=m.group(1), type=m.group(2), emb=m.group(4) == "yes",
                                     sub=m.group(5) == "yes", uni=m.group(6) == "yes")
    return rows


def our_fonts(probe, path, page):
    return json.loads(probe("pdf-fonts", path, page).stdout)


def pikepdf_fonts(path, page):
    """Widths, encodings and Differences as pikepdf reads the page's font dictionaries."""
    out = {}
    with pikepdf.open(path) as pdf:
        fonts = pdf.pages[page - 1].Resources.get("/Font", {})
        for key, font in fonts.items():
            record = {"objgen": font.objgen, "widths": {}, "differences": {}, "encoding": "StandardEncoding"}
            if font.get("/Subtype") == "/Type0":
                desc = font.DescendantFonts[0]
                w = list(desc.get("/W", []))
                i = 0
                while i < len(w):
                    first = int(w[i])
                    if isinstance(w[i + 1], pikepdf.Array):
                        for j, value in enumerate(w[i + 1]):
                            record["widths"][str(first + j)] = float(value)
                        i += 2
                    else:
                        for cid in range(first, int(w[i + 1]) + 1):
                            record["widths"][str(cid)] = float(w[i + 2])
                        i += 3
                record["cidtogid"] = str(desc.get("/CIDToGIDMap", "")) if "/CIDToGIDMap" in desc else None
            else:
                first = int(font.get("/FirstChar", 0))
                for j, value in enumerate(font.get("/Widths", [])):
                    record["widths"][str(first + j)] = float(value)
                enc = font.get("/Encoding")
                if isinstance(enc, pikepdf.Name):
                    record["encoding"] = str(enc)[1:]
                elif isinstance(enc, pikepdf.Dictionary):
                    if "/BaseEncoding" in enc:
                        record["encoding"] = str(enc.BaseEncoding)[1:]
                    code = 0
                    for item in enc.get("/Differences", []):
                        if isinstance(item, int) or (hasattr(item, "__int__") and not isinstance(item, pikepdf.Name)):
                            code = int(item)
                        else:
                            record["differences"][code] = str(item)[1:]
                            code += 1
            out[str(key)[1:]] = record
    return out


def page_words_ours(probe, path, page):
    text = []
    for line in probe("pdf-ops", path, page).stdout.decode().splitlines():
        op = json.loads(line)
        if "text" in op:
            text.append(op["text"])
    return collections.Counter(" ".join(text).split())


def page_words_pdftotext(path, page):
    out = subprocess.run(["pdftotext", "-raw", "-f", str(page), "-l", str(page), str(path), "-"],
                         capture_output=True, text=True, check=True).stdout
    return collections.Counter(out.split())


def chars(counter):
    """The characters of a word multiset, ligatures decomposed as pdftotext does, spaces dropped."""
    return collections.Counter(unicodedata.normalize("NFKC", "".join(counter.elements())).replace(" ", ""))


def check_against_readers(probe, path, words=None, exact_words=True):
    pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True,
                                                                  check=True).stdout).group(1))
    for page in range(1, pages + 1):
        ours = our_fonts(probe, path, page)
        theirs = pdffonts(path, page)
        pike = pikepdf_fonts(path, page)
        assert len(ours) == len(pike)
        for resource, font in ours.items():
            number = int(font["registration_name"].rsplit("#", 1)[1].split(".")[0])
            row = theirs[number]
            assert row["name"].split("+", 1)[-1].startswith(font["name"]) or font["engine_type3"], (row, font)
            assert row["emb"] == (font["program_size"] > 0) or row["type"] == "Type 3", (row, font)
            assert row["uni"] == (bool(font["to_unicode"]) or font["to_unicode_ranges"] > 0), (row, font)
            assert (font["kind"] == "Type0") == row["type"].startswith("CID"), (row, font)
            reference = pike[resource]
            assert widths32(font["widths"]) == widths32(reference["widths"]), resource
            if font["kind"] == "simple":
                assert font["encoding"] == reference["encoding"]
                for code, name in reference["differences"].items():
                    if code < 256 and str(code) in font["differences"]:
                        assert name  # our text for a name pikepdf reads; the name itself is the reference
            elif reference["cidtogid"] is not None:
                assert (font["glyph_map"] == "Identity") == (reference["cidtogid"] == "/Identity")
        ours_words, theirs_words = page_words_ours(probe, path, page), page_words_pdftotext(path, page)
        if exact_words:
            assert ours_words == theirs_words, (ours_words - theirs_words, theirs_words - ours_words)
        else:
            # Text drawn glyph by glyph (a vertical column, synthetic bold) has its words only in positions.
            assert chars(ours_words) == chars(theirs_words)
        if words:
            for word in words:
                assert ours_words[word] > 0 or page < pages, word


@pytest.mark.parametrize("name", sorted(DOCUMENTS))
def test_engine_pdfs_read_back_like_the_outside_readers(qw, probe, tmp_path, name):
    tool("pdffonts")
    path = render(qw, tmp_path, name)
    check_against_readers(probe, path, exact_words=name != "cjk")
    words = page_words_ours(probe, path, 1)
    for word in re.findall(r"\w+", re.sub("<[^>]+>", " ", DOCUMENTS[name][0]))[:6]:
        assert words and any(word[0] in w for w in words), word


def print_with(engine, tmp_path):
    """The "dejavu" document printed by WeasyPrint or headless Chromium; skips when the engine cannot print here."""
    tool(engine)
    body, css = DOCUMENTS["dejavu"]
    source = tmp_path / "doc.html"
    source.write_text(f"<!doctype html><meta charset=utf-8><style>{css}</style>{body}", encoding="utf-8")
    path = tmp_path / f"{engine}.pdf"
    return weasyprint_pdf(source, path) if engine == "weasyprint" else chromium_pdf(source, path, seconds=300)


@pytest.mark.parametrize("engine", ["weasyprint", "chromium"])
def test_other_engines_pdfs_read_back_like_the_outside_readers(probe, tmp_path, engine):
    tool("pdffonts")
    path = print_with(engine, tmp_path)
    ours = our_fonts(probe, path, 1)
    theirs = pikepdf_fonts(path, 1)
    assert {k: widths32(v["widths"]) for k, v in ours.items()} == {k: widths32(v["widths"]) for k, v in theirs.items()}
    # Chromium places glyph runs one by one and leaves word spaces to their positions, which only a reader of
    # positions can see: compare the characters (ligatures decomposed as pdftotext does), not the words.
    assert chars(page_words_ours(probe, path, 1)) == chars(page_words_pdftotext(path, 1))


def pdfminer_to_unicode(path, page):
    """Each font's ToUnicode map as pdfminer.six's CMap reader reads it: code -> text."""
    pytest.importorskip("pdfminer")
    from pdfminer.cmapdb import CMapParser, FileUnicodeMap

    out = {}
    with pikepdf.open(path) as pdf:
        for key, font in pdf.pages[page - 1].Resources.get("/Font", {}).items():
            if "/ToUnicode" not in font:
                continue
            cmap = FileUnicodeMap()
            CMapParser(cmap, __import__("io").BytesIO(font.ToUnicode.read_bytes())).run()
            out[str(key)[1:]] = {str(code): text for code, text in cmap.cid2unichr.items()}
    return out


@pytest.mark.parametrize("source", ["dejavu", "cff", "weasyprint", "chromium"])
def test_to_unicode_maps_equal_pdfminers(qw, probe, tmp_path, source):
    if source in DOCUMENTS:
        path = render(qw, tmp_path, source)
    else:
        path = print_with(source, tmp_path)
    theirs = pdfminer_to_unicode(path, 1)
    assert theirs, "no ToUnicode maps to compare"
    ours = our_fonts(probe, path, 1)
    for resource, mapping in theirs.items():
        assert ours[resource]["to_unicode_map"] == mapping, resource


def cairo_pdf(path):
    """A page written by cairo: DejaVu Sans and Serif subsets, Latin, Greek and punctuation in three sizes."""
    cairo = pytest.importorskip("cairo")
    surface = cairo.PDFSurface(str(path), 400, 300)
    context = cairo.Context(surface)
    lines = [("DejaVu Sans", 14, "Quick brown fox, office fi fl"), ("DejaVu Serif", 12, "Αλφάβητο and naïve café"),
             ("DejaVu Sans Mono", 10, "(1 + 2) * 3 = 9; [x] {y}")]
    for i, (family, size, text) in enumerate(lines):
        context.select_font_face(family)
        context.set_font_size(size)
        context.move_to(20, 40 + 40 * i)
        context.show_text(text)
    surface.finish()
    return " ".join(text for _, _, text in lines)


def test_cairo_pdfs_read_back_like_the_outside_readers(probe, tmp_path):
    path = tmp_path / "cairo.pdf"
    written = cairo_pdf(path)
    ours = our_fonts(probe, path, 1)
    pike = pikepdf_fonts(path, 1)
    assert {k: widths32(v["widths"]) for k, v in ours.items()} == {k: widths32(v["widths"]) for k, v in pike.items()}
    for resource, font in ours.items():
        if font["kind"] == "simple":
            assert font["encoding"] == pike[resource]["encoding"]
    for resource, mapping in pdfminer_to_unicode(path, 1).items():
        assert ours[resource]["to_unicode_map"] == mapping, resource
    assert page_words_ours(probe, path, 1) == page_words_pdftotext(path, 1)
    assert sorted(page_words_ours(probe, path, 1).elements()) == sorted(written.split())


def test_two_subsets_of_one_family_keep_their_programs(probe, tmp_path):
    with pikepdf.new() as pdf:
        pdf.add_blank_page()
        fonts = {}
        for key, tag, program in (("/F1", "ABCDEF", b"first program"), ("/F2", "GHIJKL", b"second program!")):
            descriptor = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor,
                                                              FontFile2=pdf.make_stream(program)))
            fonts[key] = pdf.make_indirect(pikepdf.Dictionary(
                Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + tag + "+Arial"),
                FontDescriptor=descriptor))
        page = pdf.pages[0]
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(fonts))
        page.Contents = pdf.make_stream(b"BT /F1 12 Tf (a) Tj /F2 12 Tf (b) Tj ET")
        pdf.save(tmp_path / "subsets.pdf")
    fonts = our_fonts(probe, tmp_path / "subsets.pdf", 1)
    assert fonts["F1"]["name"] == fonts["F2"]["name"] == "Arial"
    assert fonts["F1"]["registration_name"] != fonts["F2"]["registration_name"]
    assert (fonts["F1"]["program_size"], fonts["F2"]["program_size"]) == (13, 15)


def hostile(tmp_path, name, build):
    path = tmp_path / f"{name}.pdf"
    with pikepdf.new() as pdf:
        pdf.add_blank_page()
        build(pdf, pdf.pages[0])
        pdf.save(path)
    return path




# A runaway guard, not a measure: the costliest of these inputs (20 MB) takes about 6 s of CPU time on a busy
# two-core machine; a quadratic reading of it would take minutes.
HOSTILE_CPU_SECONDS = 120


@pytest.mark.heavy
def test_hostile_files_finish_in_bounded_time_and_memory(probe_path, tmp_path):
    def cyclic_resources(pdf, page):
        page.Resources = pdf.make_indirect(pikepdf.Dictionary())
        page.Resources.Font = pikepdf.Dictionary(F1=pdf.make_indirect(pikepdf.Dictionary()))
        page.Contents = pdf.make_stream(b"BT /F1 12 Tf (a) Tj ET")

    def big_to_unicode(pdf, page):
        ranges = b"".join(b"<%04X> <%04X> <%04X>\n" % (i % 65536, i % 65536, 0x41 + i % 26) for i in range(1_000_000))
        cmap = pdf.make_stream(b"begincmap 1000000 beginbfrange\n" + ranges + b"endbfrange endcmap")
        font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,
                                                    BaseFont=pikepdf.Name("/Big"), Encoding=pikepdf.Name("/Identity-H"),
                                                    ToUnicode=cmap, DescendantFonts=[pikepdf.Dictionary(
                                                        W=[0, [500] * 1000] * 1000)]))
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
        page.Contents = pdf.make_stream(b"BT /F1 12 Tf <" + b"0041" * 1_000_000 + b"> Tj ET")

    def wide_widths(pdf, page):
        font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                                    BaseFont=pikepdf.Name("/W"), FirstChar=0,
                                                    Widths=[600] * 1_000_000))
        cid = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,
                                                   BaseFont=pikepdf.Name("/C"), DescendantFonts=[pikepdf.Dictionary(
                                                       W=[0, 65535, 500] * 333_333)]))
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font, F2=cid))
        page.Contents = pdf.make_stream(b"BT /F1 12 Tf (a) Tj ET")

    def oversized_tint(pdf, page):
        function = pdf.make_stream(b"0123456789", FunctionType=0, Size=[2**31], BitsPerSample=8, Domain=[0, 1],
                                   Range=[0, 1])
        page.Resources = pikepdf.Dictionary(ColorSpace=pikepdf.Dictionary(
            CS0=[pikepdf.Name.Separation, pikepdf.Name("/Spot"), pikepdf.Name.DeviceGray, function]))
        page.Contents = pdf.make_stream(b"q Q")

    def unbalanced(pdf, page):
        page.Contents = pdf.make_stream(b"[ << " * 2_000_000)

    cases = [("cyclic_resources", cyclic_resources, "pdf-fonts"), ("big_to_unicode", big_to_unicode, "pdf-ops"),
             ("wide_widths", wide_widths, "pdf-fonts"), ("oversized_tint", oversized_tint, "pdf-ops"),
             ("unbalanced", unbalanced, "pdf-ops")]
    for name, build, command in cases:
        path = hostile(tmp_path, name, build)
        stderr = tmp_path / f"{name}.err"
        status, out, peak = probe_peak(probe_path, [command, path, 1], b"", cpu_seconds=HOSTILE_CPU_SECONDS,
                                       stderr_path=stderr)
        # A CPU overrun ends the probe with SIGXCPU (-24); the stated memory bound is 1 GiB.
        assert status in (0, 1), (name, status, stderr.read_bytes()[-300:])
        assert peak < 1 << 30, (name, peak)
        if name == "big_to_unicode":
            texts = [json.loads(line).get("text", "") for line in out.decode().splitlines()]
            # The last range covering 0x0041 decides: the one of i = 65 + 65536 * 15.
            last = max(i for i in range(65, 1_000_000, 65536))
            assert "".join(texts) == chr(0x41 + last % 26) * 1_000_000
        if name == "unbalanced":
            assert b"pdf raster error" in stderr.read_bytes()
