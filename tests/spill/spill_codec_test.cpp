/*
 * Checks the binary spill encoding of documents from both sides: what the writer emits, what the
 * reader accepts, and what each refuses. Writer tests wrap commands in a one-page document, encode
 * it, then compare sizes, hex text or the decoded result. Reader tests assemble their input with a
 * small little-endian byte builder, so an error made alike in encoder and decoder still shows.
 * Further tests cover limits, truncated files, form nesting, and shared bodies, marker heads and
 * images that must be stored once and come back as one object.
 */
#include "spill/spill_codec.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spill_compare.h"
#include "spill_samples.h"

namespace {

namespace core = quirewell::core;
namespace cmd = quirewell::core::cmd;
namespace spill = quirewell::spill;
using spill_samples::milli;

// Bytes written by hand, independently of the encoder.
struct Bytes {
    std::vector<std::uint8_t> b;
    // Appenders return *this so that calls chain. In the case tables below a chain starts on a
    // temporary, and its result is copied into the Bytes field before that temporary dies.
    Bytes& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // The low byte goes first, so 0x1234 becomes 34 12. The wider writers split into halves in the
    // same order, which makes every integer little-endian: 595276 is 0x0009154C and starts 4C 15
    // 09 00.
    Bytes& u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
    Bytes& u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
    Bytes& u64(std::uint64_t v) { return u32(std::uint32_t(v)).u32(std::uint32_t(v >> 32)); }
    Bytes& f32(float v) {
        std::uint32_t bits;
        // Copying the bits avoids reading a float through an integer pointer, which the aliasing
        // rules forbid. 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // A length is a signed count of thousandths in 64 bits. The cast keeps the two's complement
    // pattern, so -2000 is written as 30 F8 followed by six FF bytes.
    Bytes& len(std::int64_t milli_value) { return u64(std::uint64_t(milli_value)); }
    Bytes& str(std::string_view s) {
        // The prefix counts bytes, not characters, and no terminator follows: "TD" becomes 02 00
        // 00 00 54 44.
        u32(std::uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A one-page document header whose page holds `commands` records.
    static Bytes page(std::uint32_t commands) {
        Bytes out;
        // Width and height take 8 bytes each, the page count and the command count 4 each: 24
        // bytes in all, the same offset that record_of skips.
        out.len(595276).len(841890).u32(1).u32(commands);
        return out;
    }
};

core::Document one_page(core::CommandList commands) {
    core::Document doc;
    // The same size as in Bytes::page, so encoded and hand-written files begin with the same 16
    // bytes.
    doc.page_size = {milli(595276), milli(841890)};
    doc.pages.push_back(core::Page{std::move(commands), std::nullopt});
    return doc;
}

std::vector<std::uint8_t> encode(const core::Document& doc) {
    auto bytes = spill::encode_spill_bytes(doc);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so cannot be
    // used in a function that returns one. The error text is only evaluated when the check fails.
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
    return bytes.ok() ? bytes.value() : std::vector<std::uint8_t>{};
}

// The record bytes of one command (after the 24 bytes of header and page count).
std::vector<std::uint8_t> record_of(const core::DrawCommand& command) {
    auto bytes = encode(one_page({command}));
    // 16 bytes of page size, 4 of page count and 4 of command count come first. Nothing follows
    // the last command of the last page, so the rest of the file is exactly this one record.
    return std::vector<std::uint8_t>(bytes.begin() + 24, bytes.end());
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        // High nibble first, so 47 prints as 2F. The output must keep single spaces and capitals,
        // since the tests compare it as text.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

core::Result<core::Document, spill::SpillError> decode(const Bytes& bytes) {
    return spill::spill_decode_document(bytes.b);
}

TEST(SpillCodec, EveryCommandAndTagRoundTrips) {
    const core::CommandList commands = spill_samples::every_command();
    std::set<int> tags;
    // Each command is first encoded alone, so a failure names one command and the first byte of
    // the record is that command's tag.
    for (const core::DrawCommand& command : commands) {
        SCOPED_TRACE(core::text_form(command));
        const auto record = record_of(command);
        ASSERT_FALSE(record.empty());
        tags.insert(record[0]);
        auto back = spill::spill_decode_document(encode(one_page({command})));
        ASSERT_TRUE(back.ok()) << back.error().message;
        ASSERT_EQ(back.value().pages.size(), 1u);
        ASSERT_EQ(back.value().pages[0].commands.size(), 1u);
        EXPECT_TRUE(spill_samples::same_command(command, back.value().pages[0].commands[0]));
    }
    std::set<int> all;
    // Compares the set of tags seen with 1 to 56. A tag that no sample produces fails here, and so
    // does a sample written under a tag outside that range, so a new tag needs a sample and a new
    // upper bound.
    for (int tag = 1; tag <= 56; ++tag) all.insert(tag);
    EXPECT_EQ(tags, all);

    // All samples again in one file: here a command can be affected by what earlier ones stored
    // for sharing, which files of one command cannot show.
    auto whole = spill::spill_decode_document(encode(one_page(commands)));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_TRUE(spill_samples::same_document(one_page(commands), whole.value()));
}

TEST(SpillCodec, RecordBytes) {
    // The optional fields decide the record tag of a BeginTag: 0x20 with no spans or semantics,
    // 0x34 here with a row span, 0x35 with table semantics. The row span itself is a presence byte
    // 01 followed by 02 00 00 00.
    cmd::BeginTag row_span{core::tag_role_text("TD"),
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                           std::nullopt, 2u, nullptr};
    core::TableSemanticNode node;
    node.table_key = 5;
    auto semantics = std::make_shared<const core::TableSemanticNode>(node);
    cmd::BeginTag with_semantics{core::tag_role_text("TD"),
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                 std::nullopt, std::nullopt, semantics};
    // An engaged but empty vector must stay distinct from an absent one. It is written as presence
    // byte 01 and a zero count, where the absent one is a single 00.
    auto empty_cells = std::make_shared<const core::TableSemanticNode>(
        core::TableSemanticNode{5, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::vector<std::uint64_t>{}, {}});
    cmd::BeginTag with_empty_cells = with_semantics;
    with_empty_cells.table_semantics = empty_cells;
    cmd::BeginTag plain_tag;
    plain_tag.role = core::tag_role_text("P");
    cmd::DrawImage unsnapped{{}, {}, {}, {}, "i", false, core::ImageSourceClip{}, {}};
    // Expected bytes start with the tag, then the fields in order. Translate is 03, then 10500
    // (0x2904) as 04 29 and six zero bytes, then -2000. Rendering mode 9 is stored as 07, so the
    // writer clamps it. In the masks case the count 02 00 00 00 is followed by two layers, each an
    // empty name, a mode byte and a composite byte: 02 04 for Luminance with DestinationOut, 01 02
    // for Alpha with Intersect.
    const struct {
        const char* name;
        core::DrawCommand command;
        const char* bytes;
    } cases[] = {
        {"translate", cmd::Translate{milli(10500), milli(-2000)},
         "03 04 29 00 00 00 00 00 00 30 F8 FF FF FF FF FF FF"},
        {"tag without spans", plain_tag, "20 01 00 00 00 50 00 00 00 00 00 00"},
        {"row span only", row_span, "34 02 00 00 00 54 44 00 00 00 00 00 00 00 01 02 00 00 00"},
        {"semantics without spans", with_semantics,
         "35 02 00 00 00 54 44 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"empty header cells", with_empty_cells,
         "35 02 00 00 00 54 44 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 "
         "00"},
        {"clip with a false flag", unsnapped,
         "32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 "
         "00 69 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00"},
        {"rendering mode 9", cmd::SetTextRenderingMode{9}, "2F 07"},
        {"empty form", cmd::DefineForm{"f", {}, {}, {}, nullptr},
         "22 01 00 00 00 66 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"stopless shading", cmd::ShadingFill{core::Shading{core::Shading::Axial{}}},
         "13 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"masks",
         cmd::DrawMaskedForm{{}, {}, {}, {}, "",
                             {{"", core::MaskMode::Luminance, core::MaskComposite::DestinationOut},
                              {"", core::MaskMode::Alpha, core::MaskComposite::Intersect}}},
         "31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 02 00 00 00 00 00 00 00 02 04 00 00 00 00 01 02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing hex text instead of vectors makes a failing case print both byte strings in
        // readable form.
        EXPECT_EQ(hex(record_of(c.command)), c.bytes);
    }
}

TEST(SpillCodec, RecordSizes) {
    core::SvgFilterPrimitive::ColorMatrix matrix;
    matrix.input = {core::SvgFilterInput::Kind::SourceGraphic, {}};
    auto program = std::make_shared<const core::SvgFilterGraph>(
        std::vector<core::SvgFilterNode>{{core::SvgFilterPrimitive{matrix}, std::nullopt}}, core::FilterRegion{},
        false);
    auto no_nodes = std::make_shared<const core::SvgFilterGraph>();
    // Builds the same record around any program, so the two sizes checked below can differ only by
    // what the program's nodes add.
    auto filtered = [](std::shared_ptr<const core::SvgFilterProgram> p) {
        core::PaintFilterSpec f;
        f.operations.push_back(core::FilterOperation{core::FilterOperation::Svg{std::move(p)}});
        return cmd::DrawFilteredForm{{}, {}, {}, {}, "", f, false};
    };
    // tag, rect 32, id 4, factors 28, blur 8, shadows 4, ops 4, op tag 1, region 16, flag 1, node count 4,
    // [primitive tag 1, input 1, matrix 80, result 1], filter region option 1, linear flag 1, css_shadow 1
    const std::size_t empty_program = 1 + 32 + 4 + 28 + 8 + 4 + 4 + 1 + 16 + 1 + 4 + 1 + 1 + 1;
    // The parts add up to 106 bytes. The single ColorMatrix node adds 1 + 1 + 80 + 1, its 80 bytes
    // being 20 floats, which gives 189.
    EXPECT_EQ(record_of(filtered(no_nodes)).size(), empty_program);
    EXPECT_EQ(record_of(filtered(program)).size(), empty_program + 1 + 1 + 80 + 1);
    // With no pages only the page size and a zero page count remain: 16 + 4 bytes.
    EXPECT_EQ(encode(core::Document{}).size(), 20u);
    EXPECT_EQ(hex(encode(one_page({}))),
              "4C 15 09 00 00 00 00 00 A2 D8 0C 00 00 00 00 00 01 00 00 00 00 00 00 00");
    core::Document negative;
    // A page height below zero is stored as it is, not clamped: -1 gives eight FF bytes.
    negative.page_size = {milli(595276), milli(-1)};
    EXPECT_EQ(hex(encode(negative)), "4C 15 09 00 00 00 00 00 FF FF FF FF FF FF FF FF 00 00 00 00");
}

TEST(SpillCodec, LengthConversions) {
    EXPECT_EQ(spill::spill_length_to_file(milli(10500)), 10500);
    EXPECT_EQ(spill::spill_length_to_file(milli(-1)), -1);
    // 2^31 raw units equal 500 thousandths, so one point holds 2^32 raw units.
    EXPECT_EQ(spill::spill_length_to_file(core::Pt::from_raw(std::int64_t(1) << 31)), 500);  // half away from zero
    EXPECT_EQ(spill::spill_length_to_file(core::Pt::from_raw(-(std::int64_t(1) << 31))), -500);
    // A file can hold values far outside the range of Pt. They saturate at its ends instead of
    // wrapping around to the other sign.
    EXPECT_EQ(spill::spill_length_from_file(std::numeric_limits<std::int64_t>::max()), core::Pt::max());
    EXPECT_EQ(spill::spill_length_from_file(std::numeric_limits<std::int64_t>::min()), core::Pt::min());
    // Raw units are finer than thousandths, so going from file to Pt and back must lose nothing.
    // The last two values lie at the ends of a signed 32-bit whole part: 2147483647.999 and
    // -2147483648 points.
    for (std::int64_t m : {0LL, 1LL, -1LL, 999LL, 595276LL, -841890LL, 2147483647999LL, -2147483648000LL}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(spill::spill_length_to_file(spill::spill_length_from_file(m)), m);
        EXPECT_EQ(spill::spill_length_from_file(m), core::pt_from_milli(m));
    }
}

TEST(SpillCodec, ReaderRules) {
    // Odd bytes that the reader maps to a value instead of refusing. Flags and presence bytes
    // count as true when not 0, blend modes past 17 fall back to Normal, rendering modes are
    // capped at 7, lengths saturate, and a line cap passes through unchanged. Unknown structural
    // tags are errors instead, as LimitsAndMessages shows.
    const struct {
        const char* name;
        Bytes record;
        core::DrawCommand expected;
    } cases[] = {
        {"flag 2 is true", Bytes().u8(18).u8(2), cmd::ClipPath{true}},
        {"flag 255 is true", Bytes().u8(18).u8(255), cmd::ClipPath{true}},
        {"blend 17", Bytes().u8(42).u8(17), cmd::SetBlendMode{core::BlendMode::PlusDarker}},
        {"blend 18 is normal", Bytes().u8(42).u8(18), cmd::SetBlendMode{core::BlendMode::Normal}},
        {"blend 255 is normal", Bytes().u8(42).u8(255), cmd::SetBlendMode{core::BlendMode::Normal}},
        {"rendering mode 200 is 7", Bytes().u8(47).u8(200), cmd::SetTextRenderingMode{7}},
        {"cap taken unchanged", Bytes().u8(10).u8(77), cmd::SetLineCap{77}},
        {"presence byte 9", Bytes().u8(36).u8(9).str("Layout"), cmd::BeginArtifact{std::string("Layout")}},
        {"length beyond Pt", Bytes().u8(9).u64(0x7FFFFFFFFFFFFFFFull), cmd::SetLineWidth{core::Pt::max()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Bytes::page(1);
        file.b.insert(file.b.end(), c.record.b.begin(), c.record.b.end());
        file.u8(0xEE).u8(0xFF);  // bytes after the last page block are ignored
        auto doc = decode(file);
        ASSERT_TRUE(doc.ok()) << doc.error().message;
        EXPECT_EQ(doc.value().pages[0].commands.at(0), c.expected);
    }
    // Morphology operator bytes other than 0 are Dilate.
    core::SvgFilterPrimitive::Morphology dilate{{core::SvgFilterInput::Kind::Previous, {}},
                                                core::MorphologyOperator::Dilate, milli(1), milli(1)};
    Bytes svg = Bytes::page(1);
    svg.u8(44).len(0).len(0).len(0).len(0).str("f");
    // These seven floats are the 28 bytes of factors counted in RecordSizes.
    for (float v : {1.f, 1.f, 1.f, 0.f, 0.f, 0.f, 1.f}) svg.f32(v);
    // Zero blur, no shadows and one operation. Then come operation tag 9 for Svg, four floats of
    // region, a flag byte and a node count of 1.
    svg.len(0).u32(0).u32(1).u8(9).f32(0).f32(0).f32(1).f32(1).u8(0).u32(1);
    svg.u8(6).u8(2).u8(7).len(1).len(1).u8(0);  // Morphology, Previous, operator byte 7, radii, no result
    // Closes the record: no filter region, linear flag off, css_shadow off.
    svg.u8(0).u8(0).u8(0);
    auto doc = decode(svg);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    const auto& form = std::get<cmd::DrawFilteredForm>(doc.value().pages[0].commands[0].variant());
    const auto* graph = core::filter_graph_of(form.filter->operations.at(0));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->nodes.at(0).primitive, core::SvgFilterPrimitive{dilate});
}

// The start of a DrawFilteredForm record up to its paint filter's blur radius.
Bytes filtered_form_head() {
    Bytes b = Bytes::page(1);
    b.u8(44).len(0).len(0).len(0).len(0).str("form");
    for (float v : {1.f, 1.f, 1.f, 0.f, 0.f, 0.f, 1.f}) b.f32(v);
    b.len(0);
    return b;
}

// ... then no shadows and one Svg operation holding one node whose primitive starts here.
Bytes svg_node_head() {
    Bytes b = filtered_form_head();
    b.u32(0).u32(1).u8(9).f32(0).f32(0).f32(1).f32(1).u8(0).u32(1);
    return b;
}

TEST(SpillCodec, LimitsAndMessages) {
    Bytes shadows_65 = filtered_form_head();
    // The shared head stops just before the shadow count, so this count is the next value read.
    // The cases after it write a valid 0 here to reach the operation count.
    shadows_65.u32(65);
    Bytes ops_4097 = filtered_form_head();
    ops_4097.u32(0).u32(4097);
    Bytes nodes_4097 = filtered_form_head();
    // Repeats the bytes of svg_node_head, except that the final node count is 4097 instead of 1.
    nodes_4097.u32(0).u32(1).u8(9).f32(0).f32(0).f32(1).f32(1).u8(0).u32(4097);
    Bytes merge_4097 = svg_node_head();
    merge_4097.u8(8).u32(4097);
    Bytes values_4097 = svg_node_head();
    values_4097.u8(3).u8(2).u8(1).u32(4097);
    Bytes discrete_4097 = svg_node_head();
    // The first function has tag 0, which carries no values, so the reader goes on to the second
    // one, whose tag 2 is Discrete. The limit must therefore hold for later functions and for both
    // kinds that carry a list.
    discrete_4097.u8(3).u8(2).u8(0).u8(2).u32(4097);
    Bytes shading_0 = Bytes::page(1);
    shading_0.u8(19).u8(0);
    Bytes shading_6 = Bytes::page(1);
    shading_6.u8(19).u8(6);
    Bytes op_11 = filtered_form_head();
    op_11.u32(0).u32(1).u8(11);
    Bytes primitive_10 = svg_node_head();
    primitive_10.u8(10);
    Bytes input_4 = svg_node_head();
    input_4.u8(0).u8(4);
    Bytes transfer_5 = svg_node_head();
    transfer_5.u8(3).u8(0).u8(5);
    Bytes mask_mode_3 = Bytes::page(1);
    mask_mode_3.u8(49).len(0).len(0).len(0).len(0).str("m").u32(1).str("layer").u8(3).u8(0);
    Bytes composite_5 = Bytes::page(1);
    // The mode byte is read before the composite byte, so it must be a valid 0 here for the
    // composite error to be reached.
    composite_5.u8(49).len(0).len(0).len(0).len(0).str("m").u32(1).str("layer").u8(0).u8(5);
    Bytes fact_9 = Bytes::page(1);
    fact_9.u8(54).u8(9);
    // For the shared records, tags 55 and 56, a kind byte of 2 refers by index to something
    // written earlier in the file. Index 0 in a file that has written none must fail, not yield an
    // empty body or head.
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"65 shadows", shadows_65, "too many filter drop shadows"},
        {"4097 operations", ops_4097, "too many filter operations"},
        {"4097 nodes", nodes_4097, "too many SVG filter nodes"},
        {"4097 merge inputs", merge_4097, "too many SVG merge inputs"},
        {"4097 table values", values_4097, "too many component-transfer values"},
        {"4097 discrete values", discrete_4097, "too many component-transfer values"},
        {"command tag 0", Bytes::page(1).u8(0), "unknown spill command tag 0"},
        {"command tag 57", Bytes::page(1).u8(57), "unknown spill command tag 57"},
        {"shared head never written", Bytes::page(1).u8(56).str("k").u8(2).u32(0),
         "unknown spill shared marker head 0"},
        {"shared head kind 0", Bytes::page(1).u8(56).str("k").u8(0), "unknown spill shared marker head tag 0"},
        {"shared body never written", Bytes::page(1).u8(55).str("f").len(0).len(0).u8(2).u32(0),
         "unknown spill shared form body 0"},
        {"shared body kind 3", Bytes::page(1).u8(55).str("f").len(0).len(0).u8(3),
         "unknown spill shared form body tag 3"},
        {"command tag 255", Bytes::page(1).u8(255), "unknown spill command tag 255"},
        {"shading tag 0", shading_0, "unknown shading tag 0"},
        {"shading tag 6", shading_6, "unknown shading tag 6"},
        {"operation tag 11", op_11, "unknown filter operation tag 11"},
        {"primitive tag 10", primitive_10, "unknown SVG filter primitive tag 10"},
        {"input tag 4", input_4, "unknown SVG filter input tag 4"},
        {"transfer tag 5", transfer_5, "unknown component-transfer tag 5"},
        {"mask mode 3", mask_mode_3, "unknown mask mode tag 3"},
        {"mask composite 5", composite_5, "unknown mask composite tag 5"},
        {"page fact 9", fact_9, "unknown spill page fact tag 9"},
        {"bad UTF-8", Bytes::page(1).u8(15).str("ab\xFF"), "invalid utf-8 sequence from index 2"},
        {"cut inside a value", Bytes::page(1).u8(3).u32(7), "failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        const bool cut = std::string(c.message) == "failed to fill whole buffer";
        // Without this padding a count could fail for exceeding the bytes left, hiding the message
        // under test. The cut case gets none, because it must end inside a value: Translate needs
        // 16 bytes after its tag and finds 4.
        if (!cut) file.b.resize(file.b.size() + 256);  // room for the elements a count promises
        auto doc = decode(file);
        ASSERT_FALSE(doc.ok());
        EXPECT_EQ(doc.error().message, c.message);
        const auto expected_kind = cut ? spill::SpillErrorKind::UnexpectedEof
                                       : spill::SpillErrorKind::InvalidData;
        EXPECT_EQ(doc.error().kind, expected_kind);
    }
}

TEST(SpillCodec, ExactLimitsRead) {
    core::PaintFilterSpec filter;
    filter.drop_shadows.assign(spill::kMaxFilterDropShadows,
                               core::FilterDropShadowSpec{milli(1), milli(2), milli(3), {}, 1.0f, false});
    // One short of the limit, because the Svg operation appended below is the last one allowed.
    filter.operations.assign(spill::kMaxFilterOperations - 1,
                             core::FilterOperation{core::FilterOperation::Blur{milli(1)}});
    core::SvgFilterPrimitive::Merge merge;
    merge.inputs.assign(spill::kMaxSvgMergeInputs, core::SvgFilterInput{core::SvgFilterInput::Kind::SourceAlpha, {}});
    const core::SvgFilterNode flood{core::SvgFilterPrimitive{core::SvgFilterPrimitive::Flood{}}, std::nullopt};
    // Also one short: the Merge node fills the last place. The ComponentTransfer then replaces the
    // first flood instead of being appended, so the count stays exactly at the limit.
    std::vector<core::SvgFilterNode> nodes(spill::kMaxSvgFilterNodes - 1, flood);
    nodes.push_back({core::SvgFilterPrimitive{merge}, std::nullopt});
    core::SvgFilterPrimitive::ComponentTransfer transfer;
    transfer.functions[0].kind = core::SvgTransferFunction::Kind::Table;
    transfer.functions[0].values.assign(spill::kMaxTransferValues, 0.5f);
    nodes.front() = {core::SvgFilterPrimitive{transfer}, std::nullopt};
    filter.operations.push_back(core::FilterOperation{core::FilterOperation::Svg{
        std::make_shared<const core::SvgFilterGraph>(std::move(nodes), core::FilterRegion{}, false)}});
    const core::Document doc = one_page({cmd::ApplyBackdropFilter{{}, {}, {}, {}, {}, filter}});
    auto back = spill::spill_decode_document(encode(doc));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(spill_samples::same_document(doc, back.value()));

    // One more of each is refused by the writer too, so the pipeline keeps such a document in memory.
    core::PaintFilterSpec too_many = filter;
    too_many.drop_shadows.push_back({});
    // The writer applies the reader's limit and uses the same message, but its kind is
    // Unspillable, since the document is at fault and not the file.
    auto refused = spill::encode_spill_bytes(one_page({cmd::ApplyBackdropFilter{{}, {}, {}, {}, {}, too_many}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, spill::SpillErrorKind::Unspillable);
    EXPECT_EQ(refused.error().message, "too many filter drop shadows");
}

TEST(SpillCodec, HostileCountsFailWithoutReserving) {
    const std::uint32_t huge = 0xFFFFFFFFu;
    Bytes pages;
    pages.len(1).len(1).u32(huge);
    // Each file ends right after a count of 4294967295. A reader that reserved memory from the
    // count alone would ask for gigabytes before noticing that no data follows.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"page count", pages},
        {"command count", Bytes::page(huge)},
        {"string length", Bytes::page(1).u8(15).u32(huge)},
        {"dash count", Bytes::page(1).u8(13).u32(huge)},
        {"glyph count", Bytes::page(1).u8(39).len(0).len(0).u32(huge)},
        {"shading stops", Bytes::page(1).u8(19).u8(1).f32(0).f32(0).f32(0).f32(0).u32(huge)},
        {"form body", Bytes::page(1).u8(34).str("f").len(0).len(0).u32(huge)},
        {"mask layers", Bytes::page(1).u8(49).len(0).len(0).len(0).len(0).str("m").u32(huge)},
        {"header cells", Bytes::page(1).u8(53).str("TD").u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u64(1)
                             .u8(0).u8(0).u8(0).u8(0).u8(1).u32(huge)},
        {"image bytes", Bytes::page(1).u8(31).len(0).len(0).len(0).len(0).str("i").u8(0).u8(1).str("id").str("")
                            .u8(0).u32(1).u32(1).u32(huge)},
        {"shaped glyphs", Bytes::page(1).u8(29).len(0).len(0).str("a").u8(3).u8(1).u64(0).u8(3).u16(1000).u32(huge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = decode(c.file);
        ASSERT_FALSE(doc.ok());
        // InvalidData with the number in the message shows that the count itself was refused.
        // Reading elements until the input ran out would give UnexpectedEof instead.
        EXPECT_EQ(doc.error().kind, spill::SpillErrorKind::InvalidData);
        EXPECT_NE(doc.error().message.find("4294967295"), std::string::npos) << doc.error().message;
    }
}

TEST(SpillCodec, EveryCutOfAFileFails) {
    const auto bytes = encode(one_page(spill_samples::every_command()));
    ASSERT_TRUE(spill::spill_decode_document(bytes).ok());
    // Tries each proper prefix, the empty one included. A cut between two records must fail too,
    // because the command count in the page header promises more.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto doc = spill::spill_decode_document(std::span(bytes).first(cut));
        ASSERT_FALSE(doc.ok()) << "cut at " << cut;
        const auto kind = doc.error().kind;
        // Both kinds are right: a cut inside a value ends the input early, while a cut behind a
        // count can leave fewer bytes than that count needs.
        ASSERT_TRUE(kind == spill::SpillErrorKind::UnexpectedEof || kind == spill::SpillErrorKind::InvalidData)
            << doc.error().message;
    }
}

TEST(SpillCodec, FormNestingIsBoundOnBothSides) {
    // A chain of exactly the maximum depth must pass both ways. The next step adds one level,
    // which the writer refuses.
    const core::Document deepest = one_page({spill_samples::form_chain(spill::kMaxSpillFormDepth)});
    auto back = spill::spill_decode_document(encode(deepest));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(spill_samples::same_document(deepest, back.value()));

    auto refused = spill::encode_spill_bytes(one_page({spill_samples::form_chain(spill::kMaxSpillFormDepth + 1)}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, spill::SpillErrorKind::Unspillable);
    EXPECT_EQ(refused.error().message, "spill forms nest deeper than 256");

    Bytes chain = Bytes::page(1);
    // Each round opens a form whose single command is the next form, 100000 levels deep. A reader
    // that recursed without a bound would run out of stack, so it has to stop at the limit.
    for (int i = 0; i < 100000; ++i) chain.u8(34).str("f").len(1).len(1).u32(1);
    chain.u8(1);
    auto deep = decode(chain);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind, spill::SpillErrorKind::InvalidData);
    EXPECT_EQ(deep.error().message, "spill forms nest deeper than 256");
}

TEST(SpillCodec, WriterRefusesWhatCannotComeBack) {
    // A program that is not an SvgFilterGraph. It can be printed but has no nodes that the format
    // could store.
    class OtherProgram final : public core::SvgFilterProgram {
    public:
        void append_debug(std::string& out) const override { out += "other"; }
    };
    core::PaintFilterSpec other;
    other.operations.push_back(core::FilterOperation{core::FilterOperation::Svg{std::make_shared<OtherProgram>()}});
    // In the first string E9 announces a three-byte sequence but nothing follows. In the second,
    // C0 80 is an overlong form of the zero character, which UTF-8 forbids. The writer checks this
    // because the reader refuses such strings.
    const struct {
        const char* name;
        core::DrawCommand command;
        const char* message;
    } cases[] = {
        {"text not UTF-8", cmd::DrawString{{}, {}, "caf\xE9"}, "spill string is not UTF-8"},
        {"marker not UTF-8", cmd::Meta{"k", "\xC0\x80"}, "spill string is not UTF-8"},
        {"program of another kind", cmd::DrawFilteredForm{{}, {}, {}, {}, "f", other, false},
         "spill cannot hold an SVG filter program of another kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = spill::encode_spill_bytes(one_page({c.command}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, spill::SpillErrorKind::Unspillable);
        EXPECT_EQ(refused.error().message, c.message);
    }
}

TEST(SpillCodec, RandomDocumentsRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        // Puts the seed into the failure output, so one failing document can be run again by
        // itself.
        SCOPED_TRACE(seed);
        const core::Document doc = spill_samples::random_document(seed, 3, 6);
        auto back = spill::spill_decode_document(encode(doc));
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_TRUE(spill_samples::same_document(doc, back.value()));
    }
}

TEST(SpillCodec, ASharedRenderingIsStoredOnceAndComesBackShared) {
    // A tall row sliced across pages: every page defines the same rendering, held once; inside it, another one.
    auto inner = std::make_shared<const core::CommandList>(core::CommandList(200, cmd::DrawRect{milli(1), {}, {}, {}}));
    cmd::DefineForm inner_form{"inner", milli(1), milli(2), {}, inner};
    // The inner form appears twice in the body, so sharing also has to work within a body that is
    // itself shared.
    auto body = std::make_shared<const core::CommandList>(core::CommandList{inner_form, inner_form, cmd::Fill{}});
    core::Document doc;
    for (int p = 0; p < 30; ++p) {
        // The height changes from page to page while the body pointer stays the same, so the body
        // must be shared apart from the form's own fields.
        doc.pages.push_back(core::Page{{cmd::DefineForm{"row", milli(100), milli(p), {}, body},
                                        cmd::DrawForm{{}, {}, milli(100), milli(p), "row"}},
                                       std::nullopt});
    }
    const auto file = encode(doc);
    // A DrawRect record takes 33 bytes, a tag and four lengths, so one inner body is about 6600
    // bytes and the limit is 12600. Writing it for each of its 60 uses would take about 396000.
    EXPECT_LT(file.size(), 200u * 33u + 30u * 200u);  // the inner body's 200 rects once, not 60 times
    auto back = spill::spill_decode_document(file);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(spill_samples::same_document(doc, back.value()));
    const auto& first = std::get<cmd::DefineForm>(back.value().pages[0].commands[0].variant());
    const auto& last = std::get<cmd::DefineForm>(back.value().pages[29].commands[0].variant());
    ASSERT_NE(first.shared_commands, nullptr);
    // Compares pointers, not contents: equal but separate copies would pass same_document and
    // still lose the sharing in memory.
    EXPECT_EQ(first.shared_commands, last.shared_commands);
    EXPECT_TRUE(first.commands.empty());
    const auto& a = std::get<cmd::DefineForm>((*first.shared_commands)[0].variant());
    const auto& b = std::get<cmd::DefineForm>((*first.shared_commands)[1].variant());
    ASSERT_NE(a.shared_commands, nullptr);
    EXPECT_EQ(a.shared_commands, b.shared_commands);
}

TEST(SpillCodec, SharedMarkerHeadsAreStoredOnceAndComeBackShared) {
    // The element paths of many siblings under one deep parent share the parent's path.
    auto head = std::make_shared<const std::string>(std::string(5000, 'p'));
    core::CommandList commands;
    for (int i = 0; i < 100; ++i) {
        cmd::Meta path{"qw.path", "/div[" + std::to_string(i) + "]"};
        path.head = head;
        commands.push_back(path);
    }
    const auto file = encode(one_page(commands));
    // The head once plus 30 bytes for each marker gives 8000. Repeating the head in every marker
    // would take more than 500000.
    EXPECT_LT(file.size(), 5000u + 100u * 30u);
    auto back = spill::spill_decode_document(file);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(spill_samples::same_commands(commands, back.value().pages[0].commands));
    const auto& first = std::get<cmd::Meta>(back.value().pages[0].commands[0].variant());
    const auto& last = std::get<cmd::Meta>(back.value().pages[0].commands[99].variant());
    ASSERT_NE(first.head, nullptr);
    EXPECT_EQ(first.head, last.head);
    // text() joins the shared head and the marker's own tail, so the reference must lead back to
    // the right head.
    EXPECT_EQ(last.text(), std::string(5000, 'p') + "/div[99]");
}

TEST(SpillCodec, AnImageShownOftenIsStoredOnce) {
    auto bytes = std::make_shared<const core::ImageBytes>(core::ImageBytes(20000, 0x5A));
    const core::ImageHandle image = core::make_image_asset(bytes, "image/jpeg", core::ImageFormat::Jpeg, 10, 20);
    core::CommandList commands;
    for (int i = 0; i < 50; ++i) {
        commands.push_back(cmd::DrawImage{milli(i), {}, milli(10), milli(20), image->id, true, std::nullopt, image});
    }
    const auto file = encode(one_page(commands));
    // Two copies of the 20000 image bytes would already break this limit, while 50 separate ones
    // would need a million.
    EXPECT_LT(file.size(), 2 * bytes->size());
    auto back = spill::spill_decode_document(file);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(spill_samples::same_commands(commands, back.value().pages[0].commands));
    const auto& first = std::get<cmd::DrawImage>(back.value().pages[0].commands[0].variant());
    const auto& last = std::get<cmd::DrawImage>(back.value().pages[0].commands[49].variant());
    // All uses must point to one decoded asset, which also has to keep its pixel size and format.
    EXPECT_EQ(first.image.get(), last.image.get());
    EXPECT_EQ(first.image->pixel_height, 20u);
    EXPECT_EQ(first.image->format, core::ImageFormat::Jpeg);
}

}  // namespace
