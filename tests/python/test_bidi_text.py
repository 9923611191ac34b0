"""Bidirectional lines, small caps and vertical writing, judged by outside tools.

- `qw-probe bidi-runs`: the characters of a line's runs in visual order (a right-to-left run's from its end)
  equal the visual string of the
  `fribidi` command-line tool for the same text, base direction and unicode-bidi mode (mirroring and mark
  reordering off on both sides; its Arabic presentation forms folded back with NFKC).
- `qw-probe small-caps-runs`: every lowercase character is Python's str.upper() of it in a reduced run, every
  other character unchanged in a full-size run.
- `qw-probe vertical-metrics`: advances and vertical origins equal the ones computed from the font's vhea,
  vmtx, head and glyph boxes read by fontTools; a font whose vhea claims more metrics than its vmtx holds, or
  whose vmtx is cut short, gets the fallback of a font without vertical tables.
- Rendered through "PdfEngine.render_pdf": right-to-left and mixed paragraphs keep their words and no bidi
  control reaches the extracted text (`mutool draw -F txt`); small caps and right-to-left lines land where
  Chromium's print puts them; a vertical paragraph draws its text in a column at the right edge of its box.
"""

import subprocess
import unicodedata
from pathlib import Path

import pytest

from conftest import require_tool
from test_render_compare import DEJAVU, FONT_FILES, render_chromium, render_ours, require

BIDI_CONTROLS = set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))
MIRRORED = str.maketrans("()[]{}<>", ")(][}{><")
MODES = ("normal", "embed", "isolate", "bidi-override", "isolate-override", "plaintext")

HEBREW = "שלום עולם"
ARABIC = "مرحبا بالعالم"
LINES = [
    f"English {HEBREW} and {ARABIC} 2024 end.",
    f"{HEBREW}, hello world 123",
    f"{ARABIC} 12.5% (alpha) {HEBREW}",
    f"abc {HEBREW} 123 def",
    f"price: 1,234.50 {ARABIC} ١٢٣ {HEBREW} 7",
    f"{HEBREW} [x] {ARABIC} {{y}} z",
    "only latin, digits 42 and (brackets)",
    f"- {HEBREW} -",
    f"a \u2067{HEBREW} 12\u2069 b",
    f"\u202b{ARABIC} x\u202c y \u2066{HEBREW}\u2069",
    f"\u200f{HEBREW} abc\u200e 9",
]


def fribidi_visual(text, rtl, mode):
    """fribidi's visual string for one line in one mode."""
    fribidi = require_tool("fribidi")
    words = [fribidi, "--nopad", "--nobreak", "--nomirror", "--clean"]
    if mode in ("bidi-override", "isolate-override"):
        text = ("\u202e" if rtl else "\u202d") + text + "\u202c"
    if mode != "plaintext":
        words.append("--rtl" if rtl else "--ltr")
    done = subprocess.run(words, input=(text + "\n").encode(), capture_output=True, check=True)
    return unicodedata.normalize("NFKC", done.stdout.decode().rstrip("\n"))


def probe_runs(probe, text, rtl, mode):
    words = ["bidi-runs", "--mode", mode] + (["--rtl"] if rtl else []) + [text]
    out = probe(*words).stdout.decode()
    runs = []
    for line in out.split("\n")[:-1]:
        head, run_text = line.split("\t", 1)
        level, direction = head.split(" ")
        runs.append((int(level), direction, run_text))
    return runs


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("rtl", [False, True], ids=["ltr", "rtl"])
def test_bidi_runs_match_fribidi(probe, mode, rtl):
    for text in LINES:
        runs = probe_runs(probe, text, rtl, mode)
        # A right-to-left run is drawn with its characters from right to left, paired brackets mirrored (the
        # shaper mirrors them; fribidi's visual string has them mirrored whatever its switches say).
        # The marks U+200E and U+200F stay in our runs (the shaper draws nothing for them); fribidi's --clean
        # drops them.
        ours = "".join(run[2][::-1].translate(MIRRORED) if run[1] == "rtl" else run[2] for run in runs)
        ours = ours.replace("\u200e", "").replace("\u200f", "")
        assert unicodedata.normalize("NFKC", ours) == fribidi_visual(text, rtl, mode), (text, runs)
        for level, direction, run_text in runs:
            assert run_text and not BIDI_CONTROLS & {ord(c) for c in run_text}
            if direction != "none":
                assert direction == ("rtl" if level % 2 else "ltr")


