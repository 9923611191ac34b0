"""Helpers shared by the shaping comparisons with hb-shape: fonts by file name, hb-shape's and our glyph records,
and the checked-in corpus (tests/fixtures/shaping/corpus.tsv)."""

import json
import shutil
import subprocess
from pathlib import Path

import pytest

FONT_DIRS = [Path("/usr/share/fonts/truetype/dejavu"), Path("/usr/share/fonts/truetype/liberation"),
             Path("/usr/share/fonts/truetype/lohit-devanagari")]
PACKAGES = {"DejaVu": "fonts-dejavu-core", "Liberation": "fonts-liberation", "Lohit": "fonts-lohit-deva"}
CORPUS = Path(__file__).resolve().parents[1] / "fixtures" / "shaping" / "corpus.tsv"


def font_path(name):
    """The installed font file `name`, or None."""
    for folder in FONT_DIRS:
        if (folder / name).exists():
            return folder / name
    return None


def require_font(name):
    path = font_path(name)
    if path is None:
        package = next((p for prefix, p in PACKAGES.items() if name.startswith(prefix)), "its package")
        pytest.skip(f"{name} is not installed ({package})")
    return path


def hb_shape(font, text, features=""):
    """hb-shape's glyphs as (glyph, cluster, x advance, y advance, x offset, y offset), clusters in UTF-8 bytes."""
    tool = shutil.which("hb-shape")
    if tool is None:
        pytest.skip("hb-shape is not installed (libharfbuzz-bin)")
    args = [tool, "--output-format=json", "--no-glyph-names", "--utf8-clusters", str(font), text]
    if features:
        args.insert(-2, f"--features={features}")
    out = subprocess.run(args, capture_output=True, check=True, text=True).stdout
    return [(g["g"], g["cl"], g["ax"], g["ay"], g["dx"], g["dy"]) for g in json.loads(out)]


def our_shape(probe, font, text):
    out = probe("shape", font, text).stdout.decode()
    return [tuple(map(int, line.split())) for line in out.splitlines()]


def corpus_rows():
    """(script, font file name, text) of every corpus line."""
    rows = []
    for line in CORPUS.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            script, font, text = line.split("\t")
            rows.append((script, font, text))
    return rows
