"""Grid column widths and items in their cells, judged against headless Chromium's print of the same HTML: every
word stands where Chromium puts it (pdftotext -bbox, within 2 px), and an item's background covers what
Chromium's covers.

- Auto column tracks are sized by their contents. A key-value list laid out as `auto 1fr` (a report's field list, an invoice's header block, a CV's dates) gives
the keys their widest key's width and the values the rest; `1fr auto` gives the right column its content's width;
`auto auto` starts both columns at their content and shares what is left; a key too long for its share wraps at
the width the other column leaves.
- An item aligned in its cell (`justify-items` / `justify-self`: start, end, center; `place-items: center` on a
  cover page) is as wide as its content and stands at its cell's start, end or centre.
"""

import pytest

from test_inline_boxes import assert_words_match_chromium, colour_bands

CSS = ("@page { size: 640px 480px; margin: 30px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
       "line-height: 20px } dl { display: grid; gap: 2px 12px; margin: 0 0 12px } dt { font-weight: bold } "
       "dd { margin: 0 }")

PAIRS = ("<dt>Build</dt><dd>4.2.0-rc3 release1</dd><dt>Checksum</dt><dd>9f86d081884c7d65</dd>"
         "<dt>Platforms</dt><dd>Linux, macOS and Windows</dd>")

CASES = {
    "auto 1fr": f"<dl style='grid-template-columns: auto 1fr'>{PAIRS}</dl>",
    "1fr auto": f"<dl style='grid-template-columns: 1fr auto'>{PAIRS}</dl>",
    "auto auto": f"<dl style='grid-template-columns: auto auto'>{PAIRS}</dl>",
    "auto 2fr auto": ("<dl style='grid-template-columns: auto 2fr auto'><dt>Qty</dt><dd>Widget frame, brushed steel"
                      "</dd><dt>$12.00</dt><dt>10</dt><dd>Bolt pack</dd><dt>$3.50</dt></dl>"),
    "a long key wraps": ("<dl style='grid-template-columns: auto 1fr'><dt>A key of many words that runs on past "
                         "the half of the line and further still</dt><dd>value1 value2 value3 value4 value5 value6 "
                         "value7 value8 value9 value10</dd></dl>"),
}


@pytest.mark.parametrize("body", CASES.values(), ids=CASES.keys())
def test_auto_columns_take_their_contents_width(qw, tmp_path, body):
    assert_words_match_chromium(qw, tmp_path, body, CSS)


CELL_CSS = ("@page { size: 640px 480px; margin: 30px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
            "line-height: 20px } .g { display: grid; grid-template-columns: 1fr 1fr; gap: 10px; margin-bottom: 8px }"
            " .g > div { background: rgb(0, 200, 255); padding: 4px 8px }")

CELL_CASES = {
    "justify-items start": "<div class='g' style='justify-items: start'><div>Left1 start</div><div>Right1</div></div>",
    "justify-items end": "<div class='g' style='justify-items: end'><div>Left2 end</div><div>Right2</div></div>",
    "justify-self center": ("<div class='g'><div style='justify-self: center'>Left3 centre</div>"
                            "<div style='justify-self: end'>Right3</div></div>"),
    "cover page centred": ("<div class='g' style='grid-template-columns: 1fr; place-items: center; height: 300px'>"
                           "<div><b>Annual4 report</b><br>Fiscal year</div></div>"),
}


@pytest.mark.parametrize("body", CELL_CASES.values(), ids=CELL_CASES.keys())
def test_aligned_items_take_their_contents_width(qw, tmp_path, body):
    assert_words_match_chromium(qw, tmp_path, body, CELL_CSS)
    # The backgrounds: as wide as the text, not the cell.
    mine = colour_bands(tmp_path / "ours.pdf", (0, 200, 255), tmp_path, "mine")
    chromium = colour_bands(tmp_path / "chromium.pdf", (0, 200, 255), tmp_path, "chromium")
    assert len(mine) == len(chromium)
    for a, b in zip(mine, chromium):
        assert max(abs(x - y) for x, y in zip(a, b)) <= 2, (a, b)
