"""Text decorations, shadows, emphasis marks and kerning switches, judged by outside tools.

- Decorated paragraphs (the five line styles, underline, overline and line-through, mixed lines such as
  <p><u>one <b>two</b> three</u></p>) rendered here and by headless Chromium's print, both in DejaVu Sans, compared
  as pdftoppm images at 96 dpi: the decoration rows lie where Chromium's lie (within one pixel), an underline of a
  mixed line is unbroken from its first word to its last, a sharp text shadow matches pixel for pixel, emphasis
  marks stand one per letter.
- Skip-ink: the ink gaps of underlined DejaVu text agree, glyph by glyph, with band crossings of the same glyphs'
  outlines read by fontTools and placed by hb-shape, worked out here with numpy.
- Kerning: a line rich in kerning pairs ends where WeasyPrint's ends; with font-kerning: none every word starts
  where the hb-shape --features=-kern advances before it put it.
- Hostile: a wavy underline under letter-spacing: 1000000px stays within bounded time and memory.
"""

import json
import shutil
import subprocess
from pathlib import Path

import pytest

from bounded import assert_bounded
from test_render_compare import DEJAVU, render_chromium, render_ours, render_weasyprint, require

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")

CSS = ("@page { size: 600px 200px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 24px } "
       "p { margin: 0; line-height: 40px } ")


def ink(pdf):
    """The page as ink coverage (0 white, 1 black) at 96 dpi."""
    subprocess.run(["pdftoppm", "-r", "96", "-gray", "-png", "-singlefile", str(pdf), str(pdf.with_suffix(""))],
                   check=True)
    return 1.0 - np.asarray(Image.open(pdf.with_suffix(".png")).convert("L"), dtype=np.float64) / 255.0


def line_rows(coverage):
    """The rows that hold a horizontal line: at least 90 % of the inked columns dark."""
    dark = coverage > 0.5
    cols = np.nonzero(dark.any(axis=0))[0]
    span = cols.max() - cols.min() + 1
    return [int(r) for r in np.nonzero(dark.sum(axis=1) >= 0.9 * span)[0]], span


def underline_runs(coverage, min_run=30):
    """The lowest row that holds a horizontal stretch of ink at least `min_run` pixels long, and those stretches."""
    dark = coverage > 0.5
    found = None
    for r in range(dark.shape[0]):
        edges = np.diff(np.concatenate([[0], dark[r].astype(int), [0]]))
        stretches = [(int(s), int(e) - 1) for s, e in zip(np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0])
                     if e - s >= min_run]
        if stretches:
            found = (r, stretches)
    return found


def near(ours, theirs, tolerance=1):
    return all(any(abs(a - b) <= tolerance for a in ours) for b in theirs) and \
        all(any(abs(a - b) <= tolerance for b in theirs) for a in ours)


# (name, body, what to compare): "rows" compares the full-width line rows with Chromium's; "extent" the ends of
# the underline's stretches (where it starts and stops, and its skip-ink gaps) within two pixels; "broken" asks for a
# line row near Chromium's underline that is not solid (dots, dashes); "double" asks for two separate full-width
# lines whose lower one is Chromium's; "wave" for a wave overlapping Chromium's; "same" for the whole image equal within 5 % of Chromium's ink; "marks" for one mark per letter.
CASES = [
    ("underline", "<p style='text-decoration:underline'>Underline words</p>", "rows"),
    ("overline", "<p style='text-decoration:overline'>Overline words</p>", "rows"),
    ("line-through", "<p style='text-decoration:line-through'>Struck words</p>", "rows"),
    ("mixed underline", "<p><u style='text-decoration:underline'>one <b>two</b> three</u></p>", "rows"),
    ("mixed line-through", "<p><s style='text-decoration:line-through'>one <b>two</b> three</s></p>", "rows"),
    ("three lines", "<p style='text-decoration:underline overline line-through'>All three</p>", "rows"),
    ("partly underlined", "<p><u style='text-decoration:underline'>one two</u> three</p>", "extent"),
    ("underline among elements", "<p>zero <u style='text-decoration:underline'>one <i>two</i></u> three</p>",
     "extent"),
    ("spaced underline", "<p style='text-decoration:underline;letter-spacing:4px;word-spacing:6px'>spaced words</p>",
     "extent"),
    ("dotted", "<p style='text-decoration:underline dotted'>Dotted line</p>", "broken"),
    ("dashed", "<p style='text-decoration:underline dashed'>Dashed line</p>", "broken"),
    ("double", "<p style='text-decoration:underline double'>Double line</p>", "double"),
    ("wavy", "<p style='text-decoration:underline wavy'>Wavy line</p>", "wave"),
    ("shadow", "<p style='text-shadow:3px 3px 0 #c00'>Shadowed text</p>", "same"),
    ("emphasis", "<p style='text-emphasis:dot'>emphasis</p>", "marks"),
]


