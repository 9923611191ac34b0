"""Page breaks forced inside a box with columns: each part between two breaks is poured into the columns of its
own pages (balanced, or filled column by column under column-fill auto), every paragraph prints once and in order.

The same parts written as separate boxes, each after the first starting a page, are the judge: the text of every
page must be the same. Headless Chromium's print ignores a page break forced inside a box with columns, so its page
count is taken from the separate boxes too."""

import pytest

from test_render_compare import page_count, page_texts, render_chromium, render_ours, require

COUNT = 240
EVERY = 40  # break-before: page on every 40th paragraph: six parts, each longer than a page's columns
CSS = ("@page { size: 420px 560px; margin: 30px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 11px } "
       ".mc { columns: %d; column-gap: 12px; column-fill: %s } p { margin: 0 0 4px }")


def paragraph(i):
    return f"<p>Paragraph {i:03d} of the box, a few words long to wrap a line or two in a column.</p>"


def one_box():
    return "<div class='mc'>" + "".join(
        paragraph(i).replace("<p>", "<p style='break-before: page'>") if i and i % EVERY == 0 else paragraph(i)
        for i in range(COUNT)) + "</div>"


def separate_boxes():
    opening = {True: "<div class='mc' style='break-before: page'>", False: "<div class='mc'>"}
    return "".join(opening[start > 0] + "".join(paragraph(i) for i in range(start, start + EVERY)) + "</div>"
                   for start in range(0, COUNT, EVERY))


def numbers(text):
    return [int(word) for word in text.split() if word.isdigit() and len(word) == 3]


CASES = [(2, "balance"), (3, "balance"), (2, "auto"), (3, "auto")]


@pytest.mark.parametrize("columns, fill", CASES, ids=[f"{c} columns, {f}" for c, f in CASES])
def test_parts_between_forced_breaks_fill_their_own_pages(qw, tmp_path, columns, fill):
    require("pdftotext", "qpdf", "pdfinfo")
    css = CSS % (columns, fill)
    ours = render_ours(qw, one_box(), css, tmp_path / "one.pdf")
    judge = render_ours(qw, separate_boxes(), css, tmp_path / "separate.pdf")
    pages = page_texts(ours)
    # Every part is longer than one page's columns and starts a page of its own.
    assert len(pages) >= 2 * (COUNT // EVERY)
    assert sorted(n for page in pages for n in numbers(page)) == list(range(COUNT))
    # In order page by page: a page's paragraphs are a run that follows the page before's.
    last = -1
    for page in pages:
        seen = sorted(numbers(page))
        assert seen, "a page without paragraphs"
        assert seen == list(range(seen[0], seen[-1] + 1)) and seen[0] == last + 1
        last = seen[-1]
    # A part starts its first page: the paragraph after a forced break opens the page.
    starts = {sorted(numbers(page))[0] for page in pages}
    assert set(range(0, COUNT, EVERY)) <= starts
    assert pages == page_texts(judge)


@pytest.mark.parametrize("columns, fill", [(2, "balance"), (3, "auto")], ids=["2 balance", "3 auto"])
def test_page_count_equals_chromiums_for_the_parts_as_boxes(qw, tmp_path, columns, fill):
    require("pdfinfo", "qpdf")
    css = CSS % (columns, fill)
    ours = render_ours(qw, one_box(), css, tmp_path / "ours.pdf")
    chromium = render_chromium(separate_boxes(), css, tmp_path / "chromium.pdf")
    assert abs(page_count(ours) - page_count(chromium)) <= 1
