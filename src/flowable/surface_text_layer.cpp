// SurfaceLayers: a sliced surface's rendering as a shared drawing without its text, and text items placed by
// baseline, each drawn on the one page whose slice shows its baseline.
//
// Coordinates. Commands are recorded from the top-left corner, y downward; the PDF writer turns each into PDF
// space (y upward) with the height of the page (or form) being written, and writes the transform commands as
// "cm" operators there. The walk below keeps the current transformation matrix exactly as the writer builds it
// inside the surface's form (height `height_`), so a text item's baseline and clips are known in the surface's
// own coordinates. Drawing an item on a page replays that matrix relative to the place the form would have
// been drawn, which puts the text exactly where the form's copy of it would have been.

#include "flowable/surface_text_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/meta_keys.h"

namespace quirewell::flowable {

namespace cmd = core::cmd;
using core::Pt;

// A PDF matrix [a b c d e f]: (u, v) -> (a u + c v + e, b u + d v + f). Outside the anonymous namespace:
// SurfaceLayers::State, declared in the header, holds one.
struct SurfaceAffine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
    bool is_translation() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    bool axis_aligned() const { return b == 0 && c == 0; }
    friend bool operator==(const SurfaceAffine&, const SurfaceAffine&) = default;
};

namespace {

using Affine = SurfaceAffine;

// `m` applied first, then `then` (the PDF order: "m cm" under the matrix `then` gives m x then).
Affine compose(const Affine& m, const Affine& then) {
    return Affine{m.a * then.a + m.b * then.c,         m.a * then.b + m.b * then.d,
                  m.c * then.a + m.d * then.c,         m.c * then.b + m.d * then.d,
                  m.e * then.a + m.f * then.c + then.e, m.e * then.b + m.f * then.d + then.f};
}

struct Point2 {
    double x = 0, y = 0;
};
Point2 apply(const Affine& m, Point2 p) { return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

double f64(Pt v) { return core::pt_to_f64(v); }
Pt pt_of(double v) {
    if (!std::isfinite(v)) return Pt{};
    const double m = std::round(v * 1000.0);
    constexpr double kLimit = 9.0e15;
    return core::pt_from_milli(core::Int128(std::int64_t(std::clamp(m, -kLimit, kLimit))));
}
Affine translation(double x, double y) { return Affine{1, 0, 0, 1, x, y}; }

// The matrix the PDF writer writes for a transform command inside content of height `h`.
std::optional<Affine> transform_of(const core::DrawCommand& command, double h) {
    if (const auto* t = command.get_if<cmd::Translate>()) return translation(f64(t->dx), -f64(t->dy));
    if (const auto* t = command.get_if<cmd::CssTransformOrigin>()) {
        const double x = f64(t->x), y = h - f64(t->y);
        return t->inverse ? translation(-x, -y) : translation(x, y);
    }
    if (const auto* s = command.get_if<cmd::Scale>()) return Affine{s->sx, 0, 0, s->sy, 0, 0};
    if (const auto* r = command.get_if<cmd::Rotate>()) {
        const double cs = float(std::cos(double(r->angle))), sn = float(std::sin(double(r->angle)));
        return Affine{cs, -sn, sn, cs, 0, 0};
    }
    if (const auto* m = command.get_if<cmd::ConcatMatrix>()) {
        return Affine{m->a, -double(m->b), -double(m->c), m->d, f64(m->e), -f64(m->f)};
    }
    return std::nullopt;
}

bool is_text_drawing(const core::DrawCommand& c) {
    return c.is<cmd::DrawString>() || c.is<cmd::DrawStringTransformed>() || c.is<cmd::DrawGlyphRun>() ||
           c.is<cmd::DrawSyntheticBoldGlyphRun>();
}

// A marker of the caller's own key (a page-data value), not one of the engine's ("__qw_" and "qw." keys).
bool is_caller_marker(const core::DrawCommand& c) {
    const auto* meta = c.get_if<cmd::Meta>();
    return meta != nullptr && !meta->key.starts_with("__qw_") && !meta->key.starts_with("qw.");
}

// Whether a sliced surface records a marker of `key`. Its rendering is shown only as a shared form, and the readers
// of the engine's annotations (traces, pagination events, overflow carrying) walk a page's own commands, never a
// form's, so the scopes, reading order and owner descriptions of every level of the content would only be held:
// for a row as tall as a deeply nested document they were two thirds of its whole drawing. Kept: the caller's own
// markers and the font markers (drawn with the slices' text), and owner ids, which the owners' pages are read from
// through forms too.
bool surface_keeps_marker(std::string_view key) {
    if (key == core::kDiagScopeBeginMarker || key == core::kDiagScopeEndMarker) return false;
    if (key.starts_with(core::kReadingMarkerPrefix)) return false;
    return !key.starts_with(core::kOwnerMarkerPrefix) || key == core::kOwnerIdKey;
}

bool is_path_painting(const core::DrawCommand& c) {
    return c.is<cmd::Fill>() || c.is<cmd::FillEvenOdd>() || c.is<cmd::Stroke>() || c.is<cmd::FillStroke>() ||
           c.is<cmd::FillStrokeEvenOdd>() || c.is<cmd::ShadingFill>();
}

}  // namespace

// A clip other than an axis-aligned rectangle: its path in surface coordinates (y downward), as MoveTo, LineTo,
// CurveTo and ClosePath commands, and its rule. Clips of one state form a list from the innermost outward.
struct ClipNode {
    std::shared_ptr<const ClipNode> outer;
    core::CommandList path;
    bool evenodd = false;
};

struct SurfaceLayers::State {
    Affine ctm;
    // The intersection of the axis-aligned rectangular clips, in surface coordinates: x0, y0, x1, y1.
    std::optional<std::array<double, 4>> clip_box;
    std::shared_ptr<const ClipNode> clips;
    std::string font_name{"Helvetica"};
    Pt font_size = Pt::from_int(12);
    core::Color fill_color;
    core::Color stroke_color;
    Pt line_width = Pt::from_int(1);
    std::uint8_t rendering_mode = 0;
    float fill_opacity = 1, stroke_opacity = 1;
    core::BlendMode blend_mode = core::BlendMode::Normal;
};

struct SurfaceLayers::Mark {
    std::shared_ptr<const Mark> outer;
    // Where its opening command (BeginTag, BeginTagActualText, BeginArtifact or BeginOptionalContent) stands in
    // the art, which keeps every one: a copy per mark would cost each level of deeply nested content a command.
    std::size_t begin_at = 0;
    std::size_t depth = 1;
    // A BeginTag that marked its content with a marked-content id when drawn: its copies on the pages take one,
    // also when the art's own tag was made group-only because the text was all it marked.
    bool marks_content = false;
    // For a BeginTagActualText: the drawing order of the first text item inside it (none: it holds no text). The
    // copy opened around that item carries the actual text; copies on later slices carry an empty one, so the
    // span's text reads once however many pages show its lines.
    std::uint32_t first_order = UINT32_MAX;
};

namespace {

using State = SurfaceLayers::State;
using Mark = SurfaceLayers::Mark;

// The walk's current state: the recorded state, the saved ones, the path being built and the open marks.
struct Walk {
    explicit Walk(double h) : height(h) {}
    double height;
    State state;
    std::vector<State> saved;
    core::CommandList path;  // in the current user space, y downward
    std::shared_ptr<const Mark> mark;
    std::shared_ptr<const State> snapshot;  // `state` as shared by the items drawn since its last change

