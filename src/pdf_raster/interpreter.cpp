/*
 * Walks a content stream's operations in order and turns path, line-state, clip and graphics-state
 * operators into drawing commands, handing colour, text and XObject operators to functions of
 * their own. interpret_pdf_content builds a Walk, whose run passes the operations to step. The
 * walk changes the caller's graphics state in place, while path points are mapped by the CTM as
 * they are read and collect in a private path. That path reaches the shared command list only in
 * end_path, first for the paint and then for a pending clip. Path operators short of operands are
 * passed over.
 */
#include "pdf_raster/interpreter.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"

namespace quirewell::pdf_raster {
namespace {

using core::pt_from_f32;
using pdf_reader::PdfObject;
namespace cmd = core::cmd;

// The first n operands as numbers, or nothing when there are fewer or one of them is not a number.
template <std::size_t N>
std::optional<std::array<float, N>> leading_numbers(const ContentOperation& op) {
    if (op.operands.size() < N) return std::nullopt;
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto v = pdf_object_number(op.operands[i]);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    return out;
}

// A Real is refused even when its value is whole, so J and j take effect only with an Integer
// operand.
std::optional<std::int64_t> leading_integer(const ContentOperation& op) {
    if (op.operands.empty()) return std::nullopt;
    if (const std::int64_t* v = op.operands[0].if_integer()) return *v;
    return std::nullopt;
}

std::optional<std::string> leading_name(const ContentOperation& op) {
    if (op.operands.empty()) return std::nullopt;
    if (const auto* n = op.operands[0].if_name()) return core::utf8_lossy(n->bytes);
    return std::nullopt;
}

// Serves both caps and joins. The comparison is made on the 64-bit value before narrowing, so 256
// becomes 2 instead of wrapping to 0, and -1 becomes 0.
std::uint8_t clamp_cap(std::int64_t n) { return n < 0 ? 0 : n > 2 ? 2 : std::uint8_t(n); }

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// One content stream's walk: the path under construction is kept back until the operator that ends it, so a
// clip set by W or W* can be recorded after the path is painted, and a path ended by n is never painted.
class Walk {
public:
    Walk(PdfInterpretContext& context, const PdfRasterResources& resources, PdfGraphicsState& state)
        : context_(context), resources_(resources), state_(state) {}

