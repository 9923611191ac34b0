"""Block-path conversions seen in the PDF: preformatted text keeps its spaces and line feeds whatever its
white-space, and a description list grouped into list items lays out as the same boxes without the grouping.
Judged by qpdf and the word boxes of pdftotext."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
CSS = ("body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; line-height: 16px } "
       "pre { font-family: 'DejaVu Sans'; margin: 0 } @page { size: 400px 300px; margin: 20px }")


def render_words(qw, tmp_path, html, css=CSS):
    missing = [t for t in ("qpdf", "pdftotext") if shutil.which(t) is None]
    if missing:
        pytest.skip("missing tools: " + ", ".join(missing))
    if not (DEJAVU / "DejaVuSans.ttf").exists():
        pytest.skip("DejaVu Sans is not installed")
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / "DejaVuSans.ttf"), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return [(w, float(x0), float(y0), float(x1))
            for x0, y0, x1, w in re.findall(
                r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', bbox)]


def gap(words, left, right):
    boxes = {w: (x0, x1) for w, x0, _y, x1 in words}
    return boxes[right][0] - boxes[left][1]


@pytest.mark.parametrize("white_space", ["pre", "normal", "nowrap", "pre-line"])
def test_pre_keeps_runs_of_spaces_whatever_its_white_space(qw, tmp_path, white_space):
    plain = render_words(qw, tmp_path, "<p>first spaced</p>")
    pre = render_words(qw, tmp_path, "<pre style='white-space: %s'>first    spaced\nnext</pre>" % white_space)
    one_space = gap(plain, "first", "spaced")
    assert gap(pre, "first", "spaced") == pytest.approx(4 * one_space, abs=0.5)
    y = {w: y0 for w, _x0, y0, _x1 in pre}
    assert y["next"] == pytest.approx(y["first"] + 12, abs=0.1)  # the line feed is kept: one 16px line lower


def lines_of(words):
    """The words of each line, top to bottom (a line: the words whose tops lie within 2 pt)."""
    lines = []
    for word, _x0, y0, _x1 in sorted(words, key=lambda w: (round(w[2]), w[1])):
        if lines and abs(lines[-1][0] - y0) < 2:
            lines[-1][1].append(word)
        else:
            lines.append((y0, [word]))
    return [line for _, line in lines]


@pytest.mark.parametrize("white_space", ["pre-wrap", "pre-line"])
def test_pre_wraps_long_lines_where_its_white_space_asks(qw, tmp_path, white_space):
    """A code line longer than the page wraps at the words Chromium wraps it at, and keeps its indent, instead of
    running past the page's edge."""
    from test_render_compare import render_chromium, require

    require("chromium", "pdftotext")
    html = (f"<pre style='white-space: {white_space}'>def total(rows):\n    return sum(row.amount for row in rows)"
            "  # every invoice row counts once, credit notes subtract, and rounding happens at the end only</pre>")
    ours = render_words(qw, tmp_path, html)
    theirs = subprocess.run(["pdftotext", "-bbox", str(render_chromium(html, CSS, tmp_path / "chromium.pdf")), "-"],
                            capture_output=True, text=True, check=True).stdout
    reference = [(w, float(x0), float(y0), float(x1)) for x0, y0, x1, w in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', theirs)]
    assert lines_of(ours) == lines_of(reference)
    assert len(lines_of(ours)) > 2 and max(x1 for *_, x1 in ours) <= 380
    indent = {w: x0 for w, x0, _y, _x1 in ours}
    assert indent["return"] > indent["def"] + 10


def test_highlighted_code_keeps_its_colours_and_lines(qw, tmp_path):
    """Highlighted code (styled spans inside pre and code) keeps each span's colour and the block's spaces, blank
    line and line feeds: the lines hold the words Chromium's print holds, at its heights, and the keyword is red."""
    import numpy as np
    from PIL import Image

    from test_render_compare import render_chromium, require

    require("chromium", "pdftotext", "pdftoppm")
    html = ("<pre><code><span class=k>def</span> total(rows):\n    <span class=c># every row counts once</span>\n"
            "    <span class=k>return</span> sum(row.amount <span class=k>for</span> row <span class=k>in</span> rows)"
            "\n\n<span class=k>print</span>(<span class=s>'done'</span>)\n</code></pre><p>after</p>")
    css = (CSS + " code { font-family: 'DejaVu Sans' } .k { color: rgb(215, 20, 20) }"
           " .c { font-style: italic } .s { color: blue }")
    ours = render_words(qw, tmp_path, html, css)
    theirs = subprocess.run(["pdftotext", "-bbox", str(render_chromium(html, css, tmp_path / "chromium.pdf")), "-"],
                            capture_output=True, text=True, check=True).stdout
    reference = [(w, float(x0), float(y0), float(x1)) for x0, y0, x1, w in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', theirs)]
    assert lines_of(ours) == lines_of(reference)
    for (word, x0, y0, _), (_, rx0, ry0, _) in zip(sorted(ours, key=lambda w: (w[2], w[1])),
                                                   sorted(reference, key=lambda w: (w[2], w[1]))):
        assert abs(x0 - rx0) <= 1.5 and abs(y0 - ry0) <= 1.5, (word, x0, y0, rx0, ry0)
    subprocess.run(["pdftoppm", "-r", "96", "-singlefile", "-png", str(tmp_path / "out.pdf"), str(tmp_path / "page")],
                   check=True)
    pixels = np.asarray(Image.open(tmp_path / "page.png").convert("RGB")).astype(int)
    _, x0, y0, x1 = next(w for w in ours if w[0] == "def")
    box = pixels[int(y0 * 4 / 3):int(y0 * 4 / 3) + 12, int(x0 * 4 / 3):int(x1 * 4 / 3) + 1]
    assert ((box[..., 0] > 150) & (box[..., 1] < 90)).any(), "the keyword is drawn in its red"


def test_pre_blank_first_line_is_kept(qw, tmp_path):
    # The parser drops the line feed right after <pre>; a second one is a blank first line of the text.
    one = {w: y0 for w, _x0, y0, _x1 in render_words(qw, tmp_path, "<pre>\nline</pre>")}
    two = {w: y0 for w, _x0, y0, _x1 in render_words(qw, tmp_path, "<pre>\n\nline</pre>")}
    assert two["line"] == pytest.approx(one["line"] + 12, abs=0.1)


def test_pre_closing_line_feed_adds_no_line(qw, tmp_path):
    # As in browsers, a line feed that ends the text starts no line; a second one is a blank last line.
    after = {}
    for ending in ("", "\n", "\n\n"):
        words = render_words(qw, tmp_path, f"<pre>line{ending}</pre><p>after</p>")
        after[ending] = {w: y0 for w, _x0, y0, _x1 in words}["after"]
    assert after["\n"] == after[""] and after["\n\n"] == pytest.approx(after[""] + 12, abs=0.1)


def test_description_list_items_lay_out_like_plain_boxes(qw, tmp_path):
    css = CSS + " dl, dt, dd, div { margin: 4px 0 } dd, .dd { margin-left: 30px }"
    grouped = render_words(qw, tmp_path, "<dl><dt>alpha</dt><dd>beta</dd><dt>gamma</dt><dd>delta</dd></dl>", css)
    plain = render_words(qw, tmp_path, "<div><div>alpha</div><div class=dd>beta</div><div>gamma</div>"
                                       "<div class=dd>delta</div></div>", css)
    assert [w for w, *_ in grouped] == ["alpha", "beta", "gamma", "delta"]
    for (word, x0, y0, _), (_, px0, py0, _) in zip(grouped, plain):
        assert (x0, y0) == (pytest.approx(px0, abs=0.01), pytest.approx(py0, abs=0.01)), word
