/*
 * Replays a page's draw commands in order and keeps just enough state to describe each text draw
 * outside artifacts. Graphics state, owner scopes, structure tags and marked content each have
 * their own stack, since their begin and end commands are matched independently. A text draw reads
 * the current tops of these into a record, while other commands only change the state or a
 * counter. The collect functions feed a walker every command and then take its scan. The remaining
 * helpers read owner markers, sample and count text, and pick table records out of a finished
 * scan.
 */
#include "engine/trace_walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/meta_keys.h"
#include "core/text.h"
#include "font/measure.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::engine {

namespace {

namespace cmd = core::cmd;

// The seven owner keys with the field each fills.
using OwnerField = std::optional<std::string> TraceOwner::*;
// Holds a pointer to member, so one lookup serves any owner and the caller writes through
// owner.*field.
struct OwnerKey {
    std::string_view key;
    OwnerField field;
};
constexpr std::array<OwnerKey, 7> kTraceOwnerKeys{{
    {core::kOwnerSelectorKey, &TraceOwner::selector},
    {core::kOwnerDomPathKey, &TraceOwner::dom_path},
    {core::kOwnerRoleKey, &TraceOwner::role},
    {core::kOwnerComponentKey, &TraceOwner::component},
    {core::kOwnerTagKey, &TraceOwner::tag},
    {core::kOwnerIdKey, &TraceOwner::id},
    {core::kOwnerClassesKey, &TraceOwner::classes},
}};

OwnerField trace_owner_field(std::string_view key) {
    // Most keys without the prefix leave here before the table is searched; a key with the prefix
    // must still match an entry in full.
    if (!key.starts_with(core::kOwnerMarkerPrefix)) return nullptr;
    for (const OwnerKey& k : kTraceOwnerKeys) {
        if (k.key == key) return k.field;
    }
    return nullptr;
}

// A blank value clears the field instead of leaving the previous one, so a marker can remove an
// owner detail inherited from an outer scope.
void set_trimmed(TraceOwner& owner, OwnerField field, std::string_view value) {
    const std::string_view trimmed = core::trim_unicode_white_space(value);
    if (trimmed.empty()) {
        (owner.*field).reset();
    } else {
        owner.*field = std::string(trimmed);
    }
}

float pt_f32(core::Pt v) { return float(core::pt_to_f64(v)); }

// The smaller and larger of two coordinates, a NaN giving way to a number.
float min_number(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
// std::max alone would give a result that depends on argument order when one side is NaN. Here NaN
// comes out only if both are NaN.
float max_number(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// The matrix that maps p to m(n(p)): n applies first.
PlanMatrix walk_compose(const PlanMatrix& m, const PlanMatrix& n) {
    // Matrices are stored as {a, b, c, d, e, f} with x' = a*x + c*y + e and y' = b*x + d*y + f.
    // With m a shift by (10, 0) and n a scale by 2, the point (1, 0) goes to (2, 0) and then to
    // (12, 0).
    return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],        m[0] * n[2] + m[2] * n[3],
            m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

}  // namespace

bool read_owner_markers(TraceOwner& owner, std::string_view key, std::string_view value) {
    const OwnerField field = trace_owner_field(key);
    if (field == nullptr) return false;
    set_trimmed(owner, field, value);
    return true;
}

bool read_owner_markers(TraceOwner& owner, const cmd::Meta& meta) {
    const OwnerField field = trace_owner_field(meta.key);
    if (field == nullptr) return false;
    if (meta.head == nullptr) {
        set_trimmed(owner, field, meta.value);
    } else {
        // With a head set, value is not the whole text, so the joined text is what gets trimmed.
        set_trimmed(owner, field, meta.text());
    }
    return true;
}

// The returned pointer refers into `owner`, so it is valid only while that owner lives and the
// field is unchanged. The order of the list is the precedence, and it decides under which key an
// owner is grouped.
const std::string* trace_owner_key(const TraceOwner& owner) {
    for (const auto* field : {&owner.selector, &owner.dom_path, &owner.component, &owner.role, &owner.id, &owner.tag}) {
        if (*field) return &**field;
    }
    return nullptr;
}

const std::string* trace_owner_label(const TraceOwner& owner) {
    for (const auto* field : {&owner.component, &owner.selector, &owner.dom_path, &owner.role, &owner.tag}) {
        if (*field) return &**field;
    }
    return nullptr;
}

bool is_trace_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string text_sample(std::string_view text) {
    constexpr std::size_t kSampleChars = 48;
    std::string out;
    std::size_t chars = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Tested before decoding, so a text of exactly 48 characters gets no dots, while one of 49
        // gets its first 48 and then the dots.
        if (chars == kSampleChars) {
            out += "...";
            return out;
        }
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        if (is_trace_control(d.code_point)) {
            out.push_back(' ');
        } else {
            // Copies the source bytes of the whole character, so the cut never falls inside a
            // multi-byte sequence.
            out.append(text.substr(pos, d.length));
        }
        pos += d.length;
        ++chars;
    }
    return out;
}

// Tokens are runs without white space, and their lengths are counted apart from the character
// totals. A control character that is not white space lengthens its token without entering
// char_count: "a", U+0001, "b" is one token of 3 with a char_count of 2. A tab ends a token but,
// being a control character, is not added to whitespace_count.
TextTokenStats text_token_stats(std::string_view text) {
    TextTokenStats stats;
    std::uint64_t token_chars = 0;
    auto end_token = [&] {
        // Leading, trailing and repeated white space produce no empty tokens.
        if (token_chars == 0) return;
        saturating_add(stats.token_count);
        if (token_chars == 1) saturating_add(stats.single_char_token_count);
        const std::uint32_t capped = token_chars > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(token_chars);
        stats.longest_token_chars = std::max(stats.longest_token_chars, capped);
        token_chars = 0;
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        pos += d.length;
        const std::uint32_t c = d.code_point;
        const bool white = unicode_data::is_white_space(c);
        if (white) {
            end_token();
        } else {
            ++token_chars;
        }
        if (is_trace_control(c)) continue;
        saturating_add(stats.char_count);
        if (white) saturating_add(stats.whitespace_count);
        if (unicode_data::is_alphabetic(c)) saturating_add(stats.alpha_char_count);
        if (unicode_data::is_uppercase(c)) saturating_add(stats.uppercase_count);
    }
    // The last token has no white space after it to close it.
    end_token();
    return stats;
}

std::string_view text_draw_kind_name(TextDrawKind kind) {
    return kind == TextDrawKind::DrawString ? "draw_string" : "draw_string_transformed";
}

TextWidthFn registry_text_width(const font::FontRegistry& fonts) {
    // The registry is captured by reference and must outlive the returned function.
    return [&fonts](std::string_view font_name, core::Pt size, std::string_view text) {
        return core::pt_to_f64(font::measure_text_width(fonts, font_name, size, text));
    };
}

TextDrawWalker::TextDrawWalker(core::Pt page_height, TextWidthFn width)
    : page_height_(page_height), height_(pt_f32(page_height)), width_(std::move(width)) {}

void TextDrawWalker::step(const core::DrawCommand& command) {
    // The position is taken before any branch, so skipped draws and commands without effect are
    // counted too, and command_index stays aligned with the page's list.
    current_command_ = next_command_;
    if (next_command_ != 0xFFFFFFFFu) ++next_command_;
    const auto* string = command.get_if<cmd::DrawString>();
    const auto* transformed = command.get_if<cmd::DrawStringTransformed>();
    if (string != nullptr || transformed != nullptr) {
        if (artifact_depth_ > 0) {
            // The pending font announcements stay for the next recorded draw.
            saturating_add(scan_.artifact_text_draw_count);
            return;
        }
        if (string != nullptr) {
            record(command, TextDrawKind::DrawString, string->text);
        } else {
            record(command, TextDrawKind::DrawStringTransformed, transformed->text);
        }
        if (tags_.empty()) saturating_add(scan_.untagged_text_draw_count);
        // Announcements hold for one recorded draw. They are cleared only after record() has
        // copied them, or they would also mark the next draw.
        requested_font_.reset();
        fallback_reason_.reset();
        return;
    }
    if (command.is<cmd::SaveState>()) {
        saved_.push_back(state_);
    } else if (command.is<cmd::RestoreState>()) {
        if (saved_.empty()) {
            // A restore without a matching save falls back to the initial state: identity matrix,
            // 12 point Helvetica.
            state_ = State{};
        } else {
            state_ = std::move(saved_.back());
            saved_.pop_back();
        }
    } else if (const std::optional<PlanMatrix> t = transform_command_matrix(command, page_height_)) {
        // The new transform goes on the inside: it acts on later coordinates first, and the
        // earlier transforms act on its result.
        state_.matrix = walk_compose(state_.matrix, *t);
    } else if (const auto* name = command.get_if<cmd::SetFontName>()) {
        state_.font_name = name->name;
    } else if (const auto* size = command.get_if<cmd::SetFontSize>()) {
        state_.font_size = size->size;
    } else if (const auto* meta = command.get_if<cmd::Meta>()) {
        if (meta->key == "font.requested_name") {
            requested_font_ = meta->text();
        } else if (meta->key == "font.fallback_reason") {
            fallback_reason_ = meta->text();
        } else if (meta->key == core::kDiagScopeBeginMarker) {
            // The current owner stays in force inside the new scope, where markers overwrite
            // single fields; the end marker brings back this copy. Owner scopes are independent of
            // SaveState and RestoreState.
            saved_owners_.push_back(owner_);
        } else if (meta->key == core::kDiagScopeEndMarker) {
            if (saved_owners_.empty()) {
                owner_ = TraceOwner{};
            } else {
                owner_ = std::move(saved_owners_.back());
                saved_owners_.pop_back();
            }
        } else {
            read_owner_markers(owner_, *meta);
        }
    } else if (command.is<cmd::DefineForm>() || command.is<cmd::DefineIsolatedForm>()) {
        saturating_add(scan_.form_def_count);
    } else if (command.is<cmd::DrawForm>() || command.is<cmd::DrawFilteredForm>()) {
        saturating_add(scan_.form_draw_count);
    } else if (const auto* tag = command.get_if<cmd::BeginTag>()) {
        tags_.push_back(tag->role.str());
    } else if (const auto* actual = command.get_if<cmd::BeginTagActualText>()) {
        tags_.push_back(actual->role);
    } else if (command.is<cmd::EndTag>()) {
        // A surplus end tag is ignored, so later tags still nest from an empty path.
        if (!tags_.empty()) tags_.pop_back();
    } else if (command.is<cmd::BeginArtifact>()) {
        marked_kinds_.push_back(true);
        ++artifact_depth_;
    } else if (command.is<cmd::BeginOptionalContent>()) {
        marked_kinds_.push_back(false);
    } else if (command.is<cmd::EndMarkedContent>()) {
        // Closes the innermost open section, as the PDF writer does: optional content inside an artifact leaves
        // the artifact open.
        if (!marked_kinds_.empty()) {
            // Only closing an artifact lowers the depth. After artifact, optional content and one
            // end, the depth is still 1 and text is still skipped; a second end brings it to 0.
            if (marked_kinds_.back() && artifact_depth_ > 0) --artifact_depth_;
            marked_kinds_.pop_back();
        }
    }
}

// Builds the text's four corners top-down, maps them through the current matrix, turns them over
// and takes their bounds. With an identity matrix, page height 800, width 50 and size 12, a
// DrawString at (100, 200) has corners at y 188 and 200, giving the box (100, 600) to (150, 612).
void TextDrawWalker::record(const core::DrawCommand& command, TextDrawKind kind, std::string_view text) {
    const float w = float(width_(state_.font_name, state_.font_size, text));
    const float s = pt_f32(state_.font_size);
    std::array<std::pair<float, float>, 4> corners;  // top-down, before the current matrix
    if (const auto* string = command.get_if<cmd::DrawString>()) {
        // The em box above the baseline.
        const float x = pt_f32(string->x);
        const float y = pt_f32(string->y);
        corners = {{{x, y - s}, {x + w, y - s}, {x + w, y}, {x, y}}};
    } else {
        const auto& t = *command.get_if<cmd::DrawStringTransformed>();
        const float x = pt_f32(t.x);
        const float y = pt_f32(t.y);  // from the bottom edge
        const std::array<std::pair<float, float>, 4> local{{{0, 0}, {w, 0}, {w, s}, {0, s}}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto [u, v] = local[i];
            // The text's own matrix works in bottom-up space, so its result is turned over here to
            // match the top-down space of the current matrix; the loop below turns it back.
            corners[i] = {x + u * t.m00 + v * t.m10, height_ - (y + u * t.m01 + v * t.m11)};
        }
    }
    const PlanMatrix& m = state_.matrix;
    TraceBox box;
    bool any = false;
    for (const auto& [cx, cy] : corners) {
        const float px = m[0] * cx + m[2] * cy + m[4];
        const float py = height_ - (m[1] * cx + m[3] * cy + m[5]);  // turned over: bottom-up
        // The first corner seeds the box. Starting from the zero box would pull the page origin
        // into the bounds.
        if (!any) {
            box = TraceBox{px, py, px, py};
            any = true;
            continue;
        }
        // All four corners are needed because a rotated or skewed text can have its extremes at
        // any of them. A NaN in the first corner is replaced by the next number.
        box.x0 = min_number(box.x0, px);
        box.y0 = min_number(box.y0, py);
        box.x1 = max_number(box.x1, px);
        box.y1 = max_number(box.y1, py);
    }
    TextDrawRecord rec;
    rec.text = std::string(text);
    rec.font_name = state_.font_name;
    rec.tag_path = tags_;
    if (!tags_.empty()) rec.top_role = tags_.back();
    rec.requested_font_name = requested_font_;
    rec.fallback_reason = fallback_reason_;
    rec.owner = owner_;
    rec.kind = kind;
    // Read before the push below, so the first record gets index 0.
    rec.index = scan_.records.size() > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(scan_.records.size());
    rec.command_index = current_command_;
    rec.bbox = box;
    rec.font_size = s;
    scan_.records.push_back(std::move(rec));
}

// Moves the scan out, so the walker must not be stepped afterwards; the && makes the caller give
// it up explicitly.
TextDrawScan TextDrawWalker::finish() && { return std::move(scan_); }

TextDrawScan collect_text_draw_scopes(const core::Page& page, core::Pt page_height, const TextWidthFn& width) {
    TextDrawWalker walker(page_height, width);
    core::for_each_page_command(page, [&](const core::DrawCommand& command) { walker.step(command); });
    return std::move(walker).finish();
}

TextDrawScan collect_text_draw_scopes(std::span<const core::DrawCommand> commands, core::Pt page_height,
                                      const TextWidthFn& width) {
    TextDrawWalker walker(page_height, width);
    for (const core::DrawCommand& command : commands) walker.step(command);
    return std::move(walker).finish();
}

const TextDrawRecord* next_table_text_record(std::span<const TextDrawRecord> records, std::size_t& position) {
    auto table_role = [](std::string_view role) { return role == "TR" || role == "TH" || role == "TD" || role == "TABLE"; };
    while (position < records.size()) {
        // The position advances before the test, so a caller that passes it back resumes after the
        // returned record. The pointer refers into `records` and lasts only as long as that
        // storage.
        const TextDrawRecord& r = records[position++];
        if (r.top_role && (*r.top_role == "TH" || *r.top_role == "TD")) return &r;
        if (std::any_of(r.tag_path.begin(), r.tag_path.end(), table_role)) return &r;
    }
    return nullptr;
}

}  // namespace quirewell::engine
