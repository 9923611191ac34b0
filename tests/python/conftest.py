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


# ---- The run's record for tools/test_report.py ----
# With QW_TEST_LOG set (tools/run_tests.sh sets it), every test phase's outcome, duration and skip reason is
# appended to that file as one JSON line. Under pytest-xdist only the controlling process writes: it receives
# every worker's reports.

_TEST_LOG = None


def pytest_configure(config):
    global _TEST_LOG
    config.addinivalue_line("markers", "heavy: a long test, run before the others (see pytest_collection_modifyitems)")
    path = os.environ.get("QW_TEST_LOG")
    if path and not hasattr(config, "workerinput"):
        _TEST_LOG = open(path, "a", encoding="utf-8", buffering=1)


def pytest_unconfigure(config):
    global _TEST_LOG
    if _TEST_LOG is not None:
        _TEST_LOG.close()
        _TEST_LOG = None


def pytest_runtest_logreport(report):
    if _TEST_LOG is None:
        return
    import json

    entry = {"nodeid": report.nodeid, "when": report.when, "outcome": report.outcome,
             "duration": round(report.duration, 3)}
    if hasattr(report, "wasxfail"):
        entry["xfail"] = True
    elif report.skipped and isinstance(report.longrepr, tuple):
        entry["reason"] = str(report.longrepr[2]).removeprefix("Skipped: ")
    _TEST_LOG.write(json.dumps(entry) + "\n")


# ---- Long tests first ----
# A test marked `heavy` (tens of seconds: a render of millions of boxes, a hostile corpus under its caps) runs
# before the others. Under pytest-xdist the workers then share out the short tests at the end, instead of one
# worker finishing a long test alone while the others wait; the order within each group is the collection's.


def pytest_collection_modifyitems(config, items):
    items.sort(key=lambda item: item.get_closest_marker("heavy") is None)