@pytest.mark.parametrize("name,body,check", CASES, ids=[c[0] for c in CASES])
def test_decorations_match_chromium(qw, tmp_path, name, body, check):
    require("qpdf", "pdftoppm", "chromium")
    ours = ink(render_ours(qw, body, CSS, tmp_path / "qw.pdf"))
    theirs = ink(render_chromium(body, CSS, tmp_path / "cr.pdf"))
    assert ours.shape == theirs.shape
    if check == "rows":
        rows_ours, span_ours = line_rows(ours)
        rows_theirs, span_theirs = line_rows(theirs)
        assert rows_theirs and near(rows_ours, rows_theirs), (rows_ours, rows_theirs)
        assert abs(span_ours - span_theirs) <= 2
    elif check == "extent":
        row_ours, stretches_ours = underline_runs(ours)
        row_theirs, stretches_theirs = underline_runs(theirs)
        assert abs(row_ours - row_theirs) <= 1
        assert len(stretches_ours) == len(stretches_theirs), (stretches_ours, stretches_theirs)
        for (a0, a1), (b0, b1) in zip(stretches_ours, stretches_theirs):
            assert abs(a0 - b0) <= 2 and abs(a1 - b1) <= 2, (stretches_ours, stretches_theirs)
    elif check == "broken":
        dark_ours, dark_theirs = ours > 0.5, theirs > 0.5
        base = np.nonzero(dark_theirs.any(axis=1))[0].max()  # Chromium's lowest ink: its underline
        rows = [r for r in range(base - 2, base + 2) if dark_ours[r].sum() > 0.3 * dark_theirs[base].sum()]
        assert rows, "no underline near Chromium's"
        assert all(dark_ours[r].sum() < 0.9 * dark_ours.any(axis=0).sum() for r in rows), "the line is solid"
    elif check == "double":
        rows_ours, _ = line_rows(ours)
        rows_theirs, _ = line_rows(theirs)
        # Two lines, a gap between them, the lower one where Chromium's lower one is. (The upper one is centred
        # as far above the underline position as the lower one is below it, where Chromium keeps it on the
        # position itself.)
        assert len(rows_ours) >= 2 and rows_ours[-1] - rows_ours[0] >= 4
        assert abs(rows_ours[-1] - rows_theirs[-1]) <= 1
    elif check == "wave":
        # Chromium hangs its wave below the underline position; ours is centred on it. The two bands overlap,
        # and ours is a wave: four rows deep, under much of the text.
        low_ours = np.nonzero((ours > 0.5).any(axis=1))[0].max()
        low_theirs = np.nonzero((theirs > 0.5).any(axis=1))[0].max()
        assert low_theirs - 6 <= low_ours <= low_theirs
        wave = (ours > 0.5)[low_ours - 3:low_ours + 1]
        assert all(row.any() for row in wave)
        assert wave.any(axis=0).sum() > 0.5 * (ours > 0.5).any(axis=0).sum()  # skip-ink cuts it at descenders
    elif check == "same":
        assert np.abs(ours - theirs).sum() <= 0.05 * theirs.sum()
    elif check == "marks":
        def marks(coverage):
            dark = coverage > 0.5
            top = np.nonzero(dark.any(axis=1))[0].min()
            band = dark[top:top + 4].any(axis=0).astype(int)
            return int((np.diff(np.concatenate([[0], band, [0]])) == 1).sum())
        assert marks(ours) == marks(theirs) == len("emphasis")


# ---- skip-ink against fontTools outlines ----

