"""Spill files judged from outside: an independent struct reader of the whole format, the byte examples, rendered
documents that come back byte-identical through a real spill directory, hostile files under memory and CPU caps,
every reader limit and message, planted links and concurrent runs on one parent directory."""

import os
import struct
import subprocess
from pathlib import Path

import pytest

from bounded import run_probe_bounded
from conftest import require_tool

FONTS = "/usr/share/fonts/truetype/dejavu"

# ---- An independent reader of the format ----


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise EOFError("cut")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def length(self):
        return struct.unpack("<q", self.take(8))[0]

    def string(self):
        return self.take(self.u32()).decode("utf-8")

    def option(self, read):
        return read() if self.u8() else None

    def items(self, read):
        return [read() for _ in range(self.u32())]


def read_input(r):
    tag = r.u8()
    assert tag <= 3, tag
    return ("Named", r.string()) if tag == 3 else ("SourceGraphic", "SourceAlpha", "Previous")[tag]


def read_shadow(r):
    return (r.length(), r.length(), r.length(), (r.f32(), r.f32(), r.f32()), r.f32(), r.u8())


def read_transfer(r):
    tag = r.u8()
    if tag in (1, 2):
        return (tag, r.items(r.f32))
    return (tag, [r.f32() for _ in range({0: 0, 3: 2, 4: 3}[tag])])


def read_primitive(r):
    tag = r.u8()
    if tag in (0, 1):
        return (tag, read_input(r), r.length(), r.length())
    if tag == 2:
        return (tag, read_input(r), [r.f32() for _ in range(20)])
    if tag == 3:
        return (tag, read_input(r), [read_transfer(r) for _ in range(4)])
    if tag == 4:
        return (tag, r.f32(), r.f32(), r.f32(), r.f32())
    if tag == 5:
        return (tag, read_input(r), read_input(r))
    if tag == 6:
        return (tag, read_input(r), r.u8(), r.length(), r.length())
    if tag == 7:
        return (tag, read_input(r), read_shadow(r))
    if tag == 8:
        return (tag, r.items(lambda: read_input(r)))
    assert tag == 9, tag
    return (tag, read_input(r), read_input(r), r.u8())


def read_operation(r):
    tag = r.u8()
    if tag <= 6:
        return (tag, r.f32())
    if tag == 7:
        return (tag, r.length())
    if tag == 8:
        return (tag, read_shadow(r))
    if tag == 9:
        region = [r.f32() for _ in range(4)]
        linear = r.u8()
        nodes = r.items(lambda: (read_primitive(r), r.option(r.string)))
        return (tag, region, linear, nodes)
    assert tag == 10, tag
    return (tag, r.string())


def read_filter(r):
    factors = [r.f32() for _ in range(7)]
    blur = r.length()
    shadows = r.items(lambda: read_shadow(r))
    operations = r.items(lambda: read_operation(r))
    # What SVG filter references add after the operations: the region and the linear-light flag.
    region = r.option(lambda: [r.f32() for _ in range(4)])
    return (factors, blur, shadows, operations, region, r.u8())


def read_stops(r):
    return r.items(lambda: [r.f32() for _ in range(5)])


def read_shaping(r):
    switches = r.u8()
    glyphs = r.option(lambda: (r.u64(), r.u8(), r.u16(), r.items(lambda: struct.unpack("<IiiiiH", r.take(22)))))
    return switches, glyphs


def read_image(r):
    kind = r.u8()
    if kind == 0:
        return None
    if kind == 2:
        return ("again", r.u32())
    assert kind == 1, kind
    return (r.string(), r.string(), r.u8(), r.u32(), r.u32(), r.take(r.u32()))


def read_tag_fields(r):
    return (r.string(), r.option(r.u32), r.option(r.string), r.option(r.string), r.option(r.u32), r.option(r.u16),
            r.u8())


