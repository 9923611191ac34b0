/*
 * Pins how option text and host values become typed settings, and the exact wording of the
 * messages that go with them. The tests pass literals straight to the parsers and formatters and
 * share no state, so each can be read alone. Lengths are mostly compared as whole thousandths of a
 * point, which turns rounding into an integer check. Some parsers refuse input by returning an
 * empty optional, others by returning an error whose message is compared in full.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_error.h"
#include "engine/json_line.h"
#include "engine/options.h"
#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

// Goes through core::pt_from_f32, so a parsed float is compared after rounding to thousandths:
// 1.125 points gives 1125.
std::int64_t milli(float points) { return core::pt_from_f32(points).thousandths(); }

// With 72 points to the inch, 210mm is 210 / 25.4 * 72 = 595.2756 points, or 595276 thousandths,
// and 1.5px is 1.5 * 0.75 = 1.125 points. Unit letters match in either case, a gap before the unit
// is allowed, and a number without a unit is taken as points.
TEST(LengthText, ExactValues) {
    struct Case {
        const char* text;
        std::int64_t thousandths;
    };
    // The tiny values pin the rounding: 0.0005pt gives 1 but 0.00049pt gives 0, and 0.0015pt and
    // -0.0015pt move away from zero to 2 and -2. The last row shows that trimming covers the
    // no-break space and the ideographic space as well as ASCII blanks.
    const Case cases[] = {
        {"210mm", 595276},  {"210MM", 595276},       {" 210 mm ", 595276}, {"297mm", 841890},  {"8.5in", 612000},
        {" 8.5 IN ", 612000}, {"2.54cm", 72000},     {"1.5px", 1125},      {"12", 12000},      {".5in", 36000},
        {"5.", 5000},       {"-5mm", -14173},        {"0.0005pt", 1},      {"0.00049pt", 0},   {"1.9999999995pt", 2000},
        {"0.00000000050pt", 0}, {"0.0015pt", 2},     {"-0.0015pt", -2},    {"-0", 0},          {"+3pt", 3000},
        {"\u00a012pt\u3000", 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_length_text(c.text);
        // Has to stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(milli(*parsed), c.thousandths);
    }
}

// Near misses of the accepted forms: a bare unit, an exponent, a decimal comma, a second sign or
// point, a point without digits, and a space after the sign or inside the unit. The long run of
// nines is well formed, so its size is what rules it out.
TEST(LengthText, Rejected) {
    for (const char* text : {"", "   ", "in", "e5", "1e3pt", "12,5mm", "+-5", "1.2.3", ".", "210 m m", "210mmx",
                             "99999999999999999999in", "5 em", "- 5"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_length_text(text).has_value());
    }
}

TEST(PageSizeValue, NumbersPassThroughWithoutRounding) {
    const HostValue value = HostValue::real(595.2755);
    auto parsed = parse_page_size_value(&value);
    ASSERT_TRUE(parsed.ok());
    // Compared as a float, not through milli(), because a numeric value must arrive without being
    // rounded to thousandths.
    EXPECT_EQ(*parsed.value(), 595.2755f);
    const HostValue text = HostValue::str("595.2755");
    EXPECT_EQ(milli(*parse_page_size_value(&text).value()), 595276);
    // A null pointer succeeds with an empty optional, while a HostValue that holds none is an
    // error. Callers have to keep the two apart.
    EXPECT_FALSE(parse_page_size_value(nullptr).value().has_value());
    const HostValue none = HostValue::none();
    EXPECT_EQ(parse_page_size_value(&none).error().message,
              "page_width/page_height must be a number (points) or a string like '8.5in'/'210mm'");
}

// Five entries give four pages: key 0 lands on page 1, the two spellings of 2 share page 2, and
// "n" takes page 4, one past the highest number. "n" stands second in the input, so its page can't
// be settled until all keys are read.
TEST(PageMargins, PerPageKeys) {
    std::vector<std::pair<HostValue, HostValue>> entries;
    entries.emplace_back(HostValue::integer(3), HostValue::integer(10));
    entries.emplace_back(HostValue::str("n"), HostValue::integer(5));
    entries.emplace_back(HostValue::integer(0), HostValue::integer(7));
    entries.emplace_back(HostValue::str(" +2 "), HostValue::str("1in"));
    entries.emplace_back(HostValue::str("2"), HostValue::integer(8));  // same key as " +2 ": replaces it
    auto parsed = parse_page_margins_by_page(HostValue::dict(std::move(entries)));
    ASSERT_TRUE(parsed.ok());
    const auto& map = parsed.value();
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at(1).top.thousandths(), 7000);
    EXPECT_EQ(map.at(2).left.thousandths(), 8000);
    EXPECT_EQ(map.at(3).bottom.thousandths(), 10000);
    EXPECT_EQ(map.at(4).right.thousandths(), 5000);  // "n" sorts after the highest page
}

TEST(PaginatedContext, Ops) {
    using Kind = PaginatedContextOp::Kind;
    // The prefix matches in either case and blanks around the parts are ignored. A plain "sum"
    // stands for two decimals' worth of argument, 2, and "count" carries 0.
    EXPECT_EQ(parse_paginated_context_op("SUM:4"), (PaginatedContextOp{Kind::Sum, 4}));
    EXPECT_EQ(parse_paginated_context_op("sum"), (PaginatedContextOp{Kind::Sum, 2}));
    EXPECT_EQ(parse_paginated_context_op(" sum: 7"), (PaginatedContextOp{Kind::Sum, 7}));
    EXPECT_EQ(parse_paginated_context_op("Count"), (PaginatedContextOp{Kind::Count, 0}));
    // A colon promises a plain unsigned number, so an empty, signed or fractional one is refused.
    // 4294967296 is 2 to the power 32, one more than 32 unsigned bits hold.
    for (const char* bad : {"sum:", "sum:+", "sum:-1", "sum:1.5", "avg", "", "  ", "sum:4294967296"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_paginated_context_op(bad).has_value());
    }
}

// Bare family names pick a default member, such as "pdfa" for Pdfa2b, and empty text means None
// instead of a failure.
TEST(PdfProfileNames, AliasesAndList) {
    EXPECT_EQ(parse_pdf_profile_name(" PDF/UA-1 "), PdfProfile::Pdfua1);
    EXPECT_EQ(parse_pdf_profile_name(""), PdfProfile::None);
    EXPECT_EQ(parse_pdf_profile_name("pdfx-4"), PdfProfile::Pdfx4);
    EXPECT_EQ(parse_pdf_profile_name("pdf/x4"), PdfProfile::Pdfx4);
    EXPECT_EQ(parse_pdf_profile_name("pdfua"), PdfProfile::Pdfua1);
    EXPECT_EQ(parse_pdf_profile_name("pdfa"), PdfProfile::Pdfa2b);
    EXPECT_EQ(parse_pdf_profile_name("PDF/A-2B"), PdfProfile::Pdfa2b);
    EXPECT_EQ(parse_pdf_profile_name("vt"), PdfProfile::Pdfvt1);
    EXPECT_EQ(parse_pdf_profile_name("wt-1r"), PdfProfile::Wtpdf1r);
    EXPECT_EQ(parse_pdf_profile_name("pdfa_4f"), PdfProfile::Pdfa4f);
    // Separators are not simply stripped: "pdfa_4f" is accepted above, yet an underscore in these
    // two spellings is not.
    EXPECT_FALSE(parse_pdf_profile_name("pdf_ua1").has_value());
    EXPECT_FALSE(parse_pdf_profile_name("pdfvt_1").has_value());
    const std::string list = pdf_profile_name_list();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The tail below is the last 15 characters.
    EXPECT_EQ(list.rfind("none, pdfa1a, ", 0), 0u);
    EXPECT_EQ(list.substr(list.size() - 15), "wtpdf1a, tagged");
}

TEST(HexColor, Forms) {
    auto c = parse_hex_color("  #FF8000 ");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->r, 1.0f);
    EXPECT_EQ(c->g, 128.0f / 255.0f);
    EXPECT_EQ(c->b, 0.0f);
    EXPECT_EQ(parse_hex_color("#ff8000"), c);
    // The last entry is seven bytes long, just like a valid colour, because its accented letter
    // takes two bytes in UTF-8. A length check alone would let it through.
    for (const char* bad : {"#FF800", "#FF80001", "#fff", "#GG0000", "", "red", "#ff80\xc3\xa9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_hex_color(bad).has_value());
    }
}

TEST(Watermark, Conversion) {
    // Kind and layer ignore case and the layer is trimmed, but the content keeps its blanks. The
    // NaN opacity and the infinite font size both end as 0, the 405 degree rotation is not
    // reduced, and the unset semantics and font name fall back to defaults.
    Watermark spec{"IMG", " a.png ", " Overlay ", std::nullopt, std::nanf(""), 405.0f, std::nullopt,
                   std::numeric_limits<float>::infinity(), std::nullopt};
    auto settings = convert_watermark_spec(spec);
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value().content_kind, WatermarkSettings::ContentKind::Image);
    EXPECT_EQ(settings.value().content, " a.png ");
    EXPECT_TRUE(settings.value().overlay);
    EXPECT_EQ(settings.value().semantics, WatermarkSemantics::Artifact);
    EXPECT_EQ(settings.value().opacity, 0.0f);
    EXPECT_EQ(settings.value().rotation_deg, 405.0f);
    EXPECT_EQ(settings.value().font_size.thousandths(), 0);
    EXPECT_EQ(settings.value().font_name, "Helvetica");

    // Finite values are rounded or clamped: 10.0004 points becomes 10000 thousandths, and an
    // opacity of 1.5 is cut to 1.
    spec.font_size = 10.0004f;
    spec.opacity = 1.5f;
    spec.semantics = "OCG";
    settings = convert_watermark_spec(spec);
    EXPECT_EQ(settings.value().font_size.thousandths(), 10000);
    EXPECT_EQ(settings.value().opacity, 1.0f);
    EXPECT_EQ(settings.value().semantics, WatermarkSemantics::Ocg);

    // The message repeats the layer as it was given, blanks included, hence the two spaces after
    // the colon.
    spec.layer = " top ";
    spec.kind = "svg";  // the layer is checked first
    EXPECT_EQ(convert_watermark_spec(spec).error().message,
              "Invalid watermark layer:  top . Expected 'background' or 'overlay'.");
}

// Two messages separate a wrong shape from an impossible value. 1900 is divisible by 100 but not
// by 400, so it has no 29 February; 2000 has one, which leaves hour 24 as the fault in that line.
// "Current" fails because the keywords are case-sensitive.
TEST(Timestamp, Forms) {
    EXPECT_EQ(parse_document_timestamp("2024-02-29T23:59:59Z").value(), "2024-02-29T23:59:59Z");
    EXPECT_EQ(parse_document_timestamp("1900-02-29T00:00:00Z").error().message,
              "invalid Gregorian calendar date or UTC time");
    EXPECT_EQ(parse_document_timestamp("2000-02-29T24:00:00Z").error().message,
              "invalid Gregorian calendar date or UTC time");
    EXPECT_EQ(parse_document_timestamp("0000-01-01T00:00:00Z").error().message,
              "invalid Gregorian calendar date or UTC time");
    EXPECT_EQ(parse_document_timestamp("Current").error().message,
              "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)");
    EXPECT_EQ(parse_document_timestamp("2024-02-29 23:59:59Z").error().message,
              "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)");
}

TEST(EngineErrors, DisplayTexts) {
    EXPECT_EQ(engine_error_display({EngineError::Kind::NoPageTemplate, ""}), "no page template available");
    // An empty detail still leaves the colon and the space after it.
    EXPECT_EQ(engine_error_display(EngineError::flowable_too_large("")), "flowable cannot fit on any page: ");
    EXPECT_EQ(engine_error_display({EngineError::Kind::NoDocuments, ""}), "no documents provided to merge");
    EXPECT_EQ(engine_error_display({EngineError::Kind::InconsistentPageSizes, ""}),
              "documents have inconsistent page sizes");
    EXPECT_EQ(engine_error_display(EngineError::invalid_configuration("x \"y\"")), "invalid configuration: x \"y\"");
    EXPECT_EQ(engine_error_display(EngineError::asset("a")), "asset error: a");
    EXPECT_EQ(engine_error_display({EngineError::Kind::Cancelled, ""}), "operation cancelled");
    EXPECT_EQ(engine_error_display(io_error_from_errno(ENOENT)), "io error: No such file or directory");
    EXPECT_EQ(image_decode_error_display({"bad header", 0}), "invalid image at byte 0: bad header");
}

// The debug form writes control characters as unpadded hex in braces and leaves single quotes and
// accented letters alone, whereas JSON pads to four digits.
TEST(Text, DebugQuotedAndJson) {
    EXPECT_EQ(debug_quoted("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
    EXPECT_EQ(debug_quoted(std::string("\x01\x7f", 2)), "\"\\u{1}\\u{7f}\"");
    EXPECT_EQ(debug_quoted("caf\xc3\xa9 '"), "\"caf\xc3\xa9 '\"");
    // The length is passed explicitly because the text starts with a zero byte, which would
    // otherwise end it at once.
    EXPECT_EQ(JsonLine().str("k", std::string("\x00\x1f\n\"\\", 5)).finish(), R"({"k":"\u0000\u001f\n\"\\"})");
    // JSON has no NaN, so the number is written as null to keep the line parseable.
    EXPECT_EQ(JsonLine().num("a", std::nan("")).millis("b", 2.0).str("c", "d").finish(), "{\"a\":null,\"b\":2.000,\"c\":\"d\"}");
    EXPECT_EQ(core::trim_unicode_white_space("\xe2\x80\x83 x \xc2\xa0"), "x");
}

}  // namespace
}  // namespace quirewell::engine
