"""Small inputs that ask for much more work or memory than their size: each render stays within a few times the
input's decoded or declared size, under an address-space cap in a bounded child, and what a budget leaves out
is said in a "jit.known_loss" record, never dropped silently.

An SVG whose use elements fan out six ways over twelve levels (2.3 KB, 2 billion rects if fully expanded) is
drawn in part: its expansion budget grows with its size, so it once took 529 MB and 3.3 s and now stays within
a small bound, and one IMAGE_PARTLY_DRAWN record names it. A PNG bomb is embedded holding its decoded pixels
and little more.
"""

import base64
import json
import shutil
import subprocess
from pathlib import Path

import pytest

from bounded import assert_bounded

ROOT = Path(__file__).resolve().parents[2]
FAN_OUT = ROOT / "tests" / "corpus" / "svg" / "use-fan-out.svg"

RENDER_WITH_LOG = """
sys.path.insert(0, {tests!r})
import json
from engine_options import new_engine
engine = new_engine(qw, debug_log=True, debug_log_path={log!r})
html = {html!r}
"""

CALL = """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
assert pdf.startswith(b"%PDF")
print("ok")
"""


def known_losses(log, code):
    records = [json.loads(line) for line in Path(log).read_text().splitlines()]
    return [r for r in records if r.get("type") == "jit.known_loss" and r.get("code") == code]


def svg_uri(svg):
    return "data:image/svg+xml;base64," + base64.b64encode(svg.encode()).decode()


SVG_USES = [
    ("img", lambda svg: f"<p>Chart</p><img src='{svg_uri(svg)}'>", lambda svg: svg_uri(svg)),
    ("inline", lambda svg: "<p>Chart</p>" + svg, lambda svg: "svg"),
]


@pytest.mark.parametrize("label,make_html,named", SVG_USES, ids=[c[0] for c in SVG_USES])
def test_svg_use_fan_out_is_drawn_in_part_within_a_bound(tmp_path, label, make_html, named):
    svg = FAN_OUT.read_text()
    assert len(svg) < 3000
    log = tmp_path / "jit.log"
    html = make_html(svg)
    setup = RENDER_WITH_LOG.format(tests=str(Path(__file__).parent), log=str(log), html=html)
    assert_bounded(setup, CALL, memory_mb=120, cpu_seconds=10, expect_stdout="ok\n")
    losses = known_losses(log, "IMAGE_PARTLY_DRAWN")
    assert [(r["image"], r["reason"], r["fallback"]) for r in losses] == [
        (named(svg), "svg-expansion-budget", "drawn-in-part")], losses


PNG_BOMB = """
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
side = 16384
packer = zlib.compressobj(9)
row = bytes(side + 1)
idat = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
png = (b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)) +
       chunk(b"IDAT", idat) + chunk(b"IEND", b""))
assert len(png) < 300_000
import base64
html = "<p>Scan</p><img style='width: 100px' src='data:image/png;base64," + base64.b64encode(png).decode() + "'>"
"""


def test_png_bomb_is_embedded_within_its_decoded_size(tmp_path):
    """A 260 KB PNG of 16,384 x 16,384 grey pixels (256 MiB of samples, 1 GiB as the decoder's RGBA) is drawn
    holding the decoded pixels and little more: it once peaked at 2.09 GB (RGB and alpha copies beside them)."""
    if shutil.which("pdfimages") is None:
        pytest.skip("pdfimages is not installed")
    setup = RENDER_WITH_LOG.format(tests=str(Path(__file__).parent), log=str(tmp_path / "jit.log"), html="") + PNG_BOMB
    call = CALL + """
import subprocess
open({path!r}, "wb").write(pdf)
""".format(path=str(tmp_path / "bomb.pdf"))
    assert_bounded(setup, call, memory_mb=1400, cpu_seconds=60, expect_stdout="ok\n")
    listing = subprocess.run(["pdfimages", "-list", str(tmp_path / "bomb.pdf")], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    assert len(listing) == 3 and listing[2].split()[3:5] == ["16384", "16384"], listing
