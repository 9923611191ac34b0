#!/usr/bin/env bash
# Installs what the build and the tests need (Debian and PyPI packages) when it is missing, then builds
# everything into the build tree: the engine library, the _quirewell module (through pip, so the same tree
# serves `pip install .`), qw-probe and the GoogleTest binaries. This build is the project's own, for the tests:
# it turns on QW_TEST_HOOKS (the module's test-only operations) and QW_WARNINGS_AS_ERRORS, which a plain
# `pip install .` leaves off.
#
#   QW_BUILD_DIR=build-x tools/build.sh   builds into another tree with plain CMake (no pip install), which lets
#                                         several builds of one checkout run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev libharfbuzz-dev libfribidi-dev
      zlib1g-dev libpng-dev libjpeg-dev qpdf poppler-utils fonts-dejavu-core libharfbuzz-bin fonts-lohit-deva)
missing=()
for pkg in "${debs[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
    echo "== installing Debian packages: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The render comparisons (tests/python/test_render_compare.py) judge our output against WeasyPrint and headless
# Chromium. They are large and optional: when they cannot be installed those tests skip with the reason.
optional_debs=(weasyprint chromium)
optional_missing=()
for pkg in "${optional_debs[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || optional_missing+=("$pkg")
done
if ((${#optional_missing[@]})); then
    echo "== installing optional Debian packages: ${optional_missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    { "${sudo_cmd[@]}" apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${optional_missing[@]}" >/dev/null; } ||
        echo "== optional packages not installed; the render comparison tests will skip"
fi

py=${PYTHON:-python3}
pips=()
for mod in scikit_build_core:scikit-build-core cmake:cmake ninja:ninja pytest:pytest PIL:pillow \
           fontTools:fonttools pikepdf:pikepdf hypothesis:hypothesis html5lib:html5lib soupsieve:soupsieve \
           bs4:beautifulsoup4 numpy:numpy tinycss2:tinycss2 pypdf:pypdf coloraide:coloraide svgelements:svgelements; do
    "$py" -c "import ${mod%%:*}" >/dev/null 2>&1 || pips+=("${mod#*:}")
done
if ((${#pips[@]})); then
    echo "== installing Python packages: ${pips[*]}"
    "$py" -m pip install -q "${pips[@]}"
fi

jobs=${QW_JOBS:-$(nproc)}
build_dir=${QW_BUILD_DIR:-build}
if [ "$build_dir" = build ]; then
    echo "== building (pip install . into build/)"
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$py" -m pip install -q --no-build-isolation \
        --config-settings=cmake.define.QW_TEST_HOOKS=ON --config-settings=cmake.define.QW_WARNINGS_AS_ERRORS=ON .
    # pip builds the default targets; make sure everything else the tests use is current too.
    cmake --build build -j "$jobs" >/dev/null
else
    echo "== building into $build_dir"
    if [ ! -f "$build_dir/build.ninja" ] || ! grep -qx 'QW_TEST_HOOKS:BOOL=ON' "$build_dir/CMakeCache.txt" ||
       ! grep -qx 'QW_WARNINGS_AS_ERRORS:BOOL=ON' "$build_dir/CMakeCache.txt"; then
        cmake -S . -B "$build_dir" -G Ninja -DPython_EXECUTABLE="$(command -v "$py")" -DQW_TEST_HOOKS=ON \
              -DQW_WARNINGS_AS_ERRORS=ON ${QW_CMAKE_ARGS:-} >/dev/null
    fi
    cmake --build "$build_dir" -j "$jobs"
fi
