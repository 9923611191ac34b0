"""A box of fixed height fits its page; only its content runs past it, and that is no reason to fail the render.
A box with `page-break-after: always` whose text overflows it by several pages, followed by more content, used to
fail the whole render ("flowable cannot fit on any page"): each page cut the box's overflow further, but the rest
kept the height of what follows, which read as a box that never gets smaller. The overflow is carried on to the
next pages and the content after the box follows it; pdftotext judges the words against Chromium's print of the
same document, which prints the overflow too."""

import re
import subprocess
from collections import Counter

import pytest

from test_render_compare import page_count, render_chromium, render_ours, require

WORDS = 3000  # about six pages of overflow


def body(after):
    text = " ".join(f"word{i}" for i in range(WORDS))
    return f"<div class=box><p>Start of box. {text} End of box.</p></div>{after}"


CASES = {
    "bordered box, a paragraph after": (
        ".box { height: 200px; page-break-after: always; border: 1px solid #888 }",
        "<p>After the box comes this paragraph.</p>"),
    "box, a table after": (".box { height: 10em; break-after: page }",
                           "<table><tr><td>After</td><td>one</td></tr><tr><td>two</td><td>three</td></tr></table>"),
    "box in a section, a heading after": (
        ".box { height: 200px; page-break-after: always } section { margin: 1em 0 }",
        "<h2>After the box</h2><p>More text.</p>"),
    # Without a forced break the box used to fit its page whole and its overflow was drawn below the page, lost.
    "box without a forced break, a paragraph after": (
        ".box { height: 200px; border: 1px solid #888 }", "<p>After the box comes this paragraph.</p>"),
    "box last in the document": (".box { height: 200px }", ""),
}


def words(path):
    """The words pdftotext reads, without punctuation: where Chromium prints two words over each other, pdftotext
    joins them ("text.word618")."""
    text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return re.findall(r"word\d+|[A-Za-z]+", re.sub(r"(?=word\d)", " ", text))


@pytest.mark.parametrize("case", CASES)
def test_a_fixed_height_box_overflowing_by_pages_renders_with_what_follows(qw, tmp_path, case):
    require("pdftotext", "qpdf", "chromium")
    box_css, after = CASES[case]
    css = "body { font-family: 'DejaVu Sans'; font-size: 11pt } " + box_css
    html = body(after)
    if case.startswith("box in a section"):
        html = f"<section>{html}</section>"
    ours = words(render_ours(qw, f"<html><body>{html}</body></html>", css, tmp_path / "ours.pdf"))
    chromium = words(render_chromium(html, css, tmp_path / "chromium.pdf"))
    # Every word of the box, in order, then what follows the box.
    assert [w for w in ours if re.fullmatch(r"word\d+", w)] == [f"word{i}" for i in range(WORDS)]
    following = re.findall(r"[A-Za-z]+", re.sub("<[^>]+>", " ", after))
    # After a forced break what follows starts below the overflow's end. Without one it follows the box's own
    # height, over the overflow's last lines (Chromium lays it over the first ones): only the words count then.
    if "break-after" in box_css:
        assert ours[ours.index("End"):] == ["End", "of", "box"] + following
    # Chromium lays what follows over the overflow; the words are the same.
    assert Counter(ours) == Counter(chromium)


def ink_below(path, page, fraction):
    """Whether page `page` of the PDF has any dark pixel below `fraction` of its height (pdftoppm, grey, 30 dpi)."""
    from PIL import Image
    out = path.with_name(f"{path.stem}-p{page}")
    subprocess.run(["pdftoppm", "-gray", "-r", "30", "-f", str(page), "-l", str(page), "-singlefile", "-png",
                    str(path), str(out)], check=True)
    image = Image.open(f"{out}.png").convert("L")
    below = image.crop((0, int(image.height * fraction), image.width, image.height))
    return below.getextrema()[0] < 128


def test_a_fixed_height_box_that_clips_its_overflow_keeps_it_on_its_page(qw, tmp_path):
    """Clipped, the overflow goes nowhere: the box ends on its page and what follows starts on the next, as
    Chromium prints it (the clipped rest used to be carried over the following pages, shown)."""
    require("pdftotext", "pdftoppm", "qpdf", "chromium")
    css = ("body { font-family: 'DejaVu Sans'; font-size: 11pt } "
           ".box { height: 200px; overflow: hidden; page-break-after: always }")
    html = body("<p>After the box comes this paragraph.</p>")
    ours = render_ours(qw, f"<html><body>{html}</body></html>", css, tmp_path / "ours.pdf")
    chromium = render_chromium(html, css, tmp_path / "chromium.pdf")
    assert page_count(ours) == page_count(chromium) == 2
    for pdf in (ours, chromium):
        second = subprocess.run(["pdftotext", "-f", "2", "-l", "2", str(pdf), "-"], capture_output=True, text=True,
                                check=True).stdout
        assert second.split() == "After the box comes this paragraph.".split()
        # Nothing of the box shows below its 200px on the first page.
        assert not ink_below(pdf, 1, 0.4), pdf
