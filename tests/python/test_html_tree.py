"""The HTML parser's trees, dumped by `qw-probe html-tree` in the html5lib test format.

Where the parser's simplified tree builder agrees with the HTML standard, html5lib is the judge; where it
differs by design (no adoption agency, no formatting markers, no quirks, skipped template contents, ...), the
expected trees are written out here.
"""

import textwrap

import pytest

SVG = "http://www.w3.org/2000/svg"
MATHML = "http://www.w3.org/1998/Math/MathML"


def tree(probe, html):
    return probe("html-tree", input=html.encode()).stdout.decode()


def html5lib_tree(html):
    html5lib = pytest.importorskip("html5lib")
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"))
    document = parser.parse(html)
    document.normalize()  # html5lib leaves adjacent text nodes unmerged
    lines = []

    def walk(node, depth):
        pad = "| " + "  " * depth
        if node.nodeType == node.DOCUMENT_TYPE_NODE:
            lines.append(f"{pad}<!DOCTYPE {node.name}>")
        elif node.nodeType == node.TEXT_NODE:
            lines.append(f'{pad}"{node.data}"')
        elif node.nodeType == node.COMMENT_NODE:
            lines.append(f"{pad}<!-- {node.data} -->")
        elif node.nodeType == node.ELEMENT_NODE:
            prefix = {SVG: "svg ", MATHML: "math "}.get(node.namespaceURI, "")
            lines.append(f"{pad}<{prefix}{node.localName}>")
            for name, value in sorted(node.attributes.items()):
                lines.append(f'{pad}  {name}="{value}"')
        for child in node.childNodes:
            walk(child, depth + 1)

    for child in document.childNodes:
        walk(child, 0)
    return "\n".join(lines) + "\n"


# Inputs on which the simplified tree builder and the HTML standard agree.
AGREEING = [
    "",
    "a < b",
    "<p>a<p>b",
    "<div id=a id=b CLASS=c></div>",
    "<a href=x/>t</a><br/>",
    "<script>if (a<b) x = '</scr' + 'ipt>';</script>after",
    "<title>a &amp; b</title><style>a &amp; b</style>",
    "<textarea>\nx</textarea>",
    "<!doctype html><p>x",
    "<!DoCtYpE HTML><p>x",
    "<h2>a</h3>b",
    "a</br>b",
    "<select><div>x</div><option>a<option>b</select>",
    "<select><option>a<input>",
    "<ul><li>a<li>b</ul>",
    "<ul><li>a<ul><li>b</ul></ul>",
    "<dl><dd>a<dt>b</dl>",
    "<h1>a<h2>b",
    "<table><td>x</table>",
    "<table><td>a<td>b</table>",
    "<table><col><col></table>",
    "<table><div>x</div></table>",
    "<table><input type=HIDDEN></table>",
    "<table><tr><td><table><td>x</table></table>",
    "<b><i>x</b>y</i>",
    "<a>1<a>2",
    "<nobr>1<nobr>2",
    "<button>1<button>2",
    "<p><div>x</div>",
    "<svg><lineargradient viewbox='0 0 1 1'><foo/></lineargradient></svg>",
    "<svg><font>x</font></svg>",
    "<svg><font color=red>x</font></svg>",
    "<svg><div>x</div></svg>",
    "<svg><foreignObject><div>x</div></foreignObject></svg>",
    "<svg><desc><div>x</div></desc></svg>",
    "<math><mi><b>x</b></mi></math>",
    "<math><mi><mglyph></mi></math>",
    "<svg><path/><circle></circle></svg>",
    "<svg><path><circle></circle></path></svg>",
    "<svg><![CDATA[x<y]]></svg><div><![CDATA[a<b]]></div>",
    "<pre>\n\nx\ny</pre>",
    "<image src=a>",
    "<p>a&copy;b &notit; &hellip &#65;&#x41;&#128;&#x81;&#0;&#xD800;&#x110000;</p>",
    "<a title='&copy=x &copyx &copy &amp'>t</a>",
    "<frameset><frame></frameset>",
    "<html lang=en><html lang=de dir=ltr>",
    'a<1 < b',
    '</nomatch>x',
    '<p><span>a<div>b',
    '<option>a<option>b',
    '<ruby>a<rt>b<rp>c</ruby>',
    '<td>x<tr>y<caption>z',
    '<form><form id=2>x',
    '<select><option>a<select>b',
    '<p>x</p><head><title>t</title>',
    '<table><tr>x</tr></table>',
    '<table><caption>c</caption><td>d</table>',
    '<dl><dt>a<dd>b<dt>c</dl>',
    '<p>a<h2>b</h2>',
    '<div><p>a</div>b',
    '<b><p>x</b>y',
    '<textarea>&amp;\r\nx</textarea>',
    '<pre>\nx</pre><listing>\ny</listing>',
    '<xmp><b>&amp;</b></xmp>',
    '<iframe><p></iframe>',
    '<plaintext><p>x</plaintext>',
    "<svg><a xlink:href='#x'><text>t</text></a></svg>",
]


