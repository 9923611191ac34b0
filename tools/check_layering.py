#!/usr/bin/env python3
"""Checks the include lines of src/ against the module order declared in cmake/modules.cmake.

Each `#include "<module>/..."` in src/<m>/ must name <m> itself or a module that <m> declares, directly or through
the modules it declares. A quoted include whose path climbs out of the including file's folder ("../flowable/x.h")
is refused whatever it reaches, since it names no module and would slip past that test; it is also resolved against
the file's folder, and the module it lands in is checked as above. The declared order itself must be free of
cycles and name only modules declared before.
Prints one line per finding (file:line: what is wrong) and exits 1 when there is any; 0 and a summary otherwise.

    python3 tools/check_layering.py [ROOT]      ROOT is the checkout (default: this script's parent's parent)
"""

import os
import re
import sys
from pathlib import Path, PurePosixPath

# The extension module is not a library module: it sits on top of the engine and may use what the engine uses.
TOP_MODULE = "python_abi"
TOP_USES = "engine"

DECL = re.compile(r"^\s*qw_module\(\s*(\w+)((?:\s+DEPS)?[^)]*)\)", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
MODULE_PATH = re.compile(r"([A-Za-z0-9_]+)/")


def include_target(src, path, included):
    """(module the include names or lands in, or None; True when its path climbs out of the file's folder)."""
    if ".." not in PurePosixPath(included).parts:
        match = MODULE_PATH.match(included)
        if match is None or not (src / match.group(1)).is_dir():
            return None, False  # an include of the file's own folder or its subfolders, or a system-style path
        return match.group(1), False
    folder, src = Path(os.path.abspath(path.parent)), Path(os.path.abspath(src))
    resolved = Path(os.path.normpath(folder / included))
    climbs = folder not in resolved.parents
    if src not in resolved.parents:
        return None, climbs
    parts = resolved.relative_to(src).parts
    return (parts[0] if len(parts) > 1 and (src / parts[0]).is_dir() else None), climbs


def read_modules(text):
    """(name, [deps]) in declaration order, comments stripped."""
    text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    modules = []
    for match in DECL.finditer(text):
        words = match.group(2).split()
        if words and words[0] == "DEPS":
            words = words[1:]
        modules.append((match.group(1), words))
    return modules


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[1]
    decl_file = root / "cmake" / "modules.cmake"
    modules = read_modules(decl_file.read_text())
    problems = []

    allowed = {}
    for name, deps in modules:
        if name in allowed:
            problems.append(f"{decl_file}: {name} is declared twice")
        reach = {name}
        for dep in deps:
            if dep not in allowed:
                problems.append(f"{decl_file}: {name} uses {dep}, which is not declared before it")
                continue
            reach |= allowed[dep]
        allowed[name] = reach
    if TOP_USES in allowed:
        allowed[TOP_MODULE] = allowed[TOP_USES] | {TOP_MODULE}

    src = root / "src"
    actual = {}
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        module = folder.name
        if module not in allowed:
            problems.append(f"{folder}: src/{module} is not declared in cmake/modules.cmake")
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc") or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target, climbs = include_target(src, path, match.group(1))
                rel = path.relative_to(root)
                if climbs:
                    named = (f'; name it from src/: #include "{target}/..."' if target is not None else "")
                    problems.append(f"{rel}:{number}: a relative include may not climb out of its folder "
                                    f"({line.strip()}){named}")
                if target is None:
                    continue
                actual.setdefault(module, set()).add(target)
                if target not in allowed[module]:
                    problems.append(f"{rel}:{number}: {module} may not include {target} ({line.strip()}); "
                                    f"{module} uses: {', '.join(sorted(allowed[module] - {module})) or 'nothing'}")

    # Cycles among the modules as their files actually include each other (each is also an order violation above,
    # but the cycle itself is what a reader needs to see).
    state = {}
    stack = []

    def visit(module):
        state[module] = 1
        stack.append(module)
        for target in sorted(actual.get(module, ())):
            if target == module:
                continue
            if state.get(target) == 1:
                cycle = stack[stack.index(target):] + [target]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target)
        stack.pop()
        state[module] = 2

    for module in sorted(actual):
        if module not in state:
            visit(module)

    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print(f"layering: {len(allowed)} modules, {sum(len(v) for v in actual.values())} module-to-module uses, no problem")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
