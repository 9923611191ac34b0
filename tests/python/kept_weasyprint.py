"""WeasyPrint's command `weasyprint INPUT OUTPUT` run in one WeasyPrint process kept for the whole test process.

Each `weasyprint` command starts a Python interpreter and imports WeasyPrint with its text and font libraries:
about 1.5 s of CPU time before the first page, for renders that mostly take a fraction of that. The kept process
imports WeasyPrint once, with the interpreter of the installed `weasyprint` script, and runs the script's own entry
point (weasyprint.__main__.main) on each command's arguments, from the command's folder, with its standard output
and error captured: the same code as the command, giving the same file. A process that dies (a signal) or does not
answer in time is ended; the next command starts a new one.
"""

import atexit
import base64
import json
import os
import select
import shutil
import signal
import subprocess
import threading
import time

# The kept process: one JSON request a line on its standard input ({"argv": [...], "cwd": ...}), one JSON reply a
# line on the descriptor named by its first argument ({"code": n, "out": base64, "err": base64}); whatever
# WeasyPrint prints goes to the captured buffers, never to the reply channel.
_SERVER = r"""
import base64, io, json, logging, os, sys
reply = os.fdopen(int(sys.argv[1]), "w")
from weasyprint.__main__ import main
for line in sys.stdin:
    request = json.loads(line)
    out, err = io.BytesIO(), io.StringIO()
    saved_err, saved_cwd = sys.stderr, os.getcwd()
    loggers = [logging.getLogger(name) for name in ("weasyprint", "weasyprint.progress")]
    handlers = [list(logger.handlers) for logger in loggers]
    levels = [logger.level for logger in loggers]
    code = 0
    try:
        os.chdir(request["cwd"])
        sys.stderr = err
        main(request["argv"], stdout=out)
    except SystemExit as done:
        code = done.code if isinstance(done.code, int) else (0 if done.code is None else 1)
    except BaseException as error:
        import traceback
        traceback.print_exc(file=err)
        code = 1
    finally:
        sys.stderr = saved_err
        os.chdir(saved_cwd)
        # The command line adds a log handler (and may set a level) on every call: undo that, so each command
        # logs as a fresh process would.
        for logger, kept, level in zip(loggers, handlers, levels):
            logger.handlers[:] = kept
            logger.setLevel(level)
    reply.write(json.dumps({"code": code, "out": base64.b64encode(out.getvalue()).decode(),
                            "err": base64.b64encode(err.getvalue().encode()).decode()}) + "\n")
    reply.flush()
"""


class KeptError(Exception):
    """The kept process cannot be started (the judge then runs as a command)."""


def interpreter(executable):
    """The Python interpreter that the `weasyprint` script runs with (its #! line), or None."""
    path = shutil.which(executable)
    if path is None:
        return None
    try:
        with open(path, "rb") as script:
            first = script.readline(200).decode("utf-8", "replace").strip()
    except OSError:
        return None
    if not first.startswith("#!"):
        return None
    words = first[2:].split()
    if words and os.path.basename(words[0]) == "env":
        words = words[1:]
    if len(words) != 1 or "python" not in os.path.basename(words[0]):
        return None
    return shutil.which(words[0])


class _Kept:
    def __init__(self, python):
        self.python = python
        replies_read, replies_write = os.pipe()
        self.process = subprocess.Popen(
            [python, "-c", _SERVER, str(replies_write)], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, pass_fds=(replies_write,), start_new_session=True)
        os.close(replies_write)
        self._replies = replies_read
        self._buffer = b""

    def run(self, argv, cwd, seconds):
        """(code, stdout, stderr); code None on a time-out, negative when the process died by a signal."""
        try:
            self.process.stdin.write((json.dumps({"argv": argv, "cwd": cwd}) + "\n").encode())
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            return self._died()
        deadline = time.monotonic() + seconds
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                self.end()
                return None, b"", b"the kept WeasyPrint process did not answer in time"
            ready, _, _ = select.select([self._replies], [], [], left)
            if ready:
                chunk = os.read(self._replies, 1 << 16)
                if not chunk:
                    return self._died()
                self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        reply = json.loads(line)
        return reply["code"], base64.b64decode(reply["out"]), base64.b64decode(reply["err"])

    def _died(self):
        try:
            code = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = -signal.SIGKILL
        self.end()
        return (code if code < 0 else 1), b"", b"the kept WeasyPrint process exited"

    def alive(self):
        return self.process.poll() is None

    def end(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.process.wait()
        try:
            os.close(self._replies)
        except OSError:
            pass


_kept = None
_lock = threading.Lock()  # one command at a time through the one process


def _end_kept():
    global _kept
    if _kept is not None:
        _kept.end()
        _kept = None


atexit.register(_end_kept)


def run(executable, argv, cwd, seconds):
    """Runs `executable argv…` (the weasyprint script) in the kept process: (code, stdout, stderr) as the command
    gives them; code None on a time-out. Raises KeptError when the script's interpreter is not Python."""
    python = interpreter(executable)
    if python is None:
        raise KeptError(f"{executable} is not a Python script")
    with _lock:
        return _run_locked(python, argv, cwd, seconds)


def _run_locked(python, argv, cwd, seconds):
    global _kept
    if _kept is not None and (not _kept.alive() or _kept.python != python):
        _end_kept()
    if _kept is None:
        _kept = _Kept(python)
    code, out, err = _kept.run([str(a) for a in argv], str(cwd or os.getcwd()), seconds)
    if code is None or code < 0:
        _end_kept()
    return code, out, err
