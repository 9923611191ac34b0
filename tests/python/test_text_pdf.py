"""Paragraphs drawn through the PDF writer, judged by outside tools: qpdf finds the file sound, pdftotext reads
the text back in order, and in pdftoppm's image every justified line but a paragraph's last ends at the right
edge of its box."""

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
    text = subprocess.run([require_tool("pdftotext"), "-raw", out, "-"], capture_output=True, text=True,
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
