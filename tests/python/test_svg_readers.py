"""The SVG value readers (`qw-probe svg-read`) against independent models: numbers against the exactly rounded
float32 of the decimal (fractions plus IEEE nearest-even, packed with struct), lengths and transform lists
against a single-precision model built from struct-rounded operations, and arcs against a small double-precision
implementation of the endpoint-to-centre conversion of the SVG implementation notes (to 1e-4 user units)."""

import math
import random
import re
import struct
from fractions import Fraction

import pytest

FLT_MAX = struct.unpack("<f", struct.pack("<I", 0x7F7FFFFF))[0]
OVERFLOW = Fraction(2**128) - Fraction(2**103)  # FLT_MAX plus half an ulp: from here on, infinity


def f32(x):
    """x (a double) rounded to float32, ties to even, as C++ narrows it."""
    if math.isnan(x) or math.isinf(x):
        return x
    if abs(x) >= OVERFLOW:
        return math.copysign(math.inf, x)
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def next_f32(x, up):
    b = bits(x)
    if x == 0:
        return struct.unpack("<f", struct.pack("<I", 1 if up else 0x80000001))[0]
    if (x > 0) == up:
        b += 1
    else:
        b -= 1
    return struct.unpack("<f", struct.pack("<I", b))[0]


def nearest_f32(q):
    """The float32 nearest to the rational q, ties to an even mantissa."""
    if q == 0:
        return 0.0
    if abs(q) >= OVERFLOW:
        return math.copysign(math.inf, q)
    guess = f32(float(q))  # float(q) is correctly rounded to double; the double rounding may be one ulp off
    best = None
    for c in (next_f32(guess, False), guess, next_f32(guess, True)):
        if math.isinf(c):
            continue
        d = abs(Fraction(c) - q)
        if best is None or d < best[0] or (d == best[0] and bits(c) % 2 == 0):
            best = (d, c)
    return best[1]


NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\Z")
WORDS = re.compile(r"[+-]?(?:inf|infinity|nan)\Z", re.IGNORECASE)


def model_number(text):
    if WORDS.match(text):
        sign = -1.0 if text.startswith("-") else 1.0
        return math.nan if "n" == text.lstrip("+-")[0].lower() else sign * math.inf
    if not NUMBER.match(text):
        return None
    magnitude = nearest_f32(abs(Fraction(text)))
    return -magnitude if text.startswith("-") else magnitude  # keeps the sign of zero


def model_length(text):
    t = text.strip(" \t\n\r\x0b\x0c\u00a0\u3000")
    for unit in ("px", "pt", "mm", "cm", "in"):
        while t.endswith(unit):
            t = t[: -len(unit)]
    return model_number(t.strip(" \t\n\r\x0b\x0c\u00a0\u3000"))


def read(probe, reader, texts):
    lines = "".join(f"{reader} {t}\n" for t in texts)
    out = probe("svg-read", input=lines.encode()).stdout.decode().split("\n")[:-1]
    assert len(out) == len(texts)
    return out


def as_value(word):
    """The probe prints the shortest decimal that reads back to its float32; read it back the same way."""
    return None if word == "none" else f32(float(word))


def same(a, b):
    if a is None or b is None:
        return a is b
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def random_decimal(rng):
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 25)))
    point = rng.randrange(len(digits) + 1)
    mantissa = digits[:point] + "." + digits[point:] if rng.random() < 0.7 else digits
    if mantissa == ".":
        mantissa = "0."
    exponent = f"{rng.choice('eE')}{rng.choice(['', '+', '-'])}{rng.randrange(0, 60)}" if rng.random() < 0.6 else ""
    return rng.choice(["", "+", "-"]) + mantissa + exponent


EDGE_NUMBERS = [
    "", "+", "-", ".", "5.", ".5", "+.5", "-0", "1e", "1e+", "e5", "0x10", "1.2.3", " 1", "1 ", "inf", "-Infinity",
    "INF", "NaN", "nan(1)", "infinit", "1e38", "3.4028235e38", "3.40282357e38", "3.4028236e38", "1e39", "-1e39",
    "1e-45", "7e-46", "1.4e-45", "1e-50", "1.17549435e-38", "16777217", "0.1", "1_000",
]


