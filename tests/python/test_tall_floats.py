"""Floats and absolutely positioned boxes taller than a page, and floats inside a block that runs over several
pages, judged by outside tools against headless Chromium's print (and WeasyPrint's page count).

- A float (left or right) or a statically placed absolute box around 40 paragraphs continues on the next pages:
  every paragraph's marker word appears exactly once in pdftotext's output of our PDF, as in Chromium's, and the
  page count is at most one more than the larger of Chromium's and WeasyPrint's.
- A 40% right float inside a long body stays where it stands in the flow: its words lie on the page Chromium puts
  them on, on the right half, level with the paragraph in front of which it stands (pdftotext -bbox).
- A float that does not fit the room left on a page is cut where the page ends, as Chromium and WeasyPrint cut it;
  with break-inside: avoid it moves whole to the next page, as in Chromium.
- A box that holds its floats, with a float beside each of its many short paragraphs, ends below the last of them
  or below its lowest float, however many pages it was cut across (pdftotext -bbox).
"""

import random
import re
import subprocess
from html import unescape

import pytest

from test_render_compare import page_count, page_texts, render_chromium, render_ours, render_weasyprint, require

WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter render "
         "engine layout glyph font kerning break flow box frame river").split()

CSS = ("@page { size: A5; margin: 15mm } body { margin: 8px; font-family: 'DejaVu Sans'; font-size: 11px; "
       "line-height: 15px } p { margin: 0 0 6px }")


def paragraphs(prefix, count, seed=4, words=39):
    rnd = random.Random(seed)
    return "".join(f"<p>{prefix}{i} " + " ".join(rnd.choice(WORDS) for _ in range(words)) + "</p>"
                   for i in range(count))


def marker_counts(texts, prefix, count):
    text = " ".join(texts)
    return [len(re.findall(rf"\b{prefix}{i}\b", text)) for i in range(count)]


