#pragma once

// Canvas: the recorder every flowable, painter and page builder draws into. It turns drawing calls into
// DrawCommands, keeps a graphics state so redundant state changes are not recorded, maps path points through an
// optional 4x4 transform that PDF content cannot express, collects the commands of stacking contexts in
// paint-order buckets, and cuts the stream into pages. One thread at a time; nothing here fails.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas_commands.h"
#include "core/document.h"
#include "core/draw_command.h"
#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::core {

// Saved and restored as one value by save_state / restore_state.
struct GraphicsState {
    std::optional<Matrix4> transform;
    Pt line_width = Pt::from_int(1);
    Pt font_size = Pt::from_int(12);
    std::string font_name{"Helvetica"};
    Color fill_color;
    Color stroke_color;
    BlendMode blend_mode = BlendMode::Normal;
    std::uint8_t line_cap = 0;
    std::uint8_t line_join = 0;
    std::uint8_t text_rendering_mode = 0;
};

// One paint-order bucket of a layer set: a key and the commands moved into it, in drawing order.
struct LayerBucket {
    std::int32_t key = 0;
    CommandList commands;
};
using LayerSet = std::vector<LayerBucket>;

// The perspective a box with a positive CSS perspective sets up for its descendants: the origin in page
// coordinates and the distance.
struct PerspectiveContext {
    Pt origin_x;
    Pt origin_y;
    Pt distance;
    friend constexpr bool operator==(const PerspectiveContext&, const PerspectiveContext&) = default;
};

// Records the block container painter keeps on the canvas across nested draw calls; their contents are the
// painter's own (it derives from this), the canvas only holds and clears them.
struct ContainerStackRecord {
    virtual ~ContainerStackRecord() = default;
};

class Canvas {
public:
    // A canvas in the initial state whose page size and current page size are (width, height); records nothing.
    Canvas(Pt width, Pt height);

    // ---- state and transform ----
    void save_state();
    // Pops the saved state and records RestoreState, then re-records the font name, font size and rendering mode
    // that differ from the state being left. Nothing at all with an empty stack.
    void restore_state();
    // With a transform present these fold into it and record nothing; without, they record their command.
    void translate(Pt dx, Pt dy);
    void rotate(float angle_radians);
    void concat_matrix(float a, float b, float c, float d, Pt e, Pt f);
    void css_transform_origin(Pt x, Pt y, bool inverse);

    // ---- state setters: update the state, record only a change ----
    void set_fill_color(Color color);  // a NaN component always counts as a change
    void set_stroke_color(Color color);
    void set_line_width(Pt width);
    void set_line_cap(std::uint8_t cap);
    void set_line_join(std::uint8_t join);
    void set_font_name(std::string_view name);
    void set_font_size(Pt size);
    void set_text_rendering_mode(std::uint8_t mode);
    void set_blend_mode(BlendMode mode);
    // Always recorded, each value clamped to [0, 1] (a NaN passes); opacity is not part of the graphics state.
    void set_opacity(float fill, float stroke);
    void set_miter_limit(Pt limit);                            // recorded as given
    void set_dash(std::vector<Pt> pattern, Pt phase);          // recorded as given

    // ---- paths, clips and fills; only these map points through the transform ----
    void move_to(Pt x, Pt y);
    void line_to(Pt x, Pt y);
    void curve_to(Pt x1, Pt y1, Pt x2, Pt y2, Pt x, Pt y);
    void close_path();
    void fill();
    void fill_even_odd();
    void stroke();
    void fill_stroke();
    void fill_stroke_even_odd();
    void clip_path(bool evenodd);
    // Without a transform one ClipRect / DrawRect; with one, the mapped corners as a closed path, then ClipPath
    // (non-zero) / Fill.
    void clip_rect(Pt x, Pt y, Pt width, Pt height);
    void fill_rect(Pt x, Pt y, Pt width, Pt height);
    void shading_fill(Shading shading);
    void apply_backdrop_filter(Pt x, Pt y, Pt width, Pt height, Pt radius, PaintFilterSpec filter);

    // ---- forms: appended as given (never mapped through the transform, no state touched) ----
    // A form is defined once under a document-unique id and placed by that id; the definition takes ownership of
    // the id and of the commands.
    void define_form(std::string resource_id, Pt width, Pt height, CommandList commands);
    // The same, for a rendering that several pages show: the definition keeps a reference to `commands` (never
    // null), not a copy, so each page costs one command however large the rendering is.
    void define_shared_form(std::string resource_id, Pt width, Pt height, std::shared_ptr<const CommandList> commands);
    // The same, composited as one isolated transparency group wherever it is placed.
    void define_isolated_form(std::string resource_id, Pt width, Pt height, CommandList commands);
    void draw_form(Pt x, Pt y, Pt width, Pt height, std::string resource_id);
    // The form `resource_id` painted through its mask layers (first layer first).
    void draw_masked_form(Pt x, Pt y, Pt width, Pt height, std::string resource_id,
                          std::vector<CompiledMaskLayer> layers);

