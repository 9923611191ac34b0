/*
 * Checks the strict JSON parser under the audit registries through whole documents given as text.
 * A refusal carries a fixed message and the byte offset where reading stopped; a success is a
 * value tree read through its typed accessors. The later tests fix what the tree keeps: the kind
 * of each number, sorted object keys and strings with their escapes resolved.
 */
#include "audit_contract/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qa = quirewell::audit_contract;

namespace {

// One refused text; the offset counts bytes from its start.
struct Refusal {
    std::string text;
    std::size_t offset;
    const char* message;
};

}  // namespace

TEST(AuditJson, RefusalsCarryTheirMessageAndOffset) {
    // The offset follows how far the parser got. A number out of range is reported after its last
    // digit, so "1e400" gives 5, while a broken literal such as "tru" is reported at its start. An
    // unknown escape points past its letter. Of the 600 brackets, 512 are accepted and the next
    // one, at offset 512, is refused.
    const std::vector<Refusal> cases = {
        {"", 0, "unexpected end of input"},
        {"   ", 3, "unexpected end of input"},
        {"[1,]", 3, "expected a JSON value"},
        {"{\"a\":1,}", 7, "expected a quoted object key"},
        {"01", 1, "leading zero in number"},
        {"-", 1, "expected digits after sign"},
        {"-a", 1, "expected digits after sign"},
        {"1.", 2, "expected digits after decimal point"},
        {"1e+", 3, "expected exponent digits"},
        {"1E", 2, "expected exponent digits"},
        {"1e400", 5, "number is outside the supported range"},
        {"1e99999999999999999999999", 25, "number is outside the supported range"},
        {"0.001e400", 9, "number is outside the supported range"},
        {"-1e400", 6, "number is outside the supported range"},
        {"\"a\tb\"", 2, "unescaped control byte in string"},
        {"\"\\uDE00\"", 7, "unexpected low surrogate"},
        {"\"\\uD83Dx\"", 7, "high surrogate must be followed by a low surrogate"},
        {"\"\\uD83D\\x\"", 8, "high surrogate must be followed by a low surrogate"},
        {"\"\\uD83D\\u0041\"", 13, "invalid low surrogate"},
        {"\"\\x\"", 3, "unknown escape sequence"},
        {"\"\\u12G4\"", 5, "expected four hexadecimal Unicode digits"},
        {"\"\\u12", 5, "expected four hexadecimal Unicode digits"},
        {"\"abc", 4, "unterminated string"},
        {"\"\\", 2, "unterminated escape sequence"},
        {"truex", 4, "trailing data after root value"},
        {"nullx", 4, "trailing data after root value"},
        {"tru", 0, "invalid literal"},
        {"True", 0, "expected a JSON value"},
        {"+1", 0, "expected a JSON value"},
        {".5", 0, "expected a JSON value"},
        {"[1 2]", 3, "expected ',' or ']' in array"},
        {"[1", 2, "expected ',' or ']' in array"},
        {"{\"a\" 1}", 5, "expected ':' after object key"},
        {"{\"a\":1 \"b\"}", 7, "expected ',' or '}' in object"},
        {"{1:2}", 1, "expected a quoted object key"},
        {"{", 1, "expected a quoted object key"},
        {std::string(600, '['), 512, "nesting limit exceeded"},
    };
    for (const Refusal& c : cases) {
        auto parsed = qa::parse_json_document(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().message, c.message) << c.text;
        EXPECT_EQ(parsed.error().offset, c.offset) << c.text;
    }
    // The quotes around the message are part of the formatted text.
    EXPECT_EQ(qa::format_parse_error({3, "expected a JSON value"}),
              "ParseError { offset: 3, message: \"expected a JSON value\" }");
}

