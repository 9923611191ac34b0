"""ICC profile validation judged by LittleCMS (through Pillow's ImageCms), which writes the profiles."""

import struct
from pathlib import Path

import pytest



def image_cms():
    return pytest.importorskip("PIL.ImageCms")


def profile_bytes(name):
    cms = image_cms()
    return cms.ImageCmsProfile(cms.createProfile(name)).tobytes()


def test_srgb_profile_header_matches_littlecms(probe, tmp_path):
    path = tmp_path / "srgb.icc"
    path.write_bytes(profile_bytes("sRGB"))
    version, device_class, color_space, connection_space, tags, components = (
        probe("icc-parse", path).stdout.decode().split()
    )
    core = image_cms().ImageCmsProfile(str(path)).profile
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


CORPUS = Path(__file__).resolve().parents[1] / "corpus" / "icc"

HOSTILE = {
    "overlapping-tags.icc": "partially overlapping tag data",
    "size-field-lies.icc": "declared size does not match exact input bytes",
    "tag-count-4294967295.icc": "truncated tag table",
    "tag-size-past-end.icc": "tag extends beyond input bytes",
}


def test_every_icc_corpus_file_has_an_expectation():
    assert sorted(p.name for p in CORPUS.glob("*.icc")) == sorted(HOSTILE)


@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_hostile_profile_gives_its_error(probe, name):
    done = probe("icc-parse", CORPUS / name, check=False, timeout=30)
    assert done.returncode == 1
    assert done.stderr.decode() == f"qw-probe: {HOSTILE[name]}\n"


def test_many_tags_sharing_one_block_are_checked_quickly(probe, tmp_path):
    # 60,000 distinct signatures over one shared data block: valid; duplicate and overlap checks stay n log n.
    count = 60000
    table_end = 132 + 12 * count
    header = bytearray(128)
    header[8:10] = b"\x04\x30"
    header[12:24] = b"mntrRGB XYZ "
    header[36:40] = b"acsp"
    table = struct.pack(">I", count) + b"".join(
        struct.pack(">III", 0x61000000 + i, table_end, 16) for i in range(count)
    )
    data = bytearray(header + table + b"curv" + bytes(12))
    struct.pack_into(">I", data, 0, len(data))
    path = tmp_path / "many.icc"
    path.write_bytes(bytes(data))
    assert probe("icc-parse", path, timeout=30).stdout == b"4.3.0 mntr RGB XYZ 60000 3\n"
