/*
 * Feeds hand-written draw commands to the text scan and checks what it records: the box of each
 * string on the PDF page, its font, and the tags and owner scopes around it. walk() runs the scan
 * with a fixed page height and a fake text width, so the expected boxes can be worked out by hand.
 * The later tests call the helpers for owners, samples, token counts, counters and record search
 * directly.
 */
#include "engine/trace_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/meta_keys.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;
using core::Pt;

// A plain text draw gives y from the page top, so y = 20 puts the baseline at 800 - 20 = 780 in
// the expected boxes.
const Pt kHeight = Pt::from_int(800);

// Five points per byte: "Hi" measures 10 whatever the font.
double five_per_byte(std::string_view, Pt, std::string_view text) { return 5.0 * double(text.size()); }

TextDrawScan walk(const std::vector<DrawCommand>& commands) {
    return collect_text_draw_scopes(commands, kHeight, TextWidthFn(five_per_byte));
}

DrawCommand walk_meta(std::string key, std::string value) { return cmd::Meta{std::move(key), std::move(value)}; }
DrawCommand text_at(int x, int y, std::string text = "Hi") {
    return cmd::DrawString{Pt::from_int(x), Pt::from_int(y), std::move(text)};
}
DrawCommand walk_tag(std::string role) {
    cmd::BeginTag t;
    t.role = quirewell::core::tag_role_text(role);
    return t;
}