TEST(AuditJson, NumberKindsAndRanges) {
    using K = qa::JsonNumber::Kind;
    // The parsed document is a temporary, so the number is copied out before the document goes
    // away.
    auto read = [](const char* text) { return *qa::parse_json_document(text).value().as_number(); };
    // Integers stay exact while they fit in 64 bits. This is the largest unsigned value; one more
    // turns into a float, and so does one below INT64_MIN.
    EXPECT_EQ(read("18446744073709551615").kind, K::Unsigned);
    EXPECT_EQ(read("18446744073709551615").u, 18446744073709551615ull);
    EXPECT_EQ(read("18446744073709551616").kind, K::Float);
    EXPECT_EQ(read("18446744073709551616").f, 18446744073709551616.0);
    EXPECT_EQ(read("-9223372036854775808").kind, K::Signed);
    EXPECT_EQ(read("-9223372036854775808").i, INT64_MIN);
    EXPECT_EQ(read("-9223372036854775809").kind, K::Float);
    // The minus sign alone makes this Signed, though an integer zero cannot keep it. The float
    // from "-1e-400" below does keep its sign.
    EXPECT_EQ(read("-0").kind, K::Signed);
    EXPECT_EQ(read("-0").i, 0);
    // Underflow is accepted and rounds to zero, unlike overflow, which is refused.
    EXPECT_EQ(read("1e-400").kind, K::Float);
    EXPECT_EQ(read("1e-400").f, 0.0);
    EXPECT_TRUE(std::signbit(read("-1e-400").f));
    EXPECT_EQ(read("0.1").f, 0.1);
    EXPECT_EQ(read("1.7976931348623157e308").f, 1.7976931348623157e308);
    EXPECT_EQ(read("4.9e-324").f, 4.9e-324);  // the smallest subnormal is no underflow
}

TEST(AuditJson, ObjectsKeepKeyOrderAndTheLaterDuplicate) {
    auto parsed = qa::parse_json_document(" {\"b\":1,\"a\":2,\"b\":3} ");
    ASSERT_TRUE(parsed.ok());
    const qa::JsonObject& object = *parsed.value().as_object();
    std::vector<std::pair<std::string, std::uint64_t>> members;
    for (const auto& [key, value] : object) members.emplace_back(key, value.as_number()->u);
    // Members come out sorted by key, not in source order, and the second "b" replaces the first,
    // so 1 is gone.
    EXPECT_EQ(members, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 2}, {"b", 3}}));
    EXPECT_NE(qa::json_object_get(parsed.value(), "a"), nullptr);
    EXPECT_EQ(qa::json_object_get(parsed.value(), "c"), nullptr);
    // Asking a value that is no object for a member gives null, as a missing key does.
    EXPECT_EQ(qa::json_object_get(qa::parse_json_document("[1]").value(), "a"), nullptr);
    // Bytes compare unsigned: a key starting with U+00E9 sorts after "z".
    auto keys = qa::parse_json_document("{\"\xC3\xA9\":1,\"z\":2,\"za\":3}");
    std::vector<std::string> order;
    for (const auto& member : *keys.value().as_object()) order.push_back(member.first);
    // The first byte of the last key is 0xC3, above 'z' at 0x7A. Compared as signed characters it
    // would be negative and sort first.
    EXPECT_EQ(order, (std::vector<std::string>{"z", "za", "\xC3\xA9"}));
}

TEST(AuditJson, StringsResolveEscapes) {
    auto read = [](const char* text) { return *qa::parse_json_document(text).value().as_string(); };
    // The surrogate pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four
    // bytes in UTF-8.
    EXPECT_EQ(read("\"\\uD83D\\uDE00\""), "\xF0\x9F\x98\x80");
    EXPECT_EQ(read("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(read("\"\\u00e9\\u00E9\""), "\xC3\xA9\xC3\xA9");
    // DEL may stand unescaped, as it is not among the control bytes below 0x20, and raw UTF-8
    // passes through unchanged.
    EXPECT_EQ(read("\"\x7F\xE2\x82\xAC\""), "\x7F\xE2\x82\xAC");
}
