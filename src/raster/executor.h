#pragma once

// The display-list executor: rasterize_commands walks one list of DrawCommands in order and paints them into a
// PixelBuffer. It works in page space (points, origin at the bottom-left corner of the page or form being run,
// y up); a command's y, measured from the top, becomes H - y. The device matrix is the caller's base transform
// after the state's transform. Every painting command ends in a fill, a stroke or an image draw under that
// matrix, the state's clip and its blend mode.
//
// A command whose values cannot be used (non-finite numbers, empty rectangles, no current point, an undefined
// form, an image that cannot be loaded) is skipped; the execution fails only when memory runs out. Forms run
// nested on the same tables; a form already being run further up is skipped, and nesting stops at
// kMaxFormNesting, so a form that draws itself ends.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/draw_command.h"
#include "core/pt.h"
#include "raster/coverage.h"
#include "raster/image_source.h"
#include "raster/paint.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"
#include "raster/stroke.h"
#include "raster/text_commands.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::raster {

// Forms run inside forms at most this deep; a deeper DrawForm is skipped.
inline constexpr std::size_t kMaxFormNesting = 64;

// A defined form: its box and its commands, shared so a form redefined while it runs keeps its old list alive.
struct RasterForm {
    core::Pt width;
    core::Pt height;
    std::shared_ptr<const core::CommandList> commands;
    bool isolated = false;
};
using RasterFormTable = std::unordered_map<std::string, RasterForm>;

// The graphics state, copied whole by SaveState.
struct RasterState {
    RasterMatrix transform;
    core::Pt line_width = core::Pt::from_int(1);
    core::Pt miter_limit = core::Pt::from_int(4);
    core::Pt dash_phase;
    core::Pt font_size = core::Pt::from_int(12);
    float shading_dx = 0, shading_dy = 0;  // moves radial and conic centres (mask coverage evaluation)
    core::Color fill_color;
    core::Color stroke_color;
    float fill_opacity = 1;
    float stroke_opacity = 1;
    SharedClipMask clip;  // none: nothing clipped; shared until a clip command changes it
    std::vector<core::Pt> dash;
    std::string font_name = "Helvetica";
    std::uint8_t line_cap = 0;
    std::uint8_t line_join = 0;
    std::uint8_t text_rendering_mode = 0;
    core::BlendMode blend_mode = core::BlendMode::Normal;
    std::optional<std::array<std::uint32_t, 4>> filter_extent;  // x0, y0, x1, y1 device pixels, half-open
};

// The current path: the segments so far, the current point and the start of the open subpath.
struct RasterPathBuilder {
    std::optional<RasterPoint> current;
    std::optional<RasterPoint> start;
    RasterPath segments;
};

// What one top-level call shares across its pages and nested forms: the form table, the image cache, the fonts
// and shaping switch for text, the caller's ways to image bytes and the chain of forms being run.
struct RasterCall {
    RasterFormTable forms;
    RasterImageCache images;
    const font::FontRegistry* fonts = nullptr;  // borrowed for the call
    bool shaping = false;
    bool text_debug = false;                   // the raster-text diagnostic switch, read once per call
    SystemFontResolver system_fonts = nullptr;  // installed-font lookup; nullptr: the process-wide cache
    ImageSourceAccess access;
    std::vector<const core::CommandList*> running_forms;
    RasterFontPrograms font_programs;  // the text commands' fonts, resolved and parsed once per call
};

// One execution's own records: the target, its base transform and page size in points, the state and its save
// stack, the path under construction and whether a path command came since the path was last consumed.
struct RasterExecution {
    PixelBuffer& target;
    RasterMatrix base;
    float width = 0;
    float height = 0;
    RasterState state;
    std::vector<RasterState> stack;
    RasterPathBuilder path;
    bool path_pending = false;
};

// Runs `commands` into `exec.target`. Fails only when an allocation fails ("out of memory"); what was painted
// before stays. Changes the execution's records and the call's tables in place.
RasterStatus rasterize_commands(RasterExecution& exec, std::span<const core::DrawCommand> commands, RasterCall& call);

// The device matrix of a state: base after the state's transform.
RasterMatrix device_transform(const RasterMatrix& base, const RasterState& state);

// The stroke style of the state: dashes re-quantised to thousandths, an odd list repeated once, and no dashes for
// an empty, negative, non-finite or (near) zero-sum list or a non-finite phase; unknown cap and join codes give
// butt and miter.
StrokeStyle stroke_style_from_state(const RasterState& state);

// The paint of a colour and an opacity: each component clamped to [0, 1], opaque black when any is NaN. The blend
// code is the state's, with PlusDarker handed to the layered entries instead.
RasterPaint paint_from_color(const core::Color& color, float opacity, core::BlendMode blend);

}  // namespace quirewell::raster
