"""The type attribute of ol and li numbers the items as Chromium numbers them. Office suites export a nested
list as <ol type="a"> and hand-written HTML uses type="I" for sections; the attribute was ignored and every
such list printed 1, 2, 3. The letters match in their case ("a" and "A" differ). Judged by pdftotext against
Chromium's print.
"""

import subprocess

from test_render_compare import render_chromium, render_ours, require

CSS = "@page { size: 300pt 400pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt }"

BODY = ("<ol><li>one<ol type='a'><li>alpha</li><li>beta</li></ol></li><li>two</li></ol>"
        "<ol type='A'><li>upper</li><li>upper</li></ol><ol type='i'><li>roman</li><li>roman</li></ol>"
        "<ol type='I' start=3><li>big</li><li type='1'>digit</li><li>big</li></ol>"
        "<ol type='x'><li>unknown</li></ol>")


def words(pdf):
    return subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout.split()


def test_list_type_attribute_numbers_items(qw, tmp_path):
    require("chromium", "qpdf", "pdftotext")
    ours = render_ours(qw, f"<html><body>{BODY}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(BODY, CSS, tmp_path / "chromium.pdf")
    assert words(ours) == words(theirs)
