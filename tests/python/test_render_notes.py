"""Footnotes and first letters through PdfEngine.render_pdf: pdftotext reads the calls and the page-foot bodies per
page, WeasyPrint (when installed) says on which pages a footnote-heavy document puts them, pdftotext -bbox shows
the notes of flex and grid items set below those items, and headless Chromium's print (when installed) is the
judge of ::first-letter, initial-letter and ::first-line in pdftoppm images."""

import re
import subprocess
from collections import Counter
from pathlib import Path

import pytest

from bounded import assert_bounded, render_growth_seconds
from reference_render import weasyprint_pdf
from test_render_compare import render_ours, require, render_chromium, document
from test_sliced_content import render_with_log

CSS = ("@page { size: 480px 360px; margin: 24px } body { margin: 0; font-family: 'DejaVu Sans'; "
       "font-size: 12px; line-height: 18px } p { margin: 0 0 6px 0 } .f { float: footnote }")


def page_count(pdf):
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def page_text(pdf, n, layout=False):
    args = ["pdftotext", "-f", str(n), "-l", str(n)] + (["-layout"] if layout else []) + [str(pdf), "-"]
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def lines_of(pdf, n=1):
    return [line.strip() for line in page_text(pdf, n, layout=True).splitlines() if line.strip()]


@pytest.mark.parametrize("extra, call, marker", [
    ("", "1", "1. "),
    (".f::footnote-call { content: '*' } .f::footnote-marker { content: '* ' }", "*", "* "),
    (".f::footnote-call { content: counter(footnote, lower-alpha); text-transform: uppercase }", "A", "1. "),
    (".f::footnote-call { content: '' }", "1", "1. "),
], ids=["number", "asterisk", "upper-alpha call", "empty call content"])
def test_footnote_leaves_its_call_and_goes_to_the_page_foot(qw, tmp_path, extra, call, marker):
    require("pdftotext", "qpdf")
    body = "<p>Text<span class='f'>Note body</span> more.</p><p>Last line of the body.</p>"
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", CSS + extra, tmp_path / "out.pdf")
    lines = lines_of(pdf)
    # The call stays in the text; the body leaves it and stands once, after everything in the flow.
    assert lines[0] == f"Text{call} more."
    assert lines[-1] == f"{marker}Note body"
    assert sum("Note body" in line for line in lines) == 1
    assert lines.index("Last line of the body.") < len(lines) - 1


def test_calls_in_list_items_inline_boxes_and_nested_elements_keep_their_footnotes(qw, tmp_path):
    require("pdftotext", "qpdf")
    body = ("<ul><li>Item text<span class='f'>List note</span> after.</li></ul>"
            "<p>A <span style='background: yellow; padding: 2px'>boxed<span class='f'>Band note</span> words</span>"
            " end.</p>"
            "<p>An <span style='display: inline-block; background: #cfc'>inline block<span class='f'>Block note"
            "</span></span> end.</p>"
            "<div>Div <b>bold<span class='f'><b>Bold</b> child note</span></b> x</div>")
    pdf = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "out.pdf")
    lines = lines_of(pdf)
    assert lines[-4:] == ["1. List note", "2. Band note", "3. Block note", "4. Bold child note"]
    assert "boxed2 words end." in " ".join(lines)


def calls_and_notes(pdf):
    """Per page: the paragraph numbers whose calls stand on it and the footnote numbers whose bodies do."""
    out = []
    for n in range(1, page_count(pdf) + 1):
        text = page_text(pdf, n)
        out.append(([int(m) for m in re.findall(r"Paragraph (\d+)", text)],
                    [int(m) for m in re.findall(r"Note number (\d+)", text)]))
    return out


