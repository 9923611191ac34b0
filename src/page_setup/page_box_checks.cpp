#include "page_setup/page_box_checks.h"

#include <array>
#include <string_view>

namespace quirewell::page_setup {

namespace {

// The rule groups in PageRules order (all, first, left, right, blank).
constexpr std::array<std::string_view, 5> kGroupNames = {"", ":first", ":left", ":right", ":blank"};

void drop_group_size(style::PageRuleStyle& group, std::string page, std::vector<IgnoredPageBox>& ignored) {
    if (!group.size) return;
    const core::Size size{group.size->first, group.size->second};
    if (usable_page_size(size)) return;
    group.size.reset();
    ignored.push_back(IgnoredPageBox{IgnoredPageBox::What::Size, std::move(page), size, {}});
}

}  // namespace

bool usable_page_size(core::Size size) { return size.width > core::Pt{} && size.height > core::Pt{}; }

bool leaves_page_area(core::Size size, const paginate::PageMargins& margins) {
    // Saturating Pt arithmetic: huge margins give a very negative area, never a wrapped positive one.
    return size.width - margins.left - margins.right >= kMinPageAreaSide &&
           size.height - margins.top - margins.bottom >= kMinPageAreaSide;
}

void drop_unusable_page_sizes(style::PageRules& rules, std::vector<IgnoredPageBox>& ignored) {
    for (std::size_t g = 0; g < rules.groups.size(); ++g) {
        drop_group_size(rules.groups[g], g == 0 ? "@page" : std::string(kGroupNames[g]), ignored);
    }
    for (style::NamedPageRules& named : rules.named) {
        for (std::size_t g = 0; g < kGroupNames.size(); ++g) {
            style::PageRuleStyle* group = named.groups.find(style::PagePseudoClass(g));
            // The label is built only for a block that declares a size: most named blocks declare none.
            if (group != nullptr && group->size)
                drop_group_size(*group, named.name + std::string(kGroupNames[g]), ignored);
        }
    }
}

}  // namespace quirewell::page_setup
