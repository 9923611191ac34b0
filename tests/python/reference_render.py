"""Reference renders by the outside judges (headless Chromium, WeasyPrint) for the comparison tests.

A judge that is not installed skips the test that needs it (tools/build.sh installs both, so a suite run after it
never skips for them: tools/test_report.py fails such a run). A judge that is installed must give its answer: a
run past its time limit is retried once with three times the limit, then the test fails with the judge's own
output, as it does when the judge exits non-zero or writes no output. A missing reference is never a pass.

Every successful run is kept in a cache inside the build tree (`<build>/reference-cache/`, or the directory that
QW_REFERENCE_CACHE names; "off" turns it off), keyed by a digest of what decides the result: the judge's
executable (path, size and change time), the command with its scratch directories replaced by placeholders, and
the bytes of every input file, with the local files that HTML and CSS inputs refer to (url(), src=, href=,
@import). A rerun restores the outputs and the standard output from the cache instead of running the judge again.

Chromium's prints (chromium_pdf) are made in one browser kept for the test process (tests/python/devtools_print.py),
with the settings of the command-line print, instead of starting Chromium for each: a third of the CPU time, and
the same pages (454 of 454 prints of the suite equal pixel for pixel). QW_REFERENCE_CHROMIUM=cli runs the command
itself for each print. WeasyPrint's plain commands (weasyprint_pdf) run in one WeasyPrint process kept for the
test process (tests/python/kept_weasyprint.py: its own entry point on the command's arguments, without starting
and importing it again each time); QW_REFERENCE_WEASYPRINT=cli runs the command. Either way the cache key is the
command's, and a time-out or failure fails as above.

QW_REFERENCE_TIMEOUT (seconds) replaces every call's first time limit: a test of this module sets it low, with a
judge on PATH that never answers, to show that a time-out fails the comparison.
"""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path
from urllib.parse import unquote, urlparse

import pytest

import devtools_print
import kept_weasyprint
from conftest import BUILD

RETRY_FACTOR = 3
# Options whose value is a file the judge writes.
OUTPUT_FLAGS = ("--print-to-pdf", "--screenshot")
# Options whose value is a directory the judge fills for itself (a profile): not an input, but its path is
# scratch and must not change the key.
SCRATCH_DIR_FLAGS = ("--user-data-dir",)
CHROMIUM_PRINT = ("--headless", "--no-sandbox", "--disable-gpu")
REFERENCE_LIST = re.compile(rb"""url\(\s*['"]?([^'")\s]+)|(?:src|href)\s*=\s*['"]([^'"]+)['"]|"""
                            rb"""@import\s+['"]([^'"]+)['"]""")
SCANNED_SUFFIXES = (".html", ".htm", ".css", ".svg", ".xhtml")


def _cache_root():
    setting = os.environ.get("QW_REFERENCE_CACHE", "")
    if setting.lower() == "off":
        return None
    return Path(setting) if setting else BUILD / "reference-cache"


def _first_limit(seconds):
    setting = os.environ.get("QW_REFERENCE_TIMEOUT")
    return float(setting) if setting else float(seconds)


def _as_path(text):
    """The local file a command word or reference names, or None."""
    if text.startswith("file:"):
        return Path(unquote(urlparse(text).path))
    if "://" in text or text.startswith(("data:", "#", "about:", "http:", "https:")):
        return None
    return Path(text) if text.startswith("/") else None


def _split_command(command):
    """(inputs, outputs, scratch directories) named by the command's words after the executable."""
    inputs, outputs, scratch = [], [], []
    positional = []
    for word in command[1:]:
        word = str(word)
        if word.startswith("--") and "=" in word:
            flag, value = word.split("=", 1)
            path = _as_path(value) or (Path(value) if value and not value.startswith("-") else None)
            if flag in OUTPUT_FLAGS and path is not None:
                outputs.append(path)
            elif flag in SCRATCH_DIR_FLAGS and path is not None:
                scratch.append(path)
            elif path is not None and path.is_file():
                inputs.append(path)
        elif not word.startswith("-"):
            positional.append(word)
    name = Path(str(command[0])).name
    for i, word in enumerate(positional):
        path = _as_path(word) or Path(word)
        # WeasyPrint: IN OUT; the last word is what it writes, whether or not it exists yet.
        if name == "weasyprint" and i == len(positional) - 1 and len(positional) > 1:
            outputs.append(path)
        elif path.is_file():
            inputs.append(path)
    return inputs, outputs, scratch


