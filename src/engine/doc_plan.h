#pragma once

// The document plan: every laid-out page described as an ordered list of placements, each naming a paintable (a
// complete command list that paints one layer of the page: the background watermark, the page's own commands,
// the overlay of watermark and decorations). Made after layout, page data and watermark planning, reported to the
// debug log ("jit.plan", "jit.docplan"), then either dropped (the layers are joined directly: modes off and plan
// give the same pages) or used to rebuild every page from the plan alone (plan-and-replay, with one "jit.paint"
// record per page). In every mode a page is its background list, its own commands, then its overlay list.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/document.h"
#include "engine/jit_metrics.h"
#include "engine/options.h"
#include "page_data/page_data.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::engine {

struct EngineState;

enum class PlanLayer : std::uint8_t { Background = 0, Content = 1, Overlay = 2 };

struct PlanPlacement {
    std::optional<core::Rect> bbox;
    std::uint32_t paintable = 0;
    PlanLayer layer = PlanLayer::Content;
};

struct PagePlan {
    std::optional<std::map<std::string, page_data::PageDataValue>> data;
    core::Size page_size;
    std::uint32_t n = 1;
    std::uint32_t page_count = 0;
    std::vector<PlanPlacement> placements;  // background, content, overlay; at most one of each
};

struct DocPlan {
    std::size_t font_use = 0;  // nothing fills the font-use table: only its size is reported
    core::Size page_size;
    page_data::PageData page_data;
    std::uint32_t doc_id = 0;
    std::uint32_t page_count = 0;
    std::vector<PagePlan> pages;
    std::vector<core::CommandList> paintables;
};

// One page of each layer list per document page (either may be absent or shorter).
using LayerPages = std::optional<std::vector<core::CommandList>>;

// The plan of `document` with its layers. With a debug log, each placement's box is measured (else it is the page
// box) and the "jit.plan" and "jit.docplan" records are written. Never fails.
DocPlan emit_doc_plan(std::uint32_t doc_id, const core::Document& document, const LayerPages& background,
                      const LayerPages& overlay, page_data::PageData data, core::DiagnosticsSink* debug_log,
                      const font::FontRegistry& fonts);

// One page rebuilt from the plan: copies of its placements' paintables in order; writes "jit.paint" when a debug
// log is given.
core::CommandList paint_page_from_plan(const DocPlan& plan, core::DiagnosticsSink* debug_log, std::size_t page_index);

// What the "jit.metrics" record reads of a plan: its paintables and each page's placements.
DocPlanCounts doc_plan_counts(const DocPlan& plan);

// The finished document by the engine's plan mode: off and plan join the layers onto the pages directly (a
// background list only when its count equals the page count and is not 0, an overlay list when its count equals
// the page count); plan also makes and logs the plan; plan-and-replay rebuilds every page from the plan. When a
// plan is made and `plan_counts` is given, it receives the plan's counts.
core::Document build_doc_plan(const EngineState& engine, std::uint32_t doc_id, core::Document document,
                              LayerPages overlay, LayerPages background, page_data::PageData data,
                              std::optional<DocPlanCounts>* plan_counts = nullptr);

}  // namespace quirewell::engine
