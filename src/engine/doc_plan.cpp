/*
 * Turns a laid-out document and its optional background and overlay lists into finished pages.
 * build_doc_plan is the entry point and picks the path by jit_mode: Off only joins the lists onto
 * the pages, while the other modes first have emit_doc_plan copy the lists into a DocPlan.
 * Placements refer to those copies by index into plan.paintables, so the vector must not be
 * reordered once ids are handed out. Plan mode then joins the original lists, and the remaining
 * mode concatenates the copies through paint_page_from_plan. The JSON helpers only read the plan
 * and run only when a debug log is present.
 */
#include "engine/doc_plan.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "core/json_text.h"
#include "engine/engine_state.h"
#include "engine/logs.h"
#include "engine/plan_geometry.h"

namespace quirewell::engine {

namespace {

namespace cmd = core::cmd;
using core::CommandList;

// Caps how many texts of one "every" value go into a log record. With 250 texts the record lists
// the first 200 and adds "truncated":true and "total":250.
constexpr std::size_t kMaxEveryTextsInRecord = 200;

// Writes straight from the characters to_chars produced, so the decimal point does not depend on
// the locale. The buffer suits the three decimals used here: the largest float has 39 integer
// digits, which with sign, point and decimals makes 44 characters. Asking for many more decimals
// needs a larger buffer.
void append_fixed(std::string& out, float v, int decimals) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals).ptr;
    out.append(buffer, end);
}

// Keeps lengths at three decimals in the records, so 36 is written as 36.000.
void append_length(std::string& out, float v) { append_fixed(out, v, 3); }

void append_box(std::string& out, float x, float y, float w, float h) {
    out += "{\"x\":";
    append_length(out, x);
    out += ",\"y\":";
    append_length(out, y);
    out += ",\"w\":";
    append_length(out, w);
    out += ",\"h\":";
    append_length(out, h);
    out += '}';
}

void append_size(std::string& out, core::Size size) {
    out += "{\"w\":";
    append_length(out, core::pt_to_f32(size.width));
    out += ",\"h\":";
    append_length(out, core::pt_to_f32(size.height));
    out += '}';
}

const char* layer_name(PlanLayer layer) {
    switch (layer) {
        case PlanLayer::Background:
            return "bg";
        case PlanLayer::Content:
            return "content";
        case PlanLayer::Overlay:
            return "overlay";
    }
    // Reached only when the value is none of the three enumerators, as after a cast; such a layer
    // is reported as content.
    return "content";
}

// A NaN operand gives way to the other one, so fmin_nan(NaN, 5) is 5. The result is NaN only when
// both operands are, which keeps one unusable edge from spoiling a whole page bound.
float fmin_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float fmax_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// Builds the summary record. The two layer counts are the sizes of the lists the caller received,
// not the number of pages that got such a placement. Each page contributes one entry to
// page_bounds, the union of its placement boxes, so the array stays aligned with the page order.
std::string plan_record(const DocPlan& plan, std::size_t overlay_pages, std::size_t background_pages) {
    std::string out = "{\"type\":\"jit.plan\",\"doc_id\":" + std::to_string(plan.doc_id) +
                      ",\"pages\":" + std::to_string(plan.pages.size()) +
                      ",\"paintables\":" + std::to_string(plan.paintables.size()) +
                      ",\"overlay_pages\":" + std::to_string(overlay_pages) +
                      ",\"background_pages\":" + std::to_string(background_pages) +
                      ",\"page_data\":" + (plan.page_data.pages.empty() ? "false" : "true") + ",\"page_bounds\":[";
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        if (i != 0) out += ',';
        bool any = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (const PlanPlacement& p : plan.pages[i].placements) {
            if (!p.bbox) continue;
            // Boxes are merged by their corners, because widths cannot be combined directly. Boxes
            // with x 10, width 100 and x 50, width 200 span 10 to 250, which gives a width of 240.
            const float x = core::pt_to_f32(p.bbox->x), y = core::pt_to_f32(p.bbox->y);
            const float r = x + core::pt_to_f32(p.bbox->width), b = y + core::pt_to_f32(p.bbox->height);
            // The first box seeds the union. Merging it with the initial zeros instead would
            // stretch the bounds to the origin.
            if (!any) {
                x0 = x, y0 = y, x1 = r, y1 = b;
                any = true;
            } else {
                x0 = fmin_nan(x0, x), y0 = fmin_nan(y0, y), x1 = fmax_nan(x1, r), y1 = fmax_nan(y1, b);
            }
        }
        // A page without any boxed placement, such as an empty one, is logged as null, which keeps
        // it distinct from a box of zero size.
        if (!any) {
            out += "null";
            continue;
        }
        const float w = x1 - x0, h = y1 - y0;
        // The comparison is false for NaN as well as for negative extents, so both are written as
        // 0.
        append_box(out, x0, y0, w > 0.0f ? w : 0.0f, h > 0.0f ? h : 0.0f);
    }
    out += "]}";
    return out;
}

