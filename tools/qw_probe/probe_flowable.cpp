// Flowable units for the model tests: the leader fill and the list-item placement, driven line by line so that
// pytest can compare thousands of generated cases with an exact model of the arithmetic.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flowable/leader_flowable.h"
#include "flowable/list_item_flowable.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace fl = quirewell::flowable;
using core::Pt;

// A length in thousandths of a point, or "-" for absent.
bool read_milli(std::string_view word, std::optional<Pt>& out) {
    if (word == "-") {
        out.reset();
        return true;
    }
    std::int64_t m = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), m);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    out = core::pt_from_milli(m);
    return true;
}

std::string milli(std::optional<Pt> p) { return p ? std::to_string(p->thousandths()) : "-"; }

// A marker or body of a fixed size (the body as wide as it is given) with an optional natural width and baseline.
class FixedBox final : public fl::FlowableKind<FixedBox> {
public:
    static constexpr std::string_view kTypeName = "qw-probe::FixedBox";
    Pt width;
    Pt height;
    bool fill_width = false;
    fl::OptionalPt natural;
    fl::OptionalPt baseline;
    fl::Size wrap(Pt avail_w, Pt avail_h) const override { return {fill_width ? avail_w : width, height}; }
    fl::OptionalPt natural_width() const override { return natural; }
    fl::OptionalPt first_baseline(Pt avail_w) const override { return baseline; }
};

// "x w origin u" -> "count start width".
std::string leader_line(const std::vector<std::string_view>& w) {
    std::optional<Pt> v[4];
    if (w.size() != 4) return "error";
    for (int i = 0; i < 4; ++i) {
        if (!read_milli(w[std::size_t(i)], v[i]) || !v[i]) return "error";
    }
    const fl::LeaderFill fill = fl::leader_fill(*v[0], *v[1], *v[2], *v[3]);
    return std::to_string(fill.count) + " " + milli(fill.start) + " " + milli(fill.width);
}

// "avail_w budget mw mh mb bb bh natural line_height gap inside" (lengths in thousandths, "-" absent, inside 0/1)
// -> "marker_width body_width marker_offset body_offset height first_baseline".
std::string list_item_line(const std::vector<std::string_view>& w) {
    if (w.size() != 11 || (w[10] != "0" && w[10] != "1")) return "error";
    std::optional<Pt> v[10];
    for (int i = 0; i < 10; ++i) {
        if (!read_milli(w[std::size_t(i)], v[i])) return "error";
    }
    for (const int required : {0, 1, 2, 3, 6, 9}) {
        if (!v[required]) return "error";
    }
    auto marker = std::make_unique<FixedBox>();
    marker->width = *v[2];
    marker->height = *v[3];
    marker->baseline = v[4];
    marker->natural = v[7];
    auto body = std::make_unique<FixedBox>();
    body->fill_width = true;
    body->height = *v[6];
    body->baseline = v[5];
    const fl::ListItemFlowable item(v[8], fl::BreakProperties{}, std::move(marker), std::move(body), *v[9],
                                    w[10] == "1" ? fl::ListItemFlowable::MarkerPosition::Inside
                                                 : fl::ListItemFlowable::MarkerPosition::Outside);
    const fl::ListItemPlacement p = item.place(*v[0], *v[1]);
    return milli(p.marker_width) + " " + milli(p.body_width) + " " + milli(p.marker_offset) + " " +
           milli(p.body_offset) + " " + milli(p.height) + " " + milli(p.first_baseline);
}

int run_leader_fill(quirewell::probe::Args args) { return quirewell::probe::map_lines(args, leader_line); }
int run_list_item_place(quirewell::probe::Args args) { return quirewell::probe::map_lines(args, list_item_line); }

}  // namespace

QW_PROBE_COMMAND("leader-fill", "leader-fill [FILE|-]   lines 'x w origin u' (thousandths) -> 'count start width'",
                 run_leader_fill);
QW_PROBE_COMMAND("list-item-place",
                 "list-item-place [FILE|-]   lines 'avail_w budget mw mh mb bb bh natural line_height gap inside' "
                 "(thousandths, '-' absent) -> 'mw bw marker_offset body_offset height baseline'",
                 run_list_item_place);
