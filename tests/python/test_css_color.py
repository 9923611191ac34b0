"""Colour values against outside judges: tinycss2's table of the CSS named colours and its hex/rgb/hsl/hwb parsing,
and ColorAide's implementation of the CSS Color 4 conversions and color-mix() for the device-independent spaces.
Each value goes through `qw-probe css-color`, one per line."""

import math
import random

import pytest


def parse_colors(probe, texts):
    out = probe("css-color", input=("\n".join(texts) + "\n").encode()).stdout.decode().splitlines()
    assert len(out) == len(texts)
    return [None if line == "none" else tuple(float(v) for v in line.split()) for line in out]


def test_named_colours_match_tinycss2(probe):
    color4 = pytest.importorskip("tinycss2.color4", reason="tinycss2 is not installed")
    names = sorted(color4._COLOR_KEYWORDS)
    assert len(names) == 148
    got = parse_colors(probe, names + [n.upper() for n in names])
    for name, value in zip(names + [n.upper() for n in names], got):
        r, g, b = color4._COLOR_KEYWORDS[name.lower()]
        assert value == (r / 255, g / 255, b / 255, 1.0) or all(
            abs(x - y) < 1e-7 for x, y in zip(value, (r / 255, g / 255, b / 255, 1.0))
        ), name


def test_srgb_notations_match_tinycss2(probe):
    color4 = pytest.importorskip("tinycss2.color4", reason="tinycss2 is not installed")
    rng = random.Random(12)
    texts = []
    for _ in range(300):
        r, g, b = (rng.randrange(256) for _ in range(3))
        a = rng.randrange(256)
        texts.append(f"#{r:02x}{g:02x}{b:02x}{a:02x}")
        texts.append(f"rgb({r} {g} {b} / {a / 255:.3f})")
        texts.append(f"rgba({r}, {g}, {b}, {a / 255:.3f})")
        h, s, l = rng.uniform(-720, 720), rng.uniform(0, 100), rng.uniform(0, 100)
        texts.append(f"hsl({h:.3f}deg {s:.3f}% {l:.3f}%)")
        w, k = rng.uniform(0, 100), rng.uniform(0, 100)
        texts.append(f"hwb({h:.3f} {w:.3f}% {k:.3f}%)")
    for text, got in zip(texts, parse_colors(probe, texts)):
        want = color4.parse_color(text)
        assert want is not None and got is not None, text
        coords = want.to("srgb")
        for mine, theirs in zip(got, (*coords, want.alpha)):
            assert mine == pytest.approx(theirs, abs=1e-4), text


def _clip(v):
    return min(1.0, max(0.0, v))


def _rec2020_decode(v):
    # The ITU-R BT.2020 transfer (ColorAide's "rec2020" now uses the BT.1886 display gamma instead, so the curve is
    # modelled here and only the matrix comes from ColorAide's linear space).
    a = abs(v)
    d = v / 4.5 if a < 0.08145 else math.copysign(((a + 0.0993) / 1.0993) ** (1 / 0.45), v)
    return d


def _coloraide_srgb(coloraide, text):
    if text.startswith("color(rec2020 "):
        body, alpha = text[len("color(rec2020 "):-1].split(" / ")
        linear = [_rec2020_decode(float(v)) for v in body.split()]
        color = coloraide.Color("rec2020-linear", linear, float(alpha)).convert("srgb")
    else:
        color = coloraide.Color(text).convert("srgb")
    return [_clip(v) for v in color.coords()] + [color.alpha()]


