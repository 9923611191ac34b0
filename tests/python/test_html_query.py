"""The DOM query subset against soupsieve (on html5lib's tree of documents where both parsers agree), and the
subset's own error messages."""

import pytest

DOCUMENT = """<!doctype html><html lang=en><head><title id=t>T</title></head><body id=b>
<div id=main class="a b"><p id=p1 lang=en title=x>1</p><p id=p2 lang=en-GB class=b>2</p>
<span id=s1 lang=english type=text data-x="a,b">3</span><a id=l1 href=u.html rel="next prev">4</a></div>
<ul id=u><li id=i1 class=b>one</li><li id=i2>two</li><li id=i3 title="x y">three</li></ul>
<table id=tb><tbody id=tbd><tr id=r1><td id=c1>a</td><td id=c2 class=a>b</td></tr></tbody></table>
</body></html>"""

SELECTORS = [
    "*", "p", "P", "#main", ".a", ".a.b", ".b", "div > p", "div p", "p + p", "p ~ span", "li + li", "li ~ li",
    "body > div > a", "html td", "tr > td.a", "[lang]", "[lang=en]", "[lang|=en]", "[lang^=en]", "[lang$=GB]",
    "[lang*=ngl]", "[rel~=prev]", "[title~=y]", "[class~=b]", "[data-x='a,b'], li", "ul > li:not-supported",
    "a[href$='.html']", "ul li, table td", "#u > li#i2 ~ li", "table tr td + td", "head > title",
]


def ours(probe, selector):
    done = probe("html-query", selector, input=DOCUMENT.encode(), check=False)
    if done.returncode != 0:
        return None
    return done.stdout.decode().splitlines()


def soupsieve(selector):
    bs4 = pytest.importorskip("bs4")
    pytest.importorskip("soupsieve")
    soup = bs4.BeautifulSoup(DOCUMENT, "html5lib")
    try:
        found = soup.select(selector)
    except Exception:
        return None
    return [tag.name + (f"#{tag['id']}" if tag.has_attr("id") else "") for tag in found]


@pytest.mark.parametrize("selector", [s for s in SELECTORS if ":" not in s])
def test_matches_soupsieve(probe, selector):
    expected = soupsieve(selector)
    assert expected is not None
    assert ours(probe, selector) == expected


@pytest.mark.parametrize(
    "selector,message",
    [
        ("", "empty selector"),
        ("ul > li:first-child", "pseudo-classes are outside QuireWell's DOM query subset"),
        ("a >", "incomplete selector"),
        ("> a", "misplaced selector combinator"),
        ("[=x]", "attribute selector has no name"),
        ("a.", "empty id or class selector"),
        ("[x]div", "invalid compound selector"),
    ],
)
def test_errors(probe, selector, message):
    done = probe("html-query", selector, input=DOCUMENT.encode(), check=False)
    assert done.returncode != 0
    assert done.stderr.decode().strip() == "qw-probe: " + message


def test_case_rules_differ_from_css_on_purpose(probe):
    # Attribute values compare case-sensitively; tag names ignore case.
    assert ours(probe, "[lang=EN]") == []
    assert ours(probe, "TITLE") == ["title#t"]


# Backtracking made ".z div div div" (with no .z) on a 512-deep page run past 60 s. Each element and compound is now decided
# once, so these take well under a second of CPU time, with the results soupsieve gives (the page stays within
# the depth bound, so both trees agree).
DEEP_PAGE = ('<div class="y">' + "<div>" * 500 + "<p>x</p>" + "<span></span>" * 300
             + "<div><i></i></div><div><b></b></div>" * 50)


@pytest.mark.parametrize("selector", [".z div div div", ".z div div div div", ".y div div div", "div div div div div p",
                                      ".z > div div ~ span", ".q ~ span ~ span", ".q ~ span ~ span ~ span",
                                      "div * div + div b", "div span ~ span ~ span", "div div ~ div > b"])
def test_deep_pages_match_in_bounded_time(probe_path, selector):
    bs4 = pytest.importorskip("bs4")
    pytest.importorskip("html5lib")
    from bounded import probe_peak

    status, out, _ = probe_peak(probe_path, ["html-query", selector], DEEP_PAGE.encode(), cpu_seconds=2)
    assert status == 0, f"html-query exited {status} (SIGXCPU is -24)"
    expected = [tag.name for tag in bs4.BeautifulSoup(DEEP_PAGE, "html5lib").select(selector)]
    assert out.decode().splitlines() == expected
