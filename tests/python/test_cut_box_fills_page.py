"""A box cut between pages (box-decoration-break: slice) ends its first part at the foot of the page area, as
Chromium and WeasyPrint print it: its background and side borders run down to the foot, not to its last line.

- Documents where the cut falls between two children of the box (a callout of short paragraphs, a tinted list,
  a nested pair of tinted boxes, a body wrapper with a background and a heading kept with its paragraph): on
  every page where Chromium's print carries a box's colour down to the page area's foot, ours does too, within a
  pixel at 96 dpi, and the colour starts where Chromium's does. The last child's bottom margin, which collapses
  through the cut edge, adjoins the break and is truncated: it must not leave a gap above the foot.
- A tinted box cut on a page that holds the footnote area of a call inside it stops above that area: no pixel
  of its colour lies below the area's separator.
- qpdf --check is clean and pdftotext finds the same words as in Chromium's print.
"""

import random
import re
import subprocess

import pytest

from test_render_compare import page_count, page_texts, render_chromium, render_ours, require

WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter render "
         "engine layout glyph font kerning break flow box frame river harbour mountain valley winter").split()
PAGE = ("@page { size: A5; margin: 2cm } body { font-family: 'DejaVu Sans'; font-size: 11pt; line-height: 1.4 } ")


def paragraphs(rnd, count, words=12):
    # Two or three lines each at this width: such a paragraph is never cut (orphans and widows 2), so
    # the page ends between two of them.
    return "".join("<p>" + " ".join(rnd.choice(WORDS) for _ in range(words)) + ".</p>" for _ in range(count))


def case_documents():
    rnd = random.Random(32)
    items = "".join("<li>" + " ".join(rnd.choice(WORDS) for _ in range(14)) + "</li>" for _ in range(30))
    return {
        "bordered callout of short paragraphs": (
            paragraphs(random.Random(1), 3) + "<aside>" + paragraphs(random.Random(2), 14, 22) + "</aside>" +
            paragraphs(random.Random(3), 2),
            "aside { border: 2pt solid rgb(200,40,40); background: rgb(250,228,228); padding: 6pt 10pt; "
            "margin: 12pt 0 }",
            {"callout": (250, 228, 228)}),
        "tinted list": (
            paragraphs(rnd, 2) + "<ul>" + items + "</ul>",
            "ul { background: rgb(214,232,250); padding: 6pt 6pt 6pt 24pt } li { margin: 6pt 0 }",
            {"list": (214, 232, 250)}),
        "nested pair of tinted boxes": (
            paragraphs(random.Random(4), 2) + "<section>" + paragraphs(random.Random(5), 2) + "<div class=inner>" +
            paragraphs(random.Random(6), 16) + "</div></section>",
            "section { background: rgb(220,220,248); padding: 8pt } "
            ".inner { background: rgb(248,236,200); padding: 8pt; margin: 10pt 0 }",
            {"outer": (220, 220, 248), "inner": (248, 236, 200)}),
        "body wrapper with a heading kept with its paragraph": (
            "<div class=wrap>" + paragraphs(random.Random(7), 9) + "<h2>Findings</h2>" +
            paragraphs(random.Random(8), 12) + "</div>",
            "body { margin: 0 } .wrap { background: rgb(228,242,220); padding: 10pt } h2 { break-after: avoid }",
            {"wrapper": (228, 242, 220)}),
    }


CASES = case_documents()


def colour_rows(pdf, colours, tmp_path, prefix):
    """{(page, name): (top, bottom)} of the rows of the 96 dpi image holding at least 20 pixels of each colour
    (bottom exclusive); a pixel belongs to a colour when each channel is within 8 of it."""
    import numpy as np
    from PIL import Image

    subprocess.run(["pdftoppm", "-r", "96", "-png", str(pdf), str(tmp_path / prefix)], check=True)
    found = {}
    for png in sorted(tmp_path.glob(prefix + "-*.png")):
        page = int(png.stem.rsplit("-", 1)[1])
        pixels = np.asarray(Image.open(png).convert("RGB")).astype(int)
        for name, colour in colours.items():
            rows = np.nonzero(((np.abs(pixels - np.array(colour)) <= 8).all(axis=2)).sum(axis=1) >= 20)[0]
            if len(rows):
                found[(page, name)] = (int(rows.min()), int(rows.max()) + 1)
    return found


def words(pdf):
    return re.findall(r"\w+", " ".join(page_texts(pdf)))


@pytest.mark.parametrize("label", list(CASES))
def test_first_part_of_a_cut_box_reaches_the_page_foot_like_chromium(qw, tmp_path, label):
    require("chromium", "pdftoppm", "pdftotext", "qpdf", "pdfinfo")
    body, css, colours = CASES[label]
    css = PAGE + css
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    chromium = render_chromium(body, css, tmp_path / "chromium.pdf")
    assert words(ours) == words(chromium)
    assert page_count(ours) == page_count(chromium)
    mine = colour_rows(ours, colours, tmp_path, "ours")
    reference = colour_rows(chromium, colours, tmp_path, "chromium")
    # The page area's foot: the lowest coloured row of any page of Chromium's print.
    foot = max(bottom for _, bottom in reference.values())
    cut = {key: rows for key, rows in reference.items() if rows[1] >= foot - 1}
    assert any(page == 1 for page, _ in cut), "the document cuts its box at the end of page one"
    for key, (top, bottom) in cut.items():
        assert key in mine, (label, key, "missing")
        assert abs(mine[key][1] - bottom) <= 1, (label, key, "ends at", mine[key], "Chromium", (top, bottom))
        assert abs(mine[key][0] - top) <= 2, (label, key, "starts at", mine[key], "Chromium", (top, bottom))


def test_cut_box_stops_above_the_footnote_area_of_its_calls(qw, tmp_path):
    require("pdftoppm", "qpdf")
    import numpy as np
    from PIL import Image

    rnd = random.Random(5)
    note = ("<span class=fn>A footnote that explains the point at some length, so that it takes two lines of the "
            "area at the foot of the page.</span>")
    body = ("<div class=box>" + paragraphs(rnd, 9) + "<p>" + " ".join(rnd.choice(WORDS) for _ in range(12)) + note +
            " and the sentence goes on.</p>" + paragraphs(rnd, 12) + "</div>")
    css = PAGE + (".box { background: rgb(214,232,250); padding: 6pt } .fn { float: footnote } "
                  "@page { @footnote { border-top: 1pt solid black } }")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    assert "the sentence goes on" in " ".join(" ".join(page_texts(ours)).split())
    subprocess.run(["pdftoppm", "-r", "96", "-png", str(ours), str(tmp_path / "p")], check=True)
    checked = 0
    for png in sorted(tmp_path.glob("p-*.png")):
        pixels = np.asarray(Image.open(png).convert("RGB")).astype(int)
        # The separator: a row dark across most of the area's width.
        separator = np.nonzero(((pixels < 80).all(axis=2)).sum(axis=1) >= 200)[0]
        if not len(separator):
            continue
        tinted = np.nonzero(((np.abs(pixels - np.array((214, 232, 250))) <= 8).all(axis=2)).sum(axis=1) >= 20)[0]
        assert len(tinted), "the box is cut on the page of the note"
        assert tinted.max() < separator.min(), (png.name, int(tinted.max()), int(separator.min()))
        # And it still reaches down close to the area (within a line), not stopping at an early line.
        assert separator.min() - tinted.max() <= 24, (png.name, int(tinted.max()), int(separator.min()))
        checked += 1
    assert checked == 1, "one page holds the footnote area"
