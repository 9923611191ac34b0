#!/usr/bin/env python3
"""Regenerates the committed layout dumps: tests/fixtures/layout/NAME.txt from NAME.html (and NAME.css when
present), written by `qw-probe layout-dump`. Run it after a change that is meant to move layout, then review the
diff of the .txt files like code.

    QW_BUILD_DIR=build-x python3 tools/regen_layout_dumps.py           # every fixture
    QW_BUILD_DIR=build-x python3 tools/regen_layout_dumps.py floats    # only the named fixtures

The probe comes from the build tree (QW_BUILD_DIR, default build); build it first. tests/python/test_layout_dumps.py
compares with the same function, so a dump written here is exactly what the test expects."""

import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
FIXTURES = ROOT / "tests" / "fixtures" / "layout"


def regenerate_command(*names):
    """The command that rewrites the named dumps from the current build tree."""
    build = os.environ.get("QW_BUILD_DIR")
    prefix = f"QW_BUILD_DIR={build} " if build else ""
    return " ".join([prefix + "python3 tools/regen_layout_dumps.py", *names])


def probe_path():
    return Path(os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve() / "qw-probe"


def fixture_names():
    """The fixture names, sorted: every NAME.html of the folder."""
    return sorted(p.stem for p in FIXTURES.glob("*.html"))


def expected_path(name):
    return FIXTURES / f"{name}.txt"


def layout_dump(probe, name):
    """The dump of fixture NAME as text; raises RuntimeError with the probe's message when it fails."""
    command = [str(probe), "layout-dump", str(FIXTURES / f"{name}.html")]
    css = FIXTURES / f"{name}.css"
    if css.exists():
        command += ["--css", str(css)]
    done = subprocess.run(command, capture_output=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")


def main(argv):
    probe = probe_path()
    if not probe.exists():
        print(f"{probe} is missing: build the tests first (QW_BUILD_DIR picks the build tree)", file=sys.stderr)
        return 1
    names = argv or fixture_names()
    unknown = [n for n in names if not (FIXTURES / f"{n}.html").exists()]
    if unknown:
        print("no such fixture: " + ", ".join(unknown), file=sys.stderr)
        return 1
    changed = 0
    for name in names:
        text = layout_dump(probe, name)
        path = expected_path(name)
        if path.exists() and path.read_text(encoding="utf-8") == text:
            continue
        path.write_text(text, encoding="utf-8")
        changed += 1
        print(f"wrote {path.relative_to(ROOT)}")
    print(f"{len(names)} fixtures, {changed} dumps changed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
