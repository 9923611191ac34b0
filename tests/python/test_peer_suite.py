"""bench/peer_suite.py on its one-page smoke document: it renders, counts the pages, writes its record, ends a
render at its time limit and refuses unknown names. No figure is judged here: the suite's figures are timings."""

import json
import subprocess
import sys

import pytest

from conftest import BUILD, ROOT

SUITE = ROOT / "bench" / "peer_suite.py"


def run_suite(*words, timeout=120):
    return subprocess.run([sys.executable, str(SUITE), str(BUILD), *words], capture_output=True, text=True,
                          timeout=timeout)


def test_the_smoke_document_renders_and_is_recorded(tmp_path):
    out = tmp_path / "suite.json"
    run = run_suite("--only", "smoke", "--peers", "quirewell,weasyprint", "--runs", "1", "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    engines = {"quirewell": "QuireWell"}
    if "WeasyPrint is not installed" not in run.stdout:
        engines["weasyprint"] = "WeasyPrint"
    # A row: the label (four words), the engine, the page count, then the figures.
    rows = {row[4]: row[5] for row in map(str.split, run.stdout.splitlines()) if row[:4] == ["smoke", "test,",
                                                                                             "one", "page"]}
    assert rows == {name: "1" for name in engines.values()}
    record = json.loads(out.read_text())
    for engine in engines:
        figures = record["documents"]["smoke"][engine]
        assert figures["pages"] == 1
        # The whole process holds the render call, its interpreter's start and the engine's set-up.
        assert 0 < figures["render_cpu"] < figures["process_cpu"]
        assert 0 < figures["render_wall"] < figures["process_wall"]
        assert figures["peak_kb"] > 10_000


def test_a_render_past_its_time_limit_is_ended_and_fails_the_run():
    # Far below what starting an interpreter takes, so the render is past it on any machine.
    run = run_suite("--only", "smoke", "--peers", "quirewell", "--runs", "1", "--timeout", "0.005")
    assert run.returncode == 1, run.stdout + run.stderr
    assert "QuireWell  failed: stopped after 0.005 s" in run.stdout


@pytest.mark.parametrize("words, message", [
    (("--only", "smoke,nope"), "unknown names nope"),
    (("--peers", "quirewell,nobody"), "unknown names nobody"),
    (("--runs", "0"), "--runs must be at least 1"),
])
def test_bad_arguments_are_refused_before_anything_runs(words, message):
    run = run_suite(*words)
    assert run.returncode == 2
    assert message in run.stderr