    const std::shared_ptr<const State>& shared_state() {
        if (!snapshot) snapshot = std::make_shared<const State>(state);
        return snapshot;
    }
    void changed() { snapshot.reset(); }

    // A point of the current user space (y downward) in surface coordinates (y downward).
    Point2 to_surface(Pt x, Pt y) const {
        const Point2 p = apply(state.ctm, Point2{f64(x), height - f64(y)});
        return {p.x, height - p.y};
    }

    void clip_with_path(bool evenodd) {
        auto node = std::make_shared<ClipNode>();
        node->outer = state.clips;
        node->evenodd = evenodd;
        node->path.reserve(path.size());
        auto pt2 = [&](Pt x, Pt y) {
            const Point2 p = to_surface(x, y);
            return std::pair<Pt, Pt>{pt_of(p.x), pt_of(p.y)};
        };
        for (const core::DrawCommand& c : path) {
            if (const auto* m = c.get_if<cmd::MoveTo>()) {
                const auto [x, y] = pt2(m->x, m->y);
                node->path.push_back(cmd::MoveTo{x, y});
            } else if (const auto* l = c.get_if<cmd::LineTo>()) {
                const auto [x, y] = pt2(l->x, l->y);
                node->path.push_back(cmd::LineTo{x, y});
            } else if (const auto* k = c.get_if<cmd::CurveTo>()) {
                const auto [x1, y1] = pt2(k->x1, k->y1);
                const auto [x2, y2] = pt2(k->x2, k->y2);
                const auto [x, y] = pt2(k->x, k->y);
                node->path.push_back(cmd::CurveTo{x1, y1, x2, y2, x, y});
            } else {
                node->path.push_back(cmd::ClosePath{});
            }
        }
        path.clear();
        state.clips = std::move(node);
        changed();
    }

