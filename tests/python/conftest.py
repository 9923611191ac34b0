"""Shared set-up for the Python tests: find the build tree's module and qw-probe."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()

# The module under test is the one in the build tree, never an installed copy.
sys.path.insert(0, str(BUILD))


@pytest.fixture(scope="session")
def qw():
    import _quirewell

    assert Path(_quirewell.__file__).resolve().parent == BUILD, _quirewell.__file__
    return _quirewell


@pytest.fixture(scope="session")
def probe_path():
    path = BUILD / "qw-probe"
    if not path.exists():
        pytest.fail(f"qw-probe is missing from {BUILD}: build the tests first")
    return path


@pytest.fixture(scope="session")
def probe(probe_path):
    """Runs qw-probe with the given words; returns the CompletedProcess (bytes)."""

    def run(*words, input=b"", check=True, timeout=120):
        done = subprocess.run(
            [str(probe_path), *map(str, words)], input=input, capture_output=True, timeout=timeout
        )
        if check and done.returncode != 0:
            raise AssertionError(
                f"qw-probe {' '.join(map(str, words))} exited {done.returncode}: {done.stderr.decode(errors='replace')}"
            )
        return done

    return run


def require_tool(name):
    """The path of an outside tool, or a visible skip when it is not installed."""
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path
