"""The rasteriser's drawing core judged from outside: blend modes and compositing against a float64 model of the
W3C compositing formulas, page-buffer PNGs decoded by Pillow, and fills, clips and strokes against cairo's
rasteriser (pycairo) with per-pixel figures."""

import math
import random

import pytest

# ---------------------------------------------------------------------------------------------------------------
# A float64 model of the W3C Compositing and Blending formulas.

MODES = ["normal", "multiply", "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn", "hard-light",
         "soft-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity", "plus-lighter"]


def lum(c):
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]


def clip_color(c):
    l, n, x = lum(c), min(c), max(c)
    if n < 0 and abs(l - n) > 1.1920929e-7:
        c = [l + (v - l) * l / (l - n) for v in c]
    if x > 1 and abs(x - l) > 1.1920929e-7:
        c = [l + (v - l) * (1 - l) / (x - l) for v in c]
    return [min(1.0, max(0.0, v)) for v in c]


def set_lum(c, l):
    d = l - lum(c)
    return clip_color([v + d for v in c])


def sat(c):
    return max(c) - min(c)


def set_sat(c, s):
    order = sorted(range(3), key=lambda i: c[i])
    lo, mid, hi = order
    out = list(c)
    if c[hi] > c[lo]:
        out[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo])
        out[hi] = s
    else:
        out[mid] = out[hi] = 0.0
    out[lo] = 0.0
    return out


def separable(mode, cb, cs):
    if mode == "normal":
        return cs
    if mode == "multiply":
        return cb * cs
    if mode == "screen":
        return cb + cs - cb * cs
    if mode == "overlay":
        return separable("hard-light", cs, cb)
    if mode == "darken":
        return min(cb, cs)
    if mode == "lighten":
        return max(cb, cs)
    if mode == "color-dodge":
        if cb == 0:
            return 0.0 if cs < 1 else 1.0
        return 1.0 if cs >= 1 else min(1.0, cb / (1 - cs))
    if mode == "color-burn":
        if cb == 1:
            return 1.0 if cs > 0 else 0.0
        return 0.0 if cs <= 0 else 1 - min(1.0, (1 - cb) / cs)
    if mode == "hard-light":
        return cb * 2 * cs if cs <= 0.5 else separable("screen", cb, 2 * cs - 1)
    if mode == "soft-light":
        if cs <= 0.5:
            return cb - (1 - 2 * cs) * cb * (1 - cb)
        d = ((16 * cb - 12) * cb + 4) * cb if cb <= 0.25 else math.sqrt(cb)
        return cb + (2 * cs - 1) * (d - cb)
    if mode == "difference":
        return abs(cb - cs)
    if mode == "exclusion":
        return cb + cs - 2 * cb * cs
    raise ValueError(mode)


def blend(mode, cb, cs):
    if mode == "hue":
        return set_lum(set_sat(cs, sat(cb)), lum(cb))
    if mode == "saturation":
        return set_lum(set_sat(cb, sat(cs)), lum(cb))
    if mode == "color":
        return set_lum(cs, lum(cb))
    if mode == "luminosity":
        return set_lum(cb, lum(cs))
    return [separable(mode, b, s) for b, s in zip(cb, cs)]


def composite(mode, pixel, source, coverage):
    """Premultiplied source (floats) at coverage over premultiplied pixel bytes: the W3C source-over with blending."""
    a_s = min(1.0, max(0.0, coverage * source[3]))
    if a_s <= 0:
        return list(pixel)
    cs = [min(1.0, max(0.0, v / source[3])) for v in source[:3]]
    d = [v / 255 for v in pixel]
    a_b = d[3]
    cb = [min(1.0, v / a_b) for v in d[:3]] if a_b > 0 else [0.0, 0.0, 0.0]
    if mode == "plus-lighter":
        out = [min(1.0, cs[i] * a_s + d[i]) for i in range(3)] + [min(1.0, a_s + a_b)]
    else:
        b = [min(1.0, max(0.0, v)) for v in blend(mode, cb, cs)]
        out = [a_s * (1 - a_b) * cs[i] + a_s * a_b * b[i] + (1 - a_s) * a_b * cb[i] for i in range(3)]
        out.append(a_s + a_b * (1 - a_s))
    return [int(math.floor(min(1.0, max(0.0, v)) * 255 + 0.5)) for v in out]


