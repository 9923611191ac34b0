"""`pip install` of the project into a fresh virtual environment gives an importable _quirewell (slow: builds the
engine once more, without the tests, into a private build tree)."""

import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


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
    probe = subprocess.run(
        [str(python), "-c",
         "import _quirewell, sys; print(_quirewell.__file__); "
         "print(_quirewell._dispatch(None, 'pdf_profile_catalog', ())[-1]['name'])"],
        cwd=elsewhere, capture_output=True, text=True, env=env, timeout=120,
    )
    assert probe.returncode == 0, probe.stderr
    module_path, last_profile = probe.stdout.split()
    assert Path(module_path).resolve().is_relative_to(venv.resolve())
    assert module_path.endswith(".abi3.so")
    assert last_profile == "tagged"
