#!/usr/bin/env bash
# Runs the whole test suite: installs what the tests need and builds what is out of date (tools/build.sh), then
# runs the GoogleTest units (CTest) and the Python tests (pytest), and prints the time of each stage. Fails if
# any stage fails, and when a test skipped because a judge that tools/build.sh installs is absent.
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
# Idle workers take queued tests from busy ones (--dist worksteal), so the run does not end on one worker still
# holding a queue behind a slow test while the other waits.
python3 -c "import xdist" >/dev/null 2>&1 && pytest_workers=(-n "${QW_JOBS:-$(nproc)}" --dist worksteal)
# Each test's outcome, time and skip reason go to a record that tools/test_report.py reads: it prints the skips
# with their reasons and the ten slowest tests (for whoever has to shorten the stage), and fails the run when a
# test skipped for an outside judge that tools/build.sh installed. The record is also what .ci/run summarises.
test_log="$build_dir/pytest-log.jsonl"
rm -f "$test_log"
stage pytest env QW_TEST_LOG="$test_log" python3 -m pytest -q -p no:cacheprovider "${pytest_workers[@]}" \
    tests/python || status=1
stage skips python3 tools/test_report.py "$test_log" || status=1
report
exit $status
