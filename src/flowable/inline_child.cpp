/*
 * Draws one child of a line while a thread-local slot holds that line's extent. A scope object
 * sets the slot around the draw, so code running inside the child can read it without a parameter.
 */
#include "flowable/inline_child.h"

namespace quirewell::flowable {

namespace {

thread_local std::optional<Pt> t_inline_line_extent;

// Restores the remembered extent when the draw returns or unwinds.
class LineExtentScope {
public:
    // The old value is saved before the body overwrites it: inside an extent of 300, a nested draw
    // at 80 ends by restoring 300.
    explicit LineExtentScope(Pt extent) : saved_(t_inline_line_extent) { t_inline_line_extent = extent; }
    ~LineExtentScope() { t_inline_line_extent = saved_; }
    LineExtentScope(const LineExtentScope&) = delete;
    LineExtentScope& operator=(const LineExtentScope&) = delete;

private:
    std::optional<Pt> saved_;
};

}  // namespace

std::optional<Pt> current_inline_line_extent() { return t_inline_line_extent; }

void draw_inline_child(const Flowable& child, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin,
                       Pt line_extent) {
    const LineExtentScope scope(core::pt_max(line_extent, Pt{}));
    if (child.is_leader()) {
        child.draw_in_box(canvas, x, y, avail_w, avail_h, origin);
    } else {
        child.draw(canvas, x, y, avail_w, avail_h);
    }
}

}  // namespace quirewell::flowable
