#pragma once

// The keys of Meta commands (markers), in one place so every writer and reader spells them alike. Markers are
// annotations carried to traces, page data and extracted text: keys beginning "qw." annotate drawn content
// (owners, reading order, page templates); keys beginning "__qw_" mark scopes, pagination events and the canvas
// background. The facts later stages compute with (page size, presentation, boxes, page area, scroll extents,
// running elements, named strings) are typed PageFact commands (core/page_fact.h); their keys below are only the
// names they print with in text forms, and nothing reads them back. Of these keys the PDF writer reads only the
// two of sliced surfaces' tags. The texts are part of the output and of the trace format: never change one.

#include <string_view>

namespace quirewell::core {

// The printed keys of page facts (text forms only).
inline constexpr std::string_view kPageSizeMarker = "__qw_page_size";
inline constexpr std::string_view kPagePresentationMarker = "__qw_page_presentation";
inline constexpr std::string_view kBboxMarker = "__qw_bbox";
inline constexpr std::string_view kHtmlPageAreaMarker = "__qw_html_page_area";
inline constexpr std::string_view kScrollableTopMarker = "__qw_html_scrollable_top";
inline constexpr std::string_view kScrollableRightMarker = "__qw_html_scrollable_right";
inline constexpr std::string_view kScrollableBottomMarker = "__qw_html_scrollable_bottom";
// Followed by the running element's or the named string's name. An element's named strings are keyed so among its
// owner pairs until they are drawn as facts.
inline constexpr std::string_view kRunningElementMarkerPrefix = "__qw_running_element:";
inline constexpr std::string_view kNamedStringMarkerPrefix = "__qw_named_string:";

// Scopes, pagination events and the canvas background.
inline constexpr std::string_view kPaginationEventMarker = "__qw_pagination_event";
inline constexpr std::string_view kDiagScopeBeginMarker = "__qw_diag_scope_begin";
inline constexpr std::string_view kDiagScopeEndMarker = "__qw_diag_scope_end";
inline constexpr std::string_view kHtmlCanvasBackgroundMarker = "__qw_html_canvas_background";

// Structure tags of a sliced surface (a table row or an inline-block taller than the page, drawn once and shown
// slice by slice). Its shared drawing begins with kSlicedSurfaceMarker (an empty value) when it holds tags; each
// copy of one of those tags that a slice draws around the lines of text it shows follows a kTagPieceMarker whose
// text is "<form id> <position>": the id the drawing is defined under as a form and the tag's position in it (the
// form id and the space are the shared head of the slice's markers). The PDF writer joins the drawing's tag and
// all its copies into one structure element.
inline constexpr std::string_view kSlicedSurfaceMarker = "__qw_sliced_surface";
inline constexpr std::string_view kTagPieceMarker = "__qw_tag_piece";

// The name of the page template a page was drawn with.
inline constexpr std::string_view kPageTemplateMarker = "qw.page_template";

// Owner annotations: what element produced the content that follows.
inline constexpr std::string_view kOwnerMarkerPrefix = "qw.owner.";
inline constexpr std::string_view kOwnerTagKey = "qw.owner.tag";
inline constexpr std::string_view kOwnerSelectorKey = "qw.owner.selector";
inline constexpr std::string_view kOwnerDomPathKey = "qw.owner.dom_path";
inline constexpr std::string_view kOwnerIdKey = "qw.owner.id";
inline constexpr std::string_view kOwnerSourceIdKey = "qw.owner.source_id";
inline constexpr std::string_view kOwnerClassesKey = "qw.owner.classes";
inline constexpr std::string_view kOwnerRoleKey = "qw.owner.role";
inline constexpr std::string_view kOwnerPageKey = "qw.owner.page";
inline constexpr std::string_view kOwnerComponentKey = "qw.owner.component";
// An older spelling of the component key, still read from element metadata.
inline constexpr std::string_view kComponentKey = "qw.component";

// Reading order: text to extract, and whether a wrapped item reads as a block or inline.
inline constexpr std::string_view kReadingMarkerPrefix = "qw.reading.";
inline constexpr std::string_view kReadingTextKey = "qw.reading.text";
inline constexpr std::string_view kReadingTextBeginKey = "qw.reading.text.begin";
inline constexpr std::string_view kReadingTextEndKey = "qw.reading.text.end";
inline constexpr std::string_view kReadingLayoutKey = "qw.reading.layout";

// The constraint a compiled document's text slot was laid out under.
inline constexpr std::string_view kCompileTextConstraintKey = "qw.compile.text.constraint";

}  // namespace quirewell::core