def read_semantics(r):
    key = r.u64()
    keys = [r.option(r.u64) for _ in range(4)]
    cells = r.option(lambda: r.items(r.u64))
    return (key, keys, cells, r.items(r.string))


def lengths(r, n):
    return [r.length() for _ in range(n)]


def read_command(r, depth=0):
    """One record: (tag, fields); form bodies are lists of records."""
    tag = r.u8()
    simple = {1: 0, 2: 0, 23: 0, 24: 0, 25: 0, 26: 0, 27: 0, 28: 0, 33: 0, 38: 0}
    if tag in simple:
        return (tag,)
    if tag in (3, 20, 21):
        return (tag, lengths(r, 2))
    if tag in (4, 14):
        return (tag, r.f32(), r.f32())
    if tag == 5:
        return (tag, r.f32())
    if tag == 6:
        return (tag, r.string(), r.string())
    if tag in (7, 8):
        return (tag, [r.f32() for _ in range(3)])
    if tag in (9, 12, 16):
        return (tag, r.length())
    if tag in (10, 11, 18, 42, 47):
        return (tag, r.u8())
    if tag == 13:
        return (tag, r.items(r.length), r.length())
    if tag in (15, 37):
        return (tag, r.string())
    if tag in (17, 30):
        return (tag, lengths(r, 4))
    if tag == 19:
        kind = r.u8()
        assert 1 <= kind <= 5, kind
        geometry = [r.f32() for _ in range({1: 4, 2: 6, 3: 6, 4: 4, 5: 4}[kind])]
        return (tag, kind, geometry, read_stops(r))
    if tag == 22:
        return (tag, lengths(r, 6))
    if tag in (29, 40):
        fields = (lengths(r, 2), r.string())
        if tag == 40:
            fields += ([r.f32() for _ in range(4)],)
        return (tag, fields, read_shaping(r))
    if tag in (31, 50):
        fields = (lengths(r, 4), r.string(), r.u8())
        if tag == 50:
            fields += (lengths(r, 4), r.u8())
        return (tag, fields, read_image(r))
    if tag in (32, 52, 53):
        fields = read_tag_fields(r)
        if tag != 32:
            fields += (r.option(r.u32), r.option(r.u32))
        if tag == 53:
            fields += (read_semantics(r),)
        return (tag, fields)
    if tag in (34, 45):
        head = (r.string(), lengths(r, 2))
        return (tag, head, r.items(lambda: read_command(r, depth + 1)))
    if tag == 35:
        return (tag, lengths(r, 4), r.string())
    if tag == 36:
        return (tag, r.option(r.string))
    if tag == 39:
        return (tag, lengths(r, 2), r.items(r.u16), r.items(lambda: lengths(r, 2)), [r.f32() for _ in range(4)])
    if tag == 41:
        return (tag, [r.f32() for _ in range(4)], lengths(r, 2))
    if tag == 43:
        return (tag, lengths(r, 5), read_filter(r))
    if tag == 44:
        return (tag, lengths(r, 4), r.string(), read_filter(r), r.u8())
    if tag == 46:
        return (tag, lengths(r, 2), r.u8())
    if tag == 48:
        return (tag, lengths(r, 2), r.items(r.u16), r.items(lambda: lengths(r, 2)), r.items(lambda: lengths(r, 2)),
                r.length())
    if tag == 49:
        return (tag, lengths(r, 4), r.string(), r.items(lambda: (r.string(), r.u8(), r.u8())))
    if tag == 51:
        return (tag, r.string(), r.u32(), r.string())
    if tag == 55:
        head = (r.string(), lengths(r, 2))
        kind = r.u8()
        if kind == 2:
            return (tag, head, ("again", r.u32()))
        assert kind == 1, kind
        return (tag, head, r.items(lambda: read_command(r, depth + 1)))
    if tag == 56:
        key = r.string()
        kind = r.u8()
        head = ("again", r.u32()) if kind == 2 else r.string()
        assert kind in (1, 2), kind
        return (tag, key, head, r.string())
    if tag == 54:
        kind = r.u8()
        if kind in (7, 8):
            return (tag, kind, r.string(), r.string())
        if kind == 1:
            return (tag, kind, r.length(), r.u8(), r.u8(), r.u8())
        return (tag, kind, lengths(r, {0: 2, 2: 4, 3: 4, 4: 1, 5: 1, 6: 1}[kind]))
    raise AssertionError(f"tag {tag}")


