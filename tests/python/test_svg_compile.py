"""The SVG compiler (`qw-probe svg-compile`) against svgelements: random drawings of nested groups with
transforms, every basic shape, path data with every command, use references and root view boxes. Each compiled
path node must trace the same outline, in document space, as svgelements' reified shape: every point sampled on
one lies within 0.05 user units of the other's chords, plus 4e-4 of the shape's extent (arcs and ellipses become
one cubic per quarter turn, whose error is 2.7e-4 of the radius; a thin arc whose radii are scaled up to its chord
can have a radius of hundreds of units)."""

import io
import json
import math
import random

import numpy as np
import pytest

svgelements = pytest.importorskip("svgelements", reason="svgelements is not installed")

TOLERANCE = 0.05


def num(rng, lo, hi, digits=2):
    return f"{rng.uniform(lo, hi):.{digits}f}"


def random_transform(rng):
    """Similarities only: svgelements maps elliptical arcs through a skewing matrix approximately (half a unit off
    on a circle of radius 10), so the judge is kept where it is exact. Non-uniform scales and skews are covered by
    the compiler's unit tables."""
    kind = rng.choice(["translate", "scale", "rotate", "rotate3", "matrix", "none"])
    if kind == "translate":
        return f"translate({num(rng, -20, 20)} {num(rng, -20, 20)})"
    if kind == "scale":
        return f"scale({num(rng, 0.5, 1.5)})"
    if kind == "rotate":
        return f"rotate({num(rng, -180, 180, 1)})"
    if kind == "rotate3":
        return f"rotate({num(rng, -90, 90, 1)} {num(rng, 0, 50)} {num(rng, 0, 50)})"
    if kind == "matrix":
        angle, scale = math.radians(rng.uniform(-180, 180)), rng.uniform(0.6, 1.3)
        a, b = scale * math.cos(angle), scale * math.sin(angle)
        return f"matrix({a:.6f} {b:.6f} {-b:.6f} {a:.6f} {num(rng, -10, 10)} {num(rng, -10, 10)})"
    return ""


def random_path_data(rng):
    parts = [f"M {num(rng, 0, 60)} {num(rng, 0, 60)}"]
    previous = "M"
    for _ in range(rng.randrange(2, 7)):
        cmd = rng.choice("LHVCSQTA")
        # S reflects any cubic here (also those of Q, T and arcs), T only quadratics; svgelements reflects S only
        # after C or S: those sequences are left out.
        if cmd == "S" and previous not in "CS":
            cmd = "C"
        if cmd == "T" and previous not in "QT":
            cmd = "Q"
        previous = cmd
        letter = cmd.lower() if rng.random() < 0.5 else cmd
        n = lambda: num(rng, 0, 60) if letter.isupper() else num(rng, -15, 15)  # noqa: E731
        if cmd == "L" or cmd == "T":
            parts.append(f"{letter} {n()} {n()}")
        elif cmd in "HV":
            parts.append(f"{letter} {n()}")
        elif cmd == "C":
            parts.append(f"{letter} {n()} {n()} {n()} {n()} {n()} {n()}")
        elif cmd in "SQ":
            parts.append(f"{letter} {n()} {n()} {n()} {n()}")
        else:
            parts.append(f"{letter} {num(rng, 3, 30)} {num(rng, 3, 30)} {num(rng, 0, 90, 0)} {rng.randrange(2)} "
                         f"{rng.randrange(2)} {n()} {n()}")
    if rng.random() < 0.4:
        parts.append("Z")
    return " ".join(parts)


def random_shape(rng):
    kind = rng.choice(["rect", "circle", "ellipse", "line", "polyline", "polygon", "path", "path", "use"])
    if kind == "rect":
        return f"<rect x='{num(rng, 0, 50)}' y='{num(rng, 0, 50)}' width='{num(rng, 1, 30)}' height='{num(rng, 1, 30)}'/>"
    if kind == "circle":
        return f"<circle cx='{num(rng, 0, 50)}' cy='{num(rng, 0, 50)}' r='{num(rng, 1, 20)}'/>"
    if kind == "ellipse":
        return f"<ellipse cx='{num(rng, 0, 50)}' cy='{num(rng, 0, 50)}' rx='{num(rng, 1, 20)}' ry='{num(rng, 1, 20)}'/>"
    if kind == "line":
        return f"<line x1='{num(rng, 0, 50)}' y1='{num(rng, 0, 50)}' x2='{num(rng, 0, 50)}' y2='{num(rng, 0, 50)}'/>"
    if kind in ("polyline", "polygon"):
        points = " ".join(f"{num(rng, 0, 50)},{num(rng, 0, 50)}" for _ in range(rng.randrange(2, 6)))
        return f"<{kind} points='{points}'/>"
    if kind == "use":
        return f"<use href='#{rng.choice(['d0', 'd1'])}' x='{num(rng, -10, 10)}' y='{num(rng, -10, 10)}'/>"
    return f"<path d='{random_path_data(rng)}'/>"


