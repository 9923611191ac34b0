#include "pdf/pdf_paint_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document.h"
#include "pdf/hashed_output.h"
#include "pdf/page_content.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;

core::Pt points(double v) { return core::pt_from_f64(v); }

PdfWriter paint_writer(HashedOutput& out, PdfDocumentOptions options = {}) {
    auto writer = PdfWriter::create({points(300), points(400)}, nullptr, std::move(options), {}, PdfSink::memory(out));
    EXPECT_TRUE(writer.ok());
    return std::move(writer.value());
}

DrawCommand text_at(double x, double y, std::string s) { return DrawCommand(cmd::DrawString{points(x), points(y), std::move(s)}); }

// A page with fixed texts, a rule and three bound texts (commands 2, 4 and 6), one of them turned.
core::CommandList page_commands() {
    cmd::DrawStringTransformed turned;
    turned.x = points(40);
    turned.y = points(50);
    turned.text = "turned {{t}}";
    turned.m00 = 1;
    turned.m01 = 0;
    turned.m10 = 0.5f;
    turned.m11 = 1;
    return {DrawCommand(cmd::SetFontName{"Helvetica"}),
            text_at(20, 30, "Statement"),
            text_at(20, 60, "Dear {{name}}"),
            DrawCommand(cmd::SetFontName{"Times-Roman"}),
            text_at(20, 90, "Total {{total}}"),
            text_at(20, 120, "fixed footer 2024"),
            DrawCommand(std::move(turned))};
}

std::vector<TextOverride> overrides_of(double x, const std::string& name, const std::string& total,
                                       const std::string& turned) {
    std::vector<TextOverride> out(3);
    out[0].command_index = 2;
    out[0].text = "Dear " + name;
    out[0].x = points(x);
    out[1].command_index = 4;
    out[1].text = "Total " + total;
    out[1].x = points(x + 100.25);
    out[2].command_index = 6;
    out[2].transformed = true;
    out[2].text = "turned " + turned;
    out[2].x = points(40);
    return out;
}

// What the page content emitter writes for the page with those overrides, finished as every page.
std::vector<std::uint8_t> emitted_directly(const core::CommandList& commands, const std::vector<TextOverride>& o) {
    HashedOutput out;
    PdfWriter writer = paint_writer(out);
    const core::PageGeometry geometry = core::find_page_geometry(commands, writer.page_size.width, writer.page_size.height);
    auto content = emit_page_content(writer, commands, geometry.height, true, 0, o, nullptr);
    EXPECT_TRUE(content.ok());
    std::string bytes = wrap_page_content(apply_page_presentation(std::move(content.value()), geometry),
                                          geometry.sheet_height);
    return {bytes.begin(), bytes.end()};
}

// The program cut from the first record's rendering reproduces, byte for byte, what the emitter writes for
// every later record, with its texts moved, lengthened, emptied or holding characters a literal escapes.
TEST(ReflowPaintProgram, AssemblyEqualsDirectEmission) {
    const core::CommandList commands = page_commands();
    HashedOutput out;
    PdfWriter writer = paint_writer(out);
    PaintProgramCache cache;
    ASSERT_TRUE(replay_compiled_flow(writer, cache, 7, 0, commands, overrides_of(20, "Ann", "1", "a"), std::nullopt).ok());
    const SharedPaintProgram program = cache.lookup({7, 0});
    ASSERT_TRUE(program);
    EXPECT_EQ(program->slots.size(), 3u);
    EXPECT_EQ(program->pieces.size(), 4u);
    ASSERT_TRUE(program->fonts);
    ASSERT_EQ(program->fonts->size(), 2u);
    EXPECT_EQ(*(*program->fonts)[0], "Helvetica");
    EXPECT_EQ(*(*program->fonts)[1], "Times-Roman");
    // The turned slot's prefix ends with its four coefficients, each followed by a space.
    EXPECT_TRUE(program->slots[2].prefix->ends_with(" Tf\n1 0 0.5 1 ")) << *program->slots[2].prefix;
    EXPECT_EQ(*program->slots[2].suffix, " 50 Tm\n");
    EXPECT_EQ(*program->slots[0].suffix, " 340 Td\n");

    const core::PageGeometry geometry = core::find_page_geometry(commands, writer.page_size.width, writer.page_size.height);
    const std::vector<std::vector<TextOverride>> records = {
        overrides_of(20, "Bartholomew", "12,345.67", "b"),
        overrides_of(33.333, "", "", ""),
        overrides_of(-5, "(paren) back\\slash", "\xC3\xA9t\xC3\xA9", "{{t}}"),
    };
    for (const std::vector<TextOverride>& o : records) {
        SCOPED_TRACE(o[0].text);
        auto assembled = check_parallel_paint_program(*program, o, geometry);
        ASSERT_TRUE(assembled.ok()) << assembled.error().message;
        EXPECT_EQ(assembled.value(), emitted_directly(commands, o));
    }
}