// Appends a "data" member with its own leading comma, so the caller must already have written
// another member of the same object. Names and texts are escaped because they may hold quotes or
// control characters.
void append_page_data(std::string& out, const std::map<std::string, page_data::PageDataValue>& data) {
    out += ",\"data\":{";
    bool first = true;
    for (const auto& [name, value] : data) {  // std::map: ascending by bytes
        if (!first) out += ',';
        first = false;
        out += '"';
        core::append_json_escaped(out, name);
        out += "\":";
        if (const auto* every = std::get_if<page_data::EveryValue>(&value)) {
            out += "{\"every\":[";
            const std::size_t shown = std::min(every->texts.size(), kMaxEveryTextsInRecord);
            for (std::size_t i = 0; i < shown; ++i) {
                if (i != 0) out += ',';
                out += '"';
                core::append_json_escaped(out, every->texts[i]);
                out += '"';
            }
            out += ']';
            if (every->texts.size() > kMaxEveryTextsInRecord) {
                out += ",\"truncated\":true,\"total\":" + std::to_string(every->texts.size());
            }
            out += '}';
        } else if (const auto* count = std::get_if<page_data::CountValue>(&value)) {
            out += "{\"count\":" + std::to_string(count->count) + '}';
        } else if (const auto* sum = std::get_if<page_data::SumValue>(&value)) {
            // Value and scale are logged as two separate numbers; no scaling is applied here.
            out += "{\"sum\":" + std::to_string(sum->value) + ",\"scale\":" + std::to_string(sum->scale) + '}';
        }
    }
    out += '}';
}

// Builds the detailed record, listing the placements of each page in their stored order, which is
// also the painting order. The "bbox" and "data" members are left out when the plan has none,
// rather than written as null.
std::string docplan_record(const DocPlan& plan) {
    std::string out = "{\"type\":\"jit.docplan\",\"doc_id\":" + std::to_string(plan.doc_id) + ",\"page_size\":";
    append_size(out, plan.page_size);
    out += ",\"page_count\":" + std::to_string(plan.page_count) + ",\"font_use\":" + std::to_string(plan.font_use) +
           ",\"pages\":[";
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        const PagePlan& page = plan.pages[i];
        if (i != 0) out += ',';
        out += "{\"n\":" + std::to_string(page.n) + ",\"page_count\":" + std::to_string(page.page_count) +
               ",\"page_size\":";
        append_size(out, page.page_size);
        out += ",\"placements\":[";
        for (std::size_t j = 0; j < page.placements.size(); ++j) {
            const PlanPlacement& p = page.placements[j];
            if (j != 0) out += ',';
            out += "{\"id\":" + std::to_string(p.paintable) + ",\"layer\":\"" + layer_name(p.layer) + '"';
            if (p.bbox) {
                out += ",\"bbox\":";
                append_box(out, core::pt_to_f32(p.bbox->x), core::pt_to_f32(p.bbox->y), core::pt_to_f32(p.bbox->width),
                           core::pt_to_f32(p.bbox->height));
            }
            out += '}';
        }
        out += ']';
        if (page.data) append_page_data(out, *page.data);
        out += '}';
    }
    out += "]}";
    return out;
}

