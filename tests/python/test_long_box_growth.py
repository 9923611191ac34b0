"""One block box with many children, cut page after page, costs time in proportion to its children.

Pagination cuts a long box on every page and the rest goes on with the box's own list of children. The rest used
to drop the page's children by moving every child still to come to the front of the list, so each page cost what
was left of the box, and a box of N children cost about N squared over the page size (a body of a million
paragraphs spent 38% of its render there). `qw-probe container-pages` cuts a box of blocks one page high until
nothing is left, which is that loop with nothing else in it; it runs in a fresh bounded child at N and 4N children.
Linear work gives a CPU ratio of 4 (3.6 measured); the old cut measured 9.2 at 10,000 and 10.0 at 20,000 children,
and its share grows with the size. The bound, 7, leaves room for a loaded machine.
"""

import resource

from bounded import run_probe_bounded


def _cpu_of(probe_path, words):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = run_probe_bounded(probe_path, words, b"", memory_mb=1024, cpu_seconds=120)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout.decode(), (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


def test_four_times_the_children_cost_about_four_times_the_time(probe_path):
    # Blocks one page high, so each page takes one child and the box is cut once per child. (The page is small
    # enough that the whole box stays within the range where a rest's layout is taken from its box's.)
    child_h = page_h = 400

    def cost(count):
        out, cpu = _cpu_of(probe_path, ["container-pages", count, child_h, 300, page_h])
        # Every child lands on exactly one page.
        assert out == f"pages {count} children {count}\n", out
        return cpu

    small = min(cost(30_000) for _ in range(2))
    large = min(cost(120_000) for _ in range(2))
    assert large <= 7 * max(small, 0.05), (small, large)
