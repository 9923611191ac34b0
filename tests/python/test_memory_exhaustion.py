"""A render that runs out of memory: the engine reports MemoryError, keeps no poisoned state, and the same engine
renders the next document as usual.

The render runs in a child process whose address space is capped (RLIMIT_AS) a few hundred MB above what the
interpreter, the module and one small warm-up render already use, then asked to render a document that needs far
more, so memory runs out in a different stage for each shape: a style sheet of a million rules (style preparation),
a million sibling paragraphs (the tree and the story) and a table of hundreds of thousands of rows
(the table model and its layout)."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD

HERE = Path(__file__).resolve().parent

CHILD = r"""
import json, resource, sys
build, tests_dir = sys.argv[1:3]
sys.path[:0] = [build, tests_dir]
import _quirewell as qw
from engine_options import new_engine

SMALL = "<p>small document</p>"


def address_space():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError("no VmSize")


engine = new_engine(qw)
first = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (SMALL, "", None)))
shape, headroom_mb = sys.argv[3], int(sys.argv[4])
html, css = "<p class=c1>huge</p>", ""
if shape == "rules":
    css = "\n".join(".c%d{color:red}" % i for i in range(1_000_000))
elif shape == "siblings":
    html = "<p>x</p>" * 1_000_000
elif shape == "long-table":
    html = "<table>" + "<tr><td>cell</td><td>value</td></tr>" * 300_000 + "</table>"
limit = address_space() + (headroom_mb << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
result = {}
try:
    qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))
    result["huge"] = "pdf"
except MemoryError as error:
    result["huge"] = "MemoryError"
except Exception as error:
    result["huge"] = type(error).__name__ + ": " + str(error)
del css, html
try:
    again = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (SMALL, "", None)))
    result["after"] = "pdf" if again == first else "different pdf"
except Exception as error:
    result["after"] = type(error).__name__ + ": " + str(error)
print(json.dumps(result))
"""


@pytest.mark.parametrize("shape, headroom_mb", [("rules", 384), ("siblings", 384), ("long-table", 192)])
def test_out_of_memory_is_memory_error_and_engine_stays_usable(shape, headroom_mb):
    run = subprocess.run([sys.executable, "-c", CHILD, str(BUILD), str(HERE), shape, str(headroom_mb)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    result = json.loads(run.stdout.strip().splitlines()[-1])
    # The huge render fails with the host's MemoryError (not the panic RuntimeError that poisons the engine) ...
    assert result["huge"] == "MemoryError", result
    # ... and the same engine then renders the small document to the very same bytes as before.
    assert result["after"] == "pdf", result
