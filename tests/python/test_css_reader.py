"""CSS error recovery through qw-probe css-parse: a broken rule costs only itself and leaves a debug record."""

import json

import pytest

CASES = [
    ("a{x:1} } b{y:2}", ["rule a (1)", "rule b (1)"], [("unexpected closing brace", 7)]),
    ('a{x:1}\np { content: "oops\n color: red }\nh1 { color: blue }', ["rule a (1)", "rule h1 (1)"],
     [("unterminated block", 9)]),
    ("@media print { a { b: c } }\n@page :first { margin: 1in }", ["@media print", "@page :first"], []),
    ("a{x:1} /* never closed", ["rule a (1)"], [("unterminated comment", 7)]),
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
