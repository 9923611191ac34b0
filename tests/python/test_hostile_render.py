"""One render that combines the worst inputs a document can bring: elements nested 10,000 deep, a style
attribute of 16 MiB, a PNG whose image data inflates to gigabytes and a font whose composite glyphs loop.

The render runs in a child process under resource limits (address space and CPU time), so a runaway
allocation or an endless loop ends the child instead of the test run. The render must end with the engine's
own error or with a PDF that qpdf accepts, and the child's peak resident memory, as the kernel reports it for
that child alone, must stay under 400 MiB.

The style is a quarter of the longest the engine reads (64 MiB): at the longest the render took 17 s of CPU time
and 809 MiB, at a quarter 3.5 s and 233 MiB, so the memory follows the input and the smaller one shows the same
bound (a copy of the property per element would need 80 GB, the inflated bomb 1 GiB) at a quarter of the cost."""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
LOOPING_FONT = HERE.parents[0] / "corpus" / "font" / "composite-self-reference.ttf"

GIB = 1 << 30
STYLE_BYTES = 16 << 20
DEPTH = 10_000
PEAK_RSS_LIMIT = 400 << 20
# Safety nets for the child, not the measure: past these the kernel stops it and the test fails.
ADDRESS_SPACE_LIMIT = 6 * GIB
CPU_SECONDS_LIMIT = 600

CHILD = r"""
import json, resource, sys
build, tests_dir, work, address_space, cpu_seconds = sys.argv[1:6]
resource.setrlimit(resource.RLIMIT_AS, (int(address_space), int(address_space)))
resource.setrlimit(resource.RLIMIT_CPU, (int(cpu_seconds), int(cpu_seconds)))
sys.path[:0] = [build, tests_dir]
import _quirewell as qw
from engine_options import new_engine

spec = json.load(open(work + "/case.json"))
engine = new_engine(qw)
bundle = qw._dispatch(None, "AssetBundle.new", ())
for path, kind, name in spec["assets"]:
    qw._dispatch(bundle, "AssetBundle.add_file", (path, kind, name, False, False))
qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
html = open(work + "/doc.html", encoding="utf-8").read()
try:
    pdf = qw._dispatch(engine, "PdfEngine.render_pdf", (html, spec["css"], None))
except ValueError as error:
    outcome = {"outcome": "error", "type": "ValueError", "message": str(error)[:500]}
else:
    open(work + "/out.pdf", "wb").write(bytes(pdf))
    outcome = {"outcome": "pdf", "bytes": len(pdf)}
# The peak of this process's own memory since it started this program. The kernel's ru_maxrss of the child also
# counts the pages it shared with pytest between fork and exec, so a pytest worker grown to 500 MB would be
# charged to every child it starts.
with open("/proc/self/status") as status:
    outcome["peak_kb"] = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(json.dumps(outcome))
"""


def zlib_bomb(decoded_bytes, chunk=1 << 22):
    """A zlib stream of `decoded_bytes` zero bytes, about 1,000 times smaller. After a full flush the compressor
    starts afresh, so every later chunk compresses to the same bytes and the stream is built by repetition."""
    assert decoded_bytes % chunk == 0
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(chunk)
    first = compressor.compress(zeros) + compressor.flush(zlib.Z_FULL_FLUSH)
    repeated = compressor.compress(zeros) + compressor.flush(zlib.Z_FULL_FLUSH)
    raw = first + repeated * (decoded_bytes // chunk - 1) + compressor.flush(zlib.Z_FINISH)
    adler = ((decoded_bytes % 65521) << 16) | 1  # Adler-32 of zero bytes
    return b"\x78\xda" + raw + struct.pack(">I", adler)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def bomb_png(width=64, height=64, decoded_bytes=2 * GIB):
    """A valid-looking RGBA PNG of `width` x `height` whose one IDAT inflates to `decoded_bytes`."""
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib_bomb(decoded_bytes))
            + png_chunk(b"IEND", b""))


