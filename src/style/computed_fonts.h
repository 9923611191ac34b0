#pragma once

// @font-face resolution of a finished style: family names that name @font-face rules of the stylesheet are
// replaced by the registered fonts those rules point to, choosing the faces nearest to the style's stretch,
// style and weight.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "core/text_style.h"
#include "style/computed_style.h"
#include "style/font_face.h"

namespace quirewell::font {
class FontRegistry;
}
namespace quirewell::style {
struct Stylesheet;
}

namespace quirewell::style {

// One face chosen for a family.
struct SelectedFace {
    Pt size_factor = Pt::from_int(1);    // the rule's size-adjust
    std::shared_ptr<const void> handle;  // the registered face's bytes
    core::SharedText font_name;          // the registered font's name
    bool bold = false;                   // weight class 600 or more
    bool italic = false;                 // a non-zero italic angle
    std::optional<core::SharedUnicodeRanges> ranges;  // the rule's unicode-range; absent: every character
};

// The faces of `family` (a normalised name) whose sources name a registered font and that are nearest to the
// requested stretch, then style, then weight; every face tied on all three stays, in rule order. Nothing when
// the family has no rule or no rule's source is registered.
std::optional<std::vector<SelectedFace>> collect_font_faces(
    const std::map<std::string, std::vector<FontFaceRule>>& faces, const font::FontRegistry& fonts,
    const std::string& family, std::uint16_t weight, std::uint16_t stretch, core::FontStyleKind style);

// Replaces the style's @font-face families by the registered fonts chosen for it: the primary family by every
// chosen face, each later family by its first chosen face. Does nothing without @font-face rules or fonts.
void resolve_style_fonts(const style::Stylesheet* sheet, const font::FontRegistry* fonts,
                         ComputedStyle& style);

// font-size-adjust: `font_size_adjust_factor` becomes the adjustment number times the font size over the font's
// x-height at the scaled size (half that size without metrics), at most 1024; 1.0 without a number or when the
// ratio is unusable.
void apply_font_size_adjust(ComputedStyle& style, const font::FontRegistry* fonts);

}  // namespace quirewell::style
