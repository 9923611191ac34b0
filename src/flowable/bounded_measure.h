#pragma once

// A measure that stops at the page's foot. Pagination offers a long box's rest a frame and asks its size first;
// all it does with the answer is compare it with the room. A rest that meets a width it keeps no layout for
// (named pages of more margins than it keeps layouts for, in turn) would lay out every child still to come on
// every page to answer exactly. A caller that only compares may ask for an answer cut short instead: the box
// lays its children out until it is known to be taller than the room (plus its bottom margin and the split's
// tolerance), what the children still to come may take back with their negative margins counted, and answers
// that lower bound of its height, keeping the layout of those children for the split that follows. A box
// answers in full wherever the whole height is needed: a box that avoids breaks inside, has a fixed, minimum or
// maximum height, paints anything whose look inside a fragment depends on its whole height (images, gradients,
// shadows, rounded corners, dotted, dashed and 3D borders, clips; a background colour and solid or double
// borders do not), holds out-of-flow children, a negative margin in percent or calc() inside a box that may be
// wider than its parent, or a kind of box whose height is not known to be at least its margins (anything but
// block boxes, runs of lines, list items, tables, images and SVG drawings).

#include <optional>

#include "core/pt.h"

namespace quirewell::flowable {

class Flowable;
class ContainerFlowable;

// While one is alive on this thread, the next wrap of `target`'s block container (`target` itself, or the
// container inside its metadata wrappers) may answer with a height cut short: a lower bound of its height that
// exceeds `stop` when given, else the wrap's available height plus the box's bottom margin and 1.5 pt. Only
// that one wrap: the request is taken by it. Scopes nest; each restores the one around it.
class BoundedMeasureScope {
public:
    explicit BoundedMeasureScope(const Flowable& target, std::optional<core::Pt> stop = std::nullopt);
    ~BoundedMeasureScope();
    BoundedMeasureScope(const BoundedMeasureScope&) = delete;
    BoundedMeasureScope& operator=(const BoundedMeasureScope&) = delete;
    // Whether the wrap answered with a height cut short.
    bool answered_short() const;

private:
    const ContainerFlowable* previous_target_;
    std::optional<core::Pt> previous_stop_;
    bool previous_answered_;
};

}  // namespace quirewell::flowable