def test_bidi_runs_plain_path_and_directions(probe):
    # Latin with unicode-bidi normal keeps the plain path: one run, no direction.
    assert probe_runs(probe, "plain text", False, "normal") == [(0, "none", "plain text")]
    # An override makes the whole line one run of the overriding direction.
    assert probe_runs(probe, f"abc {HEBREW}", True, "bidi-override") == [(3, "rtl", f"abc {HEBREW}")]
    # Two paragraphs in one line: both are drawn, the first one's runs first.
    runs = probe_runs(probe, f"{HEBREW}\u2029abc", False, "normal")
    assert "".join(r[2] for r in runs) == HEBREW + "\u2029abc"


def small_caps_expected(text):
    runs = []
    for ch in text:
        lower = ("a" <= ch <= "z") or (ord(ch) >= 0xAA and ch.islower())
        piece = ch.upper() if lower else ch
        if runs and runs[-1][0] == lower:
            runs[-1][1] += piece
        else:
            runs.append([lower, piece])
    return [("reduced" if lower else "full", piece) for lower, piece in runs]


def test_small_caps_agree_with_str_upper(probe):
    # Every printable BMP character that any script cases, and a sample of the rest, in batches.
    chars = [chr(c) for c in range(0x20, 0x3000) if unicodedata.category(chr(c))[0] in "LNPSZ" and chr(c) != "\t"]
    chars += [chr(c) for c in range(0xA640, 0xABFF) if unicodedata.category(chr(c))[0] == "L"]
    chars += ["ß", "ŉ", "ǰ", "ﬀ", "ﬃ", "ΐ", "ᾳ", "ª", "º", "µ", "ǅ"]
    for start in range(0, len(chars), 2000):
        text = "".join(chars[start:start + 2000])
        out = probe("small-caps-runs", text).stdout.decode()
        got = [tuple(line.split("\t", 1)) for line in out.split("\n")[:-1]]
        assert got == small_caps_expected(text)


# ---- vertical metrics against fontTools ----

def with_vertical_tables(source, target, advance_of, truncate=None, claim=None):
    """`source` with vhea/vmtx built by fontTools: advance_of(glyph name) and a top side bearing that puts the
    vertical origin 0.88 em above the baseline. `truncate` cuts vmtx to that many bytes; `claim` overrides
    vhea's numOfLongVerMetrics (written raw, as a broken font would have it)."""
    from fontTools.ttLib import TTFont, newTable
    from fontTools.ttLib.tables.DefaultTable import DefaultTable

    font = TTFont(str(source))
    upem = font["head"].unitsPerEm
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    metrics = {}
    for name in order:
        g = glyf[name]
        y_max = getattr(g, "yMax", 0) if g.numberOfContours else 0
        metrics[name] = (advance_of(name, upem), round(0.88 * upem) - y_max)
    vmtx = newTable("vmtx")
    vmtx.metrics = metrics
    vhea = newTable("vhea")
    vhea.tableVersion = 0x00011000
    vhea.ascent, vhea.descent, vhea.lineGap = upem // 2, -(upem // 2), 0
    vhea.advanceHeightMax = max(a for a, _ in metrics.values())
    vhea.minTopSideBearing = vhea.minBottomSideBearing = vhea.yMaxExtent = 0
    vhea.caretSlopeRise, vhea.caretSlopeRun, vhea.caretOffset = 0, 1, 0
    vhea.reserved1 = vhea.reserved2 = vhea.reserved3 = vhea.reserved4 = 0
    vhea.metricDataFormat = 0
    vhea.numberOfVMetrics = len(order)
    font["vhea"], font["vmtx"] = vhea, vmtx
    if truncate is not None or claim is not None:
        raw_vmtx = vmtx.compile(font)
        raw_vhea = vhea.compile(font)
        if truncate is not None:
            raw_vmtx = raw_vmtx[:truncate]
        if claim is not None:
            raw_vhea = raw_vhea[:34] + claim.to_bytes(2, "big") + raw_vhea[36:]
        font["vmtx"], font["vhea"] = DefaultTable("vmtx"), DefaultTable("vhea")
        font["vmtx"].data, font["vhea"].data = raw_vmtx, raw_vhea
    font.save(str(target))
    return target


