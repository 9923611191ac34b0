"""One photo written as a data: URI in the author's HTML (each <img>) and CSS (a background rule every figure
uses), rendered in a fresh interpreter: the whole process's peak resident set size (/usr/bin/time -f %M) stays
within what the input itself costs. The interpreter holds the document's text, the render its own copy of it
and the parsed document its attribute values, three copies of the input; the URI's text is not copied again
per use, and its Base64 is decoded once. A render that copies the text per <img>, per styled box or per
selector-matching record holds twice that and more.

pdfimages judges that the photo is one image object however often it is used, pdftotext that every figure was
laid out."""

import base64
import io
import random
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD
from test_render_memory_bound import CHILD  # one document rendered in a fresh interpreter

HERE = Path(__file__).resolve().parent

# The peak may exceed the interpreter's own (a render of a one-figure document) by this many times the input.
INPUT_COPIES = 4.0


def photo_jpeg():
    """A 1024 x 768 camera-like JPEG: smooth colour fields under grain, about 0.35 MB."""
    Image = pytest.importorskip("PIL.Image")
    rnd = random.Random(67)
    small = Image.new("RGB", (16, 12))
    small.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(16 * 12)])
    picture = Image.blend(small.resize((1024, 768), Image.BICUBIC),
                          Image.effect_noise((1024, 768), 40).convert("RGB"), 0.25)
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=92)
    return out.getvalue()


def contact_sheet(uri, figures):
    cells = []
    for i in range(figures):
        picture = f'<img src="{uri}" alt="photo {i}">' if i % 2 == 0 else '<div class="print"></div>'
        cells.append(f"<figure>{picture}<figcaption>Photo {i}</figcaption></figure>")
    html = "<!DOCTYPE html><html><body><h1>Contact sheet</h1>" + "".join(cells) + "</body></html>"
    css = ("@page { size: A4; margin: 15mm } body { font-family: 'DejaVu Sans'; font-size: 9pt } "
           "figure { display: inline-block; margin: 4px } figcaption { text-align: center } img { width: 160px } "
           f'.print {{ width: 160px; height: 120px; background: url("{uri}") center / cover no-repeat }}')
    return html, css


def render_peak(tmp_path, name, html, css):
    html_path, css_path, pdf_path = (tmp_path / f"{name}.html", tmp_path / f"{name}.css", tmp_path / f"{name}.pdf")
    html_path.write_text(html, encoding="utf-8")
    css_path.write_text(css, encoding="utf-8")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-c", CHILD, str(BUILD), str(HERE),
                          str(html_path), str(css_path), str(pdf_path)], capture_output=True, text=True, timeout=900)
    assert run.returncode == 0, run.stderr[-2000:]
    return int(run.stderr.strip().splitlines()[-1]) * 1024, pdf_path


def image_objects(pdf_path):
    listing = subprocess.run(["pdfimages", "-list", str(pdf_path)], capture_output=True, text=True,
                             check=True).stdout
    return {fields[10] for fields in (line.split() for line in listing.splitlines()[2:])
            if len(fields) > 11 and fields[2] == "image"}


def test_a_photo_used_as_data_uri_costs_the_input_once_per_holder(tmp_path):
    for tool in ("/usr/bin/time", "pdftotext", "pdfimages"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    uri = "data:image/jpeg;base64," + base64.b64encode(photo_jpeg()).decode()
    figures = 120
    html, css = contact_sheet(uri, figures)
    input_bytes = len(html) + len(css)
    baseline, _ = render_peak(tmp_path, "one", *contact_sheet(uri, 1))
    peak, pdf_path = render_peak(tmp_path, "sheet", html, css)
    over = (peak - baseline) / input_bytes
    assert over <= INPUT_COPIES, (f"{figures} uses of a {len(uri) / 1e6:.2f} MB data: URI: the peak is "
                                  f"{peak / 2**20:.0f} MiB, {over:.2f} times the {input_bytes / 2**20:.0f} MiB "
                                  f"input over the {baseline / 2**20:.0f} MiB of a one-figure render")
    assert len(image_objects(pdf_path)) == 1
    text = subprocess.run(["pdftotext", str(pdf_path), "-"], capture_output=True, text=True, check=True).stdout
    assert text.split().count("Photo") == figures
