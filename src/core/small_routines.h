#pragma once

// The pure parts of small routines that other modules call from one place each, written over plain values so the
// owning module only supplies its own types: the clip-rule test of an element's attributes, the relative
// selector split of :has(), the base-glyph searches of mark attachment, ancestor walks and the cross-reference
// width sum.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.h"

namespace quirewell::core {

// True when an element asks for the even-odd clip rule: its clip-rule attribute, trimmed, is "evenodd" in any
// ASCII case; otherwise (or for any other attribute value) a "clip-rule: evenodd" declaration of its style
// attribute, read case-insensitively with both halves trimmed (a piece without ":" is skipped; anything after
// evenodd, such as an important marker, does not match).
bool clip_rule_evenodd(std::optional<std::string_view> clip_rule_attribute,
                       std::optional<std::string_view> style_attribute);

enum class RelativeCombinator : std::uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

// The argument of :has() split into its leading combinator and the selector text after it (trimmed): ">" child,
// "+" next sibling, "~" subsequent sibling, anything else the descendant combinator with the whole trimmed text.
// Nothing for an empty argument. The caller parses the selector text.
struct RelativeSelectorText {
    RelativeCombinator combinator = RelativeCombinator::Descendant;
    std::string_view selector;
};
std::optional<RelativeSelectorText> split_relative_selector(std::string_view text);

// The sum of a cross-reference stream's /W widths; nothing when it overflows (the reader reports
// kXrefWidthOverflowMessage).
std::optional<std::size_t> sum_xref_field_widths(std::span<const std::size_t> widths);
inline constexpr std::string_view kXrefWidthOverflowMessage = "xref entry width overflow";

// Over glyph indices [lo, hi) of a buffer of `size` glyphs: the last glyph that is not a mark, scanning back from
// hi - 1. A range outside the buffer is an internal fault.
template <typename IsMark>
std::optional<std::size_t> find_preceding_base_glyph(std::size_t size, std::size_t lo, std::size_t hi, IsMark is_mark) {
    QW_CHECK(lo <= hi && hi <= size);
    for (std::size_t i = hi; i > lo; --i) {
        if (!is_mark(i - 1)) return i - 1;
    }
    return std::nullopt;
}

// The first glyph of [lo, hi), scanning forward, whose cluster equals the mark's and that is not a mark.
template <typename ClusterOf, typename IsMark>
std::optional<std::size_t> find_cluster_base_glyph(std::size_t size, std::size_t lo, std::size_t hi,
                                                   std::size_t mark_index, ClusterOf cluster_of, IsMark is_mark) {
    QW_CHECK(lo <= hi && hi <= size && mark_index < size);
    const auto cluster = cluster_of(mark_index);
    for (std::size_t i = lo; i < hi; ++i) {
        if (cluster_of(i) == cluster && !is_mark(i)) return i;
    }
    return std::nullopt;
}

// Follows parent_of (which gives a node or nothing) up from `node` until a node has no parent.
template <typename Node, typename ParentOf>
Node topmost_ancestor(Node node, ParentOf parent_of) {
    while (auto parent = parent_of(node)) node = *parent;
    return node;
}

// Takes up to n steps with step() (false when the walk has ended); the number of steps still missing.
template <typename Step>
std::size_t skip_ancestors(Step step, std::size_t n) {
    for (std::size_t taken = 0; taken < n; ++taken) {
        if (!step()) return n - taken;
    }
    return 0;
}

// True when a child is not a text node.
template <typename Children, typename IsText>
bool has_non_text_child(const Children& children, IsText is_text) {
    for (const auto& child : children) {
        if (!is_text(child)) return true;
    }
    return false;
}

}  // namespace quirewell::core
