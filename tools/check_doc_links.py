#!/usr/bin/env python3
"""Checks README.md and docs/*.md against the tree they describe.

- Every file path they name exists: paths under src/, tests/, tools/, bench/, cmake/, fuzz/, samples/, docs/ and
  .ci/ in inline code and code blocks (`<name>` and `*` match any part of one path segment), and the targets of
  markdown links (relative to the page).
- Every test they name exists: pytest names (`test_x.py::test_y`, with or without a folder, `[...]` ignored)
  as a `def` in that file, GoogleTest names (`Suite.Name` alone in inline code) as a TEST, TEST_F or TEST_P.
- The floors drawing of the README (the code block after the `<!-- floors` comment, one floor a line: its number,
  then its modules) shows every module of cmake/modules.cmake once, each on a floor above every module it uses,
  and the extension module above the engine.
- docs/limits.md names each constant of every src/*/*limits.h, and every constant row of a table under a heading
  that names a source file gives the value as that file has it.
- No line is longer than 120 characters.

Prints one line per problem (file:line: what is wrong) and exits 1 when there is any; 0 and a summary otherwise.

    python3 tools/check_doc_links.py [ROOT]      ROOT is the checkout (default: this script's parent's parent)
"""

import glob
import importlib.util
import re
import sys
from pathlib import Path

MAX_LINE = 120
PATH = re.compile(r"(?<![\w./-])((?:src|tests|tools|bench|cmake|fuzz|samples|docs|\.ci)/[\w.*<>/-]*|"
                  r"README\.md|CMakeLists\.txt|pyproject\.toml)")
