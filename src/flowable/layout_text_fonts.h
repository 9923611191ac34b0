#pragma once

// LayoutTextFonts: the layout's answers to what text painting asks of fonts (paint::TextFonts): the style's
// fallback chain as measuring resolved it (resolve_font_chain, cached per registry) and the font runs split over
// that chain, so the painters see the fonts the line was measured in.

#include <string_view>
#include <vector>

#include "font/registry.h"
#include "paint/text_fonts.h"

namespace quirewell::flowable {

class LayoutTextFonts final : public paint::TextFonts {
public:
    // `registry` may be null: the record then stands for no fonts (if_any() is null).
    explicit LayoutTextFonts(const font::FontRegistry* registry) : registry_(registry) {}
    // This record, or null without a registry: what the painters take.
    const paint::TextFonts* if_any() const { return registry_ != nullptr ? this : nullptr; }

    const font::FontRegistry& registry() const override { return *registry_; }
    const font::RegisteredFont* primary_font(const core::TextStyle& style) const override;
    std::vector<font::FontRun> font_runs(const core::TextStyle& style, std::string_view text) const override;

private:
    const font::FontRegistry* registry_;
};

}  // namespace quirewell::flowable
