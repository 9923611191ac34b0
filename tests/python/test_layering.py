"""The layering check (tools/check_layering.py) over the real tree and over copies with a forbidden include."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check_layering.py"


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, timeout=120)


def copy_tree(tmp_path):
    shutil.copytree(ROOT / "src", tmp_path / "src")
    (tmp_path / "cmake").mkdir()
    shutil.copy(ROOT / "cmake" / "modules.cmake", tmp_path / "cmake" / "modules.cmake")
    return tmp_path


def test_the_tree_keeps_its_layering():
    result = run_check(ROOT)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "no problem" in result.stdout


@pytest.mark.parametrize(
    "victim, include, expected",
    [
        # Upward: a foundation reaching for the engine.
        ("src/core/pt.h", '#include "engine/pdf_engine.h"', "core may not include engine"),
        # Sideways: two modules of one floor that do not use each other.
        ("src/jpeg/jpeg_decoder.cpp", '#include "html_dom/dom.h"', "jpeg may not include html_dom"),
        # Back down the other way round: style is below flowable.
        ("src/style/cascade.cpp", '#include "flowable/flowable.h"', "style may not include flowable"),
    ],
)
def test_a_forbidden_include_names_its_file_and_line(tmp_path, victim, include, expected):
    root = copy_tree(tmp_path)
    path = root / victim
    lines = path.read_text().splitlines()
    lines.insert(1, include)  # after the first line, so the finding is on line 2
    path.write_text("\n".join(lines) + "\n")
    result = run_check(root)
    assert result.returncode == 1
    assert f"{victim}:2: {expected}" in result.stdout, result.stdout
    # Two modules including each other is reported as the cycle it forms.
    if victim.startswith("src/style/"):
        assert "include cycle:" in result.stdout and "flowable" in result.stdout


@pytest.mark.parametrize(
    "victim, include, module_finding",
    [
        # Up and into a module core may not use: refused for the climb and, resolved, for the module.
        ("src/core/pt.h", '#include "../flowable/corner_radii.h"', "core may not include flowable"),
        # A module the file may use is still refused when reached by climbing: the include must name it.
        ("src/style/cascade.cpp", '#include "../core/pt.h"', None),
        # Down into a subfolder first and then out past the file's own folder.
        ("src/jpeg/jpeg_decoder.cpp", '#include "x/../../engine/pdf_engine.h"', "jpeg may not include engine"),
    ],
)
def test_a_relative_include_climbing_out_of_its_folder_is_refused(tmp_path, victim, include, module_finding):
    root = copy_tree(tmp_path)
    path = root / victim
    lines = path.read_text().splitlines()
    lines.insert(1, include)
    path.write_text("\n".join(lines) + "\n")
    result = run_check(root)
    assert result.returncode == 1
    assert f"{victim}:2: a relative include may not climb out of its folder ({include})" in result.stdout, \
        result.stdout
    if module_finding is None:
        assert "may not include" not in result.stdout, result.stdout
    else:
        assert f"{victim}:2: {module_finding}" in result.stdout, result.stdout


def test_relative_includes_inside_the_files_folder_pass(tmp_path):
    root = copy_tree(tmp_path)
    folder = root / "src" / "style" / "sub"
    folder.mkdir()
    (folder / "inner.h").write_text("#pragma once\n")
    path = root / "src" / "style" / "cascade.cpp"
    lines = path.read_text().splitlines()
    lines[1:1] = ['#include "sub/inner.h"', '#include "./sub/../sub/inner.h"']
    path.write_text("\n".join(lines) + "\n")
    result = run_check(root)
    assert result.returncode == 0, result.stdout


def test_an_undeclared_module_folder_is_refused(tmp_path):
    root = copy_tree(tmp_path)
    (root / "src" / "newthing").mkdir()
    (root / "src" / "newthing" / "a.h").write_text("#pragma once\n")
    result = run_check(root)
    assert result.returncode == 1
    assert "src/newthing is not declared" in result.stdout


def test_a_dependency_declared_out_of_order_is_refused(tmp_path):
    root = copy_tree(tmp_path)
    decl = root / "cmake" / "modules.cmake"
    decl.write_text(decl.read_text().replace("qw_module(parallel DEPS core)", "qw_module(parallel DEPS core flate)"))
    result = run_check(root)
    assert result.returncode == 1
    assert "parallel uses flate, which is not declared before it" in result.stdout
