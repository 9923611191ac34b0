"""An image in a margin box's content (`content: url(...)`, a letterhead's logo in `@top-left`, a seal in
`@bottom-center`) is drawn at its intrinsic size, aligned as the box aligns its text and centred vertically,
where Chromium's print draws it: the extent of its colour in pdftoppm's 96 dpi image lies within 2 px of
Chromium's, on every page the rule names and on no other. An image beside text draws both; a reference that
resolves to nothing leaves the rest of the content as it was.
"""

import base64
import io

import pytest

from test_inline_boxes import colour_bands
from test_render_compare import render_chromium, render_ours, require


def png_uri(colour, size):
    from PIL import Image

    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, format="PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode()


SVG = ("data:image/svg+xml;base64," + base64.b64encode(
    b"<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' "
    b"fill='rgb(0,0,255)'/></svg>").decode())

BODY = "<p>First page.</p><p style='break-before: page'>Second page.</p>"


def css(rules):
    return ("@page { size: 400px 300px; margin: 60px 40px; " + rules + " } body { margin: 0; "
            "font-family: 'DejaVu Sans'; font-size: 12px }")


CASES = {
    "logo top left": (css(f"@top-left {{ content: url({png_uri((255, 0, 0), (60, 30))}) }}"), (255, 0, 0)),
    "svg centred at the foot": (css(f"@bottom-center {{ content: url('{SVG}') }}"), (0, 0, 255)),
    "logo and text top right": (css(f"@top-right {{ content: url({png_uri((0, 160, 0), (30, 30))}) ' Ltd' }}"),
                                (0, 160, 0)),
}


@pytest.mark.parametrize("name", list(CASES))
def test_margin_box_image_is_drawn_where_chromium_draws_it(qw, tmp_path, name):
    require("chromium", "pdftoppm")
    pytest.importorskip("PIL")
    style, colour = CASES[name]
    ours = render_ours(qw, f"<html><body>{BODY}</body></html>", style, tmp_path / "ours.pdf")
    theirs = render_chromium(BODY, style, tmp_path / "chromium.pdf")
    mine = colour_bands(ours, colour, tmp_path, "ours")
    chromium = colour_bands(theirs, colour, tmp_path, "chromium")
    assert len(mine) == len(chromium) == 1, (mine, chromium)
    assert max(abs(a - b) for a, b in zip(mine[0], chromium[0])) <= 2, (mine, chromium)


def test_first_page_logo_only_and_a_missing_image_keeps_the_text(qw, tmp_path):
    require("pdftoppm", "pdftotext")
    pytest.importorskip("PIL")
    import subprocess

    style = ("@page { size: 400px 300px; margin: 60px 40px; @top-right { content: url(missing.png) 'Acme9' } } "
             f"@page :first {{ @top-left {{ content: url({png_uri((255, 0, 0), (60, 30))}) }} }} "
             "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px }")
    ours = render_ours(qw, f"<html><body>{BODY}</body></html>", style, tmp_path / "ours.pdf")
    assert len(colour_bands(ours, (255, 0, 0), tmp_path, "first")) == 1
    subprocess.run(["pdftoppm", "-r", "96", "-f", "2", "-l", "2", "-png", str(ours), str(tmp_path / "second")],
                   check=True)
    from PIL import Image

    with Image.open(sorted(tmp_path.glob("second*.png"))[-1]) as im:
        assert (255, 0, 0) not in {colour for _, colour in im.convert("RGB").getcolors(1 << 24)}
    text = subprocess.run(["pdftotext", str(ours), "-"], capture_output=True, text=True, check=True).stdout
    assert text.count("Acme9") == 2
