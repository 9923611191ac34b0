"""The box painters' measures against an independent model of their arithmetic.

Lengths are Q32.32 fixed point on the thousandths grid, modelled exactly with integers and Fraction; single
precision is modelled with struct (every operation rounded to float32). Each test feeds qw-probe the worked
examples of the painters plus generated cases (fixed seeds) and compares line by line.
"""

import math
import random
import struct
from fractions import Fraction

import pytest


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def round_half_away(q):
    """The integer nearest to the Fraction or float q, halves away from zero."""
    q = Fraction(q)
    n = math.floor(abs(q) + Fraction(1, 2))
    return n if q >= 0 else -n


def raw_from_milli(m):
    n = m * 2**32 + (500 if m >= 0 else -500)
    return int(Fraction(n, 1000)) if n >= 0 else -int(Fraction(-n, 1000))


def milli_from_raw(raw):
    return round_half_away(Fraction(raw * 1000, 2**32))


def pt_to_f32(m):
    """The float32 of a Pt given in thousandths."""
    return f32(raw_from_milli(m) / 2**32)


def pt_from_f32(x):
    if not math.isfinite(x):
        return 0
    return round_half_away(Fraction(x) * 1000)


def pt_mul_f32(m, k):
    if not math.isfinite(k):
        return 0
    p = f32(k * pt_to_f32(m))
    return pt_from_f32(p) if math.isfinite(p) else 0


def run(probe, command, lines):
    out = probe(command, "-", input=("\n".join(lines) + "\n").encode()).stdout.decode().splitlines()
    assert len(out) == len(lines)
    return out


# ---- dash fitting ----

def fit_dash_gap(length, dash, gap):
    period = max(1, dash + gap)
    count = min(max(int(length / period) if length >= 0 else -int(-length / period), 1), 2147483646)
    fewer = round_half_away(Fraction(length, count))
    more = round_half_away(Fraction(length, count + 1))
    take_more = abs(more - period) <= abs(fewer - period) and more > dash
    return max(0, (more if take_more else fewer) - dash)


def test_fit_dash_gap_matches_the_model(probe):
    rnd = random.Random(25)
    cases = [(552000, 4000, 4000), (561750, 1000, 1000), (2400, 0, 1000), (12500, 1000, 0), (10000, 12000, 1000),
             (100000, 3000, 3000), (101250, 2250, 2250), (12000, 3000, 2000), (100000, 1000, 1), (2999, 1000, 1000),
             (100000, 0, 0), (0, 2000, 2000), (-5000, 2000, 2000)]
    cases += [(rnd.randint(-1000, 2_000_000), rnd.randint(0, 40_000), rnd.randint(0, 40_000)) for _ in range(3000)]
    got = run(probe, "box-fit-dash", [f"{a} {b} {c}" for a, b, c in cases])
    for case, line in zip(cases, got):
        assert int(line) == fit_dash_gap(*case), case


# ---- corner lengths ----

CHORDS = [(0.38268343, 0.076120496), (0.32442334, 0.21677274), (0.21677274, 0.32442334), (0.076120496, 0.38268343)]


def corner_length(rx, ry):
    if rx > 0 and ry > 0:
        a, b = pt_to_f32(rx), pt_to_f32(ry)
        total = 0.0
        for ka, kb in CHORDS:
            total = f32(total + f32(math.hypot(f32(a * f32(ka)), f32(b * f32(kb)))))
        return total
    return pt_to_f32(max(0, rx + ry))


def test_corner_lengths_match_the_model(probe):
    rnd = random.Random(26)
    cases = [(10000, 10000), (20000, 5000), (1000, 1000), (18000, 18000), (10000, 0), (5000, -1000), (-5000, 3000)]
    cases += [(rnd.randint(-2000, 300_000), rnd.randint(-2000, 300_000)) for _ in range(3000)]
    got = run(probe, "box-corner-length", [f"{a} {b}" for a, b in cases])
    for case, line in zip(cases, got):
        assert f32(float(line)) == corner_length(*case), case


# ---- double-line insets ----

