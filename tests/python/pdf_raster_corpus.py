"""Small one-page PDF files for the page rasteriser tests, written byte by byte: a content stream with its
resources, and the images and forms it draws."""

import io
import zlib

from pdf_corpus import classic_pdf, stream


def page_pdf(content, resources=b"", objects=None, media=b"[0 0 612 792]", page_extra=b""):
    """A one-page file: objects 1 (catalog), 2 (pages), 3 (page), 4 (content); `objects` adds numbers from 5."""
    body = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox " + media + b" /Resources << " + resources + b" >>"
           + b" /Contents 4 0 R " + page_extra + b" >>",
        4: stream(content, compress=True),
    }
    body.update(objects or {})
    return classic_pdf(body)[0]


def image_object(width, height, data, extra=b"", compress=True):
    return stream(data, b" /Type /XObject /Subtype /Image /Width %d /Height %d " % (width, height) + extra,
                  compress=compress)


def packed_rows(rows, bits):
    """Rows of sample values packed MSB first, each row starting on a byte boundary."""
    out = bytearray()
    for row in rows:
        acc, n = 0, 0
        for v in row:
            acc = (acc << bits) | v
            n += bits
            while n >= 8:
                n -= 8
                out.append((acc >> n) & 0xFF)
        if n:
            out.append((acc << (8 - n)) & 0xFF)
    return bytes(out)


def jpeg_bytes(width=40, height=30):
    from PIL import Image
    image = Image.new("RGB", (width, height))
    for y in range(height):
        for x in range(width):
            image.putpixel((x, y), (x * 6 % 256, y * 8 % 256, 128 if (x // 10 + y // 10) % 2 else 20))
    out = io.BytesIO()
    image.save(out, "JPEG", quality=95)
    return out.getvalue()


def checker(width, height, cell):
    return [[(x // cell + y // cell) % 2 for x in range(width)] for y in range(height)]


def nested_forms(depth):
    """A page that draws form 5, which draws form 6, ... `depth` distinct forms deep; the last fills a square."""
    objects = {}
    for i in range(depth):
        number = 5 + i
        last = i == depth - 1
        content = b"0 0 1 rg 0 0 50 50 re f" if last else b"/X Do"
        resources = b"" if last else b"/Resources << /XObject << /X %d 0 R >> >>" % (number + 1)
        objects[number] = stream(content, b" /Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources)
    return page_pdf(b"/X Do", b"/XObject << /X 5 0 R >>", objects)


def flate(data):
    return zlib.compress(data, 9)
