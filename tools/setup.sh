#!/usr/bin/env bash
# First use of a checkout: installs what the build needs, builds the engine and the shipped module (as
# `pip install .` does; into build/ it is also installed) and renders samples/invoice.html with it to
# <tree>/invoice.pdf. Nothing else: tools/run_tests.sh builds the tests and benchmarks and installs what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QW_BUILD_DIR:-build}
bash tools/build.sh module
# The module just built, from the build tree (the tests' copy, with test-only operations, lives beside it).
QW_BUILD_DIR="$build_dir/shipped" "${PYTHON:-python3}" tools/render_sample.py samples/invoice.html "$build_dir/invoice.pdf"
