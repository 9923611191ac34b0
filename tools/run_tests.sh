#!/usr/bin/env bash
# Runs the whole test suite: builds what is out of date, then the GoogleTest units (CTest) and the Python
# tests (pytest). Fails if either fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${QW_BUILD_DIR:-build}
export QW_BUILD_DIR=$build_dir

bash tools/build.sh || { echo "build failed"; exit 1; }

status=0
echo "== ctest"
ctest --test-dir "$build_dir" -j "${QW_JOBS:-$(nproc)}" --output-on-failure --timeout 600 || status=1
echo "== pytest"
python3 -m pytest -q -p no:cacheprovider tests/python || status=1
exit $status
