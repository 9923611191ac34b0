"""How pictures reach the PDF, judged by poppler (pdfimages) and pikepdf against Pillow: a JPEG goes in as its
own bytes, a PNG the PDF can read as it is (grey, RGB or a palette, no transparency, not interlaced, up to 8 bits)
as its own IDAT data with the PNG predictors, and every other PNG (alpha, tRNS, 16 bits) as decoded samples; in
each case the pixels a reader gets back are the source's."""

import base64
import io
import shutil
import subprocess

import pytest

from engine_options import new_engine

Image = pytest.importorskip("PIL.Image")
pikepdf = pytest.importorskip("pikepdf")


def require(*names):
    for name in names:
        if shutil.which(name) is None:
            pytest.skip(f"{name} is not installed")


def picture(mode, size=(37, 23), **save):
    """A PNG or JPEG of a gradient with some structure, in the given Pillow mode."""
    width, height = size
    rgb = Image.new("RGB", size)
    rgb.putdata([((x * 7 + y) % 256, (y * 11) % 256, (x * y) % 256) for y in range(height) for x in range(width)])
    if mode == "RGBA":
        image = rgb.convert("RGBA")
        image.putalpha(Image.new("L", size, 128))
    elif mode.startswith("P"):
        image = rgb.quantize(colors=int(mode[1:]))
    elif mode == "I;16":
        import numpy as np

        # Samples v × 257, so that 8 bits hold each exactly.
        image = Image.fromarray(np.asarray(rgb.convert("L"), dtype=np.uint16) * 257)
    else:
        image = rgb.convert(mode)
    out = io.BytesIO()
    image.save(out, save.pop("format", "PNG"), **save)
    return out.getvalue()


def idat_data(png):
    """The IDAT chunks of a PNG joined, as a reader of the chunks finds them."""
    at, parts = 8, []
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        kind = png[at + 4:at + 8]
        if kind == b"IDAT":
            parts.append(png[at + 8:at + 8 + length])
        at += 12 + length
    return b"".join(parts)


CASES = [
    # (label, bytes maker, stored as it is, colour space written)
    ("RGB", lambda: picture("RGB"), True, "/DeviceRGB"),
    ("grey", lambda: picture("L"), True, "/DeviceGray"),
    ("bilevel", lambda: picture("1"), True, "/DeviceGray"),
    ("palette 16 at 4 bits", lambda: picture("P16", bits=4), True, "/Indexed"),
    ("palette 200", lambda: picture("P200"), True, "/Indexed"),
    ("palette 4 at 2 bits", lambda: picture("P4", bits=2), True, "/Indexed"),
    ("RGBA", lambda: picture("RGBA"), False, "/DeviceRGB"),
    ("grey 16 bits", lambda: picture("I;16"), False, "/DeviceRGB"),
    ("palette with transparency", lambda: picture("P16", transparency=3), False, "/DeviceRGB"),
]


@pytest.mark.parametrize("label,make,stored,space", CASES, ids=[c[0] for c in CASES])
def test_png_pixels_survive_embedding(qw, tmp_path, label, make, stored, space):
    require("pdfimages", "qpdf")
    data = make()
    uri = "data:image/png;base64," + base64.b64encode(data).decode()
    engine = new_engine(qw)
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f'<p>before</p><img src="{uri}"><p>after</p>', "",
                                                                None)))
    path = tmp_path / "out.pdf"
    path.write_bytes(pdf)
    assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0
    with pikepdf.open(path) as doc:
        image = next(x for x in doc.pages[0].Resources.XObject.values() if x.Subtype == "/Image")
        colour = image.ColorSpace[0] if isinstance(image.ColorSpace, pikepdf.Array) else image.ColorSpace
        assert str(colour) == space
        if stored:
            assert int(image.DecodeParms.Predictor) == 15
            assert image.read_raw_bytes() == idat_data(data)
        else:
            assert image.stream_dict.get("/DecodeParms") is None
    subprocess.run(["pdfimages", "-png", str(path), str(tmp_path / "img")], check=True, capture_output=True)
    extracted = Image.open(tmp_path / "img-000.png")
    source = Image.open(io.BytesIO(data))
    if source.mode.startswith("I;16"):
        import numpy as np

        source = Image.fromarray((np.asarray(source, dtype=np.uint32) // 257).astype(np.uint8), "L")
    assert extracted.size == source.size
    assert extracted.convert("RGB").tobytes() == source.convert("RGB").tobytes()


def test_jpeg_goes_in_as_its_bytes_and_a_cut_one_not_at_all(qw, tmp_path):
    require("qpdf")
    photo = picture("RGB", size=(64, 48), format="JPEG", quality=90)
    cut = photo[:len(photo) * 2 // 3]  # no EOI: refused without decoding
    engine = new_engine(qw)
    body = "".join(f'<img src="data:image/jpeg;base64,{base64.b64encode(b).decode()}">' for b in (photo, cut))
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, "", None)))
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        images = [x for x in doc.pages[0].Resources.XObject.values() if x.Subtype == "/Image"]
        assert len(images) == 1
        assert images[0].Filter == "/DCTDecode" and images[0].read_raw_bytes() == photo
        assert (int(images[0].Width), int(images[0].Height)) == (64, 48)
