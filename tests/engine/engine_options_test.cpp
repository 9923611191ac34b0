/*
 * Checks how loosely typed settings from the host become engine options. Each test fills an
 * EngineItems, sends it through parse and reads the result, so fields left unset show their
 * defaults. Between them the tests cover units, precedence between competing settings, clamping,
 * and text that is trimmed and matched without regard to case. Lengths are compared as whole
 * thousandths of a point, which keeps rounding exact and visible.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/options.h"

namespace quirewell::engine {
namespace {

std::int64_t thousandths_of(core::Pt p) { return p.thousandths(); }

// Takes the items by value, so a test can change one field and parse the same set again. A failure
// is recorded and default options are returned, which lets the test run on without reading a
// missing value.
EngineOptions parse(EngineItems items) {
    auto parsed = parse_engine_options(std::move(items));
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? std::move(parsed.value()) : EngineOptions{};
}

// The default page is A4 in points. The separate "set" flags stay false, so code that reads the
// options can tell a default from the same size given by the caller.
TEST(EngineOptions, Defaults) {
    const EngineOptions o = parse(EngineItems{});
    EXPECT_EQ(thousandths_of(o.page_size.width), 595280);
    EXPECT_EQ(thousandths_of(o.page_size.height), 841890);
    EXPECT_FALSE(o.page_size_set);
    EXPECT_EQ(thousandths_of(o.margins.left), 36000);
    EXPECT_FALSE(o.margins_set);
    EXPECT_EQ(o.pdf.pdf_version, PdfVersion::V1_7);
    EXPECT_EQ(o.pdf.pdf_profile, PdfProfile::None);
    EXPECT_FALSE(o.pdf.cmyk);
    EXPECT_EQ(o.pdf.compress_min_bytes, 128u);
    EXPECT_TRUE(o.pdf.compress_streams);
    EXPECT_FALSE(o.pdf.compression_compact);
    EXPECT_FALSE(o.header_text || o.footer_text || o.header_html || o.watermark || o.template_binding);
    EXPECT_FALSE(o.paginated_context.has_value());
    EXPECT_EQ(o.jit_mode, JitMode::Off);
    EXPECT_FALSE(o.debug_log_path || o.perf_log_path || o.perf_log_enabled);
}

TEST(EngineOptions, PageSizeNeedsBothDimensions) {
    EngineItems items;
    items.page_width = HostValue::str("210mm");
    // A width alone is no page size; the flag turns true once the height is there as well.
    EXPECT_FALSE(parse(items).page_size_set);
    items.page_height = HostValue::real(100.0);
    const EngineOptions o = parse(items);
    EXPECT_TRUE(o.page_size_set);
    // 210 mm × 72 / 25.4 = 595.2756 pt, stored as 595276. The built-in default is 595280, so the
    // two cannot be confused. The plain number for the height is already in points.
    EXPECT_EQ(thousandths_of(o.page_size.width), 595276);
    EXPECT_EQ(thousandths_of(o.page_size.height), 100000);
}

TEST(EngineOptions, HtmlHeaderHidesTheTextHeader) {
    EngineItems items;
    items.header_first_html = "<b>h</b>";
    items.header_first_text = "text";
    items.header_x = HostValue::str("unreadable");  // not read at all
    items.header_html_width = HostValue::str("10cm");
    const EngineOptions o = parse(items);
    ASSERT_TRUE(o.header_html.has_value());
    EXPECT_FALSE(o.header_text.has_value());
    // The unreadable x belongs to the text header, so it neither fails the parse nor moves the
    // HTML header, which keeps its own default.
    EXPECT_EQ(thousandths_of(o.header_html->x), 36000);
    EXPECT_EQ(thousandths_of(o.header_html->y), 18000);
    // 10 cm × 72 / 2.54 = 283.4646 pt, rounded to 283465 thousandths.
    EXPECT_EQ(thousandths_of(o.header_html->width), 283465);
    EXPECT_EQ(thousandths_of(o.header_html->height), 42000);
}

TEST(EngineOptions, TextHeaderAndFooter) {
    EngineItems items;
    items.header_each_text = "Page";
    items.header_color = "red";  // not a colour: the grey stays
    items.footer_last_text = "End";
    items.footer_color = "#FF0000";
    items.footer_font_size = 7.5f;
    const EngineOptions o = parse(items);
    ASSERT_TRUE(o.header_text && o.footer_text);
    EXPECT_EQ(o.header_text->color, (Rgb{0.333f, 0.333f, 0.333f}));
    EXPECT_EQ(o.header_text->font_family, "Helvetica");
    EXPECT_EQ(thousandths_of(o.header_text->font_size), 9000);
    EXPECT_EQ(thousandths_of(o.header_text->y), 18000);
    // The footer has its own default distance, 24 pt against 18 pt for the header.
    EXPECT_EQ(thousandths_of(o.footer_text->y), 24000);
    EXPECT_EQ(o.footer_text->color, (Rgb{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(thousandths_of(o.footer_text->font_size), 7500);
    EXPECT_EQ(o.footer_text->last_text, "End");
}

// Text wins over HTML when both are given. The layer and semantics words are matched after
// trimming and without regard to case. Opacity is limited to 0 through 1, but the rotation is kept
// as given: 405 is not reduced to 45.
TEST(EngineOptions, FlatWatermark) {
    EngineItems items;
    items.watermark_text = "DRAFT";
    items.watermark_html = "<i>ignored</i>";
    items.watermark_layer = " Front ";
    items.watermark_semantics = "OCG";
    items.watermark_opacity = -0.5f;
    items.watermark_rotation_deg = 405.0f;
    const EngineOptions o = parse(items);
    ASSERT_TRUE(o.watermark.has_value());
    EXPECT_EQ(o.watermark->content_kind, WatermarkSettings::ContentKind::Text);
    EXPECT_EQ(o.watermark->content, "DRAFT");
    EXPECT_TRUE(o.watermark->overlay);
    EXPECT_EQ(o.watermark->semantics, WatermarkSemantics::Ocg);
    EXPECT_EQ(o.watermark->opacity, 0.0f);
    EXPECT_EQ(o.watermark->rotation_deg, 405.0f);
    EXPECT_EQ(thousandths_of(o.watermark->font_size), 48000);
    EXPECT_EQ(o.watermark->color, (Rgb{0.6f, 0.6f, 0.6f}));

    items.watermark_opacity = 1.5f;
    EXPECT_EQ(parse(items).watermark->opacity, 1.0f);
    // NaN compares false with both limits, so a plain clamp would let it through; it has to come
    // out as 0.
    items.watermark_opacity = std::nanf("");
    EXPECT_EQ(parse(items).watermark->opacity, 0.0f);
}

// The two logs differ: a debug path without its switch is ignored, while a performance path turns
// that log on by itself.
TEST(EngineOptions, LogsAndFonts) {
    EngineItems items;
    items.debug_log_path = "ignored.log";
    items.perf_log_path = "p.log";
    items.font_dirs = std::vector<std::string>{"a", "b"};
    items.font_files = std::vector<std::string>{"c.ttf"};
    EngineOptions o = parse(items);
    EXPECT_FALSE(o.debug_log_path.has_value());
    EXPECT_EQ(o.perf_log_path, "p.log");
    EXPECT_TRUE(o.perf_log_enabled);
    EXPECT_EQ(o.font_dirs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(o.font_files, (std::vector<std::string>{"c.ttf"}));

    // Switches without paths fall back to fixed file names.
    EngineItems switches;
    switches.debug_log = true;
    switches.perf_log = true;
    o = parse(switches);
    EXPECT_EQ(o.debug_log_path, "quirewell_jit.log");
    EXPECT_EQ(o.perf_log_path, "quirewell_perf.log");
}

// The version is accepted with spaces and a "PDF" prefix around the number. In the context,
// "sum:4" splits at the colon into the operation and its number, while "count" stands alone.
TEST(EngineOptions, ModesAndContext) {
    EngineItems items;
    items.pdf_version = HostValue::str(" PDF1.6 ");
    items.jit_mode = "Plan_And_Replay";
    items.layout_strategy = " LAZY ";
    items.color_space = "cmyk";
    items.paginated_context = std::vector<std::pair<std::string, std::string>>{{"total", "sum:4"}, {"n", "count"}};
    const EngineOptions o = parse(items);
    EXPECT_EQ(o.pdf.pdf_version, PdfVersion::V1_6);
    EXPECT_EQ(o.jit_mode, JitMode::Replay);
    EXPECT_EQ(o.layout_strategy, LayoutStrategy::Lazy);
    EXPECT_TRUE(o.pdf.cmyk);
    ASSERT_TRUE(o.paginated_context.has_value());
    EXPECT_EQ(o.paginated_context->at("total"), (PaginatedContextOp{PaginatedContextOp::Kind::Sum, 4}));
    EXPECT_EQ(o.paginated_context->at("n").kind, PaginatedContextOp::Kind::Count);
}

}  // namespace
}  // namespace quirewell::engine