def test_numbers_are_exactly_rounded_float32(probe):
    rng = random.Random(7)
    texts = EDGE_NUMBERS + [random_decimal(rng) for _ in range(3000)]
    for text, got in zip(texts, read(probe, "number", texts)):
        want = model_number(text)
        assert same(as_value(got), want), (text, got, want)


def test_lengths_drop_unit_suffixes_without_scaling(probe):
    rng = random.Random(3)
    texts = ["12.5px", " 12.5px\t", "3mm", "1in", "1cm", "10pxpx", "10pxpt", "10ptpx", "10PX", "12%", "12 px", "px",
             "", "\u00a012\u3000", "1e2", "-0.5", "+.5", "5.", "INF", "1em"]
    for _ in range(500):
        units = "".join(rng.choice(["px", "pt", "mm", "cm", "in", "", " "]) for _ in range(rng.randrange(3)))
        texts.append(random_decimal(rng) + units)
    for text, got in zip(texts, read(probe, "length", texts)):
        want = model_length(text)
        assert same(as_value(got), want), (text, got, want)


# The transform list in single precision: each product and sum rounded to float32 in a fixed order.
def mat_mul(m, t):
    a = f32(f32(m[0] * t[0]) + f32(m[2] * t[1]))
    b = f32(f32(m[1] * t[0]) + f32(m[3] * t[1]))
    c = f32(f32(m[0] * t[2]) + f32(m[2] * t[3]))
    d = f32(f32(m[1] * t[2]) + f32(m[3] * t[3]))
    e = f32(f32(f32(m[0] * t[4]) + f32(m[2] * t[5])) + m[4])
    f = f32(f32(f32(m[1] * t[4]) + f32(m[3] * t[5])) + m[5])
    return (a, b, c, d, e, f)


def model_transform(functions):
    result = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
    for name, args in functions:
        v = [model_number(a) for a in args]
        v = [x for x in v if x is not None]
        m = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
        if name == "translate" and v:
            m = (1.0, 0.0, 0.0, 1.0, v[0], v[1] if len(v) > 1 else 0.0)
        elif name == "scale" and v:
            m = (v[0], 0.0, 0.0, v[1] if len(v) > 1 else v[0], 0.0, 0.0)
        elif name == "rotate":
            rad = f32((v[0] if v else 0.0) * f32(0.017453292))
            s, c = f32(math.sin(rad)), f32(math.cos(rad))
            m = (c, s, -s, c, 0.0, 0.0)
            if len(v) >= 3:
                m = mat_mul(mat_mul((1.0, 0.0, 0.0, 1.0, v[1], v[2]), m), (1.0, 0.0, 0.0, 1.0, -v[1], -v[2]))
        elif name == "matrix" and len(v) >= 6:
            m = tuple(v[:6])
        result = mat_mul(result, m)
    return result


def test_transform_lists_match_a_single_precision_model(probe):
    rng = random.Random(5)

    def num():
        return f"{rng.uniform(-200, 200):.{rng.randrange(0, 5)}f}"

    cases = []
    for _ in range(400):
        functions = []
        for _ in range(rng.randrange(1, 5)):
            name = rng.choice(["translate", "scale", "rotate", "matrix", "skewX"])
            count = {"translate": rng.randrange(0, 3), "scale": rng.randrange(0, 3), "rotate": rng.choice([0, 1, 3]),
                     "matrix": rng.choice([5, 6]), "skewX": 1}[name]
            functions.append((name, [num() for _ in range(count)]))
        sep = rng.choice([" ", "", "\t"])
        text = sep.join(f"{n}({rng.choice([',', ' '])} {', '.join(a) if rng.random() < 0.5 else ' '.join(a)})"
                        for n, a in functions)
        cases.append((text, functions))
    # Reading stops at a function without "(" or ")"; a comma before a name makes the name unknown.
    fixed = [("translate(10)", [("translate", ["10"])]), ("translate(5", []),
             ("translate(5) skewX(30)", [("translate", ["5"])]), ("rotate(45deg)", [("rotate", [])]),
             ("translate(1,2), scale(3)", [("translate", ["1", "2"])]), ("matrix(1 2 3 4 5)", [])]
    cases += [(t, f) for t, f in fixed]
    got = read(probe, "transform", [t for t, _ in cases])
    for (text, functions), line in zip(cases, got):
        want = model_transform(functions)
        assert tuple(f32(float(x)) for x in line.split()) == want, (text, line, want)