@pytest.mark.parametrize("html", AGREEING)
def test_agrees_with_html5lib(probe, html):
    assert tree(probe, html) == html5lib_tree(html)


def expect(text):
    return textwrap.dedent(text).lstrip("\n")


B = "| <html>\n|   <head>\n|   <body>\n"

# Inputs where the simplified rules give a different tree on purpose; the expected trees follow those rules.
OWN_RULES = [
    (
        # the div pops the open b; the formatting entry re-creates b inside the div and after it
        "<b>x<div>y</div>z</b>",
        """
        | <html>
        |   <head>
        |   <body>
        |     <b>
        |       "x"
        |     <div>
        |       <b>
        |         "y"
        |     <b>
        |       "z"
        """,
    ),
    (
        # a comment before any tag goes to html, after body
        "<!--c--><p>x",
        """
        | <html>
        |   <head>
        |   <body>
        |     <p>
        |       "x"
        |   <!-- c -->
        """,
    ),
    (
        # template contents never reach the tree
        "<template><p>x</p></template><p>y",
        """
        | <html>
        |   <head>
        |     <template>
        |   <body>
        |     <p>
        |       "y"
        """,
    ),
    (
        "<p>a</p><template><p>x",
        """
        | <html>
        |   <head>
        |   <body>
        |     <p>
        |       "a"
        |     <template>
        """,
    ),
    (
        # text in a table is placed before it; after a comment (which goes into the table) it joins that text
        "<table>x<!--c-->y</table>",
        """
        | <html>
        |   <head>
        |   <body>
        |     "xy"
        |     <table>
        |       <!-- c -->
        """,
    ),
    (
        # a form start tag in table context is attached and not opened
        "<table><form><tr><td>x</td></tr></form></table>",
        """
        | <html>
        |   <head>
        |   <body>
        |     <table>
        |       <form>
        |       <tbody>
        |         <tr>
        |           <td>
        |             "x"
        """,
    ),
    (
        # the end tag of form removes the form from the stack, leaving the elements above it open
        "<form><div>a</form>b",
        """
        | <html>
        |   <head>
        |   <body>
        |     <form>
        |       <div>
        |         "ab"
        """,
    ),
    (
        # a b opened before a table is re-created in a cell (no markers)
        "<b><table><td>x</table>",
        """
        | <html>
        |   <head>
        |   <body>
        |     <b>
        |     <table>
        |       <tbody>
        |         <tr>
        |           <td>
        |             <b>
        |               "x"
        """,
    ),
    (
        # dd and dt close the topmost open dd or dt, even in an outer list
        "<dl><dd><dl><dt>x",
        """
        | <html>
        |   <head>
        |   <body>
        |     <dl>
        |       <dd>
        |         <dl>
        |       <dt>
        |         "x"
        """,
    ),
    (
        # the end tag head closes everything above html; later text reopens body after the earlier content
        "<div>a</head>b",
        """
        | <html>
        |   <head>
        |   <body>
        |     <div>
        |       "a"
        |     "b"
        """,
    ),
    (
        "</head><title>t</title>",
        """
        | <html>
        |   <head>
        |     <title>
        |       "t"
        |   <body>
        """,
    ),
    (
        # a self-closing div stays open; a doctype without a name is named html
        "<!doctype><div/>x",
        """
        | <!DOCTYPE html>
        | <html>
        |   <head>
        |   <body>
        |     <div>
        |       "x"
        """,
    ),
    (
        # an unclosed quoted value takes the rest of the input
        "<a title='x>y",
        """
        | <html>
        |   <head>
        |   <body>
        |     <a>
        |       title="x>y"
        """,
    ),
    (
        # a script end tag needs white space, ">" or the end after its name
        "<script>a</script/b</scripts></SCRIPT >c",
        """
        | <html>
        |   <head>
        |     <script>
        |       "a</script/b</scripts>"
        |   <body>
        |     "c"
        """,
    ),
    (
        # frameset after real content is ignored
        "x<frameset>",
        """
        | <html>
        |   <head>
        |   <body>
        |     "x"
        """,
    ),
    (
        # CDATA in HTML content is a bogus comment ending at the first ">"
        "<div><![CDATA[a>b]]></div>",
        """
        | <html>
        |   <head>
        |   <body>
        |     <div>
        |       <!-- [CDATA[a -->
        |       "b]]>"
        """,
    ),
    (
        # MathML annotation-xml is no integration point: div breaks out of it
        "<math><annotation-xml><div>x",
        """
        | <html>
        |   <head>
        |   <body>
        |     <math math>
        |       <math annotation-xml>
        |     <div>
        |       "x"
        """,
    ),
    # an end tag p with a space after "</" closes the p; "</>" and "</ >" stay text
    ("<p>x</ p>y", B + '|     <p>\n|       "x"\n|     "y"\n'),
    ("x</>y</ >z", B + '|     "x</>y</ >z"\n'),
    # an end tag p without an open p leaves an empty p
    ("</p>x", B + '|     <p>\n|     "x"\n'),
    # the end tag body closes the div; later text goes into body after it
    ("<div>a</body>b", B + '|     <div>\n|       "a"\n|     "b"\n'),
    # table closes the p and pops the b at the top; the b comes back inside the cell
    ("<p><b>x<table><td>y</table>",
     B + '|     <p>\n|       <b>\n|         "x"\n|     <table>\n|       <tbody>\n|         <tr>\n'
     '|           <td>\n|             <b>\n|               "y"\n'),
    # svg inside a MathML text integration point is an XHTML element named svg
    ("<math><mtext><svg></svg></mtext></math>", B + "|     <math math>\n|       <math mtext>\n|         <svg>\n"),
    # svg directly inside a table is appended to the table
    ("<table><svg></svg></table>", B + "|     <table>\n|       <svg svg>\n"),
    # an SVG style reads raw text
    ("<svg><style>a<b</style></svg>", B + '|     <svg svg>\n|       <svg style>\n|         "a<b"\n'),
    # MathML and xlink attributes keep the tokenizer's (lower-cased) names
    ("<math><mi xlink:href=x definitionURL=y></mi></math>",
     B + '|     <math math>\n|       <math mi>\n|         definitionurl="y"\n|         xlink:href="x"\n'),
    # CR LF and lone CR become LF, U+0000 becomes U+FFFD, in text and in comments
    ("a\r\nb\rc\0d", B + '|     "a\nb\nc\ufffdd"\n'),
    ("<!--a\r\nb-->", B + "|   <!-- a\nb -->\n"),
    # bogus comments before any tag go into html, after body
    ("<?php x ?><!x>", B + "|   <!-- php x ? -->\n|   <!-- x -->\n"),
    # a body start tag closes the open elements and adds only missing attributes
    ("<body a=1><div><span><body b=2 a=3>x",
     "| <html>\n|   <head>\n|   <body>\n|     a=\"1\"\n|     b=\"2\"\n|     <div>\n|       <span>\n|     \"x\"\n"),
    # an SVG title reads escapable raw text, so markup inside it is text
    ("<svg><title><div>x</div></title></svg>", B + '|     <svg svg>\n|       <svg title>\n|         "<div>x</div>"\n'),
    # svg inside foreignObject (an HTML integration point) is an XHTML element
    ("<svg><foreignObject><svg></svg></foreignObject></svg>",
     B + "|     <svg svg>\n|       <svg foreignObject>\n|         <svg>\n"),
    # hr inside select closes the open option and optgroup
    ("<select><optgroup><option>a<hr>b</select>",
     B + '|     <select>\n|       <optgroup>\n|         <option>\n|           "a"\n|       <hr>\n|       "b"\n'),
    # noscript is raw text and, as a head element name, lands in head
    ("<noscript><p>x</p></noscript>",
     '| <html>\n|   <head>\n|     <noscript>\n|       "<p>x</p>"\n|   <body>\n'),
    # a block inside a pops the a at the top; its entry re-creates it inside the block and after it
    ("<a href='x'>1<div>2</div>3</a>",
     B + '|     <a>\n|       href="x"\n|       "1"\n|     <div>\n|       <a>\n|         href="x"\n|         "2"\n'
     '|     <a>\n|       href="x"\n|       "3"\n'),
]


