"""Computed styles through qw-probe css-computed and css-computed-log: the JSON text of the initial style, property
groups from small documents, colours checked against tinycss2, and every css.computed record read by json."""

import json
from pathlib import Path

import pytest

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "style"


def _computed(probe, tmp_path, html, css, selector):
    (tmp_path / "a.html").write_text(html, encoding="utf-8")
    (tmp_path / "a.css").write_text(css, encoding="utf-8")
    out = probe("css-computed", tmp_path / "a.html", tmp_path / "a.css", selector).stdout.decode()
    if out.strip() in ("no box", "no element"):
        return None
    return json.loads(out)


def test_initial_style_is_the_worked_example(probe, tmp_path):
    (tmp_path / "a.html").write_text("<p>x</p>")
    (tmp_path / "a.css").write_text("")
    text = probe("css-computed", tmp_path / "a.html", tmp_path / "a.css", "html").stdout.decode().strip()
    assert text.startswith(
        '{"display":"Inline","visibility":"Visible","position":"Static","font_name":"Helvetica",'
        '"font_size":12.000,"line_height":14.400,"font_weight":400,"font_style":"Normal","text_transform":"None",'
        '"letter_spacing":0.000,"word_spacing":0.000,"tab_size":"8.000","text_indent":"0.000pt",'
        '"text_indent_hanging":false,"text_indent_each_line":false,"transform":"none",'
        '"transform_origin":"50.000% 50.000%","text_decoration":"none","text_decoration_color":"#000000",'
    )
    assert text.endswith(',"orphans":2,"widows":2}')
    style = json.loads(text)
    assert len(style) == 119  # every key but background_paint
    assert "background_paint" not in style
    assert style["grid_columns"] is None
    for key, value in style.items():
        if key.endswith("_count") or key in ("font_weight", "order", "orphans", "widows"):
            assert isinstance(value, int), key


