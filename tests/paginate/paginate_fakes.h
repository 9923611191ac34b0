#pragma once

// Flowables of fixed size for the pagination tests: each records its draw as a Meta command
// {name, "x y w h"} in thousandths, and may be positioned, replaced, splittable or avoid breaks inside.

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "flowable/flowable_kind.h"

namespace quirewell::paginate::testing {

using core::Pt;
using core::Size;
using flowable::FlowableKind;

inline Pt pts(double points) { return core::pt_from_f64(points); }

inline std::string milli_text(std::initializer_list<Pt> values) {
    std::string out;
    for (const Pt v : values) {
        if (!out.empty()) out += ' ';
        char buffer[24];
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.thousandths()).ptr);
    }
    return out;
}

class Block final : public FlowableKind<Block> {
public:
    static constexpr std::string_view kTypeName = "test::Block";

    std::string name = "block";
    Size size;
    bool replaced = false;
    bool fixed = false;
    bool out_of_flow = false;
    std::int32_t z = 0;
    // Splittable into pieces of at most this height (lines of `line` height): the first part takes as many
    // whole lines as fit.
    std::optional<Pt> line;
    // The first part of a split comes out this much taller than the lines it takes (content that cannot be cut
    // as small as asked).
    Pt overshoot;
    flowable::BreakProperties breaks;
    flowable::MetaAttributes meta;
    flowable::OptionalPtPair extents;  // box_extents: the top and bottom margins inside `size`
    std::shared_ptr<int> wraps = std::make_shared<int>(0);

    static std::unique_ptr<Block> make(std::string name, double w, double h) {
        auto b = std::make_unique<Block>();
        b->name = std::move(name);
        b->size = Size{pts(w), pts(h)};
        return b;
    }

    Size wrap(Pt avail_w, Pt avail_h) const override {
        ++*wraps;
        return size;
    }
    flowable::OptionalPtPair box_extents(Pt) const override { return extents; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    flowable::SplitResult split(Pt avail_w, Pt avail_h) const override {
        if (!line || *line <= Pt{}) return std::nullopt;
        std::int64_t lines = 0;
        Pt used;
        while (used + *line <= avail_h && used + *line < size.height) {
            used += *line;
            ++lines;
        }
        if (lines == 0) return std::nullopt;
        auto fits = std::make_unique<Block>(*this);
        fits->size.height = used + overshoot;
        fits->line.reset();
        auto rest = std::make_unique<Block>(*this);
        rest->size.height = size.height - used;
        rest->name = name + "'";
        return flowable::SplitParts{std::move(fits), std::move(rest)};
    }
    bool is_replaced() const override { return replaced; }
    bool is_fixed_position() const override { return fixed; }
    bool is_out_of_flow() const override { return out_of_flow; }
    std::int32_t z_index() const override { return z; }
    flowable::BreakProperties break_properties() const override { return breaks; }
    flowable::MetaAttributes meta_attributes() const override { return meta; }
    void draw(core::Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.meta(name, milli_text({x, y, w, h}));
    }
};

// The Meta and PageFact commands of a command list as "key: value" lines, optionally only those whose key starts
// with `prefix`.
inline std::vector<std::string> meta_lines(const core::CommandList& commands, std::string_view prefix = {}) {
    std::vector<std::string> lines;
    for (const core::DrawCommand& command : commands) {
        if (const auto marker = core::marker_text(command)) {
            if (marker->key.starts_with(prefix)) lines.push_back(marker->key + ": " + marker->value);
        }
    }
    return lines;
}

}  // namespace quirewell::paginate::testing
