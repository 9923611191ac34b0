"""The page content emitter judged by outside tools: the page of `qw-probe pdf-sample --every-command` that draws
every kind of drawing command passes qpdf, renders in poppler like the committed reference picture, and keeps
its cropped image, shaped text and optional content readable."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
REFERENCE = Path(__file__).resolve().parents[1] / "fixtures" / "pdf_content" / "every_command_page.png"
DPI = 36


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


def run(*words):
    return subprocess.run(list(map(str, words)), capture_output=True, text=True, timeout=120)


def font():
    if not Path(FONT).exists():
        pytest.skip(f"{FONT} is not installed")
    return FONT


def sample(probe, tmp_path, *words):
    out = tmp_path / "every.pdf"
    probe("pdf-sample", out, "--every-command", *words)
    return out


def check_clean(out):
    done = run(tool("qpdf"), "--check", out)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "WARNING" not in done.stdout + done.stderr
    assert "No syntax or stream encoding errors found" in done.stdout


@pytest.mark.parametrize(
    "words",
    [[], ["--profile", "tagged"], ["FONT", "--shaping"], ["FONT", "--profile", "pdfua1", "--shaping"],
     ["FONT", "--profile", "pdfx4"], ["FONT", "--profile", "pdfvt1"], ["--no-compress"], ["--cmyk"]],
    ids=["none", "tagged", "shaped", "pdfua1", "pdfx4", "pdfvt1", "uncompressed", "cmyk"],
)
def test_every_command_page_passes_qpdf(probe, tmp_path, words):
    words = [font() if w == "FONT" else w for w in words]
    out = sample(probe, tmp_path, *words)
    check_clean(out)
    info = run(tool("pdfinfo"), out).stdout
    assert re.search(r"^Pages:\s+3$", info, re.M)


def render(out, tmp_path):
    done = run(tool("pdftoppm"), "-r", str(DPI), "-f", "3", "-l", "3", "-png", out, tmp_path / "page")
    assert done.returncode == 0, done.stderr
    assert "Error" not in done.stderr, done.stderr
    (png,) = sorted(tmp_path.glob("page-*.png"))
    return png


def test_every_command_page_renders_like_the_reference(probe, tmp_path):
    from PIL import Image, ImageChops

    png = render(sample(probe, tmp_path), tmp_path)
    page = Image.open(png).convert("RGB")
    reference = Image.open(REFERENCE).convert("RGB")
    assert page.size == reference.size
    diff = ImageChops.difference(page, reference).convert("L")
    histogram = diff.histogram()
    pixels = page.size[0] * page.size[1]
    mean = sum(i * n for i, n in enumerate(histogram)) / pixels
    off = sum(histogram[24:]) / pixels
    assert mean < 1.5 and off < 0.01, (mean, off)


def test_every_command_page_paints_what_the_commands_say(probe, tmp_path):
    from PIL import Image

    page = Image.open(render(sample(probe, tmp_path), tmp_path)).convert("RGB")
    scale = DPI / 72

    def at(x, y):
        return page.getpixel((round(x * scale), round(y * scale)))

    def near(pixel, colour, tolerance=40):
        return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))

    # Axial red to blue: red at the left end, blue at the right.
    assert near(at(45, 80), (230, 26, 26))
    assert near(at(185, 80), (26, 51, 230))
    # The transparent gradient shows the dark bar through its faded right end, not at its opaque left end.
    assert near(at(225, 110), (230, 26, 26), 50)
    assert sum(at(365, 110)) < 200
    # Hard-stop radial: red inside half the radius, blue outside.
    assert near(at(115, 250), (230, 26, 26))
    assert near(at(115 + 40, 250), (26, 51, 230))
    # Multiply of yellow over green gives a darker green where they overlap.
    overlap, green = at(120, 400), at(60, 350)
    assert overlap[0] < 60 and overlap[1] < green[1] + 5
    # The circle clip: blue at the centre, white in the clip rectangle's corner.
    assert near(at(295, 390), (26, 51, 230))
    assert at(225, 345) == (255, 255, 255)
    # The masked form fades from orange to white.
    left, right = at(45, 530), at(185, 530)
    assert near(left, (255, 128, 0), 50) and sum(right) > 700
    # The cropped picture keeps only its left half (the disc's middle column lies at x = 450).
    assert at(470, 530) == (255, 255, 255)


def test_cmyk_page_paints_the_same_colours(probe, tmp_path):
    from PIL import Image

    page = Image.open(render(sample(probe, tmp_path, "--cmyk"), tmp_path)).convert("RGB")
    scale = DPI / 72
    # Pure CMYK primaries render without a colour profile; the axial gradient's ends keep their hues.
    r, g, b = page.getpixel((round(45 * scale), round(80 * scale)))
    assert r > 180 and g < 80 and b < 80
    r, g, b = page.getpixel((round(185 * scale), round(80 * scale)))
    assert b > 120 and b > r + 40 and b > g + 40


def test_cropped_image_embeds_only_the_visible_pixels(probe, tmp_path):
    out = sample(probe, tmp_path)
    rows = [line.split() for line in run(tool("pdfimages"), "-list", out).stdout.splitlines()[2:]]
    page3 = [(row[2], row[3], row[4]) for row in rows if row[0] == "3"]
    assert ("image", "32", "64") in page3 and ("smask", "32", "64") in page3


def test_shaped_text_reads_back_and_is_shown_with_tj(probe, tmp_path):
    qpdf = tool("qpdf")
    shaped = sample(probe, tmp_path, font(), "--shaping")
    text = run(tool("pdftotext"), "-f", "3", "-l", "3", shaped, "-").stdout
    assert "AVATAR office Wavy" in text
    plain_dir = tmp_path / "plain"
    plain_dir.mkdir()
    plain = sample(probe, plain_dir, font(), "--no-shaping")

    def content_of(pdf):
        qdf = pdf.with_suffix(".qdf")
        assert run(qpdf, "--qdf", "--object-streams=disable", pdf, qdf).returncode == 0
        return qdf.read_bytes()

    assert b"] TJ\n" in content_of(shaped)
    assert b"] TJ\n" not in content_of(plain)
    assert "AVATAR office Wavy" in run(tool("pdftotext"), "-f", "3", "-l", "3", plain, "-").stdout


def test_optional_content_and_soft_masks_are_declared(probe, tmp_path):
    pikepdf = pytest.importorskip("pikepdf")
    out = sample(probe, tmp_path)
    with pikepdf.open(out) as pdf:
        groups = [str(g.Name) for g in pdf.Root.OCProperties.OCGs]
        assert sorted(groups) == ["Layer", "Watermark"]
        resources = pdf.pages[2].Resources
        assert len(resources.Shading) >= 4
        masks = [gs for gs in resources.ExtGState.values() if "/SMask" in gs]
        assert len(masks) >= 2
        blends = [str(gs.BM) for gs in resources.ExtGState.values() if "/BM" in gs]
        assert blends == ["/Multiply"]
        forms = [x for x in resources.XObject.values() if x.Subtype == "/Form"]
        assert any("/Group" in f for f in forms)


def hb_glyphs(font_path, text, *features):
    """(glyph id, x advance) pairs of hb-shape's run."""
    words = [tool("hb-shape"), "--no-glyph-names", *(["--features=" + ",".join(features)] if features else []),
             font_path, text]
    out = run(*words).stdout.strip().strip("[]")
    pairs = []
    for item in out.split("|"):
        glyph, rest = item.split("=")
        advance = rest.split("+")[1].split("@")[0]
        pairs.append((int(glyph), int(advance)))
    return pairs


