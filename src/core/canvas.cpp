/*
 * Records drawing calls as a list of commands, page by page. While the state holds no transform,
 * transform calls become commands and points are stored as given; once it holds one, transform
 * calls are folded into that matrix and path points are mapped before they are recorded. Many
 * setters compare with the tracked state and record only changes, so saving, restoring and page
 * resets must keep that state in step with the commands. Commands can be moved into keyed layer
 * buckets, which return to the page in key order. end_page turns the buffer into a page, and
 * finish hands over the document.
 */
#include "core/canvas.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

namespace quirewell::core {

// page_size_ goes into the finished document unchanged, while current_page_size_ follows
// mark_page_size.
Canvas::Canvas(Pt width, Pt height) : page_size_{width, height}, current_page_size_{width, height} {}

// ---- state and transform ----------------------------------------------------------------------------------------

void Canvas::save_state() {
    // The copy includes the transform, so anything folded in after this point is undone by the
    // matching restore.
    state_stack_.push_back(state_);
    commands_.push_back(cmd::SaveState{});
}

void Canvas::restore_state() {
    // A restore with nothing saved is ignored and records no command.
    if (state_stack_.empty()) return;
    // The old text settings are kept for the comparison below. The name can be moved out because
    // state_ is replaced before it is read again.
    std::string old_font = std::move(state_.font_name);
    const Pt old_size = state_.font_size;
    const std::uint8_t old_mode = state_.text_rendering_mode;
    state_ = std::move(state_stack_.back());
    state_stack_.pop_back();
    // Recorded before the text settings, so that these land in the outer state. With size 10 saved
    // and 12 set inside, the list gets RestoreState and then SetFontSize 10.
    commands_.push_back(cmd::RestoreState{});
    // Text settings are re-recorded so that consumers tracking them outside the graphics stack stay in step.
    if (state_.font_name != old_font) commands_.push_back(cmd::SetFontName{state_.font_name});
    if (state_.font_size != old_size) commands_.push_back(cmd::SetFontSize{state_.font_size});
    if (state_.text_rendering_mode != old_mode) commands_.push_back(cmd::SetTextRenderingMode{state_.text_rendering_mode});
}

// The new step is the second operand, and matrix products depend on that order. Callers must have
// checked that a transform is set, because the optional is dereferenced here.
void Canvas::fold(const Matrix4& m) { state_.transform = mat4_multiply(*state_.transform, m); }

namespace {

// Writes the two offsets into the fourth column and leaves the other entries as a default Matrix4
// has them.
Matrix4 translation(Pt dx, Pt dy) {
    Matrix4 m;
    m.at(0, 3) = double(pt_to_f32(dx));
    m.at(1, 3) = double(pt_to_f32(dy));
    return m;
}

}  // namespace

void Canvas::translate(Pt dx, Pt dy) {
    // In this branch no command is recorded; the move shows up only in the points mapped later.
    if (state_.transform) {
        fold(translation(dx, dy));
        return;
    }
    commands_.push_back(cmd::Translate{dx, dy});
}

void Canvas::rotate(float angle) {
    if (state_.transform) {
        Matrix4 m;
        // For an infinite or NaN angle m keeps its default entries, since the sine and cosine
        // would be NaN and spread to every point mapped afterwards.
        if (std::isfinite(angle)) {
            const double a = angle;
            // The angle is in radians, as std::cos and std::sin take it.
            m.at(0, 0) = std::cos(a);
            m.at(0, 1) = -std::sin(a);
            m.at(1, 0) = std::sin(a);
            m.at(1, 1) = std::cos(a);
        }
        fold(m);
        return;
    }
    commands_.push_back(cmd::Rotate{angle});
}

void Canvas::concat_matrix(float a, float b, float c, float d, Pt e, Pt f) {
    if (state_.transform) {
        Matrix4 m;
        // The arguments run down the columns: the first row is a, c, e and the second b, d, f.
        // Hence c goes to (0, 1) and b to (1, 0).
        m.at(0, 0) = a;
        m.at(0, 1) = c;
        m.at(0, 3) = double(pt_to_f32(e));
        m.at(1, 0) = b;
        m.at(1, 1) = d;
        m.at(1, 3) = double(pt_to_f32(f));
        fold(m);
        return;
    }
    commands_.push_back(cmd::ConcatMatrix{a, b, c, d, e, f});
}

void Canvas::css_transform_origin(Pt x, Pt y, bool inverse) {
    if (state_.transform) {
        // The inverse call negates both offsets, so an origin of (30, 40) is folded as (-30, -40)
        // and undoes the forward call when nothing was folded between them.
        const std::int32_t s = inverse ? -1 : 1;
        fold(translation(pt_mul_div(x, s, 1), pt_mul_div(y, s, 1)));
        return;
    }
    commands_.push_back(cmd::CssTransformOrigin{x, y, inverse});
}

// ---- state setters ------------------------------------------------------------------------------------------------

namespace {

// Only r, g and b count as a change.
bool color_differs(const Color& a, const Color& b) { return a.r != b.r || a.g != b.g || a.b != b.b; }

float clamp_opacity(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;  // NaN passes unchanged
}

}  // namespace

void Canvas::set_fill_color(Color color) {
    // Compared before the state is overwritten, or no change would ever be seen. A colour equal to
    // that of a fresh GraphicsState records nothing at the start of a page, so whoever replays the
    // commands must start from the same defaults.
    const bool changed = color_differs(color, state_.fill_color);
    state_.fill_color = color;
    if (changed) commands_.push_back(cmd::SetFillColor{color});
}

void Canvas::set_stroke_color(Color color) {
    const bool changed = color_differs(color, state_.stroke_color);
    state_.stroke_color = color;
    if (changed) commands_.push_back(cmd::SetStrokeColor{color});
}

void Canvas::set_line_width(Pt width) {
    // An unchanged value records nothing. This holds after a restore too, because restore_state
    // brings the saved width back into state_.
    if (width == state_.line_width) return;
    state_.line_width = width;
    commands_.push_back(cmd::SetLineWidth{width});
}

void Canvas::set_line_cap(std::uint8_t cap) {
    if (cap == state_.line_cap) return;
    state_.line_cap = cap;
    commands_.push_back(cmd::SetLineCap{cap});
}

void Canvas::set_line_join(std::uint8_t join) {
    if (join == state_.line_join) return;
    state_.line_join = join;
    commands_.push_back(cmd::SetLineJoin{join});
}

void Canvas::set_font_name(std::string_view name) {
    if (name == state_.font_name) return;
    state_.font_name.assign(name);
    commands_.push_back(cmd::SetFontName{std::string(name)});
}

void Canvas::set_font_size(Pt size) {
    if (size == state_.font_size) return;
    state_.font_size = size;
    commands_.push_back(cmd::SetFontSize{size});
}

void Canvas::set_text_rendering_mode(std::uint8_t mode) {
    if (mode == state_.text_rendering_mode) return;
    state_.text_rendering_mode = mode;
    commands_.push_back(cmd::SetTextRenderingMode{mode});
}

void Canvas::set_blend_mode(BlendMode mode) {
    if (mode == state_.blend_mode) return;
    state_.blend_mode = mode;
    commands_.push_back(cmd::SetBlendMode{mode});
}

// Opacity is not compared with the tracked state, so each call records a command, even with
// repeated values. The same goes for the miter limit and the dash below.
void Canvas::set_opacity(float fill, float stroke) {
    commands_.push_back(cmd::SetOpacity{clamp_opacity(fill), clamp_opacity(stroke)});
}

void Canvas::set_miter_limit(Pt limit) { commands_.push_back(cmd::SetMiterLimit{limit}); }

void Canvas::set_dash(std::vector<Pt> pattern, Pt phase) { commands_.push_back(cmd::SetDash{std::move(pattern), phase}); }

// ---- paths --------------------------------------------------------------------------------------------------------

Point Canvas::map(Pt x, Pt y) const {
    // Without a transform the point is stored as given, and any Translate, Rotate or ConcatMatrix
    // recorded earlier is left for the consumer to apply.
    if (!state_.transform) return Point{x, y};
    return transform_point(*state_.transform, x, y);
}

void Canvas::move_to(Pt x, Pt y) {
    const Point p = map(x, y);
    commands_.push_back(cmd::MoveTo{p.x, p.y});
}

void Canvas::line_to(Pt x, Pt y) {
    const Point p = map(x, y);
    commands_.push_back(cmd::LineTo{p.x, p.y});
}

void Canvas::curve_to(Pt x1, Pt y1, Pt x2, Pt y2, Pt x, Pt y) {
    // Control points are mapped like the end point; for an affine transform this gives exactly the
    // transformed curve.
    const Point a = map(x1, y1);
    const Point b = map(x2, y2);
    const Point c = map(x, y);
    commands_.push_back(cmd::CurveTo{a.x, a.y, b.x, b.y, c.x, c.y});
}

void Canvas::close_path() { commands_.push_back(cmd::ClosePath{}); }
void Canvas::fill() { commands_.push_back(cmd::Fill{}); }
void Canvas::fill_even_odd() { commands_.push_back(cmd::FillEvenOdd{}); }
void Canvas::stroke() { commands_.push_back(cmd::Stroke{}); }
void Canvas::fill_stroke() { commands_.push_back(cmd::FillStroke{}); }
void Canvas::fill_stroke_even_odd() { commands_.push_back(cmd::FillStrokeEvenOdd{}); }
void Canvas::clip_path(bool evenodd) { commands_.push_back(cmd::ClipPath{evenodd}); }

// Adds a closed four-corner path and leaves painting or clipping to the caller. All four corners
// are mapped, because a rotated or sheared rectangle is no longer described by two of them. For x
// 10, y 20, width 30 and height 40 the unmapped corners are (10, 20), (40, 20), (40, 60) and (10,
// 60).
void Canvas::rect_path(Pt x, Pt y, Pt width, Pt height) {
    const Pt right = pt_add(x, width);
    const Pt bottom = pt_add(y, height);
    const Point a = map(x, y);
    const Point b = map(right, y);
    const Point c = map(right, bottom);
    const Point d = map(x, bottom);
    commands_.push_back(cmd::MoveTo{a.x, a.y});
    commands_.push_back(cmd::LineTo{b.x, b.y});
    commands_.push_back(cmd::LineTo{c.x, c.y});
    commands_.push_back(cmd::LineTo{d.x, d.y});
    commands_.push_back(cmd::ClosePath{});
}

void Canvas::clip_rect(Pt x, Pt y, Pt width, Pt height) {
    // ClipRect holds only a position and a size, which cannot express a rotated area, so a folded
    // transform needs the path form.
    if (!state_.transform) {
        commands_.push_back(cmd::ClipRect{x, y, width, height});
        return;
    }
    rect_path(x, y, width, height);
    commands_.push_back(cmd::ClipPath{false});
}

void Canvas::fill_rect(Pt x, Pt y, Pt width, Pt height) {
    // The same choice as in clip_rect: a plain rectangle command while there is no transform,
    // otherwise a mapped path and a Fill.
    if (!state_.transform) {
        commands_.push_back(cmd::DrawRect{x, y, width, height});
        return;
    }
    rect_path(x, y, width, height);
    commands_.push_back(cmd::Fill{});
}

void Canvas::shading_fill(Shading shading) { commands_.push_back(cmd::ShadingFill{std::move(shading)}); }

void Canvas::apply_backdrop_filter(Pt x, Pt y, Pt width, Pt height, Pt radius, PaintFilterSpec filter) {
    commands_.push_back(cmd::ApplyBackdropFilter{x, y, width, height, radius, std::move(filter)});
}

// ---- forms ------------------------------------------------------------------------------------------------------

void Canvas::define_form(std::string resource_id, Pt width, Pt height, CommandList commands) {
    commands_.push_back(cmd::DefineForm{std::move(resource_id), width, height, std::move(commands)});
}

void Canvas::define_shared_form(std::string resource_id, Pt width, Pt height,
                                std::shared_ptr<const CommandList> commands) {
    // The inline command list stays empty and the shared pointer is stored in the next field, so
    // the form's commands are not copied.
    commands_.push_back(cmd::DefineForm{std::move(resource_id), width, height, {}, std::move(commands)});
}

void Canvas::define_isolated_form(std::string resource_id, Pt width, Pt height, CommandList commands) {
    commands_.push_back(cmd::DefineIsolatedForm{std::move(resource_id), width, height, std::move(commands)});
}

void Canvas::draw_form(Pt x, Pt y, Pt width, Pt height, std::string resource_id) {
    commands_.push_back(cmd::DrawForm{x, y, width, height, std::move(resource_id)});
}

void Canvas::draw_masked_form(Pt x, Pt y, Pt width, Pt height, std::string resource_id,
                              std::vector<CompiledMaskLayer> layers) {
    commands_.push_back(cmd::DrawMaskedForm{x, y, width, height, std::move(resource_id), std::move(layers)});
}

// ---- text, images, tags and markers ---------------------------------------------------------------------------

void Canvas::draw_string(Pt x, Pt y, std::string text, TextShaping shaping, SharedShapedGlyphs glyphs) {
    commands_.push_back(cmd::DrawString{x, y, std::move(text), shaping, std::move(glyphs)});
}

void Canvas::draw_string_stroked(Pt x, Pt y, std::string text, Pt width, TextShaping shaping,
                                 SharedShapedGlyphs glyphs) {
    // The stroke settings are changed between a save and a restore, so they do not leak into later
    // drawing. If the text rendering mode was different before, restore_state also records the old
    // mode again after RestoreState.
    save_state();
    // The outline takes the current fill colour; the caller's stroke colour returns with the
    // restore.
    set_stroke_color(state_.fill_color);
    // A negative width is recorded as zero.
    set_line_width(width < Pt{} ? Pt{} : width);
    set_text_rendering_mode(2);
    commands_.push_back(cmd::DrawString{x, y, std::move(text), shaping, std::move(glyphs)});
    restore_state();
}

void Canvas::draw_string_transformed(Pt x, Pt y, float shear, std::string text, TextShaping shaping,
                                     SharedShapedGlyphs glyphs) {
    // y is turned into a distance from the opposite edge of the page: with a height of 800, a y of
    // 100 is recorded as 700. The height is that of the latest mark_page_size, which must
    // therefore come before the text. The four factors are the identity except for the shear.
    commands_.push_back(cmd::DrawStringTransformed{x, pt_sub(current_page_size_.height, y), std::move(text), 1.0f, 0.0f,
                                                   shear, 1.0f, shaping, std::move(glyphs)});
}

void Canvas::draw_string_transformed_stroked(Pt x, Pt y, float shear, std::string text, Pt width,
                                             TextShaping shaping, SharedShapedGlyphs glyphs) {
    save_state();
    set_stroke_color(state_.fill_color);
    set_line_width(width < Pt{} ? Pt{} : width);
    set_text_rendering_mode(2);
    // Goes through the unstroked method so that y is converted there, once.
    draw_string_transformed(x, y, shear, std::move(text), shaping, std::move(glyphs));
    restore_state();
}

void Canvas::draw_image(Pt x, Pt y, Pt width, Pt height, std::string_view resource_id, bool interpolate) {
    // This overload knows only the id, so the command's image handle stays empty.
    commands_.push_back(cmd::DrawImage{x, y, width, height, std::string(resource_id), interpolate, std::nullopt, {}});
}

void Canvas::draw_image(Pt x, Pt y, Pt width, Pt height, const ImageHandle& image, bool interpolate) {
    // A null handle is accepted and records an empty id.
    commands_.push_back(cmd::DrawImage{x, y, width, height, image ? image->id : std::string(), interpolate,
                                       std::nullopt, image});
}

void Canvas::begin_tag(std::string_view role, std::optional<std::string> alt, std::optional<std::string> scope,
                       std::optional<std::uint32_t> table_id, std::optional<std::uint16_t> col_index, bool group_only) {
    // Converts the role to shared text and leaves the rest to the other overload, so numbering is
    // done in one place.
    begin_tag(tag_role_text(role), std::move(alt), std::move(scope), table_id, col_index, group_only);
}

void Canvas::begin_tag(SharedText role, std::optional<std::string> alt, std::optional<std::string> scope,
                       std::optional<std::uint32_t> table_id, std::optional<std::uint16_t> col_index, bool group_only) {
    cmd::BeginTag tag;
    tag.role = std::move(role);
    // A group-only tag takes no content number, so it uses up none of the page's sequence.
    if (!group_only) {
        tag.mcid = take_mcid();
    }
    tag.alt = std::move(alt);
    tag.scope = std::move(scope);
    tag.table_id = table_id;
    tag.col_index = col_index;
    tag.group_only = group_only;
    commands_.push_back(std::move(tag));
}

void Canvas::end_tag() { commands_.push_back(cmd::EndTag{}); }

// The markers are made in their slot of the store from a braced record (parenthesised aggregate initialisation
// is not in every compiler the fuzz build uses).
void Canvas::meta(std::string_view key, std::string_view value) {
    // A null filter keeps every marker. The test comes before the key and value are copied, so a
    // rejected marker costs no strings.
    if (keep_marker_ != nullptr && !keep_marker_(key)) return;
    commands_.emplace_back(std::in_place_type<cmd::Meta>, cmd::Meta{MetaKey(key), std::string(value)});
}

void Canvas::meta_known(const MetaKey& key, std::string_view value) {
    // The key is already a MetaKey here; the filter is given its text.
    if (keep_marker_ != nullptr && !keep_marker_(key.view())) return;
    commands_.emplace_back(std::in_place_type<cmd::Meta>, cmd::Meta{key, std::string(value)});
}

void Canvas::meta_value(std::string_view key, std::string value) {
    if (keep_marker_ != nullptr && !keep_marker_(key)) return;
    commands_.emplace_back(std::in_place_type<cmd::Meta>, cmd::Meta{MetaKey(key), std::move(value)});
}

void Canvas::meta_with_head(std::string_view key, std::shared_ptr<const std::string> head, std::string_view tail) {
    if (keep_marker_ != nullptr && !keep_marker_(key)) return;
    // The head stays shared with the caller and only the tail is copied, so a long common
    // beginning need not be duplicated for each marker.
    commands_.emplace_back(std::in_place_type<cmd::Meta>, cmd::Meta{MetaKey(key), std::string(tail), std::move(head)});
}

void Canvas::mark_page_size(Pt width, Pt height) {
    // Later transformed text is placed by this size, so it is updated together with the recorded
    // fact. The document's own page_size_ does not change.
    current_page_size_ = Size{width, height};
    commands_.push_back(cmd::PageFact{fact::PageSize{width, height}});
}

void Canvas::mark_page_presentation(const PagePresentation& presentation) {
    commands_.push_back(cmd::PageFact{fact::Presentation{presentation}});
}

void Canvas::mark_bbox(const Rect& box) { commands_.push_back(cmd::PageFact{fact::Bbox{box}}); }

void Canvas::mark_html_page_area(const Rect& area) { commands_.push_back(cmd::PageFact{fact::HtmlPageArea{area}}); }

void Canvas::mark_scrollable_top(Pt y) {
    // Marks are dropped while the counter for their edge is non-zero; the three edges have
    // separate counters and can be suppressed independently.
    if (scroll_top_suppress_depth != 0) return;
    commands_.push_back(cmd::PageFact{fact::ScrollableTop{y}});
}

void Canvas::mark_scrollable_right(Pt x) {
    if (scroll_right_suppress_depth != 0) return;
    commands_.push_back(cmd::PageFact{fact::ScrollableRight{x}});
}

void Canvas::mark_scrollable_bottom(Pt y) {
    if (scroll_bottom_suppress_depth != 0) return;
    commands_.push_back(cmd::PageFact{fact::ScrollableBottom{y}});
}

void Canvas::mark_running_element(std::string name, std::string form) {
    commands_.push_back(cmd::PageFact{fact::RunningElement{std::move(name), std::move(form)}});
}

void Canvas::mark_named_string(std::string name, std::string value) {
    commands_.push_back(cmd::PageFact{fact::NamedString{std::move(name), std::move(value)}});
}

// ---- layers -------------------------------------------------------------------------------------------------------

void Canvas::push_layer_set() { layer_sets_.emplace_back(); }

// mark is a command count taken earlier, and everything recorded since then moves into a new
// bucket: with mark 5 and 8 commands, the last three go. Without an open layer set they stay where
// they are, and an empty range adds no bucket.
void Canvas::move_commands_to_layer(std::size_t mark, std::int32_t key) {
    if (layer_sets_.empty() || commands_.size() <= mark) return;
    LayerBucket bucket;
    bucket.key = key;
    bucket.commands.reserve(commands_.size() - mark);
    // The store gives its commands out in contiguous runs, so they are moved run by run, in
    // recording order.
    commands_.for_each_run(mark, [&](std::span<DrawCommand> run) {
        std::move(run.begin(), run.end(), std::back_inserter(bucket.commands));
    });
    // The moved-from commands are still in the store and have to be cut off, or they would be
    // recorded in both places.
    commands_.truncate(mark);
    layer_sets_.back().push_back(std::move(bucket));
}

// Changes buckets from index first onward in the innermost set only. An index past the end changes
// nothing.
void Canvas::rekey_layer_buckets(std::size_t first, std::int32_t key) {
    if (layer_sets_.empty()) return;
    LayerSet& set = layer_sets_.back();
    for (std::size_t i = first; i < set.size(); ++i) set[i].key = key;
}

// Appends the innermost set's buckets to the page in ascending key order. Keys 2, 0, 2 come out as
// 0, then the two 2s as they were added. A key of -1 goes before 0 but still after the commands
// already in commands_, since those are not sorted.
void Canvas::flush_layer_set() {
    if (layer_sets_.empty()) return;
    LayerSet set = std::move(layer_sets_.back());
    layer_sets_.pop_back();
    // Stable: buckets with equal keys keep the order in which they were appended.
    std::stable_sort(set.begin(), set.end(), [](const LayerBucket& a, const LayerBucket& b) { return a.key < b.key; });
    // The final size is summed first so that the store can reserve once before the appends.
    std::size_t total = commands_.size();
    for (const LayerBucket& bucket : set) total += bucket.commands.size();
    commands_.reserve(total);
    for (LayerBucket& bucket : set) {
        for (DrawCommand& command : bucket.commands) commands_.push_back(std::move(command));
    }
}

void Canvas::pop_layer_set() {
    if (layer_sets_.empty()) return;
    // The outermost set has no parent to join, so its buckets go to the page.
    if (layer_sets_.size() == 1) {
        flush_layer_set();
        return;
    }
    // A nested set gives its buckets to the enclosing set with their keys unchanged. They are
    // sorted there together with the outer buckets, so an inner key competes directly with the
    // outer ones.
    LayerSet set = std::move(layer_sets_.back());
    layer_sets_.pop_back();
    LayerSet& outer = layer_sets_.back();
    for (LayerBucket& bucket : set) outer.push_back(std::move(bucket));
}

// ---- pages --------------------------------------------------------------------------------------------------------

void Canvas::reset_page_state() {
    // Saves still open are forgotten and no RestoreState is recorded for them. The fresh state
    // also drops any folded transform, and content numbers start again at 0.
    state_stack_.clear();
    state_ = GraphicsState{};
    next_mcid_ = 0;
}

// Closes the page even when nothing was recorded. Layer sets still open are flushed from the
// innermost outward, so inner commands come before those of the sets around them.
void Canvas::end_page() {
    while (!layer_sets_.empty()) flush_layer_set();
    // The page keeps an exact-size copy and the recording buffer stays for the next page: a finished page held
    // with its growth room takes up to twice its size until the document is written, and a new buffer grown
    // for every page leaves a trail of freed sizes that later pages cannot reuse.
    if (pack_finished_pages_) {
        // A packed page leaves its plain command list empty; the other branch does the reverse and
        // has no packed form.
        pages_.push_back(Page{{}, PackedCommands::pack(commands_)});
    } else {
        CommandList finished;
        finished.reserve(commands_.size());
        commands_.for_each_run(0, [&](std::span<DrawCommand> run) {
            std::move(run.begin(), run.end(), std::back_inserter(finished));
        });
        pages_.push_back(Page{std::move(finished), std::nullopt});
    }
    commands_.clear();
    reset_page_state();
}

// Drops the unfinished page and starts again at the given size; pages already ended are kept. It
// also clears the container stacks and suppression counters, which end_page leaves alone.
void Canvas::discard_page(Pt width, Pt height) {
    commands_.clear();
    reset_page_state();
    layer_sets_.clear();
    container_stack_a.clear();
    container_stack_b.clear();
    container_stack_c.clear();
    perspective_stack.clear();
    scroll_right_suppress_depth = 0;
    scroll_bottom_suppress_depth = 0;
    scroll_top_suppress_depth = 0;
    // Must follow the clearing, so that the size is the first command of the new page.
    mark_page_size(width, height);
}

Document Canvas::finish() && {
    // A canvas that recorded nothing still yields one empty page, while an empty buffer after an
    // end_page adds no extra one.
    if (!(commands_.empty() && !pages_.empty())) end_page();
    return Document{page_size_, std::move(pages_)};
}

// Takes only the pages already ended; commands recorded since the last end_page do not get into
// the document.
Document Canvas::into_document() && { return Document{page_size_, std::move(pages_)}; }

std::optional<CommandStore> Canvas::take_only_page() && {
    // Returns before anything is changed, so the caller can still use finish on the same canvas,
    // as RecordedCommands::get does.
    if (!pages_.empty()) return std::nullopt;
    while (!layer_sets_.empty()) flush_layer_set();
    return std::move(commands_);
}

// ---- recorded once ------------------------------------------------------------------------------------------------

std::shared_ptr<const CommandList> RecordedCommands::get(Pt width, Pt height, const Draw& draw) {
    // The first call that completes decides the result: later calls get the same list, whatever
    // size or draw function they pass. Concurrent callers wait for it, and if draw throws, the
    // next call tries again.
    std::call_once(once_, [&] {
        Canvas canvas(width, height);
        draw(canvas, Rect{Pt{}, Pt{}, width, height});
        std::optional<CommandStore> only = std::move(canvas).take_only_page();
        // The usual case: draw ended no page, so its commands are taken straight from the
        // recording store.
        if (only) {
            commands_ = std::make_shared<const CommandList>(only->take());
            return;
        }
        // Reached when draw ended a page itself. Only the first page's commands are kept.
        Document document = std::move(canvas).finish();
        commands_ = std::make_shared<const CommandList>(document.pages.empty() ? CommandList{}
                                                                               : std::move(document.pages.front().commands));
    });
    // Read without a lock, because call_once makes the finished write visible to each caller that
    // returns from it.
    return commands_;
}

}  // namespace quirewell::core