def random_group(rng, depth):
    items = []
    for _ in range(rng.randrange(1, 4)):
        if depth < 3 and rng.random() < 0.35:
            items.append(random_group(rng, depth + 1))
        else:
            items.append(random_shape(rng))
    transform = random_transform(rng)
    attribute = f" transform='{transform}'" if transform else ""
    return f"<g{attribute}>{''.join(items)}</g>"


def random_document(rng):
    width, height = rng.choice([(200, 200), (300, 150)])
    root = f"width='{width}' height='{height}'"
    if rng.random() < 0.5:
        align = rng.choice(["", " preserveAspectRatio='xMinYMax meet'", " preserveAspectRatio='xMaxYMid slice'"])
        root += f" viewBox='{num(rng, -20, 0)} {num(rng, -20, 0)} {num(rng, 100, 200)} {num(rng, 100, 200)}'{align}"
    defs = "<defs><rect id='d0' width='7' height='3'/><g id='d1' transform='rotate(15)'><circle r='4'/>" \
           "<line x2='9' y2='2'/></g></defs>"
    body = "".join(random_group(rng, 0) for _ in range(rng.randrange(1, 4)))
    source = f"<svg xmlns='http://www.w3.org/2000/svg' {root} fill='none' stroke='black'>{defs}{body}</svg>"
    return source, width, height


SAMPLES = 64  # per segment


def sample_ours(segs):
    """Polylines (one per subpath) through points sampled on each compiled segment."""
    pieces, current, start = [], (0.0, 0.0), (0.0, 0.0)
    ts = np.linspace(0.0, 1.0, SAMPLES)
    piece = [np.array([current])]
    for seg in segs:
        kind, values = seg[0], seg[1:]
        if kind == "M":
            pieces.append(np.vstack(piece))
            current = start = tuple(values)
            piece = [np.array([current])]
        elif kind in "LZ":
            end = tuple(values) if kind == "L" else start
            a, b = np.array(current), np.array(end)
            piece.append(a + np.outer(ts, b - a))
            current = end
        else:
            p0, p1, p2, p3 = np.array(current), np.array(values[0:2]), np.array(values[2:4]), np.array(values[4:6])
            u, t = (1 - ts)[:, None], ts[:, None]
            piece.append(u**3 * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t**3 * p3)
            current = tuple(values[4:6])
    pieces.append(np.vstack(piece))
    return [p for p in pieces if len(p) > 1 or len(pieces) == 1]


def sample_theirs(shape):
    """The same for svgelements' reified shape."""
    pieces, piece = [], []
    ts = np.linspace(0.0, 1.0, SAMPLES)
    for seg in abs(svgelements.Path(shape)):
        if isinstance(seg, svgelements.Move):
            if piece:
                pieces.append(np.vstack(piece))
            piece = [np.array([[seg.end.x, seg.end.y]], dtype=float)]
            continue
        if seg.start is None or seg.end is None:
            continue
        piece.append(np.array([[p.x, p.y] for p in (seg.point(t) for t in ts)], dtype=float))
    if piece:
        pieces.append(np.vstack(piece))
    return [p for p in pieces if len(p) > 1 or len(pieces) == 1]


def farthest(points, polylines):
    """The largest distance from a sampled point to the nearest chord of the other outline."""
    a = np.vstack(points)
    starts = np.vstack([p[:-1] if len(p) > 1 else p for p in polylines])
    ends = np.vstack([p[1:] if len(p) > 1 else p for p in polylines])
    d = ends - starts
    length2 = np.maximum((d**2).sum(axis=1), 1e-18)
    worst = 0.0
    for chunk in range(0, len(a), 256):
        q = a[chunk:chunk + 256]
        t = np.clip((((q[:, None, :] - starts[None, :, :]) * d[None, :, :]).sum(axis=2)) / length2[None, :], 0, 1)
        nearest = starts[None, :, :] + t[:, :, None] * d[None, :, :]
        dist = np.sqrt(((q[:, None, :] - nearest) ** 2).sum(axis=2)).min(axis=1)
        worst = max(worst, float(dist.max()))
    return worst


def test_compiled_outlines_match_svgelements(probe, tmp_path):
    rng = random.Random(17)
    for case in range(40):
        source, width, height = random_document(rng)
        file = tmp_path / f"d{case}.svg"
        file.write_text(source)
        ours = json.loads(probe("svg-compile", file, width, height).stdout)["nodes"]
        assert all(n["kind"] == "path" for n in ours), source
        theirs = [e for e in svgelements.SVG.parse(io.StringIO(source)).elements() if isinstance(e, svgelements.Shape)]
        assert len(ours) == len(theirs), source
        for node, shape in zip(ours, theirs):
            a, b = sample_ours(node["segs"]), sample_theirs(shape)
            every = np.vstack(b)
            tolerance = TOLERANCE + 4e-4 * float(np.ptp(every, axis=0).max())
            assert farthest(a, b) < tolerance, (source, node["segs"][:3])
            assert farthest(b, a) < tolerance, (source, node["segs"][:3])