    core::Result<void> run(const std::vector<ContentOperation>& operations) {
        for (const ContentOperation& op : operations) {
            // PDF has no operator longer than three characters, so such names can be dropped
            // before the comparisons in step.
            if (op.op.empty() || op.op.size() > 3) continue;
            QW_TRY(step(op));
        }
        return {};
    }

private:
    core::Result<void> step(const ContentOperation& op) {
        const std::string& o = op.op;
        if (o == "q") return save(), core::Result<void>{};
        if (o == "Q") return restore(), core::Result<void>{};
        if (o == "cm") {
            if (auto m = leading_numbers<6>(op)) {
                // Points pass through the new matrix first and then through the CTM so far, as PDF
                // defines cm. Path points already collected keep the mapping they had.
                state_.ctm = core::Matrix::concat(state_.ctm, core::Matrix{(*m)[0], (*m)[1], (*m)[2], (*m)[3],
                                                                           (*m)[4], (*m)[5]});
            }
            return {};
        }
        if (o == "m" || o == "l") {
            if (auto p = leading_numbers<2>(op)) {
                const auto [x, y] = map((*p)[0], (*p)[1]);
                if (o == "m") {
                    path_.push_back(cmd::MoveTo{x, y});
                } else {
                    path_.push_back(cmd::LineTo{x, y});
                }
                // The current point stays in user space because v hands it to curve, which maps
                // it; a mapped point would be transformed twice.
                current_ = {(*p)[0], (*p)[1]};
            }
            return {};
        }
        if (o == "c") {
            if (auto p = leading_numbers<6>(op)) curve((*p)[0], (*p)[1], (*p)[2], (*p)[3], (*p)[4], (*p)[5]);
            return {};
        }
        if (o == "v") {  // the first control point is the current point
            if (auto p = leading_numbers<4>(op); p && current_) {
                curve(current_->first, current_->second, (*p)[0], (*p)[1], (*p)[2], (*p)[3]);
            }
            return {};
        }
        if (o == "y") {  // the second control point is the end point
            if (auto p = leading_numbers<4>(op)) curve((*p)[0], (*p)[1], (*p)[2], (*p)[3], (*p)[2], (*p)[3]);
            return {};
        }
        if (o == "re") {
            if (auto r = leading_numbers<4>(op)) {
                const float x = (*r)[0], y = (*r)[1], w = (*r)[2], h = (*r)[3];
                // Each corner is mapped by itself, so a rotating or skewing CTM gives the right
                // parallelogram and a negative width or height needs no special case.
                const auto a = map(x, y), b = map(x + w, y), c = map(x + w, y + h), d = map(x, y + h);
                path_.push_back(cmd::MoveTo{a.first, a.second});
                path_.push_back(cmd::LineTo{b.first, b.second});
                path_.push_back(cmd::LineTo{c.first, c.second});
                path_.push_back(cmd::LineTo{d.first, d.second});
                path_.push_back(cmd::ClosePath{});
                current_ = {x, y};
            }
            return {};
        }
        if (o == "h") {
            path_.push_back(cmd::ClosePath{});
            return {};
        }
        if (o == "W" || o == "W*") {
            // Only the winding rule is noted here, since PDF applies the clip after the path is
            // painted. A second W or W* before the path ends replaces the first.
            pending_clip_ = o == "W*";
            return {};
        }
        if (o == "n") return end_path(std::nullopt, false), core::Result<void>{};
        if (o == "f" || o == "F") return end_path(cmd::Fill{}, false), core::Result<void>{};
        if (o == "f*") return end_path(cmd::FillEvenOdd{}, false), core::Result<void>{};
        if (o == "S") return end_path(cmd::Stroke{}, false), core::Result<void>{};
        if (o == "s") return end_path(cmd::Stroke{}, true), core::Result<void>{};
        if (o == "B") return end_path(cmd::FillStroke{}, false), core::Result<void>{};
        if (o == "B*") return end_path(cmd::FillStrokeEvenOdd{}, false), core::Result<void>{};
        if (o == "b") return end_path(cmd::FillStroke{}, true), core::Result<void>{};
        if (o == "b*") return end_path(cmd::FillStrokeEvenOdd{}, true), core::Result<void>{};
        if (o == "w") {
            if (op.operands.size() >= 1) {
                if (auto v = pdf_object_number(op.operands[0])) state_.line_width = std::max(finite_or_zero(*v), 0.0f);
            }
            return {};
        }
        if (o == "J" || o == "j") {
            if (auto n = leading_integer(op)) {
                if (o == "J") {
                    context_.commands.push_back(cmd::SetLineCap{clamp_cap(*n)});
                } else {
                    context_.commands.push_back(cmd::SetLineJoin{clamp_cap(*n)});
                }
            }
            return {};
        }
        if (o == "M") {
            // The miter limit is a ratio of lengths, so the CTM does not change it.
            if (!op.operands.empty()) {
                if (auto v = pdf_object_number(op.operands[0])) {
                    context_.commands.push_back(cmd::SetMiterLimit{pt_from_f32(std::max(finite_or_zero(*v), 0.0f))});
                }
            }
            return {};
        }
        if (o == "d") {
            if (op.operands.size() < 2) return {};
            // The old pattern goes even when the first operand is not an array. Elements that are
            // not numbers are left out, and negative lengths lose their sign: [3 -2] becomes 3, 2.
            state_.dash.clear();
            if (const auto* array = op.operands[0].if_array()) {
                for (const PdfObject& element : *array) {
                    if (auto v = pdf_object_number(element)) state_.dash.push_back(std::fabs(finite_or_zero(*v)));
                }
            }
            state_.dash_phase = finite_or_zero(pdf_object_number(op.operands[1]).value_or(0.0f));
            return {};
        }
        if (o == "gs") {
            if (auto name = leading_name(op)) {
                auto it = resources_.ext_g_states.find(*name);
                if (it != resources_.ext_g_states.end()) {
                    // The argument order matters for NaN: max(0, NaN) returns its first argument
                    // because the comparison is false, so a NaN alpha becomes 0.
                    auto clamp01 = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
                    state_.fill_alpha = clamp01(it->second.fill_alpha);
                    state_.stroke_alpha = clamp01(it->second.stroke_alpha);
                    if (it->second.line_width && std::isfinite(*it->second.line_width)) {
                        state_.line_width = std::max(*it->second.line_width, 0.0f);
                    }
                    // The state keeps the alpha as written, apart from the factor, so repeated gs
                    // operators do not compound it: 0.5 under a factor of 0.5 is recorded as 0.25,
                    // and a later alpha of 1 as 0.5.
                    context_.commands.push_back(cmd::SetOpacity{clamp01(state_.fill_alpha * state_.fill_alpha_factor),
                                                                clamp01(state_.stroke_alpha * state_.stroke_alpha_factor)});
                }
            }
            return {};
        }
        if (o == "Do") {
            if (auto name = leading_name(op)) {
                auto it = resources_.xobjects.find(*name);
                if (it != resources_.xobjects.end()) return draw_pdf_xobject(context_, it->second, resources_, state_);
            }
            return {};
        }
        // The text handler gets what the colour handler declines. Its answer is not used, so an
        // operator that neither knows is passed over.
        if (run_colour_operator(op, state_, resources_, context_.commands)) return {};
        run_text_operator(op, state_, resources_, context_);
        return {};
    }

    void save() {
        if (stack_.size() >= kMaxPdfStateStack) {
            ++uncounted_saves_;
            return;
        }
        stack_.push_back(state_);
        context_.commands.push_back(cmd::SaveState{});
    }

    // Counted saves are the innermost ones, so they are used up before the stack is popped. After
    // 258 q operators, two Q only bring the count from 2 to 0, and the third restores the state
    // saved by the 256th q.
    void restore() {
        if (uncounted_saves_ > 0) {
            --uncounted_saves_;
            return;
        }
        if (!stack_.empty()) {
            state_ = std::move(stack_.back());
            stack_.pop_back();
        }
        context_.commands.push_back(cmd::RestoreState{});
    }

