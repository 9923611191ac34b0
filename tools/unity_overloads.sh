#!/usr/bin/env bash
# Lists the file-local functions (anonymous namespace or static) of one name and number of parameters that two
# sources of one unity batch both define with different parameter types. A batch makes them overloads of each other, so a call in one source
# may silently pick the other's function where the compiler would otherwise have converted the argument: such a
# source belongs in QW_UNITY_ALONE (cmake/unity_build.cmake). Reads the batch objects of a unity build tree built
# at -O0, where every function a batch calls keeps its own symbol (at -O2 most are inlined and go unseen): the fuzz
# compile check's tree, or a test build's batches (their own code is compiled at -O0). Prints nothing when clean.
#
#   tools/unity_overloads.sh BUILD_DIR
set -euo pipefail
build_dir=${1:?usage: tools/unity_overloads.sh BUILD_DIR}
cd "$(dirname "$0")/.."
exec "${PYTHON:-python3}" - "$build_dir" <<'PY'
import collections, glob, os, re, subprocess, sys

build_dir = sys.argv[1]
found = 0
for obj in sorted(glob.glob(f"{build_dir}/CMakeFiles/*/Unity/*.o")):
    batch = obj[:-2]
    members = re.findall(r'#include "([^"]+)"', open(batch).read())
    symbols = subprocess.run(["nm", "-C", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
    signatures = collections.defaultdict(set)
    for line in symbols.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or parts[1] not in "tTwW":
            continue
        name = parts[2]
        # Free functions only: members, lambdas and templates cannot clash this way.
        # Functions of anonymous namespaces inside two different named namespaces never meet, so the enclosing
        # namespace is part of the key.
        m = re.fullmatch(r"(?:([\w:]*?)(?:::)?\(anonymous namespace\)::)?(\w+)\(([^()]*)\)", name)
        if m and (parts[1] in "tw" or "(anonymous namespace)" in name):
            arity = 0 if not m.group(3) else m.group(3).count(",") + 1
            signatures[(m.group(1) or "", m.group(2), arity)].add(name)
    for (_, short, arity), names in sorted(signatures.items()):
        if len(names) < 2:
            continue
        # The sources of the batch that define the name at namespace scope (a line that starts with a type).
        definition = re.compile(r"^[A-Za-z_][^;()=]*?\b" + re.escape(short) + r"\(", re.M)
        files = [f for f in members if definition.search(open(f, errors="replace").read())]
        if len(files) > 1:
            found += 1
            print(f"{short} ({arity} parameters): {', '.join(os.path.relpath(f) for f in files)}")
            for n in sorted(names):
                print(f"    {n}")
sys.exit(1 if found else 0)
PY