def _referenced_files(inputs):
    """Every input with the local files it refers to, recursively (HTML, CSS and SVG texts are scanned)."""
    seen, order, pending = set(), [], [Path(p).resolve() for p in inputs]
    while pending:
        path = pending.pop()
        if path in seen or not path.is_file():
            continue
        seen.add(path)
        order.append(path)
        if path.suffix.lower() not in SCANNED_SUFFIXES:
            continue
        for match in REFERENCE_LIST.finditer(path.read_bytes()):
            ref = next(g for g in match.groups() if g).decode("utf-8", "replace").split("#", 1)[0]
            if not ref:
                continue
            target = _as_path(ref)
            if target is None and "://" not in ref and not ref.startswith(("data:", "about:")):
                target = path.parent / unquote(ref)
            if target is not None:
                pending.append(target.resolve())
    return sorted(order)


def _placeholders(paths):
    """Directory -> placeholder for the directories of the given paths, longest first."""
    dirs = sorted({str(Path(p).resolve().parent) for p in paths} | {str(Path(p).resolve()) for p in paths
                                                                      if Path(p).is_dir()}, key=len, reverse=True)
    return [(d, f"<dir{i}>") for i, d in enumerate(dirs) if d not in ("/", "")]


def _normalise(text, placeholders):
    for directory, mark in placeholders:
        text = text.replace(Path(directory).as_uri(), "file://" + mark).replace(directory, mark)
    return text


def cache_key(command, inputs, outputs, scratch):
    """The digest of what decides a judge's answer (see the module's description)."""
    executable = shutil.which(str(command[0])) or str(command[0])
    real = Path(executable).resolve()
    stat = real.stat()
    files = _referenced_files(inputs)
    places = _placeholders([*inputs, *outputs, *scratch])
    digest = hashlib.sha256()
    head = {"executable": [str(real), stat.st_size, stat.st_mtime_ns],
            "command": [_normalise(str(w), places) for w in command[1:]],
            "outputs": [_normalise(str(Path(p).resolve()), places) for p in outputs]}
    digest.update(json.dumps(head, sort_keys=True).encode())
    for path in files:
        data = path.read_bytes()
        if path.suffix.lower() in SCANNED_SUFFIXES:
            for directory, mark in places:
                data = data.replace(directory.encode(), mark.encode())
        digest.update(b"\0" + _normalise(str(path), places).encode() + b"\0")
        digest.update(hashlib.sha256(data).digest())
    return digest.hexdigest()


def _run_once(command, limit, cwd):
    """(return code, stdout, stderr), or None on a time-out; the judge's whole process group is ended then."""
    process = subprocess.Popen([str(w) for w in command], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=cwd, start_new_session=True)
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = process.communicate()
        return None, out, err
    return process.returncode, out, err


def _devtools_print(command):
    """(pdf path, url) when `command` is a plain Chromium print that the kept browser can make instead
    (unless QW_REFERENCE_CHROMIUM=cli), else None."""
    if os.environ.get("QW_REFERENCE_CHROMIUM", "devtools") == "cli" or Path(command[0]).name != "chromium":
        return None
    pdf = [w.split("=", 1)[1] for w in command[1:-1] if w.startswith("--print-to-pdf=")]
    others = [w for w in command[1:-1] if not w.startswith("--print-to-pdf=")]
    if len(pdf) != 1 or not set(others) <= {*CHROMIUM_PRINT, "--no-pdf-header-footer"}:
        return None
    if "--no-pdf-header-footer" not in others or not command[-1].startswith("file:"):
        return None
    return pdf[0], command[-1]