TEST(ReflowPaintProgram, PageRoadsAndTheirCounters) {
    const core::CommandList commands = page_commands();
    HashedOutput out;
    PdfWriter writer = paint_writer(out);
    PaintProgramCache cache;
    // First rendering, then a compiled-flow job, then a prebuilt page, for the same display page.
    ASSERT_TRUE(replay_compiled_flow(writer, cache, 1, 0, commands, overrides_of(20, "a", "1", "x"), std::nullopt).ok());
    EXPECT_EQ(writer.stats.compiled_flow_parallel_pages, 0u);
    ASSERT_TRUE(replay_compiled_flow(writer, cache, 1, 0, commands, overrides_of(21, "b", "2", "y"), std::nullopt).ok());
    EXPECT_EQ(writer.stats.compiled_flow_parallel_pages, 1u);
    EXPECT_EQ(writer.stats.compiled_flow_worker_encoded_pages, 0u);
    core::Document pages;
    pages.page_size = writer.page_size;
    pages.pages.push_back(core::Page{commands, std::nullopt});
    const std::vector<std::vector<TextOverride>> page_overrides = {overrides_of(22, "c", "3", "z")};
    auto prebuilt = prebuild_record_pages(cache, 1, pages, page_overrides, writer.options);
    ASSERT_TRUE(prebuilt.ok());
    ASSERT_TRUE(prebuilt.value());
    ASSERT_EQ(prebuilt.value()->size(), 1u);
    ASSERT_TRUE(replay_compiled_flow(writer, cache, 1, 0, commands, page_overrides[0], (*prebuilt.value())[0]).ok());
    EXPECT_EQ(writer.stats.compiled_flow_parallel_pages, 2u);
    EXPECT_EQ(writer.stats.compiled_flow_worker_encoded_pages, 1u);
    EXPECT_EQ(writer.stats.compiled_flow_fallback_pages, 0u);
    // Another display document has no program: nothing is prebuilt for it, and its page is a first rendering.
    auto other = prebuild_record_pages(cache, 2, pages, page_overrides, writer.options);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other.value());
    auto mismatch = prebuild_record_pages(cache, 1, pages, {}, writer.options);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message, "compiled flow override page count does not match its display document");

    // One override fewer than the slots, or one aimed at another command: refused with the count and slot texts.
    std::vector<TextOverride> fewer = overrides_of(20, "a", "1", "x");
    fewer.pop_back();
    auto refused = replay_compiled_flow(writer, cache, 1, 0, commands, fewer, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "compiled flow page bindings do not match its PDF paint program");
    EXPECT_EQ(writer.stats.compiled_flow_reject_count_pages, 1u);
    std::vector<TextOverride> moved = overrides_of(20, "a", "1", "x");
    moved[1].command_index = 5;
    refused = replay_compiled_flow(writer, cache, 1, 0, commands, moved, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "compiled flow text binding targets a different PDF paint slot");
    EXPECT_EQ(writer.stats.compiled_flow_reject_command_pages, 1u);
    EXPECT_EQ(writer.stats.compiled_flow_fallback_pages, 2u);
    // The written pages finish into a whole file.
    auto finished = finish_pdf_document(writer);
    ASSERT_TRUE(finished.ok()) << finished.error().message;
    EXPECT_EQ(writer.page_ids.size(), 3u);
}

TEST(ReflowPaintProgram, TaggedProfilesNeverFillTheCache) {
    const core::CommandList commands = page_commands();
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Tagged;
    PdfWriter writer = paint_writer(out, options);
    PaintProgramCache cache;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(replay_compiled_flow(writer, cache, 1, 0, commands, overrides_of(20 + i, "a", "1", "x"),
                                         std::nullopt).ok());
    }
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(writer.stats.compiled_flow_parallel_pages, 0u);
}

// Font lists: the families of the texts in order of first use, through save and restore; absent when the page
// draws anything whose resources a list does not name.
TEST(ReflowPaintProgram, PageFontNames) {
    const auto names = [](const core::CommandList& commands) -> std::optional<std::vector<std::string>> {
        auto list = collect_page_font_names(commands);
        if (!list) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& n : **list) out.push_back(*n);
        return out;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(names({}), List{});
    EXPECT_EQ(names({text_at(0, 0, "a")}), List{"Helvetica"});
    EXPECT_EQ(names({DrawCommand(cmd::SaveState{}), DrawCommand(cmd::SetFontName{"A"}), text_at(0, 0, "a"),
                     DrawCommand(cmd::RestoreState{}), text_at(0, 0, "b"), DrawCommand(cmd::RestoreState{}),
                     DrawCommand(cmd::SetFontName{"A"}), text_at(0, 0, "c")}),
              (List{"A", "Helvetica"}));
    EXPECT_EQ(names({text_at(0, 0, "a"), DrawCommand(cmd::SetOpacity{})}), std::nullopt);
    EXPECT_EQ(names({DrawCommand(cmd::DrawImage{}), text_at(0, 0, "a")}), std::nullopt);
}

