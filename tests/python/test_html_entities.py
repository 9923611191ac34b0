"""Character references in text against Python's html.unescape, which follows the same HTML rules (longest
matching name, legacy names without a semicolon, the windows-1252 table for numeric references)."""

import html
import html.entities

import pytest


def body_text(probe, markup):
    out = probe("html-tree", input=markup.encode()).stdout.decode()
    lines = out.split("\n|     ")
    text = [line for line in lines if line.startswith('"')]
    assert len(text) == 1, out
    return text[0][1 : text[0].rindex('"')]


def test_every_named_reference(probe):
    names = sorted(html.entities.html5)
    assert len(names) == 2231
    # "|" after each reference: a legacy name is followed by neither a letter nor a digit.
    markup = "".join(f"&{name}|" for name in names)
    assert body_text(probe, markup) == html.unescape(markup)


@pytest.mark.parametrize(
    "text",
    ["&notit; &notin; &copyx &ampx &#65;&#x41;&#X41 &#128;&#x81;&#0;&#xD800;&#x110000;&#99999999999999999999;",
     "a&b &#; &#x; &#xg; &Amp; &hellip &hellip; &NotEqualTilde; &fjlig;", "&" + "a" * 40 + ";"],
)
def test_text_matches_unescape(probe, text):
    assert body_text(probe, text) == html.unescape(text).replace("\x00", "\ufffd")
