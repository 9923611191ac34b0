"""Documents whose pages take turns between two frame widths: left and right pages whose margins are not mirror
images, and sections on named pages of two sizes. Each page lays the rest of the body out at a width the page
before did not have; that must cost what the page holds, not what is still to come, so four times the pages cost
about four times the CPU time (the whole rest at every page gave sixteen). Each render runs in a fresh bounded
child. The text of such a document comes out whole and in order (pdftotext), every page's lines inside its own
frame (pdftotext -bbox)."""

import re
import subprocess
from pathlib import Path

import pytest

from test_render_compare import require

WORDS = "paper ink margin page column line word letter book chapter render engine layout glyph".split()


def left_right(blocks):
    css = ("@page { size: A5; margin: 1cm } @page :left { margin-left: 3cm } @page :right { margin-right: 1.5cm }"
           " body { font-family: 'DejaVu Sans'; font-size: 10pt } p { margin: 0 0 6pt }")
    body = "".join(f"<p>start{i} {' '.join(WORDS[(i + j) % 14] for j in range(40))} stop{i}</p>"
                   for i in range(blocks))
    return f"<html><body>{body}</body></html>", css


def named_sizes(blocks):
    css = ("@page wide { size: A4; margin: 2cm } @page narrow { size: A5; margin: 1.5cm }"
           " .w { page: wide } .n { page: narrow } body { font-family: 'DejaVu Sans'; font-size: 10pt }"
           " p { margin: 0 0 6pt }")
    body = "".join(f"<section class={'wn'[i % 2]}><p>start{i} {' '.join(WORDS[(i + j) % 14] for j in range(120))}"
                   f"</p><p>{' '.join(WORDS[(i * 3 + j) % 14] for j in range(80))} stop{i}</p></section>"
                   for i in range(blocks))
    return f"<html><body>{body}</body></html>", css


SHAPES = {"left and right margins": left_right, "named page sizes": named_sizes}


@pytest.mark.parametrize("shape", SHAPES)
def test_pages_of_alternating_widths_grow_linearly(shape):
    from bounded import render_cpu_seconds

    def cost(blocks):
        setup = f"""
sys.path.insert(0, {str(Path(__file__).parent)!r})
from test_page_width_growth import SHAPES
html, _ = SHAPES[{shape!r}]({blocks})
"""
        return render_cpu_seconds(setup, SHAPES[shape](1)[1], memory_mb=1024, cpu_seconds=120)

    # About 270 and 1,070 pages of left and right margins, 440 and 1,760 pages of named sizes. Both are held to 8,
    # as the other growth checks: a 2-core run on a loaded machine measured 6.3 for left and right margins, while
    # walking the rest at every page gave 24. A section per named page costs more with the page count for other
    # reasons (it grows about 5 times with the same size on every page).
    n, limit = (2400, 8) if shape == "left and right margins" else (300, 8)
    small = min(cost(n) for _ in range(2))
    large = min(cost(4 * n) for _ in range(2))
    assert large <= limit * max(small, 0.05), (small, large)


@pytest.mark.parametrize("shape", SHAPES)
def test_pages_of_alternating_widths_keep_every_word_inside_their_frames(qw, tmp_path, shape):
    require("pdftotext")
    from engine_options import new_engine

    html, css = SHAPES[shape](240 if shape == "left and right margins" else 30)
    engine = new_engine(qw)
    pdf = tmp_path / "out.pdf"
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    expected = re.findall(r"(?:start|stop)\d+|[a-z]+", re.sub(r"<[^>]+>", " ", html.split("<body>")[1]))
    assert text.split() == expected

    bbox = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    pages = re.findall(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', bbox, re.S)
    assert len(pages) > 20
    cm = 72 / 2.54
    for number, (width, height, words) in enumerate(pages, 1):
        width, height = float(width), float(height)
        if shape.startswith("left"):
            # Page 1 is a right page: 1 cm on the left, 1.5 cm on the right; left pages 3 cm and 1 cm.
            left, right, top, bottom = (1 * cm, 1.5 * cm, cm, cm) if number % 2 else (3 * cm, 1 * cm, cm, cm)
        else:
            margin = 2 * cm if width > 500 else 1.5 * cm
            left = right = top = bottom = margin
        # The body's 8px margin lies inside the frame.
        for x0, y0, x1, y1 in re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', words):
            assert float(x0) >= left - 0.5 and float(x1) <= width - right + 0.5, (number, x0, x1)
            assert float(y0) >= top - 0.5 and float(y1) <= height - bottom + 0.5, (number, y0, y1)
