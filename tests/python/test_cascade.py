"""The cascade's matched rules (candidate index, prefilter and matcher together) against soupsieve on real pages,
and the cascaded declarations of single elements through qw-probe css-cascade."""

from pathlib import Path

import pytest

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "style"

# One selector per rule, so every rule's match set can be compared with soupsieve's.
RULES = [
    "p", "div > p", ".x > .y .z", ".x > .y > .z", ".x .z p", "#main", "#main > ul > li", "li.b", "li.a.b",
    "li:first-child", "li:last-child", "p:first-of-type", "h2:nth-of-type(2)", "li:nth-child(odd)",
    "li:nth-child(3n+1)", "li:nth-last-child(2)", "li:nth-child(odd of .b)", "li.a + li.b", "li.a ~ li.b",
    "h2 + p", "h2 ~ p.note", "[data-kind]", "[data-kind|=alpha]", "[data-kind*=ha-]", "[title='X:Y' i]",
    "p:not(.note)", "li:is(.a, .c)", "li:where(.b)", "div:has(> p)", "ul:has(li.c)", "li:has(+ li.c)", ":root",
    "body > *", "*", "tr > td:first-child", "p:lang(fr)", "section > :nth-child(2)",
    "div.y div.y div.z > p:first-child", "html body div p", "body > div p.note", "ul li:not(:first-child)",
]

# Documented deviations: selectors our cascade and soupsieve read differently on purpose, with the reason.
DEVIATIONS = {
    # Rules written for a pseudo-element apply to the generated box, never to the element itself; soupsieve
    # does not support pseudo-elements at all.
    "p::before": "pseudo-element",
}


def _elements(bs4, html):
    soup = bs4.BeautifulSoup(html, "html5lib")
    elements = soup.find_all(True)
    return soup, {id(e): i for i, e in enumerate(elements)}


def _cascade_matches(probe, html_path, css_path):
    done = probe("css-cascade-matches", html_path, css_path)
    matched = {}
    for line in done.stdout.decode().splitlines():
        index, selector = line.split("\t", 1)
        matched.setdefault(selector, set()).add(int(index))
    return matched


def _pages():
    pages = [FIXTURES / "match_page.html"]
    pages += sorted((FIXTURES / "cascade").glob("*.html"))
    return pages


@pytest.mark.parametrize("page", _pages(), ids=lambda p: p.name)
def test_cascade_match_sets_agree_with_soupsieve(probe, tmp_path, page):
    bs4 = pytest.importorskip("bs4")
    pytest.importorskip("soupsieve")
    pytest.importorskip("html5lib")
    css = tmp_path / "rules.css"
    css.write_text("".join("%s { width: 1px }\n" % r for r in RULES + list(DEVIATIONS)), encoding="utf-8")
    soup, index = _elements(bs4, page.read_text(encoding="utf-8"))
    ours = _cascade_matches(probe, page, css)
    for rule in RULES:
        expected = {index[id(e)] for e in soup.select(rule)}
        assert ours.get(rule, set()) == expected, rule
    for rule in DEVIATIONS:
        assert rule not in ours, rule


def test_cascaded_declarations_of_one_element(probe, tmp_path):
    html = tmp_path / "a.html"
    html.write_text(
        "<!DOCTYPE html><html><body><div style='--Brand: green'>"
        "<table><tr><td id=t style='color: var(--Brand); margin: var(--m, 2px) 0'>x</td></tr></table>"
        "</div></body></html>",
        encoding="utf-8",
    )
    css = tmp_path / "a.css"
    css.write_text("* { padding: 0 } td { width: var(--missing) }", encoding="utf-8")
    agent = tmp_path / "ua.css"
    agent.write_text("td { padding: 1px; font-weight: bold }", encoding="utf-8")
    out = probe("css-cascade", html, css, "#t", agent).stdout.decode().splitlines()
    blocks = [line.split()[1] for line in out if line.startswith("block ")]
    assert blocks == ["user-agent", "author", "author", "inline"]
    assert "  padding-top=0pt" in out  # author * beats the built-in td rule
    assert "  color=rgba(0,0.5019608,0,1)" in out
    assert "  margin-top=1.5pt" in out
    assert "  width=initial" in out
    assert "custom --Brand=green" in out
    assert "unresolved var(--missing)" in out
    assert out[-1] == "font-weight-from-author no"
    assert probe("css-cascade", html, css, "#t::before").stdout == b"no box\n"
    assert probe("css-cascade", html, css, "#none").stdout == b"no element\n"
