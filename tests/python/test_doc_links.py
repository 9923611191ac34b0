"""The documentation check (tools/check_doc_links.py) over the real README.md and docs/, and over small trees
whose pages name things that do not exist, draw the module floors wrongly or misquote a limit."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check_doc_links.py"

MODULES = """\
qw_module(core)
qw_module(flate DEPS core)
qw_module(image DEPS core flate)
qw_module(engine DEPS core image)
"""
def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, timeout=120)


def make_tree(tmp_path, readme, pages=None, modules=MODULES):
    """A checkout holding a few real files for the pages to name."""
    files = {
        "cmake/modules.cmake": modules,
        "src/core/pt.h": "#pragma once\n",
        "src/core/limits.h": "inline constexpr std::size_t kMaxThings = std::size_t{64} << 20;\n",
        "src/image/png.cpp": "",
        "tests/python/test_things.py": "def test_present():\n    pass\n\n\nclass TestGroup:\n"
                                       "    def test_member(self):\n        pass\n",
        "tests/core/pt_test.cpp": "TEST(PtMath, AddsExactly) {}\nTEST_F(PtFixture, Rounds) {}\n",
        "tools/build.sh": "",
        "fuzz/html_fuzzer.cpp": "",
    }
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    (tmp_path / "README.md").write_text(readme)
    docs = tmp_path / "docs"
    docs.mkdir()
    for name, text in (pages or {}).items():
        (docs / name).write_text(text)
    return tmp_path


# Floors of MODULES drawn correctly: image uses flate, so it stands above it.
FLOORS_OK = """\
<!-- floors -->
```text
 4  python_abi
 3  engine
 2  image
 1  flate
 0  core
```
"""
LIMITS_OK = """\
### `src/core/limits.h`