@pytest.mark.parametrize("html,expected", OWN_RULES)
def test_own_rules(probe, html, expected):
    if expected.startswith("|"):
        assert tree(probe, html) == expected
    else:
        assert tree(probe, html) == expect(expected)


def test_unclosed_formatting_then_blocks_stays_bounded(probe):
    html = "<b>" * 10000 + "<p>x" * 10000
    out = probe("html-stats", input=html.encode()).stdout.decode().split()
    stats = dict(zip(out[::2], map(int, out[1::2])))
    # 10,000 b, 10,000 p and at most three re-created b per paragraph, within the depth bound.
    assert stats["elements"] <= 3 + 10000 + 10000 + 3 * 10000
    assert stats["depth"] <= 520


def test_deep_nesting_is_bounded(probe):
    html = "<div>" * 100000 + "x"
    out = probe("html-stats", input=html.encode()).stdout.decode().split()
    stats = dict(zip(out[::2], map(int, out[1::2])))
    assert stats["elements"] == 3 + 100000
    assert stats["depth"] <= 520


def test_distinct_unclosed_formatting_stays_linear(probe):
    # Distinct attributes defeat the identical-entry bound; the re-creation budget keeps the DOM linear in the
    # input instead of (open formatting elements) x (blocks).
    html = "".join(f"<b id={i}>" for i in range(10000)) + "<p>x" * 10000
    out = probe("html-stats", input=html.encode()).stdout.decode().split()
    stats = dict(zip(out[::2], map(int, out[1::2])))
    assert stats["elements"] <= 3 + 20000 + len(html) + 4096