def tj_pieces(show):
    """The elements of a TJ array, each string of several two-byte codes cut into one "<XXXX>" per code."""
    body = re.fullmatch(r"\[(.*)\] TJ", show.strip()).group(1)
    pieces = []
    for item in body.split(" "):
        if item.startswith("<"):
            codes = item[1:-1]
            assert len(codes) % 4 == 0, item
            pieces.extend(f"<{codes[k:k + 4]}>" for k in range(0, len(codes), 4))
        else:
            pieces.append(item)
    return pieces


@pytest.mark.parametrize("text", ["AVATAR office", "Wavy Tea", "Привет, мир", "Γειά σου"])
def test_shaped_tj_matches_hb_shape(probe, text):
    path = font()
    lines = probe("pdf-shaped-tj", path, text).stdout.decode().splitlines()
    pieces = tj_pieces(lines[0])
    shaped = hb_glyphs(path, text)
    plain = dict(hb_glyphs(path, text, "-kern", "-liga"))  # glyph id -> its advance without features
    ids = [int(p[1:-1], 16) for p in pieces if p.startswith("<")]
    assert ids == [g for g, _ in shaped if g != 0]
    # After each glyph whose shaped advance differs from its own advance, the difference in thousandths of the em
    # (DejaVu Sans has 2048 units per em), rounded at the fifth decimal.
    expected = []
    for glyph, advance in shaped:
        expected.append(f"<{glyph:04X}>")
        default = plain.get(glyph)
        if default is not None and default != advance:
            expected.append((default - advance) * 1000 / 2048)
    assert len(pieces) == len(expected)
    for got, want in zip(pieces, expected):
        if isinstance(want, str):
            assert got == want
        else:
            assert re.fullmatch(r"-?\d+(\.\d{1,5})?", got) and abs(float(got) - want) <= 0.000005, (got, want)


def test_shaped_tj_kerning_switch_and_glyph_texts(probe):
    path = font()
    plain = probe("pdf-shaped-tj", path, "AVATAR", "--no-kern").stdout.decode().splitlines()
    # Unkerned, no glyph needs an adjustment: the whole run is one string.
    assert plain[0] == "[<" + "".join(f"{g:04X}" for g, _ in hb_glyphs(path, "AVATAR", "-kern")) + ">] TJ"
    ligature = probe("pdf-shaped-tj", path, "office").stdout.decode().splitlines()
    texts = dict(line.split("\t") for line in ligature[1:])
    lig = [g for g, _ in hb_glyphs(path, "office") if g not in (82, 70, 72)]
    assert texts[str(lig[0])] == "ffi"
    # A private-use character in front is ordinary text, never a switch: kerning stays on, and the character is
    # kept as the text of glyph 0.
    marked = probe("pdf-shaped-tj", path, "\U000F0000AV").stdout.decode().splitlines()
    assert marked[0] == probe("pdf-shaped-tj", path, "AV").stdout.decode().splitlines()[0]
    assert marked[0] != probe("pdf-shaped-tj", path, "AV", "--no-kern").stdout.decode().splitlines()[0]
    assert "0\t\U000F0000" in marked[1:]
