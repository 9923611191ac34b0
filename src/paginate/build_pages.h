#pragma once

// The page build loop: pours the story of one document into the frames of its page templates, page after page,
// and returns the recorded pages undecorated, with their running content: the caller finishes the pages and then
// lays each template's page decorator over them with decorate_pages, so decorations are never shrunk, clipped or
// copied by page finishing. One call is one complete, deterministic pagination on the caller's thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "core/diagnostics.h"
#include "paginate/page_template.h"

namespace quirewell::paginate {

// What one document hands to build_pages (consumed).
struct DocTemplate {
    std::optional<std::uint32_t> document_index;
    std::vector<PageTemplate> page_templates;  // in the order page setup built them
    std::vector<FlowablePtr> story;            // in document order
    std::shared_ptr<core::DiagnosticsSink> debug_log;
    // The running-element and named-string names the templates' margin boxes show; null collects every name.
    std::shared_ptr<const std::set<std::string>> running_names;
};

// One ended page.
struct PageStat {
    double milliseconds = 0;
    std::uint32_t page_number = 0;
    std::uint32_t command_count = 0;  // raised by decorate_pages
    std::uint32_t draw_count = 0;
};

struct PageBuildResult {
    core::Document document;
    std::vector<PageRunningContent> running_content;  // one per page, or none while it is not collected
    double layout_milliseconds = 0;
    std::vector<PageStat> page_stats;
};

// The two ways a build fails; the text is the engine's message for it.
struct PaginationError {
    enum class Kind : std::uint8_t { NoPageTemplate, FlowableTooLarge };
    Kind kind = Kind::NoPageTemplate;
    std::string text;  // FlowableTooLarge: the unplaceable message
};

// Paginates the story. Fails with NoPageTemplate when the list is empty or a page's template has no frames at an
// in-flow item, and with FlowableTooLarge when an item is refused in the last frame of a page on which nothing
// was placed; nothing partial is returned.
core::Result<PageBuildResult, PaginationError> build_pages(DocTemplate tmpl);

// The timing values the loop keeps for page finishing.
struct PageTimer {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    double layout_milliseconds = 0;
    std::vector<PageStat> stats;
};

// Ends the current page when there is anything to end: page 1's absolute-above list, then the fixed-above list,
// then a PageStat and Canvas::end_page. Resets `draw_count` and restarts the timer when a page was ended.
// `page_area` (the page's first frame) is the absolute boxes' containing block; without one they take the page.
void finish_page(Canvas& canvas, std::uint32_t page, std::uint32_t& draw_count, PageTimer& timer,
                 const PositionedLists& positioned, const Rect* page_area = nullptr);

// Numbers the pages with the page counter and lays each template's page decorator over its pages (SaveState,
// page, RestoreState, SaveState, decoration, RestoreState). `running` holds one entry per page, or fewer.
void decorate_pages(core::Document& document, const std::vector<PageTemplate>& templates,
                    const std::vector<PageRunningContent>& running, std::vector<PageStat>& stats);

// "{type} size={w}x{h}pt frame={w}x{h}pt break_inside={} break_before={} break_after={}" for an item that fits in
// no frame, measured against the whole frame.
std::string unplaceable_message(const Flowable& flowable, const Rect& frame);

}  // namespace quirewell::paginate