// Boxes describe the written PDF: bottom-up, the em box above the baseline, the transform as the PDF writer
// emits it.
TEST(TraceWalk, BoxesAreThePdfPagesBottomUpBoxes) {
    struct Case {
        const char* name;
        std::vector<DrawCommand> commands;
        TraceBox box;
    };
    cmd::DrawStringTransformed upright{Pt::from_int(10), Pt::from_int(100), "Hi"};
    // With the matrix 0 1 -1 0 the text runs upwards and its em box lies to the left: x from 50 -
    // 12 = 38 to 50, y from 100 to 110.
    cmd::DrawStringTransformed turned{Pt::from_int(50), Pt::from_int(100), "Hi", 0, 1, -1, 0};
    // Shifting by (5, 7) moves the corner (10, 780) to (15, 773). Scaling acts after the flip to
    // bottom-up, so 780 becomes 1560 and not 800 - 40 = 760.
    const Case cases[] = {
        {"identity", {text_at(10, 20)}, {10, 780, 20, 792}},
        {"translated", {cmd::Translate{Pt::from_int(5), Pt::from_int(7)}, text_at(10, 20)}, {15, 773, 25, 785}},
        // The writer scales about the PDF origin, the page's bottom-left corner.
        {"scaled", {cmd::Scale{2, 2}, text_at(10, 20)}, {20, 1560, 40, 1584}},
        {"upright transformed", {DrawCommand(upright)}, {10, 100, 20, 112}},
        {"turned a quarter", {DrawCommand(turned)}, {38, 100, 50, 110}},
        {"restore drops the translation",
         {cmd::SaveState{}, cmd::Translate{Pt::from_int(5), Pt::from_int(7)}, cmd::RestoreState{}, text_at(10, 20)},
         {10, 780, 20, 792}},
        {"font size sets the height", {cmd::SetFontSize{Pt::from_int(20)}, text_at(10, 20)}, {10, 780, 20, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextDrawScan scan = walk(c.commands);
        ASSERT_EQ(scan.records.size(), 1u);
        EXPECT_EQ(scan.records[0].bbox, c.box);
    }
}

TEST(TraceWalk, RotationMatchesTheWritersTurn) {
    // The writer emits a Rotate as cos -sin sin cos in PDF space, a turn about the PDF origin: the text whose PDF
    // box is (10, 780)-(20, 792) lands at (780, -20)-(792, -10).
    const TextDrawScan scan = walk({cmd::Rotate{float(M_PI / 2)}, text_at(10, 20)});
    ASSERT_EQ(scan.records.size(), 1u);
    const TraceBox& b = scan.records[0].bbox;
    // The turn maps (x, y) to (y, -x), so the old right edge x = 20 gives the lower bound -20. The
    // cosine of a float quarter turn is not exactly zero, hence the tolerance.
    EXPECT_NEAR(b.x0, 780, 1e-3);
    EXPECT_NEAR(b.x1, 792, 1e-3);
    EXPECT_NEAR(b.y0, -20, 1e-3);
    EXPECT_NEAR(b.y1, -10, 1e-3);
}

TEST(TraceWalk, ArtifactsAndCounters) {
    struct Case {
        const char* name;
        std::vector<DrawCommand> commands;
        std::size_t records;
        std::uint32_t artifacts;
    };
    // Artifacts and optional content share one end command, so the scan must know which kind of
    // scope is innermost. An end with nothing open must not disturb the text after it.
    const Case cases[] = {
        {"no text", {cmd::DrawForm{}, cmd::DefineForm{}, cmd::DrawFilteredForm{}}, 0, 0},
        {"artifact text", {cmd::BeginArtifact{}, text_at(1, 1), cmd::EndMarkedContent{}, text_at(1, 1)}, 1, 1},
        // The end closes the optional content inside the artifact, which stays open.
        {"optional content inside an artifact",
         {cmd::BeginArtifact{}, cmd::BeginOptionalContent{"oc"}, cmd::EndMarkedContent{}, text_at(1, 1)}, 0, 1},
        {"artifact inside optional content",
         {cmd::BeginOptionalContent{"oc"}, cmd::BeginArtifact{}, cmd::EndMarkedContent{}, text_at(1, 1)}, 1, 0},
        {"unmatched end", {cmd::EndMarkedContent{}, text_at(1, 1)}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextDrawScan scan = walk(c.commands);
        EXPECT_EQ(scan.records.size(), c.records);
        EXPECT_EQ(scan.artifact_text_draw_count, c.artifacts);
    }
    const TextDrawScan forms = walk(cases[0].commands);
    EXPECT_EQ(forms.form_draw_count, 2u);
    EXPECT_EQ(forms.form_def_count, 1u);

    const TextDrawScan artifact = walk(cases[1].commands);
    EXPECT_EQ(artifact.records[0].command_index, 3u);  // the skipped draw still counts as a command
    EXPECT_EQ(artifact.records[0].index, 0u);
}

TEST(TraceWalk, TagsFontsAndPendingAnnouncements) {
    // Announcements wait for the next recorded draw, which uses them up: "a" gets them, "b" does
    // not. The font name is set before the save, so the first restore returns to DejaVuSans at 12
    // pt; only the second, with nothing saved, falls back to the defaults.
    const TextDrawScan scan = walk({
        walk_meta("font.requested_name", " Fancy "),
        walk_meta("font.fallback_reason", "missing"),
        cmd::BeginArtifact{},
        text_at(1, 1),  // skipped: the announcements stay pending
        cmd::EndMarkedContent{},
        walk_tag("Table"),
        walk_tag("TD"),
        cmd::SetFontName{"DejaVuSans"},
        text_at(1, 1, "a"),
        cmd::EndTag{},
        cmd::EndTag{},
        cmd::EndTag{},  // nothing left to close
        text_at(1, 1, "b"),
        cmd::SaveState{},
        cmd::SetFontSize{Pt::from_int(30)},
        cmd::RestoreState{},
        cmd::RestoreState{},  // unmatched: back to 12 pt Helvetica
        text_at(1, 1, "c"),
    });
    ASSERT_EQ(scan.records.size(), 3u);
    const TextDrawRecord& a = scan.records[0];
    EXPECT_EQ(a.requested_font_name, " Fancy ");
    EXPECT_EQ(a.fallback_reason, "missing");
    EXPECT_EQ(a.tag_path, (std::vector<std::string>{"Table", "TD"}));
    EXPECT_EQ(a.top_role, "TD");
    EXPECT_EQ(a.font_name, "DejaVuSans");
    EXPECT_EQ(a.kind, TextDrawKind::DrawString);
    const TextDrawRecord& b = scan.records[1];
    EXPECT_FALSE(b.requested_font_name);
    EXPECT_FALSE(b.top_role);
    EXPECT_TRUE(b.tag_path.empty());
    EXPECT_EQ(b.index, 1u);
    const TextDrawRecord& c = scan.records[2];
    EXPECT_EQ(c.font_name, "Helvetica");
    EXPECT_EQ(c.font_size, 12.0f);
    // These are "b" and "c". The artifact text was outside a tag as well, but skipped draws are
    // not counted here.
    EXPECT_EQ(scan.untagged_text_draw_count, 2u);
    EXPECT_EQ(text_draw_kind_name(TextDrawKind::DrawStringTransformed), "draw_string_transformed");
}

TEST(TraceWalk, OwnersFollowScopes) {
    auto shared_path = std::make_shared<const std::string>("html > body > ");
    // The third field is a prefix held by shared pointer; the path recorded for the owner is the
    // prefix followed by the value.
    cmd::Meta path{std::string(core::kOwnerDomPathKey), "p:nth-of-type(2)", shared_path};
    // A begin marker saves the current owner, and fields set inside the scope build on it, so "b"
    // still has the tag. The end brings the saved owner back for "c"; one more end has nothing to
    // restore and leaves "d" with the empty owner.
    const TextDrawScan scan = walk({
        cmd::Meta{std::string(core::kDiagScopeEndMarker), ""},  // without a begin: the empty owner
        walk_meta(std::string(core::kOwnerTagKey), "  section  "),
        walk_meta(std::string(core::kOwnerIdKey), "intro"),
        text_at(1, 1, "a"),
        walk_meta(std::string(core::kDiagScopeBeginMarker), ""),
        DrawCommand(path),
        walk_meta(std::string(core::kOwnerIdKey), "   "),  // white space only clears the field
        text_at(1, 1, "b"),
        walk_meta(std::string(core::kDiagScopeEndMarker), ""),
        text_at(1, 1, "c"),
        walk_meta("qw.owner.unknown", "x"),
        walk_meta(std::string(core::kDiagScopeEndMarker), ""),
        text_at(1, 1, "d"),
    });
    ASSERT_EQ(scan.records.size(), 4u);
    EXPECT_EQ(scan.records[0].owner.tag, "section");
    EXPECT_EQ(scan.records[0].owner.id, "intro");
    EXPECT_EQ(scan.records[1].owner.dom_path, "html > body > p:nth-of-type(2)");
    EXPECT_FALSE(scan.records[1].owner.id);
    EXPECT_EQ(scan.records[1].owner.tag, "section");
    EXPECT_EQ(scan.records[2].owner, scan.records[0].owner);
    EXPECT_EQ(scan.records[3].owner, TraceOwner{});
}

TEST(TraceWalk, OwnerKeysAndLabels) {
    struct Case {
        TraceOwner owner;
        const char* key;
        const char* label;
        bool unnamed;
    };
    auto owner_of = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
        TraceOwner owner;
        for (const auto& [field, value] : fields) read_owner_markers(owner, std::string("qw.owner.") + field, value);
        return owner;
    };
    // Key and label have different orders of preference: with tag and id set, the key is the id
    // "x" and the label the tag "p". An id alone gives a key but no label. Classes give neither,
    // so that owner still counts as unnamed.
    const Case cases[] = {
        {{}, nullptr, nullptr, true},
        {owner_of({{"classes", "a b"}}), nullptr, nullptr, true},
        {owner_of({{"id", "x"}}), "x", nullptr, false},
        {owner_of({{"id", "x"}, {"classes", "c"}}), "x", nullptr, false},
        {owner_of({{"tag", "p"}, {"id", "x"}}), "x", "p", false},
        {owner_of({{"role", "r"}, {"tag", "p"}}), "r", "r", false},
        {owner_of({{"selector", "s"}, {"component", "c"}}), "s", "c", false},
        {owner_of({{"dom_path", "d"}, {"role", "r"}}), "d", "d", false},
        {owner_of({{"component", "c"}, {"role", "r"}}), "c", "c", false},
    };
    for (const Case& c : cases) {
        const std::string* key = trace_owner_key(c.owner);
        const std::string* label = trace_owner_label(c.owner);
        if (c.key) {
            // Must come before the dereference: an owner without a key yields a null pointer, not
            // an empty string.
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(*key, c.key);
        } else {
            EXPECT_EQ(key, nullptr);
        }
        if (c.label) {
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(*label, c.label);
        } else {
            EXPECT_EQ(label, nullptr);
        }
        EXPECT_EQ(c.owner.unnamed(), c.unnamed);
    }
    TraceOwner owner;
    EXPECT_FALSE(read_owner_markers(owner, "qw.owner.source_id", "7"));
    EXPECT_FALSE(read_owner_markers(owner, "qw.owner.tag.x", "p"));
    // The trim covers the ideographic space U+3000 and the no-break space U+00A0; the space
    // between the classes stays.
    EXPECT_TRUE(read_owner_markers(owner, "qw.owner.classes", "\u3000a b\u00a0"));
    EXPECT_EQ(owner.classes, "a b");
}

TEST(TraceWalk, TextSample) {
    const std::string s48(48, 'x');
    EXPECT_EQ(text_sample(s48), s48);
    EXPECT_EQ(text_sample(s48 + "y"), s48 + "...");
    // Tab, DEL and the two-byte U+0085 each become one space. The literal is split because the hex
    // escape would otherwise take the following c as one more digit.
    EXPECT_EQ(text_sample("a\tb\x7f" "c\u0085"), "a b c ");
    // Characters, not bytes: 48 two-byte characters fit.
    std::string accents;
    for (int i = 0; i < 48; ++i) accents += "\u00e9";
    EXPECT_EQ(text_sample(accents), accents);
    EXPECT_EQ(text_sample(accents + "\u00e9"), accents + "...");
    EXPECT_EQ(text_sample(""), "");
}

TEST(TraceWalk, TextTokenStats) {
    struct Case {
        const char* text;
        // A control character inside a token adds to longest but not to chars: a, \x01, b is one
        // token with longest 3 and chars 2.
        TextTokenStats stats;  // tokens, single, longest, chars, alpha, white, upper
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0}},
        {"ab\ncd", {2, 0, 2, 4, 4, 0, 0}},  // the line feed splits but is a control character
        {"ab cd", {2, 0, 2, 5, 4, 1, 0}},
        {" A b 12 ", {3, 2, 2, 8, 2, 4, 1}},
        {"\u00c9t\u00e9\u00a0\u03a9", {2, 1, 3, 5, 4, 1, 2}},  // no-break space splits and counts
        {"a\x01" "b", {1, 0, 3, 2, 2, 0, 0}},  // a control character that is no white space stays in its token
        {"\u2160 \u24b6", {2, 2, 1, 3, 2, 1, 2}},  // Roman numeral one and circled A: alphabetic uppercase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_token_stats(c.text), c.stats);
    }
}

