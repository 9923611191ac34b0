"""Documents the page rasteriser tests render with the engine (and the outside engines) and read back: text in
two embedded faces, a bordered table, PNG and JPEG pictures, inline SVG, opacity and turned text."""

import base64
import io
import zlib

from png_build import chunk


def png_data_uri(width=48, height=32):
    rows = b"".join(b"\x00" + bytes(v for x in range(width) for v in (x * 5 % 256, y * 8 % 256, 160, 255))
                    for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x06\x00\x00\x00")
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode()


def jpeg_data_uri():
    from pdf_raster_corpus import jpeg_bytes
    return "data:image/jpeg;base64," + base64.b64encode(jpeg_bytes(64, 48)).decode()


PROSE = ("The quarterly report lists every shipment of the season with its weight, its route and the harbour "
         "where it was unloaded. ")

CSS = """
body { font-family: 'DejaVu Sans'; font-size: 11pt; margin: 0 }
h1 { font-size: 20pt; font-weight: bold }
table { border-collapse: collapse; width: 100% }
td, th { border: 1px solid #444; padding: 4px 6px }
th { background: #dde6f0 }
.faded { opacity: 0.5; background: #c02020; color: white; padding: 8px }
.turned { transform: rotate(90deg); width: 120px; margin: 40px 0 }
"""


def documents():
    rows = "".join(f"<tr><td>Lot {n}</td><td>{n * 37 % 900} kg</td><td>Harbour {n % 4}</td></tr>"
                   for n in range(1, 9))
    svg = ("<svg width='160' height='80' viewBox='0 0 160 80'><rect x='4' y='4' width='70' height='70' fill='#2a7'/>"
           "<circle cx='115' cy='40' r='34' fill='none' stroke='#a22' stroke-width='6'/></svg>")
    return {
        "text": f"<h1>Season report</h1><p>{PROSE * 6}</p><p><b>{PROSE}</b></p>",
        "table": f"<table><tr><th>Lot</th><th>Weight</th><th>Harbour</th></tr>{rows}</table>",
        "images": f"<p>Pictures:</p><img src='{png_data_uri()}' width='192' height='128'> "
                  f"<img src='{jpeg_data_uri()}' width='256' height='192'>",
        "svg and opacity": f"<p>{svg}</p><div class='faded'>Half transparent panel</div>",
        "turned text": "<div class='turned'>Turned heading</div><p>After the turn.</p>",
    }
