#pragma once

// The glyph report of a render: the characters of laid-out text that no registered font covers, recorded while
// the story is built. The collector belongs to one story build on one thread; a scope object installs it, so the
// text converters record without every conversion path carrying it.

#include <string_view>

#include "core/text_style.h"
#include "font/glyph_report.h"
#include "font/registry.h"

namespace quirewell::flowable {

using GlyphReport = font::GlyphReport;

// Makes `report` (may be null: nothing is recorded) the collector of this thread until the scope ends; scopes
// nest and restore the previous collector.
class GlyphCollectorScope {
public:
    explicit GlyphCollectorScope(GlyphReport* report);
    ~GlyphCollectorScope();
    GlyphCollectorScope(const GlyphCollectorScope&) = delete;
    GlyphCollectorScope& operator=(const GlyphCollectorScope&) = delete;

private:
    GlyphReport* previous_;
};

// Records into this thread's collector the non-ASCII characters of `text` that neither the style's font chain nor
// any registered font covers. Nothing without a collector or a registry, or when no chain font is registered.
void record_missing_text_glyphs(const font::FontRegistry* registry, const core::TextStyle& style,
                                std::string_view text);

}  // namespace quirewell::flowable