    void clip_with_rect(const cmd::ClipRect& r) {
        if (!state.ctm.axis_aligned()) {
            path = {cmd::MoveTo{r.x, r.y}, cmd::LineTo{core::pt_add(r.x, r.width), r.y},
                    cmd::LineTo{core::pt_add(r.x, r.width), core::pt_add(r.y, r.height)},
                    cmd::LineTo{r.x, core::pt_add(r.y, r.height)}, cmd::ClosePath{}};
            clip_with_path(false);
            return;
        }
        const Point2 p = to_surface(r.x, r.y);
        const Point2 q = to_surface(core::pt_add(r.x, r.width), core::pt_add(r.y, r.height));
        std::array<double, 4> box{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
        if (state.clip_box) {
            const auto& o = *state.clip_box;
            box = {std::max(box[0], o[0]), std::max(box[1], o[1]), std::min(box[2], o[2]), std::min(box[3], o[3])};
            box[2] = std::max(box[2], box[0]);
            box[3] = std::max(box[3], box[1]);
        }
        state.clip_box = box;
        changed();
    }

    void open_mark(std::size_t begin_at, bool marks_content, bool actual_text) {
        auto node = std::make_shared<Mark>();
        node->depth = mark ? mark->depth + 1 : 1;
        node->outer = std::move(mark);
        node->begin_at = begin_at;
        node->marks_content = marks_content;
        // Still being built: the walk sets its first item's order through this pointer.
        if (actual_text) awaiting_text.push_back(node.get());
        mark = std::move(node);
    }
    void close_mark() {
        if (!mark) return;
        if (!awaiting_text.empty() && awaiting_text.back() == mark.get()) awaiting_text.pop_back();
        mark = mark->outer;
    }
    // A text item of drawing order `order` is drawn inside the open marks: it is the first of every open actual
    // text span that had none yet. Each span waits here once, so the walk stays linear.
    void text_drawn(std::uint32_t order) {
        for (Mark* m : awaiting_text) m->first_order = order;
        awaiting_text.clear();
    }
    std::vector<Mark*> awaiting_text;  // open actual text spans without a text item yet, outermost first
};

// The painting commands: what makes the marked content around them more than empty.
bool paints(const core::DrawCommand& c) {
    return is_path_painting(c) || c.is<cmd::DrawRect>() || c.is<cmd::DrawImage>() || c.is<cmd::DrawForm>() ||
           c.is<cmd::DrawFilteredForm>() || c.is<cmd::DrawMaskedForm>() || c.is<cmd::ApplyBackdropFilter>();
}

// The marks open in the art while it is built, innermost last: whether anything painted inside each (outside the
// marks within it), so that a tag whose content was all text marks nothing in the art.
struct OpenMark {
    std::size_t begin_at = 0;
    bool content_tag = false;       // a BeginTag with a marked-content id
    bool optional_content = false;  // a BeginOptionalContent: what it holds belongs to the mark around it
    bool painted = false;
};

// The point of a text command from which its baseline is read, in its user space with y upward (PDF space).
Point2 text_origin(const core::DrawCommand& c, double height) {
    if (const auto* s = c.get_if<cmd::DrawString>()) return {f64(s->x), height - f64(s->y)};
    if (const auto* s = c.get_if<cmd::DrawStringTransformed>()) return {f64(s->x), f64(s->y)};
    if (const auto* g = c.get_if<cmd::DrawGlyphRun>()) return {f64(g->x), height - f64(g->y)};
    const auto& b = std::get<cmd::DrawSyntheticBoldGlyphRun>(c.variant());
    return {f64(b.x), height - f64(b.y)};
}

}  // namespace

namespace {
// The outermost scope's choice on this thread; none outside every scope.
thread_local std::optional<TagPieceNames> t_tag_piece_names;
}  // namespace

ScopedTagPieceNames::ScopedTagPieceNames(TagPieceNames names) : installed_(!t_tag_piece_names) {
    if (installed_) t_tag_piece_names = names;
}
ScopedTagPieceNames::~ScopedTagPieceNames() {
    if (installed_) t_tag_piece_names.reset();
}

TagPieceNames tag_piece_names() { return t_tag_piece_names.value_or(TagPieceNames::Written); }

SurfaceLayers::SurfaceLayers(core::CommandStore commands, Pt height, TagPieceNames names) : height_(height) {
    Walk walk(f64(height));
    // The art is what is left of `commands` once the text and the caller's markers are moved out, in a list of
    // exactly its size, filled while the recording's blocks are freed one by one: the whole recording beside the
    // whole art would double the peak for a surface as large as a whole document.
    std::size_t art_count = 0, text_count = 0;
    bool named = false;  // the art holds tags and they are named
    for (const core::DrawCommand& command : commands) {
        if (is_text_drawing(command)) {
            ++text_count;
        } else if (!is_caller_marker(command)) {
            ++art_count;
            named = named || (names == TagPieceNames::Written &&
                              (command.is<cmd::BeginTag>() || command.is<cmd::BeginTagActualText>()));
        }
    }
    core::CommandList art;
    art.reserve(art_count + (named ? 1 : 0));
    // The art's tags and their copies on the pages are pieces of the same structure elements: the marker tells
    // the PDF writer that the positions of the tags in this drawing identify them.
    if (named) art.push_back(cmd::Meta{core::kSlicedSurfaceMarker, std::string()});
    std::vector<OpenMark> open_marks;
    items_.reserve(text_count);
    std::uint32_t order = 0;
    // Each caller marker with the number of text items drawn before it.
    std::vector<std::pair<std::size_t, core::DrawCommand>> markers;
    commands.drain([&](core::DrawCommand& command) {
        if (is_caller_marker(command)) {
            markers.emplace_back(items_.size(), std::move(command));
            return;
        }
        if (is_text_drawing(command)) {
            const State& s = walk.state;
            const Point2 o = apply(s.ctm, text_origin(command, walk.height));
            const double scale = std::sqrt(std::abs(s.ctm.a * s.ctm.d - s.ctm.b * s.ctm.c));
            const double baseline = walk.height - o.y;
            const Pt rise = pt_of(f64(s.font_size) * scale);
            Item item{pt_of(baseline), core::pt_sub(pt_of(baseline), rise), order, walk.shared_state(), walk.mark,
                      std::move(command)};
            walk.text_drawn(order);
            if (order != UINT32_MAX) ++order;
            max_rise_ = core::pt_max(max_rise_, rise);
            items_.push_back(std::move(item));
            return;
        }
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, cmd::SaveState>) {
                    walk.saved.push_back(walk.state);
                } else if constexpr (std::is_same_v<T, cmd::RestoreState>) {
                    if (!walk.saved.empty()) {
                        walk.state = std::move(walk.saved.back());
                        walk.saved.pop_back();
                        walk.changed();
                    }
                } else if constexpr (std::is_same_v<T, cmd::SetFontName>) {
                    walk.state.font_name = c.name;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetFontSize>) {
                    walk.state.font_size = c.size;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetFillColor>) {
                    walk.state.fill_color = c.color;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetStrokeColor>) {
                    walk.state.stroke_color = c.color;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetLineWidth>) {
                    walk.state.line_width = c.width;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetTextRenderingMode>) {
                    walk.state.rendering_mode = c.mode;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetOpacity>) {
                    walk.state.fill_opacity = c.fill;
                    walk.state.stroke_opacity = c.stroke;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::SetBlendMode>) {
                    walk.state.blend_mode = c.mode;
                    walk.changed();
                } else if constexpr (std::is_same_v<T, cmd::ClipRect>) {
                    walk.clip_with_rect(c);
                } else if constexpr (std::is_same_v<T, cmd::MoveTo> || std::is_same_v<T, cmd::LineTo> ||
                                     std::is_same_v<T, cmd::CurveTo> || std::is_same_v<T, cmd::ClosePath>) {
                    walk.path.push_back(c);
                } else if constexpr (std::is_same_v<T, cmd::ClipPath>) {
                    walk.clip_with_path(c.evenodd);
                } else if constexpr (std::is_same_v<T, cmd::BeginTag> || std::is_same_v<T, cmd::BeginTagActualText> ||
                                     std::is_same_v<T, cmd::BeginArtifact> ||
                                     std::is_same_v<T, cmd::BeginOptionalContent>) {
                    bool content_tag = false;
                    if constexpr (std::is_same_v<T, cmd::BeginTag>) content_tag = c.mcid && !c.group_only;
                    walk.open_mark(art.size(), content_tag,  // the command goes into the art below
                                   std::is_same_v<T, cmd::BeginTagActualText>);
                    open_marks.push_back(
                        OpenMark{art.size(), content_tag, std::is_same_v<T, cmd::BeginOptionalContent>, false});
                } else if constexpr (std::is_same_v<T, cmd::EndTag> || std::is_same_v<T, cmd::EndMarkedContent>) {
                    walk.close_mark();
                    if (!open_marks.empty()) {
                        const OpenMark closed = open_marks.back();
                        open_marks.pop_back();
                        if (closed.optional_content && closed.painted && !open_marks.empty()) {
                            open_marks.back().painted = true;
                        }
                        // A tag around nothing but text marks no content of the art: it only groups what its
                        // copies mark on the pages, where the text is drawn.
                        if (closed.content_tag && !closed.painted) {
                            auto& tag = std::get<cmd::BeginTag>(art[closed.begin_at].variant());
                            tag.group_only = true;
                            tag.mcid.reset();
                        }
                    }
                }
            },
            command.variant());
        if (is_path_painting(command)) walk.path.clear();
        if (!open_marks.empty() && paints(command)) open_marks.back().painted = true;
        if (const auto m = transform_of(command, walk.height)) {
            walk.state.ctm = compose(*m, walk.state.ctm);
            walk.changed();
        }
        art.push_back(std::move(command));
    });
    art_ = std::make_shared<const core::CommandList>(std::move(art));
    // items_ is still in drawing order here.
    markers_.reserve(markers.size());
    for (auto& [before, meta] : markers) {
        const Pt anchor = before < items_.size() ? items_[before].baseline
                          : before > 0           ? items_[before - 1].baseline
                                                 : Pt{};
        markers_.push_back(Marker{anchor, std::move(meta)});
    }
    std::stable_sort(markers_.begin(), markers_.end(),
                     [](const Marker& a, const Marker& b) { return a.anchor < b.anchor; });
    // The drawing order breaks ties, so an unstable sort gives the stable order without the buffer of half the
    // items a stable sort takes at the peak of a large surface's build.
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        return a.baseline != b.baseline ? a.baseline < b.baseline : a.order < b.order;
    });
}