def random_premultiplied_pixel(rng):
    a = rng.choice([0, 255, rng.randrange(1, 255)])
    return [rng.randrange(0, a + 1) for _ in range(3)] + [a]


def test_composite_matches_the_w3c_model_in_every_mode(probe):
    rng = random.Random(4811)
    lines, expected = [], []
    for code, mode in enumerate(MODES):
        for _ in range(400):
            pixel = random_premultiplied_pixel(rng)
            alpha = rng.choice([1.0, rng.random()])
            source = [round(rng.random() * alpha, 6) for _ in range(3)] + [alpha]
            # Colour channels at the ends (0 and 1) reach the branches of dodge, burn and the clip of set_lum.
            if rng.random() < 0.2:
                source[:3] = [rng.choice([0.0, alpha]) for _ in range(3)]
            coverage = rng.choice([1.0, 0.5, rng.random()])
            lines.append(f"composite {code} {' '.join(map(str, pixel))} {' '.join(map(str, source))} {coverage}")
            expected.append((mode, pixel, source, coverage, composite(mode, pixel, source, coverage)))
    out = probe("raster-blend", input="\n".join(lines).encode()).stdout.decode().split("\n")
    worst = {}
    for (mode, pixel, source, coverage, want), line in zip(expected, out):
        got = list(map(int, line.split()))
        off = max(abs(g - w) for g, w in zip(got, want))
        worst[mode] = max(worst.get(mode, 0), off)
        assert off <= 1, f"{mode}: {pixel} + {source} at {coverage}: got {got}, model {want}"
    print("largest difference per mode:", worst)


@pytest.mark.parametrize("op", ["setlum", "setsat", "blend"])
def test_non_separable_helpers_match_the_model(probe, op):
    rng = random.Random(hash(op) & 0xFFFF)
    lines, want = [], []
    for _ in range(1000):
        c = [rng.choice([0.0, 1.0, rng.random()]) for _ in range(3)]
        if op == "blend":
            code = rng.randrange(0, 16)
            other = [rng.random() for _ in range(3)]
            lines.append(f"blend {code} {' '.join(map(str, c))} {' '.join(map(str, other))}")
            want.append([min(1.0, max(0.0, v)) for v in blend(MODES[code], c, other)])
            continue
        x = rng.choice([0.0, 1.0, rng.random()])
        lines.append(f"{op} {' '.join(map(str, c))} {x}")
        want.append(set_lum(c, x) if op == "setlum" else set_sat(c, x))
    out = probe("raster-blend", input="\n".join(lines).encode()).stdout.decode().split("\n")
    for line, w, src in zip(out, want, lines):
        got = list(map(float, line.split()))
        # One step of 8-bit output is 1/255; the float32 arithmetic stays far inside it.
        assert max(abs(g - v) for g, v in zip(got, w)) < 0.5 / 255, f"{src}: got {got}, model {w}"


# ---------------------------------------------------------------------------------------------------------------
# Page-buffer PNGs, decoded by Pillow.