def fonttools_vertical(path, size_milli, text):
    """(advance, offset_y) in thousandths for each character, from fontTools."""
    from fontTools.ttLib import TTFont

    font = TTFont(str(path), fontNumber=0)
    upem = font["head"].unitsPerEm
    cmap = font.getBestCmap()

    def scaled(units):
        product = size_milli * units
        q = (abs(product) * 2 + upem) // (2 * upem)
        return -q if product < 0 else q

    out = []
    for ch in text:
        name = cmap[ord(ch)]
        advance, tsb = font["vmtx"][name]
        glyph = font["glyf"][name]
        glyph.recalcBounds(font["glyf"])
        out.append((scaled(advance), scaled(tsb + glyph.yMax) - size_milli))
    return out


def probe_vertical(probe, path, size_milli, text):
    out = probe("vertical-metrics", path, size_milli, text).stdout.decode().split("\n")[:-1]
    return [tuple(int(v) for v in line.split()[1:4]) for line in out]


TEXT_WITH_OUTLINES = "AgÉ%8xWß"


@pytest.mark.parametrize("size_milli", [12000, 9750, 31337])
def test_vertical_metrics_agree_with_fonttools(probe, tmp_path, size_milli):
    pytest.importorskip("fontTools")
    source = DEJAVU / FONT_FILES[0]
    if not source.exists():
        pytest.skip("DejaVu Sans is not installed")
    font = with_vertical_tables(source, tmp_path / "vertical.ttf", lambda name, upem: upem + 7 * len(name))
    got = probe_vertical(probe, font, size_milli, TEXT_WITH_OUTLINES)
    expected = fonttools_vertical(font, size_milli, TEXT_WITH_OUTLINES)
    assert [(a, y) for a, y, _ in got] == expected
    assert all(x == 0 for _, _, x in got)  # the glyph's font is the primary font


def test_vertical_metrics_of_an_installed_cjk_font(probe):
    pytest.importorskip("fontTools")
    path = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
    if not path.exists():
        pytest.skip("fonts-wqy-microhei is not installed")
    text = "漢字。ア한"
    got = probe_vertical(probe, path, 12000, text)
    assert [(a, y) for a, y, _ in got] == fonttools_vertical(path, 12000, text)


@pytest.mark.parametrize("truncate,claim", [(10, None), (8, 65535), (0, None), (3, 2)],
                         ids=["vmtx-cut", "vhea-overclaims", "vmtx-empty", "odd-length"])
def test_broken_vertical_tables_fall_back(probe, tmp_path, truncate, claim):
    """Every glyph whose metrics the cut vmtx does not hold gets the metrics of a font without vertical tables."""
    pytest.importorskip("fontTools")
    source = DEJAVU / FONT_FILES[0]
    if not source.exists():
        pytest.skip("DejaVu Sans is not installed")
    broken = with_vertical_tables(source, tmp_path / "broken.ttf", lambda name, upem: upem, truncate, claim)
    assert probe_vertical(probe, broken, 12000, TEXT_WITH_OUTLINES) == probe_vertical(
        probe, source, 12000, TEXT_WITH_OUTLINES)


# ---- rendered documents ----

def mutool_text(path):
    mutool = require_tool("mutool")
    return subprocess.run([mutool, "draw", "-F", "txt", str(path)], capture_output=True, check=True).stdout.decode()


