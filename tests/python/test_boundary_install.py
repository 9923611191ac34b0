"""`pip install` of the project into a fresh virtual environment gives an importable _quirewell (slow: builds the
engine once more, without the tests, into a private build tree), and the module so installed is the shipped one:
no test-only operations, only its init function exported, stripped. The test build's module is checked for its
exports too (quickly, on every run)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD

ROOT = Path(__file__).resolve().parents[2]


def exported_symbols(module):
    """The dynamic symbols the module defines (nm -D --defined-only), names only."""
    nm = shutil.which("nm") or pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", str(module)], capture_output=True, text=True, check=True)
    return sorted(line.split()[-1] for line in listing.stdout.splitlines() if line.strip())


def section_names(module):
    readelf = shutil.which("readelf") or pytest.skip("readelf is not installed")
    listing = subprocess.run([readelf, "-S", "-W", str(module)], capture_output=True, text=True, check=True)
    return {word for line in listing.stdout.splitlines() for word in line.split() if word.startswith(".")}


def test_the_test_build_module_exports_only_its_init_function():
    (module,) = BUILD.glob("_quirewell*.so")
    assert exported_symbols(module) == ["PyInit__quirewell"]


def test_pyproject_ships_a_stripped_module_without_test_operations():
    import tomllib

    settings = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    assert settings["install"]["strip"] is True
    assert settings["cmake"]["define"]["QW_TEST_HOOKS"] == "OFF"
    # and tools/build.sh turns them on for the project's own build, warnings as errors too
    build_script = (ROOT / "tools" / "build.sh").read_text()
    assert "cmake.define.QW_TEST_HOOKS=ON" in build_script and "-DQW_TEST_HOOKS=ON" in build_script
    assert "cmake.define.QW_WARNINGS_AS_ERRORS=ON" in build_script and "-DQW_WARNINGS_AS_ERRORS=ON" in build_script


def test_pip_install_into_a_fresh_venv_imports_from_another_directory_slow(tmp_path):
    venv = tmp_path / "venv"
    # System site packages supply the build tools (scikit-build-core, cmake, ninja) without a download.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    python = venv / "bin" / "python"
    # CCACHE_NOHASHDIR lets this private build tree reuse the objects compiled for the main build tree (same
    # sources, same flags), so the test stays short as the engine grows.
    jobs = os.environ.get("QW_JOBS", str(os.cpu_count() or 2))
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=jobs, PIP_NO_INPUT="1", CCACHE_NOHASHDIR="1")
    env.pop("PYTHONPATH", None)
    install = subprocess.run(
        [
            str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-deps", "--ignore-installed",
            "-C", f"build-dir={tmp_path / 'build'}",
            "-C", "cmake.define.QW_BUILD_TESTS=OFF",
            "-C", "cmake.define.QW_BUILD_BENCH=OFF",
            str(ROOT),
        ],
        capture_output=True, text=True, env=env, timeout=900,
    )
    assert install.returncode == 0, install.stdout + install.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    # The variable that once switched the test-only operations on must not reach anything.
    probe = subprocess.run(
        [str(python), "-c",
         "import _quirewell, sys; print(_quirewell.__file__); "
         "print(_quirewell._dispatch(None, 'pdf_profile_catalog', ())[-1]['name'])\n"
         "for name in ['__qw_test.new_object', '__qw_test.urlopen_read', '__qw_test.compiled_document_stub']:\n"
         "    try: _quirewell._dispatch(None, name, ())\n"
         "    except ValueError as error: print(str(error).replace(' ', '_'))\n"],
        cwd=elsewhere, capture_output=True, text=True, env=dict(env, QUIREWELL_TEST_HOOKS="1"), timeout=120,
    )
    assert probe.returncode == 0, probe.stderr
    module_path, last_profile, *unknown = probe.stdout.split()
    assert Path(module_path).resolve().is_relative_to(venv.resolve())
    assert module_path.endswith(".abi3.so")
    assert last_profile == "tagged"
    assert unknown == [
        "unknown_QuireWell_native_operation:___qw_test." + name
        for name in ["new_object", "urlopen_read", "compiled_document_stub"]
    ]
    module = Path(module_path)
    assert b"__qw_test" not in module.read_bytes()
    assert exported_symbols(module) == ["PyInit__quirewell"]
    sections = section_names(module)
    assert ".symtab" not in sections and not any(name.startswith(".debug") for name in sections), sections
