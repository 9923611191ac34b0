"""Page data and running strings of elements that split across pages, judged by pdftotext and Decimal.

- An invoice whose rows carry page-data values totals exactly the sum of its rows, whether a row is a paragraph
  that splits across a page break, a table row (`<tr data-qw=...>`) that splits, or an element that stays on one
  page; each value belongs to the page where its element begins (the first page pdftotext finds its text on). A
  table footer repeated on every page counts once, on the page where the table ends.
- `string(name, start)` on a page that begins with the rest of a box split at the page break is the value carried
  in from the page before, even when the page assigns a new value below that rest; a page that begins with the
  assigning element itself still shows the new value.
"""

import re
import subprocess
from decimal import Decimal

import pytest

from test_render_compare import DEJAVU, FONT_FILES, require

SPEC = {"amount": "sum:2", "rows": "count", "sku": "every"}
CSS = ("@page { size: 420px 600px; margin: 40px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; "
       "line-height: 16px } p { margin: 0 0 6px } table { border-collapse: collapse } td { padding: 2px 4px }")
FILLER = ("the quick brown fox jumps over the lazy dog while paper ink and margins wait for the page to turn and "
          "the column to fill ").split()


def filler(words):
    return " ".join(FILLER[i % len(FILLER)] for i in range(words))


def amount(i):
    return f"{Decimal((i * 7919) % 50000 - 9000) / 100:.2f}"


def paragraph_row(i, words):
    return f"<p data-qw='amount={amount(i)}; rows=1; sku=S{i}'>row R{i:03d} {filler(words)} end{i:03d}</p>"


def table_row(i, words):
    return (f"<tr data-qw='amount={amount(i)}; rows=1; sku=S{i}'><td>row R{i:03d}</td>"
            f"<td>{filler(words)} end{i:03d}</td></tr>")


def invoice(kind, sizes):
    if kind == "paragraph":
        return "<h1>Invoice</h1>" + "".join(paragraph_row(i, w) for i, w in enumerate(sizes))
    if kind == "table":
        return "<h1>Invoice</h1><table>" + "".join(table_row(i, w) for i, w in enumerate(sizes)) + "</table>"
    # A block holding paragraphs: the block's own value and its paragraphs' values, each counted once.
    inner = "".join(paragraph_row(i, w) for i, w in enumerate(sizes))
    return f"<h1>Invoice</h1><div data-qw='amount=1000.00; rows=1; sku=BLOCK'>{inner}</div>"


# (kind, words per row): rows long enough to split across a page break, and short rows that never split.
CASES = {
    "paragraph split": ("paragraph", [30, 400, 20, 900, 15, 60, 700, 10]),
    "table row split": ("table", [30, 400, 20, 450, 15, 60, 380, 10]),
    "element on one page": ("paragraph", [12] * 60),
    "table rows on one page": ("table", [8] * 70),
    "block split around its paragraphs": ("block", [200, 10, 600, 40, 300]),
}


def render(qw, html):
    from engine_options import new_engine

    engine = new_engine(qw, paginated_context=SPEC)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    pdf, data = qw._dispatch(engine, "PdfEngine.render_pdf_with_page_data", (html, CSS))
    return bytes(pdf), data


def page_texts(pdf, tmp_path):
    path = tmp_path / "out.pdf"
    path.write_bytes(pdf)
    out = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return out.split("\f")[:-1]


@pytest.mark.parametrize("name", list(CASES))
def test_invoice_totals_the_sum_of_its_rows_once(qw, tmp_path, name):
    require("pdftotext")
    kind, sizes = CASES[name]
    pdf, data = render(qw, invoice(kind, sizes))
    texts = page_texts(pdf, tmp_path)
    rows = range(len(sizes))
    want_total = sum((Decimal(amount(i)) for i in rows), Decimal(0))
    want_rows = len(sizes)
    if kind == "block":
        want_total += Decimal("1000.00")
        want_rows += 1
    totals = data["totals"]
    assert Decimal(totals["amount"]["formatted"]) == want_total
    assert totals["rows"]["value"] == want_rows
    skus = totals["sku"]["value"]
    assert sorted(skus) == sorted([f"S{i}" for i in rows] + (["BLOCK"] if kind == "block" else []))
    # Each value on the page where its row begins: the first page whose text holds the row's number.
    first_page = {i: next(n for n, text in enumerate(texts) if f"R{i:03d}" in text) for i in rows}
    if kind != "table":
        # (A table cell taller than the page loses the text after the page end: not what this test judges.)
        assert all(f"end{i:03d}" in "".join(texts) for i in rows)
    if kind != "table" and name.endswith("split"):
        # Some row goes on onto a later page: its end stands on a page after its beginning. (The long table rows
        # hold more text than a page, so they split too.)
        assert any(f"end{i:03d}" in texts[n] for i in rows for n in range(first_page[i] + 1, len(texts))), \
            "no row went on onto a later page"
    assert data["page_count"] == len(texts) == len(data["pages"])
    for n, page in enumerate(data["pages"]):
        here = [i for i in rows if first_page[i] == n]
        block = kind == "block" and n == 0
        assert Decimal(page["amount"]["formatted"]) == sum((Decimal(amount(i)) for i in here), Decimal(0)) + (
            Decimal("1000.00") if block else 0), n
        assert page["rows"]["value"] == len(here) + (1 if block else 0), n
        assert sorted(page["sku"]["value"]) == sorted([f"S{i}" for i in here] + (["BLOCK"] if block else [])), n


