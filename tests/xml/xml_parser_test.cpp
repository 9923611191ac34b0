/*
 * Runs short documents through the XML parser and checks either the exact error with its byte
 * offset or the resulting document. A parsed document keeps its elements in one flat list;
 * children and parents refer to each other by index into it, and an element's content holds text
 * pieces and child references in source order. The lookup helpers take the document and such an
 * index. Success has to be checked before the value or the error is read.
 */
#include "xml/xml_parser.h"

#include <gtest/gtest.h>

namespace quirewell::xml {
namespace {

// The offset depends on the kind of error. Bad characters and references point at the offending
// byte, the latter at the ampersand; unclosed constructs point at the end of input or at the start
// of their body; structural errors point just past what was read. In "<a><b></a>" the mismatch is
// known after the whole end tag, hence 10.
TEST(XmlParser, ErrorsWithOffsets) {
    struct Case {
        std::string_view input;
        std::string_view message;
        std::size_t offset;
    };
    // A surrogate such as D800 or a number beyond 32 bits is an invalid reference, while 0 and
    // FFFE decode first and are then refused as forbidden. Only a lower-case x introduces
    // hexadecimal. Entities declared inside a DOCTYPE are not registered, so using one is still an
    // unknown reference.
    const Case cases[] = {
        {"", "document has no root element", 0},
        {"  ", "document has no root element", 2},
        {"<a>", "unclosed element", 3},
        {"<a/><b/>", "document has more than one root element", 6},
        {"<a/>x", "text is not allowed outside the root element", 5},
        {"<a><b></a>", "end tag does not match start tag", 10},
        {"<a></a></a>", "end tag has no matching start tag", 11},
        {"</ a>", "invalid first character in XML name", 2},
        {"<a x='1'y='2'/>", "attributes must be separated by whitespace", 8},
        {"<a x=1/>", "attribute value must be quoted", 5},
        {"<a x='1' x='2'/>", "duplicate attribute", 10},
        {"<a x='a<b'/>", "'<' is not valid in an attribute value", 7},
        {"<a x='ab", "unterminated attribute value", 8},
        {"<a x />", "expected '=' after attribute name", 5},
        {"<a t='&#0;'/>", "character reference resolves to a forbidden XML character", 6},
        {"<a t='&#xFFFE;'/>", "character reference resolves to a forbidden XML character", 6},
        {"<a t='&#xD800;'/>", "invalid hexadecimal character reference", 6},
        {"<a t='&#x;'/>", "invalid hexadecimal character reference", 6},
        {"<a t='&#x100000000;'/>", "invalid hexadecimal character reference", 6},
        {"<a t='&#X41;'/>", "invalid decimal character reference", 6},
        {"<a>&nbsp;</a>", "unknown entity reference", 3},
        {"<a>&;</a>", "unknown entity reference", 3},
        {"<a>x &amp</a>", "unterminated entity reference", 5},
        {"<!DOCTYPE svg [ <!ENTITY e 'x'> ]><svg>&e;</svg>", "unknown entity reference", 39},
        {"<!doctype html><a/>", "unsupported declaration", 0},
        {"<a/><!DOCTYPE a>", "DOCTYPE must precede the root element", 4},
        {"<!DOCTYPE a [ ", "unterminated DOCTYPE", 14},
        {"<!-- a -- b --><a/>", "'--' is not valid inside an XML comment", 4},
        {"<a><!-- x", "unterminated comment", 7},
        {"<a><![CDATA[x", "unterminated CDATA section", 12},
        {"<![CDATA[x]]><a/>", "CDATA is not allowed outside the root element", 0},
        {"<?xml version='1.0'", "unterminated processing instruction", 2},
        {"<a>x]]>y</a>", "']]>' is only valid as a CDATA terminator", 8},
        {"<a></a >x", "text is not allowed outside the root element", 9},
        {"<a></a x>", "expected '>' after end tag", 7},
        {"<", "expected XML name", 1},
        {"<1/>", "invalid first character in XML name", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = parse_xml(c.input);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().offset, c.offset);
    }
}

TEST(XmlParser, AcceptsProlog) {
    // A leading byte order mark, trailing whitespace and comments around the root add no elements.
    // The second DOCTYPE shows that a quoted '>' inside the internal subset does not end the
    // declaration.
    for (std::string_view input : {"<a/>", "<a/>\n  ", "<?xml version='1.0'?>\n<a/>\n<!-- end -->",
                                   "\xEF\xBB\xBF<a/>", "<!DOCTYPE a><!DOCTYPE b [ <!x '>' ] ><a/>"}) {
        SCOPED_TRACE(input);
        auto result = parse_xml(input);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result.value().elements.size(), 1u);
    }
}

TEST(XmlParser, MixedContentAndReferences) {
    // The attribute decodes to A, A, < and B; a plus sign in a decimal reference is accepted.
    // CDATA text is taken literally, so its "&amp;" stays as written.
    auto result = parse_xml("<a t='&#x41;&#65;&lt;&#+66;'>x<![CDATA[<y>&amp;]]>z<b/></a>");
    ASSERT_TRUE(result.ok());
    const XmlElement& a = result.value().elements[0];
    EXPECT_EQ(a.attributes[0].second, "AA<B");
    // The CDATA section stays a separate piece and is not merged with "x" or "z", which gives
    // three texts and one child.
    ASSERT_EQ(a.content.size(), 4u);
    EXPECT_EQ(std::get<XmlText>(a.content[0]).text, "x");
    EXPECT_EQ(std::get<XmlText>(a.content[1]).text, "<y>&amp;");
    EXPECT_EQ(std::get<XmlText>(a.content[2]).text, "z");
    EXPECT_EQ(std::get<XmlChild>(a.content[3]).index, 1u);
    // The element's own text is just its first text piece, not the joined content.
    EXPECT_EQ(a.text, std::optional<std::string>("x"));

    auto spaced = parse_xml("<a>\n  <b/>\n</a>");
    ASSERT_TRUE(spaced.ok());
    const XmlElement& s = spaced.value().elements[0];
    // Whitespace between tags is kept as text, so the child sits at position 1 between two pieces.
    ASSERT_EQ(s.content.size(), 3u);
    EXPECT_EQ(std::get<XmlText>(s.content[0]).text, "\n  ");
    EXPECT_EQ(std::get<XmlText>(s.content[2]).text, "\n");
    EXPECT_EQ(s.text, std::optional<std::string>("\n  "));
    EXPECT_EQ(spaced.value().elements[1].parent, std::optional<std::uint32_t>(0));
}

TEST(XmlParser, NamesUseUnicodeLettersAndNumbers) {
    // A digit from another script is allowed after the first character of a name, and an attribute
    // name may be non-Latin too.
    EXPECT_TRUE(parse_xml("<\xC3\xA9l\xD9\xA3 \xE4\xB8\xAD=''/>").ok());   // é, Arabic-Indic digit, CJK
    EXPECT_FALSE(parse_xml("<\xD9\xA3/>").ok());                          // a digit cannot start a name
    EXPECT_FALSE(parse_xml("<a\xFF/>").ok());                             // invalid UTF-8 ends the name
}

TEST(XmlParser, NamespaceTestAndAttributeLookup) {
    // The xlink prefix is never declared, yet parsing succeeds: an unbound prefix is no parse
    // error.
    auto result = parse_xml("<x:Root xmlns:x='urn:a' xlink:href='h'><x:item/></x:Root>");
    ASSERT_TRUE(result.ok());
    const XmlDocument& doc = result.value();
    // The prefix is declared on the root but tested from element 1, so the lookup has to climb
    // through the parents.
    EXPECT_TRUE(xml_name_in_namespace(doc, 1, "x:item", "urn:a", "item"));
    EXPECT_FALSE(xml_name_in_namespace(doc, 1, "x:item", "urn:b", "item"));
    // Without a prefix the name is not in "urn:a", since no default namespace is declared.
    EXPECT_FALSE(xml_name_in_namespace(doc, 1, "item", "urn:a", "item"));
    // A name without a prefix matches by local part, so "href" finds "xlink:href". A prefixed name
    // must match in full, which is why "y:href" finds nothing.
    EXPECT_EQ(xml_element_attribute(doc, 0, "href").value_or(""), "h");
    EXPECT_EQ(xml_element_attribute(doc, 0, "xmlns:x").value_or(""), "urn:a");
    EXPECT_FALSE(xml_element_attribute(doc, 0, "y:href").has_value());
}

// Nesting this deep would be likely to exhaust the call stack if handling an element called itself
// for each child, so open elements have to be tracked outside the call stack.
TEST(XmlParser, DeepNestingUsesNoRecursion) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "<a>";
    for (int i = 0; i < 200000; ++i) text += "</a>";
    auto result = parse_xml(text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().elements.size(), 200000u);
}

}  // namespace
}  // namespace quirewell::xml
