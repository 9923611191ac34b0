"""Runs a piece of Python in a child process under resource limits, so a test can show that a call stays within
a memory and CPU-time bound without measuring wall-clock time.

The child imports the build tree's module as `qw`, runs `setup` (which builds the input), then caps its own
address space at what it uses at that point plus `memory_mb`, and its CPU time at what it has used plus
`cpu_seconds`, and runs `call`. Exceeding the memory cap makes an allocation fail (MemoryError, or the native
out-of-memory error); exceeding the CPU cap kills the child with SIGXCPU. Either way the child does not exit 0.

The child starts without the site module (-S), its import path the parent's: the packages it may import are
found where the parent finds them, and the start-up skips what site does besides (the .pth hooks of the installed
packages): 0.02 CPU-s to the imported module instead of 0.10, which adds up in a test that starts many.

The child runs with one malloc arena: the cap is on address space, and glibc reserves 64 MB of it for every
thread that meets contention on the main arena, so on a busy machine the worker pool's threads could break the cap
without using the memory.
"""

import json
import os
import resource
import subprocess
import sys
import textwrap
from pathlib import Path

from conftest import BUILD, ROOT

_PRELUDE = """\
import os, resource, sys
sys.path.extend(entry for entry in {site_path!r} if entry not in sys.path)
sys.path.insert(0, {build!r})
import _quirewell as qw
"""


def _site_path():
    """The parent's import path outside this checkout: the standard library, which the child has already, and
    the entries that site added (the installed packages and their .pth paths), which a child started with -S
    lacks."""
    return [entry for entry in sys.path if entry and not Path(entry).resolve().is_relative_to(ROOT)]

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
if os.environ.get("QW_BOUND_LOG"):
    import atexit, json
    def _log_call(start=_used.ru_utime + _used.ru_stime):
        now = resource.getrusage(resource.RUSAGE_SELF)
        with open(os.environ["QW_BOUND_LOG"], "a") as log:
            log.write(json.dumps({{"test": os.environ.get("PYTEST_CURRENT_TEST", "?").rsplit(" ", 1)[0],
                                  "cap": {cpu}, "used": round(now.ru_utime + now.ru_stime - start, 3)}}) + "\\n")
    atexit.register(_log_call)
