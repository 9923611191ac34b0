#pragma once

// The shape of a grid container before its items are placed: the sizing of one column track, the names each
// grid line carries (from the template's bracketed names and from the areas of grid-template-areas), and the
// expansion of repeat(auto-fill | auto-fit, …) against a definite width. The engine lays a grid out as rows of
// column tracks, so these answer for the column axis what the flex layout later reads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/css_length.h"
#include "flowable/flex_flowable.h"
#include "style/computed_style.h"

namespace quirewell::story {

// The sizing of one track: a flexible factor (0 for a track that is not flexible) and a length, which is a
// CssLength, or the MinContent / MaxContent variant for a content-sized track, or absent.
struct GridTrackSize {
    float flex = 0.0f;
    std::optional<core::CssLength> length;
    friend bool operator==(const GridTrackSize&, const GridTrackSize&) = default;
};

// Track `index` of `tracks`: an fr maximum with a positive finite factor answers that factor (its length the
// track's minimum length, else `implicit` unless that is auto-like); a fixed maximum answers its length; auto /
// auto answers factor 1 with `fallback`; min-content / min-content and max-content / max-content answer the
// content marker; anything else `fallback`. Past the list: factor 0 with `implicit` when set, else `fallback`.
GridTrackSize grid_track_at(std::span<const flowable::GridTrack> tracks, std::uint32_t index,
                            const std::optional<core::CssLength>& implicit,
                            const std::optional<core::CssLength>& fallback);

// Per-line name lists of an axis with `track_count` tracks (track_count + 1 lines). Line j takes every name of
// template_lines[offset + j] in order (duplicates kept), then the names of extra[i] are merged into line
// min(i, track_count) without duplicates. track_count is limited to the lines a grid may have.
std::vector<std::vector<std::string>> merge_grid_line_names(std::span<const std::vector<std::string>> template_lines,
                                                            std::span<const std::vector<std::string>> extra,
                                                            std::uint32_t offset, std::uint32_t track_count);

enum class GridAxis : std::uint8_t { Rows = 0, Columns = 1 };

// The names of every line of one axis: the template's bracketed names, merged with the implicit names of the
// areas of grid-template-areas ("<area>-start" on an area's first line, "<area>-end" after its last).
std::vector<std::vector<std::string>> grid_axis_line_names(const style::GridLineNames& template_names,
                                                           const style::GridAreaMap& areas, GridAxis axis,
                                                           std::uint32_t track_count);

// One axis of an item's placement: the start line (0-based; absent when the item is placed automatically on
// this axis) and the span, both within the lines -10,000 to 10,000 CSS Grid allows.
struct GridAxisSpan {
    std::optional<std::int64_t> start;
    std::int64_t span = 1;
};

// The placement of one axis from the item's start and end lines, the axis's explicit track count and the names
// of its lines (the areas' implicit "-start" and "-end" names among them): a number counts lines (negative ones
// from the end of the explicit grid), a name stands for the line named "<name>-start" ("-end" at the end) or
// else the line named <name>, a span counts tracks from the other line.
GridAxisSpan resolve_grid_axis(const style::GridLine& start, const style::GridLine& end, std::int64_t explicit_tracks,
                               const std::vector<std::vector<std::string>>& names);

// The column tracks of `style`'s template with its repeat(auto-fill | auto-fit, …) expanded against the
// container's definite width (an absolute, em or rem width, or a calc() without a percentage): as many
// repetitions of the pattern as fit with the column gaps between them, at least 1 and at most
// kGridAutoRepeatLimit; auto-fit keeps no more than the element children fill. Absent when the width is not
// definite or a pattern track has no length, or when there is no auto-repeat.
std::optional<std::vector<style::GridTrackSize>> expand_auto_repeat_columns(const style::ComputedStyle& style,
                                                                            std::uint32_t element_children);

// The same for the tracks of `axis`: the rows' repeat counts against the width too (with row-gap between the
// repetitions), for a grid in a vertical writing mode, whose rows stand side by side across that width.
std::optional<std::vector<style::GridTrackSize>> expand_auto_repeat_tracks(const style::ComputedStyle& style,
                                                                           std::uint32_t element_children,
                                                                           GridAxis axis);

// A grid element whose grid-template-columns (or -rows) is subgrid, inside a grid `parent`: that axis takes the
// parent's tracks over the lines the element is placed on (all of the parent's tracks when its lines give no
// placement), the parent's line names for that range merged with the element's own, and the parent's gap on
// that axis; the explicit track count becomes the span. Answers whether the element's style changed.
bool adopt_subgrid_tracks(style::ComputedStyle& element, const style::ComputedStyle& parent);

}  // namespace quirewell::story
