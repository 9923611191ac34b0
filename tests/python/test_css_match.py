"""Selector matching against soupsieve on documents where our DOM and html5lib's tree agree."""

from pathlib import Path

import pytest

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "style"

SELECTORS = [
    "p",
    "div > p",
    ".x > .y .z",
    ".x > .y > .z",
    ".x .z p",
    "#main",
    "#main > ul > li",
    "li.b",
    "li.a.b",
    "li:first-child",
    "li:last-child",
    "li:only-child",
    "p:first-of-type",
    "p:last-of-type",
    "h2:nth-of-type(2)",
    "li:nth-child(odd)",
    "li:nth-child(even)",
    "li:nth-child(3n+1)",
    "li:nth-child(-n+3)",
    "li:nth-last-child(2)",
    "p:nth-last-of-type(1)",
    "footer p:nth-child(2n+3)",
    "li:nth-child(odd of .b)",
    "li:nth-child(2 of :not(.a))",
    "li.a + li.b",
    "li.a ~ li.b",
    ".a + .b ~ .c",
    "h2 + p",
    "h2 ~ p",
    "h2 ~ p.note",
    "[data-kind]",
    "[data-kind~=beta]",
    "[data-kind|=alpha]",
    "[data-kind^=al]",
    "[data-kind$=x]",
    "[data-kind*=ha-]",
    'a[href^="http:"]',
    'a[href$=".pdf"]',
    "[title='x:y']",
    "[title='X:Y' i]",
    "p:not(.note)",
    "li:not(.a, .b)",
    "li:is(.a, .c)",
    "li:where(.b)",
    "div:has(> p)",
    "ul:has(li.c)",
    "li:has(+ li.c)",
    "h2:has(~ p.note)",
    ":root",
    "body > *",
    "*",
    "td.num",
    "tr > td:first-child",
    "p:lang(fr)",
    "a:lang(fr-ca)",
    "section > :nth-child(2)",
    "div.y div.y div.z > p:first-child",
    "P.NOTE",
]


@pytest.fixture(scope="module")
def page():
    bs4 = pytest.importorskip("bs4")
    pytest.importorskip("soupsieve")
    pytest.importorskip("html5lib")
    path = FIXTURES / "match_page.html"
    soup = bs4.BeautifulSoup(path.read_text(encoding="utf-8"), "html5lib")
    elements = soup.find_all(True)
    return path, soup, {id(e): i for i, e in enumerate(elements)}, len(elements)


def _ours(probe, path, selector):
    done = probe("css-match", path, selector)
    return [int(line) for line in done.stdout.decode().split()]


def test_trees_agree(probe, page):
    path, _, _, count = page
    assert _ours(probe, path, "*") == list(range(count))


@pytest.mark.parametrize("selector", SELECTORS)
def test_matches_soupsieve(probe, page, selector):
    path, soup, index, _ = page
    expected = sorted(index[id(e)] for e in soup.select(selector.lower() if selector == "P.NOTE" else selector))
    assert _ours(probe, path, selector) == expected


@pytest.mark.parametrize("selector", ["[=x]", ":", "", "p, [=y]"])
def test_invalid_selector_exits_1(probe, page, selector):
    path = page[0]
    done = probe("css-match", path, selector, check=False)
    assert done.returncode == 1
    assert b"invalid selector" in done.stderr
