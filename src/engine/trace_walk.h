#pragma once

// The walk the render-time traces share: who owns the content a page draws (the "qw.owner." markers layout leaves
// in the command list, bracketed by diagnostic scopes), and which texts the page draws where, in which font and
// under which structure tags. Plain records, no Python: the trace builders of python_abi turn them into dicts.
//
// Boxes describe the written PDF: commands are top-down (y downward, a DrawString's y its baseline), the walk
// follows the current transform in that space with transform_command_matrix (the PDF writer's cm operands seen
// top-down) and turns each finished corner over with y -> H - y, so a box is bottom-up with its origin at the
// page's bottom-left corner, as a PDF reader reports text.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/pt.h"
#include "engine/plan_geometry.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::engine {

// The owner of drawn content: seven optional texts.
struct TraceOwner {
    std::optional<std::string> selector;
    std::optional<std::string> dom_path;
    std::optional<std::string> role;
    std::optional<std::string> component;
    std::optional<std::string> tag;
    std::optional<std::string> id;
    std::optional<std::string> classes;

    // True when none of the six fields that name an owner (all but classes) is present: such an owner has no
    // dict form.
    bool unnamed() const { return !selector && !dom_path && !role && !component && !tag && !id; }
    friend bool operator==(const TraceOwner&, const TraceOwner&) = default;
};

// Updates `owner` from one marker: for the seven "qw.owner." keys (matched whole) the field becomes the value
// trimmed of Unicode white space, or absent when nothing remains; any other key changes nothing. Returns whether
// the key was an owner key.
bool read_owner_markers(TraceOwner& owner, std::string_view key, std::string_view value);
// The same for a Meta command, read through its whole text (a dom path's shared head included).
bool read_owner_markers(TraceOwner& owner, const core::cmd::Meta& meta);

// The first present of selector, dom_path, component, role, id, tag (classes never count); null when none is.
const std::string* trace_owner_key(const TraceOwner& owner);
// The first present of component, selector, dom_path, role, tag (neither id nor classes); null when none is.
const std::string* trace_owner_label(const TraceOwner& owner);

// A control character: a code point below U+0020 or from U+007F to U+009F.
bool is_trace_control(char32_t c);

// The first 48 characters of `text`, control characters as spaces, then "..." when more characters follow.
std::string text_sample(std::string_view text);

// Seven saturating counts of a text (control characters are not counted as characters).
struct TextTokenStats {
    std::uint32_t token_count = 0;
    std::uint32_t single_char_token_count = 0;
    std::uint32_t longest_token_chars = 0;
    std::uint32_t char_count = 0;
    std::uint32_t alpha_char_count = 0;
    std::uint32_t whitespace_count = 0;
    std::uint32_t uppercase_count = 0;
    friend bool operator==(const TextTokenStats&, const TextTokenStats&) = default;
};
TextTokenStats text_token_stats(std::string_view text);

// A counter that stops at its largest value instead of wrapping.
inline void saturating_add(std::uint32_t& counter, std::uint64_t n = 1) {
    const std::uint64_t sum = std::uint64_t(counter) + n;
    counter = sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                               : std::uint32_t(sum);
}
inline void saturating_add(std::uint64_t& counter, std::uint64_t n = 1) {
    counter = counter > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                       : counter + n;
}

// A text box in points, bottom-up: (x0, y0) the lower-left, (x1, y1) the upper-right corner.
struct TraceBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const TraceBox&, const TraceBox&) = default;
};

enum class TextDrawKind : std::uint8_t { DrawString, DrawStringTransformed };
// "draw_string" or "draw_string_transformed".
std::string_view text_draw_kind_name(TextDrawKind kind);

