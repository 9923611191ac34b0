/*
 * Non-ASCII text goes on to the font recorder only while a scope on the same thread has set a
 * collector; scopes must end in reverse order, as each restores the pointer it found.
 */
#include "flowable/missing_glyphs.h"

#include "flowable/text_line.h"
#include "font/fallback.h"

namespace quirewell::flowable {
namespace {

// Not owned: the report must outlive the scope that installs it.
thread_local GlyphReport* current_collector = nullptr;

bool all_ascii(std::string_view text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass as ASCII without the
    // cast.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

GlyphCollectorScope::GlyphCollectorScope(GlyphReport* report) : previous_(current_collector) {
    current_collector = report;
}

GlyphCollectorScope::~GlyphCollectorScope() { current_collector = previous_; }

void record_missing_text_glyphs(const font::FontRegistry* registry, const core::TextStyle& style,
                                std::string_view text) {
    // ASCII text is never reported, so the common case costs one scan and no chain lookup.
    if (current_collector == nullptr || registry == nullptr || all_ascii(text)) return;
    const FontChain chain = resolve_font_chain(registry, style);
    // Both dereferences rely on the null checks above.
    font::record_missing_glyphs(*registry, chain.primary, chain.fallbacks, text, *current_collector);
}

}  // namespace quirewell::flowable