def _devtools_screenshot(command):
    """(png path, url, width, height) when `command` is a plain Chromium screenshot (chromium_screenshot without
    extra flags) that the kept browser can take instead (unless QW_REFERENCE_CHROMIUM=cli), else None."""
    if os.environ.get("QW_REFERENCE_CHROMIUM", "devtools") == "cli" or Path(command[0]).name != "chromium":
        return None
    words = command[1:-1]
    png = [w.split("=", 1)[1] for w in words if w.startswith("--screenshot=")]
    size = [w.split("=", 1)[1] for w in words if w.startswith("--window-size=")]
    others = [w for w in words if not w.startswith(("--screenshot=", "--window-size="))]
    if len(png) != 1 or len(size) != 1 or not command[-1].startswith("file:"):
        return None
    if sorted(others) != sorted([*CHROMIUM_PRINT, "--hide-scrollbars", "--force-device-scale-factor=1"]):
        return None
    width, _, height = size[0].partition(",")
    if not (width.isdigit() and height.isdigit()):
        return None
    return png[0], command[-1], int(width), int(height)


def _run_devtools(command, limit, cwd, out, fetch):
    """As _run_once, through the kept browser: `fetch()` gives the bytes written to `out`; a browser that fails
    for another reason than time gives way to the command itself."""
    try:
        data = fetch()
    except devtools_print.DevtoolsError as error:
        if "in time" in str(error):
            return None, b"", str(error).encode()
        return _run_once(command, limit, cwd)
    Path(out).write_bytes(data)
    return 0, b"", b""


def _run_devtools_screenshot(command, limit, cwd, png, url, width, height):
    """As _run_devtools_print, for a screenshot."""
    return _run_devtools(command, limit, cwd, png,
                         lambda: devtools_print.screenshot_png(command[0], url, width, height, limit))


def _run_devtools_print(command, limit, cwd, pdf, url):
    """A print through the kept browser (_run_devtools)."""
    return _run_devtools(command, limit, cwd, pdf, lambda: devtools_print.print_pdf(command[0], url, limit))


def _kept_weasyprint(command):
    """True when `command` is a plain `weasyprint INPUT OUTPUT` that the kept WeasyPrint process can run instead
    (unless QW_REFERENCE_WEASYPRINT=cli)."""
    if os.environ.get("QW_REFERENCE_WEASYPRINT", "kept") == "cli" or Path(command[0]).name != "weasyprint":
        return False
    return len(command) == 3 and not any(w.startswith("-") for w in command[1:])


def _run_kept_weasyprint(command, limit, cwd):
    """As _run_once, in the kept WeasyPrint process; a script that is not Python runs as the command."""
    try:
        return kept_weasyprint.run(command[0], command[1:], cwd, limit)
    except kept_weasyprint.KeptError:
        return _run_once(command, limit, cwd)


def _tail(data, size=600):
    return data.decode("utf-8", "replace")[-size:].strip()


def _restore(entry, outputs):
    meta = json.loads((entry / "meta.json").read_text())
    for i, path in enumerate(outputs):
        shutil.copyfile(entry / f"out{i}", path)
    return subprocess.CompletedProcess(meta["command"], 0, (entry / "stdout").read_bytes(),
                                       (entry / "stderr").read_bytes())


def _store(root, key, command, outputs, out, err):
    root.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=".new-", dir=root))
    try:
        for i, path in enumerate(outputs):
            shutil.copyfile(path, staging / f"out{i}")
        (staging / "stdout").write_bytes(out)
        (staging / "stderr").write_bytes(err)
        (staging / "meta.json").write_text(json.dumps({"command": [str(w) for w in command]}))
        os.rename(staging, root / key)  # another worker may have stored the same key first: keep that one
    except OSError:
        shutil.rmtree(staging, ignore_errors=True)