TEST(TraceWalk, CountersSaturate) {
    // One below the maximum: the first add reaches it, and the second must stay there where plain
    // arithmetic would wrap to 0.
    std::uint32_t n = 0xFFFFFFFEu;
    saturating_add(n);
    EXPECT_EQ(n, 0xFFFFFFFFu);
    saturating_add(n);
    EXPECT_EQ(n, 0xFFFFFFFFu);
    saturating_add(n, 1ull << 40);
    EXPECT_EQ(n, 0xFFFFFFFFu);
    // Plain 64-bit arithmetic would wrap this sum to 3.
    std::uint64_t big = ~0ull - 1;
    saturating_add(big, 5);
    EXPECT_EQ(big, ~0ull);
}

TEST(TraceWalk, NextTableTextRecord) {
    // Sets the top role and the path independently, which keeps two rules apart: TR counts only
    // when it is in the path, while TD counts as the top role even with an empty path.
    auto rec = [](std::optional<std::string> top, std::vector<std::string> path) {
        TextDrawRecord r;
        r.top_role = std::move(top);
        r.tag_path = std::move(path);
        return r;
    };
    const std::vector<TextDrawRecord> records = {
        rec("TR", {"Div", "TR"}),          // 0: enclosed by TR
        rec("TR", {"Div"}),                // 1: own tag TR alone is not table text
        rec(std::nullopt, {"TABLE"}),      // 2
        rec("td", {"table", "tr", "td"}),  // 3: lower case does not match
        rec("TD", {}),                     // 4
        rec("P", {"Sect"}),                // 5
    };
    // Both input and output: each call starts here and moves it past the record returned. Without
    // that move the loop below would find record 0 again and never end.
    std::size_t position = 0;
    std::vector<std::size_t> found;
    while (const TextDrawRecord* r = next_table_text_record(records, position)) {
        found.push_back(std::size_t(r - records.data()));
    }
    EXPECT_EQ(found, (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(position, records.size());
}

TEST(TraceWalk, DominantOwnerTiesGoToTheLastKey) {
    // With a = 3, b = 5 and c = 5 the tie goes to c, the later key. d = 4 is later still but
    // scores less, so c stays. a = 6 then wins although it is the first key.
    OwnerScoreMap map;
    EXPECT_EQ(pick_dominant_owner(map), nullptr);
    map["a"].score = 3;
    map["b"].score = 5;
    map["c"].score = 5;
    EXPECT_EQ(pick_dominant_owner(map)->first, "c");
    map["d"].score = 4;
    EXPECT_EQ(pick_dominant_owner(map)->first, "c");
    map["a"].score = 6;
    EXPECT_EQ(pick_dominant_owner(map)->first, "a");
}

}  // namespace
}  // namespace quirewell::engine
