"""Blurs and grey previews through qw-probe.

The box blurs are checked exactly against a NumPy model of the triple box (three box kernels convolved, zero
outside the image, 32.32 fixed-point scaling after each pass); the Gaussian against a NumPy model of the
clamped-edge separable kernel; the preview against Pillow's bilinear resize, which uses the same triangle
filter away from the edges (Pillow drops the taps outside the image where the preview folds them onto the edge).
"""

import math

import numpy as np
import pytest

Image = pytest.importorskip("PIL.Image")


def run_blur(probe, tmp_path, kind, sigma, image):
    height, width, _ = image.shape
    src, dst = tmp_path / "in.rgba", tmp_path / "out.rgba"
    src.write_bytes(np.ascontiguousarray(image, np.uint8).tobytes())
    probe("blur", kind, repr(sigma), width, height, src, dst)
    return np.frombuffer(dst.read_bytes(), np.uint8).reshape(height, width, 4).astype(np.int64)


def random_image(width, height, seed):
    rng = np.random.default_rng(seed)
    image = rng.integers(0, 256, (height, width, 4))
    image[: height // 3, : width // 2] = 0  # a transparent corner
    return image


def triple_box_pass(plane, d):
    widths = (d, d, d) if d % 2 else (d, d, d + 1)
    kernel = np.ones(1, np.int64)
    for w in widths:
        kernel = np.convolve(kernel, np.ones(w, np.int64))
    radius = (len(kernel) - 1) // 2
    reciprocal = round(2**32 / int(kernel.sum()))
    out = np.empty_like(plane)
    for i, line in enumerate(plane):
        full = np.convolve(line, kernel)[radius : radius + len(line)]
        out[i] = np.minimum((full * reciprocal + 2**31) >> 32, 255)
    return out


def box_model(image, sigma):
    d = math.floor(np.float32(sigma).item() * 1.8799712059732503 + 0.5)
    out = np.empty_like(image)
    for channel in range(4):
        rows = triple_box_pass(image[..., channel], d)
        out[..., channel] = triple_box_pass(rows.T.copy(), d).T
    return out


def gaussian_model(image, sigma):
    sigma32 = np.float32(sigma)
    radius = max(1, int(math.ceil(np.float32(2) * sigma32)))
    taps = np.arange(-radius, radius + 1)
    weights = np.exp(-(taps.astype(float) ** 2) / (2.0 * float(sigma32) ** 2))
    weights /= weights.sum()
    height, width, _ = image.shape
    xs = np.clip(np.arange(width)[:, None] + taps[None, :], 0, width - 1)
    ys = np.clip(np.arange(height)[:, None] + taps[None, :], 0, height - 1)
    horizontal = np.einsum("yxkc,k->yxc", image[:, xs, :].astype(float), weights)
    vertical = np.einsum("ykxc,k->yxc", horizontal[ys, :, :], weights)
    return np.clip(np.sign(vertical) * np.floor(np.abs(vertical) + 0.5), 0, 255).astype(np.int64)


@pytest.mark.parametrize("sigma", [0.8, 1.6, 2.0, 3.3, 7.0])
@pytest.mark.parametrize("size", [(1, 1), (5, 3), (40, 27)])
def test_box_blur_matches_triple_box_model(probe, tmp_path, sigma, size):
    image = random_image(*size, seed=3)
    assert (run_blur(probe, tmp_path, "box", sigma, image) == box_model(image, sigma)).all()


@pytest.mark.parametrize("sigma", [1.6, 4.0])
def test_premultiplied_box_blur_keeps_one_colour(probe, tmp_path, sigma):
    image = np.zeros((21, 30, 4), np.int64)
    image[5:15, 8:20] = (100, 50, 0, 200)  # premultiplied: straight (128, 64, 0)
    out = run_blur(probe, tmp_path, "box-premultiplied", sigma, image)
    alpha = box_model(np.repeat(image[..., 3:4], 4, axis=2), sigma)[..., 0]
    assert (out[..., 3] == alpha).all()
    assert (out[..., 0] == (128 * alpha + 127) // 255).all()
    assert (out[..., 1] == (64 * alpha + 127) // 255).all()
    assert (out[..., 2] == 0).all()


@pytest.mark.parametrize("sigma", [0.5, 1.3, 2.5])
@pytest.mark.parametrize("size", [(1, 1), (7, 4), (33, 19)])
def test_gaussian_blur_matches_separable_model(probe, tmp_path, sigma, size):
    image = random_image(*size, seed=5)
    ours = run_blur(probe, tmp_path, "gaussian", sigma, image)
    model = gaussian_model(image, sigma)
    # The model sums in another order: a sample that lands on .5 may round the other way.
    assert np.abs(ours - model).max() <= 1
    assert (ours == model).mean() > 0.999


def run_preview(probe, tmp_path, grey):
    height, width = grey.shape
    src, dst = tmp_path / "in.grey", tmp_path / "out.grey"
    src.write_bytes(grey.astype(np.uint8).tobytes())
    assert probe("gray-preview", width, height, src, dst).stdout == b"240 320\n"
    return np.frombuffer(dst.read_bytes(), np.uint8).reshape(320, 240).astype(int)


@pytest.mark.parametrize("size", [(480, 640), (612, 792), (150, 200), (1000, 300)])
def test_gray_preview_matches_pillow_bilinear_inside(probe, tmp_path, size):
    width, height = size
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:height, 0:width]
    grey = ((x * 3 + y * 2) % 256 + rng.integers(-10, 11, (height, width))).clip(0, 255)
    ours = run_preview(probe, tmp_path, grey)
    theirs = np.asarray(Image.fromarray(grey.astype(np.uint8), "L").resize((240, 320), Image.BILINEAR)).astype(int)
    # Away from the edges the taps are the same; Pillow rounds to 8 bits between its passes.
    margin_x = math.ceil(max(width / 240, 1)) + 1
    margin_y = math.ceil(max(height / 320, 1)) + 1
    inner = np.abs(ours - theirs)[margin_y:-margin_y, margin_x:-margin_x]
    assert inner.max() <= 1
    assert inner.mean() < 0.3