// One text draw outside artifacts.
struct TextDrawRecord {
    std::string text;
    std::string font_name;
    std::vector<std::string> tag_path;  // roles of the open structure tags, outermost first
    std::optional<std::string> requested_font_name;  // the pending "font.requested_name"
    std::optional<std::string> fallback_reason;      // the pending "font.fallback_reason"
    std::optional<std::string> top_role;             // the innermost open tag's role
    TraceOwner owner;
    TextDrawKind kind = TextDrawKind::DrawString;
    std::uint32_t index = 0;          // records of the page before this one
    std::uint32_t command_index = 0;  // the command's position in the page's list
    TraceBox bbox;
    float font_size = 12;
};

// A page's text draws with four saturating counters.
struct TextDrawScan {
    std::vector<TextDrawRecord> records;
    std::uint32_t artifact_text_draw_count = 0;  // text draws skipped inside artifacts
    std::uint32_t form_draw_count = 0;           // DrawForm and DrawFilteredForm
    std::uint32_t form_def_count = 0;            // DefineForm and DefineIsolatedForm
    std::uint32_t untagged_text_draw_count = 0;  // records made with no structure tag open
};

// The width in points of a text in a font at a size.
using TextWidthFn = std::function<double(std::string_view font_name, core::Pt size, std::string_view text)>;
TextWidthFn registry_text_width(const font::FontRegistry& fonts);

// The walk over one page, a command at a time, for traces that read the page in the same pass for more.
class TextDrawWalker {
public:
    TextDrawWalker(core::Pt page_height, TextWidthFn width);
    // Takes the next command of the page (its position is counted).
    void step(const core::DrawCommand& command);
    TextDrawScan finish() &&;

private:
    struct State {
        PlanMatrix matrix{1, 0, 0, 1, 0, 0};
        core::Pt font_size = core::Pt::from_int(12);
        std::string font_name = "Helvetica";
    };
    void record(const core::DrawCommand& command, TextDrawKind kind, std::string_view text);

    core::Pt page_height_;
    float height_;
    TextWidthFn width_;
    State state_;
    std::vector<State> saved_;
    std::vector<std::string> tags_;
    std::vector<bool> marked_kinds_;  // open marked content, innermost last: true for an artifact
    std::uint32_t artifact_depth_ = 0;
    TraceOwner owner_;
    std::vector<TraceOwner> saved_owners_;
    std::optional<std::string> requested_font_;
    std::optional<std::string> fallback_reason_;
    std::uint32_t next_command_ = 0;
    std::uint32_t current_command_ = 0;
    TextDrawScan scan_;
};

// The walk over a page's commands (packed or not), or over a hand-built list.
TextDrawScan collect_text_draw_scopes(const core::Page& page, core::Pt page_height, const TextWidthFn& width);
TextDrawScan collect_text_draw_scopes(std::span<const core::DrawCommand> commands, core::Pt page_height,
                                      const TextWidthFn& width);

// Table text: a record whose top role is "TH" or "TD", or whose tag path holds "TR", "TH", "TD" or "TABLE"
// (case-sensitive). The next such record from `position` on, or null; `position` is left after it (at the end when
// there is none).
const TextDrawRecord* next_table_text_record(std::span<const TextDrawRecord> records, std::size_t& position);

// An owner with its score, keyed by trace_owner_key in an ordered map.
struct OwnerScore {
    TraceOwner owner;
    double score = 0;
};
using OwnerScoreMap = std::map<std::string, OwnerScore, std::less<>>;
// The entry of `candidates` (an ordered map) with the greatest score_of(value): walking in key order, a candidate
// replaces the best so far unless the best's score is strictly greater, so among equal greatest scores the last
// in key order wins. Null for an empty map.
template <class Map, class ScoreOf>
const typename Map::value_type* pick_dominant_owner(const Map& candidates, ScoreOf score_of) {
    const typename Map::value_type* best = nullptr;
    for (const auto& entry : candidates) {
        if (best == nullptr || !(score_of(best->second) > score_of(entry.second))) best = &entry;
    }
    return best;
}
inline const OwnerScoreMap::value_type* pick_dominant_owner(const OwnerScoreMap& candidates) {
    return pick_dominant_owner(candidates, [](const OwnerScore& s) { return s.score; });
}

}  // namespace quirewell::engine