    // The CTM yields y growing upwards and the subtraction makes it top-down: with an identity CTM
    // and a page height of 792, (100, 700) becomes (100, 92).
    std::pair<core::Pt, core::Pt> map(float x, float y) const {
        const core::Matrix& m = state_.ctm;
        const float px = m.a * x + m.c * y + m.e;
        const float py = m.b * x + m.d * y + m.f;
        return {pt_from_f32(px), pt_from_f32(context_.page_height - py)};
    }

    void curve(float x1, float y1, float x2, float y2, float x3, float y3) {
        const auto a = map(x1, y1), b = map(x2, y2), c = map(x3, y3);
        path_.push_back(cmd::CurveTo{a.first, a.second, b.first, b.second, c.first, c.second});
        current_ = {x3, y3};
    }

    // The line state as the executor takes it: lengths in page points, the user-space values scaled by the CTM.
    void record_line_state() {
        // Under a CTM scaling by 3, a width of 2 is recorded as 6 and a dash of 4 as 12. The
        // products are checked once more because two finite factors can overflow.
        const float s = matrix_length_scale(state_.ctm);
        context_.commands.push_back(cmd::SetLineWidth{pt_from_f32(finite_or_zero(state_.line_width * s))});
        std::vector<core::Pt> dash;
        dash.reserve(state_.dash.size());
        for (float v : state_.dash) dash.push_back(pt_from_f32(finite_or_zero(v * s)));
        context_.commands.push_back(cmd::SetDash{std::move(dash), pt_from_f32(finite_or_zero(state_.dash_phase * s))});
    }

    // `paint` is empty for n, so then at most a clip is recorded. Path, current point and pending
    // clip are cleared together, so nothing leaks into the next path.
    void end_path(std::optional<core::DrawCommand> paint, bool close) {
        if (path_.empty()) {  // no path: nothing to paint or clip (a painting operator after n, for one)
            pending_clip_.reset();
            return;
        }
        // Closing comes before either copy of the path is made, so the paint and the clip see the
        // same outline.
        if (close) path_.push_back(cmd::ClosePath{});
        const bool strokes = paint && (paint->is<cmd::Stroke>() || paint->is<cmd::FillStroke>() ||
                                       paint->is<cmd::FillStrokeEvenOdd>());
        if (paint) {
            // Width and dash are scaled by the CTM in force at the stroke, not at w or d, so a cm
            // in between counts.
            if (strokes) record_line_state();
            context_.commands.insert(context_.commands.end(), path_.begin(), path_.end());
            context_.commands.push_back(std::move(*paint));
        }
        if (pending_clip_) {
            // The clip gets its own copy of the path, after the paint, so that it limits only
            // later drawing. W* followed by B gives line state, path, FillStroke, path, ClipPath.
            context_.commands.insert(context_.commands.end(), path_.begin(), path_.end());
            context_.commands.push_back(cmd::ClipPath{*pending_clip_});
        }
        pending_clip_.reset();
        path_.clear();
        current_.reset();
    }

    PdfInterpretContext& context_;
    const PdfRasterResources& resources_;
    PdfGraphicsState& state_;
    std::vector<PdfGraphicsState> stack_;
    std::size_t uncounted_saves_ = 0;
    std::vector<core::DrawCommand> path_;
    // In user space, unlike the points in path_; empty until a path has its first point.
    std::optional<std::pair<float, float>> current_;
    std::optional<bool> pending_clip_;  // W (false) or W* (true) waiting for the end of the path
};

}  // namespace

std::optional<float> pdf_object_number(const PdfObject& object) {
    if (const std::int64_t* i = object.if_integer()) return static_cast<float>(*i);
    if (const float* r = object.if_real()) return *r;
    return std::nullopt;
}

// The move follows the matrix's own scale and direction: with a = 2 and b = 0, a tx of 5 adds 10
// to e. The line matrix stays where it is.
void advance_text_matrix(PdfGraphicsState& state, float tx) {
    state.text_matrix.e = state.text_matrix.e + tx * state.text_matrix.a;
    state.text_matrix.f = state.text_matrix.f + tx * state.text_matrix.b;
}

// A pure rotation gives 1, and scales of 2 and 8 give the square root of 16, which is 4. A
// collapsed matrix gives 0, as does a determinant that is not finite.
float matrix_length_scale(const core::Matrix& m) {
    const float det = m.a * m.d - m.b * m.c;
    const float s = std::sqrt(std::fabs(det));
    return std::isfinite(s) ? s : 0.0f;
}

// Each call has its own Walk, so an unfinished path, saved states or a pending clip never pass
// from one content stream to another.
core::Result<void> interpret_pdf_content(PdfInterpretContext& context, const std::vector<ContentOperation>& operations,
                                         const PdfRasterResources& resources, PdfGraphicsState& state) {
    Walk walk(context, resources, state);
    return walk.run(operations);
}

}  // namespace quirewell::pdf_raster
