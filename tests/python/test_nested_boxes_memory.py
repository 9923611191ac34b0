"""Boxes nested far past what the PDF nests, or items nested in items, cost memory in proportion to the input.

Every level of a chain of opacity or blend groups is a form definition under the same key (each group's own
canvas names its child alike), so the writer met each level as a new definition of one key: it kept a copy of
the level's commands (holding every level below) and digested their whole text, both once per level, which made
10,000 levels (320 KB of HTML) take 5.8 GB and 34 s. Flex columns nested in flex columns drew each item through
a copy of the item, and a copy held a copy of everything inside it: 2,000 levels (108 KB) peaked at 862 MB,
10,000 passed 4 GB. The renders here run in bounded children whose address space would not hold that.
"""

import pytest

from bounded import run_bounded

CASES = [
    # (label, element style, depth)
    ("opacity", "opacity: 0.99", 10_000),
    ("blend and isolation", "mix-blend-mode: multiply; isolation: isolate", 10_000),
    ("flex columns", "display: flex; flex-direction: column", 10_000),
]


@pytest.mark.parametrize("label,style,depth", CASES, ids=[c[0] for c in CASES])
def test_nested_boxes_render_in_memory_bounded_by_the_input(label, style, depth):
    setup = f"""
sys.path.insert(0, {str(__import__("pathlib").Path(__file__).parent)!r})
from engine_options import new_engine
engine = new_engine(qw)
html = "<div style='{style}'>" * {depth} + "deep" + "</div>" * {depth}
"""
    call = """
pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, "", None)))
assert pdf.startswith(b"%PDF") and pdf.rstrip().endswith(b"%%EOF")
print("ok")
"""
    done = run_bounded(setup, call, memory_mb=1024, cpu_seconds=60)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), (label, done.stderr[-2000:])
