"""Golden layout dumps: every fixture of tests/fixtures/layout (NAME.html with NAME.css) is laid out by the engine
and its pages dumped as text by `qw-probe layout-dump` (frames, element boxes, drawn rectangles, text lines and
their words, pagination events); the dump must equal the committed NAME.txt. A change meant to move layout
regenerates the dumps with tools/regen_layout_dumps.py, and their diff is reviewed like code."""

import difflib
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import regen_layout_dumps as dumps  # noqa: E402  (the one definition of how a fixture is dumped)


@pytest.mark.parametrize("name", dumps.fixture_names())
def test_layout_dump_matches_the_committed_one(probe_path, name):
    actual = dumps.layout_dump(probe_path, name)
    path = dumps.expected_path(name)
    regenerate = f"if the change is intended, regenerate with: {dumps.regenerate_command(name)}"
    if not path.exists():
        pytest.fail(f"{path.name} is missing; {regenerate}", pytrace=False)
    expected = path.read_text(encoding="utf-8")
    if actual != expected:
        diff = "".join(difflib.unified_diff(expected.splitlines(keepends=True), actual.splitlines(keepends=True),
                                            f"{path.name} (committed)", f"{path.name} (laid out now)"))
        pytest.fail(f"layout of {name} changed:\n{diff}\n{regenerate}", pytrace=False)


def test_every_fixture_has_its_dump_and_every_dump_its_fixture():
    fixtures = set(dumps.fixture_names())
    committed = {p.stem for p in dumps.FIXTURES.glob("*.txt")}
    assert fixtures, "no layout fixtures found"
    assert committed == fixtures, {"dumps without fixture": sorted(committed - fixtures),
                                   "fixtures without dump": sorted(fixtures - committed)}
