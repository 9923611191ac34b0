/*
 * Keeps a per-thread list of content that falls below the foot of its page area. A LayoutLossScope
 * points the thread's collector at the caller's vector and puts the former one back when it ends,
 * so the vector must stay alive until then. Reports append to that vector and do nothing while
 * there is none. For a cut-off box, the canvas's container stack supplies the page area whose foot
 * the box's lowest edge is measured against.
 */
#include "flowable/layout_losses.h"

#include <algorithm>

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

namespace {
thread_local std::vector<LayoutLoss>* t_losses = nullptr;
}  // namespace

LayoutLossScope::LayoutLossScope(std::vector<LayoutLoss>* out) : previous_(t_losses) { t_losses = out; }
LayoutLossScope::~LayoutLossScope() { t_losses = previous_; }

std::string element_label(std::string_view tag, std::string_view id, std::string_view classes) {
    std::string label(tag);
    if (!id.empty()) {
        label += '#';
        label += id.substr(0, 64);
        return label;
    }
    const std::size_t start = classes.find_first_not_of(" \t\n\f\r");
    if (start != std::string_view::npos) {
        const std::size_t end = classes.find_first_of(" \t\n\f\r", start);
        // Only the first class is used: for "  note wide" start is 2 and end is 6, which gives
        // ".note". Without whitespace after it, the class runs to the end of the string.
        label += '.';
        label += classes.substr(start, std::min<std::size_t>(end == std::string_view::npos ? classes.size() - start
                                                                                          : end - start, 64));
    }
    return label;
}

bool layout_losses_collected() { return t_losses != nullptr; }

std::size_t layout_loss_count() { return t_losses != nullptr ? t_losses->size() : 0; }

void report_layout_loss(LayoutLoss loss) {
    if (t_losses != nullptr) t_losses->push_back(std::move(loss));
}

std::optional<Rect> page_area_rect(const Canvas& canvas) {
    // Searched from the back, so that with nested page areas the last one pushed wins.
    for (auto it = canvas.container_stack_b.rbegin(); it != canvas.container_stack_b.rend(); ++it) {
        if (const auto* area = dynamic_cast<const PageAreaRecord*>(it->get())) return area->rect;
    }
    return std::nullopt;
}

std::optional<Pt> page_area_bottom(const Canvas& canvas) {
    const std::optional<Rect> area = page_area_rect(canvas);
    if (!area) return std::nullopt;
    return core::pt_add(area->y, area->height);
}

void report_cut_off_content(const Canvas& canvas, std::string_view code, const std::string* element, Pt bottom) {
    if (t_losses == nullptr) return;
    const std::optional<Pt> foot = page_area_bottom(canvas);
    if (!foot) return;
    const std::int64_t below = core::pt_sub(bottom, *foot).thousandths();
    // Exactly 500 thousandths still counts as inside; 501 is the smallest overhang recorded.
    if (below <= 500) return;
    // With two pages in pages() the record says page 3; the cap keeps the narrowing to 32 bits
    // from wrapping.
    const std::uint32_t page = std::uint32_t(std::min<std::size_t>(canvas.pages().size() + 1, UINT32_MAX));
    // One record per box and page: a box drawn twice in a row on a page loses its content once.
    if (!t_losses->empty()) {
        // Only the newest record is compared, and not its distance: a repeat keeps the first
        // overhang, and a different loss in between lets the same box be recorded again.
        const LayoutLoss& last = t_losses->back();
        if (last.page == page && last.code == code && last.element == (element ? *element : std::string())) return;
    }
    t_losses->push_back(LayoutLoss{std::string(code), element ? *element : std::string(), page, below, {}});
}

}  // namespace quirewell::flowable