    // ---- text, images, tags and markers (never mapped) ----
    // Each string carries the kerning and ligature switches it was measured with (both on by default) and, when
    // layout has them, the glyphs it was shaped to (kept by reference, see ShapedGlyphs).
    void draw_string(Pt x, Pt y, std::string text, TextShaping shaping = {}, SharedShapedGlyphs glyphs = nullptr);
    // The text filled and outlined in the fill colour with the given stroke width (negative is 0): synthetic bold.
    void draw_string_stroked(Pt x, Pt y, std::string text, Pt width, TextShaping shaping = {},
                             SharedShapedGlyphs glyphs = nullptr);
    // DrawStringTransformed with the matrix [1 0 shear 1] and y measured from the bottom of the current page.
    void draw_string_transformed(Pt x, Pt y, float shear, std::string text, TextShaping shaping = {},
                                 SharedShapedGlyphs glyphs = nullptr);
    void draw_string_transformed_stroked(Pt x, Pt y, float shear, std::string text, Pt width,
                                         TextShaping shaping = {}, SharedShapedGlyphs glyphs = nullptr);
    void draw_image(Pt x, Pt y, Pt width, Pt height, std::string_view resource_id, bool interpolate);
    // A registered image: its id is the command's resource id.
    void draw_image(Pt x, Pt y, Pt width, Pt height, const ImageHandle& image, bool interpolate);
    // The mcid is next_mcid (then increased, stopping at the greatest value) unless group_only is set. A role given
    // as a view becomes tag_role_text(role); one given as a shared text is shared as it is.
    void begin_tag(std::string_view role, std::optional<std::string> alt, std::optional<std::string> scope,
                   std::optional<std::uint32_t> table_id, std::optional<std::uint16_t> col_index, bool group_only);
    void begin_tag(SharedText role, std::optional<std::string> alt, std::optional<std::string> scope,
                   std::optional<std::uint32_t> table_id, std::optional<std::uint16_t> col_index, bool group_only);
    void end_tag();
    void meta(std::string_view key, std::string_view value);
    // meta with the key made once by the caller (a marker drawn for every box on every page looks its key up once).
    void meta_known(const MetaKey& key, std::string_view value);
    void meta_value(std::string_view key, std::string value);
    // A marker whose text is *head followed by `tail`, the head shared with the other markers that begin with it
    // (a null head records `tail` alone). Never fails.
    void meta_with_head(std::string_view key, std::shared_ptr<const std::string> head, std::string_view tail);
    // From here on the three marker calls above record only the markers whose key `keep` accepts; null (a new
    // canvas's setting) records every marker. For a recording whose readers look for a few keys only.
    using MarkerFilter = bool (*)(std::string_view key);
    void set_marker_filter(MarkerFilter keep) { keep_marker_ = keep; }

    // ---- page facts (typed PageFact commands, core/page_fact.h) ----
    void mark_page_size(Pt width, Pt height);  // also replaces current_page_size
    void mark_page_presentation(const PagePresentation& presentation);
    void mark_bbox(const Rect& box);
    void mark_html_page_area(const Rect& area);
    void mark_scrollable_top(Pt y);     // nothing while scroll_top_suppress_depth is non-zero
    void mark_scrollable_right(Pt x);   // nothing while scroll_right_suppress_depth is non-zero
    void mark_scrollable_bottom(Pt y);  // nothing while scroll_bottom_suppress_depth is non-zero
    void mark_running_element(std::string name, std::string form);  // `form` holds the element's drawing
    void mark_named_string(std::string name, std::string value);

    // ---- layers ----
    void push_layer_set();
    // Moves the commands recorded after `mark` into a new bucket of the innermost set (when one is open).
    void move_commands_to_layer(std::size_t mark, std::int32_t key);
    // Gives every bucket of the innermost set from position `first` on the key `key` (buckets a child's
    // non-stacking descendants handed up belong to the child's own paint layer).
    void rekey_layer_buckets(std::size_t first, std::int32_t key);
    // Closes the innermost set: its buckets sorted by key (stable) and appended to the commands.
    void flush_layer_set();
    // As flush_layer_set at the outermost level; below it the buckets join the enclosing set unsorted.
    void pop_layer_set();

