"""The leader fill and the list-item placement against exact models of their arithmetic.

Lengths travel as whole thousandths of a point, the grid every computed length sits on, so the models below are
plain integer arithmetic; the engine computes the same with its fixed-point lengths. Thousands of seeded random
cases run through `qw-probe leader-fill` and `qw-probe list-item-place`.
"""

import random

U32_MAX = 2**32 - 1
UNBOUNDED = 1_000_000_000_000  # 1e9 pt in thousandths


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trunc_rem(a, b):
    return a - b * trunc_div(a, b)


def leader_model(x, w, origin, u):
    if w <= 0:
        return (0, 0, 0)
    u = max(u, 1)
    r = trunc_rem(x - origin, u)
    p = (u - r) % u if r >= 0 else -r
    c = min(max(0, w - p) // u, U32_MAX)
    if c < 2:
        return (1, x, w)
    return (c - 1, x + p, w - p)


def half_away(m):
    return (m + 1) // 2 if m >= 0 else -((-m + 1) // 2)


def list_item_model(avail_w, budget, mw, mh, mb, bb, bh, natural, line_height, gap, inside):
    if natural is not None:
        mw = max(mw, min(natural, avail_w))
    bw = max(avail_w - mw - gap, 1000) if inside else avail_w
    mh_box = max(mh, line_height) if line_height is not None else mh
    natural_height = max(mh_box, bh)
    if mb is not None and bb is not None:
        c = max(mb, bb)
        moff, boff = c - mb, c - bb
        aligned = c + max(mh - mb, bh - bb, 0)
        if aligned > natural_height:
            moff, boff, c = moff - 1500, boff - 1500, c - 1500
            height = min(aligned, natural_height + 750)
        else:
            height = natural_height
        return (mw, bw, moff, boff, height, c)
    moff = half_away(mh_box - mh)
    baseline = mb if mb is not None else bb
    return (mw, bw, moff, 0, natural_height, baseline)


def run(probe, command, lines):
    out = probe(command, input="\n".join(lines).encode() + b"\n").stdout.decode().splitlines()
    assert len(out) == len(lines)
    return out


def test_leader_fill_matches_the_model(probe):
    rng = random.Random(20261217)
    cases = []
    for _ in range(4000):
        u = rng.choice([0, 1, 7, 500, 2999, 3000, rng.randint(0, 20_000)])
        cases.append((rng.randint(-50_000, 600_000), rng.randint(-5_000, 600_000), rng.randint(-50_000, 600_000), u))
    cases += [(10_000, 100_000, 0, 3_000), (5_000, 20_000, 10_500, 3_000), (0, UNBOUNDED, 0, 0)]
    out = run(probe, "leader-fill", [" ".join(map(str, c)) for c in cases])
    for case, line in zip(cases, out):
        assert tuple(map(int, line.split())) == leader_model(*case), case


def maybe(rng, value):
    return value if rng.random() < 0.7 else None


def fmt(v):
    return "-" if v is None else str(v)


def test_list_item_placement_matches_the_model(probe):
    rng = random.Random(12106)
    cases = []
    for _ in range(4000):
        mh = rng.randint(0, 60_000)
        bh = rng.randint(0, 80_000)
        case = (
            rng.choice([rng.randint(-1_000, 400_000), 17_000, 0]),  # avail_w
            rng.choice([50_000, UNBOUNDED]),  # budget (the fixed boxes ignore it)
            rng.randint(0, 30_000),  # marker width
            mh,
            maybe(rng, rng.randint(-2_000, mh + 2_000)),  # marker baseline
            maybe(rng, rng.randint(-2_000, bh + 2_000)),  # body baseline
            bh,
            maybe(rng, rng.randint(0, 500_000)) if rng.random() < 0.3 else None,  # natural width
            maybe(rng, rng.randint(0, 90_000)),  # marker line height
            rng.choice([0, 6_000, rng.randint(0, 20_000)]),
            rng.random() < 0.5,
        )
        cases.append(case)
    lines = [" ".join(fmt(v) for v in c[:10]) + (" 1" if c[10] else " 0") for c in cases]
    out = run(probe, "list-item-place", lines)
    for case, line in zip(cases, out):
        got = tuple(None if v == "-" else int(v) for v in line.split())
        assert got == list_item_model(*case), case


def test_probe_rejects_malformed_lines(probe):
    assert run(probe, "leader-fill", ["1 2 3", "a b c d"]) == ["error", "error"]
    assert run(probe, "list-item-place", ["1 2 3 4 5 6 7 8 9 10 2"]) == ["error"]