def double_inset(width, factor):
    px = f32(f32(f32(pt_to_f32(width) / f32(0.75)) * f32(factor)) / f32(3.0))
    value = pt_from_f32(f32(round_half_away(px) * f32(0.75)))
    return min(max(value, 0), width)


def test_double_line_insets_match_the_model(probe):
    rnd = random.Random(27)
    cases = [(w, k) for w in (3000, 6000, 1000, 500, 4000, 600, 700, 400, 550, 1200, -3000, 1) for k in (1, 2)]
    cases += [(rnd.randint(-100, 60_000), rnd.choice((1, 2))) for _ in range(2000)]
    got = run(probe, "box-double-inset", [f"{w} {k}" for w, k in cases])
    for case, line in zip(cases, got):
        assert int(line) == double_inset(*case), case


# ---- 3D tones ----

def quantise(v):
    return f32(min(max(math.floor(f32(v * f32(255.99998))), 0), 255) / 255.0)


def unit(v):
    return min(max(v, 0.0), 1.0)


def linear(c):
    if c <= f32(0.03928):
        return f32(c / f32(12.92))
    return f32(math.pow(f32(f32(c + f32(0.055)) / f32(1.055)), f32(2.4)))


def luminance(c):
    r, g, b = (linear(v) for v in c)
    return f32(f32(f32(f32(0.7152) * g) + f32(f32(0.2126) * r)) + f32(f32(0.0722) * b))


def groove_tones(c):
    m = max(c)
    if all(v >= 1 for v in c):
        grey = f32(171 / 255)
        return (grey,) * 3, c
    k = f32(f32(m - f32(0.33)) / m) if m > 0 else 0.0
    k = k if k >= 0 else 0.0
    dark = tuple(quantise(f32(unit(v) * k)) for v in c)
    light = c
    if c[0] < f32(0.5882353) and c[1] < f32(0.36078432):
        l1, l2 = luminance(c), luminance(dark)
        ratio = f32(f32(max(l1, l2) + f32(0.05)) / f32(min(l1, l2) + f32(0.05)))
        if ratio < f32(1.75):
            if m > 0:
                k2 = f32(min(f32(m + f32(0.33)), 1.0) / m)
                light = tuple(quantise(f32(unit(v) * k2)) for v in c)
            else:
                light = (f32(84 / 255),) * 3
    return dark, light


def test_shade_tones_match_the_model(probe):
    rnd = random.Random(28)
    cases = [(1, 1, 1), (0, 0, 0), (1, 0, 0), (0.2, 0.2, 0.2), (0.1, 0.05, 0.9), (0.58, 0.3, 0.1), (0.6, 0.05, 0.05),
             (1, 1, 0.99), (0.5, 0.25, 0.75), (0.05, 0.05, 0.05), (1.5, 1, 1)]
    cases += [tuple(rnd.choice((0.0, 1.0, rnd.random(), rnd.random() * 0.4)) for _ in range(3)) for _ in range(3000)]
    cases = [tuple(f32(v) for v in c) for c in cases]
    got = run(probe, "box-shade", [" ".join(repr(v) for v in c) for c in cases])
    for case, line in zip(cases, got):
        dark, light = groove_tones(case)
        assert tuple(f32(float(v)) for v in line.split()) == dark + light, case


# ---- colour filters ----

