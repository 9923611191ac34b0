/*
 * Resolves one grid axis at a time: how a track is sized, which names its lines carry, where an
 * item's lines put it, and how many times an auto-repeat pattern fits. Line names come from the
 * template and from the named areas, merged into one list per line, and placement looks names up
 * in those lists. Subgrid adoption combines these steps: it takes the parent's tracks and names,
 * places the element among them and writes the covered slice into the element's style. Lines are
 * 0-based indexes inside this code and 1-based numbers in the style, and counts are capped by the
 * limits of the story so that a huge value cannot cause huge allocations.
 */
#include "story/grid_tracks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "story/limits.h"

namespace quirewell::story {

namespace {

using core::CssLength;
using core::Pt;
using flowable::GridBreadth;
using flowable::GridTrack;

// Inherit and initial count as auto because none of the three gives a length that could serve as a
// track's minimum.
bool auto_like(const CssLength& l) {
    return l.is<CssLength::Auto>() || l.is<CssLength::Inherit>() || l.is<CssLength::Initial>();
}

// A calc() percentage no larger than this counts as zero, so a rounding residue does not make a
// width indefinite.
constexpr float kPercentEpsilon = std::numeric_limits<float>::epsilon();  // 2^-23
constexpr std::int64_t kMaxLine = kGridLineLimit;

// The line index (0-based) of `line` among named lines, counting occurrences; -1 when not found.
std::int64_t named_line(const std::vector<std::vector<std::string>>& names, const std::string& name, std::int64_t nth) {
    // With lines named a, b, a, asking for the second a answers index 2.
    std::int64_t seen = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        for (const std::string& n : names[k]) {
            if (n == name && ++seen == std::max<std::int64_t>(nth, 1)) return std::int64_t(k);
        }
    }
    return -1;
}

}  // namespace

GridTrackSize grid_track_at(std::span<const GridTrack> tracks, std::uint32_t index,
                            const std::optional<CssLength>& implicit, const std::optional<CssLength>& fallback) {
    // A track past the template is an implicit one, so the implicit size goes before the fallback.
    if (index >= tracks.size()) return GridTrackSize{0.0f, implicit ? implicit : fallback};
    const GridTrack& t = tracks[index];
    // minmax(100pt, 2fr) answers factor 2 with length 100 pt. A zero, negative or non-finite
    // factor is no use for sharing out space, so such a track falls through to the cases below.
    if (t.max.kind == GridBreadth::Kind::Fr && std::isfinite(t.max.fr) && t.max.fr > 0.0f) {
        GridTrackSize out{t.max.fr, std::nullopt};
        if (t.min.kind == GridBreadth::Kind::Length) {
            out.length = t.min.length;
        } else if (implicit && !auto_like(*implicit)) {
            out.length = implicit;
        }
        return out;
    }
    if (std::optional<CssLength> fixed = t.max_length()) return GridTrackSize{0.0f, fixed};
    // Only pairs of the same keyword are told apart here. A mixed pair with no fixed maximum, such
    // as minmax(min-content, auto), ends at the plain fallback.
    if (t.min.kind == t.max.kind) {
        switch (t.min.kind) {
            case GridBreadth::Kind::Auto:
                return GridTrackSize{1.0f, fallback};
            case GridBreadth::Kind::MinContent:
                return GridTrackSize{0.0f, CssLength(CssLength::MinContent{})};
            case GridBreadth::Kind::MaxContent:
                return GridTrackSize{0.0f, CssLength(CssLength::MaxContent{})};
            default:
                break;
        }
    }
    return GridTrackSize{0.0f, fallback};
}

std::vector<std::vector<std::string>> merge_grid_line_names(std::span<const std::vector<std::string>> template_lines,
                                                            std::span<const std::vector<std::string>> extra,
                                                            std::uint32_t offset, std::uint32_t track_count) {
    // Every caller's track count is already within the grid's lines; the bound keeps a stray count from
    // allocating billions of lists.
    track_count = std::min(track_count, kGridLineLimit);
    // Three tracks have four lines, hence the extra list; even zero tracks leave one line, so the
    // index into lines below is valid.
    std::vector<std::vector<std::string>> lines(std::size_t(track_count) + 1);
    for (std::size_t j = 0; j < lines.size(); ++j) {
        // The sum is made in 64 bits because offset + j could wrap in 32 and read names from the
        // start of the template again. Lines past the template's end stay empty.
        const std::uint64_t t = std::uint64_t(offset) + j;
        if (t >= template_lines.size()) break;
        lines[j] = template_lines[std::size_t(t)];
    }
    for (std::size_t i = 0; i < extra.size(); ++i) {
        std::vector<std::string>& line = lines[std::min<std::size_t>(i, track_count)];
        for (const std::string& name : extra[i]) {
            if (std::find(line.begin(), line.end(), name) == line.end()) line.push_back(name);
        }
    }
    return lines;
}