# (css for #x, key, expected value); the parent #p has font-size 10pt.
GROUPS = [
    ("font-size: 2em", "font_size", 20.0),
    ("font-size: 150%", "font_size", 15.0),
    ("font-size: calc(2pt - 1em)", "font_size", 10.0),
    ("font-size: xxx-large", "font_size", 36.0),
    ("line-height: 2", "line_height", 20.0),
    ("line-height: 15pt", "line_height", 15.0),
    ("font-weight: bolder", "font_weight", 700),
    ("font-style: oblique 14deg", "font_style", "Oblique(14.00deg)"),
    ("font-family: 'Noto Serif', serif", "font_name", "Noto Serif"),
    ("letter-spacing: 0.5em", "letter_spacing", 5.0),
    ("text-indent: 2em hanging", "text_indent", "2.000em"),
    ("text-transform: uppercase", "text_transform", "Uppercase"),
    ("white-space: pre-wrap", "white_space", "PreWrap"),
    ("text-align: justify", "text_align", "Justify"),
    ("hyphens: auto", "hyphens", "Auto"),
    ("vertical-align: middle", "vertical_align", "Middle"),
    ("vertical-align: 12pt", "vertical_align", "Length(Absolute(Pt(I32F32(51539607552))))"),
    ("display: table-header-group", "display", "TableHeaderGroup"),
    ("display: none", "display", "None"),
    ("position: absolute; left: 5pt", "inset_left", "5.000pt"),
    ("margin: 1pt 2pt 3pt", "margin", "1.000pt 2.000pt 3.000pt 2.000pt"),
    ("padding: 10%", "padding", "10.000% 10.000% 10.000% 10.000%"),
    ("width: 50%; max-width: 100pt", "max_width", "100.000pt"),
    ("writing-mode: vertical-rl; inline-size: 7pt", "height", "7.000pt"),
    ("writing-mode: vertical-rl; margin-block-start: 4pt", "margin", "0.000pt 4.000pt 0.000pt 0.000pt"),
    ("direction: rtl; padding-inline-start: 4pt", "padding", "0.000pt 4.000pt 0.000pt 0.000pt"),
    ("border: 3pt dashed blue", "border_style", "Dashed Dashed Dashed Dashed"),
    ("border-top: 3pt solid", "border_width", "3.000pt 0.000pt 0.000pt 0.000pt"),
    ("border-left-color: #123456; border-left-style: solid", "border_left_color", "#123456"),
    ("border-collapse: collapse", "border_collapse", "Collapse"),
    ("empty-cells: hide", "empty_cells", "Hide"),
    ("outline: 2pt dotted red", "outline_style", "Dotted"),
    ("outline-style: solid", "outline_color", "#00ff00"),
    ("background-color: rgba(0, 0, 255, 0.5)", "background", "#8080ff"),
    ("background-color: transparent", "background", None),
    ("opacity: 0.25", "opacity", 0.25),
    ("mix-blend-mode: color-dodge", "mix_blend_mode", "ColorDodge"),
    ("list-style-type: upper-roman", "list_style_type", "UpperRoman"),
    ("list-style-type: '-> '", "list_style_marker", "-> "),
    ("list-style-position: inside", "list_style_position", "Inside"),
    ("overflow-x: hidden", "overflow", "Hidden"),
    ("overflow: clip", "overflow", "Clip"),
    ("display: flex; flex-direction: column-reverse", "flex_direction", "ColumnReverse"),
    ("flex: 2 3 10pt", "flex_basis", "10.000pt"),
    ("justify-content: space-between", "justify_content", "SpaceBetween"),
    ("order: -3", "order", -3),
    ("grid-template-columns: 1fr 2fr 10pt", "grid_columns", 3),
    ("column-gap: 6pt", "gap", "6.000pt"),
    ("break-before: page", "break_before", "Page"),
    ("page-break-inside: avoid", "break_inside", "Avoid"),
    ("orphans: 3", "orphans", 3),
    ("widows: 5", "widows", 5),
    ("filter: blur(2pt) brightness(1.5)", "paint_filter", "blur(2.000pt) brightness(1.500)"),
    ("clip-path: margin-box", "clip_path", "margin-box"),
    ("clip-path: inset(1pt 2pt)", "clip_path", "inset(1.000pt 2.000pt)"),
    ("clip-path: circle(5pt at 1pt 2pt) content-box", "clip_path", "content-box circle(5.000pt at 1.000pt 2.000pt)"),
    ("isolation: isolate", "isolation", True),
    ("text-decoration: underline dotted red", "text_decoration", "underline"),
    ("text-decoration: underline dotted red", "text_decoration_style", "dotted"),
    ("text-decoration: overline; text-decoration-color: currentcolor", "text_decoration_color", "#00ff00"),
    ("text-underline-position: under left", "text_underline_position", "under left"),
    ("text-shadow: 1pt 1pt 2pt rgba(0, 0, 0, 0.5)", "text_shadow", "1.000pt 1.000pt 2.000pt rgba(0, 0, 0, 0.500)"),
    ("transform: translate(1pt, 2pt) rotate(90deg)", "transform", "translate(1.000pt, 2.000pt) rotate(1.570796rad)"),
    ("transform-origin: left top", "transform_origin", "0.000% 0.000%"),
    ("object-position: right 10pt top", "object_position", "right 10.000pt top"),
    ("border-radius: 2pt 4pt", "border_radius", "2.000pt 4.000pt 2.000pt 4.000pt"),
    ("background: url(a.png) red", "background_paint_count", 1),
    ("background: url(a.png) red", "background", "#ff0000"),
    ("caption-side: bottom", "caption_side", "Bottom"),
    ("color: inherit", "color", "#00ff00"),
    ("color: initial", "color", "#000000"),
]


@pytest.mark.parametrize("css,key,expected", GROUPS, ids=[g[0] for g in GROUPS])
def test_property_groups(probe, tmp_path, css, key, expected):
    style = _computed(
        probe,
        tmp_path,
        '<div id="p"><div id="x">t</div></div>',
        "#p { font-size: 10pt; color: lime } #x { %s }" % css,
        "#x",
    )
    assert style[key] == expected


# Colours parsed by tinycss2 and composited over white must give the same #rrggbb as our colour text.
COLOURS = ["red", "#abc", "#12345678", "rgb(10 20 30 / 50%)", "hsl(120deg 50% 25%)", "rgba(255, 0, 0, 0.3)",
           "transparent", "hsla(300, 100%, 50%, 0.75)", "rebeccapurple", "rgb(300 -5 12)"]


@pytest.mark.parametrize("colour", COLOURS)
def test_colours_agree_with_tinycss2(probe, tmp_path, colour):
    color4 = pytest.importorskip("tinycss2.color4", reason="tinycss2 (with color4) is not installed")
    parsed = color4.parse_color(colour)
    assert parsed is not None
    srgb = parsed.to("srgb")
    r, g, b, a = (min(max(c, 0.0), 1.0) for c in (*srgb.coordinates, srgb.alpha))

    def channel(c):
        v = (c * a + 1 - a) * 255
        return int(v + 0.5)

    expected = "#%02x%02x%02x" % (channel(r), channel(g), channel(b))
    style = _computed(probe, tmp_path, '<p id="x">t</p>', "#x { color: %s }" % colour, "#x")
    got = style["color"]
    # Within one step of 255: the engine works in 32-bit floats, tinycss2 in doubles.
    assert all(abs(int(got[i:i + 2], 16) - int(expected[i:i + 2], 16)) <= 1 for i in (1, 3, 5)), (got, expected)


