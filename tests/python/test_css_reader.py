"""CSS error recovery through qw-probe css-parse: a broken rule costs only itself and leaves a debug record."""

import json

import pytest

CASES = [
    ("a{x:1} } b{y:2}", ["rule a (1)", "rule b (1)"], [("unexpected closing brace", 7)]),
    ('a{x:1}\np { content: "oops\n color: red }\nh1 { color: blue }', ["rule a (1)", "rule h1 (1)"],
     [("unterminated block", 9)]),
    ("@media print { a { b: c } }\n@page :first { margin: 1in }", ["@media print", "@page :first"], []),
    ("a{x:1} /* never closed", ["rule a (1)"], [("unterminated comment", 7)]),
    # The end of the text closes the blocks still open; one that ends inside a string is still refused.
    ("a{x:1} b{y:2", ["rule a (1)", "rule b (1)"], []),
    ("a{x:1} b{y:'2", ["rule a (1)"], [("unterminated block", 8)]),
]


@pytest.mark.parametrize("css,rules,errors", CASES)
def test_recovery(probe, tmp_path, css, rules, errors):
    path = tmp_path / "in.css"
    path.write_text(css, encoding="utf-8")
    lines = probe("css-parse", path).stdout.decode().splitlines()
    records = [json.loads(line) for line in lines if line.startswith("{")]
    assert [line for line in lines if not line.startswith("{")] == rules
    assert [(r["message"], r["offset"]) for r in records] == errors
    assert all(r["type"] == "css.parse_error" for r in records)


def test_nested_blocks_recover_in_linear_time(probe_path, tmp_path):
    # 100,000 nested @media blocks (1.4 MB) took 18 s to recover (the strict reader: 0.33 s), 20,000 took 9 s here:
    # each level read its whole block strictly again. Now each level is read once, about as fast as the strict
    # reader's own attempt (both scan each of the 128 levels the nesting limit allows); the records are unchanged.
    from bounded import probe_peak

    depth = 50_000
    path = tmp_path / "deep.css"
    path.write_text("@media print {" * depth + "a{b:c}" + "}" * depth + " z{y:x}")
    # About 1.2 s of CPU time here; read quadratically, this depth would take about a minute.
    status, out, _ = probe_peak(probe_path, ["css-parse", path], b"", cpu_seconds=15)
    assert status == 0, f"css-parse exited {status} (SIGXCPU is -24)"
    lines = out.decode().splitlines()
    assert lines[0] == '{"type":"css.parse_error","message":"at-rule nesting limit exceeded","offset":1806}'
    assert lines[1:] == ["@media print", "rule z (1)"]
