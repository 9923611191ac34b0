"""A block inside an inline element stands on lines of its own, also where lines do not wrap: a code listing
whose lines are `display: block` spans inside `<pre><code>` (as syntax highlighters write them) once printed
every line of the listing on one line, and a block inside an inline element of a `white-space: nowrap` box stood
beside the text around it. Every word must stand where Chromium's print puts it (pdftotext -bbox, within 2 px at
96 dpi)."""

import pytest

from test_inline_boxes import far_words, words_beside_chromium

CSS = ("@page { size: 400pt 300pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 11pt; "
       "line-height: 15pt } pre { margin: 0 0 10pt; font-family: 'DejaVu Sans'; font-size: 9pt; line-height: 12pt } "
       ".line { display: block }")

CASES = {
    "a listing of block lines in pre and code": (
        "<pre><code><span class='line'>def main():</span><span class='line'>    print(1)</span>"
        "<span class='line'>    return 0</span></code></pre><p>After the listing.</p>"),
    "a block in an inline of a box that does not wrap": (
        "<div style='white-space: nowrap'>Before <b>bold <span class='line'>own line</span> after</b> end</div>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_block_in_inline_stands_on_its_own_lines(qw, tmp_path, name):
    ours, theirs = words_beside_chromium(qw, tmp_path, CASES[name], CSS)
    assert [w[0] for w in ours] == [w[0] for w in theirs]
    # Each word's left and right edge and the middle of its line (the two PDFs' fonts report different heights).
    far = far_words(ours, theirs, spot=lambda w: (w[2], w[4], (w[3] + w[5]) / 2))
    assert not far, far[:4]