def run_reference(command, seconds, *, outputs=None, cwd=None):
    """Runs an outside judge and returns its CompletedProcess (bytes). Skips when the judge is not installed;
    fails when it exits non-zero, writes none of its outputs or does not finish within `seconds` and, retried,
    within three times that. A judge killed by a signal is run once more. `outputs` are the files it writes (by default the values of --print-to-pdf and
    --screenshot, and WeasyPrint's last argument)."""
    command = [str(w) for w in command]
    name = Path(command[0]).name
    if shutil.which(command[0]) is None:
        pytest.skip(f"{name} is not installed")
    inputs, found_outputs, scratch = _split_command(command)
    outputs = [Path(p) for p in (found_outputs if outputs is None else outputs)]
    root = _cache_root()
    key = cache_key(command, inputs, outputs, scratch) if root is not None else None
    if key is not None and (root / key / "meta.json").is_file():
        return _restore(root / key, outputs)

    limit = _first_limit(seconds)
    devtools = _devtools_print(command)
    run = _run_once if devtools is None else lambda c, t, d: _run_devtools_print(c, t, d, *devtools)
    shot = _devtools_screenshot(command)
    if shot is not None:
        run = lambda c, t, d: _run_devtools_screenshot(c, t, d, *shot)  # noqa: E731
    if _kept_weasyprint(command):
        run = _run_kept_weasyprint
    code, out, err = run(command, limit, cwd)
    if code is None:
        first = limit
        limit *= RETRY_FACTOR
        code, out, err = run(command, limit, cwd)
        if code is None:
            pytest.fail(f"{name} did not finish within {first:g} s, nor when retried within {limit:g} s: "
                        f"{_tail(err) or '(no output)'}", pytrace=False)
    if code < 0:
        # The judge died by a signal (WeasyPrint has been seen to segfault now and then on a loaded machine):
        # that says nothing of the input, so it gets one more run before the test fails.
        first_signal = -code
        code, out, err = run(command, limit, cwd)
        if code is None or code < 0:
            pytest.fail(f"{name} was killed by signal {first_signal}, and again when retried "
                        f"({'time-out' if code is None else f'signal {-code}'}): {_tail(err) or '(no output)'}",
                        pytrace=False)
    if code != 0:
        pytest.fail(f"{name} failed (exit {code}): {_tail(err) or '(no output)'}", pytrace=False)
    missing = [str(p) for p in outputs if not p.is_file()]
    if missing:
        pytest.fail(f"{name} exited 0 but wrote no {', '.join(missing)}: {_tail(err) or '(no output)'}",
                    pytrace=False)
    if key is not None:
        _store(root, key, command, outputs, out, err)
    return subprocess.CompletedProcess(command, code, out, err)


# ---- The judges' usual commands ----

def chromium_pdf(source, pdf, seconds=120, extra=()):
    """Chromium's print of the HTML file `source` to `pdf`, without header and footer."""
    run_reference(["chromium", *CHROMIUM_PRINT, *extra, f"--print-to-pdf={pdf}", "--no-pdf-header-footer",
                   Path(source).as_uri()], seconds)
    return Path(pdf)


def chromium_screenshot(source, png, width, height, seconds=120, extra=()):
    """Chromium's screen rendering of `source` (an HTML or SVG file) at one image pixel per CSS pixel."""
    run_reference(["chromium", *CHROMIUM_PRINT, "--hide-scrollbars", "--force-device-scale-factor=1", *extra,
                   f"--window-size={width},{height}", f"--screenshot={png}", Path(source).as_uri()], seconds)
    return Path(png)


def chromium_dom(source, seconds=120, extra=()):
    """The DOM Chromium holds after loading `source` and running its scripts, as text."""
    done = run_reference(["chromium", *CHROMIUM_PRINT, *extra, "--dump-dom", Path(source).as_uri()], seconds)
    return done.stdout.decode("utf-8", "replace")


def weasyprint_pdf(source, pdf, seconds=300):
    """WeasyPrint's rendering of the HTML file `source` to `pdf`."""
    run_reference(["weasyprint", str(source), str(pdf)], seconds)
    return Path(pdf)
