/*
 * Checks the readers of pagination trace payloads and the geometry helpers that judge where boxes
 * and text lie. A payload is cut into a field map first, and typed readers then take values from
 * it by key, giving no value when the field is missing or malformed. The overlap tests cover
 * flowable boxes, held as position and size, and text boxes, held as two corners. One of them
 * compares the sweep with a plain test of every pair on random boxes.
 */
#include "engine/trace_pagination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/base64.h"

namespace quirewell::engine {
namespace {

// Matches what owner_fields_b64 accepts: the URL-safe alphabet with no padding.
std::string b64(std::string_view text) { return core::base64_encode(text, core::kBase64UrlSafe, core::Base64Padding::Omit); }

// A piece without an equals sign, such as junk, makes no field, and an empty piece is skipped.
// Keys are case-sensitive.
TEST(TracePagination, EventFieldsAreCutAtBarsAndFirstEquals) {
    const std::string payload = "event=layout|result=placed|junk|result=split||reason=a=b|empty=";
    const EventFieldMap f = parse_pagination_event_fields(payload);
    EXPECT_EQ(event_field_text(f, "event"), "layout");
    EXPECT_EQ(event_field_text(f, "result"), "split");  // the later value wins
    EXPECT_EQ(event_field_text(f, "reason"), "a=b");
    EXPECT_EQ(event_field_text(f, "empty"), "");
    EXPECT_FALSE(event_field_text(f, "junk"));
    EXPECT_FALSE(event_field_text(f, "Event"));
}

// One value goes through three readers. The index must fit 32 unsigned bits, and the length is the
// integer in thousandths of a point, so +1500 reads as 1500, 1500 and 1.5.
TEST(TracePagination, FieldReaders) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> i64;
        std::optional<std::uint32_t> index;
        std::optional<float> length;
    };
    // The rows near 4294967296 share a length because floats of that size are 0.5 apart:
    // 4294967.295 and 4294967.296 both round to 4294967.5. The last two rows are the largest
    // 64-bit signed value and one more, which overflows and gives no value in any reader.
    const Case cases[] = {
        {"0", 0, 0u, 0.0f},
        {"+1500", 1500, 1500u, 1.5f},
        {"-1", -1, std::nullopt, -0.001f},
        {"12345", 12345, 12345u, 12.345f},
        {"4294967295", 4294967295ll, 4294967295u, 4294967.5f},
        {"4294967296", 4294967296ll, std::nullopt, 4294967.5f},
        {"12.5", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807ll, std::nullopt, 9223372036854775.807f},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string payload = std::string("v=") + c.value;
        const EventFieldMap f = parse_pagination_event_fields(payload);
        EXPECT_EQ(event_field_i64(f, "v"), c.i64);
        EXPECT_EQ(event_field_index(f, "v"), c.index);
        EXPECT_EQ(event_field_length(f, "v"), c.length);
    }
    // A flag is set by the exact text 1; "01" and "true" do not count.
    const EventFieldMap flags = parse_pagination_event_fields("a=1|b=true|c=01|d=");
    EXPECT_TRUE(event_field_flag(flags, "a"));
    for (const char* key : {"b", "c", "d", "missing"}) EXPECT_FALSE(event_field_flag(flags, key)) << key;
}

// A field that fails to decode is left absent and does not disturb its neighbours. An empty field
// decodes to empty text, which differs from absent. In "Zh" the two characters hold 12 bits, and
// the 4 beyond the first byte are not zero, so it is refused.
TEST(TracePagination, OwnerFieldsDecodeEachOnItsOwn) {
    const std::string payload = "event=transition|owner_selector_b64=" + b64("div#a") +
                                "|owner_tag_b64=" + b64("section") + "==" +      // padding
                                "|owner_id_b64=" + b64("\xfb\xff") +             // not UTF-8
                                "|owner_role_b64=ab+/" +                         // the standard alphabet
                                "|owner_classes_b64=" +                          // empty: present
                                "|owner_component_b64=" + b64("card") + "|owner_dom_path_b64=Zh";  // trailing bits
    const TraceOwner owner = owner_fields_b64(parse_pagination_event_fields(payload));
    EXPECT_EQ(owner.selector, "div#a");
    EXPECT_EQ(owner.component, "card");
    EXPECT_EQ(owner.classes, "");
    EXPECT_FALSE(owner.tag);
    EXPECT_FALSE(owner.id);
    EXPECT_FALSE(owner.role);
    EXPECT_FALSE(owner.dom_path);
}

TEST(TracePagination, BboxFacts) {
    core::fact::Bbox fact{core::Rect{core::Pt::from_int(1), core::Pt::from_int(2), core::Pt::from_int(3),
                                     core::pt_from_milli(4500)}};
    // The fact holds fixed-point lengths; 4500 thousandths become 4.5.
    EXPECT_EQ(flowable_bbox_of(fact), (FlowableBbox{1, 2, 3, 4.5f}));
}

