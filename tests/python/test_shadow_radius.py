"""The outer box-shadow corner radius against an independent model of the CSS rule for spread corners:
r + s * (1 + (r / s - 1)^3) when 0 < r < s, r + s (at least 0) when r >= s, and 0 for r <= 0, all in exact
rational arithmetic and rounded to thousandths the way the engine documents (the cube term with halves up)."""

import random
from fractions import Fraction
from math import floor


# The largest length, 2^31 pt less one raw unit, in thousandths: sums beyond it saturate.
PT_MAX_MILLI = 2_147_483_648_000


def model(r, s):
    """r and s in thousandths of a point (inside the length range); the result in thousandths."""
    return min(unsaturated(r, s), PT_MAX_MILLI)


def unsaturated(r, s):
    if r <= 0:
        return 0
    if r >= s:
        return max(r + s, 0)
    rs, ss = Fraction(r), Fraction(s)
    exact = rs + ss * (1 + (rs / ss - 1) ** 3)      # = r + s - (s - r)^3 / s^2
    cube_term = rs + ss - exact                     # (s - r)^3 / s^2, positive
    return max(int(rs + ss) - floor(cube_term + Fraction(1, 2)), 0)


def test_outer_shadow_radius_matches_the_model(probe):
    rnd = random.Random(43)
    cases = [(10_000, 5_000), (5_000, 10_000), (2_000, 10_000), (1_000, 100_000), (3_000, 4_000), (500, 1_000),
             (1, 1_000_000_000), (0, 10_000), (-3_000, 10_000), (10_000, -15_000), (1, 2), (1, 3), (1_978_464_420_402, 459_100_874_837)]
    for _ in range(3000):
        scale = 10 ** rnd.randint(0, 11)
        cases.append((rnd.randint(-5, 2 * scale), rnd.randint(-scale, 3 * scale)))
    lines = [f"{r} {s}" for r, s in cases]
    out = probe("shadow-outer-radius", "-", input=("\n".join(lines) + "\n").encode()).stdout.decode().split()
    assert len(out) == len(cases)
    for (r, s), got in zip(cases, out):
        assert int(got) == model(r, s), (r, s)