def test_decoration_propagates_to_children(probe, tmp_path):
    html = '<p id="p">a <span id="c">b</span></p>'
    css = "#p { text-decoration: underline; text-decoration-color: blue; color: red } #c { color: green }"
    child = _computed(probe, tmp_path, html, css, "#c")
    assert child["text_decoration"] == "underline"
    assert child["text_decoration_color"] == "#0000ff"
    css = "#p { color: red } #c { color: green; text-decoration-line: line-through }"
    assert _computed(probe, tmp_path, html, css, "#c")["text_decoration_color"] == "#008000"


def test_generated_boxes(probe, tmp_path):
    html = '<ul><li id="a" title="T">x</li><li id="b">y</li></ul>'
    css = "li::before { content: attr(title); color: red } #b::before { content: none } li::marker { color: blue }"
    assert _computed(probe, tmp_path, html, css, "#a::before")["color"] == "#ff0000"
    assert _computed(probe, tmp_path, html, css, "#b::before") is None
    # A marker whose rules give it only a colour is not generated unless its caller keeps it (the probe does not).
    assert _computed(probe, tmp_path, html, css, "#b::marker") is None
    with_content = css + ' #b::marker { content: "*" }'
    assert _computed(probe, tmp_path, html, with_content, "#b::marker")["color"] == "#0000ff"


def test_layers_important_and_inline_style(probe, tmp_path):
    html = '<p id="x" class="c" style="margin-left: 9pt; color: green">t</p>'
    css = (
        "@layer base, top; @layer top { p { color: red !important } } @layer base { p { color: blue !important } } "
        "#x.c { margin-left: 1pt !important; margin-right: 2pt } p { margin-right: 3pt }"
    )
    style = _computed(probe, tmp_path, html, css, "#x")
    # Important declarations of the earlier layer win; the inline normal colour loses to them.
    assert style["color"] == "#0000ff"
    assert style["margin"] == "0.000pt 2.000pt 0.000pt 1.000pt"


def test_every_record_parses_as_json(probe, tmp_path):
    pages = sorted(FIXTURES.glob("**/*.html"))
    hostile = tmp_path / "hostile.html"
    hostile.write_text('<p id="a\x01b" class="q&quot;" title="\x02">x</p><div style="font-family: \'a\\1 b\'">y</div>',
                       encoding="utf-8")
    pages.append(hostile)
    css = tmp_path / "all.css"
    css.write_text("p::before { content: '\\1 x' } div { list-style-type: '\\2 \"' } * { opacity: 0.5 }")
    count = 0
    for page in pages:
        out = probe("css-computed-log", page, css).stdout.decode("utf-8")
        for line in out.splitlines():
            record = json.loads(line)
            assert list(record) == ["type", "node", "style", "vars_unresolved"]
            assert record["type"] == "css.computed"
            count += 1
    assert count > 10


def test_cascade_mends_through_computed_styles(probe, tmp_path):
    """Author rules beat the agent sheet whatever their specificity; !important of ::before applies; custom
    property names are case-sensitive; `a > b c` finds a farther b whose parent is a."""
    (tmp_path / "ua.css").write_text("td { padding: 1pt } p { margin: 5pt }")
    (tmp_path / "a.html").write_text(
        '<table><tr><td id="t">x</td></tr></table><div class="a"><p id="p"><span class="b"><i id="y">t</i></span></p></div>'
    )
    (tmp_path / "a.css").write_text(
        "* { padding: 0 } :root { --Brand: red; --brand: blue } td { color: var(--Brand) } "
        "p::before { content: 'x'; color: red !important } p::before { color: blue } .a > p .b i { color: green }"
    )

    def style(selector):
        out = probe("css-computed", tmp_path / "a.html", tmp_path / "a.css", selector, tmp_path / "ua.css")
        return json.loads(out.stdout)

    td = style("#t")
    assert td["padding"] == "0.000pt 0.000pt 0.000pt 0.000pt"
    assert td["color"] == "#ff0000"
    assert style("#p")["margin"] == "5.000pt 5.000pt 5.000pt 5.000pt"
    assert style("#p::before")["color"] == "#ff0000"
    assert style("#y")["color"] == "#008000"