    // ---- pages ----
    // Flushes open layer sets (innermost first), moves the commands into a new page, empties the state stack and
    // resets the graphics state and next_mcid; current_page_size, container stacks and suppressions stay.
    void end_page();
    // Whether end_page packs the page it ends (core/packed_commands.h): for pages kept until the document is
    // written. Off on a new canvas.
    void set_pack_finished_pages(bool pack) { pack_finished_pages_ = pack; }
    // Drops the page being recorded with its layer sets, container stacks and suppressions, resets the state,
    // and starts again with a page-size marker.
    void discard_page(Pt width, Pt height);
    // The document; ends the current page unless it is empty and a page already exists (so a canvas that
    // recorded nothing gives one empty page).
    Document finish() &&;
    // The document of the pages ended so far; the current page and open layer sets are dropped.
    Document into_document() &&;
    // For a canvas that recorded a single page and is then dropped: that page's commands, the recording's own
    // blocks rather than a copy in one list (the copy would double the peak of a large recording). None when a page
    // was already ended; use finish() then. Never fails.
    std::optional<CommandStore> take_only_page() &&;

    // ---- direct access for painters ----
    // Appends a command as is, without state comparison (forms, glyph runs, tagged table content).
    void push(DrawCommand command) { commands_.push_back(std::move(command)); }
    CommandStore& commands() { return commands_; }
    const CommandStore& commands() const { return commands_; }
    const GraphicsState& state() const { return state_; }
    const std::optional<Matrix4>& transform() const { return state_.transform; }
    // The block container painter makes the transform present for three-dimensional CSS transforms.
    void set_transform(std::optional<Matrix4> transform) { state_.transform = std::move(transform); }
    const std::vector<GraphicsState>& state_stack() const { return state_stack_; }
    const std::vector<Page>& pages() const { return pages_; }
    Size page_size() const { return page_size_; }
    Size current_page_size() const { return current_page_size_; }
    const std::vector<LayerSet>& layer_sets() const { return layer_sets_; }
    std::uint32_t next_mcid() const { return next_mcid_; }
    // Takes next_mcid for a marked-content span of the caller's own and increases it, stopping at the greatest
    // value (as begin_tag does).
    std::uint32_t take_mcid() {
        const std::uint32_t id = next_mcid_;
        if (next_mcid_ != UINT32_MAX) ++next_mcid_;
        return id;
    }

    std::vector<std::unique_ptr<ContainerStackRecord>> container_stack_a;
    std::vector<std::unique_ptr<ContainerStackRecord>> container_stack_b;
    std::vector<std::array<Pt, 3>> container_stack_c;
    std::uint32_t scroll_right_suppress_depth = 0;
    std::uint32_t scroll_bottom_suppress_depth = 0;
    std::uint32_t scroll_top_suppress_depth = 0;
    // The containing blocks of absolutely positioned boxes drawn inside a box that establishes one locally (an
    // overlay of grid items pushes its own rectangle around such a layer). Empty on a new canvas; an absolute box
    // that is not fixed resolves against the last entry, or against the page when there is none.
    std::vector<Rect> containing_blocks;
    // Perspectives of the boxes being drawn, innermost last; a box pushes its own around its content only.
    std::vector<PerspectiveContext> perspective_stack;

private:
    void fold(const Matrix4& m);
    Point map(Pt x, Pt y) const;
    void rect_path(Pt x, Pt y, Pt width, Pt height);
    void reset_page_state();

    GraphicsState state_;
    Size page_size_;
    Size current_page_size_;
    std::vector<Page> pages_;
    CommandStore commands_;
    std::vector<GraphicsState> state_stack_;
    std::vector<LayerSet> layer_sets_;
    std::uint32_t next_mcid_ = 0;
    bool pack_finished_pages_ = false;
    MarkerFilter keep_marker_ = nullptr;
};

// Raises or lowers a suppression depth, saturating at 0 and the greatest value.
inline void raise_depth(std::uint32_t& depth) {
    if (depth != UINT32_MAX) ++depth;
}
inline void lower_depth(std::uint32_t& depth) {
    if (depth != 0) --depth;
}

// A command list recorded once, on first use, and shared afterwards. The cell is shared by reference count
// between a flowable and its copies; concurrent first uses wait for the one recording.
class RecordedCommands {
public:
    using Draw = std::function<void(Canvas&, const Rect&)>;
    // On first use: a canvas of the given size, draw(canvas, {0, 0, width, height}), and the commands of the
    // finished document's first page are kept. Every use returns the kept list.
    std::shared_ptr<const CommandList> get(Pt width, Pt height, const Draw& draw);

private:
    std::once_flag once_;
    std::shared_ptr<const CommandList> commands_;
};

inline std::shared_ptr<const CommandList> record_commands_once(RecordedCommands& cell, Pt width, Pt height,
                                                               const RecordedCommands::Draw& draw) {
    return cell.get(width, height, draw);
}

}  // namespace quirewell::core
