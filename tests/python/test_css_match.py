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
    # Complex selectors as arguments: each is matched whole, with its ancestors and siblings.
    "p:not(div > p)",
    "li:is(ul > .a, #main .c)",
    ":where(.x > .y) .z",
    "li:not(.a ~ li)",
    "p:is(h2 + p)",
    ":is(footer, section) :not(li:first-child + li)",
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


def _random_document(rng):
    # Only nestings on which the HTML tree-construction rules leave every element where it was written, so our
    # DOM and html5lib's agree: lists hold list items, list items and phrasing elements hold text-level content.
    containers = ["div", "section"]
    leaves = ["p", "span", "em"]
    classes = ["a", "b", "c", "d"]
    parts = []

    def attrs():
        out = ""
        chosen = [c for c in classes if rng.random() < 0.3]
        if chosen:
            out += ' class="%s"' % " ".join(chosen)
        if rng.random() < 0.1:
            out += ' id="i%d"' % rng.randrange(5)
        if rng.random() < 0.2:
            out += ' data-k="%s"' % rng.choice(["x", "x-y", "y z"])
        return out

    def leaf(tag):
        inner = "<span%s>t</span>" % attrs() if tag != "p" and rng.random() < 0.3 else "t"
        parts.append("<%s%s>%s</%s>" % (tag, attrs(), inner, tag))

    def element(depth):
        kind = rng.random()
        if depth >= 5 or kind < 0.35:
            leaf(rng.choice(leaves))
        elif kind < 0.5:
            parts.append("<ul%s>" % attrs())
            for _ in range(rng.randrange(0, 5)):
                parts.append("<li%s>" % attrs())
                if rng.random() < 0.5:
                    leaf(rng.choice(["span", "em"]))
                parts.append("</li>")
            parts.append("</ul>")
        else:
            tag = rng.choice(containers)
            parts.append("<%s%s>" % (tag, attrs()))
            for _ in range(rng.randrange(0, 4)):
                element(depth + 1)
            parts.append("</%s>" % tag)

    for _ in range(4):
        element(0)
    return "<!DOCTYPE html><html><head></head><body>%s</body></html>" % "".join(parts)


def _random_selector(rng):
    def compound():
        out = rng.choice(["", "div", "p", "span", "section", "li", "*"])
        for _ in range(rng.randrange(0, 3)):
            out += rng.choice([".a", ".b", ".c", "#i1", "[data-k]", "[data-k|=x]", "[data-k~=z]", ":first-child",
                               ":last-child", ":nth-child(2n+1)", ":nth-of-type(2)", ":not(.a)", ":is(.b, .c)",
                               ":not(.a > *)", ":is(div .b, .c + *)", ":where(section > .d)",
                               ":only-child", ":nth-last-child(-n+2)", ":has(> .a)"])
        return out or "*"

    sel = compound()
    for _ in range(rng.randrange(0, 4)):
        sel += rng.choice([" ", " > ", " + ", " ~ "]) + compound()
    return sel


@pytest.mark.parametrize("seed", range(8))
def test_random_documents_match_soupsieve(probe, tmp_path, seed):
    import random

    bs4 = pytest.importorskip("bs4")
    pytest.importorskip("html5lib")
    rng = random.Random(seed)
    html = _random_document(rng)
    path = tmp_path / "doc.html"
    path.write_text(html, encoding="utf-8")
    soup = bs4.BeautifulSoup(html, "html5lib")
    elements = soup.find_all(True)
    index = {id(e): i for i, e in enumerate(elements)}
    for parent in ("body", "div", "section", "ul", "li", "p", "span", "em"):
        expected_children = sorted(index[id(e)] for e in soup.select(parent + " > *"))
        assert _ours(probe, path, parent + " > *") == expected_children, "the trees differ"
    for _ in range(25):
        selector = _random_selector(rng)
        expected = sorted(index[id(e)] for e in soup.select(selector))
        assert _ours(probe, path, selector) == expected, selector


@pytest.mark.parametrize("selector", [":has(:has(a))", "div:has(p:has(a))", ":has(> :is(:has(a)))",
                                      "a:has(:not(:has(b)))", "p, :has(:has(:has(a)))"])
def test_has_nested_in_has_is_invalid(probe, page, selector):
    # CSS does not allow :has() inside :has(): the selector is invalid, so its rule is dropped.
    done = probe("css-match", page[0], selector, check=False)
    assert done.returncode == 1 and b"invalid selector" in done.stderr


def test_has_nested_in_has_costs_nothing_on_a_deep_page(probe_path, tmp_path):
    # Three levels of :has() on a 512-deep page took 31 s, four ran for minutes; the selector is now refused at
    # once, and one level of :has() alone stays fast.
    from bounded import probe_peak

    page = tmp_path / "deep.html"
    page.write_text("<div>" * 600 + "<a>x</a>")
    for selector, status in [(":has(:has(:has(a)))", 1), (":has(:has(:has(:has(a))))", 1), ("div:has(a)", 0)]:
        done, out, _ = probe_peak(probe_path, ["css-match", page, selector], b"", cpu_seconds=2)
        assert done == status, (selector, done)
        if status == 0:
            assert len(out.split()) == 510  # the 510 open divs above the link (the rest sit at the depth bound)
