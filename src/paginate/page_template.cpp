/*
 * Chooses the template that serves a page and opens that page on the canvas. PageTemplateIndex
 * sorts a template list into slots by kind and page name, and its select tries the most specific
 * slot first and falls back towards plainer ones. start_page takes a template, records the page's
 * markers, runs the background painter, draws the boxes that lie below the flow and returns fresh
 * frame states. The index holds pointers into the caller's list, while the canvas and the draw
 * counter belong to the caller and are changed in place.
 */
#include "paginate/page_template.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "flowable/container_flowable.h"
#include "style/page_rules.h"

namespace quirewell::paginate {

// The key must come from the same bytes as the text: names are hashed by key and compared by both,
// so a key made in another way would never be found.
PageName make_page_name(std::string_view trimmed) { return PageName{style::fnv1a64(trimmed), std::string(trimmed)}; }

PageContext PageContext::for_layout(std::uint32_t page, std::string_view template_name) {
    PageContext context;
    context.page_index = page;
    context.page_count = page;
    // Capped before the cast, which would turn a page above 2147483647 into a negative number.
    context.page_number = std::int32_t(std::min<std::uint32_t>(page, 2147483647u));
    context.name = std::string(template_name);
    return context;
}

namespace {

// Relies on the enum's numbering, where each left kind is followed directly by its right kind:
// base 3 gives Left for offset 0 and Right for offset 1. Reordering PageVariantKind would break
// select.
PageVariantKind kind_at(std::uint32_t base, std::uint32_t offset) { return PageVariantKind(base + offset); }

}  // namespace

std::string numbered_template_name(std::uint32_t page) { return "Page" + std::to_string(page); }

std::string page_template_name_for(const PageTemplate& tmpl, std::uint32_t page) {
    return tmpl.names_each_page ? numbered_template_name(std::max<std::uint32_t>(page, 1)) : tmpl.name;
}

PageTemplateIndex::PageTemplateIndex(const std::vector<PageTemplate>& templates) : templates_(templates) {
    const auto named_first = std::uint32_t(PageVariantKind::Named);
    // A named page has six variants: sized once, the index is not rehashed as it fills.
    named_.reserve(templates.size() / kNamedKinds);
    for (const PageTemplate& t : templates) {
        // Kinds 0 to 6 go to the unnamed slots and 7 to 12 to the six slots of their page name, so
        // NamedLeft, 9, lands in slot 2. A larger value gets no slot but still sets any_kind_.
        const auto kind = std::uint32_t(t.kind);
        if (t.kind != PageVariantKind::None) any_kind_ = true;
        if (kind < kUnnamedKinds) {
            if (unnamed_[kind] == nullptr) unnamed_[kind] = &t;
        } else if (kind - named_first < kNamedKinds && t.page_name) {
            // A named kind without a name is never chosen by name.
            const PageTemplate*& slot = named_[*t.page_name][kind - named_first];
            // A name seen for the first time starts with six null slots. Null therefore means
            // free, and a later template of the same kind and name is passed over.
            if (slot == nullptr) slot = &t;
        }
    }
}

const PageTemplate* PageTemplateIndex::unnamed(PageVariantKind kind) const {
    const auto value = std::size_t(kind);
    return value < kUnnamedKinds ? unnamed_[value] : nullptr;
}

const PageTemplate* PageTemplateIndex::named(PageVariantKind kind, const PageName& name) const {
    // For an unnamed kind the unsigned subtraction wraps round to a huge offset, so the single
    // test below rejects values on both sides of the named range.
    const std::size_t offset = std::size_t(kind) - std::size_t(PageVariantKind::Named);
    if (offset >= kNamedKinds) return nullptr;
    const auto found = named_.find(name);
    return found == named_.end() ? nullptr : found->second[offset];
}

// Named variants are not looked up, since no page name is known here.
const PageTemplate& PageTemplateIndex::first_page() const {
    if (const PageTemplate* t = unnamed(PageVariantKind::First)) return *t;
    if (const PageTemplate* t = unnamed(PageVariantKind::Page)) return *t;
    return templates_.front();
}

const PageTemplate& PageTemplateIndex::select(std::uint32_t page, bool blank,
                                              const std::optional<PageName>& name) const {
    const std::uint32_t number = std::max<std::uint32_t>(page, 1);
    // Without any kinds, `blank` and `name` have no influence.
    if (!any_kind_) {
        // The first template alone decides how the list is read. When it carries a start page, the
        // list must be in ascending order of serves_from for the binary search to work.
        if (templates_.front().serves_from != 0) {
            // Finds the first template that starts after the page, then steps back one. With
            // starts 1, 2 and 5, page 4 stops at the template from 5 and gets the one from 2.
            const auto after = std::upper_bound(
                templates_.begin(), templates_.end(), number,
                [](std::uint32_t n, const PageTemplate& t) { return n < t.serves_from; });
            return after == templates_.begin() ? templates_.front() : *std::prev(after);
        }
        // `number` is at least 1, so the subtraction cannot wrap. With three templates, page 7
        // gets index 2, the last.
        return templates_[std::min<std::size_t>(templates_.size() - 1, number - 1)];
    }
    const std::uint32_t odd = number % 2;
    if (name) {
        // Blank is tested before page 1, so a blank first page takes a blank variant and not
        // NamedFirst. Page 4 gives NamedBlankLeft when blank and NamedLeft otherwise.
        const PageVariantKind wanted = blank ? kind_at(11, odd) : number == 1 ? PageVariantKind::NamedFirst
                                                                               : kind_at(9, odd);
        if (const PageTemplate* t = named(wanted, *name)) return *t;
        // The name's plain template is tried before any unnamed one, so on page 1 it wins even
        // over a First template.
        if (const PageTemplate* t = named(PageVariantKind::Named, *name)) return *t;
    }
    const PageVariantKind wanted = blank ? kind_at(5, odd) : number == 1 ? PageVariantKind::First : kind_at(3, odd);
    if (const PageTemplate* t = unnamed(wanted)) return *t;
    if (const PageTemplate* t = unnamed(PageVariantKind::Page)) return *t;
    return templates_.front();
}

const PageTemplate& first_page_template(const std::vector<PageTemplate>& templates) {
    // The index is temporary, but the reference returned points into `templates` and stays valid
    // as long as that list does.
    return PageTemplateIndex(templates).first_page();
}

const PageTemplate& select_page_template(const std::vector<PageTemplate>& templates, std::uint32_t page,
                                         bool blank, const std::optional<PageName>& name) {
    return PageTemplateIndex(templates).select(page, blank, name);
}

void draw_positioned(Canvas& canvas, const std::vector<FlowablePtr>& list, std::uint32_t& draw_count,
                     const Rect* page_area) {
    for (const FlowablePtr& f : list) {
        if (page_area != nullptr) {
            // The area is pushed for one draw and removed right after it, so it does not remain as
            // a containing block for later content.
            canvas.containing_blocks.push_back(*page_area);
            f->draw(canvas, page_area->x, page_area->y, page_area->width, page_area->height);
            canvas.containing_blocks.pop_back();
        } else {
            const Size page = canvas.current_page_size();
            f->draw(canvas, Pt{}, Pt{}, page.width, page.height);
        }
        if (draw_count != UINT32_MAX) ++draw_count;
    }
}

void draw_fixed(Canvas& canvas, const std::vector<FlowablePtr>& list, std::uint32_t& draw_count,
                const Rect* page_area) {
    if (list.empty()) return;
    // Fixed boxes resolve against the page area, as inside the flow.
    if (page_area != nullptr) {
        canvas.container_stack_b.push_back(std::make_unique<flowable::PageAreaRecord>(*page_area));
    }
    // The area is not passed on here: the boxes are drawn at the page's corner with the whole page
    // as their box, and the record pushed above carries the area.
    draw_positioned(canvas, list, draw_count);
    if (page_area != nullptr && !canvas.container_stack_b.empty()) canvas.container_stack_b.pop_back();
}

std::vector<FrameState> start_page(Canvas& canvas, const PageTemplate& tmpl, std::uint32_t page, PageOpening how,
                                   const PositionedLists& positioned, std::uint32_t& draw_count) {
    switch (how) {
        case PageOpening::First:
            break;
        case PageOpening::New:
            canvas.mark_page_size(tmpl.size.width, tmpl.size.height);
            break;
        case PageOpening::Restart:
            canvas.discard_page(tmpl.size.width, tmpl.size.height);
            break;
    }
    canvas.mark_page_presentation(tmpl.presentation);
    std::vector<FrameState> frames;
    frames.reserve(tmpl.frames.size());
    // Each frame starts unused, with the cursor at its top, no space reserved for footnotes and no
    // deferred notes.
    for (const Rect& r : tmpl.frames) frames.push_back(FrameState{r, Pt{}, Pt{}, {}});
    if (tmpl.background_painter) {
        const PageContext context = PageContext::for_layout(page, page_template_name_for(tmpl, page));
        (*tmpl.background_painter)(canvas, context);
    }
    canvas.meta(core::kPageTemplateMarker, page_template_name_for(tmpl, page));
    // The first frame serves as the page area. A template without frames passes null, and the
    // boxes then get the whole page.
    draw_fixed(canvas, positioned.fixed_below, draw_count, tmpl.frames.empty() ? nullptr : &tmpl.frames[0]);
    // Fixed boxes are drawn on each page opened, absolute ones on page 1 alone. Restarting page 1
    // draws both lists again, and `draw_count` grows again with them.
    if (page == 1)
        draw_positioned(canvas, positioned.absolute_below, draw_count, tmpl.frames.empty() ? nullptr : &tmpl.frames[0]);
    return frames;
}

}  // namespace quirewell::paginate
