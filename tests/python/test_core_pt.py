"""Pt arithmetic and transform_point checked against an exact model: Python integers and Fractions, with the
single-precision and double-precision roundings done explicitly (struct.pack rounds to nearest even)."""

import math
import random
import struct
from fractions import Fraction

import pytest

ONE = 1 << 32
I64_MAX = (1 << 63) - 1
I64_MIN = -(1 << 63)


# ---- exact model ---------------------------------------------------------------------------------------------


def sat(v):
    return max(I64_MIN, min(I64_MAX, v))


def trunc_div(n, d):
    q = abs(n) // abs(d)
    return q if (n >= 0) == (d > 0) else -q


def to_milli(r):
    return trunc_div(r * 1000 + (1 << 31 if r >= 0 else -(1 << 31)), ONE)


def from_milli(m):
    return sat(trunc_div(m * ONE + (500 if m >= 0 else -500), 1000))


def f32(x):
    """Rounds a Python float (a double) to single precision, nearest even; overflow gives an infinity."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f32_exact(fr):
    """Rounds an exact Fraction to single precision in one step (no double rounding through a double)."""
    if fr == 0:
        return 0.0
    sign = -1 if fr < 0 else 1
    a = abs(fr)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    e = max(e, -126)  # subnormals share the exponent of the smallest normal
    ulp = Fraction(2) ** (e - 23)
    q, rem = divmod(a, ulp)
    if rem * 2 > ulp or (rem * 2 == ulp and q % 2 == 1):
        q += 1
    v = q * ulp
    if v >= Fraction(2) ** 128:
        return sign * math.inf
    return sign * float(v)


def f64_exact(fr):
    return float(fr)  # Fraction -> float rounds correctly to nearest even


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def from_f32(x):
    if not math.isfinite(x):
        return 0
    y = f64_exact(Fraction(x) * 1000)  # the double product rounds once
    m = round_half_away(Fraction(y))
    if y >= 2.0**63:
        m = I64_MAX
    elif y < -(2.0**63):
        m = I64_MIN
    return from_milli(m)


def to_f64(r):
    return f64_exact(Fraction(f64_exact(Fraction(r))) / ONE)


def to_f32(r):
    return f32(to_f64(r))


def rounded_quotient(p, d):
    h = abs(d) // 2
    q = (abs(p) + h) // abs(d)
    return -q if (p < 0) != (d < 0) and p != 0 else q


def model(op, *a):
    a = tuple(f32(v) if i in FLOAT_ARGS.get(op, ()) else v for i, v in enumerate(a))
    if op == "to_milli":
        return to_milli(a[0])
    if op == "from_milli":
        return from_milli(a[0])
    if op == "from_f32":
        return from_f32(a[0])
    if op == "add":
        return from_milli(to_milli(a[0]) + to_milli(a[1]))
    if op == "sub":
        return from_milli(to_milli(a[0]) - to_milli(a[1]))
    if op == "mul":
        return sat((a[0] * a[1]) >> 32)
    if op == "mul_div":
        return 0 if a[2] == 0 else from_milli(rounded_quotient(to_milli(a[0]) * a[1], a[2]))
    if op == "div_int":
        return 0 if a[1] == 0 else from_milli(rounded_quotient(to_milli(a[0]), a[1]))
    if op == "mul_f32":
        k = a[1]
        if not math.isfinite(k):
            return 0
        p = f32_exact(Fraction(k) * Fraction(to_f32(a[0])))
        return from_f32(p) if math.isfinite(p) else 0
    if op == "div_f32":
        k = a[1]
        if k == 0 or not math.isfinite(k):
            return 0
        q = f32_exact(Fraction(to_f32(a[0])) / Fraction(k))
        return from_f32(q) if math.isfinite(q) else 0
    raise ValueError(op)


# ---- wire format ---------------------------------------------------------------------------------------------


def f32_bits(x):
    return format(struct.unpack("<I", struct.pack("<f", x))[0], "x")


def f64_bits(x):
    return format(struct.unpack("<Q", struct.pack("<d", x))[0], "x")


def bits_f32(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


FLOAT_ARGS = {"from_f32": (0,), "mul_f32": (1,), "div_f32": (1,)}


def encode(op, args):
    words = [op]
    for i, v in enumerate(args):
        words.append(f32_bits(v) if i in FLOAT_ARGS.get(op, ()) else str(v))
    return " ".join(words)


def run_batch(probe, cases):
    text = "\n".join(encode(op, args) for op, args in cases) + "\n"
    lines = probe("pt", input=text.encode()).stdout.decode().splitlines()
    assert len(lines) == len(cases)
    return lines


# ---- cases ---------------------------------------------------------------------------------------------------

EDGE_RAWS = [0, 1, -1, 2147483, 2147484, 4294967, 268435456, -268435456, 3 << 28, -(3 << 28), ONE, -ONE,
             12 * ONE, 14 * ONE + 1717986918, 1 << 53, (1 << 53) - 1, -(1 << 53), 1 - (1 << 53), I64_MAX, I64_MIN, I64_MAX - 1, I64_MIN + 1, 9223372036850480841]
EDGE_FLOATS = [0.0, -0.0, 1.0, 14.4, 0.0005, 0.0015, -0.0015, 0.0025, 2.5e-4, 3.0e9, -3.0e9, 1.1, 1.5, 3.0,
               1e-30, 1e30, 1.401298464324817e-45, 3.4028234663852886e38, math.inf, -math.inf, math.nan,
               2147483.5, 0.1, 1 / 3]
EDGE_INTS = [0, 1, -1, 2, 3, -3, 5, 6, 1000, 2**31 - 1, -(2**31)]


def random_raw(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return rng.randint(I64_MIN, I64_MAX)
    if kind == 1:
        return rng.randint(-(1000 * ONE), 1000 * ONE)
    if kind == 2:
        return rng.randint(-1000, 1000) * ONE // 1000 + rng.randint(-3, 3)
    return rng.choice(EDGE_RAWS) + rng.randint(-2, 2)


def random_float(rng):
    kind = rng.randrange(3)
    if kind == 0:
        return f32(rng.uniform(-1000, 1000))
    if kind == 1:
        return f32(rng.randint(-200000, 200000) / 1000 + rng.choice([0, 0.0005, -0.0005]))
    return f32(math.copysign(10 ** rng.uniform(-40, 40), rng.random() - 0.5))


def build_cases():
    rng = random.Random(20261216)
    cases = []
    for r in EDGE_RAWS:
        cases.append(("to_milli", (sat(r),)))
    for m in [0, 1, -1, 500, -500, 1 << 30, (1 << 30) - 1, -(1 << 30), 1 - (1 << 30), 2147483647999, 2147483648000, -2147483648000, -2147483648001, 10**15]:
        cases.append(("from_milli", (m,)))
    for x in EDGE_FLOATS:
        cases.append(("from_f32", (x,)))
    for a in EDGE_RAWS:
        for b in EDGE_RAWS[::3]:
            cases += [("add", (sat(a), sat(b))), ("sub", (sat(a), sat(b))), ("mul", (sat(a), sat(b)))]
        for n in EDGE_INTS:
            cases.append(("div_int", (sat(a), n)))
            for d in EDGE_INTS[::2]:
                cases.append(("mul_div", (sat(a), n, d)))
        for k in EDGE_FLOATS:
            cases += [("mul_f32", (sat(a), k)), ("div_f32", (sat(a), k))]
    for _ in range(3000):
        a, b = sat(random_raw(rng)), sat(random_raw(rng))
        k = random_float(rng)
        n, d = rng.randint(-(2**31), 2**31 - 1), rng.choice([rng.randint(-1000, 1000), rng.randint(-(2**31), 2**31 - 1)])
        cases += [("to_milli", (a,)), ("from_milli", (rng.randint(-(10**13), 10**13),)), ("from_f32", (k,)),
                  ("add", (a, b)), ("sub", (a, b)), ("mul", (a, b)), ("mul_div", (a, n, d)),
                  ("div_int", (a, d)), ("mul_f32", (a, k)), ("div_f32", (a, k))]
    return cases


def test_pt_operations_match_exact_model(probe):
    cases = build_cases()
    lines = run_batch(probe, cases)
    mismatches = []
    for (op, args), line in zip(cases, lines):
        expected = model(op, *args)
        if int(line) != expected:
            mismatches.append(f"{op}{args}: probe {line}, model {expected}")
    assert not mismatches, "\n".join(mismatches[:20])


def test_pt_float_exits_match_model(probe):
    raws = [sat(r) for r in EDGE_RAWS] + [sat(random_raw(random.Random(i))) for i in range(500)]
    cases = [("to_f32", (r,)) for r in raws] + [("to_f64", (r,)) for r in raws]
    lines = run_batch(probe, cases)
    for (op, (r,)), line in zip(cases, lines):
        if op == "to_f32":
            assert line == f32_bits(to_f32(r)), r
        else:
            assert line == f64_bits(to_f64(r)), r
    assert bits_f32(lines[EDGE_RAWS.index(I64_MAX)]) == 2147483648.0


@pytest.mark.parametrize(
    "op,args,expected",
    [
        ("from_f32", (14.4,), 61847529062),
        ("from_f32", (0.0025,), 8589935),
        ("from_f32", (math.inf,), 0),
        ("from_f32", (3.0e9,), I64_MAX),
        ("add", (268435456, 268435456), 541165879),
        ("add", (I64_MAX, -ONE), 9223372032559808512),
        ("mul_div", (ONE, 2, 3), 2864743186),
        ("mul_f32", (10 * ONE, 1.1), 11 * ONE),
    ],
)
def test_pt_worked_values(probe, op, args, expected):
    assert int(run_batch(probe, [(op, args)])[0]) == expected
    assert model(op, *args) == expected


def transform_model(m, x, y):
    X, Y = to_f32(x), to_f32(y)

    def mul_add(a, b, c, d, e):  # (a*b + c*d) + e, every step rounded to a double
        return f64_exact(Fraction(f64_exact(Fraction(f64_exact(Fraction(a) * Fraction(b))) +
                                            Fraction(f64_exact(Fraction(c) * Fraction(d))))) + Fraction(e))

    w = mul_add(m[12], X, m[13], Y, m[15])
    if not math.isfinite(w) or not abs(w) > 1e-9:
        w = 1.0
    out = []
    for row in (0, 4):
        n = mul_add(m[row], X, m[row + 1], Y, m[row + 3])
        v = f32(f64_exact(Fraction(n) / Fraction(w))) if math.isfinite(n) else math.nan
        out.append(from_f32(v) if math.isfinite(v) else 0)
    return out


def test_transform_point_matches_model(probe):
    rng = random.Random(7)
    cases = []
    for i in range(400):
        m = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
        for j in (0, 1, 3, 4, 5, 7):
            m[j] = rng.uniform(-5, 5) if j not in (3, 7) else rng.uniform(-500, 500)
        if i % 2:
            m[12], m[13], m[15] = rng.uniform(-0.01, 0.01), rng.uniform(-0.01, 0.01), rng.choice([1.0, 0.0, -2.0, 1e-9, 0.5])
        cases.append((m, random_raw(rng) % (10**6 * ONE), random_raw(rng) % (10**6 * ONE)))
    text = "".join(
        "transform " + " ".join(f64_bits(v) for v in m) + f" {x} {y}\n" for m, x, y in cases
    )
    lines = probe("pt", input=text.encode()).stdout.decode().splitlines()
    for (m, x, y), line in zip(cases, lines):
        assert [int(v) for v in line.split()] == transform_model(m, x, y), (m, x, y)