std::vector<std::vector<std::string>> grid_axis_line_names(const style::GridLineNames& template_names,
                                                           const style::GridAreaMap& areas, GridAxis axis,
                                                           std::uint32_t track_count) {
    track_count = std::min(track_count, kGridLineLimit);
    // Each area's first and last track on this axis, in the order the areas first appear.
    struct Extent {
        // Points into areas rather than copying the name, so an Extent must not outlive that map.
        const std::string* name;
        std::size_t first;
        std::size_t last;
    };
    std::vector<Extent> extents;
    for (std::size_t r = 0; r < areas.size(); ++r) {
        for (std::size_t c = 0; c < areas[r].size(); ++c) {
            if (!areas[r][c]) continue;
            const std::size_t k = axis == GridAxis::Columns ? c : r;
            // Names are compared by text, and a new area is appended at the end, so the order of
            // first appearance also decides the order of names on a shared line.
            auto it =
                std::find_if(extents.begin(), extents.end(), [&](const Extent& e) { return *e.name == *areas[r][c]; });
            if (it == extents.end()) {
                extents.push_back(Extent{&*areas[r][c], k, k});
            } else {
                // Growing both ends makes the extent the bounding range of the area's cells: cells
                // in columns 1, 2 and 1 give first 1 and last 2.
                it->first = std::min(it->first, k);
                it->last = std::max(it->last, k);
            }
        }
    }
    std::vector<std::vector<std::string>> extra;
    for (const Extent& e : extents) {
        const std::size_t start = std::min<std::size_t>(e.first, track_count);
        const std::size_t end = std::min<std::size_t>(e.last + 1, track_count);
        if (extra.size() <= end) extra.resize(end + 1);
        extra[start].push_back(*e.name + "-start");
        extra[end].push_back(*e.name + "-end");
    }
    return merge_grid_line_names(template_names, extra, 0, track_count);
}