PYTEST = re.compile(r"(?<![\w./-])((?:[\w.-]+/)*test_\w+\.py)::(\w+)(?:::(\w+))?")
GTEST = re.compile(r"^(?:\w+/)?([A-Z]\w*)\.([A-Z]\w*)(?:/\d+)?$")
GTEST_DECL = re.compile(r"^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)
INLINE_CODE = re.compile(r"`([^`]+)`")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FLOOR_LINE = re.compile(r"^\s*(\d+)\s+(\S.*?)\s*$")
LIMIT_HEADING = re.compile(r"^#+ .*`(src/[\w/]+\.(?:h|cpp))`")
LIMIT_ROW = re.compile(r"^\|\s*`(k\w+)`\s*\|\s*`([^`]+)`\s*\|")
LIMIT_DECL = re.compile(r"constexpr\s[^=;]*?\b(k\w+)\s*=\s*([^;]+);")


def squash(text):
    return re.sub(r"\s+", " ", text).strip()


class Checker:
    def __init__(self, root):
        self.root = root
        self.problems = []
        self.checked = 0
        self._gtests = None

    def problem(self, doc, line, text):
        self.problems.append(f"{doc.relative_to(self.root)}:{line}: {text}")

    def gtests(self):
        if self._gtests is None:
            self._gtests = set()
            for source in (self.root / "tests").rglob("*.cpp"):
                self._gtests.update(GTEST_DECL.findall(source.read_text(errors="replace")))
        return self._gtests

    # Paths.
    def path_exists(self, text):
        text = text.rstrip(".,;:")
        pattern = re.sub(r"<[^>/]*>", "*", text)
        if "*" in pattern:
            return bool(glob.glob(str(self.root / pattern)))
        return (self.root / pattern).exists()

    def check_paths(self, doc, number, code):
        for match in PATH.finditer(code):
            self.checked += 1
            if not self.path_exists(match.group(1)):
                self.problem(doc, number, f"no such file: {match.group(1).rstrip('.,;:')}")

    # Tests.
    def test_file(self, name):
        if "/" in name:
            path = self.root / name
            return path if path.is_file() else None
        for folder in ("tests/python", "tests"):
            hits = sorted((self.root / folder).rglob(name)) if (self.root / folder).is_dir() else []
            if hits:
                return hits[0]
        return None

    def check_pytests(self, doc, number, code):
        for match in PYTEST.finditer(code):
            self.checked += 1
            name, first, second = match.groups()
            path = self.test_file(name)
            if path is None:
                self.problem(doc, number, f"no such test file: {name}")
                continue
            text = path.read_text(errors="replace")
            if second:
                found = re.search(rf"^class {first}\b.*?^\s+(?:async )?def {second}\(", text, re.M | re.S)
            else:
                found = re.search(rf"^(?:async )?def {first}\(", text, re.M)
            if not found:
                test = first + (f"::{second}" if second else "")
                self.problem(doc, number, f"no such test: {name}::{test}")

    def check_gtest(self, doc, number, span):
        match = GTEST.match(span.strip())
        if not match:
            return
        self.checked += 1
        if match.groups() not in self.gtests():
            self.problem(doc, number, f"no such GoogleTest: {match.group(1)}.{match.group(2)}")

    # One page.
    def check_page(self, doc):
        fenced = False
        for number, line in enumerate(doc.read_text().splitlines(), 1):
            if len(line) > MAX_LINE:
                self.problem(doc, number, f"line of {len(line)} characters (at most {MAX_LINE})")
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced:
                self.check_paths(doc, number, line)
                self.check_pytests(doc, number, line)
                continue
            for span in INLINE_CODE.findall(line):
                self.check_paths(doc, number, span)
                self.check_pytests(doc, number, span)
                self.check_gtest(doc, number, span)
            for target in LINK.findall(INLINE_CODE.sub("", line)):
                if re.match(r"[a-z]+:", target) or target.startswith("#"):
                    continue
                self.checked += 1
                target = target.split("#", 1)[0]
                if not (doc.parent / target).exists():
                    self.problem(doc, number, f"link to a missing file: {target}")

    # The floors drawing.
    def check_floors(self, readme):
        layering = load_layering()
        modules = dict(layering.read_modules((self.root / "cmake" / "modules.cmake").read_text()))
        top, top_uses = layering.TOP_MODULE, layering.TOP_USES
        lines = readme.read_text().splitlines()
        start = next((i for i, line in enumerate(lines) if line.strip().startswith("<!-- floors")), None)
        if start is None:
            self.problem(readme, 1, "no floors drawing (a code block after a '<!-- floors' comment)")
            return
        floor_of, line_of, previous = {}, {}, None
        inside = False
        for number in range(start + 1, len(lines)):
            line = lines[number]
            if line.lstrip().startswith("```"):
                if inside:
                    break
                inside = True
                continue
            match = FLOOR_LINE.match(line) if inside else None
            if not match:
                continue
            floor = int(match.group(1))
            if previous is not None and floor >= previous:
                self.problem(readme, number + 1, f"floor {floor} drawn below floor {previous}: floors go down")
            previous = floor
            for name in match.group(2).split():
                if name not in modules and name != top:
                    self.problem(readme, number + 1, f"{name} is not a module of cmake/modules.cmake")
                elif name in floor_of:
                    self.problem(readme, number + 1, f"{name} is drawn twice")
                floor_of[name], line_of[name] = floor, number + 1
        for name in modules:
            if name not in floor_of:
                self.problem(readme, start + 1, f"{name} (cmake/modules.cmake) is missing from the floors drawing")
        uses = dict(modules)
        uses[top] = [top_uses]
        for name, floor in floor_of.items():
            for dep in uses.get(name, []):
                if dep in floor_of and floor_of[dep] >= floor:
                    self.problem(readme, line_of[name],
                                 f"{name} uses {dep}, which is drawn on floor {floor_of[dep]}, not below {floor}")
        self.checked += len(floor_of)

    # The limits page.
    def check_limits(self, page):
        declared = {}
        for header in sorted((self.root / "src").glob("*/*limits.h")):
            rel = str(header.relative_to(self.root))
            for name, value in LIMIT_DECL.findall(header.read_text()):
                declared[(rel, name)] = squash(value)
        named = set()
        source = None
        for number, line in enumerate(page.read_text().splitlines(), 1):
            heading = LIMIT_HEADING.match(line)
            if heading:
                source = heading.group(1)
                continue
            if line.startswith("#"):
                source = None
            row = LIMIT_ROW.match(line)
            if not row or source is None:
                continue
            self.checked += 1
            name, value = row.groups()
            named.add((source, name))
            path = self.root / source
            text = path.read_text() if path.is_file() else ""
            found = [squash(v) for n, v in LIMIT_DECL.findall(text) if n == name]
            if not found:
                self.problem(page, number, f"{source} has no constant {name}")
            elif squash(value) not in found:
                self.problem(page, number, f"{source} gives {name} = {found[0]}, not {value}")
        for source, name in sorted(set(declared) - named):
            self.problem(page, 1, f"{name} of {source} is not in the tables")

    def run(self):
        pages = [self.root / "README.md"] + sorted((self.root / "docs").glob("*.md"))
        for page in pages:
            if page.is_file():
                self.check_page(page)
        if (self.root / "README.md").is_file():
            self.check_floors(self.root / "README.md")
        if (self.root / "docs" / "limits.md").is_file():
            self.check_limits(self.root / "docs" / "limits.md")
        return self.problems


def load_layering():
    """tools/check_layering.py beside this script: the one reader of cmake/modules.cmake."""
    spec = importlib.util.spec_from_file_location("check_layering", Path(__file__).with_name("check_layering.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main(argv):
    root = Path(argv[1]).resolve() if len(argv) > 1 else Path(__file__).resolve().parents[1]
    checker = Checker(root)
    problems = checker.run()
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} problem(s) in README.md and docs/")
        return 1
    print(f"README.md and docs/: {checker.checked} references checked, no problem")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