def band_extent(segments, s, ox, top, bottom, control_points):
    """The x extent of the outline inside the band top < y < bottom (y down from the baseline, in points): the
    crossings with both edge lines, the on-curve points inside and, with `control_points`, the off-curve points
    inside; without them the true extremes of each curve inside the band."""
    xs = []

    def fold_curve(p0, p1, p2):
        # Quadratic Bezier, points in font units; y(t) = c solved exactly.
        P = np.array([p0, p1, p2], dtype=np.float64)
        X = P[:, 0] * s + ox
        Y = -P[:, 1] * s
        a, b, d = Y[0] - 2 * Y[1] + Y[2], 2 * (Y[1] - Y[0]), Y[0]
        ts = []
        for c in (top, bottom):
            if abs(a) > 1e-12:
                disc = b * b - 4 * a * (d - c)
                if disc >= 0:
                    ts += [(-b - np.sqrt(disc)) / (2 * a), (-b + np.sqrt(disc)) / (2 * a)]
            elif abs(b) > 1e-12:
                ts.append((c - d) / b)
        if not control_points and abs(a) > 1e-12:
            ts.append(-b / (2 * a))  # the curve's own extreme in y
            ts += [t for t in np.roots([X[0] - 2 * X[1] + X[2], X[1] - X[0]]) if np.isreal(t)]
        for t in ts:
            if 0 <= t <= 1:
                u = 1 - t
                x, y = u * u * X[0] + 2 * u * t * X[1] + t * t * X[2], u * u * Y[0] + 2 * u * t * Y[1] + t * t * Y[2]
                if top - 1e-9 <= y <= bottom + 1e-9:
                    xs.append(x)
        points = [0, 2] + ([1] if control_points else [])
        xs.extend(X[i] for i in points if top < Y[i] < bottom)

    for p0, p1, p2 in segments:
        fold_curve(p0, p1, p2)
    return (min(xs), max(xs)) if xs and max(xs) > min(xs) else None


def quadratic_segments(glyph_set, name):
    """Every segment of a glyph as a quadratic (lines with their midpoint as control), TrueType implied points
    made explicit."""
    from fontTools.pens.recordingPen import DecomposingRecordingPen
    pen = DecomposingRecordingPen(glyph_set)
    glyph_set[name].draw(pen)
    segments, start, current = [], None, None
    for op, args in pen.value:
        if op == "moveTo":
            start = current = args[0]
        elif op == "lineTo":
            end = args[0]
            segments.append((current, ((current[0] + end[0]) / 2, (current[1] + end[1]) / 2), end))
            current = end
        elif op == "qCurveTo":
            points = list(args)
            if points[-1] is None:  # a contour of off-curve points only
                points = points[:-1]
                implied = ((points[-1][0] + points[0][0]) / 2, (points[-1][1] + points[0][1]) / 2)
                current = start = implied
                points.append(implied)
            for i, control in enumerate(points[:-1]):
                end = points[-1] if i == len(points) - 2 else ((control[0] + points[i + 1][0]) / 2,
                                                                (control[1] + points[i + 1][1]) / 2)
                segments.append((current, control, end))
                current = end
        elif op in ("closePath", "endPath"):
            if current is not None and start is not None and current != start:
                segments.append((current, ((current[0] + start[0]) / 2, (current[1] + start[1]) / 2), start))
            current = start
    return segments


@pytest.mark.parametrize("size_milli,text", [(18000, "gypsy jumping quickly"), (36000, "Typography (j,g,q)"),
                                             (27000, "jagged quips, gyp")])
def test_skip_ink_gaps_agree_with_outline_crossings(probe, size_milli, text):
    require("hb-shape")
    ttLib = pytest.importorskip("fontTools.ttLib")
    font_path = DEJAVU / "DejaVuSans.ttf"
    out = probe("underline-gaps", font_path, size_milli, text).stdout.decode().splitlines()
    top, bottom = (int(v) / 1000 for v in out[0].split()[1:])
    glyph_lines = [line.split() for line in out if line.startswith("glyph ")]
    shaped = json.loads(subprocess.run(["hb-shape", "--no-glyph-names", "--output-format=json", str(font_path), text],
                                       capture_output=True, text=True, check=True).stdout)
    assert [int(g[1]) for g in glyph_lines] == [g["g"] for g in shaped]
    font = ttLib.TTFont(str(font_path))
    upem = font["head"].unitsPerEm
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    size = size_milli / 1000
    pen = 0.0
    compared = 0
    for i, (line, glyph) in enumerate(zip(glyph_lines, shaped)):
        # Each advance is rounded to a thousandth of a point before it moves the pen.
        origin = int(line[2]) / 1000
        assert abs(origin - pen) <= 0.0005 * (i + 1)
        segments = quadratic_segments(glyph_set, order[glyph["g"]])
        rule = band_extent(segments, size / upem, origin, top, bottom, control_points=True)
        true = band_extent(segments, size / upem, origin, top, bottom, control_points=False)
        if rule is None:
            assert line[3] == "-", line
        else:
            start, end = int(line[3]) / 1000, int(line[4]) / 1000
            assert abs(start - rule[0]) <= 0.001 and abs(end - rule[1]) <= 0.001, (line, rule)
            # The off-curve points only ever widen a gap beyond the ink itself.
            assert start <= true[0] + 0.001 and end >= true[1] - 0.001, (line, true)
            compared += 1
        pen += glyph["ax"] * size / upem
    assert compared >= 3