def filtered(s, k, c, i, p, h, colour):
    s, k, c = max(s, 0.0), max(k, 0.0), max(c, 0.0)
    i, p = unit(i), unit(p)
    e = f32(1e-6)
    if abs(f32(s - 1)) <= e and abs(f32(k - 1)) <= e and abs(h) <= e and abs(f32(c - 1)) <= e and i <= e and p <= e:
        return colour

    def mul(a, b):
        return f32(a * b)

    def add(*terms):
        total = terms[0]
        for t in terms[1:]:
            total = f32(total + t)
        return total

    def sub(a, b):
        return f32(a - b)

    def row(coeffs, x):
        return add(*(mul(w, v) for w, v in zip(coeffs, x)))

    x = colour
    K = {n: f32(n) for n in (0.213, 0.715, 0.072, 0.787, 0.285, 0.928, 0.143, 0.140, 0.283, 0.393, 0.769, 0.189,
                             0.349, 0.686, 0.168, 0.272, 0.534, 0.131)}
    if abs(f32(s - 1)) > e:
        m = [[add(K[.213], mul(K[.787], s)), sub(K[.715], mul(K[.715], s)), sub(K[.072], mul(K[.072], s))],
             [sub(K[.213], mul(K[.213], s)), add(K[.715], mul(K[.285], s)), sub(K[.072], mul(K[.072], s))],
             [sub(K[.213], mul(K[.213], s)), sub(K[.715], mul(K[.715], s)), add(K[.072], mul(K[.928], s))]]
        x = tuple(unit(row(r, x)) for r in m)
    if abs(f32(c - 1)) > e:
        bias = f32(f32(1 - c) * f32(0.5))
        x = tuple(unit(f32(mul(c, v) + bias)) for v in x)
    if abs(h) > e:
        C, S = f32(math.cos(h)), f32(math.sin(h))
        m = [[sub(add(K[.213], mul(K[.787], C)), mul(K[.213], S)), sub(sub(K[.715], mul(K[.715], C)), mul(K[.715], S)),
              add(sub(K[.072], mul(K[.072], C)), mul(K[.928], S))],
             [add(sub(K[.213], mul(K[.213], C)), mul(K[.143], S)), add(add(K[.715], mul(K[.285], C)), mul(K[.140], S)),
              sub(sub(K[.072], mul(K[.072], C)), mul(K[.283], S))],
             [sub(sub(K[.213], mul(K[.213], C)), mul(K[.787], S)), add(sub(K[.715], mul(K[.715], C)), mul(K[.715], S)),
              add(add(K[.072], mul(K[.928], C)), mul(K[.072], S))]]
        x = tuple(unit(row(r, x)) for r in m)
    if i > e:
        keep = f32(1 - i)
        x = tuple(unit(f32(mul(i, f32(1 - v)) + mul(keep, v))) for v in x)
    if p > e:
        keep = f32(1 - p)
        m = [[K[.393], K[.769], K[.189]], [K[.349], K[.686], K[.168]], [K[.272], K[.534], K[.131]]]
        x = tuple(unit(f32(mul(p, row(r, x)) + mul(keep, v))) for r, v in zip(m, x))
    return tuple(unit(mul(k, v)) for v in x)


def test_colour_filters_match_the_model(probe):
    rnd = random.Random(29)
    identity = [1.0, 1.0, 1.0, 0.0, 0.0, 0.0]
    cases = [[1, 2, 1, 0, 0, 0, 0.6, 0.2, 0.1], [0, 1, 1, 0, 0, 0, 1, 0, 0], [1, 1, 0, 0, 0, 0, 0.1, 0.7, 0.9],
             [1, 1, 1, 1, 0, 0, 0.25, 0.5, 1], [1, 1, 1, 0, 1, 0, 1, 1, 1], [1, 1, 1, 0, 0, math.pi, 1, 0, 0],
             [1, 1.0000005, 1, 0, 0, 0, 1.5, -0.25, 0.5]]
    for _ in range(3000):
        factors = list(identity)
        for slot in rnd.sample(range(6), rnd.randint(1, 3)):
            factors[slot] = rnd.choice((rnd.uniform(-0.5, 3.0), rnd.uniform(0, 1), rnd.uniform(-7, 7)))
        cases.append(factors + [rnd.random(), rnd.random(), rnd.random()])
    cases = [[f32(v) for v in c] for c in cases]
    got = run(probe, "box-filter", [" ".join(repr(v) for v in c) for c in cases])
    for case, line in zip(cases, got):
        want = filtered(*case[:6], tuple(case[6:]))
        assert tuple(f32(float(v)) for v in line.split()) == want, case


# ---- rounded-box paths ----

KAPPA = f32(0.5522847771644592)
ARC = [((0.13260825, -1), (0.260169387, -0.974626482), (0.382683426, -0.923879504)),
       ((0.505197525, -0.873132527), (0.61333859, -0.800874949), (0.707106769, -0.707106769)),
       ((0.800874949, -0.61333859), (0.873132527, -0.505197525), (0.923879504, -0.382683426)),
       ((0.974626482, -0.260169387), (1, -0.13260825), (1, 0))]


