#!/usr/bin/env bash
# Builds one libFuzzer program of fuzz/<target>_fuzzer.cpp with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (a separate tree, not part of the default build) and runs it for the given time
# over a working copy of its corpus, seeded from tests/corpus/<target>. New crashes land in the working folder as
# crash-*, timeout-* or oom-* files; copy each into tests/corpus/<target>/ under a name that says what it
# provokes, once it is fixed.
#
#   tools/fuzz.sh html 600          ten minutes of the HTML target
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: tools/fuzz.sh TARGET SECONDS}
seconds=${2:-60}
[ -f "fuzz/${target}_fuzzer.cpp" ] || { echo "no fuzz/${target}_fuzzer.cpp"; exit 2; }
command -v clang++ >/dev/null || { echo "clang++ is missing (Debian: clang libclang-rt-14-dev)"; exit 2; }
build_dir=${QW_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${QW_JOBS:-2}
work=${QW_FUZZ_WORK:-$build_dir/work/$target}

if [ ! -f "$build_dir/build.ninja" ]; then
    CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_FUZZ=ON \
        -DQW_SANITIZE=address,undefined -DQW_BUILD_TESTS=OFF -DQW_BUILD_BENCH=OFF \
        -DPython_EXECUTABLE="$(command -v "${PYTHON:-python3}")" >/dev/null
fi
cmake --build "$build_dir" -j "$jobs" --target "qw_${target}_fuzzer"

mkdir -p "$work/corpus" "$work/findings"
seeds="tests/corpus/$target"
[ -d "$seeds" ] || seeds=""
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$build_dir/fuzz/qw_${target}_fuzzer" -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" $seeds