// An overlap counts when both sides are at least 1 and the area is at least 4. So 1 x 4 counts,
// 1.9 x 1.9 fails with an area of 3.61, and 0.5 x 20 fails on its width despite an area of 10.
TEST(TracePagination, OverlapThresholds) {
    struct Case {
        const char* name;
        float w, h;  // the overlap of a 10 x 10 box at (0, 0) and one placed to give it
        bool counted;
    };
    const Case cases[] = {
        {"2 x 2", 2, 2, true},
        {"1.5 x 2", 1.5f, 2, false},
        {"0.5 x 20", 0.5f, 20, false},
        {"1.9 x 1.9", 1.9f, 1.9f, false},
        {"1 x 4", 1, 4, true},
        {"touching", 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flowable boxes: x, y, w, h.
        const std::vector<FlowableBbox> boxes{{0, 0, 10, 30}, {10 - c.w, 30 - c.h, 10, 30}};
        // The second box starts w left of the first one's right edge and h above its bottom, so
        // they share exactly w by h. The height of 30 leaves room for the overlap of 20.
        EXPECT_EQ(count_bbox_overlaps(boxes).count, c.counted ? 1u : 0u);
        // Text boxes: corners.
        std::vector<TextDrawRecord> texts(2);
        texts[0].bbox = {0, 0, 10, 30};
        texts[1].bbox = {10 - c.w, 30 - c.h, 20 - c.w, 60 - c.h};
        const OverlapScan scan = collect_text_overlaps(texts);
        EXPECT_EQ(scan.count, c.counted ? 1u : 0u);
        EXPECT_EQ(scan.samples.size(), c.counted ? 1u : 0u);
    }
    // A box without a positive size counts for nothing, however it lies.
    const std::vector<FlowableBbox> flat{{0, 0, 10, 10}, {0, 0, 10, 0}, {0, 0, -5, 10}};
    // Both flat boxes start at the corner of the full box, so position alone would not rule them
    // out.
    EXPECT_EQ(count_bbox_overlaps(flat).count, 0u);
}

// The sweep finds exactly the pairs a test of every pair finds, and keeps the first four in list order.
TEST(TracePagination, OverlapSweepMatchesEveryPair) {
    // A fixed seed repeats the same boxes on every run with a given standard library.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pos(0, 200), size(0, 30);
    for (int round = 0; round < 20; ++round) {
        std::vector<TextDrawRecord> texts(120);
        for (auto& t : texts) {
            const float x = pos(random), y = pos(random);
            // Sizes are added to the corner, so x1 and y1 do not fall below x0 and y0. Heights are
            // halved to resemble lines of text.
            t.bbox = {x, y, x + size(random), y + size(random) * 0.5f};
        }
        std::uint32_t expected = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> first;
        for (std::uint32_t a = 0; a < texts.size(); ++a) {
            for (std::uint32_t b = a + 1; b < texts.size(); ++b) {
                const TraceBox& p = texts[a].bbox;
                const TraceBox& q = texts[b].bbox;
                const float x = std::max(p.x0, q.x0), y = std::max(p.y0, q.y0);
                const float w = std::min(p.x1, q.x1) - x, h = std::min(p.y1, q.y1) - y;
                // The same thresholds written out independently of the sweep. The sign checks
                // matter: two negative sides would multiply to a positive area.
                if (w > 0 && h > 0 && w >= 1 && h >= 1 && w * h >= 4) {
                    ++expected;
                    // The loops visit pairs by a and then b, with a below b, which is the order
                    // the samples must have.
                    if (first.size() < 4) first.emplace_back(a, b);
                }
            }
        }
        const OverlapScan scan = collect_text_overlaps(texts);
        EXPECT_EQ(scan.count, expected);
        // Fatal, since the loop below indexes samples by the size of first.
        ASSERT_EQ(scan.samples.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(scan.samples[i].a, first[i].first);
            EXPECT_EQ(scan.samples[i].b, first[i].second);
        }
    }
}

// A weight is the area of the box, but at least 1. Text in a box without area weighs by its
// characters, leaving out the blanks around them: "  ab  " gives 2. With corners (0, 0) and (5, 2)
// the area of 10 is used instead.
TEST(TracePagination, Weights) {
    EXPECT_EQ(flowable_bbox_weight({0, 0, 0, 10}), 1.0);
    EXPECT_EQ(flowable_bbox_weight({0, 0, 0.5f, 0.5f}), 1.0);
    EXPECT_EQ(flowable_bbox_weight({0, 0, 3, 4}), 12.0);
    TextDrawRecord r;
    r.bbox = {0, 0, 0, 10};
    r.text = "  ab  ";
    EXPECT_EQ(text_draw_weight(r), 2.0);
    r.text = " \u00a0 ";
    EXPECT_EQ(text_draw_weight(r), 1.0);
    r.bbox = {0, 0, 5, 2};
    EXPECT_EQ(text_draw_weight(r), 10.0);
}

// Visibility is a chosen set, not every drawing command: DrawRect and DrawMaskedForm are outside
// it.
TEST(TracePagination, VisibleCommands) {
    namespace cmd = core::cmd;
    EXPECT_TRUE(is_visible_trace_command(cmd::Fill{}));
    EXPECT_TRUE(is_visible_trace_command(cmd::DrawString{}));
    EXPECT_TRUE(is_visible_trace_command(cmd::DrawForm{}));
    EXPECT_FALSE(is_visible_trace_command(cmd::DrawRect{}));
    EXPECT_FALSE(is_visible_trace_command(cmd::DrawMaskedForm{}));
    EXPECT_FALSE(is_visible_trace_command(cmd::Meta{"a", "b"}));
    EXPECT_FALSE(is_visible_trace_command(cmd::DefineForm{}));
}

}  // namespace
}  // namespace quirewell::engine