def rounded_path(form, x, y, w, h, radii):
    r = [max(0, v) for v in radii]
    f = 1.0
    for length, a, b in ((w, r[0], r[2]), (h, r[3], r[5]), (w, r[4], r[6]), (h, r[7], r[1])):
        if length < a + b:
            # A zero sum is overfull only for a negative length: the ratio is then minus infinity.
            ratio = f32(pt_to_f32(length) / pt_to_f32(a + b)) if a + b else -math.inf
            f = min(f, ratio)
    r = [pt_mul_f32(v, f) for v in r]
    if not any(v > 0 for v in r):
        return ["M", x, y, "L", x + w, y, "L", x + w, y + h, "L", x, y + h, "Z"]
    out = ["M", x + r[0], y, "L", x + w - r[2], y]

    def arc(cx, cy, rx, ry, quadrant):
        for piece in ARC:
            out.append("C")
            for u, v in piece:
                u, v = f32(u), f32(v)
                X, Y = [(u, v), (-v, u), (-u, -v), (v, -u)][quadrant]
                out.extend([cx + pt_mul_f32(rx, X), cy + pt_mul_f32(ry, Y)])

    corners = [  # rx, ry, corner point, start, control offsets, end, arc centre, quadrant
        (r[2], r[3], (x + w, y), lambda: ["C", x + w - r[2] + pt_mul_f32(r[2], KAPPA), y, x + w,
                                          y + r[3] - pt_mul_f32(r[3], KAPPA), x + w, y + r[3]],
         (x + w - r[2], y + r[3]), 0, ["L", x + w, y + h - r[5]]),
        (r[4], r[5], (x + w, y + h), lambda: ["C", x + w, y + h - r[5] + pt_mul_f32(r[5], KAPPA),
                                              x + w - r[4] + pt_mul_f32(r[4], KAPPA), y + h, x + w - r[4], y + h],
         (x + w - r[4], y + h - r[5]), 1, ["L", x + r[6], y + h]),
        (r[6], r[7], (x, y + h), lambda: ["C", x + r[6] - pt_mul_f32(r[6], KAPPA), y + h, x,
                                          y + h - r[7] + pt_mul_f32(r[7], KAPPA), x, y + h - r[7]],
         (x + r[6], y + h - r[7]), 2, ["L", x, y + r[1]]),
        (r[0], r[1], (x, y), lambda: ["C", x, y + r[1] - pt_mul_f32(r[1], KAPPA), x + r[0] - pt_mul_f32(r[0], KAPPA), y,
                                      x + r[0], y],
         (x + r[0], y + r[1]), 3, ["Z"]),
    ]
    for rx, ry, point, plain, centre, quadrant, after in corners:
        if not (rx > 0 and ry > 0):
            out += ["L", *point]
        elif form == "fine":
            arc(*centre, rx, ry, quadrant)
        else:
            out += plain()
        out += after
    return out


def test_rounded_box_paths_match_the_model(probe):
    rnd = random.Random(30)
    cases = [("plain", 10000, 20000, 100000, 50000, [5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000]),
             ("fine", 10000, 20000, 100000, 50000, [5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000]),
             ("plain", 0, 0, 100000, 100000, [10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000]),
             ("plain", 0, 0, 100000, 200000, [150000, 10000, 150000, 10000, 0, 0, 0, 0]),
             ("plain", 10000, 20000, 100000, 50000, [5000, 0, 0, 8000, 9000, 0, 0, 12000]),
             ("plain", 0, 0, -10000, 50000, [5000] * 8)]
    for _ in range(1500):
        radii = [rnd.choice((0, -1000, rnd.randint(0, 80_000), rnd.randint(0, 400))) for _ in range(8)]
        cases.append((rnd.choice(("plain", "fine")), rnd.randint(-50_000, 50_000), rnd.randint(-50_000, 50_000),
                      rnd.randint(-1000, 200_000), rnd.randint(-1000, 200_000), radii))
    got = run(probe, "box-path", [" ".join(map(str, [form, x, y, w, h, *r])) for form, x, y, w, h, r in cases])
    for case, line in zip(cases, got):
        assert line.split() == [str(v) for v in rounded_path(*case)], case
