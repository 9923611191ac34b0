"""The XML parser against expat (through xml.dom.minidom): trees of well-formed documents agree, and the
documents expat rejects are rejected too. Each text run and CDATA section is its own item on both sides."""

import xml.dom.minidom

import pytest


def ours(probe, text):
    done = probe("xml-tree", input=text.encode(), check=False)
    if done.returncode != 0:
        return None
    return done.stdout.decode()


def expat(text):
    try:
        document = xml.dom.minidom.parseString(text.encode())
    except Exception:
        return None
    document.normalize()  # expat may split one text run into several nodes
    lines = []

    def walk(node, depth):
        pad = "| " + "  " * depth
        if node.nodeType in (node.TEXT_NODE, node.CDATA_SECTION_NODE):
            lines.append(f'{pad}"{node.data}"')
        elif node.nodeType == node.ELEMENT_NODE:
            lines.append(f"{pad}<{node.tagName}>")
            for name, value in sorted(node.attributes.items()):
                lines.append(f'{pad}  {name}="{value}"')
            for child in node.childNodes:
                walk(child, depth + 1)

    walk(document.documentElement, 0)
    return "\n".join(lines) + "\n"


WELL_FORMED = [
    "<a/>",
    "<?xml version='1.0' encoding='UTF-8'?>\n<svg xmlns='http://www.w3.org/2000/svg' width=\"10\"><rect x='1'/></svg>\n",
    "<a b='&lt;&gt;&amp;&apos;&quot;' c=\"&#65;&#x42;\">t&#x20AC;<![CDATA[<raw>&amp;]]>u</a>",
    "<x:Root xmlns:x='urn:a'><x:item>1</x:item><!-- c --><?pi data?></x:Root>",
    "<a>\n  <b/>\n  <c>d</c>\n</a>",
    "<\u00e9l\u0663 \u4e2d=''>\u00fc</\u00e9l\u0663>",
    "<!DOCTYPE a [ <!ELEMENT a ANY> ]><a/>",
]


@pytest.mark.parametrize("text", WELL_FORMED)
def test_trees_agree_with_expat(probe, text):
    expected = expat(text)
    assert expected is not None
    assert ours(probe, text) == expected


MALFORMED = [
    "",
    "<a>",
    "<a/><b/>",
    "<a/>x",
    "<a><b></a>",
    "<a x='1'y='2'/>",
    "<a x=1/>",
    "<a x='1' x='2'/>",
    "<a x='a<b'/>",
    "<a>&nbsp;</a>",
    "<a>&amp</a>",
    "<a>&#0;</a>",
    "<a>x]]>y</a>",
    "<!-- a -- b --><a/>",
]


@pytest.mark.parametrize("text", MALFORMED)
def test_rejects_what_expat_rejects(probe, text):
    assert expat(text) is None
    assert ours(probe, text) is None


def test_error_text_and_offset(probe):
    done = probe("xml-tree", input=b"<a><b></a>", check=False)
    assert done.returncode != 0
    assert b"end tag does not match start tag at byte 10" in done.stderr