| Constant | Value | What |
|---|---|---|
| `kMaxThings` | `std::size_t{64} << 20` | things |
"""
GOOD_README = FLOORS_OK + textwrap.dedent("""\
    Paths: `src/core/pt.h`, `src/<module>/png.cpp`, `src/image/*.cpp`, `tools/build.sh --jobs 3`, `src/core/`,
    `fuzz/<target>_fuzzer.cpp`; tests: `test_things.py::test_present`,
    `tests/python/test_things.py::TestGroup::test_member`, `test_things.py::test_present[case-1]`,
    `PtMath.AddsExactly`, `PtFixture.Rounds`; operations such as `PdfEngine.render_pdf` are not tests.
    [the limits](docs/limits.md), [a section](#set-up), [the web](https://example.org/x).

    ```sh
    bash tools/build.sh
    ```
    """)


def test_the_real_readme_and_docs_name_only_what_exists():
    result = run_check(ROOT)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "no problem" in result.stdout


def test_a_page_that_names_only_existing_things_passes(tmp_path):
    root = make_tree(tmp_path, GOOD_README, {"limits.md": LIMITS_OK})
    result = run_check(root)
    assert result.returncode == 0, result.stdout
    assert "no problem" in result.stdout


@pytest.mark.parametrize("line, expected", [
    ("`src/core/gone.h`", "no such file: src/core/gone.h"),
    ("`tests/<module>/missing_test.cpp`", "no such file: tests/<module>/missing_test.cpp"),
    ("`tools/nothing.sh <seconds>`.", "no such file: tools/nothing.sh"),
    ("`test_things.py::test_absent`", "no such test: test_things.py::test_absent"),
    ("`tests/python/test_things.py::TestGroup::test_absent`",
     "no such test: tests/python/test_things.py::TestGroup::test_absent"),
    ("`test_gone.py::test_present`", "no such test file: test_gone.py"),
    ("`PtMath.SubtractsExactly`", "no such GoogleTest: PtMath.SubtractsExactly"),
    ("[stale](docs/old.md)", "link to a missing file: docs/old.md"),
    ("```sh\nbash tools/gone.sh\n```", "no such file: tools/gone.sh"),
    ("x" * 121, "line of 121 characters (at most 120)"),
], ids=["path", "placeholder path", "path with arguments", "pytest name", "pytest method", "pytest file",
        "googletest", "markdown link", "path in a code block", "long line"])
def test_a_stale_reference_is_listed_with_its_line(tmp_path, line, expected):
    root = make_tree(tmp_path, GOOD_README + "\n" + line + "\n", {"limits.md": LIMITS_OK})
    result = run_check(root)
    assert result.returncode == 1, result.stdout
    offset = next(i for i, text in enumerate(line.splitlines()) if not text.startswith("```"))
    number = len((GOOD_README + "\n").splitlines()) + 1 + offset
    assert f"README.md:{number}: {expected}" in result.stdout, result.stdout
    assert result.stdout.count("\n") == 2, result.stdout  # that problem alone, then the count


def test_pages_in_docs_are_checked_relative_to_themselves(tmp_path):
    page = "[back](../README.md), [limits](limits.md), [gone](gone.md), `src/core/nothing.h`\n"
    root = make_tree(tmp_path, GOOD_README, {"limits.md": LIMITS_OK, "status.md": page})
    result = run_check(root)
    assert result.returncode == 1
    assert "docs/status.md:1: link to a missing file: gone.md" in result.stdout
    assert "docs/status.md:1: no such file: src/core/nothing.h" in result.stdout
    assert "../README.md" not in result.stdout and "link to a missing file: limits.md" not in result.stdout


@pytest.mark.parametrize("floors, expected", [
    # flate is left out.
    (FLOORS_OK.replace(" 1  flate\n", ""), "flate (cmake/modules.cmake) is missing from the floors drawing"),
    # image beside flate, which it uses.
    (FLOORS_OK.replace(" 2  image\n", "").replace(" 1  flate", " 1  flate  image"),
     "image uses flate, which is drawn on floor 1, not below 1"),
    # engine below image, which it uses.
    (FLOORS_OK.replace(" 3  engine\n", "").replace(" 1  flate", " 1  flate  engine"),
     "engine uses image, which is drawn on floor 2, not below 1"),
    # The extension module under the engine.
    (FLOORS_OK.replace(" 4  python_abi\n", "").replace(" 0  core", " 0  core  python_abi"),
     "python_abi uses engine, which is drawn on floor 3, not below 0"),
    (FLOORS_OK.replace(" 1  flate", " 1  flate  paint"), "paint is not a module of cmake/modules.cmake"),
    (FLOORS_OK.replace(" 0  core", " 0  core  core"), "core is drawn twice"),
    (FLOORS_OK.replace(" 2  image", " 5  image"), "floor 5 drawn below floor 3: floors go down"),
    ("No drawing here.\n", "no floors drawing"),
], ids=["missing module", "same floor as a use", "below a use", "extension module", "unknown module",
        "drawn twice", "floor order", "no drawing"])
def test_a_wrong_floors_drawing_is_refused(tmp_path, floors, expected):
    root = make_tree(tmp_path, floors, {"limits.md": LIMITS_OK})
    result = run_check(root)
    assert result.returncode == 1, result.stdout
    assert expected in result.stdout, result.stdout


def test_the_floors_follow_a_change_of_modules_cmake(tmp_path):
    # A module added to modules.cmake and not drawn.
    modules = MODULES + "qw_module(report DEPS engine)\n"
    root = make_tree(tmp_path, FLOORS_OK, {"limits.md": LIMITS_OK}, modules=modules)
    result = run_check(root)
    assert result.returncode == 1
    assert "report (cmake/modules.cmake) is missing from the floors drawing" in result.stdout


@pytest.mark.parametrize("limits, expected", [
    (LIMITS_OK.replace("std::size_t{64} << 20", "std::size_t{32} << 20"),
     "src/core/limits.h gives kMaxThings = std::size_t{64} << 20, not std::size_t{32} << 20"),
    (LIMITS_OK.replace("kMaxThings", "kMaxOthers"), "src/core/limits.h has no constant kMaxOthers"),
    (LIMITS_OK.replace("| `kMaxThings` | `std::size_t{64} << 20` | things |\n", ""),
     "kMaxThings of src/core/limits.h is not in the tables"),
], ids=["wrong value", "unknown constant", "constant left out"])
def test_the_limits_page_must_quote_the_code(tmp_path, limits, expected):
    root = make_tree(tmp_path, FLOORS_OK, {"limits.md": limits})
    result = run_check(root)
    assert result.returncode == 1, result.stdout
    assert expected in result.stdout, result.stdout
