#pragma once

// The watermark and page decoration plan: after layout, what the engine's options draw on every page outside the
// document flow. The watermark (text, an HTML fragment or an image) is centred on each page's own centre, rotated
// there and drawn at its opacity, optionally as an artifact or in the "QWWM" optional-content group; the header
// and footer texts and the HTML header are placed where the options say, on the pages their first/each/last texts
// select, with "{page}", "{pages}" and the page-data placeholders filled per page. The result is two layers of
// one command list per page: an overlay drawn above the content and a background drawn beneath it.

#include <optional>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "engine/options.h"
#include "engine/render_styles.h"
#include "font/glyph_report.h"
#include "page_data/page_data.h"

namespace quirewell::engine {

struct EngineState;

// Each non-empty list is wrapped in SaveState / RestoreState, so a layer leaves the graphics state as it found it.
struct WatermarkPlan {
    std::optional<std::vector<core::CommandList>> overlay;     // one list per page
    std::optional<std::vector<core::CommandList>> background;  // one list per page
};

// The commands of an HTML fragment laid out as a document of its own in one frame of `frame` size at the canvas
// origin, with the document's stylesheet; what does not fit the frame is cut off. With `transparent`, the body
// paints no background. Never fails: a fragment that cannot be built gives no commands.
core::CommandList render_watermark_html(const EngineState& engine, std::string_view fragment,
                                        const DocumentStylesheet& stylesheet, core::Size frame, bool transparent);

// `commands` with the placeholders of every drawn string filled for one page, forms filled to any depth. A form
// whose commands change gets a new name (its name, "-" and a digest of the filled commands) and the draws that
// use it follow, so pages with different numbers never share one form.
core::CommandList fill_page_placeholders_in_commands(const core::CommandList& commands, std::uint32_t page,
                                                     std::uint32_t pages, const page_data::PageData* data);

// One command list per page of `document`: the watermark of `settings` centred on that page. Never fails: an
// image that cannot be resolved is drawn at a third of the page's size from its reference as given.
std::vector<core::CommandList> prepare_watermark(const EngineState& engine, const core::Document& document,
                                                 const WatermarkSettings& settings,
                                                 const DocumentStylesheet& stylesheet, const page_data::PageData* data);

// True when some page's top-level commands fill a rectangle covering at least 85% of the page in both directions
// from within 20 pt of its top-left corner: a background watermark would be hidden beneath it.
bool has_full_page_background(const core::Document& document);

// The plan of the engine's watermark and decorations for the laid-out document; writes the "jit.watermark"
// fallback record when a background watermark moves to the overlay. Both layers absent when the engine has
// neither a watermark nor a decoration. With `glyphs`, the characters of the HTML header and the text decorations
// that no font covers are recorded there (the header is then laid out for every page, so its counts are per page).
WatermarkPlan plan_watermark(const EngineState& engine, const core::Document& document,
                             const DocumentStylesheet& stylesheet, const page_data::PageData* data,
                             font::GlyphReport* glyphs = nullptr);

}  // namespace quirewell::engine