def word_boxes(path):
    """(page index, xMin, yMin, xMax, page width) of every word, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    boxes = {}
    page = -1
    width = 0.0
    for line in out.splitlines():
        if m := re.search(r'<page width="([\d.]+)"', line):
            page += 1
            width = float(m.group(1))
        elif m := re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>',
                            line):
            boxes.setdefault(unescape(m.group(4)), []).append(
                (page, float(m.group(1)), float(m.group(2)), float(m.group(3)), width))
    return boxes


TALL = [
    ("tall left float", "<div style='float:left;width:100%'>{}</div>"),
    ("tall right float", "<div style='float:right;width:100%'>{}</div>"),
    ("tall absolute box", "<div style='position:absolute'>{}</div>"),
    ("tall shrink-to-fit float after text", "<p>Before the float.</p><div style='float:right'>{}</div>"),
    # Each paragraph in a full-width float of its own, one below another: the body holds nothing but floats, and
    # is cut after those that stay on the page (it used to be placed whole, every float below the page lost).
    ("full-width floats one below another",
     lambda paras: "".join(f"<div style='float:left;width:100%'>{p}</div>" for p in re.findall(r"<p>.*?</p>", paras))),
]


@pytest.mark.parametrize("label,shape", TALL, ids=[c[0] for c in TALL])
def test_tall_out_of_flow_box_continues_on_next_pages(qw, tmp_path, label, shape):
    require("qpdf", "pdftotext", "pdfinfo", "chromium", "weasyprint")
    body = shape(paragraphs("para", 40)) if callable(shape) else shape.format(paragraphs("para", 40))
    ours = render_ours(qw, body, CSS, tmp_path / "ours.pdf")
    chromium = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    weasy = render_weasyprint(body, CSS, tmp_path / "weasy.pdf")
    expected = marker_counts(page_texts(chromium), "para", 40)
    assert expected == [1] * 40, "Chromium's print lost paragraphs itself"
    assert marker_counts(page_texts(ours), "para", 40) == expected
    assert page_count(ours) <= max(page_count(chromium), page_count(weasy)) + 1


# A 40% right float of three paragraphs, standing after three paragraphs of a body that runs over several pages.
BESIDE = (paragraphs("lead", 3, seed=1) + "<div style='float:right;width:40%'>" + paragraphs("side", 3, seed=2, words=20)
          + "</div>" + paragraphs("para", 30, seed=3))
# Ten paragraphs fill most of the first page; the float after them is half a page tall and does not fit there:
# it is cut where the page ends, as a block is, or, when it avoids breaks inside, moves whole to the next page.
def late_float(style):
    return (paragraphs("lead", 10, seed=1) + f"<div style='float:right;width:40%;{style}'>"
            + paragraphs("side", 4, seed=2, words=25) + "</div>" + paragraphs("para", 20, seed=3))


# The same float behind a heading kept with what follows it: the heading stays on the page where the float
# begins, in front of it, as in Chromium, instead of moving on and leaving the float above it.
# Eight paragraphs leave room for the heading and the float's first lines; after ten the heading, the float and
# the long paragraph it must stay with move on together, the float below the heading.
def after_heading(leads):
    return (paragraphs("lead", leads, seed=1) + "<h2 style='break-after:avoid'>Heading</h2>"
            "<div style='float:right;width:40%'>" + paragraphs("side", 4, seed=2, words=25) + "</div>"
            + paragraphs("para", 1, seed=3, words=200) + paragraphs("tail", 10, seed=5))


LONG_BODY = [("beside its paragraphs", BESIDE, "beside"),
             ("cut where the page ends", late_float(""), "cut"),
             ("moved whole to the next page", late_float("break-inside:avoid"), "moved"),
             ("cut behind a heading kept with it", after_heading(8), "heading"),
             ("moved with a heading kept with it", after_heading(10), "heading")]


@pytest.mark.parametrize("label,body,kind", LONG_BODY, ids=[c[0] for c in LONG_BODY])
def test_float_in_long_body_stays_where_it_stands(qw, tmp_path, label, body, kind):
    require("qpdf", "pdftotext", "pdfinfo", "chromium", "weasyprint")
    ours = render_ours(qw, body, CSS, tmp_path / "ours.pdf")
    chromium = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    weasy = render_weasyprint(body, CSS, tmp_path / "weasy.pdf")
    got, want = word_boxes(ours), word_boxes(chromium)
    # Counted as words: pdftotext's running text joins the words of boxes that overlap (lines beside floats are
    # not shortened yet).
    for prefix in ("lead", "side", "para", "tail"):
        for i in range(body.count(f"<p>{prefix}")):
            assert len(got.get(f"{prefix}{i}", [])) == len(want.get(f"{prefix}{i}", [])) == 1, f"{prefix}{i}"
    assert page_count(ours) <= max(page_count(chromium), page_count(weasy)) + 1
    sides = sorted(w for w in want if re.fullmatch(r"side\d+", w))
    for word in sides:
        (page, x0, y0, x1, width), = got[word]
        (want_page, want_x0, want_y0, _, want_width), = want[word]
        assert page == want_page, f"{word} on page {page + 1}, Chromium's on {want_page + 1}"
        # On the right side of the page, as a 40% box: it starts past the middle, not as a narrow column at the edge.
        assert x0 > 0.5 * width and abs(x0 / width - want_x0 / want_width) < 0.05, (word, x0, want_x0)
        # Within a few lines of where Chromium puts it (the fonts' line boxes differ slightly).
        assert abs(y0 - want_y0) < 45, (word, y0, want_y0)
    pages = [got[w][0][0] for w in sides]
    if kind == "beside":
        # All on the page where it stands, level with the paragraph in front of which it stands.
        (page, _, y_lead, _, _), = got["para0"]
        assert pages == [page] * len(sides) and abs(got["side0"][0][2] - y_lead) < 20
    elif kind == "heading":
        (heading_page, _, heading_y, _, _), = got["Heading"]
        assert heading_page == want["Heading"][0][0] == pages[0] and heading_y < got["side0"][0][2], got["Heading"]
        assert abs(got["side0"][0][2] - want["side0"][0][2]) < 3, (got["side0"], want["side0"])
    elif kind == "cut":
        # Begun beside the last lines of the first page, continued at the top of the next.
        assert pages[0] == got["lead9"][0][0] and pages[-1] == pages[0] + 1
    else:
        # Whole at the top of the next page.
        assert pages == [got["lead9"][0][0] + 1] * len(sides) and got["side0"][0][2] < 100


# (label, index of the 400px float among 300, whether the box ends at that float's bottom)
FLOATS_BESIDE_LINES = [
    ("tall last float", 299, True),
    ("tall float early", 150, False),
]


@pytest.mark.parametrize("label,tall_at,ends_at_float", FLOATS_BESIDE_LINES, ids=[c[0] for c in FLOATS_BESIDE_LINES])
def test_box_of_floats_beside_lines_ends_below_its_last_content(qw, tmp_path, label, tall_at, ends_at_float):
    """300 short paragraphs with a 30% left float in front of each inside an overflow:hidden box (it holds its
    floats), then END. The box is cut on every page, and the layout of each rest takes what the floats still
    ahead of it reach from its box's layout; END must follow directly below the box's lowest content on the page
    of the last paragraph: below the 400px float where it is the last, else below the last paragraph and the
    floats beside it."""
    require("pdftotext")
    body = "".join(f"<div style='float:left;width:30%;height:{400 if i == tall_at else 20 + (i * 37) % 60}px'>"
                   f"f{i}</div><p>para{i} short text here</p>" for i in range(300))
    pdf = render_ours(qw, f"<div style='overflow:hidden'>{body}</div><p>END</p>", CSS, tmp_path / "ours.pdf")
    got = word_boxes(pdf)
    (end_page, _, end_y, _, _), = got["END"]
    (last_page, _, last_y, _, _), = got["para299"]
    assert end_page == last_page, (end_page, last_page)
    if ends_at_float:
        (float_page, _, float_y, _, _), = got[f"f{tall_at}"]
        # 400px is 300pt; the float's word sits at its top, as END sits at the top of its line.
        assert float_page == end_page and 299 <= end_y - float_y <= 310, (float_y, end_y)
    else:
        # Below the last paragraph and the floats beside it (at most 80px, 60pt, tall).
        assert 15 <= end_y - last_y <= 61, (last_y, end_y)