def test_footnote_heavy_document_puts_each_body_on_the_pages_weasyprint_does(qw, tmp_path):
    require("pdftotext", "qpdf")
    body = "".join(f"<p>Paragraph {i} lorem ipsum dolor sit amet<span class='f'>Note number {i}</span> and the rest "
                   "of the sentence.</p>" for i in range(1, 41))
    ours = calls_and_notes(render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf"))
    seen = [n for _, notes in ours for n in notes]
    assert sorted(seen) == list(range(1, 41))  # every body once
    for page, (calls, notes) in enumerate(ours):
        for n in notes:  # on its call's page or the next
            assert n in calls or (page > 0 and n in ours[page - 1][0]), (page + 1, n)
    html = tmp_path / "wp.html"
    html.write_text(document(body, CSS))
    weasyprint_pdf(html, tmp_path / "wp.pdf")
    assert ours == calls_and_notes(tmp_path / "wp.pdf")


def page_words(pdf):
    """Per page: (word, (x0, y0, x1, y1)) for every word pdftotext -bbox reads."""
    out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    word = re.compile(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>')
    return [[(m[4], tuple(float(v) for v in m[:4])) for m in word.findall(page)] for page in out.split("<page ")[1:]]


def note_items(count, notes_each=1, words=1):
    return "".join(f"<p>Item{i:03d} text" + " lorem ipsum dolor" * words
                   + "".join(f"<span class='f'>Note{(i - 1) * notes_each + j + 1:03d} body</span>"
                             for j in range(notes_each)) + " goes on.</p>" for i in range(1, count + 1))


# Flex columns whose items call footnotes, longer than an A5 page: one note per item, the column inside a bordered
# box, with a gap, two notes per item, and items long enough to be cut between pages; a row of a long item beside
# a short one, whose rest fits the next page by its height but not with its notes; wrapping rows of one and of two
# items a line, and grids of one and of two columns, whose lines fit by their height but not with their notes; a
# wrapping row whose lines would share the page's room (the default align-content) and a reversed column, whose
# items would start at the page's foot, if the part on a page took the page's room as its height.
FLEX_NOTES = [
    ("one note per item", "<div class='col'>{}</div>", note_items(60), 60, 60),
    ("nested in a box", "<div style='border: 1px solid'><div class='col'>{}</div></div>", note_items(60), 60, 60),
    ("with a gap", "<p>Before</p><div class='col' style='gap: 6px'>{}</div>", note_items(60), 60, 60),
    ("two notes per item", "<div class='col'>{}</div>", note_items(40, notes_each=2), 40, 80),
    ("items cut between pages", "<div class='col'>{}</div>", note_items(12, words=20), 12, 12),
    ("row beside a sidebar", "<div style='display: flex'><div>{}</div><div>Side</div></div>", note_items(60), 60, 60),
    ("wrapping row, one item a line", "<div class='wrap'>{}</div>", note_items(60), 60, 60),
    ("wrapping row, two items a line", "<div class='wrap half'>{}</div>", note_items(60), 60, 60),
    ("wrapping row, lines not stretched", "<div class='wrap half' style='align-content: normal'>{}</div>",
     note_items(60), 60, 60),
    ("reversed column", "<div style='display: flex; flex-direction: column-reverse'>{}</div>", note_items(60), 60, 60),
    ("grid of one column", "<div style='display: grid'>{}</div>", note_items(60), 60, 60),
    ("grid of two columns", "<div style='display: grid; grid-template-columns: 1fr 1fr'>{}</div>", note_items(60),
     60, 60),
]


@pytest.mark.parametrize("shape, body, items, item_count, note_count", FLEX_NOTES,
                         ids=[case[0] for case in FLEX_NOTES])
def test_footnotes_called_from_flex_items_are_set_below_them(qw, tmp_path, shape, body, items, item_count,
                                                             note_count):
    """Each page holds the part of the container whose notes fit below it: every item and every note is printed
    once, and no note's words lie over an item's."""
    require("pdftotext", "qpdf")
    css = ("@page { size: A5; margin: 15mm } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 11px } "
           "p { margin: 0 0 4px 0 } .f { float: footnote } .col { display: flex; flex-direction: column } "
           ".wrap { display: flex; flex-wrap: wrap; align-content: flex-start } .wrap > p { width: 100% } "
           ".half > p { width: 45% }")
    pdf = render_ours(qw, f"<html><body>{body.format(items)}</body></html>", css, tmp_path / "out.pdf")
    pages = page_words(pdf)
    printed = Counter(w for page in pages for w, _ in page)
    for name, count in (("Item", item_count), ("Note", note_count)):
        for n in range(1, count + 1):
            assert printed[f"{name}{n:03d}"] == 1, (f"{name}{n:03d}", printed[f"{name}{n:03d}"])
    for number, page in enumerate(pages, 1):
        # A note's line is its marker ("7."), its name and "body"; every other word belongs to an item.
        of_note = [w.startswith("Note") or w == "body" or re.fullmatch(r"\d+\.", w) is not None for w, _ in page]
        notes = [word for word, note in zip(page, of_note) if note]
        for item, box in (word for word, note in zip(page, of_note) if not note):
            for note, other in notes:
                assert not (other[0] < box[2] and box[0] < other[2] and other[1] < box[3] and box[1] < other[3]), \
                    (number, item, note)


def test_one_hundred_thousand_footnote_calls_stay_bounded():
    assert_bounded(
        f"sys.path.insert(0, {str(Path(__file__).parent)!r})\n"
        "from engine_options import new_engine\n"
        "body = '<p>' + 'w<span class=f>n</span> ' * 100 + '</p>'\n"
        "html = '<html><body>' + body * 1000 + '</body></html>'\n"
        "engine = new_engine(qw)\n",
        "pdf = bytes(qw._dispatch(engine, 'PdfEngine.render_pdf', (html, '.f { float: footnote }', None)))\n"
        "assert pdf.startswith(b'%PDF')\n",
        # About 11 s of CPU time here: the cap guards against a runaway on a machine several times slower.
        memory_mb=1600, cpu_seconds=150)



TALL_CSS = ("@page { size: 105mm 148mm; margin: 10mm } body { font-family: 'DejaVu Sans'; font-size: 10pt } "
            ".fn { float: footnote } .big { display: block; height: 200mm; overflow: hidden; background: #ccc }")
TALL_NOTE = " ".join(f"n{i:03d}" for i in range(900))
SHORTER_NOTE = " ".join(f"n{i:03d}" for i in range(800))
# A note three pages tall; a shorter one followed by a short note called in the next paragraph, on the page where
# the tall note ends (the tall note's rest comes first there, above it); a note holding a box taller than the page.
TALL_NOTES = [
    ("one tall note", f"<p>b000 b001<span class='fn'>{TALL_NOTE}</span> b002 b003.</p><p>b004 b005</p>", None),
    ("tall note, then a short one",
     f"<p>b000 b001<span class='fn'>{SHORTER_NOTE}</span> b002 b003.</p>"
     "<p>b004<span class='fn'>s000 s001</span> b005</p>" + "".join(f"<p>b{i:03d}</p>" for i in range(6, 40)), None),
    ("box taller than the page",
     "<p>b000 b001<span class='fn'>n000 <span class='big'>n001</span></span> b002 b003.</p><p>b004 b005</p>",
     "span.big"),
]


@pytest.mark.parametrize("label, body, lost", TALL_NOTES, ids=[case[0] for case in TALL_NOTES])
def test_a_note_taller_than_the_page_goes_on_over_the_next_pages(qw, tmp_path, label, body, lost):
    """Every word of the body and of the notes is printed once and in reading order (page, then top to bottom);
    the note starts on its call's page, under the call's line; a box no page can hold is named in one loss
    record."""
    require("pdftotext", "qpdf")
    pdf, losses = render_with_log(qw, f"<html><body>{body}</body></html>", TALL_CSS, tmp_path)
    # Words in reading order: page, then line top, then left edge; a call's number and a full stop stick to their
    # word ("b0011", "b003.").
    placed = sorted((page, round(box[1]), box[0], found[0])
                    for page, words in enumerate(page_words(pdf), 1) for word, box in words
                    if (found := re.match(r"[bns]\d{3}", word)))
    order = [word for *_, word in placed]
    page_of = {word: page for page, _, _, word in placed}
    expected_body = sorted(set(re.findall(r"b\d{3}", body)))
    expected_notes = re.findall(r"[ns]\d{3}", body)
    if lost:
        expected_notes = expected_notes[:2]  # the box's own text, at its top, is drawn; nothing after it
    assert Counter(order) == Counter(expected_body + expected_notes)
    assert [w for w in order if w[0] == "b"] == expected_body
    assert [w for w in order if w[0] != "b"] == expected_notes
    # The note starts on its call's page, below the call's line.
    assert page_of["n000"] == page_of["b001"]
    call_top = next(top for page, top, _, word in placed if word == "b001")
    assert next(top for page, top, _, word in placed if word == "n000") > call_top
    if lost:
        assert [(r["code"], r.get("element"), r["page"]) for r in losses] == [("CONTENT_BEYOND_PAGE", lost, 1)]
    else:
        assert losses == []
        assert page_of[expected_notes[-1]] > page_of["n000"]
    if "s000" in page_of:
        assert page_of["s000"] == page_of["b004"] == page_of["n799"]


def test_many_tall_notes_cost_linear_time():
    """Notes of about two pages each, one per paragraph: four times as many cost about four times the time."""
    make = ('note = " ".join(f"w{k}" for k in range(500))\n'
            'html = "<html><body>" + "".join(f"<p>Call {i}<span class=fn>{note}</span> after.</p>" '
            'for i in range(n)) + "</body></html>"')
    small, large = render_growth_seconds(make, TALL_CSS, 100, runs=2)
    assert large <= 8 * max(small, 0.05), (small, large)


# Long boxes on small pages, every paragraph calling a footnote. A box cut on every page looks for the first
# footnote of its first child with some (a note whose policy is line cuts the box before the note's line), and
# used to copy every footnote of that child to read the first; a single-line flex row moves its items into new
# fragments on every page, and its index of the items with footnotes copied every footnote of every item to see
# whether it had any, while holding on to the items, which made the row clone every item it cut.
NOTE_PARAGRAPHS = '"".join(f"<p>word {i}<span class=fn>note {i}</span></p>" for i in range(n))'
EVERY_ITEM_NOTED = [
    ("paragraphs three boxes deep",
     f'html = "<section><div><article>" + {NOTE_PARAGRAPHS} + "</article></div></section>"', 1000),
    ("flex row of two columns of paragraphs",
     f'column = {NOTE_PARAGRAPHS}\n'
     'html = "<div><div style=\'display: flex\'><div>" + column + "</div><div>" + column + "</div></div></div>"', 300),
]


@pytest.mark.parametrize("label, make, n", EVERY_ITEM_NOTED, ids=[case[0] for case in EVERY_ITEM_NOTED])
def test_a_footnote_in_every_paragraph_of_a_long_box_costs_linear_time(label, make, n):
    """Four times the paragraphs cost about four times the time (best of three, the sizes taking turns)."""
    css = "@page { size: 240pt 200pt; margin: 10pt } body { font-size: 10pt } .fn { float: footnote }"
    small, large = render_growth_seconds(make, css, n)
    assert large <= 8 * max(small, 0.05), (label, small, large)

FIRST = ("<p class='a'>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
         "labore et dolore magna aliqua. Ut enim ad minim veniam.</p>"
         "<p class='b'>Drop caps lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.</p>"
         "<p class='c'>First line lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore.</p>")
FIRST_CSS = ("@page { size: 480px 400px; margin: 24px } body { margin: 0; font-family: 'DejaVu Sans'; "
             "font-size: 12px; line-height: 18px } p { margin: 0 0 12px 0 } "
             ".a::first-letter { font-size: 40px; color: red } .b::first-letter { initial-letter: 3; color: blue }"
             " .c::first-line { color: rgb(0, 160, 0); text-transform: uppercase }")


def colour_box(png, rgb, tolerance=60):
    from PIL import Image
    image = Image.open(png).convert("RGB")
    xs, ys = [], []
    pixels = image.load()
    for y in range(image.height):
        for x in range(image.width):
            if sum(abs(a - b) for a, b in zip(pixels[x, y], rgb)) <= tolerance:
                xs.append(x)
                ys.append(y)
    assert xs, rgb
    return min(xs), min(ys), max(xs), max(ys)


def first_page_images(qw, body, css, tmp_path, dpi):
    """Renders body with css here and in Chromium; the first page of each at dpi as RGB images (PNGs ours-1.png
    and chromium-1.png stay in tmp_path)."""
    from PIL import Image
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    images = {}
    for name, pdf in (("ours", ours), ("chromium", theirs)):
        subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-png", str(pdf), str(tmp_path / name)],
                       check=True)
        images[name] = Image.open(tmp_path / f"{name}-1.png").convert("RGB")
    return images

# Drop caps on a paragraph with a ::first-line style: the first line keeps its own style beside the letter, the
# letter inherits from it, and the lines the letter spans stay narrowed.
BOTH = ("<p class='d'>Sunk lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
        "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.</p>"
        "<p class='e'>Raised lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua.</p>")
BOTH_CSS = ("@page { size: 480px 400px; margin: 24px } body { margin: 0; font-family: 'DejaVu Sans'; "
            "font-size: 12px; line-height: 18px } p { margin: 0 0 12px 0 } "
            ".d::first-letter { initial-letter: 3; color: blue } .d::first-line { color: rgb(0, 160, 0); "
            "font-weight: bold } .e::first-letter { font-size: 40px; color: red } "
            ".e::first-line { color: rgb(0, 160, 0); text-transform: uppercase }")


@pytest.mark.parametrize("body, css, lines, words, joined", [
    # The upper-cased first line, the lines after it as written; the letters leave no gap in the words.
    (FIRST, FIRST_CSS, ["FIRST LINE LOREM", "\nelit, sed do eiusmod tempor incididunt ut labore."],
     ("orem", "rop", "sed"), ("Lorem ipsum", "Drop caps")),
    (BOTH, BOTH_CSS, ["AISED LOREM IPSUM DOLOR SIT AMET", "\nelit, sed do eiusmod tempor incididunt ut labore et dolore"],
     ("unk", "AISED", "sed", "labore"), ()),
])
def test_first_letter_initial_letter_and_first_line_match_chromium(qw, tmp_path, body, css, lines, words, joined):
    require("chromium", "pdftoppm", "qpdf", "pdftotext")
    ours = render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf")
    text = page_text(ours, 1)
    for line in lines:
        assert line in text, (line, text)
    for words_across_lines in joined:
        assert words_across_lines in text.replace("\n", ""), words_across_lines
    theirs = render_chromium(body, css, tmp_path / "chromium.pdf")
    boxes = {}
    for name, pdf in (("ours", ours), ("chromium", theirs)):
        subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", str(pdf), str(tmp_path / name)],
                       check=True)
        png = tmp_path / f"{name}-1.png"
        boxes[name] = {colour: colour_box(png, rgb) for colour, rgb in
                       (("red", (255, 0, 0)), ("blue", (0, 0, 255)), ("green", (0, 160, 0)))}
    ours_boxes, reference = boxes["ours"], boxes["chromium"]
    # The 40px letter (and the taller first line it makes), the capital sunk over three lines with the text beside
    # it, and the styled first line: each coloured box within a few pixels of Chromium's (antialiased edges of
    # the large glyphs differ by up to three pixels).
    for colour in ("red", "blue", "green"):
        assert max(abs(a - b) for a, b in zip(ours_boxes[colour], reference[colour])) <= 3, \
            (colour, ours_boxes[colour], reference[colour])
    # The words beside the letters (and below a sunk one) start where Chromium starts them.
    pattern = r'xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>(' + "|".join(words) + ")<"
    def word_boxes(pdf):
        out = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
        found = {}
        for x, y, w in re.findall(pattern, out):
            found.setdefault(w, (float(x), float(y)))
        return found
    mine, theirs = word_boxes(ours), word_boxes(theirs)
    for word in words:
        assert abs(mine[word][0] - theirs[word][0]) <= 1 and abs(mine[word][1] - theirs[word][1]) <= 1, \
            (word, mine.get(word), theirs.get(word))


