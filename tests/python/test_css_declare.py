"""Property parsing through qw-probe css-declare, css-properties and css-known-loss, checked against tinycss2 where
it can judge: declaration names fold like tinycss2's lower_name, and every declaration tinycss2 reads from a
stylesheet is either stored or rejected with a reason."""

import json

import pytest

tinycss2 = pytest.importorskip("tinycss2", reason="tinycss2 is not installed")

SHEET = """
p { COLOR: Red; --Main-Color: rgba(255, 0, 0, 0.5); Margin: 1px var(--x); display: inline flex }
div { font: italic bold 12px/1.5 'Helvetica Neue', serif; grid-template-columns: repeat(2, [a] 1fr);
      width: calc(100% - 2em); display: ruby; widht: 3px; z-index: 1.5 }
"""


def declare(probe, name, value, *viewport):
    return probe("css-declare", name, value, *viewport).stdout.decode().splitlines()


def test_property_table_has_318_names(probe):
    names = probe("css-properties").stdout.decode().split()
    assert len(names) == 318 == len(set(names))
    assert names == sorted(names, key=lambda n: (len(n), n))
    assert {"display", "-webkit-mask", "text-wrap-mode", "grid-area"} <= set(names)


def test_every_tinycss2_declaration_is_stored_or_rejected(probe):
    for rule in tinycss2.parse_stylesheet(SHEET, skip_whitespace=True, skip_comments=True):
        for decl in tinycss2.parse_declaration_list(rule.content, skip_whitespace=True, skip_comments=True):
            value = tinycss2.serialize(decl.value).strip()
            lines = declare(probe, decl.name, value)
            assert lines, decl.name
            if lines[0].startswith("rejected: "):
                assert lines[0] in ("rejected: invalid value", "rejected: unknown property")
            elif decl.name.startswith("--"):
                # Custom properties are keyed by the name folded exactly as tinycss2 folds it.
                assert lines[0] == f"custom-text {decl.lower_name}={value}"


@pytest.mark.parametrize("name,value,fields", [
    ("color", "transparent", ["color=rgba(0,0,0,0)"]),
    ("color", "rgba(0,0,0,.5)", ["color=rgba(0,0,0,0.5)"]),
    ("display", "inline flex", ["display=17"]),
    ("display", "bogus-value", ["rejected: invalid value"]),
    ("displa", "block", ["rejected: unknown property"]),
    ("z-index", "1.5", ["rejected: invalid value"]),
    ("font", "12px var(--f)", ["font-family=deferred:__quirewell_font_shorthand__:12px var(--f)",
                               "font-size=deferred:__quirewell_font_shorthand__:12px var(--f)",
                               "line-height=deferred:__quirewell_font_shorthand__:12px var(--f)",
                               "font-weight=deferred:__quirewell_font_shorthand__:12px var(--f)",
                               "font-style=deferred:__quirewell_font_shorthand__:12px var(--f)"]),
    ("column-count", "257", ["rejected: invalid value"]),
    ("align-items", "CENTER", ["align-items=2"]),
])
def test_declare_fields(probe, name, value, fields):
    assert declare(probe, name, value) == fields


def test_viewport_lengths_are_rewritten(probe):
    assert declare(probe, "width", "10vw", "800", "600") == ["width=80pt"]
    assert declare(probe, "margin", "1vw 2vh", "800", "600") == ["margin-top=8pt", "margin-right=12pt",
                                                                 "margin-bottom=8pt", "margin-left=12pt"]


def test_known_loss_lines_are_json(probe, tmp_path):
    path = tmp_path / "decls.css"
    path.write_text("display: RUBY; filter: url(x.svg#a); bogus: 1; color: red", encoding="utf-8")
    out = probe("css-known-loss", ".a", path).stdout.decode().splitlines()
    records = [json.loads(line) for line in out if line.startswith("{")]
    assert [r["code"] for r in records] == ["LAYOUT_MODE_NORMALIZED", "FILTERS_EFFECTS_FALLBACK",
                                            "DECLARATION_PARSED_NO_EFFECT"]
    assert records[0] == {"type": "jit.known_loss", "code": "LAYOUT_MODE_NORMALIZED", "property": "display",
                          "requested": "ruby", "applied": "block", "reason": "display_ruby_not_supported",
                          "selector": ".a"}
    assert [line for line in out if line.startswith("count ")] == [
        "count jit.known_loss.declaration_parsed_no_effect 1", "count jit.known_loss.filters_effects_fallback 1",
        "count jit.known_loss.layout_mode_normalized 1"]