def test_rtl_and_mixed_paragraphs_keep_their_words(qw, tmp_path):
    require("qpdf")
    body = (f"<p dir='rtl'>{HEBREW}, hello world 123</p>"
            f"<p>{LINES[0]}</p>"
            f"<p style='text-align:justify;width:160px'>{HEBREW} {HEBREW} {HEBREW} {HEBREW} {HEBREW}</p>"
            f"<p style='unicode-bidi:bidi-override;direction:rtl'>override me</p>")
    css = "body { font-family: 'DejaVu Sans'; font-size: 14px }"
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    text = mutool_text(pdf)
    assert not BIDI_CONTROLS & {ord(c) for c in text}
    words = set(text.split())
    for word in ("hello", "world", "123", "English", "2024", "end.") + tuple(HEBREW.split()) + tuple(ARABIC.split()):
        assert any(word in w or w[::-1] == word for w in words) or word in text or word[::-1] in text, word
    # A justified right-to-left line is drawn whole: its words keep their letters in one piece.
    assert text.count(HEBREW.split()[0]) + text.count(HEBREW.split()[0][::-1]) >= 5


def ink_box(pdf, tmp_path, name, region=None):
    """(left, top, right, bottom) of the dark pixels of page 1 at 96 dpi, inside region (l, t, r, b) if given."""
    import numpy as np
    from PIL import Image

    require_tool("pdftoppm")
    stem = tmp_path / name
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", "-singlefile", str(pdf), str(stem)],
                   check=True)
    pixels = np.asarray(Image.open(f"{stem}.png").convert("L"))
    if region:
        l, t, r, b = region
        pixels = pixels[t:b, l:r]
    else:
        l = t = 0
    rows = np.where((pixels < 128).any(axis=1))[0]
    cols = np.where((pixels < 128).any(axis=0))[0]
    if not len(rows):
        return None
    return (l + int(cols[0]), t + int(rows[0]), l + int(cols[-1]) + 1, t + int(rows[-1]) + 1)


LINE_CASES = [
    ("small caps", "<p style='font-variant:small-caps'>Hello Small Caps World</p>"),
    ("right to left", f"<p dir='rtl'>{HEBREW}, hello world 123</p>"),
    ("mixed", f"<p>{LINES[0]}</p>"),
    ("right-to-left override", "<p style='unicode-bidi:bidi-override;direction:rtl'>override me</p>"),
]


@pytest.mark.parametrize("label,body", LINE_CASES, ids=[c[0] for c in LINE_CASES])
def test_lines_land_where_chromium_prints_them(qw, tmp_path, label, body):
    require("chromium", "qpdf", "pdftoppm")
    css = ("@page { size: 600px 200px; margin: 0 } body { margin: 20px; font-family: 'DejaVu Sans'; "
           "font-size: 16px; line-height: 20px } p { margin: 0 }")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    a = ink_box(ours, tmp_path, "ours")
    b = ink_box(theirs, tmp_path, "chromium")
    assert a is not None and b is not None
    assert all(abs(p - q) <= 3 for p, q in zip(a, b)), (a, b)


def test_vertical_paragraph_draws_its_column(qw, tmp_path):
    require("qpdf", "pdftotext", "pdftoppm")
    body = "<p style='writing-mode:vertical-rl;height:200px'>Vertical words here</p><p>after</p>"
    css = "@page { size: 400px 400px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px }"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    text = subprocess.run(["pdftotext", str(ours), "-"], capture_output=True, text=True, check=True).stdout
    assert "Vertical" in text and "here" in text and "after" in text
    # The column stands at the right edge of the paragraph's box, top to bottom; the paragraph's block-start
    # margin (1em of the user-agent sheet) lies on its right in vertical-rl, so none above it: the paragraph
    # takes the page's first 200 px, and "after" follows 1em below them.
    left, top, right, bottom = ink_box(ours, tmp_path, "ours", region=(0, 0, 400, 205))
    assert 370 < right <= 384 and right - left < 24 and bottom - top > 100


