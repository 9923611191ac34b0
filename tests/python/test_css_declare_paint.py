"""Shadow lists, decoration and emphasis colours, corner radii and border-image slices read through qw-probe
css-declare, checked against tinycss2's own tokens and colour parser: every length the probe stores is the
tokenizer's dimension in points, every colour is tinycss2.color3's colour with its alpha kept."""

import pytest

tinycss2 = pytest.importorskip("tinycss2", reason="tinycss2 is not installed")
from tinycss2 import color3  # noqa: E402

PX = 0.75  # points per CSS pixel


def declare(probe, name, value):
    return probe("css-declare", name, value).stdout.decode().splitlines()


def field(lines, name):
    values = [line.split("=", 1)[1] for line in lines if line.split("=", 1)[0] == name]
    assert len(values) == 1, (name, lines)
    return values[0]


def points(text):
    assert text.endswith("pt"), text
    return float(text[:-2])


def rgba(text):
    assert text.startswith("rgba(") and text.endswith(")"), text
    return tuple(float(x) for x in text[5:-1].split(","))


def tinycss2_shadows(value):
    """Per comma item: the lengths in points, the RGBA colour (or None) and the inset flag."""
    items, current = [], []
    for token in tinycss2.parse_component_value_list(value, skip_comments=True):
        if token.type == "literal" and token.value == ",":
            items.append(current)
            current = []
        elif token.type != "whitespace":
            current.append(token)
    items.append(current)
    out = []
    for tokens in items:
        lengths, color, inset = [], None, False
        for t in tokens:
            if t.type == "dimension":
                assert t.unit == "px"
                lengths.append(t.value * PX)
            elif t.type == "number":
                assert t.value == 0
                lengths.append(0.0)
            elif t.type == "ident" and t.lower_value == "inset":
                inset = True
            else:
                parsed = color3.parse_color(t)
                assert parsed is not None and parsed != "currentColor", t
                color = tuple(parsed)
        out.append((lengths, color, inset))
    return out


SHADOWS = [
    "1px 2px red",
    "inset 0 0 4px 2px rgba(0, 0, 255, 0.25)",
    "-3px -4px 5px rgba(0, 255, 0, 0.5), 2px 2px hsl(120, 100%, 25%)",
    "10px 0 transparent",
    "1.5px 2.5px 0.5px -1px rgb(10%, 20%, 30%)",
]


@pytest.mark.parametrize("value", SHADOWS)
def test_box_shadow_matches_tinycss2(probe, value):
    stored = field(declare(probe, "box-shadow", value), "box-shadow").split(", ")
    expected = tinycss2_shadows(value)
    assert len(stored) == len(expected)
    for entry, (lengths, color, inset) in zip(stored, expected):
        words = entry.split(" ")
        assert (words[-1] == "inset") == inset
        if inset:
            words.pop()
        got = [points(w) for w in words[:4]]
        want = lengths + [0.0] * (4 - len(lengths))
        assert got == pytest.approx(want, abs=5e-4)
        assert rgba(words[4]) == pytest.approx(color, abs=1e-5)


@pytest.mark.parametrize("name,value", [
    ("text-decoration-color", "rgba(0, 0, 0, 0.5)"),
    ("text-decoration-color", "transparent"),
    ("text-decoration-color", "rgba(255, 0, 0, 0.2)"),
    ("text-decoration-color", "hsla(240, 100%, 50%, 0.3)"),
    ("text-emphasis-color", "rgba(255, 0, 0, 0.5)"),
    ("text-emphasis-color", "teal"),
    ("column-rule-color", "rgba(1, 2, 3, 0.75)"),
])
def test_colours_keep_the_alpha_tinycss2_reads(probe, name, value):
    want = tuple(color3.parse_color(value))
    assert rgba(field(declare(probe, name, value), name)) == pytest.approx(want, abs=2e-3)


@pytest.mark.parametrize("value", ["4px", "1px 2px 3px 4px / 5px 6px", "2px 0 8px", "0 / 3px 1px"])
def test_border_radius_lengths_are_tinycss2_dimensions(probe, value):
    halves = value.split("/")
    sides = []
    for half in halves:
        tokens = [t for t in tinycss2.parse_component_value_list(half) if t.type != "whitespace"]
        px = [t.value if t.type == "dimension" else 0.0 for t in tokens]
        if len(px) == 1:
            px = px * 4
        elif len(px) == 2:
            px = px * 2
        elif len(px) == 3:
            px = px + [px[1]]
        sides.append([v * PX for v in px])
    if len(sides) == 1:
        sides.append(sides[0])
    got = [points(w) for w in field(declare(probe, "border-radius", value), "border-radius").split(" ")]
    assert got == pytest.approx(sides[0] + sides[1], abs=5e-4)


def test_unknown_and_rejected_paint_values(probe):
    assert declare(probe, "box-shadow", "inherit") == ["rejected: invalid value"]
    assert declare(probe, "text-shadow", "1px 1px 1px 1px red") == ["rejected: invalid value"]
    assert declare(probe, "-webkit-box-shadow", "1px 1px red") == ["rejected: unknown property"]
