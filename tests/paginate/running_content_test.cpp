#include "paginate/running_content.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/continued_pairs.h"

namespace quirewell::paginate {
namespace {

core::Pt points_of(double v) { return core::pt_from_f64(v); }

core::DrawCommand meta_command(std::string key, std::string value) { return core::DrawCommand(core::cmd::Meta{key, value}); }
core::DrawCommand str(std::string name, std::string value) {
    return core::DrawCommand(core::cmd::PageFact{core::fact::NamedString{std::move(name), std::move(value)}});
}
core::DrawCommand element(std::string name, std::string form) {
    return core::DrawCommand(core::cmd::PageFact{core::fact::RunningElement{std::move(name), std::move(form)}});
}
core::DrawCommand form(std::string name, double w, double h) {
    return core::DrawCommand(core::cmd::DefineForm{std::move(name), points_of(w), points_of(h), {}});
}

// The four policy values of a named string as "start|first|last|first-except" ("-" for none).
std::string strings_of(const PageRunningContent& content, const std::string& name) {
    const auto found = content.named_strings.find(name);
    if (found == content.named_strings.end()) return "<no entry>";
    std::string out;
    for (const auto& v : found->second) {
        if (!out.empty()) out += '|';
        out += v ? *v : "-";
    }
    return out;
}

std::string elements_of(const PageRunningContent& content, const std::string& name) {
    const auto found = content.running_elements.find(name);
    if (found == content.running_elements.end()) return "<no entry>";
    std::string out;
    for (const auto& v : found->second) {
        if (!out.empty()) out += '|';
        out += v ? v->form_name + "@" + std::to_string(v->width.thousandths()) : "-";
    }
    return out;
}

core::DrawCommand text(std::string s) { return core::DrawCommand(core::cmd::DrawString{points_of(0), points_of(0), s}); }
core::DrawCommand opening() { return meta_command(std::string(core::kPageTemplateMarker), "P"); }

TEST(RunningContent, NamedStringsUnderTheFourPolicies) {
    std::vector<core::Page> pages(5);
    pages[0].commands = {str("chap", "A"), str("chap", "B"), meta_command("__qw_named_strin:chap", "short"),
                         meta_command("__QW_NAMED_STRING:chap", "case")};
    // Text drawn before the assignment: the page starts inside the previous chapter, so start is carried in.
    // (Text before the page's opening marker is the page background's, not content.)
    pages[2].commands = {text("background"), opening(), text("body"), str("chap", "C"), str("late", "X")};
    pages[3].commands = {core::DrawCommand(core::cmd::DefineForm{"f", points_of(1), points_of(1), {str("chap", "inside")}})};
    // The assignment comes first on the page: start is the page's own first value.
    pages[4].commands = {text("background"), opening(), str("chap", "D"), text("heading"), str("chap", "E")};
    const std::vector<PageRunningContent> got = collect_running_elements_and_strings(pages);
    ASSERT_EQ(got.size(), 5u);
    struct Case {
        std::size_t page;
        const char* name;
        const char* values;
    };
    const Case cases[] = {
        {0, "chap", "A|A|B|-"},    {1, "chap", "B|B|B|B"}, {2, "chap", "B|C|C|-"},
        {3, "chap", "C|C|C|C"},    {4, "chap", "D|D|E|-"}, {0, "late", "<no entry>"},
        {1, "late", "<no entry>"}, {2, "late", "X|X|X|-"}, {3, "late", "X|X|X|X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.name);
        EXPECT_EQ(strings_of(got[c.page], c.name), c.values);
    }
    EXPECT_EQ(got[0].named_strings.size(), 1u);  // the near-miss keys name nothing

    // Only the names the margin boxes show are kept when they are given.
    const std::set<std::string> wanted = {"chap"};
    const std::vector<PageRunningContent> kept = collect_running_elements_and_strings(pages, &wanted);
    EXPECT_EQ(strings_of(kept[2], "chap"), "B|C|C|-");
    EXPECT_EQ(strings_of(kept[3], "late"), "<no entry>");
}

core::DrawCommand scope(bool begin) {
    return meta_command(std::string(begin ? core::kDiagScopeBeginMarker : core::kDiagScopeEndMarker), "flowable");
}
core::DrawCommand continued(bool begin) {
    return meta_command(std::string(core::kContinuedPairsMarker),
                std::string(begin ? core::kContinuedPairsBegin : core::kContinuedPairsEnd));
}
core::DrawCommand box() { return core::DrawCommand(core::cmd::DrawRect{points_of(0), points_of(0), points_of(10), points_of(10)}); }

TEST(RunningContent, ARestOfASplitBoxBeginsThePage) {
    std::vector<core::Page> pages(4);
    pages[0].commands = {opening(), str("h", "A")};
    // The rest of a split box that draws only its box, then a new assignment: start stays the carried value.
    pages[1].commands = {opening(), scope(true), continued(true), meta_command("k", "v"), continued(false), box(),
                         scope(false), str("h", "B")};
    // The body's rest stays open around the assignment: the assignment still begins the page.
    pages[2].commands = {opening(), scope(true), continued(true), continued(false), scope(true), str("h", "C"),
                         scope(false), scope(false)};
    // A continued element's own named string is no new assignment: all four policies are the carried value.
    pages[3].commands = {opening(), scope(true), continued(true), str("h", "C"), continued(false), text("rest"),
                         scope(false)};
    const std::vector<PageRunningContent> got = collect_running_elements_and_strings(pages);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(strings_of(got[1], "h"), "A|B|B|-");
    EXPECT_EQ(strings_of(got[2], "h"), "C|C|C|-");
    EXPECT_EQ(strings_of(got[3], "h"), "C|C|C|C");
}

TEST(RunningContent, RunningElementsNeedAFormDefinedAnywhere) {
    std::vector<core::Page> pages(3);
    pages[0].commands = {form("f1", 100, 20), element("hdr", "f1"), element("hdr", "missing"), element("", "f3")};
    pages[1].commands = {opening(), text("body"), form("f1", 999, 99), element("hdr", "f2")};
    pages[2].commands = {form("f2", 50, 10), form("f3", 30, 10)};  // defined after the pages that name them
    const std::vector<PageRunningContent> got = collect_running_elements_and_strings(pages);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(elements_of(got[0], "hdr"), "f1@100000|f1@100000|f1@100000|-");  // the first f1 wins
    EXPECT_EQ(elements_of(got[0], ""), "f3@30000|f3@30000|f3@30000|-");
    EXPECT_EQ(elements_of(got[1], "hdr"), "f1@100000|f2@50000|f2@50000|-");
    EXPECT_EQ(elements_of(got[2], "hdr"), "f2@50000|f2@50000|f2@50000|f2@50000");
    EXPECT_TRUE(collect_running_elements_and_strings({}).empty());
}

core::DrawCommand opening_of(std::string template_name) {
    return meta_command(std::string(core::kPageTemplateMarker), std::move(template_name));
}

TEST(RunningContent, APageKeepsOnlyTheNamesItsTemplateShows) {
    // Template A shows "a", B shows "b", C shows nothing; a page of a template not listed keeps every name.
    const std::vector<std::string> shows_a = {"a"};
    const std::vector<std::string> shows_b = {"b"};
    const ShownNamesByTemplate shown = {{"A", &shows_a}, {"B", &shows_b}, {"C", nullptr}};
    std::vector<core::Page> pages(6);
    pages[0].commands = {opening_of("A"), str("a", "1"), str("b", "1"), form("f", 10, 5), element("b", "f")};
    pages[1].commands = {opening_of("B"), text("body")};
    // Set on a page whose template does not show it: the value still travels on to the next page of B.
    pages[2].commands = {opening_of("A"), text("body"), str("b", "2")};
    pages[3].commands = {opening_of("B"), opening_of("A"), text("body")};  // the first marker names the template
    pages[4].commands = {opening_of("C"), str("a", "3")};
    pages[5].commands = {opening_of("unlisted"), text("body")};
    const std::vector<PageRunningContent> got = collect_running_elements_and_strings(pages, nullptr, &shown);
    ASSERT_EQ(got.size(), 6u);
    struct Case {
        std::size_t page;
        const char* name;
        const char* values;
    };
    const Case cases[] = {
        {0, "a", "1|1|1|-"},    {0, "b", "<no entry>"}, {1, "a", "<no entry>"}, {1, "b", "1|1|1|1"},
        {2, "a", "1|1|1|1"},    {2, "b", "<no entry>"}, {3, "b", "2|2|2|2"},    {3, "a", "<no entry>"},
        {4, "a", "<no entry>"}, {5, "a", "3|3|3|3"},    {5, "b", "2|2|2|2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.name);
        EXPECT_EQ(strings_of(got[c.page], c.name), c.values);
    }
    EXPECT_EQ(elements_of(got[0], "b"), "<no entry>");
    EXPECT_EQ(elements_of(got[1], "b"), "f@10000|f@10000|f@10000|f@10000");
    EXPECT_TRUE(got[4].named_strings.empty() && got[4].running_elements.empty());
    // The same pages without the list: every page keeps every name carried so far.
    const std::vector<PageRunningContent> all = collect_running_elements_and_strings(pages);
    EXPECT_EQ(strings_of(all[1], "a"), "1|1|1|1");
    EXPECT_EQ(strings_of(all[4], "b"), "2|2|2|2");
}

}  // namespace
}  // namespace quirewell::paginate