// The page lists joined directly: background first, overlay last, each only when it has one list per page.
void join_layers(core::Document& document, LayerPages& background, LayerPages& overlay) {
    std::vector<core::Page>& pages = document.pages;
    // A list whose length differs from the page count is ignored as a whole, since its entries
    // could not be matched to pages by index.
    if (background && background->size() == pages.size() && !pages.empty()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            CommandList& below = (*background)[i];
            if (below.empty()) continue;
            core::edit_page_commands(pages[i], [&](CommandList& commands) {
                // Prepending works by growing the background list and then swapping it in:
                // background [B1, B2] and page [C1] become [B1, B2, C1]. Commands are moved, so
                // the layer lists must not be read after this function.
                below.reserve(below.size() + commands.size());
                std::move(commands.begin(), commands.end(), std::back_inserter(below));
                commands = std::move(below);
            });
        }
    }
    if (overlay && overlay->size() == pages.size()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            CommandList& above = (*overlay)[i];
            if (above.empty()) continue;
            core::edit_page_commands(pages[i], [&](CommandList& commands) {
                commands.reserve(commands.size() + above.size());
                std::move(above.begin(), above.end(), std::back_inserter(commands));
            });
        }
    }
}

}  // namespace

// Builds the plan without changing the document or the layer lists; every paintable is a copy.
// Plan mode depends on this, because it joins the same lists afterwards.
DocPlan emit_doc_plan(std::uint32_t doc_id, const core::Document& document, const LayerPages& background,
                      const LayerPages& overlay, page_data::PageData data, core::DiagnosticsSink* debug_log,
                      const font::FontRegistry& fonts) {
    DocPlan plan;
    const std::size_t n = document.pages.size();
    // Leaves room for the page's own commands and one layer. Pages with both layers may make the
    // vector grow, which is harmless because placements hold indices, not pointers.
    plan.paintables.reserve(2 * n);
    plan.pages.reserve(n);
    const auto page_count = std::uint32_t(std::min<std::size_t>(n, UINT32_MAX));
    CommandList scratch;
    for (std::size_t i = 0; i < n; ++i) {
        // The returned reference may refer to scratch, so it is used only within this pass, before
        // scratch is lent out again.
        const CommandList& commands = core::read_page_commands(document.pages[i], scratch);
        const core::PageGeometry g =
            core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
        PagePlan page;
        page.page_size = core::Size{g.width, g.height};
        page.n = std::uint32_t(std::min<std::size_t>(i + 1, UINT32_MAX));
        page.page_count = page_count;
        // The page's values are copied because data as a whole is moved into the plan after the
        // loop. Pages beyond the end of data, or with an empty map, keep data unset.
        if (i < data.pages.size() && !data.pages[i].empty()) page.data = data.pages[i];
        // Stores one list and its placement together. The id is taken before the push, so it
        // equals the index the list is about to get: with 4 paintables stored, the new one is 4.
        auto place = [&](const CommandList& list, PlanLayer layer) {
            std::optional<core::Rect> bbox;
            if (debug_log != nullptr) bbox = plan_item_bboxes(list, g.height, fonts);
            // The whole page box stands in both when nothing is measured for lack of a debug log
            // and when measuring yields no box, so every placement made here has a box.
            if (!bbox) bbox = core::Rect{core::Pt{}, core::Pt{}, g.width, g.height};
            const auto id = std::uint32_t(plan.paintables.size());
            plan.paintables.push_back(list);
            page.placements.push_back(PlanPlacement{bbox, id, layer});
        };
        if (!commands.empty()) place(commands, PlanLayer::Content);
        // Layer lists may be shorter than the document; pages past their end, and empty entries,
        // get no placement for that layer.
        if (background && i < background->size() && !(*background)[i].empty()) {
            place((*background)[i], PlanLayer::Background);
        }
        if (overlay && i < overlay->size() && !(*overlay)[i].empty()) place((*overlay)[i], PlanLayer::Overlay);
        // Content is placed first and so has the lowest id of its page; sorting by the enum values
        // puts the placements in painting order. On a first page with all three layers the ids
        // then read 1, 0, 2. Renumbering PlanLayer would change what is painted on top.
        std::stable_sort(page.placements.begin(), page.placements.end(),
                         [](const PlanPlacement& a, const PlanPlacement& b) { return a.layer < b.layer; });
        plan.pages.push_back(std::move(page));
    }
    plan.page_size = document.page_size;
    plan.page_data = std::move(data);
    plan.doc_id = doc_id;
    plan.page_count = page_count;
    // The records read doc_id, page_count and page_data, so they are written only after those
    // fields are filled.
    if (debug_log != nullptr) {
        debug_log->write_line(plan_record(plan, overlay ? overlay->size() : 0, background ? background->size() : 0));
        debug_log->write_line(docplan_record(plan));
    }
    return plan;
}

