"""Margins given per page number by the caller: every numbered page gets its own, pages between and after the
listed ones keep the right margins, and a far page number costs nothing (the render runs in a child process
under an address-space limit, so building a template per page up to a billion would fail it)."""

import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import require_tool

HERE = Path(__file__).resolve().parent

CHILD = r"""
import json, resource, sys
build, tests_dir, out = sys.argv[1:4]
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
sys.path[:0] = [build, tests_dir]
import _quirewell as qw
from engine_options import new_engine

# Only left margins differ, so every frame is as tall as the page and each paragraph fills one page.
by_page = {int(k) if k.isdigit() else k: {"left": v} for k, v in json.loads(sys.argv[4]).items()}
engine = new_engine(qw, page_margins={"left": 10.0}, page_margins_by_page=by_page)
html = "".join('<p style="margin: 0">Page%d</p>' % n for n in range(1, 6))
pdf = qw._dispatch(engine, "PdfEngine.render_pdf", (html, "body { margin: 0 } p { height: 842pt }", None))
open(out, "wb").write(bytes(pdf))
"""


def word_lefts(path):
    bbox = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout
    return {word: float(x) for x, word in re.findall(r'<word xMin="([\d.]+)"[^>]*>(Page\d)</word>', bbox)}


@pytest.mark.parametrize("by_page, lefts", [
    # a listed page, an unlisted run before a far page number, and the far page itself
    ({"2": 50, "1000000000": 70}, {"Page1": 10, "Page2": 50, "Page3": 10, "Page4": 10, "Page5": 10}),
    # "each" serves every page after the highest listed one; at the top of the range it shares that key
    ({"2": 50, "each": 30}, {"Page1": 10, "Page2": 50, "Page3": 30, "Page4": 30, "Page5": 30}),
    ({"4294967295": 40, "each": 60}, {"Page1": 10, "Page2": 10, "Page3": 10, "Page4": 10, "Page5": 10}),
])
def test_per_page_margins_with_far_page_numbers(qw, tmp_path, by_page, lefts):
    require_tool("pdftotext")
    out = tmp_path / "out.pdf"
    build = Path(qw.__file__).resolve().parent
    subprocess.run([sys.executable, "-c", CHILD, str(build), str(HERE), str(out), json.dumps(by_page)],
                   check=True, timeout=300)
    found = word_lefts(out)
    assert found.keys() == lefts.keys()
    for word, left in lefts.items():
        assert found[word] == pytest.approx(left, abs=1.0), word