def test_formatting_still_carries_over_in_ordinary_documents(probe):
    html = "<b class=x>" + "<p>t" * 3
    assert tree(probe, html).count("<b>") == 4


def _stats(done):
    assert done.returncode == 0, (done.returncode, done.stderr)
    out = done.stdout.decode().split()
    return dict(zip(out[::2], map(int, out[1::2])))


# 100,000 attributes on one tag, about 1.1 MB. Merging attributes into <html>/<body> and renaming SVG attributes
# did a linear lookup per attribute: 60 s for <body>, 47 s for <svg>. Now they take up to 0.75 s of CPU time here
# (two <html> tags); the cap of 10 s guards against the old cost, with room for a machine several times slower.
MANY_ATTRIBUTES = " ".join(f'a{i}="x"' for i in range(100_000))


@pytest.mark.parametrize("html", [
    f"<body {MANY_ATTRIBUTES}>",
    f"<body><body {MANY_ATTRIBUTES}>",
    f"<html {MANY_ATTRIBUTES}><html {MANY_ATTRIBUTES.replace('a', 'b')}>",
    f"<svg {MANY_ATTRIBUTES}>",
    f"<svg><g {MANY_ATTRIBUTES}>",
], ids=["body", "second-body", "two-html", "svg", "svg-child"])
def test_many_attributes_parse_in_bounded_time(probe_path, html):
    from bounded import run_probe_bounded

    stats = _stats(run_probe_bounded(probe_path, ["html-stats"], html.encode(), memory_mb=512, cpu_seconds=10))
    assert stats["elements"] >= 3