SVG_REFERENCES = (
    "<svg width='0' height='0'><defs><clipPath id='c:1'><circle cx='50' cy='50' r='50'></circle></clipPath>"
    "<mask id='m.x' width='50%' height='1\"0'><rect width='50' height='100' fill='white'></rect></mask>"
    "<filter id='f'><feGaussianBlur stdDeviation='3'></feGaussianBlur><feDropShadow dx='2' dy='2'></feDropShadow>"
    "</filter></defs></svg>"
    "<div style='width: 100px; height: 100px; background: red; clip-path: url(\"#c:1\")'></div>"
    "<div style='width: 100px; height: 100px; background: blue; mask-image: url(\"#m.x\")'></div>"
    "<div style='width: 100px; height: 100px; background: green; filter: url(#f) blur(1px)'>text</div>")


def test_svg_references_render_cleanly(qw, tmp_path):
    require("qpdf", "pdftotext", "pdfimages")
    pdf = render_ours(qw, f"<html><body><p>before</p>{SVG_REFERENCES}</body></html>", CSS, tmp_path / "refs.pdf")
    assert "before" in page_text(pdf, 1)
    # The filtered box, its text included, is drawn through its filter: a picture with its soft mask on each page
    # it reaches.
    listed = subprocess.run(["pdfimages", "-list", str(pdf)], capture_output=True, text=True, check=True).stdout
    kinds = [line.split()[2] for line in listed.splitlines()[2:]]
    assert kinds and kinds == ["image", "smask"] * (len(kinds) // 2), listed


MASKS = (
    "<svg width='0' height='0' style='position: absolute'><defs>"
    "<mask id='m.1' maskContentUnits='userSpaceOnUse'><rect x='0' y='0' width='50' height='100' fill='white'></rect>"
    "</mask><mask id='n'><circle cx='50' cy='50' r='40' fill='white'></circle>"
    "<rect x='0' y='0' width='100' height='10' fill='white' fill-opacity='0'></rect></mask>"
    "<mask id='a' mask-type='alpha'><rect x='50' y='0' width='50' height='100' fill='black'></rect></mask>"
    "</defs></svg>"
    "<div style='width: 100px; height: 100px; background: blue; mask-image: url(\"#m.1\")'></div>"
    "<div style='width: 100px; height: 100px; background: red; margin-top: 20px; mask-image: url(#n)'></div>"
    "<div style='width: 100px; height: 100px; background: rgb(0, 160, 0); margin-top: 20px; mask: url(#a)'></div>")


def test_mask_references_to_inline_masks_paint_like_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    css = "@page { size: 200px 400px; margin: 0 } body { margin: 0 }"
    images = first_page_images(qw, MASKS, css, tmp_path, 72)
    # A luminance mask of user-space content (the left half), a luminance mask of a circle, an alpha mask (the
    # right half): each painted box within a pixel of Chromium's, and the same pixels inside and outside it.
    for rgb in ((0, 0, 255), (255, 0, 0), (0, 160, 0)):
        mine, reference = colour_box(tmp_path / "ours-1.png", rgb), colour_box(tmp_path / "chromium-1.png", rgb)
        assert max(abs(a - b) for a, b in zip(mine, reference)) <= 1, (rgb, mine, reference)
    for point in ((25, 50), (75, 50), (50, 170), (14, 134), (86, 206), (25, 290), (75, 290)):
        mine, reference = images["ours"].getpixel(point), images["chromium"].getpixel(point)
        assert sum(abs(a - b) for a, b in zip(mine, reference)) <= 12, (point, mine, reference)


FILTER_REGIONS = (
    "<svg width='0' height='0' style='position: absolute'><defs>"
    "<filter id='left' x='0' y='0' width='0.5' height='1'><feOffset></feOffset></filter>"
    "<filter id='dull'><feColorMatrix type='saturate' values='0.25'></feColorMatrix></filter>"
    "<filter id='dull-srgb' color-interpolation-filters='sRGB'><feColorMatrix type='saturate' values='0.25'>"
    "</feColorMatrix></filter>"
    "<filter id='broken'><feOffset dx='3px'></feOffset></filter>"
    "</defs></svg>"
    "<div style='width: 100px; height: 60px; background: blue; filter: url(#left)'></div>"
    "<div style='width: 100px; height: 60px; background: rgb(200, 40, 40); filter: url(#dull)'></div>"
    "<div style='width: 100px; height: 60px; background: rgb(200, 40, 40); filter: url(#dull-srgb)'></div>"
    "<div style='width: 100px; height: 60px; background: rgb(0, 160, 0); filter: url(#broken) saturate(0)'></div>")


def test_filter_references_cut_to_their_region_and_recolour_in_their_colour_space_like_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    css = "@page { size: 200px 300px; margin: 0 } body { margin: 0 }"
    images = first_page_images(qw, FILTER_REGIONS, css, tmp_path, 96)
    # At 96 dpi a CSS pixel is a pixel. The region keeps the left half of the first box; the saturation of the
    # second runs in linear light, of the third in sRGB.
    for point in ((25, 30), (75, 30), (48, 2), (52, 2), (50, 90), (50, 150)):
        mine, reference = images["ours"].getpixel(point), images["chromium"].getpixel(point)
        assert max(abs(a - b) for a, b in zip(mine, reference)) <= 4, (point, mine, reference)
    assert images["ours"].getpixel((50, 90)) != images["ours"].getpixel((50, 150))
    # The fourth names a filter over an unreadable offset: the reference is void, so its whole list (the
    # saturate(0) too) is dropped and the box keeps its green. (Chromium reads the offset as 0 and greys the box.)
    assert images["ours"].getpixel((50, 210)) == (0, 160, 0)


def test_clip_path_reference_to_an_inline_clip_path_clips_like_chromium(qw, tmp_path):
    require("chromium", "pdftoppm", "qpdf")
    body = ("<svg width='0' height='0' style='position: absolute'><clipPath id='c:1'>"
            "<circle cx='50' cy='50' r='50'></circle></clipPath></svg>"
            "<div style='width: 100px; height: 100px; background: red; clip-path: url(\"#c:1\")'></div>")
    css = "@page { size: 300px 300px; margin: 0 } body { margin: 0 }"
    images = first_page_images(qw, body, css, tmp_path, 72)
    # The circle's box and the corners it leaves out.
    assert max(abs(a - b) for a, b in zip(colour_box(tmp_path / "ours-1.png", (255, 0, 0)),
                                          colour_box(tmp_path / "chromium-1.png", (255, 0, 0)))) <= 1
    for point in ((3, 3), (96, 3), (3, 96), (96, 96), (50, 50)):
        assert images["ours"].getpixel(point) == images["chromium"].getpixel(point), point
