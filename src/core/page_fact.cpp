/*
 * Prints a page fact as a pair of texts, a marker key and a value. Both functions visit the same
 * variant and choose by the fact's type at compile time: the key comes from a constant, with the
 * name added for named facts, and the value from the fact's lengths or stored text. A new kind of
 * fact needs a branch in each.
 */
#include "core/page_fact.h"

#include <string_view>
#include <type_traits>

#include "core/document.h"
#include "core/meta_keys.h"

namespace quirewell::core {

std::string page_fact_key(const cmd::PageFact& fact) {
    return std::visit(
        [](const auto& f) -> std::string {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, fact::PageSize>) return std::string(kPageSizeMarker);
            else if constexpr (std::is_same_v<F, fact::Presentation>) return std::string(kPagePresentationMarker);
            else if constexpr (std::is_same_v<F, fact::Bbox>) return std::string(kBboxMarker);
            else if constexpr (std::is_same_v<F, fact::HtmlPageArea>) return std::string(kHtmlPageAreaMarker);
            else if constexpr (std::is_same_v<F, fact::ScrollableTop>) return std::string(kScrollableTopMarker);
            else if constexpr (std::is_same_v<F, fact::ScrollableRight>) return std::string(kScrollableRightMarker);
            else if constexpr (std::is_same_v<F, fact::ScrollableBottom>) return std::string(kScrollableBottomMarker);
            else if constexpr (std::is_same_v<F, fact::RunningElement>) {
                // The name is part of the key, so two running elements with different names print
                // under different keys; the value then holds only the form.
                return std::string(kRunningElementMarkerPrefix) + f.name;
            } else {
                // A fact type without a branch of its own fails to compile here instead of
                // printing as a named string.
                static_assert(std::is_same_v<F, fact::NamedString>);
                return std::string(kNamedStringMarkerPrefix) + f.name;
            }
        },
        fact.fact);
}

std::string page_fact_value(const cmd::PageFact& fact) {
    return std::visit(
        [](const auto& f) -> std::string {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, fact::PageSize>) {
                const Pt values[] = {f.width, f.height};
                return milli_list_value(values);
            } else if constexpr (std::is_same_v<F, fact::Presentation>) {
                return page_presentation_value(f.presentation);
            } else if constexpr (std::is_same_v<F, fact::Bbox> || std::is_same_v<F, fact::HtmlPageArea>) {
                // Picks the member that this fact type has, box or area. The stated return type
                // hands back a reference to the fact's own rectangle, not a copy.
                const Rect& r = [&]() -> const Rect& {
                    if constexpr (std::is_same_v<F, fact::Bbox>) return f.box;
                    else return f.area;
                }();
                const Pt values[] = {r.x, r.y, r.width, r.height};
                return milli_list_value(values);
            } else if constexpr (std::is_same_v<F, fact::ScrollableTop> || std::is_same_v<F, fact::ScrollableBottom>) {
                // Views the single length as a list of one, so it goes through the same formatter
                // as sizes and boxes.
                return milli_list_value(std::span(&f.y, 1));
            } else if constexpr (std::is_same_v<F, fact::ScrollableRight>) {
                return milli_list_value(std::span(&f.x, 1));
            } else if constexpr (std::is_same_v<F, fact::RunningElement>) {
                return f.form;
            } else {
                return f.value;
            }
        },
        fact.fact);
}

}  // namespace quirewell::core
