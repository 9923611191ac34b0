#!/usr/bin/env bash
# Runs the whole test suite: installs what the tests need and builds what is out of date (tools/build.sh), then
# runs the GoogleTest units (CTest) and the Python tests (pytest), and prints the time of each stage. Fails if
# any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${QW_BUILD_DIR:-build}
export QW_BUILD_DIR=$build_dir

times=()
# Runs a stage, records its wall time; returns its status.
stage() {
    local name=$1 start=$SECONDS status
    shift
    "$@"
    status=$?
    times+=("$(printf '%-8s %4d s%s' "$name" $((SECONDS - start)) "$( ((status)) && echo '  (failed)')")")
    return $status
}
report() {
    echo "== stage times (tools/run_tests.sh)"
    printf '   %s\n' "${times[@]}"
}

stage build bash tools/build.sh || { echo "build failed"; report; exit 1; }

status=0
echo "== ctest"
stage ctest ctest --test-dir "$build_dir" -j "${QW_JOBS:-$(nproc)}" --output-on-failure --timeout 600 || status=1
echo "== pytest"
# The Python tests run on as many workers as the build uses (pytest-xdist: on 2 cores this halves the longest
# stage of CI); on one when xdist is missing.
pytest_workers=()
python3 -c "import xdist" >/dev/null 2>&1 && pytest_workers=(-n "${QW_JOBS:-$(nproc)}")
# The slowest tests are listed at the end, for whoever has to shorten the stage.
stage pytest python3 -m pytest -q -p no:cacheprovider "${pytest_workers[@]}" --durations=20 tests/python || status=1
report
exit $status