def test_repeated_body_attributes_first_one_wins(probe):
    html = '<body a="1" B="2"><body A="3" b="4" c="5"><html x="6"><html X="7">'
    assert tree(probe, html) == expect("""
        | <html>
        |   x="6"
        |   <head>
        |   <body>
        |     a="1"
        |     b="2"
        |     c="5"
        """)
    assert tree(probe, html) == html5lib_tree(html)


# Hostile inputs of a few MB: each parses in bounded CPU time and memory proportional to the input: at most
# HTML_MEMORY_PER_BYTE per input byte plus a constant (the probe process itself, its copies of the input and its
# output). An element or text node costs about 130 bytes with its parent's reference to it (elements share their
# name record), so the densest inputs (a node every two bytes, "<a>x" repeated) come near the bound; element-only
# inputs stay under 45 bytes per byte, ordinary documents under 20. Before: 3.3 MB of distinct unclosed <b id=N>
# then <p> built 3.7 million elements in 1.64 GB and 18 s; 200,000 nested <div> (1 MB) scanned the 512 open
# elements per tag; a million <i> took 11 s; nodes of 170 bytes put "<a>x" at about 100 bytes per input byte.
HOSTILE_HTML = {
    "distinct-formatting-then-blocks": "".join(f"<b id={i}>" for i in range(300_000)) + "<p>x" * 100_000,
    "few-formatting-then-many-blocks": "".join(f"<b id={i}>" for i in range(64)) + "<p>" * 1_000_000,
    "nested-divs": "<div>" * 200_000,
    "nested-formatting": "<i>" * 1_000_000,
    "paragraphs": "<p>" * 1_000_000,
    "table-then-divs": "<table><tr><td>" + "<div>" * 200_000 + "<td>" * 100_000,
    "select-then-options": "<select>" + "<div>" * 600 + "<option>" * 300_000,
    "anchors": "".join(f"<b id={i}>" for i in range(64)) + "<a>x" * 300_000,
    "end-tags": "<div>" * 600 + "</b></i></table></span>" * 100_000,
    "many-attributes": "<p " + " ".join(f"a{i}" for i in range(500_000)) + ">",
}
HTML_MEMORY_PER_BYTE = 64
HTML_MEMORY_CONSTANT = 32 << 20
# A runaway guard: the costliest of these takes about 1.2 s of CPU time here with every other core busy, and the cap
# sits well above that on a slower machine. The old costs were 11 s and 18 s, too near a cap with room for a slower
# machine; test_hostile_html_cost_grows_linearly catches those by growth.
HOSTILE_HTML_CPU_SECONDS = 20


@pytest.mark.parametrize("name", list(HOSTILE_HTML))
def test_hostile_html_parses_in_bounded_time_and_memory(probe_path, name):
    from bounded import probe_peak

    html = HOSTILE_HTML[name].encode()
    status, out, peak = probe_peak(probe_path, ["html-stats"], html, cpu_seconds=HOSTILE_HTML_CPU_SECONDS)
    assert status == 0, f"html-stats exited {status} (SIGXCPU is -24)"
    assert b"elements" in out
    assert peak <= HTML_MEMORY_PER_BYTE * len(html) + HTML_MEMORY_CONSTANT, (peak >> 20, len(html) >> 20)


# Inputs whose cost grew faster than their size: built at a quarter and at the full size of HOSTILE_HTML, the CPU
# time of the parse grows about fourfold (a quadratic parse sixteenfold). Each size is parsed twice and its
# faster run kept.
GROWING_HTML = {
    "nested-formatting": lambda n: "<i>" * n,
    "paragraphs": lambda n: "<p>" * n,
    "distinct-formatting-then-blocks":
        lambda n: "".join(f"<b id={i}>" for i in range(n * 3 // 10)) + "<p>x" * (n // 10),
}


@pytest.mark.parametrize("name", list(GROWING_HTML))
def test_hostile_html_cost_grows_linearly(probe_path, name):
    from bounded import probe_cpu_seconds

    def cost(n):
        return min(probe_cpu_seconds(probe_path, ["html-stats"], GROWING_HTML[name](n).encode(),
                                     cpu_seconds=HOSTILE_HTML_CPU_SECONDS) for _ in range(2))

    small, large = cost(250_000), cost(1_000_000)
    assert large <= 8 * max(small, 0.02), (small, large)
