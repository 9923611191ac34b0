/*
 * Caches line metrics per style in a small table for each thread, so no locking is needed. A
 * lookup finds the entry for a style and registry or replaces one with empty answers, and the two
 * metric functions fill a missing answer through the returned reference before reading it.
 */
#include "flowable/paragraph_style_memo.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "flowable/text_run.h"
#include "font/registry.h"

namespace quirewell::flowable {

namespace {

struct MemoEntry {
    std::optional<SharedTextStyle> style;
    std::uint64_t registry_serial = 0;
    std::size_t font_count = 0;
    StyleLineAnswers answers;
};

// A few entries: a document alternates between a handful of paragraph styles.
constexpr std::size_t kMemoEntries = 4;

struct Memo {
    std::array<MemoEntry, kMemoEntries> entries;
    std::size_t next = 0;
};

}  // namespace

StyleLineAnswers& style_line_answers(const SharedTextStyle& style, const font::FontRegistry* registry) {
    thread_local Memo memo;
    const std::uint64_t serial = registry != nullptr ? registry->serial() : 0;
    const std::size_t fonts = registry != nullptr ? registry->fonts().size() : 0;
    for (MemoEntry& entry : memo.entries) {
        // Styles match by address, not by value: an equal style held in another object misses.
        if (entry.style && &entry.style->get() == &style.get() && entry.registry_serial == serial &&
            entry.font_count == fonts) {
            return entry.answers;
        }
    }
    MemoEntry& slot = memo.entries[memo.next];
    // Replacement goes round in order and hits don't change it: with four entries filled, the next
    // new key overwrites entry 0, however recently that was used.
    memo.next = (memo.next + 1) % kMemoEntries;
    slot = MemoEntry{style, serial, fonts, StyleLineAnswers{}};
    return slot.answers;
}

core::Pt remembered_line_height(const SharedTextStyle& style, const font::FontRegistry* registry) {
    StyleLineAnswers& answers = style_line_answers(style, registry);
    if (!answers.line_height) answers.line_height = line_height_for_style(registry, style);
    return *answers.line_height;
}

core::Pt remembered_line_box_baseline(const SharedTextStyle& style, const font::FontRegistry* registry) {
    const core::Pt line_height = remembered_line_height(style, registry);
    // Looked up after the line height, whose own lookup may have just replaced an entry.
    StyleLineAnswers& answers = style_line_answers(style, registry);
    if (!answers.line_box_baseline) answers.line_box_baseline = baseline_in_line_box(style, registry, line_height);
    return *answers.line_box_baseline;
}

}  // namespace quirewell::flowable
