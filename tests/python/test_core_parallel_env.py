"""The worker count and the worker stack size come from the environment once per process: run qw-probe with
different variables and read back what the parallel module decided and what its threads actually got."""

import os
import subprocess

import pytest

KIB = 1024


def info(probe_path, **env_vars):
    env = {k: v for k, v in os.environ.items() if k not in ("QUIREWELL_THREADS", "OMP_NUM_THREADS", "QUIREWELL_THREAD_STACK")}
    env.update(env_vars)
    done = subprocess.run([str(probe_path), "parallel-info"], env=env, capture_output=True, check=True, timeout=60)
    return {k: int(v) for k, v in (line.split() for line in done.stdout.decode().splitlines())}


@pytest.mark.parametrize(
    "env,expected",
    [
        ({"QUIREWELL_THREADS": "3"}, 3),
        ({"QUIREWELL_THREADS": "+6"}, 6),
        ({"QUIREWELL_THREADS": "1", "OMP_NUM_THREADS": "5"}, 1),
        ({"QUIREWELL_THREADS": "0", "OMP_NUM_THREADS": "5"}, 5),
        ({"QUIREWELL_THREADS": " 6", "OMP_NUM_THREADS": "2"}, 2),
        ({"QUIREWELL_THREADS": "abc", "OMP_NUM_THREADS": "-3"}, None),
        ({"QUIREWELL_THREADS": "", "OMP_NUM_THREADS": "4294967296"}, None),
    ],
)
def test_worker_count_sources(probe_path, env, expected):
    got = info(probe_path, **env)["workers"]
    assert got == (expected if expected is not None else (os.cpu_count() or 1))


@pytest.mark.parametrize(
    "value,expected",
    [
        (None, 2 * KIB * KIB),
        ("bogus", 2 * KIB * KIB),
        ("0", 256 * KIB),
        ("17", 256 * KIB),
        ("1048576", 1024 * KIB),
        ("1048577", 1024 * KIB + os.sysconf("SC_PAGE_SIZE")),
    ],
)
def test_thread_stack_size(probe_path, value, expected):
    env = {"QUIREWELL_THREADS": "4"}
    if value is not None:
        env["QUIREWELL_THREAD_STACK"] = value
    got = info(probe_path, **env)
    assert got["stack"] == expected
    # The workers really run on stacks of that size (the system may round up, never down).
    assert got["worker_stack"] >= expected
