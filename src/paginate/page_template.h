#pragma once

// Page templates and the per-frame placement state of pagination. A template gives a page its size, its print
// presentation, its frames (the rectangles that receive the flow, in order), its page-counter rules and two
// painters: one run when a page of the template starts, one laid over the finished page after layout.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/canvas.h"
#include "core/document.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "flowable/flowable.h"

namespace quirewell::paginate {

using core::Canvas;
using core::Pt;
using core::Rect;
using core::Size;
using flowable::Flowable;
using flowable::FlowablePtr;

// A named page: the trimmed name and its FNV-1a 64 key. Two names are the same page when both key and text agree,
// as the stylesheet compares @page names.
struct PageName {
    std::uint64_t key = 0;
    std::string name;
    friend bool operator==(const PageName&, const PageName&) = default;
};
// The page name of a trimmed text (key = FNV-1a 64 of its bytes).
PageName make_page_name(std::string_view trimmed);

// Which pages a template serves; None takes no part in choosing by kind.
enum class PageVariantKind : std::uint32_t {
    None = 0,
    Page = 1,
    First = 2,
    Left = 3,
    Right = 4,
    BlankLeft = 5,
    BlankRight = 6,
    Named = 7,
    NamedFirst = 8,
    NamedLeft = 9,
    NamedRight = 10,
    NamedBlankLeft = 11,
    NamedBlankRight = 12,
};

// Where a running element or named string was taken on a page: start, first, last, first-except.
inline constexpr std::size_t kRunningPositionCount = 4;

// A running element drawn into a form: its size and the form's name.
struct RunningElementValue {
    Pt width;
    Pt height;
    std::string form_name;
    friend bool operator==(const RunningElementValue&, const RunningElementValue&) = default;
};

// The running elements and named strings of one page, by name, one optional value per position.
struct PageRunningContent {
    std::map<std::string, std::array<std::optional<RunningElementValue>, kRunningPositionCount>> running_elements;
    std::map<std::string, std::array<std::optional<std::string>, kRunningPositionCount>> named_strings;
};

// What the two painters of a template receive for a page.
struct PageContext {
    PageRunningContent running_content;
    std::uint32_t page_index = 1;  // from 1
    std::uint32_t page_count = 1;  // during layout the page's own number
    std::int32_t page_number = 1;  // the page counter; during layout the position, capped at INT32_MAX
    std::string name;              // the template's name

    // The layout-time context of page `page`: empty running content, index and count = page.
    static PageContext for_layout(std::uint32_t page, std::string_view template_name);
};

// A page painter; shared by the templates (and their copies) that use it, never changed once built.
using PagePainter = std::shared_ptr<const std::function<void(Canvas&, const PageContext&)>>;

struct PageTemplate {
    PageVariantKind kind = PageVariantKind::None;
    std::optional<PageName> page_name;  // the named page kinds 7 to 12 serve
    std::optional<std::int32_t> counter_reset;
    std::optional<std::int32_t> counter_increment;
    core::PagePresentation presentation;
    Size size;
    PagePainter background_painter;  // run when a page starts, before any content
    PagePainter page_decorator;      // run once per page after layout; laid over the page
    // The running-element and named-string names the decorator shows, sorted, each once; null when it shows none.
    // A page's running content needs only these, not every name the document carries.
    std::shared_ptr<const std::vector<std::string>> shown_names;
    std::string name;                // recorded on each page as "qw.page_template"
    std::vector<Rect> frames;        // in flow order
    // Kind-less numbered lists only: the first page this template serves (0: the list position decides), and
    // whether each page it serves is named by its own number (a run of pages sharing one template).
    std::uint32_t serves_from = 0;
    bool names_each_page = false;
};

// "Page<n>": the name of the numbered template of page n.
std::string numbered_template_name(std::uint32_t page);

// The name a page served by `tmpl` records: its own number for a run of numbered pages, else the template's.
std::string page_template_name_for(const PageTemplate& tmpl, std::uint32_t page);

// One frame of the current page while the flow is placed into it.
struct FrameState {
    Rect rect;
    Pt cursor_y;          // length used from the top of the frame
    Pt footnote_reserve;  // length taken at the bottom of the frame by footnote areas
    flowable::FootnoteList deferred_footnotes;
    // Notes carried over from the previous page, drawn on top of the frame's notes when the frame is done, and
    // the height of their area (part of footnote_reserve).
    flowable::FootnoteList carried_footnotes = {};
    Pt carried_height = {};
};

// The template of page 1: the first First, else the first Page, else the first of the list. `templates` must
// not be empty.
const PageTemplate& first_page_template(const std::vector<PageTemplate>& templates);

// The templates of a list by kind and page name, built once, so choosing a page's template costs a few look-ups
// however many @page rules made the list. Each entry is the first template of its kind (and name) in list order,
// the one a scan of the list would find. Holds a reference: the list must outlive the index and stay unchanged.
class PageTemplateIndex {
public:
    explicit PageTemplateIndex(const std::vector<PageTemplate>& templates);