def read_file(data):
    """(width, height, pages of records, bytes read)."""
    r = Reader(data)
    width, height = r.length(), r.length()
    pages = r.items(lambda: r.items(lambda: read_command(r)))
    return width, height, pages, r.pos


def header(width_milli, height_milli, pages):
    return struct.pack("<qqI", width_milli, height_milli, pages)


def string(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


# ---- Byte examples ----


def test_byte_examples_read_back_to_the_same_bytes(probe, tmp_path):
    translate = bytes.fromhex("03 0429000000000000 30F8FFFFFFFFFFFF".replace(" ", ""))
    assert len(translate) == 17
    files = {
        "empty": header(0, 0, 0),
        "blank page": header(595276, -1, 1) + bytes(4),
        "translate": header(595276, 841890, 1) + struct.pack("<I", 1) + translate,
    }
    assert header(595276, -1, 0) == bytes.fromhex("4C15090000000000 FFFFFFFFFFFFFFFF 00000000".replace(" ", ""))
    assert len(files["empty"]) == 20
    for name, data in files.items():
        path = tmp_path / f"{name}.bin"
        path.write_bytes(data)
        again = tmp_path / f"{name}.again.bin"
        out = probe("spill-read", path, again).stdout.decode()
        pages = read_file(data)[2]
        assert out == f"ok pages={len(pages)} commands={sum(map(len, pages))}\n", name
        assert again.read_bytes() == data, name
    width, height, pages, _ = read_file(files["translate"])
    assert (width, height) == (595276, 841890)
    assert pages == [[(3, [10500, -2000])]]


# ---- Rendered documents ----

INVOICE = """<!DOCTYPE html><html lang="en"><head><title>Invoice 1042</title></head><body>
<svg width="0" height="0" style="position: absolute"><filter id="soft"><feGaussianBlur stdDeviation="2"/>
</filter></svg>
<h1 class="shadow">Invoice 1042</h1>
<p class="blurred">Payment is due within thirty days of the invoice date.</p>
<p class="soft">Thank you for your order, naïve café owner — ﬁne print follows.</p>
<div class="band"></div><div class="band faded"></div>
<table><thead><tr><th>Item</th><th>Qty</th><th>Price</th></tr></thead>
<tbody><tr><td>Widget</td><td>2</td><td>€ 10.00</td></tr>
<tr><td colspan="2">Gadget</td><td>€ 5.50</td></tr>
<tr><td rowspan="2">Service</td><td>1</td><td>€ 80.00</td></tr><tr><td>3</td><td>€ 12.00</td></tr></tbody></table>
<p class="turned">Signed and sealed</p>
<svg width="120" height="50"><rect x="5" y="5" width="110" height="40" fill="green" stroke="black"/>
<text x="12" y="30" font-family="DejaVu Sans">Paid</text></svg>
<div style="page-break-before: always"><h2>Terms</h2><p>Second page of the invoice.</p></div>
</body></html>"""

INVOICE_CSS = """html { font-family: "DejaVu Sans"; font-size: 11pt }
.shadow { filter: drop-shadow(2px 2px 2px #888) }
.blurred { filter: blur(1px) saturate(0.5) }
.soft { filter: url(#soft) }
table { border-collapse: collapse } td, th { border: 1px solid #333; padding: 4px }
.band { background: linear-gradient(90deg, red, blue); height: 20px; margin: 4px 0 }
.faded { mask-image: linear-gradient(black, transparent); opacity: 0.6 }
.turned { transform: rotate(4deg) }
"""


@pytest.mark.parametrize("profile", ["none", "pdfua1"])
def test_rendered_pages_come_back_unchanged_through_a_spill_file(probe, tmp_path, profile):
    qpdf = require_tool("qpdf")
    html = tmp_path / "invoice.html"
    css = tmp_path / "invoice.css"
    html.write_text(INVOICE)
    css.write_text(INVOICE_CSS)
    direct, spilled, kept = tmp_path / "direct.pdf", tmp_path / "spilled.pdf", tmp_path / "kept.bin"
    spill_parent = tmp_path / "spill" / "nested"
    out = probe("spill-pdf", html, direct, spilled, "--css", css, "--fonts", FONTS, "--profile", profile,
                "--spill-dir", spill_parent, "--keep", kept).stdout.decode()
    assert out == f"pages 2 spill_bytes {kept.stat().st_size}\n"
    assert spilled.read_bytes() == direct.read_bytes()
    subprocess.run([qpdf, "--check", str(spilled)], check=True, capture_output=True)
    # The run's private directory is gone; the parent it was made in stays, empty.
    assert spill_parent.is_dir() and not any(spill_parent.iterdir())

    data = kept.read_bytes()
    width, height, pages, used = read_file(data)
    assert used == len(data)
    assert (width, height) == (595280, 841890)
    assert len(pages) == 2
    tags = set()

    def collect(records):
        for record in records:
            tags.add(record[0])
            if record[0] in (34, 45) or (record[0] == 55 and isinstance(record[2], list)):
                collect(record[2])

    for page in pages:
        collect(page)
    # Text, tags with and without spans, forms in forms, filtered and masked forms, gradients, facts.
    for tag in (6, 19, 29, 34, 44, 49, 54):
        assert tag in tags, tag
    if profile == "pdfua1":
        assert {32, 33} <= tags and tags & {52, 53}
    again = tmp_path / "again.bin"
    done = probe("spill-read", kept, again).stdout.decode()
    assert done == f"ok pages=2 commands={sum(map(len, pages))}\n"
    assert again.read_bytes() == data


# ---- Hostile files ----


def chain(depth):
    record = bytes([34]) + string("f") + struct.pack("<qqI", 1000, 1000, 1)
    return header(1, 1, 1) + struct.pack("<I", 1) + record * depth + bytes([1])


def filtered_form(filter_tail):
    """A one-page file holding one DrawFilteredForm whose paint filter, after its blur radius, is `filter_tail`."""
    head = bytes([44]) + struct.pack("<qqqq", 0, 0, 0, 0) + string("form")
    factors = struct.pack("<7f", 1, 1, 1, 0, 0, 0, 1) + struct.pack("<q", 0)
    return header(1, 1, 1) + struct.pack("<I", 1) + head + factors + filter_tail


def svg_node(primitive):
    """A filter with one Svg operation of one node whose primitive record starts with `primitive`."""
    return filtered_form(struct.pack("<II", 0, 1) + bytes([9]) + struct.pack("<4f", 0, 0, 1, 1) + bytes([0]) +
                         struct.pack("<I", 1) + primitive)


PAD = bytes(256)

HOSTILE = [
    ("page count 2^32-1", header(1, 1, 0xFFFFFFFF), "invalid data: spill count 4294967295 exceeds the 0 bytes left"),
    ("command count 2^32-1", header(1, 1, 1) + struct.pack("<I", 0xFFFFFFFF) + PAD,
     "invalid data: spill count 4294967295 exceeds the 256 bytes left"),
    ("string length 2^32-1", header(1, 1, 1) + struct.pack("<I", 1) + bytes([15]) + struct.pack("<I", 0xFFFFFFFF),
     "invalid data: spill count 4294967295 exceeds the 0 bytes left"),
    ("truncated record", header(1, 1, 1) + struct.pack("<I", 1) + bytes([3]) + bytes(11),
     "unexpected end of file: failed to fill whole buffer"),
    ("form chain 100000 deep", chain(100000), "invalid data: spill forms nest deeper than 256"),
    ("65 drop shadows", filtered_form(struct.pack("<I", 65)), "invalid data: too many filter drop shadows"),
    ("4097 operations", filtered_form(struct.pack("<II", 0, 4097)), "invalid data: too many filter operations"),
    ("4097 nodes", filtered_form(struct.pack("<II", 0, 1) + bytes([9]) + bytes(17) + struct.pack("<I", 4097)),
     "invalid data: too many SVG filter nodes"),
    ("4097 merge inputs", svg_node(bytes([8]) + struct.pack("<I", 4097)), "invalid data: too many SVG merge inputs"),
    ("4097 table values", svg_node(bytes([3, 2, 1]) + struct.pack("<I", 4097)),
     "invalid data: too many component-transfer values"),
    ("4097 discrete values", svg_node(bytes([3, 2, 0, 2]) + struct.pack("<I", 4097)),
     "invalid data: too many component-transfer values"),
    ("command tag 0", header(1, 1, 1) + struct.pack("<I", 1) + bytes([0]), "invalid data: unknown spill command tag 0"),
    ("command tag 57", header(1, 1, 1) + struct.pack("<I", 1) + bytes([57]),
     "invalid data: unknown spill command tag 57"),
    ("shading tag 6", header(1, 1, 1) + struct.pack("<I", 1) + bytes([19, 6]), "invalid data: unknown shading tag 6"),
    ("operation tag 11", filtered_form(struct.pack("<II", 0, 1) + bytes([11]) + PAD),
     "invalid data: unknown filter operation tag 11"),
    ("primitive tag 10", svg_node(bytes([10]) + PAD), "invalid data: unknown SVG filter primitive tag 10"),
    ("input tag 4", svg_node(bytes([0, 4]) + PAD), "invalid data: unknown SVG filter input tag 4"),
    ("transfer tag 5", svg_node(bytes([3, 0, 5]) + PAD), "invalid data: unknown component-transfer tag 5"),
    ("mask mode 3", header(1, 1, 1) + struct.pack("<I", 1) + bytes([49]) + bytes(32) + string("m") +
     struct.pack("<I", 1) + string("layer") + bytes([3, 0]), "invalid data: unknown mask mode tag 3"),
    ("mask composite 5", header(1, 1, 1) + struct.pack("<I", 1) + bytes([49]) + bytes(32) + string("m") +
     struct.pack("<I", 1) + string("layer") + bytes([0, 5]), "invalid data: unknown mask composite tag 5"),
    ("not UTF-8", header(1, 1, 1) + struct.pack("<I", 1) + bytes([15]) + struct.pack("<I", 3) + b"ab\xff",
     "invalid data: invalid utf-8 sequence from index 2"),
]


@pytest.mark.parametrize("name,data,message", HOSTILE, ids=[case[0] for case in HOSTILE])
def test_hostile_files_fail_with_their_message_quickly_and_small(probe_path, tmp_path, name, data, message):
    path = tmp_path / "hostile.bin"
    path.write_bytes(data)
    done = run_probe_bounded(probe_path, ["spill-read", path], b"", memory_mb=150, cpu_seconds=5)
    assert done.returncode == 1, done.stderr
    assert done.stderr.decode() == f"qw-probe: {message}\n"
    assert path.exists()  # a file that fails to read stays where it is


def test_exact_limits_read(probe, tmp_path):
    shadow = struct.pack("<qqq3ffB", 1000, 2000, 3000, 0, 0, 0, 1, 0)
    assert len(shadow) == 41
    blur = bytes([7]) + struct.pack("<q", 1000)
    merge = bytes([8]) + struct.pack("<I", 4096) + bytes([1]) * 4096 + bytes([0])
    table = bytes([3, 2, 1]) + struct.pack("<I", 4096) + struct.pack("<f", 0.5) * 4096 + bytes([0, 0, 0]) + bytes([0])
    flood = bytes([4]) + struct.pack("<4f", 0, 0, 0, 1) + bytes([0])
    program = bytes([9]) + struct.pack("<4f", 0, 0, 1, 1) + bytes([1]) + struct.pack("<I", 4096) + merge + table + \
        flood * 4094
    tail = struct.pack("<I", 64) + shadow * 64 + struct.pack("<I", 4096) + blur * 4095 + program + bytes([0, 0, 1])
    path = tmp_path / "limits.bin"
    path.write_bytes(filtered_form(tail))
    again = tmp_path / "again.bin"
    assert probe("spill-read", path, again).stdout.decode() == "ok pages=1 commands=1\n"
    assert again.read_bytes() == path.read_bytes()
    width, height, pages, used = read_file(path.read_bytes())
    assert used == len(path.read_bytes())
    filter_record = pages[0][0][3]
    assert len(filter_record[2]) == 64 and len(filter_record[3]) == 4096
    assert len(filter_record[3][-1][3]) == 4096


def test_every_cut_of_a_rendered_file_fails_and_stays(probe, probe_path, tmp_path):
    html = tmp_path / "invoice.html"
    css = tmp_path / "invoice.css"
    html.write_text(INVOICE)
    css.write_text(INVOICE_CSS)
    kept = tmp_path / "kept.bin"
    probe("spill-pdf", html, tmp_path / "a.pdf", tmp_path / "b.pdf", "--css", css, "--fonts", FONTS,
          "--spill-dir", tmp_path / "spill", "--keep", kept)
    data = kept.read_bytes()
    step = max(1, len(data) // 97)
    for cut in list(range(0, len(data), step)) + [len(data) - 1]:
        path = tmp_path / "cut.bin"
        path.write_bytes(data[:cut])
        done = probe("spill-read", path, check=False)
        assert done.returncode == 1, cut
        error = done.stderr.decode()
        assert error.startswith(("qw-probe: unexpected end of file: failed to fill whole buffer",
                                 "qw-probe: invalid data: spill count ")), (cut, error)
        assert path.exists()


# ---- The spill directory ----


def test_planted_links_in_the_parent_are_never_followed(probe, tmp_path):
    parent = tmp_path / "spill"
    parent.mkdir()
    victim = tmp_path / "victim.txt"
    victim.write_text("keep me")
    for n in range(10):
        os.symlink(victim, parent / f"quirewell_spill_{n}.bin")
    out = probe("spill-run", parent, 20).stdout.decode().splitlines()
    run_dir = Path(out[0])
    assert run_dir.parent == parent and run_dir.name.startswith("quirewell_spill.")
    assert out[1].startswith("files 20 bytes ")
    assert victim.read_text() == "keep me"
    assert sorted(p.name for p in parent.iterdir()) == sorted(f"quirewell_spill_{n}.bin" for n in range(10))


def test_two_concurrent_runs_on_one_parent_both_succeed_and_leave_nothing(probe_path, tmp_path):
    parent = tmp_path / "shared" / "spill"
    runs = [subprocess.Popen([str(probe_path), "spill-run", str(parent), "300"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE) for _ in range(2)]
    outputs = [run.communicate(timeout=120) for run in runs]
    for run, (out, err) in zip(runs, outputs):
        assert run.returncode == 0, err
        assert out.decode().splitlines()[1].startswith("files 300 bytes ")
    dirs = {out.decode().splitlines()[0] for out, _ in outputs}
    assert len(dirs) == 2
    assert parent.is_dir() and not any(parent.iterdir())


def test_a_parent_that_cannot_be_made_fails_with_the_system_error(probe, tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    done = probe("spill-run", blocker / "below", 1, check=False)
    assert done.returncode == 1
    assert done.stderr.decode() == "qw-probe: os error: Not a directory\n"
    assert blocker.read_text() == "x"


TESTS = Path(__file__).resolve().parents[1]
HARD = ["corpus/html/nested_tables.html", "corpus/html/deep_divs.html", "corpus/html/foster_many.html",
        "corpus/html/entities.html", "fixtures/identity/images.html", "fixtures/identity/effects.html",
        "fixtures/identity/shadows.html", "fixtures/identity/backgrounds.html"]


@pytest.mark.parametrize("name", HARD)
@pytest.mark.parametrize("profile", ["none", "pdfua1"])
def test_hard_documents_come_back_unchanged(probe, tmp_path, name, profile):
    # Deep nesting shares what it repeats (a rendering sliced across pages, the element path of a deep parent);
    # the spill file keeps it shared, so the file stays the size of the document and the PDF does not change.
    # Images travel with their registered bytes, effects with their filters and masks.
    css = tmp_path / "fonts.css"
    css.write_text('html { font-family: "DejaVu Sans" }')
    direct, spilled = tmp_path / "direct.pdf", tmp_path / "spilled.pdf"
    probe("spill-pdf", TESTS / name, direct, spilled, "--css", css, "--fonts", FONTS, "--profile", profile,
          "--spill-dir", tmp_path / "spill")
    assert spilled.read_bytes() == direct.read_bytes()


def png_rgba(width, height):
    from png_build import chunk
    import zlib

    rows = b"".join(b"\x00" + bytes(v for x in range(width) for v in (x * 16 % 256, y * 16 % 256, 128, 64 + x * 8))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def test_registered_images_travel_with_their_bytes(probe, tmp_path):
    import base64

    png = base64.b64encode(png_rgba(16, 16)).decode()
    jpeg = base64.b64encode((TESTS / "fixtures" / "identity" / "photo.jpg").read_bytes()).decode()
    html = tmp_path / "images.html"
    html.write_text(
        "<!DOCTYPE html><html lang='en'><head><title>Images</title></head><body>"
        f"<p>Logo <img alt='logo' src='data:image/png;base64,{png}' width='40' height='40'></p>"
        f"<p>Again <img alt='logo again' src='data:image/png;base64,{png}' width='20' height='20'></p>"
        f"<p><img alt='photo' class='cover' src='data:image/jpeg;base64,{jpeg}'></p>"
        "<div class='tiles'></div></body></html>")
    css = tmp_path / "images.css"
    css.write_text('html { font-family: "DejaVu Sans" } .cover { width: 120px; height: 40px; object-fit: cover }'
                   f" .tiles {{ height: 60px; background: url(data:image/png;base64,{png}) 0 0 / 16px 16px }}")
    direct, spilled, kept = tmp_path / "direct.pdf", tmp_path / "spilled.pdf", tmp_path / "kept.bin"
    for profile in ("none", "pdfua1"):
        probe("spill-pdf", html, direct, spilled, "--css", css, "--fonts", FONTS, "--profile", profile,
              "--spill-dir", tmp_path / "spill", "--keep", kept)
        assert spilled.read_bytes() == direct.read_bytes(), profile
    images = []

    def collect(records):
        for record in records:
            if record[0] in (31, 50):
                images.append(record[2])
            if record[0] in (34, 45) or (record[0] == 55 and isinstance(record[2], list)):
                collect(record[2])

    for page in read_file(kept.read_bytes())[2]:
        collect(page)
    written = [image for image in images if image is not None and image[0] != "again"]
    # Each picture's bytes are in the file once; every later use refers back to it.
    assert sorted(image[1] for image in written) == ["image/jpeg", "image/png"]
    assert any(image is not None and image[0] == "again" for image in images)
    jpeg_image = next(image for image in written if image[1] == "image/jpeg")
    assert jpeg_image[5] == (TESTS / "fixtures" / "identity" / "photo.jpg").read_bytes()
