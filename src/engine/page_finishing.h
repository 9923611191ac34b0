#pragma once

// Page finishing: after each pagination pass the laid-out pages are repaired from the page facts and markers
// layout left on them. Content wider than its page area shrinks the body of every page by one common factor (the
// document scale) about the area's top-left corner; content that runs past the bottom of a page's area is copied,
// clipped, to the top of the next page before the element's own continuation; content of a page that starts above
// its area is carried back to the bottom of the previous page. The template part of a page (everything up to its
// "qw.page_template" marker) is never scaled, moved or copied, and a document without such conditions is left
// byte for byte. Copies are drawn as artifacts without markers, facts or structure tags, so they duplicate no
// logical content.
//
// What stays on painted pages, and why. The three repairs read only typed facts (page size, HTML page area,
// scroll extents) and owner scopes, but each one needs pages that are already painted:
// - the document scale is the least scale over every page of the pass, so it is known only once the last page is
//   laid out, and a late wide table shrinks pages painted long before; the scale wraps the painted bodies (as a
//   browser's shrink-to-fit scales a printed page) instead of laying them out again, which would break lines
//   differently and could change the page count the pass settled;
// - a bottom-overflow copy is the overflowing element's own drawing, clipped and shifted, inserted where the same
//   element continues on the next page: that place exists only once the next page is painted, and the flowable
//   that drew the copy has been split and consumed by then;
// - a carry-back puts a page's drawing onto the page before it, which is finished by the time the overflow is
//   seen.
// Doing any of them before painting would mean painting a page twice; they edit the finished lists instead, once
// per pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/document.h"

namespace quirewell::engine {

// The lowest scrollable-top fact of the commands (forms searched too, shared forms not), in thousandths of a point.
std::optional<std::int64_t> min_scrollable_top(const core::CommandList& commands);
// The highest scrollable-bottom fact (forms searched too, shared forms not).
std::optional<std::int64_t> max_scrollable_bottom(const core::CommandList& commands);
// The highest scrollable-right fact (forms searched too, shared forms not), never below `start`.
std::int64_t max_scrollable_right(const core::CommandList& commands, std::int64_t start);

// A copy of the commands without Meta, PageFact, BeginTag, BeginTagActualText and EndTag, forms copied the same way.
core::CommandList strip_marker_commands(const core::CommandList& commands);

// Where the shrink diagnostic goes: one line per page when present (QUIREWELL_PAGE_SHRINK_DEBUG is read once by
// the caller, never while pages are finished).
using ShrinkDebugSink = std::function<void(std::string_view line)>;

// Finishes the pages in place: shrink, bottom overflow continuation and top overflow carry-back. Never changes
// the document's page size or page count; never fails.
void finish_laid_out_pages(core::Document& document, const ShrinkDebugSink& shrink_debug = {});

}  // namespace quirewell::engine
