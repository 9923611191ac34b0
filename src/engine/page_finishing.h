#pragma once

// Page finishing: after each pagination pass the laid-out pages are repaired from the markers layout left on them.
// Content wider than its page area shrinks the body of every page by one common factor (the document scale) about
// the area's top-left corner; content that runs past the bottom of a page's area is copied, clipped, to the top of
// the next page before the element's own continuation; content of a page that starts above its area is carried
// back to the bottom of the previous page. The template part of a page (everything up to its "qw.page_template"
// marker) is never scaled, moved or copied, and a document without such conditions is left byte for byte.
// Copies are drawn as artifacts without markers or structure tags, so they duplicate no logical content.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/document.h"

namespace quirewell::engine {

// The lowest "__qw_html_scrollable_top" value of the commands (forms searched too), in thousandths of a point.
std::optional<std::int64_t> min_scrollable_top(const core::CommandList& commands);
// The highest "__qw_html_scrollable_bottom" value (forms searched too).
std::optional<std::int64_t> max_scrollable_bottom(const core::CommandList& commands);
// The highest "__qw_html_scrollable_right" value (forms searched too), never below `start`.
std::int64_t max_scrollable_right(const core::CommandList& commands, std::int64_t start);

// A copy of the commands without Meta, BeginTag, BeginTagActualText and EndTag, forms copied the same way.
core::CommandList strip_marker_commands(const core::CommandList& commands);

// Where the shrink diagnostic goes: one line per page when present (QUIREWELL_PAGE_SHRINK_DEBUG is read once by
// the caller, never while pages are finished).
using ShrinkDebugSink = std::function<void(std::string_view line)>;

// Finishes the pages in place: shrink, bottom overflow continuation and top overflow carry-back. Never changes
// the document's page size or page count; never fails (malformed markers are skipped).
void finish_laid_out_pages(core::Document& document, const ShrinkDebugSink& shrink_debug = {});

}  // namespace quirewell::engine
