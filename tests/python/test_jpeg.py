"""JPEG decoding judged by libjpeg-turbo through Pillow.

The decoder transforms blocks in double precision and resamples chroma bilinearly; libjpeg-turbo uses its
integer transform and fancy (triangular) upsampling, which weights the same neighbours. The bounds the tests
hold, on small images and on 12-megapixel ones of each subsampling:
- component samples (before colour conversion) within 2 of libjpeg-turbo's, on average within 0.35;
- RGB within 3 for 4:4:4 and 4:2:0, and within 5 for 4:2:2, where libjpeg-turbo's horizontal-only fancy
  upsampling rounds differently: chroma then differs by up to 2, which the YCbCr -> RGB conversion scales by up
  to 1.772, on top of the luma's difference and the rounding (on a 12-megapixel 4:2:2 image at quality 95, 90
  pixels differ by 4 or 5).
"""

import io
import os
import subprocess

import numpy as np
import pytest

Image = pytest.importorskip("PIL.Image")

SUBSAMPLING = {"4:4:4": 0, "4:2:2": 1, "4:2:0": 2}
RGB_BOUND = {"4:4:4": 3, "4:2:2": 5, "4:2:0": 3}
SAMPLE_BOUND = 2


def test_image(width, height, seed=7):
    # A gradient in each channel under noise. Built in 32-bit integers, which draw the same noise as 64-bit ones
    # (a 12-megapixel image in 64-bit temporaries cost more than decoding it).
    rng = np.random.default_rng(seed)
    y = np.arange(height, dtype=np.int32)[:, None]
    x = np.arange(width, dtype=np.int32)[None, :]
    base = np.empty((height, width, 3), np.int32)
    base[..., 0] = x * 255 // max(width - 1, 1)
    base[..., 1] = y * 255 // max(height - 1, 1)
    base[..., 2] = (x * 3 + y * 5) % 256
    noisy = base + rng.integers(-24, 25, base.shape, dtype=np.int32)
    return Image.fromarray(noisy.clip(0, 255).astype(np.uint8), "RGB")


test_image.__test__ = False


def encode(image, **options):
    out = io.BytesIO()
    image.save(out, "JPEG", **options)
    return out.getvalue()


def decode(probe, tmp_path, data, command="jpeg-decode"):
    src = tmp_path / "in.jpg"
    dst = tmp_path / "out.raw"
    src.write_bytes(data)
    width, height, components = map(int, probe(command, src, dst).stdout.split())
    raw = np.frombuffer(dst.read_bytes(), np.uint8)
    per_pixel = 4 if command == "jpeg-decode" else components
    assert raw.size == width * height * per_pixel
    # 16-bit integers hold the samples and their differences, at a quarter of the memory traffic of 64-bit ones.
    return width, height, components, raw.reshape(height, width, per_pixel).astype(np.int16)


def reference(data, mode=None):
    image = Image.open(io.BytesIO(data))
    if mode:
        image.draft(mode, image.size)  # libjpeg's output colour space, before Pillow converts anything
    image.load()
    return image


def assert_close(ours, theirs, limit):
    diff = np.abs(ours - theirs)
    assert diff.max() <= limit, f"max difference {diff.max()}, mean {diff.mean():.3f}"
    assert diff.mean() < 0.35, f"mean difference {diff.mean():.3f}"


@pytest.mark.parametrize("progressive", [False, True], ids=["baseline", "progressive"])
@pytest.mark.parametrize("subsampling", list(SUBSAMPLING))
@pytest.mark.parametrize("size", [(1, 1), (9, 9), (37, 23), (64, 48), (113, 97)])
@pytest.mark.parametrize("quality", [30, 95])
def test_colour_matches_libjpeg(probe, tmp_path, progressive, subsampling, size, quality):
    data = encode(test_image(*size), quality=quality, subsampling=SUBSAMPLING[subsampling], progressive=progressive)
    width, height, components, samples = decode(probe, tmp_path, data, "jpeg-samples")
    assert (width, height, components) == (*size, 3)
    assert_close(samples, np.asarray(reference(data, "YCbCr")).astype(np.int16), SAMPLE_BOUND)
    _, _, _, rgba = decode(probe, tmp_path, data)
    assert (rgba[..., 3] == 255).all()
    assert_close(rgba[..., :3], np.asarray(reference(data).convert("RGB")).astype(np.int16), RGB_BOUND[subsampling])


@pytest.mark.parametrize("subsampling", list(SUBSAMPLING))
def test_large_colour_images_match_libjpeg(probe, tmp_path, subsampling):
    # 12 megapixels at quality 95, where the differences are largest: the bounds hold at this size too.
    data = encode(test_image(4000, 3000, seed=11), quality=95, subsampling=SUBSAMPLING[subsampling])
    width, height, components, samples = decode(probe, tmp_path, data, "jpeg-samples")
    assert (width, height, components) == (4000, 3000, 3)
    assert_close(samples, np.asarray(reference(data, "YCbCr")).astype(np.int16), SAMPLE_BOUND)
    del samples
    _, _, _, rgba = decode(probe, tmp_path, data)
    assert_close(rgba[..., :3], np.asarray(reference(data).convert("RGB")).astype(np.int16), RGB_BOUND[subsampling])