def test_vertical_box_matches_chromium(qw, tmp_path):
    """With the box fixed in size, the column sits where Chromium puts it: at the box's right edge."""
    require("chromium", "qpdf", "pdftoppm")
    body = ("<p style='writing-mode:vertical-rl;height:200px;width:120px;margin:0 20px'>Vertical words here</p>"
            "<p>after</p>")
    css = "@page { size: 400px 400px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px }"
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    a = ink_box(ours, tmp_path, "ours", region=(0, 0, 400, 210))
    b = ink_box(theirs, tmp_path, "chromium", region=(0, 0, 400, 210))
    assert all(abs(p - q) <= 3 for p, q in zip(a, b)), (a, b)


def ink_column_runs(pdf, tmp_path, name, region):
    """[left, right) of each run of pixel columns holding ink inside region (l, t, r, b), at 96 dpi."""
    import numpy as np
    from PIL import Image

    stem = tmp_path / name
    subprocess.run(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", "-singlefile", str(pdf), str(stem)],
                   check=True)
    l, t, r, b = region
    inked = list((np.asarray(Image.open(f"{stem}.png").convert("L"))[t:b, l:r] < 128).any(axis=0)) + [False]
    runs, start = [], None
    for x, on in enumerate(inked):
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((l + start, l + x))
            start = None
    return runs


OVERFLOWING_WORDS = ("Each column of this vertical paragraph carries a few words and the paragraph holds far more "
                     "words than its narrow box has room for")


@pytest.mark.parametrize("mode", ["vertical-rl", "sideways-rl"])
def test_vertical_columns_that_overflow_their_box_go_on_past_its_edge(qw, tmp_path, mode):
    """A fixed box too narrow for its columns: they keep their pitch and run on leftwards past the box's left
    edge, one beside the other as in Chromium's print, never drawn over each other at the edge."""
    require("chromium", "qpdf", "pdftoppm")
    body = f"<p style='writing-mode:{mode}'>{OVERFLOWING_WORDS}</p>"
    css = ("@page { size: 420px 220px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px } "
           "p { margin: 10px 0 0 320px; width: 60px; height: 160px; line-height: 24px }")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    region = (0, 0, 420, 200)
    a = ink_column_runs(ours, tmp_path, "ours", region)
    b = ink_column_runs(theirs, tmp_path, "chromium", region)
    assert len(b) >= 5 and b[0][0] < 320 - 3 * 24  # the reference overflows the box by several columns
    assert len(a) == len(b), (a, b)
    for mine, reference in zip(a, b):
        assert abs(mine[0] - reference[0]) <= 4 and abs(mine[1] - reference[1]) <= 4, (a, b)


def test_megabyte_vertical_paragraph_is_bounded(tmp_path):
    """A vertical paragraph of 1 MB in a small box: tens of thousands of overflowing columns, drawn in bounded
    memory and CPU time."""
    from bounded import assert_bounded

    if not (DEJAVU / FONT_FILES[0]).exists():
        pytest.skip("DejaVu Sans is not installed")
    out = tmp_path / "vertical.pdf"
    setup = f"""
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        from engine_options import new_engine
        engine = new_engine(qw)
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", ({str(DEJAVU / FONT_FILES[0])!r}, "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        text = "vertical words overflow " * (1_000_000 // 24)
        html = f"<html><body><p style='writing-mode:vertical-rl;width:100px;height:300px'>{{text}}</p></body></html>"
    """
    call = f"""
        pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body {{ font-family: 'DejaVu Sans' }}", None)))
        open({str(out)!r}, "wb").write(pdf)
    """
    assert_bounded(setup, call, memory_mb=1024, cpu_seconds=60)
    assert out.stat().st_size > 0


