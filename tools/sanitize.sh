#!/usr/bin/env bash
# Optional sanitizer run (not part of the default suite): configures a separate build tree with
# -DQW_SANITIZE=<kind>, builds the GoogleTest binaries of the given modules and runs them.
#
#   tools/sanitize.sh thread                 ThreadSanitizer over the parallel and core tests
#   tools/sanitize.sh address core parallel  AddressSanitizer over the listed test folders
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-thread}
shift || true
modules=("$@")
((${#modules[@]})) || modules=(parallel core)
build_dir=${QW_SANITIZE_BUILD_DIR:-build-sanitize-$kind}
jobs=${QW_JOBS:-2}

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_SANITIZE="$kind" \
          -DQW_BUILD_BENCH=OFF -DPython_EXECUTABLE="$(command -v "${PYTHON:-python3}")" >/dev/null
fi
targets=()
for module in "${modules[@]}"; do targets+=("qw_${module}_tests"); done
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1 print_stacktrace=1}
status=0
for module in "${modules[@]}"; do
    echo "== $kind sanitizer: qw_${module}_tests"
    "$build_dir/tests/qw_${module}_tests" --gtest_brief=1 || status=1
done
exit $status
