"""The built-in user-agent stylesheet against Chromium's: a page of every HTML element the engine renders, styled by
the built-in sheet alone (through qw-probe's computed-style log), compared with headless Chromium's
getComputedStyle for the same page (read back with --dump-dom).

Compared per element: the four margins and paddings, font weight, font style, the font family's class (monospace
or not: the engine's default family is a sans-serif face where Chromium's is a serif one), display,
list-style-type, text-decoration-line, colour and direction.
"""

import html as html_text
import json
import re
from pathlib import Path

from reference_render import chromium_dom

PAGE = Path(__file__).resolve().parents[1] / "fixtures" / "engine" / "every_element.html"

PROPERTIES = ("margin-top", "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right",
              "padding-bottom", "padding-left", "font-weight", "font-style", "font-family", "display",
              "list-style-type", "text-decoration-line", "color", "direction")

# Every difference kept on purpose, by element path suffix and property, with the reason.
KEPT = {
    # Chromium sets monospace text 3px smaller (13px for 16px) when the family is exactly monospace, so the
    # em margins of pre are 13px there; the engine keeps the font size.
    ("pre", "margin-top"): "no monospace font-size quirk",
    ("pre", "margin-bottom"): "no monospace font-size quirk",
    # summary is a list item with a disclosure triangle in Chromium; the engine has no disclosure widget.
    ("summary", "display"): "no disclosure widget",
    ("summary", "list-style-type"): "no disclosure widget",
}

SCRIPT = """<script>
function path(e) {
  const parts = [];
  for (; e && e.nodeType === 1; e = e.parentElement) {
    const index = e.parentElement ? Array.prototype.indexOf.call(e.parentElement.children, e) + 1 : 1;
    parts.unshift(e.tagName.toLowerCase() + ':nth-child(' + index + ')');
  }
  return parts.join(' > ');
}
const props = %s;
const out = [];
for (const e of document.querySelectorAll('*')) {
  if (e.tagName === 'SCRIPT') continue;
  const cs = getComputedStyle(e);
  const row = {node: path(e), font_size: cs.getPropertyValue('font-size')};
  for (const p of props) row[p] = cs.getPropertyValue(p);
  out.push(row);
}
const pre = document.createElement('pre');
pre.id = 'computed';
pre.textContent = JSON.stringify(out);
document.body.appendChild(pre);
</script>"""


def chromium_styles(tmp_path):
    page = tmp_path / "page.html"
    page.write_text(PAGE.read_text(encoding="utf-8").replace(
        "</body>", SCRIPT % json.dumps(list(PROPERTIES)) + "</body>"), encoding="utf-8")
    dom = chromium_dom(page)
    found = re.search(r'<pre id="computed">(.*?)</pre>', dom, re.S)
    assert found, "chromium's DOM holds no computed styles: " + dom[-300:]
    return {row["node"]: row for row in json.loads(html_text.unescape(found.group(1)))}


def our_styles(probe, tmp_path):
    sheet = tmp_path / "agent.css"
    sheet.write_bytes(probe("user-agent-css").stdout)
    empty = tmp_path / "empty.css"
    empty.write_text("")
    out = {}
    for line in probe("css-computed-log", PAGE, empty, sheet).stdout.decode().splitlines():
        record = json.loads(line)
        if "::" not in record["node"]:
            out[record["node"]] = record["style"]
    return out


def px(text):
    return round(float(text[:-2]), 2)


def length_px(text, font_size_pt):
    """A computed length of the engine ("6.000pt", "1.000em", "auto") in CSS pixels."""
    if text == "auto":
        return 0.0  # a block's auto margins with an auto width are used as 0, which Chromium reports
    if text.endswith("em"):
        return round(float(text[:-2]) * font_size_pt * 4 / 3, 2)
    assert text.endswith("pt"), text
    return round(float(text[:-2]) * 4 / 3, 2)


DISPLAY = {"Block": "block", "Inline": "inline", "InlineBlock": "inline-block", "ListItem": "list-item",
           "None": "none", "TableCell": "table-cell", "TableCaption": "table-caption", "Table": "table",
           "TableRow": "table-row", "TableRowGroup": "table-row-group", "TableHeaderGroup": "table-header-group",
           "TableFooterGroup": "table-footer-group", "Flex": "flex", "Grid": "grid", "Contents": "contents"}


def ours_as_css(style):
    """The engine's computed values in the words and units getComputedStyle uses."""
    size = style["font_size"]
    margins = style["margin"].split()
    paddings = style["padding"].split()
    out = {}
    for i, side in enumerate(("top", "right", "bottom", "left")):
        out["margin-" + side] = length_px(margins[i], size)
        out["padding-" + side] = length_px(paddings[i], size)
    out["font-weight"] = str(style["font_weight"])
    out["font-style"] = style["font_style"].lower()
    name = style["font_name"].lower()
    out["font-family"] = "monospace" if "mono" in name or "courier" in name else "proportional"
    out["display"] = DISPLAY.get(style["display"], style["display"])
    # Auto is the engine's initial value, the disc of CSS.
    kind = style["list_style_type"]
    out["list-style-type"] = "disc" if kind == "Auto" else re.sub(r"(?<!^)([A-Z])", r"-\1", kind).lower()
    out["text-decoration-line"] = style["text_decoration"]
    colour = style["color"]
    out["color"] = "rgb(%d, %d, %d)" % tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
    out["direction"] = style["direction"].lower()
    return out


def chromium_as_css(row):
    out = {}
    for key in PROPERTIES:
        value = row[key]
        if key.startswith(("margin-", "padding-")):
            value = px(value)
        elif key == "font-family":
            value = "monospace" if value == "monospace" else "proportional"
        out[key] = value
    return out


def test_built_in_sheet_agrees_with_chromium(probe, tmp_path):
    theirs = chromium_styles(tmp_path)
    ours = our_styles(probe, tmp_path)
    assert set(ours) >= set(theirs) - {n for n in theirs if "script" in n}, set(theirs) - set(ours)
    compared, differences, kept_seen = 0, [], set()
    for node, row in theirs.items():
        if node not in ours:
            continue
        a, b = ours_as_css(ours[node]), chromium_as_css(row)
        tag = node.rsplit(" > ", 1)[-1].split(":", 1)[0]
        for key in PROPERTIES:
            compared += 1
            same = abs(a[key] - b[key]) <= 0.05 if isinstance(b[key], float) else a[key] == b[key]
            if same:
                continue
            if (tag, key) in KEPT:
                kept_seen.add((tag, key))
                continue
            differences.append(f"{node} {key}: ours {a[key]!r}, chromium {b[key]!r}")
    agreed = compared - len(differences)
    assert compared > 1000
    # Every value agrees but the differences listed above, each kept on purpose.
    assert differences == [], "\n".join(differences)
    assert agreed / compared >= 0.98
    assert kept_seen == set(KEPT), set(KEPT) - kept_seen
