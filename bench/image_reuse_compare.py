"""One photo used many times: a 2 MB JPEG shown 200 times on A4 pages, 100 times as an <img> and 100 times as a
box's background image, rendered to PDF by QuireWell and by WeasyPrint, each in a fresh process. The figures are
the whole process's (wall time, CPU time and peak RSS, interpreter start and module import included) beside the
render call's own, and the number of image objects in the PDF (pdfimages -list). Our process's CPU is also
split into its phases (interpreter start, module import, reading the document, engine set-up, render).

The photo reaches the document three ways (--source):
  bundle  registered in an asset bundle as "photo.jpg" (kind "image") and named so in src and url()
  file    read from its path on disk (an absolute path in src and url())
  data    one data: URI in the author's CSS for the backgrounds and in the HTML for each <img>
  floor   the data document's bytes without its pictures: each <img> a <span> carrying the URI in a data-photo
          attribute, the background rule (with the URI) matching no element. What holding and parsing the
          input costs, the floor of the data source's time and memory (its PDF has no image)

Usage: python3 bench/image_reuse_compare.py [BUILD_DIR] [--source bundle,file,data,floor] [--uses N] [--no-weasyprint]
       [--json OUT]    (BUILD_DIR defaults to $QW_BUILD_DIR or build; N defaults to 200)
"""

import base64
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from growth_compare import take_option, timed_child  # noqa: E402

PHOTO_BYTES = 2_000_000

OURS_CHILD = r"""
import time
started = time.process_time()  # what the interpreter's start cost this process
import json, os, resource, sys
build, root, html_path, css_path, out_path, photo, source = sys.argv[1:8]
sys.path.insert(0, build)
sys.path.insert(0, os.path.join(root, "tests", "python"))
import _quirewell as qw
from engine_options import default_engine_items
imported = time.process_time()
html = open(html_path, encoding="utf-8").read()
css = open(css_path, encoding="utf-8").read()
read = time.process_time()
engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
bundle = qw._dispatch(None, "AssetBundle.new", ())
qw._dispatch(bundle, "AssetBundle.add_file", ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "font", None,
                                              False, False))
if source == "bundle":
    qw._dispatch(bundle, "AssetBundle.add_file", (photo, "image", "photo.jpg", False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
wall, cpu = time.perf_counter(), time.process_time()
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
open(out_path, "wb").write(pdf)
phases = {"start": started, "import": imported - started, "read": read - imported,
          "setup": time.process_time() - read - cpu}
print(json.dumps({"wall": wall, "cpu": cpu, "peak_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                  "phases": phases}))
"""

THEIRS_CHILD = r"""
import json, logging, resource, sys, time
import weasyprint
logging.getLogger("weasyprint").setLevel(logging.ERROR)
html = open(sys.argv[1], encoding="utf-8").read()
wall, cpu = time.perf_counter(), time.process_time()
pdf = weasyprint.HTML(string=html, base_url=sys.argv[2]).write_pdf()
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
open(sys.argv[3], "wb").write(pdf)
print(json.dumps({"wall": wall, "cpu": cpu, "peak_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""


def make_photo(path):
    """A 2048 x 1536 JPEG of about 2 MB: smooth colour fields with grain, as a camera's photo has."""
    from PIL import Image
    rnd = random.Random(61)
    width, height = 2048, 1536
    small = Image.new("RGB", (24, 18))
    small.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(24 * 18)])
    image = small.resize((width, height), Image.BICUBIC)
    grain = Image.effect_noise((width, height), 40).convert("RGB")
    image = Image.blend(image, grain, 0.22)
    quality = 90
    while True:
        out = io.BytesIO()
        image.save(out, "JPEG", quality=quality)
        if out.tell() >= PHOTO_BYTES or quality >= 98:
            break
        quality += 2
    path.write_bytes(out.getvalue())
    return path


def document(source, photo, uses):
    if source == "bundle":
        reference = "photo.jpg"
    elif source == "file":
        reference = str(photo)
    else:
        reference = "data:image/jpeg;base64," + base64.b64encode(photo.read_bytes()).decode()
    half = uses // 2
    cells = []
    for i in range(uses):
        if i < half and source == "floor":
            cells.append(f"<figure><span data-photo=\"{reference}\" title=\"photo {i}\"></span>"
                         f"<figcaption>Photo {i}</figcaption></figure>")
        elif i < half:
            cells.append(f"<figure><img src=\"{reference}\" alt=\"photo {i}\"><figcaption>Photo {i}</figcaption>"
                         "</figure>")
        else:
            cells.append(f"<figure><div class=\"bg\"></div><figcaption>Photo {i}</figcaption></figure>")
    html = "<html><body><h1>Contact sheet</h1>" + "".join(cells) + "</body></html>"
    css = ("@page { size: A4; margin: 15mm } body { font-family: 'DejaVu Sans'; font-size: 9pt } "
           "figure { display: inline-block; margin: 4px; } figcaption { text-align: center } "
           "img { width: 160px } "
           f".bg {{ width: 160px; height: 120px; background: url(\"{reference}\") center / cover no-repeat }}")
    if source == "floor":
        # The rule with the URI is parsed as the data source's is, and matches nothing.
        css = css.replace(".bg {", ".bg { width: 160px; height: 120px } .unused {")
    return html, css


