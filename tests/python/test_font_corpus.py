"""The hostile font seeds of tests/corpus/font (made by generate.py there) give their designed outcome: refused at
registration, or registered with the bad glyphs left without an outline; good glyphs of the same fonts still draw
and shape as hb-shape shapes them."""

import shutil
import subprocess
from pathlib import Path

import pytest

CORPUS = Path(__file__).resolve().parents[1] / "corpus" / "font"

REFUSED = {
    "truncated-directory.ttf": "invalid font data for ",
    "collection-claims-4294967295-faces.ttc": "invalid font collection data for ",
}

# (file, glyph id, outline box or None when the glyph has no usable outline)
OUTLINES = [
    ("composite-self-reference.ttf", 2, None),        # C holds itself
    ("composite-self-reference.ttf", 1, "box 100 0 500 500"),
    ("composite-depth-40.ttf", 2, None),              # 40 levels of composites, past the bound
    ("composite-depth-40.ttf", 30, "box 220 0 620 500"),  # 12 levels, each 10 units to the right
    ("charstring-subr-calls-itself.otf", 1, None),    # a subroutine that calls itself
    ("charstring-subr-calls-itself.otf", 2, "box 100 0 500 500"),
    ("cff2-three-glyphs.otf", 1, "box 100 0 500 500"),
]


# Seeds kept without an optional table whose directory entry points outside the file: (file, dropped tags).
REPAIRED = [("table-past-end-of-file.ttf", ["GSUB"])]


@pytest.mark.parametrize("name,dropped", REPAIRED)
def test_a_table_past_the_end_is_dropped_and_the_font_kept(probe, tmp_path, name, dropped):
    done = probe("font-registered-bytes", CORPUS / name, tmp_path / "kept.ttf")
    assert done.stdout.decode().split() == dropped


def test_every_seed_is_listed_here_or_registers(probe):
    for path in sorted(CORPUS.iterdir()):
        if path.suffix == ".py":
            continue
        done = probe("font-info", path, check=False)
        if path.name in REFUSED:
            assert done.returncode != 0 and REFUSED[path.name].encode() in done.stderr, path.name
        else:
            assert done.returncode == 0, (path.name, done.stderr)


@pytest.mark.parametrize("name, glyph, box", OUTLINES)
def test_hostile_outlines(probe, name, glyph, box):
    out = probe("outline", CORPUS / name, glyph).stdout.decode().splitlines()
    assert out[0] == (box or "none")


@pytest.mark.parametrize("name", ["maxp-claims-65535-glyphs.ttf", "hhea-claims-65535-metrics.ttf",
                                  "tables-overlapping-glyf-over-loca.ttf", "truetype-dejavu-subset.ttf"])
def test_lying_tables_still_shape_like_hb_shape(probe, name):
    hb_shape = shutil.which("hb-shape")
    if hb_shape is None:
        pytest.skip("hb-shape is not installed")
    path = CORPUS / name
    ours = [line.split()[:3] for line in probe("shape", path, "AVATAR office").stdout.decode().splitlines()]
    done = subprocess.run([hb_shape, "--no-glyph-names", "--no-positions", path, "AVATAR office"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    theirs = [g.split("=")[0] for g in done.stdout.strip().strip("[]").split("|")]
    assert [g for g, _, _ in ours] == theirs
