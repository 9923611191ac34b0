#pragma once

// The per-element style driver: matches the stylesheet's rules through the cascade, applies the blocks onto the
// element's starting style with the computed-style builder (the all reset, revert-layer rollback per layer
// group, the style attribute last), resolves what waited for the element's custom properties, and, with a
// debug sink, writes the element's "css.computed" record.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/pt.h"
#include "style/stylesheet.h"
#include "style/cascade.h"
#include "style/computed_style.h"
#include "style/selector_match.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::style {

// One line of the debug log (a complete JSON object, no newline).
using StyleDebugLine = std::function<void(std::string_view line)>;

class StyleSharingCache;

// What the driver reads besides the element; borrowed for the length of each call, never changed by it.
struct StyleContext {
    const style::Stylesheet* sheet = nullptr;
    // Rules whose source order lies below this come from the built-in user-agent stylesheet.
    std::uint32_t author_order_threshold = 0;
    Pt base_font_size = Pt::from_int(12);
    Pt viewport_width;  // 0: no viewport
    Pt viewport_height;
    const font::FontRegistry* fonts = nullptr;  // optional; font-relative units fall back to fixed ratios
    StyleDebugLine debug_log;                   // optional: one "css.computed" record per finished style
    bool element_paths = false;                 // name elements by their path in the debug records
    // Optional, owned by the caller for one document and one thread: elements whose parent style, custom
    // properties and matched rules are the same share one finished style record.
    StyleSharingCache* sharing = nullptr;
};

// The computed style of one element or generated box.
struct ElementStyle {
    SharedComputedStyle style;                 // never null
    SharedCustomProperties custom_properties;  // the substituted custom properties, for the children's cascade
    std::vector<std::string> vars_unresolved;  // var() texts that did not resolve
};

// Finished styles by what decided them: the parent's style record, the custom properties and the matched blocks.
// Entries keep their parent style alive, so a key never names a freed record.
class StyleSharingCache {
public:
    struct Key {
        const ComputedStyle* parent = nullptr;
        const CustomPropertyMap* custom = nullptr;
        std::vector<const DeclarationBlock*> blocks;
        std::int8_t font_weight_from_author = -1;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    const ElementStyle* find(const Key& key) const;
    void insert(Key key, SharedComputedStyle parent, ElementStyle style);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        SharedComputedStyle parent;
        ElementStyle style;
    };
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

// The initial style of `context` (initial_computed_style of its base font size).
ComputedStyle initial_computed_style(const StyleContext& context);

// The style of `element`. `parent` is the parent element's result (absent for the root, whose starting style is
// the context's initial style). `inline_style` is the style attribute's text. `ancestors` lists the
// match records of the element's open ancestors, root first, parent last: @container rules are decided against
// them. Never fails; a declaration that cannot be used was dropped by the parsers.
ElementStyle compute_element_style(const StyleContext& context, const ElementMatchInfo& element,
                                   const ElementStyle* parent, std::optional<std::string_view> inline_style,
                                   const AncestorRecords& ancestors = {});

// The style of a generated box (::before, ::after, ::marker, ...) of `element`, whose own style is `originating`;
// nothing when no rule creates the box. ::before and ::after also need real content. ::marker exists only on
// list items (display list-item or inline-list-item, or an li element) and, without content of its own, only when
// `keep_marker` is set or the rules gave it content. @container rules are decided against the container facts
// recorded in the originating element's ancestors (reached through its parent links).
std::optional<ElementStyle> compute_derived_box_style(const StyleContext& context, const ElementMatchInfo& element,
                                                      const ElementStyle& originating, PseudoElement target,
                                                      bool keep_marker = false);

}  // namespace quirewell::style
