#include "paginate/build_pages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/meta_keys.h"
#include "flowable/bounded_measure.h"
#include "flowable/footnote_continuation_flowable.h"
#include "flowable/glyph_run.h"
#include "flowable/inline_layout.h"
#include "flowable/layout_losses.h"
#include "paginate/content_loss.h"
#include "paginate/footnote_area.h"
#include "paginate/limits.h"
#include "paginate/placement.h"
#include "paginate/running_content.h"

namespace quirewell::paginate {

namespace {

constexpr std::array<std::string_view, 5> kBreakInsideNames = {"Auto", "Avoid", "AvoidPage", "AvoidColumn",
                                                               "AvoidRegion"};
constexpr std::array<std::string_view, 14> kBreakNames = {"Auto",  "Avoid", "Always", "All",         "AvoidPage",
                                                          "Page",  "Left",  "Right",  "Recto",       "Verso",
                                                          "AvoidColumn", "Column", "AvoidRegion", "Region"};

std::string_view break_inside_name(flowable::BreakCode code) {
    switch (code) {
        case flowable::BreakCode::Avoid: return kBreakInsideNames[1];
        case flowable::BreakCode::AvoidPage: return kBreakInsideNames[2];
        case flowable::BreakCode::AvoidColumn: return kBreakInsideNames[3];
        case flowable::BreakCode::AvoidRegion: return kBreakInsideNames[4];
        default: return kBreakInsideNames[0];
    }
}

std::string_view break_name(flowable::BreakCode code) {
    const auto index = std::size_t(code);
    return index < kBreakNames.size() ? kBreakNames[index] : kBreakNames[0];
}

// A length as the shortest decimal that reads back to the same 32-bit float, without exponent.
void append_length(std::string& out, Pt v) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, core::pt_to_f32(v), std::chars_format::fixed).ptr;
    out.append(buffer, end);
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t(a) + b;
    return std::int32_t(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Divides the story into the four positioned lists and the flow queue.
std::deque<FlowablePtr> partition_story(std::vector<FlowablePtr> story, PositionedLists& positioned) {
    std::deque<FlowablePtr> queue;
    for (FlowablePtr& f : story) {
        if (!f) continue;
        if (f->is_fixed_position()) {
            (f->z_index() < 0 ? positioned.fixed_below : positioned.fixed_above).push_back(std::move(f));
        } else if (f->is_out_of_flow()) {
            (f->z_index() < 0 ? positioned.absolute_below : positioned.absolute_above).push_back(std::move(f));
        } else {
            queue.push_back(std::move(f));
        }
    }
    for (auto* list : {&positioned.fixed_below, &positioned.fixed_above, &positioned.absolute_below,
                       &positioned.absolute_above}) {
        std::stable_sort(list->begin(), list->end(),
                         [](const FlowablePtr& a, const FlowablePtr& b) { return a->z_index() < b->z_index(); });
    }
    return queue;
}

// The value of the page's first "qw.page_template" marker.
const std::string* page_template_name(const core::Page& page) {
    for (const core::DrawCommand& command : page.commands) {
        const auto* meta = command.get_if<core::cmd::Meta>();
        if (meta != nullptr && meta->key == core::kPageTemplateMarker) return &meta->value;
    }
    return nullptr;
}

// The loop's state for one build.
class PageBuilder {
public:
    PageBuilder(DocTemplate tmpl) : tmpl_(std::move(tmpl)) {}

    core::Result<PageBuildResult, PaginationError> run();

private:
    struct Item {
        FlowablePtr flowable;
        std::uint32_t source_order = 0;
        std::uint32_t segment_index = 0;
        bool carried = false;
        // The height the item measured at its last split at each frame width (thousandths of a point), with the
        // overflow of a fixed-height box at its start, and how many splits in a row left a remainder no smaller
        // than it was at the same width: a box that never gets smaller would fill pages for ever. Heights at
        // different widths do not compare: named pages whose margins differ wrap the same remainder taller in a
        // narrower frame.
        std::unordered_map<std::int64_t, Pt> offered;
        std::uint32_t stalled_splits = 0;
    };

    // The side a forcing break value asks for.
    enum class Side : std::uint8_t { None, Left, Right };
    static Side side_of(flowable::BreakCode code);
    // Ends page p and starts page p + 1 with the template the page-change rule chooses for the named-page state.
    void next_page(bool blank);
    // Starts blank pages while the current page has the wrong side for `side`, each recorded as `reason`.
    void side_blanks(Side side, std::string_view reason, const Item& item, const std::string& type_name,
                     const flowable::MetaAttributes& owner);
    // The named-page and break-before rules for one attempt of `item`.
    void page_change_rules(const Item& item, const flowable::BreakProperties& bp, const std::string& type_name,
                           const flowable::MetaAttributes& owner);
    core::Result<void, PaginationError> place_item(Item item);
    // The "jit.known_loss" record of a placement that drew past its frame (the commands from `drawn_from` on).
    void report_loss(const PlacementDecision& decision, std::size_t drawn_from, std::size_t losses_before,
                     const Rect& frame,
                     const std::string& type_name, const flowable::MetaAttributes& owner);
    // Records a move to another frame or page. `next` is what the new frame or page starts with (null when
    // unknown); the move is owned by `owner`, or by the first owned content of `next` when `owner` names none.
    void transition(std::string_view reason, const Item& item, const std::string& type_name,
                    const flowable::MetaAttributes& owner, const flowable::Flowable* next, std::uint32_t to_page,
                    std::uint32_t from_frame, std::uint32_t to_frame);

    DocTemplate tmpl_;
    std::optional<PageTemplateIndex> templates_;  // of tmpl_.page_templates, made once the list is known
    std::optional<Canvas> canvas_;
    PositionedLists positioned_;
    std::deque<FlowablePtr> queue_;
    std::vector<FrameState> frames_;
    PageTimer timer_;
    std::uint32_t draw_count_ = 0;
    std::uint32_t page_ = 1;
    std::uint32_t frame_index_ = 0;
    bool page_used_ = false;
    // Something other than a running element's marker was placed: a forced break before the next item is a break
    // between boxes (the marker takes no room and leaves the flow).
    bool flow_used_ = false;
    std::uint32_t source_order_ = 0;
    std::optional<PageName> named_page_;  // the page name the current page was chosen for
    // Pages started in a row by running out of frames without placing anything in between.
    std::uint32_t unplaced_starts_ = 0;
};

// The deferred footnotes as the item that carries them to the next page, without a maximum height there.
FlowablePtr footnote_continuation(flowable::FootnoteList deferred) {
    for (flowable::FootnoteEntry& entry : deferred) entry.area_max_height.reset();
    return std::make_unique<flowable::FootnoteContinuationFlowable>(std::move(deferred));
}

PageBuilder::Side PageBuilder::side_of(flowable::BreakCode code) {
    switch (code) {
        case flowable::BreakCode::Left:
        case flowable::BreakCode::Verso:
            return Side::Left;
        case flowable::BreakCode::Right:
        case flowable::BreakCode::Recto:
            return Side::Right;
        default:
            return Side::None;
    }
}

void PageBuilder::next_page(bool blank) {
    for (FrameState& frame : frames_) draw_carried_footnotes(frame, *canvas_);
    finish_page(*canvas_, page_, draw_count_, timer_, positioned_, frames_.empty() ? nullptr : &frames_[0].rect);
    page_ = saturating_add(page_, 1u);
    const PageTemplate& chosen = templates_->select(page_, blank, named_page_);
    frames_ = start_page(*canvas_, chosen, page_, PageOpening::New, positioned_, draw_count_);
    frame_index_ = 0;
    page_used_ = false;
    flow_used_ = false;
}

void PageBuilder::side_blanks(Side side, std::string_view reason, const Item& item, const std::string& type_name,
                              const flowable::MetaAttributes& owner) {
    // At most one blank page: after it the side is right.
    while ((side == Side::Right && page_ % 2 == 0) || (side == Side::Left && page_ % 2 == 1)) {
        if (page_ == UINT32_MAX) return;
        transition(reason, item, type_name, owner, item.flowable.get(), page_ + 1, 0, 0);
        next_page(false);
    }
}

void PageBuilder::page_change_rules(const Item& item, const flowable::BreakProperties& bp,
                                    const std::string& type_name, const flowable::MetaAttributes& owner) {
    std::optional<PageName> wanted;
    if (bp.page) wanted = make_page_name(bp.page_name.view());
    if (wanted != named_page_) {
        named_page_ = std::move(wanted);
        if (frame_index_ != 0 || page_used_) {
            transition("named_page_transition", item, type_name, owner, item.flowable.get(), saturating_add(page_, 1u),
                       frame_index_, 0);
            next_page(false);
        } else {
            // Nothing is on the page yet: it opens again with the template of the new name.
            const PageTemplate& chosen = templates_->select(page_, false, named_page_);
            frames_ = start_page(*canvas_, chosen, page_, PageOpening::Restart, positioned_, draw_count_);
            frame_index_ = 0;
        }
    }
    if (item.carried || !flowable::is_forced_break(bp.break_before)) return;
    const Side side = side_of(bp.break_before);
    const bool fresh = frame_index_ == 0 && !flow_used_;
    const bool wrong_side = (side == Side::Right && page_ % 2 == 0) || (side == Side::Left && page_ % 2 == 1);
    if (fresh && !wrong_side) return;
    transition("break_before_page", item, type_name, owner, item.flowable.get(), saturating_add(page_, 1u),
               frame_index_, 0);
    next_page((side == Side::Right && page_ % 2 == 1) || (side == Side::Left && page_ % 2 == 0));
    side_blanks(side, "break_before_side_blank", item, type_name, owner);
}

void PageBuilder::report_loss(const PlacementDecision& decision, std::size_t drawn_from, std::size_t losses_before,
                              const Rect& frame,
                              const std::string& type_name, const flowable::MetaAttributes& owner) {
    if (decision.outcome == PlacementOutcome::NotPlaced) return;
    // The placed box already said what it lost on this page (a flex row that could not be cut): one record.
    if (flowable::layout_loss_count() > losses_before) return;
    std::optional<BeyondFrame> beyond =
        content_beyond_frame(canvas_->commands(), drawn_from, core::pt_add(frame.y, frame.height));
    if (!beyond) return;
    if (beyond->element.empty()) {
        // The placed item's own element, when it has one.
        std::string_view tag, id, classes;
        for (const auto& [key, value] : owner) {
            if (key == core::kOwnerTagKey) tag = value;
            if (key == core::kOwnerIdKey) id = value;
            if (key == core::kOwnerClassesKey) classes = value;
        }
        if (!tag.empty()) beyond->element = flowable::element_label(tag, id, classes);
    }
    if (flowable::layout_losses_collected()) {
        // The render keeps the losses of the layout pass it keeps and writes them once (flowable/layout_losses.h).
        flowable::report_layout_loss(flowable::LayoutLoss{std::string(kContentBeyondPageCode),
                                                          std::move(beyond->element), page_,
                                                          beyond->overflow.thousandths(), type_name});
        return;
    }
    report_content_beyond_page(*tmpl_.debug_log, tmpl_.document_index, page_, beyond->element, type_name,
                               beyond->overflow);
}

void PageBuilder::transition(std::string_view reason, const Item& item, const std::string& type_name,
                             const flowable::MetaAttributes& owner, const flowable::Flowable* next,
                             std::uint32_t to_page, std::uint32_t from_frame, std::uint32_t to_frame) {
    const flowable::MetaAttributes attributed = break_owner(owner, next);
    TransitionEvent event;
    event.document_index = tmpl_.document_index;
    event.from_page = page_;
    event.to_page = to_page;
    event.from_frame = from_frame;
    event.to_frame = to_frame;
    event.reason = reason;
    event.type_name = type_name;
    event.owner = &attributed;
    event.source_order = item.source_order;
    event.segment_index = item.segment_index;
    record_page_break_event(*canvas_, tmpl_.debug_log.get(), event);
}

core::Result<void, PaginationError> PageBuilder::place_item(Item item) {
    for (;;) {
        const std::string type_name(item.flowable->type_name());
        const flowable::MetaAttributes owner = item.flowable->meta_attributes();
        const flowable::BreakProperties bp = item.flowable->break_properties();
        page_change_rules(item, bp, type_name, owner);

        if (frame_index_ >= frames_.size()) {
            transition("frame_exhausted", item, type_name, owner, item.flowable.get(), saturating_add(page_, 1u),
                       frame_index_ == 0 ? 0 : frame_index_ - 1, 0);
            // A remainder keeps the side its break asked for; a whole item moving on never gets a blank page.
            const Side side = item.carried ? side_of(bp.break_before) : Side::None;
            if (!page_used_ && ++unplaced_starts_ >= kMaxUnplacedPageStarts && !frames_.empty()) {
                return PaginationError{PaginationError::Kind::FlowableTooLarge,
                                       unplaceable_message(*item.flowable, frames_.back().rect)};
            }
            next_page((side == Side::Right && page_ % 2 == 1) || (side == Side::Left && page_ % 2 == 0));
            if (frames_.empty()) return PaginationError{PaginationError::Kind::NoPageTemplate, {}};
            side_blanks(side, "fragment_side_blank", item, type_name, owner);
        }

        const auto n = std::uint32_t(frames_.size());
        const std::uint32_t i = frame_index_;
        const bool has_next_frame = i + 1 < n;
        // Nothing else can take the item when this is the last frame of an empty page. The message that says so
        // measures the item, so it is built only once placement has failed, not ahead of every item.
        const bool last_chance = !has_next_frame && !page_used_;

        const bool used_before = page_used_;
        // The last item of the story opens no page after itself unless the item says it must.
        const bool marker = item.flowable->is_running_element_marker();
        const bool forced_after = flowable::is_forced_break(bp.break_after);
        const bool forces_after = forced_after && item.flowable->forces_break_after();
        const std::size_t drawn_from = canvas_->commands().size();
        const std::size_t losses_before = flowable::layout_loss_count();
        const Rect frame_rect = frames_[i].rect;
        // The placement only compares the item's height with the room: a long rest may answer with a height cut
        // short at the page's foot (flowable/bounded_measure.h) instead of laying out everything still to come.
        bool measured_short = false;
        PlacementDecision decision = [&] {
            const flowable::BoundedMeasureScope bounded(*item.flowable);
            PlacementDecision made = decide_flowable_placement(frames_[i], std::move(item.flowable), *canvas_);
            measured_short = bounded.answered_short();
            return made;
        }();
        if (tmpl_.debug_log) report_loss(decision, drawn_from, losses_before, frame_rect, type_name, owner);
        flowable::FootnoteList deferred = std::move(frames_[i].deferred_footnotes);
        frames_[i].deferred_footnotes.clear();

        LayoutEvent event;
        event.source_order = item.source_order;
        event.segment_index = item.segment_index;
        event.type_name = type_name;
        event.owner = &owner;
        event.frame_index = i;
        event.is_last_frame = !has_next_frame;
        event.placed_on_page_before = used_before;
        const std::uint32_t move_page = has_next_frame ? page_ : saturating_add(page_, 1u);
        const std::uint32_t move_frame = has_next_frame ? i + 1 : 0;

        switch (decision.outcome) {
            case PlacementOutcome::Placed: {
                record_pagination_event(*canvas_, event, decision.trace);
                draw_count_ = saturating_add(draw_count_, 1u);
                page_used_ = true;
                flow_used_ = flow_used_ || !marker;
                unplaced_starts_ = 0;
                if (!deferred.empty()) queue_.push_front(footnote_continuation(std::move(deferred)));
                // The last item of the story opens no page after itself unless the item says it must.
                if (!forced_after || (queue_.empty() && !forces_after)) return {};
                transition("break_after_page", item, type_name, owner, nullptr, saturating_add(page_, 1u), i, 0);
                const Side side = side_of(bp.break_after);
                next_page((side == Side::Right && page_ % 2 == 1) || (side == Side::Left && page_ % 2 == 0));
                side_blanks(side, "break_after_side_blank", item, type_name, owner);
                return {};
            }
            case PlacementOutcome::Split:
                record_pagination_event(*canvas_, event, decision.trace);
                transition("flowable_split", item, type_name, owner, decision.handed_back.get(), move_page, i,
                           move_frame);
                draw_count_ = saturating_add(draw_count_, 1u);
                if (!deferred.empty()) {
                    // The deferred footnotes open the next page; the remainder follows them as a new item.
                    queue_.push_front(std::move(decision.handed_back));
                    queue_.push_front(footnote_continuation(std::move(deferred)));
                    page_used_ = true;
                    flow_used_ = true;
                    unplaced_starts_ = 0;
                    return {};
                }
                if (!measured_short) {
                    // What the item still holds at this width: its extent, and the overflow a fixed-height box at
                    // its start carries on (that box keeps its height from page to page while its content runs on).
                    // A height cut short says only that the item is taller than the room (a box of plain flow,
                    // whose every split places something): it is left out of the comparison.
                    const Pt left = core::pt_add(decision.trace.extent_h, decision.trace.leading_overflow);
                    const auto [before, first_at_width] =
                        item.offered.try_emplace(frame_rect.width.thousandths(), left);
                    if (!first_at_width && left >= before->second) {
                        if (++item.stalled_splits >= kMaxUnplacedPageStarts) {
                            return PaginationError{PaginationError::Kind::FlowableTooLarge,
                                                   unplaceable_message(*decision.handed_back, frames_[i].rect)};
                        }
                    } else if (!first_at_width) {
                        item.stalled_splits = 0;
                    }
                    before->second = left;
                }
                item.flowable = std::move(decision.handed_back);
                item.carried = true;
                page_used_ = true;
                flow_used_ = true;
                unplaced_starts_ = 0;
                item.segment_index = saturating_add(item.segment_index, 1u);
                frame_index_ = i + 1;
                continue;
            case PlacementOutcome::NotPlaced:
                event.overflow_severity = has_next_frame ? "frame_advance"
                                          : page_used_   ? "page_advance"
                                                         : "fatal_unplaceable";
                record_pagination_event(*canvas_, event, decision.trace);
                transition("frame_overflow", item, type_name, owner, decision.handed_back.get(), move_page, i,
                           move_frame);
                item.flowable = std::move(decision.handed_back);
                if (last_chance) {
                    return PaginationError{PaginationError::Kind::FlowableTooLarge,
                                           unplaceable_message(*item.flowable, frame_rect)};
                }
                frame_index_ = i + 1;
                continue;
        }
    }
}

core::Result<PageBuildResult, PaginationError> PageBuilder::run() {
    if (tmpl_.page_templates.empty()) return PaginationError{PaginationError::Kind::NoPageTemplate, {}};
    queue_ = partition_story(std::move(tmpl_.story), positioned_);
    tmpl_.story.clear();

    templates_.emplace(tmpl_.page_templates);
    const PageTemplate& first = templates_->first_page();
    canvas_.emplace(first.size.width, first.size.height);
    // Every page is kept until the document is written: packed, a text page takes a fraction of its list.
    canvas_->set_pack_finished_pages(true);
    timer_.started = std::chrono::steady_clock::now();
    frames_ = start_page(*canvas_, first, 1, PageOpening::First, positioned_, draw_count_);

    while (!queue_.empty()) {
        Item item{std::move(queue_.front()), source_order_, 0, false, {}, 0};
        queue_.pop_front();
        if (source_order_ != UINT32_MAX) ++source_order_;
        auto placed = place_item(std::move(item));
        if (!placed.ok()) return std::move(placed.error());
    }

    for (FrameState& frame : frames_) draw_carried_footnotes(frame, *canvas_);
    if (!canvas_->commands().empty() || canvas_->pages().empty()) {
        finish_page(*canvas_, page_, draw_count_, timer_, positioned_, frames_.empty() ? nullptr : &frames_[0].rect);
    }
    core::Document document = std::move(*canvas_).into_document();
    canvas_.reset();
    flowable::release_retained_inline_layouts();
    flowable::release_drawn_glyph_memo();
    // Each page keeps the values of the names its template's margin boxes show, the first template of a name
    // serving the page as in decorate_pages: every page keeping every name set so far is pages times names.
    ShownNamesByTemplate shown;
    if (tmpl_.running_names == nullptr || !tmpl_.running_names->empty()) {
        shown.reserve(tmpl_.page_templates.size());
        for (const PageTemplate& t : tmpl_.page_templates) shown.emplace(t.name, t.shown_names.get());
    }
    std::vector<PageRunningContent> running =
        collect_running_elements_and_strings(document.pages, tmpl_.running_names.get(), &shown);
    return PageBuildResult{std::move(document), std::move(running), timer_.layout_milliseconds,
                           std::move(timer_.stats)};
}

}  // namespace

std::string unplaceable_message(const Flowable& flowable, const Rect& frame) {
    const Size size = flowable.wrap(frame.width, frame.height);
    const flowable::BreakProperties bp = flowable.break_properties();
    std::string out(flowable.type_name());
    out += " size=";
    append_length(out, size.width);
    out += 'x';
    append_length(out, size.height);
    out += "pt frame=";
    append_length(out, frame.width);
    out += 'x';
    append_length(out, frame.height);
    out += "pt break_inside=";
    out += break_inside_name(bp.break_inside);
    out += " break_before=";
    out += break_name(bp.break_before);
    out += " break_after=";
    out += break_name(bp.break_after);
    return out;
}

core::Result<PageBuildResult, PaginationError> build_pages(DocTemplate tmpl) {
    PageBuilder builder(std::move(tmpl));
    return builder.run();
}

void finish_page(Canvas& canvas, std::uint32_t page, std::uint32_t& draw_count, PageTimer& timer,
                 const PositionedLists& positioned, const Rect* page_area) {
    if (canvas.commands().empty() && positioned.fixed_above.empty() &&
        !(page == 1 && !positioned.absolute_above.empty())) {
        return;
    }
    if (page == 1) draw_positioned(canvas, positioned.absolute_above, draw_count, page_area);
    draw_fixed(canvas, positioned.fixed_above, draw_count, page_area);
    if (canvas.commands().empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - timer.started).count();
    timer.layout_milliseconds += ms;
    const std::size_t count = canvas.commands().size();
    timer.stats.push_back(PageStat{ms, page, std::uint32_t(std::min<std::size_t>(count, UINT32_MAX)), draw_count});
    canvas.end_page();
    draw_count = 0;
    timer.started = now;
}

void decorate_pages(core::Document& document, const std::vector<PageTemplate>& templates,
                    const std::vector<PageRunningContent>& running, std::vector<PageStat>& stats) {
    if (templates.empty()) return;
    // The page counter only feeds the decorators: without one, no page changes and none is unpacked to find out.
    if (std::none_of(templates.begin(), templates.end(), [](const PageTemplate& t) { return bool(t.page_decorator); }))
        return;
    std::int32_t counter = 0;
    const auto page_count = std::uint32_t(std::min<std::size_t>(document.pages.size(), UINT32_MAX));
    // Each page names its template; the first template of a name serves it (a page per listed page number makes
    // a search per page quadratic).
    std::unordered_map<std::string_view, const PageTemplate*> by_name;
    by_name.reserve(templates.size());
    for (const PageTemplate& t : templates) by_name.emplace(t.name, &t);
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        core::Page& page = document.pages[i];
        // A packed page is read and changed unpacked, then packed again.
        const bool packed = page.packed.has_value();
        core::unpack_page(page);
        struct Repack {
            core::Page& page;
            bool packed;
            ~Repack() {
                if (packed) core::pack_page(page);
            }
        } repack{page, packed};
        const PageTemplate* tmpl = &templates.front();
        if (const std::string* name = page_template_name(page)) {
            if (const auto found = by_name.find(*name); found != by_name.end()) tmpl = found->second;
        }
        if (tmpl->counter_reset) {
            counter = *tmpl->counter_reset;
            if (tmpl->counter_increment) counter = saturating_add(counter, *tmpl->counter_increment);
        } else {
            counter = saturating_add(counter, tmpl->counter_increment.value_or(1));
        }
        if (!tmpl->page_decorator) continue;

        Canvas decoration(tmpl->size.width, tmpl->size.height);
        PageContext context;
        if (i < running.size()) context.running_content = running[i];
        context.page_index = std::uint32_t(std::min<std::size_t>(i + 1, UINT32_MAX));
        context.page_count = page_count;
        context.page_number = counter;
        context.name = tmpl->name;
        (*tmpl->page_decorator)(decoration, context);
        core::Document decorated = std::move(decoration).finish();
        core::CommandList added = std::move(decorated.pages.back().commands);

        core::CommandList combined;
        combined.reserve(page.commands.size() + added.size() + 4);
        combined.push_back(core::DrawCommand(core::cmd::SaveState{}));
        std::move(page.commands.begin(), page.commands.end(), std::back_inserter(combined));
        combined.push_back(core::DrawCommand(core::cmd::RestoreState{}));
        combined.push_back(core::DrawCommand(core::cmd::SaveState{}));
        const std::size_t added_count = added.size();
        std::move(added.begin(), added.end(), std::back_inserter(combined));
        combined.push_back(core::DrawCommand(core::cmd::RestoreState{}));
        page.commands = std::move(combined);
        if (i < stats.size()) {
            const std::uint64_t grown = std::uint64_t(stats[i].command_count) + added_count + 4;
            stats[i].command_count = std::uint32_t(std::min<std::uint64_t>(grown, UINT32_MAX));
        }
    }
}

}  // namespace quirewell::paginate
