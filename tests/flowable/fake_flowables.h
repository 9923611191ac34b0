#pragma once

// Small flowables for the tests: a kind that keeps every shared default, and a box with chosen answers that
// records each draw as a Meta command, so a test can read back what was drawn where.

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable::testing {

inline Pt pts(double points) { return core::pt_from_f64(points); }
inline Pt milli(std::int64_t m) { return core::pt_from_milli(m); }

// Only the operations every kind must supply.
class BareKind final : public FlowableKind<BareKind> {
public:
    static constexpr std::string_view kTypeName = "test::BareKind";
};

// The Meta value a FakeBox draw records: "x y w h" in thousandths of a point.
inline std::string draw_record(Pt x, Pt y, Pt w, Pt h) {
    std::string out;
    for (const Pt v : {x, y, w, h}) {
        if (!out.empty()) out += ' ';
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v.thousandths()).ptr;
        out.append(buffer, end);
    }
    return out;
}

// A box of a fixed size (or, with `fill_width`, of the available width) with an optional natural width and
// first baseline. Its draw records Meta {name, draw_record(x, y, avail_w, avail_h)}. With `split_at` set it
// splits into a box of that height and a box of the rest, when avail_h is at least `split_at`.
class FakeBox final : public FlowableKind<FakeBox> {
public:
    static constexpr std::string_view kTypeName = "test::FakeBox";

    std::string name = "box";
    Size size;
    bool fill_width = false;
    OptionalPt natural;
    OptionalPt baseline;
    OptionalPt split_at;

    static std::unique_ptr<FakeBox> make(std::string name, Pt width, Pt height, OptionalPt baseline = std::nullopt) {
        auto box = std::make_unique<FakeBox>();
        box->name = std::move(name);
        box->size = Size{width, height};
        box->baseline = baseline;
        return box;
    }

    Size wrap(Pt avail_w, Pt avail_h) const override {
        return Size{fill_width ? avail_w : size.width, size.height};
    }
    SplitResult split(Pt avail_w, Pt avail_h) const override {
        if (!split_at || avail_h < *split_at) return std::nullopt;
        auto fits = std::make_unique<FakeBox>(*this);
        fits->size.height = *split_at;
        fits->split_at.reset();
        fits->name = name + ".1";
        auto rest = std::make_unique<FakeBox>(*this);
        rest->size.height = size.height - *split_at;
        rest->split_at.reset();
        rest->name = name + ".2";
        return SplitParts{std::move(fits), std::move(rest)};
    }
    OptionalPt natural_width() const override { return natural; }
    OptionalPt first_baseline(Pt avail_w) const override { return baseline; }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        canvas.meta(name, draw_record(x, y, avail_w, avail_h));
    }
};

// The Meta commands of a canvas as "key: value" lines.
inline std::vector<std::string> meta_lines(const Canvas& canvas) {
    std::vector<std::string> lines;
    for (const core::DrawCommand& command : canvas.commands()) {
        if (const auto* meta = command.get_if<core::cmd::Meta>()) lines.push_back(meta->key + ": " + meta->value);
    }
    return lines;
}

}  // namespace quirewell::flowable::testing
