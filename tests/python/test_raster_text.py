"""Raster text against real PDF rasterisers.

`qw-probe raster-text` writes one page of text (strings in three sizes and colours with kerning and ligatures, a
shaped glyph run, a synthetic-bold run, a slanted string, a filled-and-stroked string, large glyphs) twice: as the
engine's PDF with DejaVu Sans embedded, and as a PNG painted by the raster text entries. mutool draw and pdftoppm
rasterise the PDF at the same resolution; per page the test prints the mean absolute difference per channel, the
share of pixels off by more than 16 and by more than 64, and PSNR, and checks every text element's ink (how much
and where) against both.
"""

import math
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")

DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

# Text elements of the probe's page: name -> (top, bottom, left, right) in points.
REGIONS = {
    "24pt string": (10, 45, 0, 360),
    "11pt string": (45, 60, 0, 360),
    "7pt string": (62, 73, 0, 360),
    "glyph run": (78, 104, 0, 190),
    "synthetic bold": (108, 132, 0, 190),
    "slanted": (106, 132, 190, 360),
    "stroked": (140, 165, 0, 210),
    "48pt glyphs": (140, 200, 210, 360),
}


def load(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int64)


def figures(mine, ref):
    diff = np.abs(mine - ref)
    worst = diff.max(axis=2)
    mse = float((diff**2).mean())
    return {
        "mean": [round(float(v), 3) for v in diff.mean(axis=(0, 1))],
        "over16": float((worst > 16).mean()),
        "over64": float((worst > 64).mean()),
        "psnr": 99.0 if mse == 0 else 10 * math.log10(255**2 / mse),
    }


def ink(image, region, dpi):
    """The darkness inside a region (0 white, 255 black) and its total in fully dark pixels."""
    scale = dpi / 72
    top, bottom, left, right = (int(v * scale) for v in region)
    dark = 255.0 - image[top:bottom, left:right].mean(axis=2)
    return dark, dark.sum() / 255.0


def offset(mine, ref):
    """How far (pixels) a profile lies from the reference's: the shift, in tenths of a pixel up to three pixels
    either way, that brings it closest."""
    xs = np.arange(len(ref), dtype=float)
    shifts = np.arange(-3.0, 3.01, 0.1)
    errors = [float(((np.interp(xs + s, xs, mine) - ref) ** 2).sum()) for s in shifts]
    return float(shifts[int(np.argmin(errors))])


@pytest.mark.parametrize("dpi", [72, 150, 300])
def test_text_page_matches_pdf_rasterisers(probe, tmp_path, dpi):
    if not DEJAVU.exists():
        pytest.skip("DejaVu Sans is not installed")
    mutool = require_tool("mutool")
    pdftoppm = require_tool("pdftoppm")
    pdf, png = tmp_path / "text.pdf", tmp_path / "text.png"
    probe("raster-text", pdf, png, DEJAVU, dpi)
    subprocess.run([mutool, "draw", "-q", "-r", str(dpi), "-o", str(tmp_path / "mutool.png"), str(pdf)], check=True)
    subprocess.run([pdftoppm, "-r", str(dpi), "-png", "-singlefile", str(pdf), str(tmp_path / "poppler")], check=True)
    mine = load(png)
    refs = {"mutool": load(tmp_path / "mutool.png"), "pdftoppm": load(tmp_path / "poppler.png")}
    # 200 pt at 300 dpi is 833.3 pixels: the engine rounds, the references may round up.
    assert mine.shape[1] == round(360 * dpi / 72)
    assert mine.shape[0] == round(200 * dpi / 72)
    for name, ref in refs.items():
        assert ref.shape[1] == mine.shape[1] and ref.shape[0] - mine.shape[0] in (0, 1), (name, ref.shape)
        ref = ref[: mine.shape[0]]
        f = figures(mine, ref)
        print(f"{dpi} dpi vs {name}: mean abs diff per channel {f['mean']}, "
              f"off by >16 {f['over16']:.3%}, off by >64 {f['over64']:.3%}, PSNR {f['psnr']:.2f} dB")
        for region, box in REGIONS.items():
            dark, mass = ink(mine, box, dpi)
            ref_dark, ref_mass = ink(ref, box, dpi)
            dx, dy = offset(dark.sum(axis=0), ref_dark.sum(axis=0)), offset(dark.sum(axis=1), ref_dark.sum(axis=1))
            print(f"    {region}: ink {mass:.0f} vs {ref_mass:.0f}, offset ({dx:+.1f}, {dy:+.1f}) px")
            # The synthetic-bold stroke is thickened at small sizes on purpose (the PDF keeps the recorded width).
            # pdftoppm paints the PDF's Type 3 glyph runs a little heavier than mutool does.
            spread = 0.04 if name == "mutool" else 0.08
            low, high = (1 - spread, 1.10) if region == "synthetic bold" else (1 - spread, 1 + spread)
            assert low * ref_mass <= mass <= high * ref_mass, (name, region)
            # pdftoppm's pixel grid sits about a pixel above and left of the others'.
            limit = 0.5 if name == "mutool" else 1.5
            assert abs(dx) <= limit and abs(dy) <= limit, (name, region)
        if name == "mutool":
            # What is left are edge pixels of glyphs placed a fraction of a pixel apart (mutool snaps glyph
            # origins to its subpixel grid; the PDF rounds advances to thousandths of an em).
            assert f["psnr"] >= 25.0 and f["over64"] < 0.02, f


@pytest.mark.parametrize("dpi", [72, 150, 300])
def test_cff_glyphs_match_pdf_rasterisers(probe, tmp_path, dpi):
    """A 'CFF ' font (square glyphs of different sizes and advances) drawn in three sizes."""
    font = Path(__file__).resolve().parents[1] / "fixtures" / "font" / "cjk-cff-squares.otf"
    mutool = require_tool("mutool")
    pdftoppm = require_tool("pdftoppm")
    pdf, png = tmp_path / "cff.pdf", tmp_path / "cff.png"
    probe("raster-text", pdf, png, font, dpi, "A\u4e2d\u6587\u3042A")
    subprocess.run([mutool, "draw", "-q", "-r", str(dpi), "-o", str(tmp_path / "mutool.png"), str(pdf)], check=True)
    subprocess.run([pdftoppm, "-r", str(dpi), "-png", "-singlefile", str(pdf), str(tmp_path / "poppler")], check=True)
    mine = load(png)
    for name, path in (("mutool", tmp_path / "mutool.png"), ("pdftoppm", tmp_path / "poppler.png")):
        ref = load(path)[: mine.shape[0]]
        f = figures(mine, ref)
        print(f"{dpi} dpi vs {name}: mean abs diff per channel {f['mean']}, "
              f"off by >16 {f['over16']:.3%}, off by >64 {f['over64']:.3%}, PSNR {f['psnr']:.2f} dB")
        dark, mass = ink(mine, (0, 200, 0, 360), dpi)
        ref_dark, ref_mass = ink(ref, (0, 200, 0, 360), dpi)
        assert abs(mass - ref_mass) <= 0.02 * ref_mass, name
        limit = 0.5 if name == "mutool" else 1.5
        assert abs(offset(dark.sum(axis=0), ref_dark.sum(axis=0))) <= limit, name
        assert abs(offset(dark.sum(axis=1), ref_dark.sum(axis=1))) <= limit, name
        if name == "mutool":
            # Axis-aligned squares leave only their edge pixels to differ.
            assert f["psnr"] >= 30.0 and f["over64"] < 0.005, f
