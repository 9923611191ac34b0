"""The generated cases of the page rasteriser comparison: one file per drawing rule, each judged against pdftoppm's
image of the same file."""

from pdf_corpus import stream
from pdf_raster_corpus import checker, flate, image_object, jpeg_bytes, packed_rows, page_pdf

HELVETICA = b"/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>"
IMAGE = b"/XObject << /I 5 0 R >>"


def _gray_ramp(width, height):
    return bytes((x * 255 // (width - 1)) for y in range(height) for x in range(width))


def _cases():
    one_bit = packed_rows(checker(13, 9, 2), 1)
    yield "re W f paints and clips", page_pdf(
        b"1 0 0 rg 100 100 300 300 re W f 0 0 1 rg 0 0 612 792 re f")
    yield "W S strokes and clips", page_pdf(
        b"0 g 10 w 100 400 m 400 400 l 400 700 l h W S 0 1 0 rg 0 0 612 792 re f")
    yield "re W n clips only", page_pdf(b"100 100 200 200 re W n 1 0 0 rg 0 0 612 792 re f")
    yield "a path ended by n is not painted", page_pdf(b"100 100 200 200 re n 0 0 1 rg 300 300 100 100 re f")
    yield "line width and dashes scale with the CTM", page_pdf(
        b"2 0 0 2 0 0 cm 3 w [10 5] 0 d 0 0 1 RG 50 100 m 250 100 l S 4 w [] 0 d 50 200 m 250 300 l S")
    yield "v and y curves", page_pdf(
        b"4 w 100 100 m 200 400 300 100 v S 300 300 m 400 600 500 300 y S 1 0 0 rg 100 500 m 150 700 300 700 v f")
    yield "apostrophe and quotation mark show text", page_pdf(
        b"BT /F1 24 Tf 20 TL 72 700 Td (First line) Tj (Second line) ' 0 0 (Third line) \" ET", HELVETICA)
    yield "scaled and rotated text", page_pdf(
        b"BT /F1 12 Tf 2 0 0 2 72 600 Tm (Scaled twice) Tj ET "
        b"BT /F1 18 Tf 0 1 -1 0 400 300 Tm (Turned a quarter) Tj ET "
        b"q 1.5 0 0 1.5 0 0 cm BT /F1 16 Tf 50 100 Td (Under a CTM) Tj ET Q "
        b"BT /F1 20 Tf 50 Tz 72 400 Td (Half as wide) Tj ET", HELVETICA)
    yield "MediaBox away from the origin", page_pdf(
        b"1 0 0 rg 150 150 200 100 re f 0 0 1 rg 500 800 100 50 re f", media=b"[100 100 712 892]")
    yield "Rotate 90", page_pdf(b"1 0 0 rg 50 50 200 100 re f 0 0 1 rg 400 600 100 150 re f",
                                page_extra=b"/Rotate 90")
    yield "Rotate 270", page_pdf(b"1 0 0 rg 50 50 200 100 re f 0 0 1 rg 400 600 100 150 re f",
                                 page_extra=b"/Rotate 270")
    yield "a form's colour and clip stay inside it", page_pdf(
        b"/X Do 200 200 200 200 re f", b"/XObject << /X 5 0 R >>",
        {5: stream(b"1 0 0 rg 0 0 150 150 re W n 0 0 1000 1000 re f", b" /Type /XObject /Subtype /Form /BBox [0 0 300 300]")})
    yield "1-bit image of odd width", page_pdf(
        b"q 260 0 0 180 100 300 cm /I Do Q", IMAGE,
        {5: image_object(13, 9, one_bit, b"/ColorSpace /DeviceGray /BitsPerComponent 1")})
    yield "ImageMask paints the fill colour", page_pdf(
        b"0.8 0.1 0.1 rg q 260 0 0 180 100 300 cm /I Do Q", IMAGE,
        {5: image_object(13, 9, one_bit, b"/ImageMask true /BitsPerComponent 1")})
    yield "Decode [1 0] inverts", page_pdf(
        b"q 300 0 0 100 100 300 cm /I Do Q", IMAGE,
        {5: image_object(32, 4, _gray_ramp(32, 4), b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]")})
    jpeg = jpeg_bytes()
    compressed = flate(jpeg)
    yield "Flate before DCT", page_pdf(
        b"q 320 0 0 240 100 300 cm /I Do Q", IMAGE,
        {5: b"<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 8"
            b" /Filter [/FlateDecode /DCTDecode] /Length %d >>\nstream\n" % len(compressed) + compressed
            + b"\nendstream"})
    yield "mirrored and rotated images", page_pdf(
        b"q -200 0 0 150 300 500 cm /I Do Q q 0 150 -200 0 500 100 cm /I Do Q", IMAGE,
        {5: b"<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 8"
            b" /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg + b"\nendstream"})
    yield "soft mask", page_pdf(
        b"0 0 1 rg 0 0 612 792 re f q 300 0 0 100 100 300 cm /I Do Q", IMAGE,
        {5: image_object(2, 1, b"\xff\x00\x00\x00\xff\x00", b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R"),
         6: image_object(32, 4, _gray_ramp(32, 4), b"/ColorSpace /DeviceGray /BitsPerComponent 8")})


CASES = dict(_cases())