// Both lookups use at(), so a page index or paintable id out of range throws std::out_of_range.
// The sizes are summed first to allocate once. The plan is left unchanged, so a page can be
// painted repeatedly.
CommandList paint_page_from_plan(const DocPlan& plan, core::DiagnosticsSink* debug_log, std::size_t page_index) {
    CommandList out;
    const PagePlan& page = plan.pages.at(page_index);
    std::size_t total = 0;
    for (const PlanPlacement& p : page.placements) total += plan.paintables.at(p.paintable).size();
    out.reserve(total);
    for (const PlanPlacement& p : page.placements) {
        const CommandList& paintable = plan.paintables.at(p.paintable);
        out.insert(out.end(), paintable.begin(), paintable.end());
    }
    if (debug_log != nullptr) {
        // Page numbers in the log start at 1, while page_index starts at 0.
        debug_log->write_line("{\"type\":\"jit.paint\",\"doc_id\":" + std::to_string(plan.doc_id) + ",\"page\":" +
                              std::to_string(page_index + 1) + ",\"commands\":" + std::to_string(out.size()) + '}');
    }
    return out;
}

// Takes plain sizes, so the result stays valid after the plan is gone.
DocPlanCounts doc_plan_counts(const DocPlan& plan) {
    DocPlanCounts counts;
    counts.paintables = plan.paintables.size();
    counts.page_placements.reserve(plan.pages.size());
    for (const PagePlan& page : plan.pages) counts.page_placements.push_back(page.placements.size());
    return counts;
}

core::Document build_doc_plan(const EngineState& engine, std::uint32_t doc_id, core::Document document,
                              LayerPages overlay, LayerPages background, page_data::PageData data,
                              std::optional<DocPlanCounts>* plan_counts) {
    // No plan exists in this mode: data is dropped, nothing is logged and plan_counts keeps
    // whatever it held.
    if (engine.jit_mode == JitMode::Off) {
        join_layers(document, background, overlay);
        return document;
    }
    // The font registry is dereferenced, so it must be set in every mode but Off. The debug log
    // may be null.
    DocPlan plan = emit_doc_plan(doc_id, document, background, overlay, std::move(data), engine.debug_log.get(),
                                 *engine.font_registry);
    if (plan_counts != nullptr) *plan_counts = doc_plan_counts(plan);
    if (engine.jit_mode == JitMode::Plan) {
        join_layers(document, background, overlay);
        return document;
    }
    // Pages are rebuilt from the plan alone, with neither the input document's pages nor the layer
    // lists read again. A page without placements still yields an empty page, so the page count is
    // kept.
    core::Document out;
    out.page_size = plan.page_size;
    out.pages.reserve(plan.pages.size());
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        out.pages.push_back(core::Page{paint_page_from_plan(plan, engine.debug_log.get(), i), std::nullopt});
    }
    return out;
}

}  // namespace quirewell::engine