def test_cjk_vertical_paragraph(qw, tmp_path):
    require("chromium", "qpdf", "pdftoppm")
    cjk = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
    if not cjk.exists():
        pytest.skip("fonts-wqy-microhei is not installed")
    body = ("<p style='writing-mode:vertical-rl;height:200px;width:120px;margin:0 20px'>縦書きの段落です。漢字とかな</p>"
            "<p style='writing-mode:vertical-rl;height:100px;width:120px;margin:0 20px'>縦書きの段落です。漢字とかなabc</p>")
    # The registry knows the face by its PostScript name; Chromium skips that and finds the family name.
    css = ("@page { size: 400px 400px; margin: 0 } body { margin: 0; font-family: 'WenQuanYiMicroHei', "
           "'WenQuanYi Micro Hei'; font-size: 16px }")
    engine_pdf = tmp_path / "ours.pdf"
    from engine_options import new_engine

    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(cjk), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    engine_pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                              (f"<html><body>{body}</body></html>", css, None))))
    assert subprocess.run(["qpdf", "--check", str(engine_pdf)], capture_output=True).returncode == 0
    text = mutool_text(engine_pdf)
    assert "縦" in text and "字" in text
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    for region in ((0, 0, 400, 200), (0, 200, 400, 310)):  # each box: its columns wrap where Chromium's do
        a = ink_box(engine_pdf, tmp_path, "ours", region=region)
        b = ink_box(theirs, tmp_path, "chromium", region=region)
        assert all(abs(p - q) <= 4 for p, q in zip(a, b)), (region, a, b)


def test_hundred_thousand_nested_controls_render_in_bounds(tmp_path):
    """A line of 100,000 nested embeddings and isolates: explicit levels stop at 125, the work stays linear, and
    every letter reaches the page once with no control beside it."""
    from bounded import assert_bounded

    if not (DEJAVU / FONT_FILES[0]).exists():
        pytest.skip("DejaVu Sans is not installed")
    out = tmp_path / "nested.pdf"
    setup = f"""
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        from engine_options import new_engine
        engine = new_engine(qw)
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", ({str(DEJAVU / FONT_FILES[0])!r}, "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        controls = ["\\u202b", "\\u2067", "\\u202d", "\\u2066", "\\u202e", "\\u202a"]
        text = "".join(controls[i % 6] + ("x\\u05d0 " if i % 1000 == 0 else "") for i in range(100000))
        html = f"<html><body><p>{{text}}</p><p dir='rtl'>{{text}}</p></body></html>"
    """
    call = f"""
        pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body {{ font-family: 'DejaVu Sans' }}", None)))
        open({str(out)!r}, "wb").write(pdf)
    """
    assert_bounded(setup, call, memory_mb=512, cpu_seconds=20)
    text = mutool_text(out)
    assert text.count("x") == 200 and text.count("\u05d0") == 200
    assert not BIDI_CONTROLS & {ord(c) for c in text}


def test_broken_vertical_font_renders(qw, tmp_path):
    """Upright text in a font whose vhea claims 65,535 metrics over an 8-byte vmtx renders like the same text in
    a font without vertical tables."""
    pytest.importorskip("fontTools")
    require("qpdf")
    source = DEJAVU / FONT_FILES[0]
    broken = with_vertical_tables(source, tmp_path / "Broken.ttf", lambda name, upem: upem, 8, 65535)
    body = "<p style='writing-mode:vertical-rl;text-orientation:upright;height:300px'>Upright words</p>"
    css = "body { font-family: 'DejaVu Sans'; font-size: 16px }"
    pages = []
    for name, font in (("broken", broken), ("plain", source)):
        engine_pdf = tmp_path / f"{name}.pdf"
        from engine_options import new_engine

        engine = new_engine(qw)
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        qw._dispatch(bundle, "AssetBundle.add_file", (str(font), "font", None, False, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        engine_pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf",
                                                  (f"<html><body>{body}</body></html>", css, None))))
        assert subprocess.run(["qpdf", "--check", str(engine_pdf)], capture_output=True).returncode == 0
        pages.append(ink_box(engine_pdf, tmp_path, name))
    assert pages[0] is not None and pages[0] == pages[1]


