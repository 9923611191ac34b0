/*
 * Checks the path from bytes to PDF objects: tokens, numbers, references, strings, names,
 * containers and the exact error texts. It also covers the dictionary and reference lookups that
 * work on the parsed objects. The last two tests compare shortcuts with the full parser, which
 * serves as the standard: an index of string ends and a skim that reports only the kind and the
 * stream length. Many checks look at the cursor as well as the value, because whoever reads next
 * continues from there.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf_reader/pdf_lexer.h"
#include "pdf_reader/pdf_object.h"

namespace pn = quirewell::pdf_reader;

namespace {

// The span points into the caller's characters and copies nothing, so the text must live as long
// as any lexer built on it.
std::span<const std::uint8_t> parser_bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Parses one object from the start and ignores whatever follows it. The lexer is gone on return,
// so tests that check the cursor build their own.
pn::PdfResult<pn::PdfObject> parse_result(std::string_view text) {
    pn::PdfLexer lexer(parser_bytes_of(text));
    return pn::parse_pdf_object(lexer, 0);
}

// An unexpected success comes back as "(parsed)", which no expected error text equals, so the
// failed comparison shows what happened.
std::string parse_error(std::string_view text) {
    auto result = parse_result(text);
    return result.ok() ? std::string("(parsed)") : result.error().display();
}

}  // namespace

TEST(PdfError, DisplayTexts) {
    // The factory chooses the prefix and the caller gives only the detail. Other tests compare
    // whole texts, so a changed prefix here breaks them as well.
    EXPECT_EQ(pn::PdfError::io("gone").display(), "I/O error: gone");
    EXPECT_EQ(pn::PdfError::parse("bad").display(), "PDF parse error: bad");
    EXPECT_EQ(pn::PdfError::missing({12, 0}).display(), "missing PDF object 12 0");
    EXPECT_EQ(pn::PdfError::not_a(pn::not_a::kDictionaryKey).display(), "PDF object is not a dictionary key");
    EXPECT_EQ(pn::PdfError::unsupported_filter("DCTDecode").display(), "unsupported PDF filter DCTDecode");
    EXPECT_EQ(pn::PdfError::stream("x").display(), "PDF stream error: x");
    // A wrapping message shows both prefixes, the outer one first.
    const pn::PdfError inner = pn::PdfError::parse("inner");
    EXPECT_EQ(pn::PdfError::parse("outer: " + pn::pdf_error_to_string(inner)).display(),
              "PDF parse error: outer: PDF parse error: inner");
}

TEST(PdfObjectModel, LookupsAndAccessors) {
    pn::PdfObjectMap objects;
    objects[{5, 0}] = pn::PdfObject::integer(1);
    // Object 5 exists with generation 0 only. A reference must match both number and generation,
    // so 5 1 is missing.
    auto missing = pn::resolve_reference_chain(objects, pn::PdfObject::reference(5, 1));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "missing PDF object 5 1");

    pn::PdfDictionary dict;
    // A required key that is absent gives an error, not a null pointer.
    EXPECT_EQ(dict.require("K").error().display(), "PDF object is not a dictionary key");
    dict.set("Type", pn::PdfObject::name("Page"));
    dict.set("Kids", pn::PdfObject(pn::PdfArray{}));
    // The second count replaces the first, so one Count entry with the value 3 is left.
    dict.set_count(2);
    dict.set_count(3);
    std::string order;
    for (const auto& [key, value] : dict) order += key + ",";
    // Entries come out sorted by key, not in the order they were set, which was Type, Kids, Count.
    EXPECT_EQ(order, "Count,Kids,Type,");
    EXPECT_EQ(*dict.get("Count")->if_integer(), 3);
    // A real is not converted, even when it holds a whole number such as 2.0.
    EXPECT_EQ(pn::PdfObject::real(2.0f).as_integer().error().display(), "PDF object is not an integer");
    EXPECT_EQ(pn::PdfObject::integer(1).as_name().error().display(), "PDF object is not a name");
}

TEST(PdfObjectModel, ReferenceChainsAreBounded) {
    pn::PdfObjectMap objects;
    // 1 -> 2 -> ... -> 256 -> the integer 7: 256 hops from a reference to 1.
    for (std::uint32_t n = 1; n <= 256; ++n)
        objects[{n, 0}] = n == 256 ? pn::PdfObject::integer(7) : pn::PdfObject::reference(n + 1);
    auto resolved = pn::resolve_reference_chain(objects, pn::PdfObject::reference(1));
    ASSERT_TRUE(resolved.ok()) << resolved.error().display();
    EXPECT_EQ(*resolved.value()->if_integer(), 7);
    // Replacing the integer in 256 by another reference moves it one hop further, to 257 hops,
    // which is one too many.
    objects[{256, 0}] = pn::PdfObject::reference(257);
    objects[{257, 0}] = pn::PdfObject::integer(7);
    EXPECT_EQ(pn::resolve_reference_chain(objects, pn::PdfObject::reference(1)).error().display(),
              "PDF parse error: PDF reference chain limit exceeded");
    // An object that refers to itself is stopped by the same hop limit and gives the same message
    // as a long chain.
    objects[{9, 9}] = pn::PdfObject::reference(9, 9);
    EXPECT_EQ(pn::resolve_reference_chain(objects, pn::PdfObject::reference(9, 9)).error().display(),
              "PDF parse error: PDF reference chain limit exceeded");
    // A value that is not a reference is returned as a pointer to the argument itself. The caller
    // must therefore keep that object alive while using the result.
    const pn::PdfObject direct = pn::PdfObject::name("X");
    EXPECT_EQ(pn::resolve_reference_chain(objects, direct).value(), &direct);
}

TEST(PdfLexer, KeywordsTokensAndComments) {
    // The bracket is a delimiter and ends the keyword, so the match succeeds and the cursor moves
    // past the four letters.
    pn::PdfLexer lexer(parser_bytes_of("null]"));
    EXPECT_TRUE(lexer.match_keyword("null"));
    EXPECT_EQ(lexer.position(), 4u);
    // A keyword followed by another regular character does not match, and the cursor stays where
    // it was so that the token can be read in another way.
    pn::PdfLexer nullx(parser_bytes_of("nullx"));
    EXPECT_FALSE(nullx.match_keyword("null"));
    EXPECT_EQ(nullx.position(), 0u);
    // One call skips the blanks, the comment up to its line end and the blank after that. The
    // token then stops before the slash.
    pn::PdfLexer comment(parser_bytes_of("  % note\r\n 1.5/Name"));
    comment.skip_whitespace();
    EXPECT_EQ(comment.read_regular_token(), "1.5");
    // At a delimiter the token is empty and nothing is consumed. A loop reading tokens must handle
    // the delimiter itself, or it would never advance.
    EXPECT_EQ(comment.read_regular_token(), "");
}

TEST(PdfLexer, UnsignedTokens) {
    struct Case {
        std::string_view text;
        bool ok;
        std::uint64_t value;
    };
    // A plus sign is accepted and a minus sign is not, and the whole token must be digits. The
    // largest 64-bit value passes, while one more is refused instead of wrapping to 0.
    const Case cases[] = {{"+17", true, 17},      {"17/", true, 17}, {"-1", false, 0}, {"1.5", false, 0},
                          {"+", false, 0},        {"x", false, 0},   {"", false, 0},   {"/", false, 0},
                          {"18446744073709551615", true, UINT64_MAX}, {"18446744073709551616", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pn::PdfLexer lexer(parser_bytes_of(c.text));
        auto value = pn::read_unsigned_token(lexer);
        ASSERT_EQ(value.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(value.value(), c.value);
        } else {
            EXPECT_EQ(value.error().display(), "PDF parse error: expected unsigned PDF integer");
        }
    }
    // The cursor stops on the slash at offset 2, leaving the delimiter for the next read.
    pn::PdfLexer delimiter(parser_bytes_of("17/"));
    ASSERT_TRUE(pn::read_unsigned_token(delimiter).ok());
    EXPECT_EQ(delimiter.position(), 2u);
}

TEST(PdfParser, Numbers) {
    struct Case {
        std::string_view text;
        pn::PdfKind kind;
        double value;
    };
    // Signed tokens within 64 bits are integers, negative ones included; ".", "e", "E" or overflow make reals.
    const Case cases[] = {{"5", pn::PdfKind::Integer, 5},    {"-5", pn::PdfKind::Integer, -5},
                          {"-0", pn::PdfKind::Integer, 0},   {"+7", pn::PdfKind::Integer, 7},
                          {"-3", pn::PdfKind::Integer, -3},  {"1.5", pn::PdfKind::Real, 1.5},
                          {"-.5", pn::PdfKind::Real, -0.5},  {"1e2", pn::PdfKind::Real, 100},
                          {"5.", pn::PdfKind::Real, 5},      {"12345678901234567890123", pn::PdfKind::Real, 1.2345679e22f},
                          {"1e-50", pn::PdfKind::Real, 0}};
    // Underflow and overflow differ: 1e-50 is accepted and becomes 0, while 1e50 is refused below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto object = parse_result(c.text);
        ASSERT_TRUE(object.ok()) << object.error().display();
        ASSERT_EQ(object.value().kind(), c.kind);
        if (c.kind == pn::PdfKind::Integer) {
            EXPECT_EQ(*object.value().if_integer(), std::int64_t(c.value));
        } else {
            // Reals are stored as float, so the expected double is narrowed the same way before
            // the exact comparison.
            EXPECT_EQ(*object.value().if_real(), float(c.value));
        }
    }
    // 1e50 would fit a double but is beyond the largest float, about 3.4e38.
    EXPECT_EQ(parse_error("1e50"), "PDF parse error: non-finite PDF real number");
    EXPECT_EQ(parse_error("-inf"), "PDF parse error: non-finite PDF real number");
    // The whole token must form one number, so a second point, a second sign or the x of a hex
    // prefix makes it invalid instead of ending it early.
    EXPECT_EQ(parse_error("1.2.3"), "PDF parse error: invalid PDF real number");
    EXPECT_EQ(parse_error("--5"), "PDF parse error: invalid PDF real number");
    EXPECT_EQ(parse_error("++1"), "PDF parse error: invalid PDF real number");
    EXPECT_EQ(parse_error("+-1.5"), "PDF parse error: invalid PDF real number");
    EXPECT_EQ(parse_error("0x10"), "PDF parse error: invalid PDF real number");
    EXPECT_EQ(parse_error("1\xff"), "PDF parse error: invalid PDF number");
}

TEST(PdfParser, References) {
    auto one = parse_result("12 0 R");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one.value().if_reference(), (pn::PdfObjectId{12, 0}));

    struct Case {
        std::string_view text;
        std::size_t count;
        std::string kinds;  // I integer, R reference
    };
    // Two integers become a reference only when a separate R follows. 70000 is above 65535, the
    // highest generation number in PDF, and 4294967296 is one more than 32 bits can hold. In such
    // cases the numbers stay integers and the R is left over as a token of its own.
    const Case cases[] = {{"[1 0 R]", 1, "R"}, {"[1 0]", 2, "II"}, {"[1 0 R 2]", 2, "RI"}, {"[70000 70000 R]", 3, "II?"},
                          {"[12 0 Rx]", 3, "II?"}, {"[4294967296 0 R]", 3, "II?"}, {"[-1 0 R]", 3, "II?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto object = parse_result(c.text);
        if (c.kinds.back() == '?') {
            // The third token is not an object: R and Rx fail as unexpected tokens.
            ASSERT_FALSE(object.ok());
            // The message ends in a byte position that differs from case to case, so only its
            // fixed part is searched for.
            EXPECT_NE(object.error().message.find("unexpected PDF object token"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(object.ok()) << object.error().display();
        const pn::PdfArray& array = *object.value().if_array();
        ASSERT_EQ(array.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(array[i].kind(), c.kinds[i] == 'R' ? pn::PdfKind::Reference : pn::PdfKind::Integer);
    }
    // "12 0 obj" gives the integer 12 and leaves the cursor after it.
    pn::PdfLexer lexer(parser_bytes_of("12 0 obj"));
    auto header = pn::parse_pdf_object(lexer, 0);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(*header.value().if_integer(), 12);
    EXPECT_EQ(lexer.position(), 2u);
}

TEST(PdfParser, StringsAndNames) {
    struct Case {
        std::string_view text;
        std::string bytes;
        bool hex;
    };
    // Balanced parentheses need no escape, and a backslash before a line end removes both, with CR
    // LF counted as one line end. Octal 777 is 511 and keeps its low eight bits, 0xFF. At most
    // three octal digits are read, so \0012 is byte 1 and then "2". An unknown escape drops only
    // its backslash. In <414> the odd last digit is padded with 0, which gives 0x41 and 0x40,
    // "A@".
    const Case cases[] = {{"(a(b)c)", "a(b)c", false},
                          {"(a\\\nb)", "ab", false},
                          {"(a\\\r\nb)", "ab", false},
                          {"(\\777)", "\xff", false},
                          {"(\\0012)", std::string("\x01" "2", 2), false},
                          {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", "\n\r\t\b\f()\\q", false},
                          {"(x\r\ny)", "x\r\ny", false},
                          {"<48 65 6C>", "Hel", true},
                          {"<414>", "A@", true},
                          {"<>", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto object = parse_result(c.text);
        ASSERT_TRUE(object.ok()) << object.error().display();
        ASSERT_NE(object.value().if_string(), nullptr);
        EXPECT_EQ(object.value().if_string()->bytes, c.bytes);
        // The bytes alone do not show how the string was written, so the flag keeps the hex form
        // apart from the literal one.
        EXPECT_EQ(object.value().if_string()->hex, c.hex);
    }
    EXPECT_EQ(parse_error("(abc"), "PDF parse error: unterminated PDF literal string");
    EXPECT_EQ(parse_error("<4G>"), "PDF parse error: invalid PDF hex string");
    EXPECT_EQ(parse_error("<41"), "PDF parse error: unterminated PDF hex string");
    EXPECT_EQ(parse_error("<"), "PDF parse error: unterminated PDF hex string");

    // A # followed by two hex digits stands for one byte, so #2f puts a slash inside the name and
    // the b after it stays a letter. With fewer than two digits the # is kept as it is. A lone
    // slash is a valid empty name.
    const std::pair<std::string_view, std::string> names[] = {
        {"/A#20B", "A B"}, {"/A#2", "A#2"}, {"/a#2fb", "a/b"}, {"/", ""}, {"/#E9", "\xe9"}, {"/A#", "A#"}};
    for (const auto& [text, bytes] : names) {
        SCOPED_TRACE(text);
        auto object = parse_result(text);
        ASSERT_TRUE(object.ok());
        EXPECT_EQ(object.value().if_name()->bytes, bytes);
    }
}

TEST(PdfParser, DictionariesArraysKeywords) {
    // The second A replaces the first, which leaves three entries. The null in the array counts as
    // an element.
    auto dict = parse_result("<< /A 1 /A 2 /B [true false null] /C << >> >>");
    ASSERT_TRUE(dict.ok()) << dict.error().display();
    const pn::PdfDictionary& d = *dict.value().if_dictionary();
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(*d.get("A")->if_integer(), 2);
    EXPECT_EQ(d.get("B")->if_array()->size(), 3u);
    EXPECT_TRUE(d.get("C")->if_dictionary()->empty());

    auto comment = parse_result("% a comment line\n42");
    ASSERT_TRUE(comment.ok());
    EXPECT_EQ(*comment.value().if_integer(), 42);

    // The value is missing, so the closing mark at offset 6 is read where an object should begin.
    EXPECT_EQ(parse_error("<< /K >>"), "PDF parse error: unexpected PDF object token at byte 6");
    EXPECT_EQ(parse_error("<< 1 2 >>"), "PDF parse error: expected PDF name");
    EXPECT_EQ(parse_error("nul"), "PDF parse error: unexpected PDF object token at byte 0");
    // The position is that of the token after the blanks, not the place where parsing started.
    EXPECT_EQ(parse_error("  nullx"), "PDF parse error: unexpected PDF object token at byte 2");
    EXPECT_EQ(parse_error("[1 2"), "PDF parse error: unexpected end of PDF object");
    EXPECT_EQ(parse_error(""), "PDF parse error: unexpected end of PDF object");
    EXPECT_EQ(parse_error(")"), "PDF parse error: unexpected PDF object token at byte 0");
    EXPECT_EQ(parse_error("{"), "PDF parse error: unexpected PDF object token at byte 0");

    // Called directly, the dictionary parser insists on an opening << and refuses any other
    // object, even a valid one.
    pn::PdfLexer not_dict(parser_bytes_of("[1]"));
    EXPECT_EQ(pn::parse_pdf_dictionary(not_dict, 0).error().display(), "PDF parse error: expected PDF dictionary");
}

TEST(PdfParser, NestingLimit) {
    // Repeats open, places inner once and repeats close as often, so that levels is exactly the
    // number of containers around inner.
    auto nested = [](std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += open;
        text += inner;
        for (std::size_t i = 0; i < levels; ++i) text += close;
        return text;
    };
    // 256 arrays around an element: the element sits at depth 256.
    ASSERT_TRUE(parse_result(nested(256, "[", "1", "]")).ok());
    // With 257 arrays the element would sit at depth 257, one beyond the limit. The dictionaries
    // below show that a value inside << >> counts in the same way.
    EXPECT_EQ(parse_error(nested(257, "[", "1", "]")), "PDF parse error: PDF object nesting limit exceeded");
    ASSERT_TRUE(parse_result(nested(257, "[", "", "]")).ok());  // nothing is parsed at depth 257
    ASSERT_TRUE(parse_result(nested(256, "<</K ", "1", ">>")).ok());
    EXPECT_EQ(parse_error(nested(257, "<</K ", "1", ">>")), "PDF parse error: PDF object nesting limit exceeded");
    // Far deeper input fails the same way without recursing.
    EXPECT_EQ(parse_error(nested(200000, "[", "", "]")), "PDF parse error: PDF object nesting limit exceeded");
}

TEST(PdfLexer, LiteralStringIndexAgreesWithTheParser) {
    // Random bytes over the characters that matter to strings: every "(" gets the same end from the index as
    // from parsing a string there.
    std::uint32_t seed = 12345;
    // A small generator with a fixed start value gives the same texts on every run, so a failure
    // can be repeated. Unsigned overflow wraps by definition, and the result is bits 16 to 30, a
    // number from 0 to 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    // The opening parenthesis is listed twice, so it makes up two of the eight choices and more
    // strings get tested.
    const std::string alphabet = "()\\\r\n0a(";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t length = 1 + next() % 60;
        for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[next() % alphabet.size()]);
        SCOPED_TRACE(text);
        pn::LiteralStringIndex index(parser_bytes_of(text));
        // Tries each opening parenthesis, including those that are nested in another string or
        // follow a backslash. Parser and index both treat the given offset as the start of a
        // string.
        for (std::size_t open = 0; open < text.size(); ++open) {
            if (text[open] != '(') continue;
            SCOPED_TRACE(open);
            pn::PdfLexer lexer(parser_bytes_of(text), open);
            auto parsed = pn::parse_pdf_object(lexer, 0);
            // No value means the string never closes, which must be the case exactly when the
            // parser fails. Otherwise the result is the offset just past the closing parenthesis,
            // where the parser's cursor ends up.
            const std::optional<std::size_t> end = index.end_after(open);
            EXPECT_EQ(parsed.ok(), end.has_value());
            if (parsed.ok() && end) {
                EXPECT_EQ(lexer.position(), *end);
            }
        }
    }
}

TEST(PdfLexer, SkimAgreesWithTheParser) {
    // The texts mix valid objects with failing ones, since both readers must also fail alike. In
    // the second text a string replaces the integer Length, so a skim that kept the first value
    // would be caught.
    const std::string texts[] = {"<< /Length 5 /A (x(y)z) /B [1 2 <41>] >>", "<< /Length 5 /Length (no) >>", "[1 0 R (a", "(\\",
                                 "<< /K >>",  "12 0 R", "/Name", "% c\n<< /Length 0 >>", "[[[]]]", "1e50"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const bool aids_on : {false, true}) {
            // The skimming lexer keeps a pointer to the aids, so they are built over the same
            // bytes and declared before it. Results must be the same with and without them.
            pn::ScanAids aids(parser_bytes_of(text));
            pn::PdfLexer parse_lexer(parser_bytes_of(text));
            pn::PdfLexer skim_lexer(parser_bytes_of(text));
            if (aids_on) skim_lexer.use_scan_aids(&aids);
            auto parsed = pn::parse_pdf_object(parse_lexer, 0);
            auto skimmed = pn::skim_pdf_object(skim_lexer, 0);
            ASSERT_EQ(parsed.ok(), skimmed.ok());
            if (!parsed.ok()) {
                // The texts include the byte position where there is one, so both readers must
                // stop at the same place for the same reason.
                EXPECT_EQ(parsed.error().display(), skimmed.error().display());
                continue;
            }
            // Equal cursors matter for "12 0 R" in particular, where the skim has to take in all
            // three tokens as the parser does.
            EXPECT_EQ(parse_lexer.position(), skim_lexer.position());
            EXPECT_EQ(parsed.value().kind(), skimmed.value().kind);
            if (const pn::PdfDictionary* dict = parsed.value().if_dictionary()) {
                // The skim reports a length only when the final Length value is an integer written
                // in place. Presence is tested, not the value, because a Length of 0 is a real
                // length.
                const pn::PdfObject* length = dict->get("Length");
                const bool direct = length != nullptr && length->if_integer() != nullptr;
                EXPECT_EQ(skimmed.value().length.has_value(), direct);
            }
        }
    }
}