def reference_arc(x0, y0, rx, ry, phi_deg, large, sweep, x1, y1):
    """Centre, radii, rotation, start angle and sweep of an arc, in double precision (SVG implementation notes)."""
    phi = math.radians(phi_deg)
    cp, sp = math.cos(phi), math.sin(phi)
    dx, dy = (x0 - x1) / 2, (y0 - y1) / 2
    x1p, y1p = cp * dx + sp * dy, -sp * dx + cp * dy
    rx, ry = abs(rx), abs(ry)
    lam = x1p**2 / rx**2 + y1p**2 / ry**2
    if lam > 1:
        rx, ry = rx * math.sqrt(lam), ry * math.sqrt(lam)
    num = rx**2 * ry**2 - rx**2 * y1p**2 - ry**2 * x1p**2
    den = rx**2 * y1p**2 + ry**2 * x1p**2
    k = math.sqrt(max(0.0, num / den)) if den else 0.0
    if large == sweep:
        k = -k
    cxp, cyp = k * rx * y1p / ry, -k * ry * x1p / rx
    cx, cy = cp * cxp - sp * cyp + (x0 + x1) / 2, sp * cxp + cp * cyp + (y0 + y1) / 2
    ux, uy = (x1p - cxp) / rx, (y1p - cyp) / ry
    vx, vy = (-x1p - cxp) / rx, (-y1p - cyp) / ry
    t1 = math.atan2(uy, ux)
    dt = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
    if sweep and dt < 0:
        dt += 2 * math.pi
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    return cx, cy, rx, ry, phi, t1, dt


def test_arcs_follow_the_endpoint_to_centre_conversion(probe):
    rng = random.Random(9)
    cases = []
    for _ in range(600):
        x0, y0, x1, y1 = (round(rng.uniform(-40, 40), 2) for _ in range(4))
        rx, ry = round(rng.uniform(1, 40), 2), round(rng.uniform(1, 40), 2)
        cases.append((int(rng.random() < 0.5), int(rng.random() < 0.5), x0, y0, rx, ry,
                      round(rng.uniform(-180, 180), 1), x1, y1))
    got = read(probe, "arc", [" ".join(map(str, c)) for c in cases])
    for (large, sweep, x0, y0, rx, ry, angle, x1, y1), line in zip(cases, got):
        cx, cy, rx2, ry2, phi, t1, dt = reference_arc(x0, y0, rx, ry, angle, large, sweep, x1, y1)
        segs = [list(map(float, s[2:].split())) for s in line.split(";")]
        # The segment count is taken from the single-precision sweep, as the reader computes it: a half turn that
        # double precision puts a hair above pi is still two quarters.
        n = max(1, math.ceil(f32(abs(f32(dt)) / f32(math.pi / 2))))
        assert len(segs) == n, (line, dt)
        delta = dt / n
        t = math.tan(delta / 4) * 4 / 3

        def point(ux, uy):
            x, y = rx2 * ux, ry2 * uy
            return (math.cos(phi) * x - math.sin(phi) * y + cx, math.sin(phi) * x + math.cos(phi) * y + cy)

        for i, seg in enumerate(segs):
            a, b = t1 + i * delta, t1 + (i + 1) * delta
            want = point(math.cos(a) - t * math.sin(a), math.sin(a) + t * math.cos(a)) + point(
                math.cos(b) + t * math.sin(b), math.sin(b) - t * math.cos(b)) + point(math.cos(b), math.sin(b))
            # 1e-4 user units, or a few float32 ulps where thin ellipses scaled to the chord reach hundreds of units.
            assert seg == pytest.approx(want, abs=1e-4, rel=4e-7), (large, sweep, x0, y0, rx, ry, angle, x1, y1, i)
        assert segs[-1][4:6] == pytest.approx([x1, y1], abs=1e-4)
