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


def run_probe_bounded(probe_path, words, data, *, memory_mb, cpu_seconds, timeout=300):
    """Runs qw-probe with `words` on `data` (stdin) under an address-space cap of `memory_mb` (the whole process)
    and a CPU-time cap of `cpu_seconds`; returns the CompletedProcess (bytes). A CPU overrun kills the probe with
    SIGXCPU (return code -24); a memory overrun makes an allocation fail."""
    import resource

    def limits():
        cap = int(memory_mb) << 20
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        resource.setrlimit(resource.RLIMIT_CPU, (int(cpu_seconds), int(cpu_seconds) + 1))

    return subprocess.run([str(probe_path), *map(str, words)], input=data, capture_output=True, timeout=timeout,
                          preexec_fn=limits)


def probe_peak(probe_path, words, data, *, cpu_seconds, timeout=300):
    """Runs qw-probe with `words` on `data` (stdin) under a CPU-time cap of `cpu_seconds`; returns (return code,
    stdout bytes, peak resident memory in bytes). A CPU overrun kills the probe with SIGXCPU (return code -24)."""
    import os
    import resource
    import tempfile

    def limits():
        resource.setrlimit(resource.RLIMIT_CPU, (int(cpu_seconds), int(cpu_seconds) + 1))

    with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as stdout:
        stdin.write(data)
        stdin.seek(0)
        child = subprocess.Popen([str(probe_path), *map(str, words)], stdin=stdin, stdout=stdout,
                                 stderr=subprocess.DEVNULL, preexec_fn=limits)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        stdout.seek(0)
        return child.returncode, stdout.read(), usage.ru_maxrss * 1024