@pytest.mark.parametrize("progressive", [False, True], ids=["baseline", "progressive"])
@pytest.mark.parametrize("size", [(1, 1), (9, 9), (37, 23), (113, 97)])
def test_grey_matches_libjpeg(probe, tmp_path, progressive, size):
    data = encode(test_image(*size).convert("L"), quality=80, progressive=progressive)
    width, height, components, rgba = decode(probe, tmp_path, data)
    assert (width, height, components) == (*size, 1)
    grey = np.asarray(reference(data)).astype(np.int16)
    for channel in range(3):
        assert_close(rgba[..., channel], grey, 2)


@pytest.mark.parametrize("progressive", [False, True], ids=["baseline", "progressive"])
@pytest.mark.parametrize("size", [(9, 9), (37, 23), (113, 97)])
def test_cmyk_matches_libjpeg(probe, tmp_path, progressive, size):
    # Pillow writes CMYK with an Adobe segment and inverted samples, and inverts them again when reading.
    data = encode(test_image(*size).convert("CMYK"), quality=90, progressive=progressive)
    width, height, components, samples = decode(probe, tmp_path, data, "jpeg-samples")
    assert (width, height, components) == (*size, 4)
    cmyk = np.asarray(reference(data)).astype(int)  # wide enough for the products below
    assert_close(samples, 255 - cmyk, 2)
    _, _, _, rgba = decode(probe, tmp_path, data)
    # Inverted Adobe CMYK: R = C' K' / 255 with C' = 255 - C, the same product Pillow's CMYK -> RGB forms.
    expected = ((255 - cmyk[..., :3]) * (255 - cmyk[..., 3:4]) + 127) // 255
    assert_close(rgba[..., :3], expected, 2)


@pytest.mark.parametrize(
    "options",
    [
        {"restart_marker_blocks": 1},
        {"restart_marker_blocks": 3},
        {"restart_marker_rows": 1},
        {"restart_marker_blocks": 2, "progressive": True},
        {"restart_marker_blocks": 5, "subsampling": 0},
    ],
    ids=["every-mcu", "every-3-mcus", "every-row", "progressive", "444"],
)
def test_restart_intervals(probe, tmp_path, options):
    data = encode(test_image(75, 41), quality=75, **options)
    assert b"\xff\xdd" in data and b"\xff\xd1" in data, "Pillow did not write restart markers"
    _, _, _, samples = decode(probe, tmp_path, data, "jpeg-samples")
    assert_close(samples, np.asarray(reference(data, "YCbCr")).astype(np.int16), 2)


def test_exif_and_comment_segments_are_skipped(probe, tmp_path):
    image = test_image(20, 12)
    plain = encode(image, quality=80)
    exif = Image.Exif()
    exif[0x010E] = "x" * 200  # ImageDescription: makes the APP1 segment a few hundred bytes long
    tagged = encode(image, quality=80, exif=exif.tobytes(), comment=b"made by the tests")
    assert len(tagged) > len(plain) + 200
    assert decode(probe, tmp_path, tagged)[3].tolist() == decode(probe, tmp_path, plain)[3].tolist()


def decode_bytes(probe_path, tmp_path, data, command, portable):
    src = tmp_path / "in.jpg"
    dst = tmp_path / f"out-{portable}.raw"
    src.write_bytes(data)
    env = dict(os.environ, QUIREWELL_PORTABLE_CODECS=portable)
    done = subprocess.run([str(probe_path), command, str(src), str(dst)], env=env, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return dst.read_bytes()


@pytest.mark.parametrize(
    "size, options",
    [
        ((1001, 667), {"quality": 90, "subsampling": 2}),
        ((1001, 667), {"quality": 95, "subsampling": 1, "progressive": True}),
        ((1001, 667), {"quality": 97, "subsampling": 0, "optimize": True}),
        ((333, 217), {"quality": 60, "subsampling": 2, "restart_marker_blocks": 3, "progressive": True}),
        ((4000, 3000), {"quality": 90, "subsampling": 2, "progressive": True}),
    ],
    ids=["420", "422-progressive", "444-optimised", "restarts-progressive", "12mp-progressive"],
)
def test_fast_and_portable_paths_give_the_same_bytes(probe_path, tmp_path, size, options):
    # QUIREWELL_PORTABLE_CODECS holds the decoder to its portable kernels; the vector ones must not change a byte.
    data = encode(test_image(*size, seed=5), **options)
    for command in ("jpeg-decode", "jpeg-samples"):
        fast = decode_bytes(probe_path, tmp_path, data, command, "0")
        portable = decode_bytes(probe_path, tmp_path, data, command, "1")
        assert len(fast) == len(portable)
        if fast != portable:
            first = next(i for i, (a, b) in enumerate(zip(fast, portable)) if a != b)
            pytest.fail(f"{command}: the paths differ first at byte {first}")
