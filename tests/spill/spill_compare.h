/*
 * Compares documents, command lists and single commands, and reports the first difference as a
 * gtest assertion result. A document check goes page by page into the list check, which calls the
 * single-command check, and that one calls the list check again for form bodies. On the way back
 * each level appends its position to the message.
 */
#pragma once

// Deep comparison of command lists for the spill tests: DrawCommand equality, except that filters (whose SVG
// programs compare by identity) compare by their text form, form bodies are compared the same way recursively,
// and a string's shaped glyphs (left out of equality) must match too.

#include <string>

#include <gtest/gtest.h>

#include "core/document.h"
#include "core/draw_command.h"

namespace spill_samples {

inline bool same_glyphs(const quirewell::core::SharedShapedGlyphs& a, const quirewell::core::SharedShapedGlyphs& b) {
    // Two missing glyph runs match, but a missing one never matches a present one, even an empty
    // one.
    if (!a || !b) return !a && !b;
    return a->font == b->font && a->shaping == b->shaping && a->units_per_em == b->units_per_em &&
           a->glyphs == b->glyphs;
}

// Declared ahead because same_command and same_commands call each other.
testing::AssertionResult same_commands(const quirewell::core::CommandList& a, const quirewell::core::CommandList& b);

inline testing::AssertionResult same_command(const quirewell::core::DrawCommand& a,
                                             const quirewell::core::DrawCommand& b) {
    namespace cmd = quirewell::core::cmd;
    using quirewell::core::text_form;
    // Must come first: once the indexes agree, each get_if on b below finds the same alternative
    // as on a, so its result can be dereferenced.
    if (a.index() != b.index()) return testing::AssertionFailure() << text_form(a) << " != " << text_form(b);
    if (const auto* fa = a.get_if<cmd::DefineForm>()) {
        const auto* fb = b.get_if<cmd::DefineForm>();
        // Besides the fields, both forms must agree on whether the body is shared. body() hides
        // that difference, so a lost sharing would otherwise go unnoticed.
        if (fa->resource_id != fb->resource_id || fa->width != fb->width || fa->height != fb->height ||
            (fa->shared_commands == nullptr) != (fb->shared_commands == nullptr)) {
            return testing::AssertionFailure() << text_form(a) << " != " << text_form(b) << " (or sharing differs)";
        }
        return same_commands(fa->body(), fb->body());
    }
    if (const auto* fa = a.get_if<cmd::DefineIsolatedForm>()) {
        const auto* fb = b.get_if<cmd::DefineIsolatedForm>();
        if (fa->resource_id != fb->resource_id || fa->width != fb->width || fa->height != fb->height) {
            return testing::AssertionFailure() << text_form(a) << " != " << text_form(b);
        }
        return same_commands(fa->commands, fb->commands);
    }
    // Filters hold SVG programs and tags hold table semantics by shared pointer: compare what they print.
    const bool by_text = a.is<cmd::ApplyBackdropFilter>() || a.is<cmd::DrawFilteredForm>() || a.is<cmd::BeginTag>();
    if (by_text ? text_form(a) != text_form(b) : !(a == b)) {
        return testing::AssertionFailure() << text_form(a) << " != " << text_form(b);
    }
    if (const auto* ma = a.get_if<cmd::Meta>()) {
        // Checks only that both markers have a shared head or both lack one. The pointers
        // themselves differ after decoding.
        if ((ma->head == nullptr) != (b.get_if<cmd::Meta>()->head == nullptr)) {
            return testing::AssertionFailure() << "marker head sharing differs for " << text_form(a);
        }
    }
    if (const auto* sa = a.get_if<cmd::DrawString>()) {
        if (!same_glyphs(sa->glyphs, b.get_if<cmd::DrawString>()->glyphs)) {
            return testing::AssertionFailure() << "shaped glyphs differ for " << text_form(a);
        }
    }
    if (const auto* sa = a.get_if<cmd::DrawStringTransformed>()) {
        if (!same_glyphs(sa->glyphs, b.get_if<cmd::DrawStringTransformed>()->glyphs)) {
            return testing::AssertionFailure() << "shaped glyphs differ for " << text_form(a);
        }
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult same_commands(const quirewell::core::CommandList& a,
                                              const quirewell::core::CommandList& b) {
    if (a.size() != b.size()) return testing::AssertionFailure() << a.size() << " commands != " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto same = same_command(a[i], b[i]);
        // Adds the index at each level, so a difference inside a form reads from the inside out,
        // such as "(command 2) (command 0) on page 1".
        if (!same) return same << " (command " << i << ")";
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult same_document(const quirewell::core::Document& a, const quirewell::core::Document& b) {
    if (!(a.page_size == b.page_size)) return testing::AssertionFailure() << "page sizes differ";
    // Checked before the loop, which uses the page count of a to index both documents.
    if (a.pages.size() != b.pages.size()) return testing::AssertionFailure() << "page counts differ";
    for (std::size_t p = 0; p < a.pages.size(); ++p) {
        auto same = same_commands(quirewell::core::page_commands(a.pages[p]),
                                  quirewell::core::page_commands(b.pages[p]));
        if (!same) return same << " on page " << p;
    }
    return testing::AssertionSuccess();
}

}  // namespace spill_samples
