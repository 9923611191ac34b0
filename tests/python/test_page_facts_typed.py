"""Page facts travel as typed commands: no stage writes a page's size, boxes, extents or running content as
marker text and parses it back. The scan below keeps it so: outside the PDF writer (src/pdf), the printed keys of
page facts appear only where facts are printed (src/core/page_fact.*) and where they are defined
(src/core/meta_keys.h), and the text parsers of the old markers are gone."""

import re
import shutil
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

# The printed keys of page facts, as constants and as texts.
FACT_KEYS = [
    "kPageSizeMarker", "kPagePresentationMarker", "kBboxMarker", "kHtmlPageAreaMarker", "kScrollableTopMarker",
    "kScrollableRightMarker", "kScrollableBottomMarker", "kRunningElementMarkerPrefix", "kNamedStringMarkerPrefix",
    "__qw_page_size", "__qw_page_presentation", "__qw_bbox", "__qw_html_page_area", "__qw_html_scrollable_",
    "__qw_running_element", "__qw_named_string",
]
# Where a key may appear: its definition, the printer, and the two places that key an element's named strings
# among its owner pairs before they leave as typed facts.
ALLOWED = {
    "src/core/meta_keys.h": set(FACT_KEYS),
    "src/core/page_fact.h": set(FACT_KEYS),
    "src/core/page_fact.cpp": set(FACT_KEYS),
    "src/story/story.cpp": {"kNamedStringMarkerPrefix"},
    "src/story/story.h": {"kNamedStringMarkerPrefix"},
    "src/flowable/meta_flowable.h": {"kNamedStringMarkerPrefix"},
    "src/flowable/meta_flowable.cpp": {"kNamedStringMarkerPrefix"},
}
# Helpers that read numbers back out of marker text; none may exist again.
PARSERS = ["parse_marker_integer", "find_page_size_marker", "parse_milli_list"]


def scan(root):
    """The (file, line number, name) of every use the rules forbid, sorted."""
    found = []
    pattern = re.compile("|".join(re.escape(name) for name in FACT_KEYS + PARSERS))
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.relative_to(root).parts[1] == "pdf":
            continue
        rel = path.relative_to(root).as_posix()
        allowed = ALLOWED.get(rel, set())
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for match in pattern.finditer(line):
                if match.group(0) not in allowed:
                    found.append((rel, number, match.group(0)))
    tools = root / "tools" / "qw_probe"
    for path in sorted(tools.glob("*.cpp")) if tools.is_dir() else []:
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for name in PARSERS:
                if name in line:
                    found.append((path.relative_to(root).as_posix(), number, name))
    return found


def test_no_page_fact_is_parsed_back_from_marker_text():
    assert scan(ROOT) == []


@pytest.mark.parametrize(
    "victim, line, name",
    [
        # A stage reading a box back out of a marker's text.
        ("src/engine/plan_geometry.cpp", 'bool is_box(std::string_view k) { return k == core::kBboxMarker; }',
         "kBboxMarker"),
        # A text key spelt out instead of the constant.
        ("src/paginate/running_content.cpp", 'constexpr const char* kOld = "__qw_named_string:";', "__qw_named_string"),
        # The old number parser coming back.
        ("src/core/document.h", "std::optional<std::int64_t> parse_marker_integer(std::string_view text);",
         "parse_marker_integer"),
    ],
)
def test_the_scan_catches_a_parse_back(tmp_path, victim, line, name):
    shutil.copytree(ROOT / "src", tmp_path / "src")
    target = tmp_path / victim
    target.write_text(target.read_text(encoding="utf-8") + "\n" + line + "\n", encoding="utf-8")
    found = scan(tmp_path)
    assert [(f, n) for f, _, n in found] == [(victim, name)]
