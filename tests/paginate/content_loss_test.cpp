// What a placement draws past its frame's bottom, and the element it belongs to.
#include "paginate/content_loss.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/meta_keys.h"

namespace quirewell::paginate {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;
using core::Pt;

Pt pt(int v) { return Pt::from_int(v); }

// An owner scope of an element `tag` with an id or a class list ("" for none), around `inner`.
std::vector<DrawCommand> scope(const std::string& tag, std::vector<DrawCommand> inner, const std::string& id = "",
                               const std::string& classes = "") {
    // The owner keys follow the begin marker and precede the drawing, so they belong to the scope
    // they open. An empty argument leaves its key out, and scope("", ...) yields a bare begin and
    // end pair that names no owner.
    std::vector<DrawCommand> out{cmd::Meta{std::string(core::kDiagScopeBeginMarker), "flowable"}};
    if (!tag.empty()) out.push_back(cmd::Meta{std::string(core::kOwnerTagKey), tag});
    if (!id.empty()) out.push_back(cmd::Meta{std::string(core::kOwnerIdKey), id});
    if (!classes.empty()) out.push_back(cmd::Meta{std::string(core::kOwnerClassesKey), classes});
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back(cmd::Meta{std::string(core::kDiagScopeEndMarker), "flowable"});
    return out;
}

// The expected overflow is counted from this y, with nothing added for the height of the text: y
// 700 against a bottom of 500 gives 200.
DrawCommand text_at(int y) { return cmd::DrawString{pt(10), pt(y), "line"}; }

TEST(ContentLoss, DrawingPastTheBottomOutsideAClipEndingAboveIt) {
    const Pt bottom = pt(500);
    struct Case {
        const char* label;
        std::vector<DrawCommand> drawn;
        std::optional<int> overflow;  // none: nothing lost
        std::string element;
    };
    // Two lines cross the bottom, at 520 and 700, and the deeper one sets the overflow: 700 - 500
    // = 200. The scope directly around the text has no tag, so the name has to come from the
    // nearest scope that does, the div inside the body.
    const std::vector<DrawCommand> panel =
        scope("body", scope("div", scope("", {text_at(100), text_at(520), text_at(700)}), "panel"));
    // With the bottom at 500, a rect ending at exactly 500 loses nothing, and neither does text at
    // 501. A form counts with its full height: 400 + 900 - 500 = 800. Leading spaces in a class
    // list are skipped, so "  lead wide" gives "lead".
    std::vector<Case> cases = {
        {"inside the frame", scope("body", {text_at(100), cmd::DrawRect{pt(0), pt(0), pt(10), pt(500)}}), std::nullopt,
         ""},
        {"within the tolerance (a descender's worth)", {text_at(501)}, std::nullopt, ""},
        {"text past the bottom, named by the innermost owner", panel, 200, "div#panel"},
        {"a form reaching past the bottom", scope("svg", {cmd::DrawForm{pt(0), pt(400), pt(10), pt(900), "f"}}, "c"),
         800, "svg#c"},
        {"an element without an id is named by its first class",
         scope("section", {text_at(600)}, "", "  lead wide"), 100, "section.lead"},
        {"clipped by a box ending above the bottom (overflow: hidden)",
         {cmd::SaveState{}, cmd::ClipRect{pt(0), pt(0), pt(100), pt(300)}, text_at(700), cmd::RestoreState{}},
         std::nullopt, ""},
        {"a clip that reaches past the bottom hides nothing",
         {cmd::SaveState{}, cmd::ClipRect{pt(0), pt(0), pt(100), pt(900)}, text_at(700), cmd::RestoreState{}}, 200, ""},
        {"the clip ends with its state",
         {cmd::SaveState{}, cmd::ClipRect{pt(0), pt(0), pt(100), pt(300)}, cmd::RestoreState{}, text_at(650)}, 150, ""},
        {"under a transform, positions are not page positions",
         {cmd::SaveState{}, cmd::Translate{pt(0), pt(-400)}, text_at(700), cmd::RestoreState{}}, std::nullopt, ""},
        {"no owner metadata", {text_at(600)}, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<BeyondFrame> found = content_beyond_frame(c.drawn, bottom);
        // This must stop the test on a mismatch, because the lines below dereference both
        // optionals. Once the two agree, an empty result has nothing more to compare.
        ASSERT_EQ(found.has_value(), c.overflow.has_value());
        if (!found) continue;
        EXPECT_EQ(found->overflow, pt(*c.overflow));
        EXPECT_EQ(found->element, c.element);
    }
}

// Keeps records and counts in separate lists, each in call order, so the test can compare them
// exactly.
class Lines final : public core::DiagnosticsSink {
public:
    // Copies the text, since a string_view does not own the characters it points to.
    void write_line(std::string_view record) override { lines.emplace_back(record); }
    void add_count(std::string_view counter, std::uint64_t n) override {
        counts.push_back(std::string(counter) + " " + std::to_string(n));
    }
    std::vector<std::string> lines;
    std::vector<std::string> counts;
};

TEST(ContentLoss, RecordNamesTheElementAndThePage) {
    Lines log;
    report_content_beyond_page(log, 0, 3, "div#\"x\"", "quirewell::flowable::MetaFlowable",
                               core::pt_from_milli(12345));
    // Without a document index doc_id is written as null, an empty element stays as an empty
    // string, and a whole number of points is printed without decimals.
    report_content_beyond_page(log, std::nullopt, 1, "", "K", pt(2));
    ASSERT_EQ(log.lines.size(), 2u);
    // Inside the raw string the backslashes are literal, so the quotes in the element's id are
    // expected to arrive escaped as JSON. 12345 thousandths of a point print as 12.345.
    EXPECT_EQ(log.lines[0],
              R"({"type":"jit.known_loss","doc_id":0,"code":"CONTENT_BEYOND_PAGE","page":3,)"
              R"("element":"div#\"x\"","flowable":"quirewell::flowable::MetaFlowable",)"
              R"("cut_off_pt":12.345})");
    EXPECT_EQ(log.lines[1], R"({"type":"jit.known_loss","doc_id":null,"code":"CONTENT_BEYOND_PAGE","page":1,)"
                            R"("element":"","flowable":"K","cut_off_pt":2})");
    // Each report adds one to the same counter, with or without a document index.
    EXPECT_EQ(log.counts, (std::vector<std::string>{"jit.known_loss.content_beyond_page 1",
                                                    "jit.known_loss.content_beyond_page 1"}));
}

}  // namespace
}  // namespace quirewell::paginate