"""


def _children_cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def _log_use(cap, before):
    """With QW_BOUND_LOG set, appends the test, the CPU cap and the CPU time the probe process used to
    that file: the record to size the caps by (a cap guards against a runaway and must sit well above the
    honest cost on the slowest machine the suite runs on)."""
    path = os.environ.get("QW_BOUND_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"test": os.environ.get("PYTEST_CURRENT_TEST", "?").rsplit(" ", 1)[0],
                                  "cap": cap, "used": round(_children_cpu() - before, 3)}) + "\n")


def run_bounded(setup, call, *, memory_mb, cpu_seconds, env=None, timeout=300):
    """Runs `setup`, then `call` under the limits; returns the CompletedProcess (text)."""
    source = (
        _PRELUDE.format(build=str(BUILD), site_path=_site_path())
        + textwrap.dedent(setup)
        + "\n"
        + _LIMITS.format(memory=int(memory_mb), cpu=int(cpu_seconds))
        + textwrap.dedent(call)
        + "\n"
    )
    child_env = dict(os.environ if env is None else env)
    child_env.setdefault("MALLOC_ARENA_MAX", "1")
    # With QW_BOUND_LOG set, the child itself logs the CPU time of `call` (see _LIMITS).
    return subprocess.run(
        [sys.executable, "-S", "-c", source], capture_output=True, text=True, timeout=timeout, env=child_env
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


def render_cpu_seconds(html_setup, css, *, memory_mb, cpu_seconds):
    """CPU seconds of one render_pdf call in a bounded child. `html_setup` is Python that sets `html` (it may use
    `engine`, made from the test folder's engine_options); `css` is the style sheet text, which `html_setup` may
    replace by setting `css` (a sheet that grows with the document)."""
    setup = f"""
sys.path.insert(0, {str(Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
css = {css!r}
""" + html_setup
    call = f"""
start = resource.getrusage(resource.RUSAGE_SELF)
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
end = resource.getrusage(resource.RUSAGE_SELF)
assert pdf.startswith(b"%PDF")
import json
print(json.dumps({{"cpu": end.ru_utime + end.ru_stime - start.ru_utime - start.ru_stime}}))
"""
    done = run_bounded(setup, call, memory_mb=memory_mb, cpu_seconds=cpu_seconds)
    assert done.returncode == 0, done.stderr[-3000:]
    return json.loads(done.stdout.strip().splitlines()[-1])["cpu"]


def render_growth_seconds(html_setup, css, n, *, factor=4, runs=3, memory_mb=1024, cpu_seconds=120):
    """The least CPU seconds of one render at `n` and at `factor` times `n` (`html_setup` is Python that sets `html`
    from `n`), best of `runs` each. The two sizes take turns, so a burst of load on the machine slows both rather
    than one of them."""
    def cost(size):
        return render_cpu_seconds(f"n = {size}\n{html_setup}\n", css, memory_mb=memory_mb, cpu_seconds=cpu_seconds)

    small = large = float("inf")
    for _ in range(runs):
        small = min(small, cost(n))
        large = min(large, cost(factor * n))
    return small, large


def run_probe_bounded(probe_path, words, data, *, memory_mb, cpu_seconds, timeout=300):
    """Runs qw-probe with `words` on `data` (stdin) under an address-space cap of `memory_mb` (the whole process)
    and a CPU-time cap of `cpu_seconds`; returns the CompletedProcess (bytes). A CPU overrun kills the probe with
    SIGXCPU (return code -24); a memory overrun makes an allocation fail."""
    import resource

    def limits():
        cap = int(memory_mb) << 20
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        resource.setrlimit(resource.RLIMIT_CPU, (int(cpu_seconds), int(cpu_seconds) + 1))

    before = _children_cpu()
    done = subprocess.run([str(probe_path), *map(str, words)], input=data, capture_output=True, timeout=timeout,
                          preexec_fn=limits)
    _log_use(cpu_seconds, before)
    return done


# Starts the probe from a small Python process, not from pytest: a child's peak resident size (ru_maxrss) counts
# the memory of the process it was forked from, which for pytest itself is large.
_LAUNCHER = """
import os, resource, sys
cpu, stdin_path, stdout_path, stderr_path, *command = sys.argv[1:]
pid = os.fork()
if pid == 0:
    resource.setrlimit(resource.RLIMIT_CPU, (int(cpu), int(cpu) + 1))
    os.dup2(os.open(stdin_path, os.O_RDONLY), 0)
    os.dup2(os.open(stdout_path, os.O_WRONLY | os.O_TRUNC), 1)
    os.dup2(os.open(stderr_path, os.O_WRONLY | os.O_TRUNC | os.O_CREAT), 2)
    os.execv(command[0], command)
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime)
"""


def probe_peak(probe_path, words, data, *, cpu_seconds, stdout_path=None, stderr_path=None, timeout=300):
    """Runs qw-probe with `words` on `data` (stdin) under a CPU-time cap of `cpu_seconds`; returns (return code,
    stdout bytes (None when `stdout_path` is given: the output is left there), peak resident memory in bytes).
    Its standard error goes to `stderr_path` when given, else nowhere. A CPU overrun kills the probe with SIGXCPU
    (return code -24)."""
    import tempfile

    with tempfile.TemporaryDirectory() as scratch:
        stdin = Path(scratch) / "stdin"
        stdin.write_bytes(data)
        stdout = Path(stdout_path) if stdout_path is not None else Path(scratch) / "stdout"
        stdout.write_bytes(b"")
        done = subprocess.run(
            [sys.executable, "-c", _LAUNCHER, str(int(cpu_seconds)), str(stdin), str(stdout),
             str(stderr_path) if stderr_path is not None else os.devnull, str(probe_path), *map(str, words)],
            capture_output=True, text=True, timeout=timeout, check=True)
        status, peak, used = done.stdout.split()
        status, peak = int(status), int(peak)
        if os.environ.get("QW_BOUND_LOG"):
            _log_use(cpu_seconds, _children_cpu() - float(used))
        return status, (None if stdout_path is not None else stdout.read_bytes()), peak


def probe_cpu_seconds(probe_path, words, data, *, cpu_seconds, timeout=300):
    """The CPU time qw-probe with `words` takes on `data` (stdin), under a CPU-time cap of `cpu_seconds`; fails
    the test unless the probe exits 0. For growth checks: the time of input N against that of input 4N."""
    import tempfile

    with tempfile.TemporaryDirectory() as scratch:
        stdin = Path(scratch) / "stdin"
        stdin.write_bytes(data)
        done = subprocess.run(
            [sys.executable, "-c", _LAUNCHER, str(int(cpu_seconds)), str(stdin), os.devnull, os.devnull,
             str(probe_path), *map(str, words)],
            capture_output=True, text=True, timeout=timeout, check=True)
        status, _, used = done.stdout.split()
        assert int(status) == 0, f"qw-probe {' '.join(map(str, words))} exited {status} (SIGXCPU is -24)"
        return float(used)
