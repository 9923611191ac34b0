"""ICC profile validation judged by LittleCMS (through Pillow's ImageCms), which writes the profiles."""

import pytest

ImageCms = pytest.importorskip("PIL.ImageCms")


def profile_bytes(name):
    return ImageCms.ImageCmsProfile(ImageCms.createProfile(name)).tobytes()


def test_srgb_profile_header_matches_littlecms(probe, tmp_path):
    path = tmp_path / "srgb.icc"
    path.write_bytes(profile_bytes("sRGB"))
    version, device_class, color_space, connection_space, tags, components = (
        probe("icc-parse", path).stdout.decode().split()
    )
    core = ImageCms.ImageCmsProfile(str(path)).profile
    major, minor = str(core.version).split(".")
    assert version.split(".")[:2] == [major, minor]
    assert device_class == core.device_class.strip()
    assert color_space == core.xcolor_space.strip()
    assert connection_space == core.connection_space.strip()
    assert int(tags) > 0 and components == "3"


@pytest.mark.parametrize("name", ["LAB", "XYZ"])
def test_abstract_profiles_cannot_be_output_intents(probe, tmp_path, name):
    data = profile_bytes(name)
    assert data[12:16] == b"abst"
    path = tmp_path / "p.icc"
    path.write_bytes(data)
    done = probe("icc-parse", path, check=False)
    assert done.returncode == 1
    assert done.stderr.decode() == "qw-probe: profile class cannot be used as a device output intent\n"


def test_truncated_profile_is_refused(probe, tmp_path):
    data = profile_bytes("sRGB")
    path = tmp_path / "cut.icc"
    path.write_bytes(data[:-4])
    done = probe("icc-parse", path, check=False)
    assert done.stderr.decode() == "qw-probe: declared size does not match exact input bytes\n"
