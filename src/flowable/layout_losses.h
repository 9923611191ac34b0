#pragma once

// Known losses that only drawing can see: content a box draws below the foot of the page area it is drawn in,
// which the page cuts away (a flex row that could not be cut between pages, for one). The render opens a
// collector for each pagination pass (LayoutLossScope) and, once it knows which pass it keeps, writes that pass's
// losses to its debug log as "jit.known_loss" records. Without a collector nothing is looked for or kept.

#include <cstdint>
#include <string>
#include <vector>

#include <optional>
#include <string_view>

#include "flowable/flowable.h"

namespace quirewell::flowable {

struct LayoutLoss {
    std::string code;          // "FLEX_ROW_CUT_OFF"
    std::string element;       // the element the box was made for, or empty
    std::uint32_t page = 0;    // 1-based page the content was cut off on
    std::int64_t lost_milli = 0;  // how far the content reaches below the page area, in thousandths of a point
    std::string flowable;      // the placed flowable's type name, when pagination saw the loss; else empty
};

// How loss records name an element: "tag#id" (the id cut at 64 bytes), else "tag.first-class" (cut the same), else
// the tag.
std::string element_label(std::string_view tag, std::string_view id, std::string_view classes);

// Makes `out` (may be null) the calling thread's loss collector for the life of the scope; scopes nest.
class LayoutLossScope {
public:
    explicit LayoutLossScope(std::vector<LayoutLoss>* out);
    ~LayoutLossScope();
    LayoutLossScope(const LayoutLossScope&) = delete;
    LayoutLossScope& operator=(const LayoutLossScope&) = delete;

private:
    std::vector<LayoutLoss>* previous_;
};

// Whether the calling thread collects losses (callers skip their checks otherwise).
bool layout_losses_collected();

// How many losses the calling thread's collector holds (0 without one): pagination compares the count before and
// after a placement so that a loss the box reported itself is not reported again for the same placement.
std::size_t layout_loss_count();

// Keeps `loss` in the calling thread's collector; nothing without one.
void report_layout_loss(LayoutLoss loss);

// The foot of the page area `canvas` is drawing into (the innermost one), in the coordinates flowables draw in;
// absent outside a page area.
std::optional<Pt> page_area_bottom(const Canvas& canvas);
// The page area `canvas` is drawing into (the innermost one); absent outside a page area.
std::optional<Rect> page_area_rect(const Canvas& canvas);

// Keeps one loss: `bottom` is the lowest edge the box drew, compared with the page area's foot; nothing when it
// stays inside (within half a point), outside a page area or without a collector.
void report_cut_off_content(const Canvas& canvas, std::string_view code, const std::string* element, Pt bottom);

}  // namespace quirewell::flowable
