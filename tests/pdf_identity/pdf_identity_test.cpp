/*
 * Checks how a timestamp text is accepted or refused, how a count of epoch seconds becomes the
 * same kind of text, and how identifiers are derived from a document's facts. Failing inputs are
 * compared by their full message, so rewording an error in the library breaks these tests. The
 * identifier tests repeat a call with one input changed and look at which results move.
 */
#include "pdf_identity/pdf_identity.h"

#include <gtest/gtest.h>

namespace quirewell::pdf_identity {
namespace {

TEST(DocumentTimestamp, FixedTextsAndTheirErrors) {
    const char* kExpected = "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)";
    const char* kCalendar = "invalid Gregorian calendar date or UTC time";
    struct Case {
        const char* text;
        const char* error;  // null: accepted unchanged
    };
    // The two errors separate shape from meaning: a lower-case z, a space for the T or an offset
    // gives kExpected, while a well-shaped text with an impossible date or time gives kCalendar.
    // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 has one.
    const Case cases[] = {{"2024-02-29T12:00:00Z", nullptr}, {"2000-02-29T00:00:00Z", nullptr},
                          {"2023-02-29T12:00:00Z", kCalendar}, {"1900-02-29T00:00:00Z", kCalendar},
                          {"2024-01-01T24:00:00Z", kCalendar}, {"2024-01-01T23:59:60Z", kCalendar},
                          {"0000-01-01T00:00:00Z", kCalendar}, {"2024-01-01 00:00:00Z", kExpected},
                          {"2024-01-01T00:00:00z", kExpected}, {"2024-01-01T00:00:00+00:00", kExpected},
                          {"Current", kExpected},              {" current", kExpected}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_document_timestamp(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed.ok()) << parsed.error().message;
            EXPECT_EQ(parsed.value(), c.text);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message, c.error);
        }
    }
    EXPECT_TRUE(parse_document_timestamp("current").ok());
}

TEST(DocumentTimestamp, SourceDateEpochValues) {
    EXPECT_EQ(timestamp_from_source_date_epoch("0").value(), "1970-01-01T00:00:00Z");
    EXPECT_EQ(timestamp_from_source_date_epoch("1704164645").value(), "2024-01-02T03:04:05Z");
    EXPECT_EQ(timestamp_from_source_date_epoch(nullptr).error().message, "SOURCE_DATE_EPOCH is not set");
    EXPECT_EQ(timestamp_from_source_date_epoch("-1").error().message, "SOURCE_DATE_EPOCH must be nonnegative integer seconds");
    EXPECT_EQ(timestamp_from_source_date_epoch("1e9").error().message, "SOURCE_DATE_EPOCH must be nonnegative integer seconds");
    EXPECT_EQ(timestamp_from_source_date_epoch("").error().message, "SOURCE_DATE_EPOCH must be nonnegative integer seconds");
    EXPECT_EQ(timestamp_from_source_date_epoch("99999999999999999999").error().message, "SOURCE_DATE_EPOCH is out of range");
    // One second past 9999-12-31T23:59:59Z. It fits in 64 bits, so it gets the year error and not
    // the range error of the 20-digit value above.
    EXPECT_EQ(timestamp_from_source_date_epoch("253402300800").error().message,
              "timestamp must be within years 1970 through 9999");
    EXPECT_EQ(pdf_date_from_digits("2024-01-02T03:04:05Z"), "D:20240102030405Z");
}

TEST(DocumentIdentity, UuidBitsAndDigests) {
    std::uint8_t digest[32];
    // Each byte has F as its high half, so the 8 and the 8-to-b digit expected below appear only
    // if identity_uuid sets them itself.
    for (int i = 0; i < 32; ++i) digest[i] = std::uint8_t(0xF0 + i % 16);
    const std::string uuid = identity_uuid(digest);
    ASSERT_EQ(uuid.size(), 41u);
    EXPECT_EQ(uuid.substr(0, 5), "uuid:");
    // Index 19, the first digit of the third group, after "uuid:", eight digits, a hyphen, four
    // digits and a hyphen. The next check reads index 24, the first digit of the fourth group.
    EXPECT_EQ(uuid[5 + 8 + 1 + 4 + 1], '8');
    EXPECT_NE(std::string("89ab").find(uuid[5 + 8 + 1 + 4 + 1 + 4 + 1]), std::string::npos);

    const std::uint8_t icc[] = {1, 2, 3};
    const IdentityFacts facts{"pdfx4", "en", "Q3", icc, "sRGB", ""};
    // One hash state serves all three calls; a and b agree only if a call leaves nothing behind
    // that changes the next.
    auto state = audit_contract::sha256_new();
    const auto a = derive_document_identity(state, facts, "2024-01-02T03:04:05Z");
    const auto b = derive_document_identity(state, facts, "2024-01-02T03:04:05Z");
    const auto c = derive_document_identity(state, facts, "2024-01-02T03:04:06Z");
    EXPECT_EQ(a.trailer_id, b.trailer_id);
    EXPECT_NE(a.document_id, a.instance_id);
    EXPECT_EQ(a.document_id, c.document_id);  // the date only enters the second digest
    EXPECT_NE(a.instance_id, c.instance_id);
    EXPECT_EQ(a.trailer_id.size(), 32u);
}

TEST(DocumentIdentity, FnvIdentifierFollowsTheFacts) {
    const std::string a = pdf_document_id("pdfa2b", "1.7", std::nullopt, std::string("T"), 2, 10, 1234);
    EXPECT_EQ(a, pdf_document_id("pdfa2b", "1.7", std::nullopt, std::string("T"), 2, 10, 1234));
    EXPECT_NE(a, pdf_document_id("pdfa2b", "1.7", std::nullopt, std::string("U"), 2, 10, 1234));
    // An empty string and an absent value must not give the same identifier.
    EXPECT_NE(pdf_document_id("pdfa2b", "1.7", std::nullopt, std::string(""), 2, 10, 1234),
              pdf_document_id("pdfa2b", "1.7", std::nullopt, std::nullopt, 2, 10, 1234));
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
}  // namespace quirewell::pdf_identity
