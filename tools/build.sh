#!/usr/bin/env bash
# Installs what the build needs (Debian and PyPI packages) when it is missing, then builds into one build tree:
#
#   tools/build.sh module   the engine libraries and the shipped module only, as `pip install .` builds them
#                           (what tools/setup.sh needs to render the sample)
#   tools/build.sh          the same, then everything the tests use: the tests' module (the shipped one plus the
#                           test-only operations), qw-probe, the GoogleTest binaries, the fuzz replay runners and
#                           the benchmarks (compiled, not run); it also installs what the tests need, the optional
#                           judges (WeasyPrint, Chromium) included
#
# The module is built by pip (scikit-build-core) into the build tree, which leaves the wheel in <tree>/dist/; the
# packaging test installs that wheel instead of compiling the engine again. The tests and the wheel share every
# object: one set of flags, warnings as errors (QW_WARNINGS_AS_ERRORS, which a plain `pip install .` leaves off).
# Into the default tree build/, the wheel is also installed into the interpreter (what `pip install .` does); the
# installed module is always the shipped one, without test-only operations.
#
#   QW_BUILD_DIR=build-x tools/build.sh   builds into another tree and installs nothing, which lets several
#                                         builds of one checkout run side by side.
#   QW_JOBS=n                             parallel compile jobs (default: every processor)
#   QW_CMAKE_ARGS="-D..."                 extra CMake definitions for a tree's first configure
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
case "$mode" in
    all | module) ;;
    *) echo "usage: tools/build.sh [module]" >&2; exit 2 ;;
esac

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_updated=0
# Installs the Debian packages of the arguments that are missing; returns non-zero if that fails.
install_debs() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    ((${#missing[@]})) || return 0
    echo "== installing Debian packages: ${missing[*]}"
    if ((!apt_updated)); then
        "${sudo_cmd[@]}" apt-get update -qq || return 1
        apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building the module needs (and the sample render: its font).
debs=(g++ pkg-config ccache libharfbuzz-dev libfribidi-dev fonts-dejavu-core)
# What the tests and benchmarks need besides.
test_debs=(libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev libjpeg-dev qpdf poppler-utils
           libharfbuzz-bin fonts-lohit-deva fonts-thai-tlwg libcairo2-dev libfribidi-bin mupdf-tools
           fonts-wqy-microhei)
if [ "$mode" = all ]; then
    debs+=("${test_debs[@]}")
fi
install_debs "${debs[@]}"

py=${PYTHON:-python3}
# module:PyPI name
pip_needs=(scikit_build_core:scikit-build-core cmake:cmake ninja:ninja)
if [ "$mode" = all ]; then
    pip_needs+=(pytest:pytest xdist:pytest-xdist PIL:pillow fontTools:fonttools pikepdf:pikepdf hypothesis:hypothesis
                html5lib:html5lib soupsieve:soupsieve bs4:beautifulsoup4 numpy:numpy tinycss2:tinycss2 pypdf:pypdf
                coloraide:coloraide svgelements:svgelements pdfminer:pdfminer.six cairo:pycairo)
fi
pips=()
for mod in "${pip_needs[@]}"; do
    "$py" -c "import ${mod%%:*}" >/dev/null 2>&1 || pips+=("${mod#*:}")
done
if ((${#pips[@]})); then
    echo "== installing Python packages: ${pips[*]}"
    "$py" -m pip install -q "${pips[@]}"
fi

if [ "$mode" = all ]; then
    # The render comparisons (tests/python/reference_render.py) judge our output against WeasyPrint and headless
    # Chromium. They are large: when they cannot be installed those tests skip with the reason, and
    # tools/test_report.py fails the suite run for it, since a skipped comparison checked nothing.
    install_debs weasyprint chromium || echo "== WeasyPrint and Chromium not installed: the render comparisons will skip"
fi

jobs=${QW_JOBS:-$(nproc)}
build_dir=${QW_BUILD_DIR:-build}
# A tree first configured by `tools/build.sh module` (the README's first command) looked for GoogleTest, Google
# Benchmark and the codec libraries the benchmarks compare against before they were installed, and CMake keeps
# "not found" in its cache: forget those answers so that the configure below finds what was installed since.
if [ "$mode" = all ] && [ -f "$build_dir/CMakeCache.txt" ] &&
   grep -qE '^(GTest_DIR|benchmark_DIR|ZLIB_LIBRARY_RELEASE|PNG_LIBRARY_RELEASE|JPEG_LIBRARY_RELEASE):[A-Z]+=.*-NOTFOUND$' \
       "$build_dir/CMakeCache.txt"; then
    echo "== configuring $build_dir again: test libraries were installed after its first configure"
    cmake -U 'GTEST_*' -U 'GMOCK_*' -U GTest_DIR -U benchmark_DIR -U 'ZLIB_*' -U 'PNG_*' -U 'JPEG_*' \
          -S . -B "$build_dir" >/dev/null
fi
if [ ! -f "$build_dir/build.ninja" ] || ! grep -qx 'QW_WARNINGS_AS_ERRORS:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    echo "== configuring $build_dir"
    # shellcheck disable=SC2086 # QW_CMAKE_ARGS is a list of words
    cmake -S . -B "$build_dir" -G Ninja -DPython_EXECUTABLE="$(command -v "$py")" -DQW_WARNINGS_AS_ERRORS=ON \
          ${QW_CMAKE_ARGS:-} >/dev/null
fi

# The wheel is built again only when the shipped module or the packaging changed since it was made: pip's build
# configures the tree again (half a minute on two processors) even when nothing changed, as in CI's second command.
wheel=$(ls "$build_dir"/dist/quirewell-*.whl 2>/dev/null | head -n 1 || true)
if [ -n "$wheel" ] && [ "$wheel" -nt pyproject.toml ] &&
   cmake --build "$build_dir" -j "$jobs" --target _quirewell >/dev/null &&
   ! [ -n "$(find "$build_dir/shipped" -maxdepth 1 -name '_quirewell*.so' -newer "$wheel")" ]; then
    echo "== the shipped module and its wheel ($wheel) are up to date"
else
    echo "== building the shipped module and its wheel ($build_dir/dist)"
    rm -rf "$build_dir/dist"
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$py" -m pip wheel -q --no-deps --no-build-isolation -w "$build_dir/dist" \
        --config-settings=build-dir="$build_dir" --config-settings=cmake.define.QW_WARNINGS_AS_ERRORS=ON .
fi
if [ "$build_dir" = build ]; then
    echo "== installing the wheel (pip install .)"
    "$py" -m pip install -q --no-deps --force-reinstall "$build_dir"/dist/quirewell-*.whl
fi

if [ "$mode" = all ]; then
    targets=(all)
    # The benchmarks exist when Google Benchmark was found.
    grep -q '^build benchmarks: phony' "$build_dir/build.ninja" && targets+=(benchmarks)
    echo "== building the tests and benchmarks"
    cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
fi
