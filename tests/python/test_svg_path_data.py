"""The SVG path-data reader against svgelements: random paths with every command, absolute and relative, read by
`qw-probe svg-path-data` into move/line/cubic/close segments. Lines, quadratic and cubic curves must trace the same
points as svgelements' segments; arcs, which become one cubic per quarter turn or less, must end where svgelements'
arc ends and stay on its ellipse."""

import math
import random

import pytest


def read_paths(probe, paths):
    out = probe("svg-path-data", input=("\n".join(paths) + "\n").encode()).stdout.decode().splitlines()
    assert len(out) == len(paths)
    result = []
    for line in out:
        segs = []
        for part in filter(None, line.split(";")):
            kind, *nums = part.split()
            segs.append((kind, [float(n) for n in nums]))
        result.append(segs)
    return result


def cubic(p0, c1, c2, p, t):
    u = 1 - t
    return tuple(u**3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t**3 * d for a, b, c, d in zip(p0, c1, c2, p))


def random_path(rng):
    def n(lo=-50, hi=50):
        return f"{rng.uniform(lo, hi):.2f}"

    parts = [f"M {n()} {n()}"]
    previous = "M"
    for _ in range(rng.randrange(3, 12)):
        cmd = rng.choice("LHVCSQTAZ")
        # Our S reflects the second control point of whatever cubic came last (C, S, and the cubics that Q, T and
        # arcs become); svgelements reflects only after C or S, and T only after Q or T, so the mixed sequences
        # are left out of the comparison (test_smooth_curves_reflect_the_last_cubic covers them).
        if cmd == "S" and previous in "QTA":
            cmd = "C"
        if cmd == "T" and previous in "CS":
            cmd = "Q"
        previous = cmd
        rel = rng.random() < 0.5
        letter = cmd.lower() if rel else cmd
        if cmd == "L":
            parts.append(f"{letter} {n()} {n()}")
        elif cmd in "HV":
            parts.append(f"{letter} {n()}")
        elif cmd == "C":
            parts.append(f"{letter} {n()} {n()} {n()} {n()} {n()} {n()}")
        elif cmd in "SQ":
            parts.append(f"{letter} {n()} {n()} {n()} {n()}")
        elif cmd == "T":
            parts.append(f"{letter} {n()} {n()}")
        elif cmd == "A":
            parts.append(f"{letter} {n(5, 40)} {n(5, 40)} {n(0, 90)} {rng.randrange(2)} {rng.randrange(2)} {n()} {n()}")
        else:
            parts.append(letter)
    return " ".join(parts)


def test_paths_match_svgelements(probe):
    svgelements = pytest.importorskip("svgelements", reason="svgelements is not installed")
    rng = random.Random(11)
    paths = [random_path(rng) for _ in range(200)]
    for text, mine in zip(paths, read_paths(probe, paths)):
        theirs = [s for s in svgelements.Path(text).segments()]
        i = 0
        current = None
        for seg in theirs:
            if isinstance(seg, svgelements.Move):
                kind, v = mine[i]
                assert kind == "M", text
                assert v == pytest.approx([seg.end.x, seg.end.y], abs=1e-3), text
                current = v
                i += 1
            elif isinstance(seg, svgelements.Close):
                assert mine[i][0] == "Z", text
                current = [seg.end.x, seg.end.y]
                i += 1
            elif isinstance(seg, svgelements.Line):
                kind, v = mine[i]
                assert kind == "L", text
                assert v == pytest.approx([seg.end.x, seg.end.y], abs=1e-3), text
                current = v
                i += 1
            elif isinstance(seg, (svgelements.QuadraticBezier, svgelements.CubicBezier)):
                kind, v = mine[i]
                assert kind == "C", text
                for t in (0.25, 0.5, 0.75, 1.0):
                    want = seg.point(t)
                    got = cubic(current, v[0:2], v[2:4], v[4:6], t)
                    assert got == pytest.approx((want.x, want.y), abs=2e-3), (text, t)
                current = v[4:6]
                i += 1
            elif isinstance(seg, svgelements.Arc):
                cx, cy = seg.center.x, seg.center.y
                phi = float(seg.get_rotation()) if hasattr(seg, "get_rotation") else float(seg.rotation)
                rx, ry = seg.rx, seg.ry
                while True:
                    kind, v = mine[i]
                    assert kind == "C", text
                    for t in (0.25, 0.5, 0.75):
                        x, y = cubic(current, v[0:2], v[2:4], v[4:6], t)
                        dx, dy = x - cx, y - cy
                        ex = (dx * math.cos(phi) + dy * math.sin(phi)) / rx
                        ey = (-dx * math.sin(phi) + dy * math.cos(phi)) / ry
                        assert math.hypot(ex, ey) == pytest.approx(1.0, abs=2e-3), (text, t)
                    current = v[4:6]
                    i += 1
                    if current == pytest.approx([seg.end.x, seg.end.y], abs=1e-3):
                        break
        assert i == len(mine), text


def test_errors_keep_what_came_before(probe):
    got = read_paths(probe, ["M0 0 L10 10 L5", "L1 1", "", "M 1 1 2 2 3 3", "m0 0 a1 1 0 01 2 2"])
    assert got[0] == [("M", [0, 0]), ("L", [10, 10])]
    # Data may begin without a move: it starts from (0, 0).
    assert got[1] == [("L", [1, 1])] and got[2] == []
    assert [k for k, _ in got[3]] == ["M", "L", "L"]
    # An arc's last point is computed, so it may differ from the given end point by float rounding.
    assert got[4][-1][1][4:6] == pytest.approx([2, 2], abs=1e-5)
