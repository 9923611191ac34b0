"""Runs a piece of Python in a child process under resource limits, so a test can show that a call stays within
a memory and CPU-time bound without measuring wall-clock time.

The child imports the build tree's module as `qw`, runs `setup` (which builds the input), then caps its own
address space at what it uses at that point plus `memory_mb`, and its CPU time at what it has used plus
`cpu_seconds`, and runs `call`. Exceeding the memory cap makes an allocation fail (MemoryError, or the native
out-of-memory error); exceeding the CPU cap kills the child with SIGXCPU. Either way the child does not exit 0.
"""

import subprocess
import sys
import textwrap

from conftest import BUILD

_PRELUDE = """\
import os, resource, sys
sys.path.insert(0, {build!r})
import _quirewell as qw
"""

_LIMITS = """\
def _vm_size():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmSize")
_cap = _vm_size() + {memory} * 1024 * 1024
resource.setrlimit(resource.RLIMIT_AS, (_cap, _cap))
_used = resource.getrusage(resource.RUSAGE_SELF)
_cpu = int(_used.ru_utime + _used.ru_stime) + 1 + {cpu}
resource.setrlimit(resource.RLIMIT_CPU, (_cpu, _cpu + 1))
"""


def run_bounded(setup, call, *, memory_mb, cpu_seconds, env=None, timeout=300):
    """Runs `setup`, then `call` under the limits; returns the CompletedProcess (text)."""
    source = (
        _PRELUDE.format(build=str(BUILD))
        + textwrap.dedent(setup)
        + "\n"
        + _LIMITS.format(memory=int(memory_mb), cpu=int(cpu_seconds))
        + textwrap.dedent(call)
        + "\n"
    )
    return subprocess.run(
        [sys.executable, "-c", source], capture_output=True, text=True, timeout=timeout, env=env
    )


def assert_bounded(setup, call, *, memory_mb, cpu_seconds, expect_stdout=None, env=None):
    """As run_bounded; fails unless the child exits 0 (and prints `expect_stdout`, when given)."""
    done = run_bounded(setup, call, memory_mb=memory_mb, cpu_seconds=cpu_seconds, env=env)
    assert done.returncode == 0, (
        f"child exited {done.returncode} (SIGXCPU is -24) under {memory_mb} MB and {cpu_seconds} s of CPU:\n"
        f"{done.stdout}\n{done.stderr}"
    )
    if expect_stdout is not None:
        assert done.stdout == expect_stdout, done.stdout
    return done
