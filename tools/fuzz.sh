#!/usr/bin/env bash
# Builds one libFuzzer program of fuzz/<target>_fuzzer.cpp with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (a separate tree, not part of the default build) and runs it for the given time
# over a working copy of its corpus, seeded from tests/corpus/<target>. New crashes land in the working folder as
# crash-*, timeout-* or oom-* files; copy each into tests/corpus/<target>/ under a name that says what it
# provokes, once it is fixed.
#
#   tools/fuzz.sh html 600                ten minutes of the HTML target
#   tools/fuzz.sh render 60 -dict=x      flags after the seconds go to libFuzzer as they are
#   tools/fuzz.sh --build-only render     compile and link the render target, and compile every engine module
#                                         (those it does not link too), run nothing (CI uses this so the fuzz
#                                         build cannot rot unnoticed)
#   tools/fuzz.sh --build zlib xml png    compile and link those targets only, in one build (their modules
#                                         compile side by side), run nothing; CI's smoke run builds so and
#                                         then runs each with QW_FUZZ_PREBUILT=1 (no second look at the tree,
#                                         so that several runs may start at once)
#   tools/fuzz.sh --list                  the targets, one a line
#
# Environment: QW_FUZZ_BUILD_DIR (default build-fuzz), QW_JOBS (default 2), QW_FUZZ_WORK (the working corpus
# and findings, default $QW_FUZZ_BUILD_DIR/work/<target>), CXX_FUZZ (the clang++ to use; found when unset),
# QW_FUZZ_SANITIZE (default address,undefined; CI's compile check sets it empty, since it only has to prove that
# clang still builds the target, and the sanitizers would double the time of that build), QW_FUZZ_OPT (the
# optimisation and debug flags, default "-O2 -gline-tables-only"; CI's compile check uses -O0, which builds the
# same sources with the same definitions in well under half the time). Each applies when a tree is configured.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=run
case "${1:-}" in
    --build-only) mode=build; shift ;;
    --build) mode=build_targets; shift ;;
    --list)
        for f in fuzz/*_fuzzer.cpp; do f=${f#fuzz/}; echo "${f%_fuzzer.cpp}"; done
        exit 0 ;;
esac
usage="usage: tools/fuzz.sh [--build-only] TARGET [SECONDS [LIBFUZZER_FLAG...]] | tools/fuzz.sh --build TARGET... |"
usage+=" tools/fuzz.sh --list"
target=${1:?$usage}
if [ "$mode" = build_targets ]; then
    build_targets=()
    for target in "$@"; do
        [ -f "fuzz/${target}_fuzzer.cpp" ] || { echo "no fuzz/${target}_fuzzer.cpp"; exit 2; }
        build_targets+=("qw_${target}_fuzzer")
    done
    set --
fi
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
[ -f "fuzz/${target}_fuzzer.cpp" ] || { echo "no fuzz/${target}_fuzzer.cpp"; exit 2; }
if [ -z "${CXX_FUZZ:-}" ]; then
    for candidate in clang++ clang++-14 clang++-15 clang++-16; do
        if command -v "$candidate" >/dev/null; then CXX_FUZZ=$candidate; break; fi
    done
fi
if [ -z "${CXX_FUZZ:-}" ] && command -v apt-get >/dev/null; then
    echo "== installing clang (Debian: clang libclang-rt-14-dev)"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    { "${sudo_cmd[@]}" apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq clang libclang-rt-14-dev >/dev/null; } || true
    for candidate in clang++ clang++-14; do
        if command -v "$candidate" >/dev/null; then CXX_FUZZ=$candidate; break; fi
    done
fi
[ -n "${CXX_FUZZ:-}" ] || { echo "clang++ is missing (Debian: apt-get install clang libclang-rt-14-dev)"; exit 2; }
build_dir=${QW_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${QW_JOBS:-2}
work=${QW_FUZZ_WORK:-$build_dir/work/$target}

if [ ! -f "$build_dir/build.ninja" ]; then
    # Line tables only: sanitizer reports name files and lines, while the tree stays a fraction of a full
    # debug build's size. The build type contributes -DNDEBUG alone, so QW_FUZZ_OPT sets the optimisation. A fuzz
    # tree is configured rarely, so the compiler cache seldom holds it: it precompiles headers and compiles in
    # unity batches.
    CXX="$CXX_FUZZ" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_FUZZ=ON -DQW_PCH=ON \
        -DQW_UNITY=ON \
        -DQW_DEBUG_INFO=OFF -DCMAKE_CXX_FLAGS="${QW_FUZZ_OPT-"-O2 -gline-tables-only"}" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-DNDEBUG" \
        -DQW_SANITIZE="${QW_FUZZ_SANITIZE-address,undefined}" -DQW_BUILD_TESTS=OFF -DQW_BUILD_BENCH=OFF \
        -DPython_EXECUTABLE="$(command -v "${PYTHON:-python3}")" >/dev/null
fi
if [ "$mode" = build ]; then
    cmake --build "$build_dir" -j "$jobs" --target "qw_${target}_fuzzer" qw_modules
    echo "built $build_dir/fuzz/qw_${target}_fuzzer and every module"
    exit 0
fi
if [ "$mode" = build_targets ]; then
    cmake --build "$build_dir" -j "$jobs" --target "${build_targets[@]}"
    exit 0
fi
# Two builds in one tree at once could corrupt its records: runs started side by side skip the look.
[ -n "${QW_FUZZ_PREBUILT:-}" ] || cmake --build "$build_dir" -j "$jobs" --target "qw_${target}_fuzzer"

mkdir -p "$work/corpus" "$work/findings"
seeds="tests/corpus/$target"
[ -d "$seeds" ] || seeds=""
# fuzz/<target>_fuzzer.options: libFuzzer flags of that target, one a line ('#' starts a comment).
options=()
if [ -f "fuzz/${target}_fuzzer.options" ]; then
    while read -r flag _; do
        case "$flag" in ''|'#'*) ;; *) options+=("$flag") ;; esac
    done < "fuzz/${target}_fuzzer.options"
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$build_dir/fuzz/qw_${target}_fuzzer" -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -print_final_stats=1 "${options[@]}" "$@" \
    -artifact_prefix="$work/findings/" "$work/corpus" $seeds