Pt SurfaceLayers::cut_between_lines(Pt cut, Pt floor) const {
    Pt at = cut;
    // Each round moves the cut above the lines it crosses; lines of several columns that do not line up can
    // ask for a few rounds. Bounded, so a pathological stack of overlapping lines keeps a cut through one.
    for (int round = 0; round < 16; ++round) {
        const auto first = std::lower_bound(items_.begin(), items_.end(), at,
                                            [](const Item& item, Pt value) { return item.baseline < value; });
        const Pt reach = core::pt_add(at, max_rise_);
        Pt highest = at;
        for (auto it = first; it != items_.end() && it->baseline <= reach; ++it) {
            if (it->top < at) highest = core::pt_min(highest, it->top);
        }
        if (highest == at) return at;
        if (highest <= floor) return cut;
        at = highest;
    }
    return at;
}

std::vector<Pt> SurfaceLayers::baselines() const {
    std::vector<const Item*> ordered;
    ordered.reserve(items_.size());
    for (const Item& item : items_) ordered.push_back(&item);
    std::sort(ordered.begin(), ordered.end(), [](const Item* a, const Item* b) { return a->order < b->order; });
    std::vector<Pt> out;
    out.reserve(ordered.size());
    for (const Item* item : ordered) out.push_back(item->baseline);
    return out;
}