    // As first_page_template and select_page_template below, on the indexed list (which must not be empty).
    const PageTemplate& first_page() const;
    const PageTemplate& select(std::uint32_t page, bool blank, const std::optional<PageName>& name) const;

private:
    static constexpr std::size_t kUnnamedKinds = 7;  // None to BlankRight
    static constexpr std::size_t kNamedKinds = 6;    // Named to NamedBlankRight
    struct NameHash {
        std::size_t operator()(const PageName& name) const { return std::size_t(name.key); }
    };
    // The first template of an unnamed kind, or of a named kind and `name`; null when there is none.
    const PageTemplate* unnamed(PageVariantKind kind) const;
    const PageTemplate* named(PageVariantKind kind, const PageName& name) const;

    const std::vector<PageTemplate>& templates_;
    bool any_kind_ = false;
    std::array<const PageTemplate*, kUnnamedKinds> unnamed_{};
    std::unordered_map<PageName, std::array<const PageTemplate*, kNamedKinds>, NameHash> named_;
};

// The template of page `page` (from 1; 0 counts as 1). Templates without kinds serve pages in list order, the
// last one every further page (when they carry `serves_from`, each serves from that page to the next one's);
// otherwise a named variant of `name` when given, then the unnamed variant for the page's side and blank flag,
// then the first Page template, then the first of the list. `templates` must not be empty. It indexes the list
// on every call: a loop over pages keeps one PageTemplateIndex instead.
const PageTemplate& select_page_template(const std::vector<PageTemplate>& templates, std::uint32_t page,
                                         bool blank, const std::optional<PageName>& name);

// How start_page opens the page.
enum class PageOpening : std::uint8_t {
    First,    // the canvas was just created with the template's size: no size marker
    New,      // a further page: a size marker first
    Restart,  // the current page is still empty: its commands are dropped and a size marker recorded
};

// The positioned flowables of a document, each list sorted by z-index (stable).
struct PositionedLists {
    std::vector<FlowablePtr> fixed_below;
    std::vector<FlowablePtr> fixed_above;
    std::vector<FlowablePtr> absolute_below;
    std::vector<FlowablePtr> absolute_above;
};

// Draws each flowable at (0, 0) with the current page's size as its box, adding 1 per draw to `draw_count`
// (saturating). With a page area, each is drawn at the area's corner with the area's size instead, and the area
// is the containing block of absolutely positioned boxes that find no positioned ancestor.
void draw_positioned(Canvas& canvas, const std::vector<FlowablePtr>& list, std::uint32_t& draw_count,
                     const Rect* page_area = nullptr);
// Draws the fixed boxes of `list` as draw_positioned does, with `page_area` (when given) as the page area they
// resolve against.
void draw_fixed(Canvas& canvas, const std::vector<FlowablePtr>& list, std::uint32_t& draw_count,
                const Rect* page_area);

// Opens page `page` of `tmpl` on the canvas: the size marker (see PageOpening), the presentation marker, the
// background painter's commands, the "qw.page_template" marker, the fixed-below list and, on page 1, the
// absolute-below list. Returns the new frame states, one per frame of the template.
std::vector<FrameState> start_page(Canvas& canvas, const PageTemplate& tmpl, std::uint32_t page, PageOpening how,
                                   const PositionedLists& positioned, std::uint32_t& draw_count);

}  // namespace quirewell::paginate
