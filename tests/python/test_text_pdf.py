"""Paragraphs drawn through the PDF writer, judged by outside tools: qpdf finds the file sound, pdftotext reads
the text back in order, and in pdftoppm's image every justified line but a paragraph's last ends at the right
edge of its box. Pages 2 and 3 hold nested boxes split across two frames: their text comes back once and in
order, and their background colours fill exactly the frames' measured fragments."""

import re
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool

FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
DPI = 144  # two pixels per point

# The sample texts of qw-probe text-pdf, in drawing order.
TEXTS = [
    "Left aligned text starts every line at the left edge of its box and leaves the rest of the line empty on "
    "the right.",
    "Centred text shares the free space of every line equally between the two sides of its box.",
    "Right aligned text ends every line at the right edge of its box.",
    "Winter paper river work after under water clear dark park never mirror silver border marker answer her "
    "tower power flower summer",
    "Other rock letter chalk under water clear dark park never mirror silver border marker answer her",
    "Pneumonoultramicroscopicsilicovolcanoconiosis and Donaudampfschifffahrtsgesellschaft are long.",
    "extra\u00adordinary in\u00adcom\u00adpre\u00adhen\u00adsi\u00adbi\u00adli\u00adty "
    "counter\u00adrevolution\u00adary",
    "Name\tValue\nWidth\t300 pt\nFont\tregistered",
]


@pytest.fixture(scope="module")
def sample(probe, tmp_path_factory):
    if not FONT.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    out = tmp_path_factory.mktemp("text_pdf") / "text.pdf"
    done = probe("text-pdf", out, FONT)
    return out, done.stdout.decode().splitlines()


def squeeze(text):
    """The text without white space, hyphens and soft hyphens: what must come back, in order."""
    return re.sub(r"[\s\-\u00ad]", "", text)


def test_qpdf_finds_no_fault(sample):
    out, _ = sample
    check = subprocess.run([require_tool("qpdf"), "--check", out], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    assert "No syntax or stream encoding errors found" in check.stdout


def test_pdftotext_reads_the_paragraphs_in_order(sample):
    out, _ = sample
    text = subprocess.run([require_tool("pdftotext"), "-l", "1", "-raw", out, "-"], capture_output=True, text=True,
                          check=True).stdout
    assert squeeze(text) == squeeze("".join(TEXTS))
    # A no-wrap piece of the tab sample keeps its words on one line.
    assert re.search(r"Width\s+300 pt", text)


def test_justified_lines_reach_the_right_edge(sample, tmp_path):
    from PIL import Image

    out, geometry = sample
    subprocess.run([require_tool("pdftoppm"), "-r", str(DPI), "-gray", "-png", "-singlefile", out,
                    tmp_path / "page"], check=True)
    image = Image.open(tmp_path / "page.png").convert("L")
    scale = DPI / 72 / 1000  # pixels per thousandth of a point
    lines = [list(map(int, line.split()[1:])) for line in geometry if line.startswith("justified ")]
    assert len(lines) >= 3
    for top, bottom, right in lines:
        y0, y1 = int(top * scale), int(bottom * scale + 0.999)
        ink = [x for y in range(y0, y1) for x in range(image.width) if image.getpixel((x, y)) < 128]
        assert ink, f"no ink between {top} and {bottom}"
        edge = right * scale
        assert abs(max(ink) + 1 - edge) <= 1, (top, max(ink) + 1, edge)


def test_unjustified_lines_stop_short(sample, tmp_path):
    """The check above has teeth: the last line of a justified paragraph ends well before the edge."""
    from PIL import Image

    out, geometry = sample
    subprocess.run([require_tool("pdftoppm"), "-r", str(DPI), "-gray", "-png", "-singlefile", out,
                    tmp_path / "page"], check=True)
    image = Image.open(tmp_path / "page.png").convert("L")
    scale = DPI / 72 / 1000
    justified = [list(map(int, line.split()[1:])) for line in geometry if line.startswith("justified ")]
    top, bottom, right = justified[0]
    pitch = justified[1][0] - justified[0][0]
    paragraph = next(list(map(int, line.split()[2:])) for line in geometry if line.startswith("paragraph justify "))
    last_top = paragraph[1] + paragraph[3] - pitch
    rows = range(int((last_top + pitch // 4) * scale), int((paragraph[1] + paragraph[3]) * scale))
    ink = [x for y in rows for x in range(image.width) if image.getpixel((x, y)) < 128]
    assert ink and max(ink) + 1 < right * scale - 20


# The texts of the nested boxes of pages 2 and 3, in drawing order.
BOX_TEXTS = [
    "The outer box has a grey background and ten points of padding on every side.",
    "The first inner box is blue, with twelve points of margin above and below and eight points of padding.",
    "Its second paragraph is short.",
    "The second inner box is yellow and long enough to be cut at the bottom of the first frame, so that its "
    "background carries on at the top of the next frame without a border or padding at the cut.",
    "Its second paragraph follows the first one and may land in either frame.",
    "Its third paragraph closes the yellow box somewhere in the second frame, well before its end.",
    "The outer box ends with this paragraph, after the yellow box.",
]
FRAME_HEIGHT = 200_000  # thousandths of a point


def page_text(out, page):
    return subprocess.run([require_tool("pdftotext"), "-f", str(page), "-l", str(page), "-raw", out, "-"],
                          capture_output=True, text=True, check=True).stdout


def test_split_boxes_keep_their_text_once_and_in_order(sample):
    out, _ = sample
    first, second = squeeze(page_text(out, 2)), squeeze(page_text(out, 3))
    assert first and second
    assert first + second == squeeze("".join(BOX_TEXTS))


def colour_rows(path):
    """For each background colour of the boxes, the first and last pixel row where it shows."""
    from PIL import Image

    image = Image.open(path).convert("RGB")
    rows = {}
    for y in range(image.height):
        for x in range(0, image.width, 2):
            r, g, b = image.getpixel((x, y))
            grey = r == g == b and 215 < r < 245
            kind = "blue" if b > r + 30 else "yellow" if r > b + 30 else "grey" if grey else None
            if kind:
                rows.setdefault(kind, set()).add(y)
    return {kind: (min(ys), max(ys) + 1) for kind, ys in rows.items()}


def test_split_boxes_fill_their_frames(sample, tmp_path):
    out, geometry = sample
    frames = [list(map(int, line.split()[2:])) for line in geometry if line.startswith("frame ")]
    assert len(frames) == 2
    scale = DPI / 72 / 1000
    subprocess.run([require_tool("pdftoppm"), "-r", str(DPI), "-f", "2", "-l", "3", "-png", out, tmp_path / "box"],
                   check=True)
    pages = sorted(tmp_path.glob("box-*.png"))
    assert len(pages) == 2
    for (x, y, width, height), page in zip(frames, pages):
        rows = colour_rows(page)
        # The outer box's grey covers its fragment from the frame's top to the fragment's measured height,
        # which the first frame never exceeds.
        assert height <= FRAME_HEIGHT
        assert abs(rows["grey"][0] - y * scale) <= 1, (page, rows)
        assert abs(rows["grey"][1] - (y + height) * scale) <= 1, (page, rows)
    first, second = colour_rows(pages[0]), colour_rows(pages[1])
    assert "blue" in first and "blue" not in second
    # The yellow box is cut in slice mode: no padding, border or margin at the cut, so its rest starts right at
    # the top of the second frame.
    assert "yellow" in first
    assert abs(second["yellow"][0] - frames[1][1] * scale) <= 1, second