def test_page_png_is_straight_alpha(probe, tmp_path):
    Image = pytest.importorskip("PIL.Image")
    script = "color 0.8 0.4 0.0 0.5\nM 2 2\nL 30 2\nL 30 14\nL 2 14\nZ\nfill nonzero\n" \
             "color 0 0.2 1 1\nM 10 6\nL 20 6\nL 20 20\nZ\nfill nonzero\n"
    (tmp_path / "s.txt").write_text(script)
    probe("raster-draw", 32, 24, tmp_path / "raw.bin", tmp_path / "s.txt")
    probe("raster-draw", 32, 24, tmp_path / "page.png", tmp_path / "s.txt")
    raw = (tmp_path / "raw.bin").read_bytes()
    with Image.open(tmp_path / "page.png") as im:
        assert im.mode == "RGBA" and im.size == (32, 24)
        decoded = im.tobytes()
    for i in range(0, len(raw), 4):
        a = raw[i + 3]
        want = [0, 0, 0, 0] if a == 0 else [min(255, (c * 255 + a // 2) // a) for c in raw[i:i + 3]] + [a]
        assert list(decoded[i:i + 4]) == want, (i // 4, list(raw[i:i + 4]))
    # The half-transparent orange (0.8, 0.4, 0) came through as its straight colour, within the premultiplied
    # byte's rounding: 102 / 128 of 255 is 203.
    assert list(decoded[(4 * 32 + 4) * 4:(4 * 32 + 4) * 4 + 4]) == [203, 102, 0, 128]


# ---------------------------------------------------------------------------------------------------------------
# Fills, clips and strokes against cairo.

def parse_script(script):
    for line in script.strip().split("\n"):
        words = line.split()
        yield words[0], words[1:]


def cairo_draw(cairo, width, height, script):
    """Runs a raster-draw script with cairo; returns the alpha bytes (opaque black paint: alpha is coverage)."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    clip_set = False
    for op, args in parse_script(script):
        v = list(map(float, args)) if op not in ("fill", "clip") else []
        if op == "matrix":
            ctx.set_matrix(cairo.Matrix(v[0], v[2], v[1], v[3], v[4], v[5]))
        elif op == "M":
            ctx.move_to(*v)
        elif op == "L":
            ctx.line_to(*v)
        elif op == "C":
            ctx.curve_to(*v)
        elif op == "Z":
            ctx.close_path()
        elif op in ("fill", "clip"):
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if args[0] == "evenodd" else cairo.FILL_RULE_WINDING)
            if op == "fill":
                ctx.fill()
            else:
                ctx.clip()
                clip_set = True
        elif op == "stroke":
            ctx.set_line_width(v[0])
            ctx.set_line_cap([cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE][int(v[1])])
            ctx.set_line_join([cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL][int(v[2])])
            ctx.set_miter_limit(v[3])
            ctx.set_dash(v[5:], v[4]) if len(v) > 5 else ctx.set_dash([])
            ctx.stroke()
        else:
            raise ValueError(op)
    del clip_set
    surface.flush()
    data = bytes(surface.get_data())
    stride = surface.get_stride()
    return bytes(data[y * stride + x * 4 + 3] for y in range(height) for x in range(width))


def star(cx, cy, r_out, r_in, points, turn=0.0):
    out = []
    for i in range(points * 2):
        a = turn + math.pi * i / points
        r = r_out if i % 2 == 0 else r_in
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def poly(points, close=True):
    lines = [f"M {points[0][0]:.4f} {points[0][1]:.4f}"] + [f"L {x:.4f} {y:.4f}" for x, y in points[1:]]
    return "\n".join(lines + (["Z"] if close else []))


def circle(cx, cy, r):
    k = 0.5522847 * r
    return (f"M {cx + r} {cy}\nC {cx + r} {cy + k} {cx + k} {cy + r} {cx} {cy + r}\n"
            f"C {cx - k} {cy + r} {cx - r} {cy + k} {cx - r} {cy}\nC {cx - r} {cy - k} {cx - k} {cy - r} {cx} {cy - r}\n"
            f"C {cx + k} {cy - r} {cx + r} {cy - k} {cx + r} {cy}\nZ")


SCENES = {
    "star non-zero": poly(star(60, 60, 50, 20, 7, 0.1)) + "\nfill nonzero",
    "self-crossing star even-odd": poly([star(60, 60, 50, 50, 5)[i] for i in (0, 4, 8, 2, 6)]) + "\nfill evenodd",
    "self-crossing star non-zero": poly([star(60, 60, 50, 50, 5)[i] for i in (0, 4, 8, 2, 6)]) + "\nfill nonzero",
    "circles with a hole": circle(60, 60, 45) + "\n" + circle(70, 55, 20) + "\nfill evenodd",
    "curves under a rotation": "matrix 0.8660254 -0.5 0.5 0.8660254 10 35\n" + circle(50, 50, 30) + "\nfill nonzero",
    "clipped star": circle(60, 60, 35) + "\nclip nonzero\n" + poly(star(60, 60, 55, 25, 9)) + "\nfill nonzero",
    "stroke miter joins": poly([(10, 100), (40, 15), (70, 100), (100, 20)], close=False) + "\nstroke 6 0 0 10",
    "stroke bevel joins": poly([(10, 100), (40, 15), (70, 100), (100, 20)], close=False) + "\nstroke 6 2 2 10",
    "stroke round joins and caps": poly([(15, 100), (40, 15), (70, 100), (100, 20)], close=False) + "\nstroke 7 1 1 10",
    "closed stroke": poly(star(60, 60, 45, 25, 6)) + "\nstroke 3.5 0 0 4",
    "dashed curve": "M 10 90\nC 30 0 90 0 110 90\nstroke 4 0 0 10 2 9 5 3 5",
    "thin strokes": "\n".join(f"M 5 {10 + 12 * i}\nL 115 {14 + 12 * i}\nstroke {0.5 + 0.4 * i} 0 0 10" for i in range(9)),
    "scaled stroke": "matrix 3 0 0 2 5 5\n" + poly([(2, 5), (15, 40), (30, 10), (35, 50)], close=False) + "\nstroke 2 2 0 10",
}


@pytest.mark.parametrize("name", list(SCENES))
def test_coverage_agrees_with_cairo(probe, tmp_path, name):
    cairo = pytest.importorskip("cairo")
    size = 120
    script = SCENES[name]
    (tmp_path / "s.txt").write_text(script + "\n")
    probe("raster-draw", size, size, tmp_path / "ours.bin", tmp_path / "s.txt")
    ours = (tmp_path / "ours.bin").read_bytes()[3::4]
    theirs = cairo_draw(cairo, size, size, script)
    diffs = [abs(a - b) for a, b in zip(ours, theirs)]
    covered = sum(1 for a in theirs if a)
    mean = sum(diffs) / len(diffs)
    over16 = sum(1 for d in diffs if d > 16) / len(diffs)
    over64 = sum(1 for d in diffs if d > 64) / len(diffs)
    mse = sum(d * d for d in diffs) / len(diffs)
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print(f"{name}: covered {covered}, mean |d| {mean:.3f}, >16 {over16:.4%}, >64 {over64:.4%}, "
          f"max {max(diffs)}, PSNR {psnr:.1f} dB")
    assert covered > 300
    # 4 x 4 point samples against cairo's area coverage: edge pixels differ by a sixteenth or so (thin slanted
    # strokes, which cross few sample rows, by up to a sixth), never by a quarter of a pixel's worth.
    assert psnr >= 30
    assert over64 < 0.002
    assert mean < 2.5


# ---------------------------------------------------------------------------------------------------------------
# Sizes and memory.

def test_oversized_buffer_fails_before_allocating(probe_path):
    import resource
    import subprocess

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))

    # 20,000 x 20,000 pixels are over the encoder's limit: refused by size, with nothing allocated.
    done = subprocess.run([str(probe_path), "raster-draw", "20000", "20000", "/dev/null", "/dev/null"],
                          capture_output=True, preexec_fn=limit_memory, timeout=60)
    assert done.returncode != 0
    assert b"png encode failed: PNG dimensions exceed the image limit" in done.stderr
    # 16,000 x 16,000 is within the limit but needs 1 GB: under a 512 MB address-space cap the allocation fails
    # and comes back as the asset error, not as the end of the process.
    done = subprocess.run([str(probe_path), "raster-draw", "16000", "16000", "/dev/null", "/dev/null"],
                          capture_output=True, preexec_fn=limit_memory, timeout=60)
    assert done.returncode == 1, done.stderr
    assert done.stderr.decode().strip() == "qw-probe: out of memory"


def test_million_segment_path_in_bounded_memory(probe_path, tmp_path):
    import resource
    import subprocess

    # A jagged circle of a million edges, filled under a 400 MB address-space cap: the path, its flattening and
    # its edge list are linear in the segments, and the sample grid is held one band at a time.
    n = 1_000_000
    lines = ["color 0 0 0 1"]
    for i in range(n):
        a = 2 * math.pi * i / n
        r = 990 if i % 2 else 989
        lines.append(f"{'M' if i == 0 else 'L'} {1000 + r * math.cos(a):.3f} {1000 + r * math.sin(a):.3f}")
    lines += ["Z", "fill nonzero"]
    (tmp_path / "s.txt").write_text("\n".join(lines) + "\n")

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))

    done = subprocess.run([str(probe_path), "raster-draw", "2000", "2000", tmp_path / "out.bin", tmp_path / "s.txt"],
                          capture_output=True, preexec_fn=limit_memory, timeout=600)  # 5 s of CPU, 21 s loaded
    assert done.returncode == 0, done.stderr
    out = (tmp_path / "out.bin").read_bytes()
    assert out[(1000 * 2000 + 1000) * 4 + 3] == 255  # the centre is covered
    assert out[(5 * 2000 + 5) * 4 + 3] == 0          # a corner is not