def word_lefts(pdf):
    """{word key: left edge in pt} from pdftotext -bbox; the key is the word's letters sorted, without bidi
    controls, so a word reads the same whichever order an extractor gives its letters."""
    import re

    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    lefts = {}
    for m in re.finditer(r'<word xMin="([\d.]+)"[^>]*>([^<]*)</word>', out):
        word = "".join(c for c in m.group(2) if ord(c) not in BIDI_CONTROLS)
        if word:
            lefts["".join(sorted(word))] = float(m.group(1))
    return lefts


INLINE_CASES = [
    ("rtl paragraph with inline elements", "<p dir='rtl'>שלום <b>עולם</b> ומה שלומך today</p>"),
    ("Hebrew inside an ltr line with inline elements", "<p>English <b>then</b> עברית <span>ומה</span> and more</p>"),
    ("Arabic link in an rtl line", "<p dir='rtl'>مرحبا <a>بالعالم</a> العربي 2024</p>"),
    ("table cells", "<table><tr><td>English עברית ומה end</td></tr><tr><td dir='rtl' "
     "style='text-align:left'>שלום today עולם</td></tr></table>"),
    # The pieces stand where Chromium's do (within 0.1 pt), but they are drawn in logical order, the order the tag
    # tree reads them in: poppler joins the pieces of a word into one only when they are drawn left to right.
    pytest.param("a word split between levels by inline elements", "<p dir='rtl'>שלום<b>abc</b>def עולם</p>",
                 marks=pytest.mark.xfail(strict=True, reason="pieces of a mixed word are drawn in logical order")),
    ("a right-to-left word ending in a bold left-to-right tail", "<p>one שלום<b>abc</b> two</p>"),
    # Joined and placed as Chromium's (test_text_inline_joining.py), but drawn piece by piece in logical order
    # as well, so poppler reads the pieces as words of their own.
    pytest.param("letters of an Arabic word in a coloured span", "<p dir='rtl'>مر<span>حب</span>ا بالعالم</p>",
                 marks=pytest.mark.xfail(strict=True, reason="pieces of a mixed word are drawn in logical order")),
]


@pytest.mark.parametrize("label,body", INLINE_CASES, ids=[getattr(c, "values", c)[0] for c in INLINE_CASES])
def test_inline_words_land_where_chromium_prints_them(qw, tmp_path, label, body):
    """Words among inline elements are put in visual order: each word starts where Chromium's print starts it."""
    require("chromium", "qpdf", "pdftotext")
    css = ("@page { size: 600px 200px; margin: 0 } body { margin: 20px; font-family: 'DejaVu Sans'; "
           "font-size: 16px; line-height: 20px } p { margin: 0 } span, a { color: #a00 }")
    ours = word_lefts(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    theirs = word_lefts(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert ours.keys() == theirs.keys()
    for key in ours:
        assert abs(ours[key] - theirs[key]) <= 2.5, (key, ours[key], theirs[key])


VERTICAL_MODES = ["vertical-rl", "vertical-lr", "sideways-rl", "sideways-lr"]


def test_vertical_modes_match_chromium(qw, tmp_path):
    """Each vertical mode in a fixed box: columns from the right or the left, sideways text turned the way
    Chromium turns it (sideways-lr reads bottom to top from the foot of the column), wrapped where it wraps."""
    require("chromium", "qpdf", "pdftoppm")
    boxes = "".join(f"<p style='writing-mode:{mode};left:{10 + 120 * i}px'>Sideways {i} words here and more</p>"
                    for i, mode in enumerate(VERTICAL_MODES))
    css = ("@page { size: 500px 260px; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px } "
           "p { position: absolute; top: 10px; height: 200px; width: 90px; margin: 0 }")
    ours = render_ours(qw, f"<html><body>{boxes}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(boxes, css, tmp_path / "chromium.pdf")
    for i, mode in enumerate(VERTICAL_MODES):
        region = (5 + 120 * i, 0, 105 + 120 * i, 230)
        a = ink_box(ours, tmp_path, f"ours{i}", region=region)
        b = ink_box(theirs, tmp_path, f"chromium{i}", region=region)
        assert a is not None and b is not None, mode
        assert all(abs(p - q) <= 3 for p, q in zip(a, b)), (mode, a, b)