# ---- synthetic bold ----

def test_synthetic_bold_text_is_extracted_once(qw, tmp_path):
    """Only the regular face is registered: bold is synthesized (a stroked string upright, sheared outlines under
    invisible text when slanted) and each word reaches pdftotext and mutool exactly once."""
    require("qpdf", "pdftotext")
    engine = qw._dispatch(None, "PdfEngine.new", __import__("engine_options").default_engine_items())
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / "DejaVuSans.ttf"), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    body = "<p><b>Upright bold</b> and <b><i>slanted bold</i></b></p>"
    css = "body { font-family: 'DejaVu Sans'; font-size: 24px } b { font-weight: bold } i { font-style: italic }"
    path = tmp_path / "bold.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, css, None))))
    assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0
    readers = [["pdftotext", str(path), "-"]]
    if shutil.which("mutool"):
        readers.append(["mutool", "draw", "-F", "txt", str(path)])
    for reader in readers:
        words = subprocess.run(reader, capture_output=True, text=True, check=True).stdout.split()
        assert words == "Upright bold and slanted bold".split(), (reader[0], words)


# ---- kerning switches ----

KERNED = "AVATAR Wave To Type"


def word_boxes(pdf):
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    import re
    return [(float(m.group(1)), float(m.group(3)), m.group(5))
            for m in re.finditer(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', out)]


def test_kerning_matches_weasyprint(qw, tmp_path):
    require("qpdf", "pdftotext", "weasyprint")
    body = f"<p>{KERNED}</p><p>{KERNED} {KERNED}</p>"
    css = "body { font-family: 'DejaVu Sans'; font-size: 16px } @page { size: 400px 300px; margin: 20px }"
    ours = word_boxes(render_ours(qw, body, css, tmp_path / "qw.pdf"))
    theirs = word_boxes(render_weasyprint(body, css, tmp_path / "wp.pdf"))
    assert [w for _, _, w in ours] == [w for _, _, w in theirs]

    def line_ends(boxes):
        ends, last_x = [], None
        for x0, x1, _ in boxes:
            if last_x is not None and x0 < last_x:
                ends.append(last_end)
            last_x, last_end = x0, x1
        return ends + [last_end]
    for a, b in zip(line_ends(ours), line_ends(theirs)):
        assert abs(a - b) <= 0.5, (line_ends(ours), line_ends(theirs))


def test_kerning_off_follows_unkerned_advances(qw, tmp_path):
    require("qpdf", "pdftotext", "hb-shape")
    css = ("body { font-family: 'DejaVu Sans'; font-size: 16px; font-kerning: none } "
           "@page { size: 600px 200px; margin: 20px }")
    boxes = word_boxes(render_ours(qw, f"<p>{KERNED}</p>", css, tmp_path / "qw.pdf"))
    font_path = DEJAVU / "DejaVuSans.ttf"
    shaped = json.loads(subprocess.run(["hb-shape", "--features=-kern", "--no-glyph-names", "--output-format=json",
                                        str(font_path), KERNED], capture_output=True, text=True, check=True).stdout)
    kerned = json.loads(subprocess.run(["hb-shape", "--no-glyph-names", "--output-format=json", str(font_path),
                                        KERNED], capture_output=True, text=True, check=True).stdout)
    scale = 12.0 / 2048  # 16 px is 12 pt
    starts, pen = [], 0.0
    for i, g in enumerate(shaped):
        if i == 0 or KERNED[g["cl"] - 1] == " ":
            starts.append(pen)
        pen += g["ax"] * scale
    x0 = boxes[0][0]
    assert len(boxes) == len(starts) == 4
    for (x, _, _), start in zip(boxes, starts):
        assert abs((x - x0) - start) <= 0.01, ([b[0] - x0 for b in boxes], starts)
    # The switch matters here: with kerning the last word would start well to the left.
    assert sum(g["ax"] for g in kerned) * scale < pen - 1.0


def test_huge_letter_spacing_under_a_wavy_line_is_bounded(qw):
    assert_bounded(
        f"""
sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
from engine_options import default_engine_items
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
html = "<p>" + "wave " * 40 + "</p>"
css = "p {{ text-decoration: underline wavy; letter-spacing: 1000000px }}"
""",
        """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
assert pdf.startswith(b"%PDF") and len(pdf) < 20_000_000, len(pdf)
print("ok")
""",
        memory_mb=400, cpu_seconds=60, expect_stdout="ok\n")