namespace {

// The innermost-last chain of marks ending at `mark`.
std::vector<const Mark*> chain_of(const Mark* mark) {
    std::vector<const Mark*> out(mark ? mark->depth : 0);
    for (std::size_t i = out.size(); mark != nullptr && i > 0; mark = mark->outer.get()) out[--i] = mark;
    return out;
}

// A copy of a mark's opening command for the page, with a marked-content id of the page's canvas, opened around
// the text item of drawing order `order`: an actual text span's copy keeps the text only around its first item.
core::DrawCommand reopened(const Mark& mark, const core::DrawCommand& begin, core::Canvas& canvas,
                           std::uint32_t order) {
    core::DrawCommand copy = begin;
    if (auto* tag = copy.get_if<cmd::BeginTag>()) {
        if (mark.marks_content) {
            tag->group_only = false;
            tag->mcid = canvas.take_mcid();
        }
    } else if (auto* actual = copy.get_if<cmd::BeginTagActualText>()) {
        actual->mcid = canvas.take_mcid();
        if (order != mark.first_order) actual->actual_text.clear();
    }
    return copy;
}

core::DrawCommand closing(const core::DrawCommand& begin) {
    if (begin.is<cmd::BeginTag>() || begin.is<cmd::BeginTagActualText>()) return cmd::EndTag{};
    return cmd::EndMarkedContent{};
}

}  // namespace