GridAxisSpan resolve_grid_axis(const style::GridLine& start, const style::GridLine& end, std::int64_t explicit_tracks,
                               const std::vector<std::vector<std::string>>& names) {
    // Limiting the numbers first keeps the sums and differences below far from overflow.
    auto clamp = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -kMaxLine, kMaxLine); };
    auto line_index = [&](const style::GridLine& l, bool is_end) -> std::optional<std::int64_t> {
        using K = style::GridLine::Kind;
        switch (l.kind) {
            case K::Line: {
                const std::int64_t n = clamp(l.number);
                if (n > 0) return n - 1;
                if (n < 0) return std::max<std::int64_t>(0, explicit_tracks + 1 + n);
                return std::nullopt;
            }
            case K::Name:
            case K::LineName: {
                const std::string suffixed = l.name + (is_end ? "-end" : "-start");
                // The suffixed name goes first so that an area's name finds the area's own edge; a
                // line that carries the plain name is the second choice. A name found in neither
                // form leaves the side automatic.
                std::int64_t found = named_line(names, suffixed, l.kind == K::LineName ? l.number : 1);
                if (found < 0) found = named_line(names, l.name, l.kind == K::LineName ? l.number : 1);
                if (found >= 0) return found;
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
    };
    auto span_of = [&](const style::GridLine& l) -> std::optional<std::int64_t> {
        if (l.kind == style::GridLine::Kind::Span || l.kind == style::GridLine::Kind::SpanName)
            return std::clamp<std::int64_t>(l.number, 1, kMaxLine);
        return std::nullopt;
    };
    GridAxisSpan out;
    const std::optional<std::int64_t> s = line_index(start, false);
    const std::optional<std::int64_t> e = line_index(end, true);
    if (s && e) {
        // Lines given in reverse are swapped: indexes 3 and 1 give start 1 and span 2. Two equal
        // lines still cover one track.
        out.start = std::min(*s, *e);
        out.span = std::max<std::int64_t>(1, std::abs(*e - *s));
    } else if (s) {
        out.start = *s;
        out.span = span_of(end).value_or(1);
    } else if (e) {
        // Counts back from the end line. An end at index 2 with span 3 would start at -1, so the
        // start stops at 0 and the span shrinks to 2; an end at index 0 gives start 0 and span 1.
        const std::int64_t span = span_of(start).value_or(1);
        out.start = std::max<std::int64_t>(0, *e - span);
        out.span = *e - *out.start > 0 ? *e - *out.start : 1;
    } else {
        // With neither line known, start stays absent, which marks the item as automatically
        // placed, and the larger of the two spans is kept.
        out.span = std::max(span_of(start).value_or(1), span_of(end).value_or(1));
    }
    if (out.start) out.start = std::clamp<std::int64_t>(*out.start, 0, 2 * kMaxLine);
    out.span = std::clamp<std::int64_t>(out.span, 1, kMaxLine);
    return out;
}

std::optional<std::vector<style::GridTrackSize>> expand_auto_repeat_columns(const style::ComputedStyle& s,
                                                                            std::uint32_t element_children) {
    return expand_auto_repeat_tracks(s, element_children, GridAxis::Columns);
}

std::optional<std::vector<style::GridTrackSize>> expand_auto_repeat_tracks(const style::ComputedStyle& s,
                                                                           std::uint32_t element_children,
                                                                           GridAxis axis) {
    const auto& repeat =
        axis == GridAxis::Columns ? s.rare().grid_template_columns_repeat : s.rare().grid_template_rows_repeat;
    if (!repeat || repeat->tracks.empty()) return std::nullopt;
    // Only a width known without the containing block is definite here.
    std::optional<Pt> width;
    if (const auto* a = s.width.get_if<CssLength::Absolute>()) {
        width = a->value;
    } else if (s.width.is<CssLength::Em>() || s.width.is<CssLength::Rem>()) {
        width = core::resolve_length(s.width, Pt{}, s.font_size, s.root_font_size);
    } else if (const auto* c = s.width.get_if<CssLength::Calc>(); c && std::fabs(c->value.percent) <= kPercentEpsilon) {
        // The percentage base is 0, so whatever tiny percentage passed the test above adds nothing
        // to the width.
        width = core::resolve_calc_length(c->value, Pt{}, s.font_size, s.root_font_size);
    }
    if (!width) return std::nullopt;
    const Pt w = core::pt_max(Pt{}, *width);
    const Pt g = core::pt_max(
        Pt{}, core::resolve_length(axis == GridAxis::Columns ? s.gap : s.row_gap, w, s.font_size, s.root_font_size));
    auto size_of = [&](const style::GridTrackSize& t) -> std::optional<Pt> {
        // The minimum is preferred when it is a length: minmax(100pt, 1fr) counts as 100 pt,
        // minmax(auto, 80pt) as 80 pt.
        const style::GridTrackBreadth* b = nullptr;
        if (t.min.kind == style::GridTrackBreadth::Kind::Length) {
            b = &t.min;
        } else if (t.max.kind == style::GridTrackBreadth::Kind::Length) {
            b = &t.max;
        }
        if (!b) return std::nullopt;
        return core::pt_max(Pt{}, core::resolve_length(b->length, w, s.font_size, s.root_font_size));
    };
    Pt pattern;
    for (std::size_t k = 0; k < repeat->tracks.size(); ++k) {
        const std::optional<Pt> size = size_of(repeat->tracks[k]);
        // One track without a length leaves the pattern's width unknown, so no repetitions can be
        // counted and the caller gets no expansion.
        if (!size) return std::nullopt;
        // Gaps are added between the pattern's tracks but not after the last: 100 pt and 50 pt
        // with a 10 pt gap make 160 pt.
        pattern = core::pt_add(pattern, *size);
        if (k > 0) pattern = core::pt_add(pattern, g);
    }
    // A pattern of zero width would fit any number of times, and without a gap the division below
    // would be by zero.
    if (!(pattern > Pt{})) return std::nullopt;
    // Each repetition but the last brings a gap, so r repetitions fit when r × (pattern + g) is at
    // most w + g. For w 500, pattern 160 and g 10 that is 510 / 170 = 3, and indeed 3 × 160 + 2 ×
    // 10 = 500.
    const float quotient = std::floor(core::pt_to_f32(core::pt_add(w, g)) / core::pt_to_f32(core::pt_add(pattern, g)));
    std::uint32_t repetitions = 0;
    // The limit is tested on the float because converting a value too large for the integer type
    // is undefined.
    if (quotient >= float(kGridAutoRepeatLimit)) {
        repetitions = kGridAutoRepeatLimit;
    } else if (quotient > 0.0f) {
        repetitions = std::uint32_t(quotient);
    }
    const std::uint32_t n = std::uint32_t(repeat->tracks.size());
    // Bounds the total number of tracks, not just the repetitions: a pattern of n tracks may
    // repeat kGridLineLimit / n times. The inner maximum keeps the clamp's upper bound from
    // falling below 1 for a pattern longer than the limit. n is not 0, as an empty pattern
    // returned early.
    repetitions = std::clamp<std::uint32_t>(repetitions, 1, std::max<std::uint32_t>(1, kGridLineLimit / n));
    repetitions = std::min(repetitions, kGridAutoRepeatLimit);
    if (repeat->mode == 1) {
        // Rounds up so that a partly filled repetition is kept: 5 children in a pattern of 2
        // tracks need (5 + 1) / 2 = 3 repetitions. A grid without children keeps one.
        const std::uint32_t filled =
            std::max<std::uint32_t>(1, (std::max<std::uint32_t>(element_children, 1) + n - 1) / n);
        repetitions = std::min(repetitions, filled);
    }
    // The template holds the pattern once (the repeat is its only track piece); the expansion replaces it.
    std::vector<style::GridTrackSize> tracks;
    tracks.reserve(std::size_t(n) * repetitions);
    for (std::uint32_t k = 0; k < repetitions; ++k)
        tracks.insert(tracks.end(), repeat->tracks.begin(), repeat->tracks.end());
    return tracks;
}

// The parent's style is read as it stands, so a parent that is itself a subgrid has to be adopted
// before its children.
bool adopt_subgrid_tracks(style::ComputedStyle& element, const style::ComputedStyle& parent) {
    const bool columns = element.rare().grid_template_columns_subgrid;
    const bool rows = element.rare().grid_template_rows_subgrid;
    if (!columns && !rows) return false;
    auto adopt = [&](GridAxis axis) {
        const bool is_columns = axis == GridAxis::Columns;
        const auto& prare = parent.rare();
        std::vector<style::GridTrackSize> parent_tracks =
            is_columns ? prare.grid_template_columns : prare.grid_template_rows;
        if (is_columns) {
            if (auto expanded = expand_auto_repeat_columns(parent, std::numeric_limits<std::uint32_t>::max()))
                parent_tracks = std::move(*expanded);
        }
        // A parent without a template still counts as one track, which gives the placement below
        // two lines to work with.
        const std::uint32_t count = std::uint32_t(std::clamp<std::size_t>(parent_tracks.size(), 1, kGridLineLimit));
        const auto parent_names = grid_axis_line_names(
            is_columns ? prare.grid_template_columns_line_names : prare.grid_template_rows_line_names,
            prare.grid_template_areas, axis, count);
        auto& rare = element.rare();
        const style::GridLine& start_line = is_columns ? rare.grid_column_start_line : rare.grid_row_start_line;
        const style::GridLine& end_line = is_columns ? rare.grid_column_end_line : rare.grid_row_end_line;
        // The element is an item of its parent, so its lines are resolved against the parent's
        // tracks and names, not its own.
        const GridAxisSpan placed = resolve_grid_axis(start_line, end_line, count, parent_names);
        const bool spans =
            start_line.kind == style::GridLine::Kind::Span || end_line.kind == style::GridLine::Kind::Span;
        // An automatically placed subgrid is taken to start at the first line: where it lands is only known when
        // the parent places its items.
        const std::int64_t start = placed.start.value_or(0);
        const std::int64_t span = placed.start || spans ? placed.span : std::int64_t(count);
        const std::uint32_t first = std::uint32_t(std::clamp<std::int64_t>(start, 0, kMaxLine));
        const std::uint32_t n = std::uint32_t(std::clamp<std::int64_t>(span, 1, kMaxLine));
        std::vector<style::GridTrackSize> tracks;
        tracks.reserve(n);
        // Positions past the parent's template get a default track, so the list has exactly n
        // entries, matching the track count stored below.
        for (std::uint64_t k = first; k < std::uint64_t(first) + n; ++k)
            tracks.push_back(k < parent_tracks.size() ? parent_tracks[std::size_t(k)] : style::GridTrackSize{});
        std::vector<std::vector<std::string>> names = merge_grid_line_names(
            parent_names, is_columns ? rare.grid_template_columns_line_names : rare.grid_template_rows_line_names,
            first, n);
        if (is_columns) {
            rare.grid_template_columns = std::move(tracks);
            rare.grid_template_columns_line_names = std::move(names);
            // The tracks are final now. A repeat left in place could be expanded over them, and
            // clearing the subgrid flag makes a second call leave this axis alone.
            rare.grid_template_columns_repeat.reset();
            rare.grid_template_columns_subgrid = false;
            element.grid_columns = n;
            // Tracks of equal size only stay in line with the parent's when the gaps between them
            // are equal too.
            element.gap = parent.gap;
        } else {
            rare.grid_template_rows = std::move(tracks);
            rare.grid_template_rows_line_names = std::move(names);
            rare.grid_template_rows_repeat.reset();
            rare.grid_template_rows_subgrid = false;
            element.grid_rows = n;
            element.row_gap = parent.row_gap;
        }
    };
    if (columns) adopt(GridAxis::Columns);
    if (rows) adopt(GridAxis::Rows);
    return true;
}

}  // namespace quirewell::story