def test_a_repeated_table_footer_counts_once_where_the_table_ends(qw, tmp_path):
    require("pdftotext")
    rows = "".join(table_row(i, 6) for i in range(90))
    html = (f"<table><thead><tr><th>Item</th><th>Text</th></tr></thead><tbody>{rows}</tbody>"
            "<tfoot><tr data-qw='amount=0.00; sku=FOOT'><td>footline</td><td>carried</td></tr></tfoot></table>")
    pdf, data = render(qw, html)
    texts = page_texts(pdf, tmp_path)
    assert len(texts) >= 3 and all("footline" in text for text in texts)  # the footer repeats on every page
    assert [page["sku"]["value"].count("FOOT") for page in data["pages"]] == [0] * (len(texts) - 1) + [1]
    assert Decimal(data["totals"]["amount"]["formatted"]) == sum((Decimal(amount(i)) for i in range(90)), Decimal(0))
    assert data["totals"]["rows"]["value"] == 90


HEAD_CSS = ("@page { size: 420px 600px; margin: 60px 40px 40px; @top-center { content: '[' string(h, start) ']' } } "
            "body { margin: 0; font-family: 'DejaVu Sans'; font-size: 12px; line-height: 16px } "
            "h2 { string-set: h content(); font-size: 16px; margin: 0 0 8px } p { margin: 0 0 6px } "
            ".box { border: 2px solid #444; background: #eef }")

# (body, the head of each page): pages that begin with the rest of a split box keep the carried title.
HEAD_CASES = {
    "tall empty box": ("<h2>Alpha</h2><div class=box style='height: 700px'></div><h2>Beta</h2><p>after</p>",
                       ["Alpha", "Alpha"]),
    # The padding left at the foot of page 2 is not carried over: page 3 begins with Beta's heading (as WeasyPrint
    # has it too).
    "box whose rest is its padding": (
        "<h2>Alpha</h2><div class=box style='padding-bottom: 300px'><p>" + filler(500) + "</p></div>"
        "<h2>Beta</h2><p>after</p>", ["Alpha", "Alpha", "Beta"]),
    "paragraph split": ("<h2>Alpha</h2><p>" + filler(800) + "</p><h2>Beta</h2><p>after</p>",
                        ["Alpha", "Alpha", "Alpha"]),
    "new section at the page top": ("<h2>Alpha</h2><p>one</p><h2 style='break-before: page'>Beta</h2><p>two</p>",
                                    ["Alpha", "Beta"]),
}


def page_heads(pdf, tmp_path):
    path = tmp_path / "heads.pdf"
    path.write_bytes(pdf)
    out = subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True, text=True, check=True).stdout
    heads = []
    for page in out.split("\f")[:-1]:
        found = re.search(r"\[([^\]]*)\]", page)
        heads.append(found.group(1) if found else None)
    return heads


@pytest.mark.parametrize("name", list(HEAD_CASES))
def test_start_string_after_a_split_box_is_the_carried_value(qw, tmp_path, name):
    require("pdftotext")
    from engine_options import new_engine

    body, want = HEAD_CASES[name]
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for font in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / font), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (body, HEAD_CSS, None)))
    assert page_heads(pdf, tmp_path) == want
    # Beta's heading stands on the last page, below the rest of the box when the head stays on Alpha.
    texts = page_texts(pdf, tmp_path)
    assert "Beta" in texts[-1] and all("Beta" not in text.split("]", 1)[-1] for text in texts[:-1])
