"""Marks, points and vowel signs in the PDF, judged against headless Chromium's print of the same HTML with the same
font files and by outside tools:

- one line per script (pointed Hebrew, vocalised Arabic, Thai, Devanagari, Latin with marks, marks on tall bases in
  a monospace font): the ink at 100 dpi (pdftoppm) is as wide as Chromium's within 2%, its IoU after the best shift
  of up to 3 px is at least 0.8, and its top and bottom rows lie within 1 px of Chromium's (a mark the shaper moved
  up or down stands where it moved it);
- every /W entry of those lines' fonts is the glyph's hmtx advance (fontTools), zero-advance marks included;
- a word drawn after another word that showed one of its glyphs inside a larger cluster extracts as typed, by
  pdftotext and by mutool;
- 300 seeded strings per script (Latin, Greek, Cyrillic, Devanagari, Thai) extract by pdftotext as their NFC form.
"""

import random
import shutil
import subprocess
import unicodedata
from pathlib import Path

import pytest

from engine_options import new_engine
from reference_render import chromium_pdf

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
MONO = Path("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
LOHIT = Path("/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf")
GARUDA = Path("/usr/share/fonts/truetype/tlwg/Garuda.ttf")


def require_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))


def font_for(font):
    """The font file of a case: a path, or a fontconfig language whose first font is taken (skips when none)."""
    if isinstance(font, Path):
        if not font.exists():
            pytest.skip(f"{font.name} is not installed")
        return font
    require_tools("fc-list")
    files = subprocess.run(["fc-list", f":lang={font}", "file"], capture_output=True, text=True).stdout.split()
    files = sorted(f.rstrip(":") for f in files if f.rstrip(":").endswith((".ttf", ".otf")))
    if not files:
        pytest.skip(f"no font for the language '{font}' is installed")
    return Path(files[0])


def render_ours(qw, font, html, css, path):
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(font), "font", "Case Font", False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    return path


def render_chromium(font, html, css, path):
    source = path.with_suffix(".html")
    source.write_text("<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
                      f"@font-face {{ font-family: 'Case Font'; src: url({font.as_uri()}) }} {css}</style></head>"
                      f"<body>{html}</body></html>", encoding="utf-8")
    return chromium_pdf(source, path)


def ink(pdf, stem):
    """The page's ink at 100 dpi: a boolean array, True where pdftoppm's grey is darker than half."""
    np = pytest.importorskip("numpy")
    image = pytest.importorskip("PIL.Image")
    subprocess.run(["pdftoppm", "-r", "100", "-gray", "-singlefile", str(pdf), str(stem)], check=True)
    return np.asarray(image.open(f"{stem}.pgm")) < 128


def best_shift_iou(a, b, reach=3):
    np = pytest.importorskip("numpy")
    best = 0.0
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            moved = np.roll(np.roll(b, dy, 0), dx, 1)
            union = (a | moved).sum()
            best = max(best, float((a & moved).sum() / union) if union else 1.0)
    return best


def extent(mask):
    np = pytest.importorskip("numpy")
    cols, rows = np.where(mask.any(0))[0], np.where(mask.any(1))[0]
    assert cols.size, "the page shows no ink"
    return cols.min(), cols.max(), rows.min(), rows.max()


LINE_CSS = ("@page { size: 600px 120px; margin: 20px } "
            "body { margin: 0; font-family: 'Case Font'; font-size: 24px; line-height: 36px }")

SCRIPT_LINES = [
    ("pointed Hebrew", DEJAVU, "rtl", "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם"),
    ("vocalised Arabic", DEJAVU, "rtl", "بِسْمِ اللَّهِ الرَّحْمَٰنِ الرَّحِيمِ"),
    ("Thai", GARUDA, "ltr", "ภาษาไทย น้ำใจ ที่นี่ สวัสดีครับ"),
    ("Devanagari", LOHIT, "ltr", "हिन्दी भाषा में लिखा गया वाक्य"),
    ("Latin with marks", DEJAVU, "ltr", "q̃x̌n̈ Ẹ̀kọ́ Ẹgbẹ b́ a̧b̄c̆ ñ"),
    ("marks on tall bases, monospace", MONO, "ltr", "b́ d̂ ḱ ĥ l̀ t́"),
]