void SurfaceLayers::draw_text(core::Canvas& canvas, Pt x, Pt top, std::optional<Pt> from, std::optional<Pt> to,
                              std::string_view form_id) const {
    {
        auto first = markers_.begin();
        auto last = markers_.end();
        if (from) first = std::lower_bound(markers_.begin(), markers_.end(), *from,
                                           [](const Marker& m, Pt value) { return m.anchor < value; });
        if (to) last = std::lower_bound(first, markers_.end(), *to,
                                        [](const Marker& m, Pt value) { return m.anchor < value; });
        for (auto it = first; it < last; ++it) canvas.push(it->meta);
    }
    auto lo = items_.begin();
    auto hi = items_.end();
    if (from) lo = std::lower_bound(items_.begin(), items_.end(), *from,
                                    [](const Item& item, Pt value) { return item.baseline < value; });
    if (to) hi = std::lower_bound(lo, items_.end(), *to, [](const Item& item, Pt value) { return item.baseline < value; });
    if (lo >= hi) return;
    std::vector<const Item*> shown;
    shown.reserve(std::size_t(hi - lo));
    for (auto it = lo; it != hi; ++it) shown.push_back(&*it);
    std::sort(shown.begin(), shown.end(), [](const Item* a, const Item* b) { return a->order < b->order; });

    // The form would be drawn with its top-left corner at (x, top): in PDF space under the page's height hp,
    // "1 0 0 1 x (hp - top - hs) cm". An item's matrix relative to the page is then the item's own matrix in the
    // form, entered from the page's user space (whose y differs from the form's by hp - hs).
    const double hs = f64(height_);
    const double hp = f64(canvas.current_page_size().height);
    const double shift = hp - hs;
    const Affine placement = translation(f64(x), hp - f64(top) - hs);
    const Affine enter = translation(0, -shift);
    const double dx = f64(x), dy = f64(top);

    const core::CommandList& art = *art_;
    // The markers before the tags' copies share their key and the head of their text (the form id).
    const core::MetaKey piece_key(core::kTagPieceMarker);
    const auto piece_head = form_id.empty() ? nullptr : std::make_shared<const std::string>(std::string(form_id) + ' ');
    std::vector<const Mark*> open;
    const State* group = nullptr;
    auto end_group = [&] {
        if (group != nullptr) canvas.push(cmd::RestoreState{});
        group = nullptr;
    };
    auto begin_group = [&](const State& s) {
        canvas.push(cmd::SaveState{});
        group = &s;
        if (s.clip_box) {
            const auto& b = *s.clip_box;
            canvas.push(cmd::ClipRect{pt_of(b[0] + dx), pt_of(b[1] + dy), pt_of(b[2] - b[0]), pt_of(b[3] - b[1])});
        }
        for (const ClipNode* clip = s.clips.get(); clip != nullptr; clip = clip->outer.get()) {
            for (const core::DrawCommand& c : clip->path) {
                if (const auto* m = c.get_if<cmd::MoveTo>()) {
                    canvas.push(cmd::MoveTo{core::pt_add(m->x, x), core::pt_add(m->y, top)});
                } else if (const auto* l = c.get_if<cmd::LineTo>()) {
                    canvas.push(cmd::LineTo{core::pt_add(l->x, x), core::pt_add(l->y, top)});
                } else if (const auto* k = c.get_if<cmd::CurveTo>()) {
                    canvas.push(cmd::CurveTo{core::pt_add(k->x1, x), core::pt_add(k->y1, top), core::pt_add(k->x2, x),
                                             core::pt_add(k->y2, top), core::pt_add(k->x, x), core::pt_add(k->y, top)});
                } else {
                    canvas.push(c);
                }
            }
            canvas.push(cmd::ClipPath{clip->evenodd});
        }
        const Affine k = compose(compose(enter, s.ctm), placement);
        if (k.is_translation()) {
            if (k.e != 0 || k.f != 0) canvas.push(cmd::Translate{pt_of(k.e), pt_of(-k.f)});
        } else {
            canvas.push(cmd::ConcatMatrix{float(k.a), float(-k.b), float(-k.c), float(k.d), pt_of(k.e), pt_of(-k.f)});
        }
        canvas.push(cmd::SetFontName{s.font_name});
        canvas.push(cmd::SetFontSize{s.font_size});
        canvas.push(cmd::SetFillColor{s.fill_color});
        canvas.push(cmd::SetStrokeColor{s.stroke_color});
        canvas.push(cmd::SetLineWidth{s.line_width});
        canvas.push(cmd::SetTextRenderingMode{s.rendering_mode});
        if (s.fill_opacity != 1 || s.stroke_opacity != 1) canvas.push(cmd::SetOpacity{s.fill_opacity, s.stroke_opacity});
        if (s.blend_mode != core::BlendMode::Normal) canvas.push(cmd::SetBlendMode{s.blend_mode});
    };

    for (const Item* item : shown) {
        const std::vector<const Mark*> chain = chain_of(item->mark.get());
        if (chain != open) {
            end_group();
            std::size_t common = 0;
            while (common < open.size() && common < chain.size() && open[common] == chain[common]) ++common;
            while (open.size() > common) {
                canvas.push(closing(art[open.back()->begin_at]));
                open.pop_back();
            }
            for (std::size_t i = common; i < chain.size(); ++i) {
                const core::DrawCommand& begin = art[chain[i]->begin_at];
                if (piece_head && (begin.is<cmd::BeginTag>() || begin.is<cmd::BeginTagActualText>())) {
                    canvas.push(cmd::Meta{piece_key, std::to_string(chain[i]->begin_at), piece_head});
                }
                canvas.push(reopened(*chain[i], begin, canvas, item->order));
                open.push_back(chain[i]);
            }
        }
        if (group != item->state.get()) {
            end_group();
            begin_group(*item->state);
        }
        if (const auto* t = item->text.get_if<cmd::DrawStringTransformed>()) {
            cmd::DrawStringTransformed moved = *t;
            moved.y = pt_of(f64(t->y) + shift);
            canvas.push(std::move(moved));
        } else {
            canvas.push(item->text);
        }
    }
    end_group();
    while (!open.empty()) {
        canvas.push(closing(art[open.back()->begin_at]));
        open.pop_back();
    }
}

std::shared_ptr<const SurfaceLayers> SurfaceLayersCell::get(Pt width, Pt height, const Draw& draw,
                                                            TagPieceNames names) {
    std::call_once(once_, [&] {
        core::Canvas canvas(width, height);
        canvas.set_marker_filter(surface_keeps_marker);
        // Extent facts tell page finishing how far a page's own content reaches; it never reads them inside a
        // shared form (they lie in the whole rendering's space, not the slice's), so they would only be held: one
        // or more a level of deeply nested content.
        canvas.scroll_top_suppress_depth = 1;
        canvas.scroll_right_suppress_depth = 1;
        canvas.scroll_bottom_suppress_depth = 1;
        draw(canvas, core::Rect{Pt{}, Pt{}, width, height});
        std::optional<core::CommandStore> only = std::move(canvas).take_only_page();
        if (!only) {
            core::Document document = std::move(canvas).finish();
            only.emplace(document.pages.empty() ? core::CommandList{} : std::move(document.pages.front().commands));
        }
        layers_ = std::make_shared<const SurfaceLayers>(std::move(*only), height, names);
    });
    return layers_;
}

}  // namespace quirewell::flowable
