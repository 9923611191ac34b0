"""Auto column tracks of a grid are sized by their contents, judged against headless Chromium's print of the
same HTML: every word stands where Chromium puts it (pdftotext -bbox, within 2 px).

A key-value list laid out as `auto 1fr` (a report's field list, an invoice's header block, a CV's dates) gives
the keys their widest key's width and the values the rest; `1fr auto` gives the right column its content's width;
`auto auto` starts both columns at their content and shares what is left; a key too long for its share wraps at
the width the other column leaves.
"""

import pytest

from test_inline_boxes import far_words, words_beside_chromium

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
    ours, theirs = words_beside_chromium(qw, tmp_path, body, CSS)
    assert [w[0] for w in ours] == [w[0] for w in theirs]
    assert far_words(ours, theirs) == []