def widths_and_advances(pdf_path):
    """(CID, /W width, the hmtx advance of the CID's glyph in thousandths of the em) of every font of the page."""
    pikepdf = pytest.importorskip("pikepdf")
    ttlib = pytest.importorskip("fontTools.ttLib")
    import io

    out = []
    with pikepdf.open(pdf_path) as pdf:
        for font in pdf.pages[0].Resources.Font.values():
            descendant = font.DescendantFonts[0]
            program = ttlib.TTFont(io.BytesIO(bytes(descendant.FontDescriptor.FontFile2.read_bytes())))
            order, upem = program.getGlyphOrder(), program["head"].unitsPerEm
            mapping = descendant.get("/CIDToGIDMap")
            gids = None
            if isinstance(mapping, pikepdf.Stream):
                data = bytes(mapping.read_bytes())
                gids = [int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2)]
            entries = list(descendant.W)
            for cid, width in zip(entries[::2], entries[1::2]):
                cid = int(cid)
                glyph = gids[cid] if gids is not None else cid
                advance = program["hmtx"][order[glyph]][0]
                # Thousandths of the em rounded half up at the fifth decimal, as a PDF number.
                out.append((cid, float(width[0]), (advance * 10**8 + upem // 2) // upem / 10**5))
    return out


@pytest.mark.parametrize("font,direction,text", [c[1:] for c in SCRIPT_LINES], ids=[c[0] for c in SCRIPT_LINES])
def test_script_line_matches_chromium(qw, tmp_path, font, direction, text):
    require_tools("qpdf", "pdftoppm")
    font = font_for(font)
    html = f"<p dir='{direction}'>{text}</p>"
    ours = render_ours(qw, font, html, LINE_CSS, tmp_path / "ours.pdf")
    reference = render_chromium(font, html, LINE_CSS, tmp_path / "chromium.pdf")
    a, b = ink(ours, tmp_path / "ours"), ink(reference, tmp_path / "chromium")
    (left, right, top, bottom), (rleft, rright, rtop, rbottom) = extent(a), extent(b)
    width, reference_width = right - left + 1, rright - rleft + 1
    assert abs(width - reference_width) <= 0.02 * reference_width, (width, reference_width)
    assert best_shift_iou(a, b) >= 0.8
    # Marks the shaper moved up or down reach as high and as low as Chromium's.
    assert abs(top - rtop) <= 1 and abs(bottom - rbottom) <= 1, ((top, bottom), (rtop, rbottom))
    entries = widths_and_advances(ours)
    assert entries
    assert [(cid, w) for cid, w, _ in entries] == [(cid, advance) for cid, _, advance in entries]


# Pairs of paragraphs: the first shows a glyph of the second word inside a cluster of several glyphs.
PAIRS = [
    ("Devanagari", LOHIT, "कि", "कमल"),
    ("Hebrew", DEJAVU, "שָׁ", "שם"),
    ("Arabic", DEJAVU, "بِ", "باب"),
    ("Yoruba", DEJAVU, "Ẹ̀kọ́", "Ẹgbẹ"),
    ("Latin", DEJAVU, "q̃", "quick"),
]


def right_to_left(text):
    return any(unicodedata.bidirectional(c) in ("R", "AL") for c in text)


def clusters(text):
    """The text cut before every character that is not a combining mark."""
    out = []
    for c in text:
        if out and unicodedata.category(c) in ("Mn", "Me"):
            out[-1] += c
        else:
            out.append(c)
    return out


def pdftotext_words(path):
    return subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout.split()


@pytest.mark.parametrize("font,first,second", [p[1:] for p in PAIRS], ids=[p[0] for p in PAIRS])
def test_words_extract_as_typed_after_a_shared_glyph(qw, tmp_path, font, first, second):
    require_tools("qpdf", "pdftotext")
    font = font_for(font)
    html = f"<p>{first}</p><p>{second}</p>"
    css = "@page { size: 400px 200px; margin: 20px } body { margin: 0; font-family: 'Case Font'; font-size: 24px }"
    ours = render_ours(qw, font, html, css, tmp_path / "ours.pdf")
    if right_to_left(first + second):
        # poppler writes right-to-left words in its own visual-order form: the same as for Chromium's print.
        reference = render_chromium(font, html, css, tmp_path / "chromium.pdf")
        assert pdftotext_words(ours) == pdftotext_words(reference)
        assert len(pdftotext_words(ours)) == 2
    else:
        assert pdftotext_words(ours) == [first, second]
    if shutil.which("mutool") is None:
        return  # the second judge is not installed
    lines = subprocess.run(["mutool", "draw", "-F", "txt", str(ours)], capture_output=True, text=True,
                           check=True).stdout.split()
    # mutool reads a line in the order it is drawn: a right-to-left word comes out cluster by cluster reversed.
    typed = [("".join(reversed(clusters(w))) if right_to_left(w) else w) for w in (first, second)]
    assert lines == typed


def seeded_strings(script, seed, count=300):
    rnd = random.Random(seed)
    if script == "Latin":
        letters, marks = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZéüñçøå", [chr(c) for c in range(0x300, 0x30D)]
    elif script == "Greek":
        letters = "αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩάέήίόύώϊϋΐΰ"
        marks = ["\u0301", "\u0308", "\u0313", "\u0314", "\u0342"]
    elif script == "Cyrillic":
        letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЭЮЯіїєґ"
        marks = ["\u0301", "\u0300", "\u0306", "\u0308"]
    elif script == "Thai":
        consonants = [chr(c) for c in range(0x0E01, 0x0E2F)]
        leading = ["\u0E40", "\u0E41", "\u0E42", "\u0E43", "\u0E44"] + [""] * 10
        above = ["\u0E31", "\u0E34", "\u0E35", "\u0E36", "\u0E37"] + [""] * 8
        below = ["\u0E38", "\u0E39"] + [""] * 12
        tones = ["\u0E48", "\u0E49", "\u0E4A", "\u0E4B"] + [""] * 6
        following = ["\u0E32", "\u0E33", "\u0E30"] + [""] * 8

        def syllable():
            vowel = rnd.choice(above) or rnd.choice(below)
            return rnd.choice(leading) + rnd.choice(consonants) + vowel + rnd.choice(tones) + rnd.choice(following)

        return [" ".join("".join(syllable() for _ in range(rnd.randint(1, 3))) for _ in range(rnd.randint(1, 3)))
                for _ in range(count)]
    else:
        consonants = [chr(c) for c in range(0x915, 0x939)]
        matras = [chr(c) for c in range(0x93E, 0x94D)] + [""] * 6
        signs = ["\u0902", "\u0901", "\u0903"] + [""] * 8

        def syllable():
            cluster = rnd.choice(consonants)
            if rnd.random() < 0.25:
                cluster += "\u094D" + rnd.choice(consonants)
            return cluster + rnd.choice(matras) + rnd.choice(signs)

        return [" ".join("".join(syllable() for _ in range(rnd.randint(1, 4))) for _ in range(rnd.randint(1, 3)))
                for _ in range(count)]

    def word():
        out = ""
        for _ in range(rnd.randint(1, 7)):
            out += rnd.choice(letters)
            if rnd.random() < 0.3:
                out += rnd.choice(marks)
        return out

    return [" ".join(word() for _ in range(rnd.randint(1, 3))) for _ in range(count)]


@pytest.mark.parametrize("script,font", [("Latin", DEJAVU), ("Greek", DEJAVU), ("Cyrillic", DEJAVU),
                                         ("Devanagari", LOHIT), ("Thai", GARUDA)])
def test_seeded_strings_extract_as_their_nfc_form(qw, tmp_path, script, font):
    require_tools("qpdf", "pdftotext")
    font = font_for(font)
    strings = seeded_strings(script, seed=65)
    html = "".join(f"<p>{s}</p>" for s in strings)
    css = ("@page { size: 800px 1000px; margin: 20px } "
           "body { margin: 0; font-family: 'Case Font'; font-size: 16px } p { margin: 0 0 4px }")
    ours = render_ours(qw, font, html, css, tmp_path / "strings.pdf")

    def nfc_lines(path):
        text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
        return [unicodedata.normalize("NFC", line) for line in text.replace("\f", "\n").split("\n") if line.strip()]

    lines, expected = nfc_lines(ours), [unicodedata.normalize("NFC", s) for s in strings]
    assert len(lines) == len(expected)
    # poppler drops the spaces of a line whose words are all one letter ("T l" reads "Tl"; Chromium's print of
    # "l q" reads "lq" as well): only such lines may read otherwise, and then exactly without their spaces.
    wrong = [(line, typed) for line, typed in zip(lines, expected) if line != typed]
    assert all(line == typed.replace(" ", "") and all(len(clusters(w)) == 1 for w in typed.split())
               for line, typed in wrong), wrong
    assert len(wrong) <= 10


def test_one_page_in_two_fonts_stays_within_its_size(qw, tmp_path):
    """A page of prose in DejaVu Sans and DejaVu Sans Bold (headings and bold words) stays within 58.6 KB, what it
    took before glyph widths and extracted text were mended. Most of it is the two font programs (about 24 KB
    each: a subset that keeps the glyph ids keeps the whole hmtx and cmap tables)."""
    from test_render_compare import paragraphs, render_ours as render_with_dejavu

    require_tools("qpdf", "pdfinfo")
    css = "@page { size: A4; margin: 2cm } body { font-family: 'DejaVu Sans'; font-size: 11pt }"
    out = render_with_dejavu(qw, paragraphs(7, 8, headings="h2", inline=True), css, tmp_path / "page.pdf")
    info = subprocess.run(["pdfinfo", str(out)], capture_output=True, text=True, check=True).stdout
    assert "Pages:           1" in info
    assert out.stat().st_size <= 58_600
