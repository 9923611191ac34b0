// Lines beside floats: a paragraph narrowed beside float bands lays its lines out in the room beside them, and the
// pieces of its split go on exactly where the whole paragraph's lines stood.

#include <gtest/gtest.h>

#include <string>

#include "flowable/container_flowable.h"
#include "flowable/float_bands.h"
#include "flowable/float_flowable.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

Pt whole_pts(std::int64_t p) { return Pt::from_int(p); }

Paragraph words_paragraph(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text.push_back(' ');
        text += "word" + std::to_string(i);
    }
    Paragraph p(text);
    p.content.style.edit().line_height = whole_pts(10);
    p.content.style.edit().line_height_normal = false;
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    return p;
}

const Paragraph& as_paragraph(const Flowable& f) { return dynamic_cast<const Paragraph&>(f); }

// A left float 60 pt wide reaching 35 pt down, and a right one 40 pt wide from 20 to 55 pt.
const FloatBands kBands{{Pt{}, whole_pts(35), whole_pts(60), Pt{}}, {whole_pts(20), whole_pts(55), Pt{}, whole_pts(40)}};

TEST(FloatText, LinesBesideBandsAreShortenedOnTheirSide) {
    const Paragraph p = words_paragraph(80);
    const FlowablePtr narrowed = narrowed_beside_floats(p, whole_pts(300), kIndefiniteHeight, kBands);
    ASSERT_TRUE(narrowed);
    const SharedLineLayout lines = layout_paragraph_text(as_paragraph(*narrowed).content, whole_pts(300));
    const SharedLineLayout plain = layout_paragraph_text(p.content, whole_pts(300));
    ASSERT_GE(lines->size(), 7u);
    // Line i spans [10 i, 10 i + 10): lines 0-3 beside the left float, lines 2-5 beside the right one.
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*lines)[i].offset, i <= 3 ? whole_pts(60) : Pt{});
        EXPECT_EQ((*lines)[i].right_inset, i >= 2 && i <= 5 ? whole_pts(40) : Pt{});
        EXPECT_LE((*lines)[i].width, whole_pts(300) - (*lines)[i].offset - (*lines)[i].right_inset);
    }
    EXPECT_GT(lines->size(), plain->size());
    // The plain paragraph keeps its own lines: the copy has a line cache of its own.
    EXPECT_EQ((*layout_paragraph_text(p.content, whole_pts(300)))[0].offset, Pt{});
    // Handed the same floats again (a fragment laid out anew), the copy changes nothing.
    EXPECT_FALSE(narrowed_beside_floats(*narrowed, whole_pts(300), kIndefiniteHeight, kBands));
}

TEST(FloatText, SplitPiecesKeepTheLinesOfTheWhole) {
    const Paragraph p = words_paragraph(80);
    const FlowablePtr narrowed = narrowed_beside_floats(p, whole_pts(300), kIndefiniteHeight, kBands);
    ASSERT_TRUE(narrowed);
    const SharedLineLayout whole = layout_paragraph_text(as_paragraph(*narrowed).content, whole_pts(300));
    for (const std::int64_t cut : {15, 20, 30, 45, 60}) {
        SCOPED_TRACE(cut);
        const SplitResult parts = narrowed->split(whole_pts(300), whole_pts(cut));
        ASSERT_TRUE(parts && parts->fits && parts->rest);
        const SharedLineLayout first = layout_paragraph_text(as_paragraph(*parts->fits).content, whole_pts(300));
        const SharedLineLayout rest = layout_paragraph_text(as_paragraph(*parts->rest).content, whole_pts(300));
        ASSERT_EQ(first->size() + rest->size(), whole->size());
        for (std::size_t i = 0; i < whole->size(); ++i) {
            const LineRecord& piece = i < first->size() ? (*first)[i] : (*rest)[i - first->size()];
            SCOPED_TRACE(i);
            EXPECT_EQ(piece.text, (*whole)[i].text);
            EXPECT_EQ(piece.offset, (*whole)[i].offset);
            EXPECT_EQ(piece.right_inset, (*whole)[i].right_inset);
        }
    }
}

TEST(FloatText, BandsStayFewAndCoverWhatTheyMerge) {
    FloatBands bands;
    for (int i = 0; i < 1000; ++i) add_float_band(bands, FloatBand{whole_pts(i), whole_pts(i + 2), whole_pts(i % 7), whole_pts(i % 5)});
    EXPECT_LE(bands.size(), kMaxFloatBands);
    // Every band's room is still taken beside its lines.
    for (int i = 0; i < 1000; i += 37) {
        SCOPED_TRACE(i);
        const auto [left, right] = float_insets_between(bands, whole_pts(i), whole_pts(i + 1));
        EXPECT_GE(left, whole_pts(i % 7));
        EXPECT_GE(right, whole_pts(i % 5));
    }
    // Bands without width or height are dropped; shifting drops the ones that end above the new top.
    FloatBands few;
    add_float_band(few, FloatBand{whole_pts(0), whole_pts(0), whole_pts(10), Pt{}});
    add_float_band(few, FloatBand{whole_pts(0), whole_pts(10), Pt{}, Pt{}});
    add_float_band(few, FloatBand{whole_pts(0), whole_pts(10), whole_pts(10), Pt{}});
    add_float_band(few, FloatBand{whole_pts(0), whole_pts(30), Pt{}, whole_pts(5)});
    ASSERT_EQ(few.size(), 2u);
    const FloatBands below = shift_float_bands(few, whole_pts(10), whole_pts(4), whole_pts(2));
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0], (FloatBand{whole_pts(-10), whole_pts(20), Pt{}, whole_pts(3)}));
}

}  // namespace
}  // namespace quirewell::flowable