TEST(ReflowPaintProgram, CarryingACacheKeepsProgramsWithFontListsAndTheGivenUses) {
    PaintProgramCache previous;
    auto with_fonts = std::make_shared<PdfPaintProgram>();
    with_fonts->pieces.push_back(std::make_shared<const std::string>("q\n"));
    with_fonts->fonts = std::make_shared<const std::vector<std::shared_ptr<const std::string>>>();
    auto without = std::make_shared<PdfPaintProgram>();
    without->pieces.push_back(std::make_shared<const std::string>("Q\n"));
    previous.insert({1, 0}, with_fonts);
    previous.insert({1, 1}, without);
    auto uses = std::make_shared<std::vector<PageFontUse>>();
    uses->push_back(PageFontUse{std::make_shared<const std::string>("A"), nullptr, 3});
    uses->push_back(PageFontUse{std::make_shared<const std::string>("B"), nullptr, 3});
    const std::shared_ptr<PaintProgramCache> next = clone_shared_registry_entries(previous, uses);
    EXPECT_EQ(next->size(), 1u);
    EXPECT_EQ(next->lookup({1, 0}), with_fonts);
    EXPECT_EQ(next->lookup({1, 1}), nullptr);
    ASSERT_EQ(next->page_font_uses().size(), 2u);
    EXPECT_EQ(*next->page_font_uses()[0].family, "A");
    EXPECT_EQ(*next->page_font_uses()[1].family, "B");
    EXPECT_EQ(previous.size(), 2u);  // the previous cache is left as it was
}

// Records of ever new display documents cannot grow the cache without bound: past its byte (or count) budget a
// new key is refused, while an existing key may still be replaced.
TEST(ReflowPaintProgram, TheCacheIsBounded) {
    PaintProgramCache cache;
    auto big = std::make_shared<PdfPaintProgram>();
    big->pieces.push_back(std::make_shared<const std::string>(std::string(1 << 20, 'x')));
    std::uint64_t accepted = 0;
    while (cache.insert({accepted + 1, 0}, big)) ++accepted;
    EXPECT_EQ(accepted, 31u);  // 31 programs of a little over 1 MiB each fit in 32 MiB
    EXPECT_LE(cache.bytes(), PaintProgramCache::kMaxPaintProgramBytes);
    EXPECT_EQ(cache.size(), 31u);
    EXPECT_FALSE(cache.lookup({32, 0}));
    auto small = std::make_shared<PdfPaintProgram>();
    small->pieces.push_back(std::make_shared<const std::string>("q\n"));
    EXPECT_TRUE(cache.insert({1, 0}, small));
    EXPECT_EQ(cache.lookup({1, 0}), small);
    EXPECT_TRUE(cache.insert({1000, 0}, small)) << "the replaced program's bytes were given back";
    PaintProgramCache counted;
    for (std::uint64_t i = 0; i < PaintProgramCache::kMaxPaintPrograms; ++i) ASSERT_TRUE(counted.insert({i, 0}, small));
    EXPECT_FALSE(counted.insert({PaintProgramCache::kMaxPaintPrograms, 0}, small));
}

// The assembly refuses overrides that do not fit before it writes anything; a program of one piece and no slot
// is that piece, finished.
TEST(ReflowPaintProgram, AssemblyChecksFirst) {
    PdfPaintProgram program;
    program.pieces.push_back(std::make_shared<const std::string>("0 0 m\n"));
    core::PageGeometry geometry;
    geometry.width = geometry.height = geometry.sheet_width = geometry.sheet_height = points(100);
    auto alone = check_parallel_paint_program(program, {}, geometry);
    ASSERT_TRUE(alone.ok());
    const std::string finished(alone.value().begin(), alone.value().end());
    EXPECT_EQ(finished, wrap_page_content("0 0 m\n", points(100)));
    std::vector<TextOverride> one(1);
    auto refused = check_parallel_paint_program(program, one, geometry);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "compiled flow page bindings do not match its parallel PDF paint program");
    // A glyph slot whose override has no show: an empty text writes "<> Tj", a text refuses the page.
    PaintSlot slot;
    slot.glyph_mode = 1;
    slot.prefix = std::make_shared<const std::string>("BT\n/F1 10 Tf\n");
    slot.suffix = std::make_shared<const std::string>(" 5 Td\n");
    program.slots.push_back(slot);
    program.pieces.push_back(std::make_shared<const std::string>(""));
    auto empty = check_parallel_paint_program(program, one, geometry);
    ASSERT_TRUE(empty.ok());
    EXPECT_NE(std::string(empty.value().begin(), empty.value().end()).find("BT\n/F1 10 Tf\n0 5 Td\n<> Tj\nET\n"),
              std::string::npos);
    one[0].text = "x";
    EXPECT_FALSE(check_parallel_paint_program(program, one, geometry).ok());
}

}  // namespace
}  // namespace quirewell::pdf