def padded_style(head, filler, tail):
    """A style attribute value of exactly STYLE_BYTES bytes: `head`, then `filler` repeated, then `tail`."""
    room = STYLE_BYTES - len(head) - len(tail)
    body = (filler * (room // len(filler) + 1))[:room]
    text = head + body + tail
    assert len(text.encode()) == STYLE_BYTES
    return text


# Two ways to spend 64 MiB of style: one custom property that every one of the nested elements inherits (and a
# var() that would copy it), or as many short declarations as fit.
STYLES = {
    "inherited-custom-property": lambda: padded_style(
        "font-family: Seed, sans-serif; --big: ", "x ", "; margin: var(--big); padding: var(--big) var(--big)"),
    "many-declarations": lambda: padded_style(
        "font-family: Seed; ", "color: rgb(1 2 3); ", "width: 10px"),
}


def hostile_document(style, bomb_uri_png):
    nest_open = '<div style="border: 1px solid red; margin-left: 1px"><span>' * (DEPTH // 2)
    nest_close = "</span></div>" * (DEPTH // 2)
    return "".join([
        "<!doctype html><html><head><title>worst case</title></head><body>",
        '<div style="', style.replace('"', "&quot;"), '">',
        "<p>CCC AAA looping composites</p>",
        '<img src="bomb.png" width="64" height="64" alt="bomb">',
        '<div style="width: 64px; height: 64px; background-image: url(data:image/png;base64,',
        base64.b64encode(bomb_uri_png).decode(), ')"></div>',
        nest_open, "CCC deep text AAA", nest_close,
        "</div><p>after</p></body></html>",
    ])


@pytest.fixture(scope="module")
def bomb(tmp_path_factory):
    path = tmp_path_factory.mktemp("bomb") / "bomb.png"
    path.write_bytes(bomb_png())
    return path


def render_in_child(qw, work, html, assets, css, cpu_seconds=CPU_SECONDS_LIMIT):
    (work / "doc.html").write_text(html, encoding="utf-8")
    (work / "case.json").write_text(json.dumps({"assets": assets, "css": css}))
    build = str(Path(qw.__file__).resolve().parent)
    with open(work / "stdout", "wb") as out, open(work / "stderr", "wb") as err:
        proc = subprocess.Popen(
            [sys.executable, "-c", CHILD, build, str(HERE), str(work), str(ADDRESS_SPACE_LIMIT),
             str(cpu_seconds)],
            stdout=out, stderr=err)
    # wait4 reports the resource use of this child alone (RUSAGE_CHILDREN would mix in every earlier child).
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    read = lambda name: (work / name).read_text(errors="replace")
    return proc.returncode, read("stdout"), read("stderr"), usage


@pytest.mark.parametrize("style_kind", sorted(STYLES))
def test_worst_case_render_ends_in_an_error_or_a_pdf_within_one_gib(qw, tmp_path, bomb, style_kind):
    if not LOOPING_FONT.exists():
        pytest.fail(f"missing corpus font {LOOPING_FONT}")
    html = hostile_document(STYLES[style_kind](), bomb_png(decoded_bytes=1 << 30))
    assets = [[str(LOOPING_FONT), "font", None], [str(bomb), "image", "bomb.png"]]
    css = "body { font-family: Seed } img { width: 64px } div { padding: 0.5px }"
    code, out, err, usage = render_in_child(qw, tmp_path, html, assets, css)

    assert code == 0, f"the render child exited {code}: {err[-3000:]}"
    outcome = json.loads(out.strip().splitlines()[-1])
    if outcome["outcome"] == "pdf":
        qpdf = shutil.which("qpdf")
        if qpdf is not None:
            check = subprocess.run([qpdf, "--check", str(tmp_path / "out.pdf")], capture_output=True, text=True)
            assert check.returncode == 0, check.stdout + check.stderr
    else:
        # A designed error names what went wrong; an internal fault would surface as RuntimeError instead.
        assert outcome["message"], outcome
    peak = outcome["peak_kb"] * 1024
    assert peak < PEAK_RSS_LIMIT, f"peak resident memory {peak / GIB:.2f} GiB ({outcome})"
    print(style_kind, outcome, f"peak {peak / (1 << 20):.0f} MiB, cpu {usage.ru_utime + usage.ru_stime:.1f} s")


def test_the_bomb_inflates_as_built():
    """The repeated-chunk zlib stream is valid and inflates to exactly what it claims (checked by zlib on a
    64 MiB bomb; the renders use the same builder for gigabytes)."""
    data = bomb_png(decoded_bytes=64 << 20)
    assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) < 128 << 10
    idat_length = struct.unpack(">I", data[33:37])[0]
    stream = data[41:41 + idat_length]
    inflater = zlib.decompressobj()
    total, rest = 0, stream
    while rest:
        total += len(inflater.decompress(rest, 1 << 26))
        rest = inflater.unconsumed_tail
    assert inflater.eof and total == 64 << 20


# dir="auto" elements nested as deep as the parser opens them, each holding a long run of neutral text in a hidden
# child, with the only strong character at the bottom: every element's direction depends on all the text below
# it. Read once per nesting level, this is 500 reads of 5 MB on average (about 20 s of CPU); read once in all,
# a fraction of a second. The CPU limit sits far above the second and far below the first.
AUTO_DIR_DEPTH = 500
AUTO_DIR_TEXT_PER_LEVEL = 20_000
AUTO_DIR_CPU_SECONDS = 10  # 0.6 s here


def test_nested_dir_auto_reads_its_text_once(qw, tmp_path):
    level = '<span dir="auto"><i>' + "1 " * (AUTO_DIR_TEXT_PER_LEVEL // 2) + "</i>"
    html = ("<!doctype html><html><body>" + level * AUTO_DIR_DEPTH + "\u05d0 bottom" + "</span>" * AUTO_DIR_DEPTH
            + "</body></html>")
    code, out, err, usage = render_in_child(qw, tmp_path, html, [], "i { display: none }",
                                            cpu_seconds=AUTO_DIR_CPU_SECONDS)
    assert code == 0, f"the render child exited {code} (a CPU limit ends it with SIGXCPU): {err[-3000:]}"
    outcome = json.loads(out.strip().splitlines()[-1])
    assert outcome["outcome"] == "pdf", outcome
    pdftotext = shutil.which("pdftotext")
    if pdftotext is not None:
        text = subprocess.run([pdftotext, str(tmp_path / "out.pdf"), "-"], capture_output=True, text=True).stdout
        assert "bottom" in text and "1 1" not in text
    peak = outcome["peak_kb"] * 1024
    assert peak < PEAK_RSS_LIMIT, f"peak resident memory {peak / GIB:.2f} GiB"
    print(f"dir=auto: peak {peak / (1 << 20):.0f} MiB, cpu {usage.ru_utime + usage.ru_stime:.1f} s")