def test_colour_space_conversions_match_coloraide(probe):
    coloraide = pytest.importorskip("coloraide", reason="ColorAide (PyPI coloraide) is not installed")
    rng = random.Random(8)
    texts = []
    for _ in range(200):
        texts.append(f"lab({rng.uniform(0, 100):.4f} {rng.uniform(-120, 120):.4f} {rng.uniform(-120, 120):.4f})")
        texts.append(f"lch({rng.uniform(0, 100):.4f} {rng.uniform(0, 140):.4f} {rng.uniform(0, 360):.4f})")
        texts.append(f"oklab({rng.uniform(0, 1):.5f} {rng.uniform(-0.35, 0.35):.5f} {rng.uniform(-0.35, 0.35):.5f})")
        texts.append(f"oklch({rng.uniform(0, 1):.5f} {rng.uniform(0, 0.35):.5f} {rng.uniform(0, 360):.4f})")
        for space in ("srgb", "srgb-linear", "display-p3", "a98-rgb", "prophoto-rgb", "rec2020"):
            c = [rng.uniform(-0.1, 1.1) for _ in range(3)]
            texts.append(f"color({space} {c[0]:.5f} {c[1]:.5f} {c[2]:.5f} / {rng.uniform(0, 1):.3f})")
        for space in ("xyz", "xyz-d50", "xyz-d65"):
            c = [rng.uniform(0, 1) for _ in range(3)]
            texts.append(f"color({space} {c[0]:.5f} {c[1]:.5f} {c[2]:.5f})")
    for text, got in zip(texts, parse_colors(probe, texts)):
        assert got is not None, text
        want = _coloraide_srgb(coloraide, text)
        # ProPhoto RGB uses a rounded matrix whose XYZ Y row drops the tiny blue term; saturated blues land within
        # 2e-3 of the exact conversion.
        tolerance = 2e-3 if "prophoto" in text else 1e-3
        for mine, theirs in zip(got, want):
            assert mine == pytest.approx(theirs, abs=tolerance), (text, got, want)


def test_color_mix_matches_coloraide(probe):
    coloraide = pytest.importorskip("coloraide", reason="ColorAide (PyPI coloraide) is not installed")
    rng = random.Random(5)
    cases = []
    spaces = ["srgb", "srgb-linear", "display-p3", "lab", "oklab", "lch", "oklch", "xyz-d50", "xyz-d65", "hsl", "hwb"]
    for _ in range(300):
        space = rng.choice(spaces)
        hue = rng.choice(["shorter", "longer", "increasing", "decreasing"])
        # Saturated colours keep every hue meaningful (ColorAide treats greys' hues as powerless).
        c1 = [rng.randrange(40, 256), rng.randrange(0, 40), rng.randrange(0, 256)]
        c2 = [rng.randrange(0, 40), rng.randrange(40, 256), rng.randrange(0, 256)]
        rng.shuffle(c1)
        rng.shuffle(c2)
        a1, a2 = rng.choice([1.0, 0.5, 0.25]), rng.choice([1.0, 0.75])
        if space in ("lch", "oklch", "hsl", "hwb"):
            # The hue follows the premultiplied weights here, where CSS Color 4 uses the plain progress; they agree
            # when both alphas are equal.
            a2 = a1
        p = rng.randrange(0, 101)
        text = (
            f"color-mix(in {space} {hue} hue, rgb({c1[0]} {c1[1]} {c1[2]} / {a1}) {p}%, "
            f"rgb({c2[0]} {c2[1]} {c2[2]} / {a2}))"
        )
        first = coloraide.Color(f"rgb({c1[0]} {c1[1]} {c1[2]} / {a1})")
        second = coloraide.Color(f"rgb({c2[0]} {c2[1]} {c2[2]} / {a2})")
        mixed = first.mix(second, 1 - p / 100, space=space, hue=hue, premultiplied=True).convert("srgb")
        cases.append((text, [_clip(v) for v in mixed.coords()] + [mixed.alpha()]))
    got = parse_colors(probe, [t for t, _ in cases])
    for (text, want), mine in zip(cases, got):
        assert mine is not None, text
        for m, w in zip(mine, want):
            assert m == pytest.approx(w, abs=1e-3), (text, mine, want)


def test_invalid_and_non_finite_colours_are_refused(probe):
    texts = ["rgb(nan 0 0)", "lab(nan 0 0)", "color(srgb 1e39 0 0)", "hsl(1e39 50% 50%)", "oklch(0.5 0.1 infinity)",
             "rgb(from red calc(infinity + infinity) g b)", "currentcolor", "rgb(255 0)"]
    assert parse_colors(probe, texts) == [None] * len(texts)