def image_objects(pdf_path):
    if shutil.which("pdfimages") is None:
        return None
    out = subprocess.run(["pdfimages", "-list", str(pdf_path)], capture_output=True, text=True).stdout
    objects = set()
    for line in out.splitlines()[2:]:
        fields = line.split()
        if len(fields) > 11 and fields[2] == "image":
            objects.add(fields[10])
    return len(objects)


def page_count(pdf_path):
    out = subprocess.run(["pdfinfo", str(pdf_path)], capture_output=True, text=True).stdout
    found = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(found.group(1)) if found else 0


def measured(argv):
    """One child's figures with its whole-process CPU time; a time-out is reported as a failure."""
    result = timed_child(argv, 900)
    return {"error": f"over {result['timeout']} s"} if "timeout" in result else result


def line(name, r):
    if "error" in r:
        return f"{name:11} failed: {r['error']}"
    images = "-" if r.get("images") is None else str(r["images"])
    text = (f"{name:11} process {r['process_wall']:7.2f} s wall {r['process_cpu']:7.2f} s CPU  peak "
            f"{r['peak_kb'] / 1024:7.1f} MB   render {r['wall']:7.2f} s   {r['pages']:3} pages  {images:>3} image "
            f"object(s)  {r['pdf_bytes'] / 1e6:6.2f} MB PDF")
    if "phases" in r:
        # Where our process's CPU went: interpreter start, module import, reading the document, engine and
        # bundle set-up, the render call; the rest (the PDF written out, exit) is what process CPU adds.
        p = r["phases"]
        text += (f"\n{'':11} CPU: start {p['start']:.3f} s, import {p['import']:.3f} s, read {p['read']:.3f} s, "
                 f"set-up {p['setup']:.3f} s, render {r['cpu']:.3f} s")
    return text


def main():
    args = sys.argv[1:]


    sources = take_option(args, "--source", "bundle,file,data").split(",")
    uses = int(take_option(args, "--uses", "200"))
    json_out = take_option(args, "--json", None)
    skip_weasyprint = "--no-weasyprint" in args
    args = [a for a in args if a != "--no-weasyprint"]
    build = Path(args[0] if args else os.environ.get("QW_BUILD_DIR", "build")).resolve()
    weasy = None if skip_weasyprint or shutil.which("weasyprint") is None else "/usr/bin/python3"
    figures = {}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        photo = make_photo(tmp / "photo.jpg")
        print(f"photo: {photo.stat().st_size / 1e6:.2f} MB JPEG, 2048 x 1536 px, {uses} uses "
              f"({uses // 2} <img>, {uses - uses // 2} backgrounds); build {build}")
        for source in sources:
            html, css = document(source, photo, uses)
            html_path, css_path, pdf_path = tmp / "doc.html", tmp / "doc.css", tmp / "ours.pdf"
            html_path.write_text(html, encoding="utf-8")
            css_path.write_text(css, encoding="utf-8")
            ours = measured([sys.executable, "-c", OURS_CHILD, str(build), str(ROOT), str(html_path), str(css_path),
                              str(pdf_path), str(photo), source])
            if "error" not in ours:
                ours.update(images=image_objects(pdf_path), pages=page_count(pdf_path),
                            pdf_bytes=pdf_path.stat().st_size)
            figures[source] = {"quirewell": ours}
            print(line(f"{source}: ours", ours))
            if weasy is None:
                continue
            theirs_path, theirs_pdf = tmp / "theirs.html", tmp / "theirs.pdf"
            theirs_path.write_text(html.replace("<html>", f"<html><head><style>{css}</style></head>", 1),
                                   encoding="utf-8")
            # WeasyPrint has no bundle: "photo.jpg" resolves beside the document (base_url), the same bytes.
            theirs = measured([weasy, "-c", THEIRS_CHILD, str(theirs_path), str(tmp) + "/", str(theirs_pdf)])
            if "error" not in theirs:
                theirs.update(images=image_objects(theirs_pdf), pages=page_count(theirs_pdf),
                              pdf_bytes=theirs_pdf.stat().st_size)
            figures[source]["weasyprint"] = theirs
            print(line(f"{source}: WP", theirs))
    if json_out:
        Path(json_out).write_text(json.dumps(figures, indent=2))


if __name__ == "__main__":
    main()
