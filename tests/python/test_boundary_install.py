"""Packaging. One build tree holds two copies of the module: the tests' (`<build>/_quirewell*.so`, with the
test-only operations) and the shipped one (`<build>/shipped/`, the target `pip install .` builds), and tools/build.sh
leaves the wheel pip made from the shipped one in `<build>/dist/`. That wheel installs into a fresh virtual
environment without compiling anything, and the module so installed is the shipped one: no test-only operations,
only its init function exported, stripped."""

import os
import shutil
import subprocess
import sys
import tomllib
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD

ROOT = Path(__file__).resolve().parents[2]
TEST_OPERATIONS = ["__qw_test.new_object", "__qw_test.urlopen_read", "__qw_test.compiled_document_stub"]

# Imports the module found first on sys.path (the directory given, or an installed one), prints its path and the
# answer to each test-only operation: "unknown" when the module does not know it, "known" otherwise.
PROBE = """
import sys
if sys.argv[1]:
    sys.path.insert(0, sys.argv[1])
import _quirewell
print(_quirewell.__file__)
print(_quirewell._dispatch(None, 'pdf_profile_catalog', ())[-1]['name'])
for name in sys.argv[2:]:
    try:
        _quirewell._dispatch(None, name, ())
        print('known')
    except ValueError as error:
        print('unknown' if str(error) == 'unknown QuireWell native operation: ' + name else 'known')
    except Exception:
        print('known')
"""


def exported_symbols(module):
    """The dynamic symbols the module defines (nm -D --defined-only), names only."""
    nm = shutil.which("nm") or pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", str(module)], capture_output=True, text=True, check=True)
    return sorted(line.split()[-1] for line in listing.stdout.splitlines() if line.strip())


def section_names(module):
    readelf = shutil.which("readelf") or pytest.skip("readelf is not installed")
    listing = subprocess.run([readelf, "-S", "-W", str(module)], capture_output=True, text=True, check=True)
    return {word for line in listing.stdout.splitlines() for word in line.split() if word.startswith(".")}


def probe_module(python, path_entry, cwd):
    """(module path, last profile name, answers to TEST_OPERATIONS) of the module `python` imports."""
    # The variable that once switched the test-only operations on must not reach anything.
    env = dict(os.environ, QUIREWELL_TEST_HOOKS="1")
    env.pop("PYTHONPATH", None)
    done = subprocess.run([str(python), "-c", PROBE, str(path_entry or ""), *TEST_OPERATIONS], cwd=cwd,
                          capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    module_path, last_profile, *answers = done.stdout.split()
    return Path(module_path), last_profile, answers


def only_module(folder):
    modules = list(folder.glob("_quirewell*.so"))
    assert len(modules) == 1, f"expected one module in {folder}: {modules}"
    return modules[0]


@pytest.mark.parametrize("folder, answers", [
    (BUILD, ["known"] * len(TEST_OPERATIONS)),
    (BUILD / "shipped", ["unknown"] * len(TEST_OPERATIONS)),
], ids=["tests-module", "shipped-module"])
def test_the_build_tree_holds_the_tests_module_and_the_shipped_one(folder, answers, tmp_path):
    module = only_module(folder)
    assert exported_symbols(module) == ["PyInit__quirewell"]
    module_path, last_profile, got = probe_module(sys.executable, folder, tmp_path)
    assert module_path.resolve() == module.resolve()
    assert last_profile == "tagged"
    assert got == answers
    assert (b"__qw_test" in module.read_bytes()) == (answers[0] == "known")


def test_pip_builds_only_the_shipped_module_stripped_and_the_tests_keep_warnings_as_errors():
    settings = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    assert settings["build"]["targets"] == ["_quirewell"]
    assert settings["install"]["strip"] is True
    assert "QW_TEST_HOOKS" not in settings["cmake"].get("define", {})
    build_script = (ROOT / "tools" / "build.sh").read_text()
    assert "cmake.define.QW_WARNINGS_AS_ERRORS=ON" in build_script and "-DQW_WARNINGS_AS_ERRORS=ON" in build_script


def test_the_wheel_the_build_made_installs_into_a_fresh_venv_as_the_shipped_module(tmp_path):
    wheels = sorted((BUILD / "dist").glob("quirewell-*.whl"))
    assert len(wheels) == 1, f"expected one wheel in {BUILD / 'dist'} (tools/build.sh makes it): {wheels}"
    (wheel,) = wheels
    # The wheel holds the build tree's current shipped module, stripped: it is not left over from an older build.
    strip = shutil.which("strip") or pytest.skip("strip is not installed")
    stripped = tmp_path / "stripped.so"
    shutil.copyfile(only_module(BUILD / "shipped"), stripped)
    subprocess.run([strip, str(stripped)], check=True)
    with zipfile.ZipFile(wheel) as archive:
        (packed,) = [name for name in archive.namelist() if name.startswith("_quirewell") and name.endswith(".so")]
        assert archive.read(packed) == stripped.read_bytes(), "the wheel is older than the build: run tools/build.sh"

    venv = tmp_path / "venv"
    # The time-outs guard against a hang: the venv and the install take about a minute together on a loaded
    # machine, and a slower CI machine may need several times that. The venv is made without a pip of its own
    # (installing one took 10 of the test's 12 CPU-s): this interpreter's pip installs the wheel into it.
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True, timeout=900)
    python = venv / "bin" / "python"
    install = subprocess.run(
        [sys.executable, "-m", "pip", "--python", str(python), "install", "-q", "--no-index", "--no-deps",
         str(wheel)],
        capture_output=True, text=True, env=dict(os.environ, PIP_NO_INPUT="1"), timeout=900,
    )
    assert install.returncode == 0, install.stdout + install.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    module, last_profile, answers = probe_module(python, None, elsewhere)
    assert module.resolve().is_relative_to(venv.resolve())
    assert module.name.endswith(".abi3.so")
    assert last_profile == "tagged"
    assert answers == ["unknown"] * len(TEST_OPERATIONS)
    assert b"__qw_test" not in module.read_bytes()
    assert exported_symbols(module) == ["PyInit__quirewell"]
    sections = section_names(module)
    assert ".symtab" not in sections and not any(name.startswith(".debug") for name in sections), sections
