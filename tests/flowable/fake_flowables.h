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
#include "flowable/leader_flowable.h"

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
    std::shared_ptr<std::vector<std::string>> calls;  // when set, "name.operation" per wrap, query and draw
    mutable OptionalPt last_wrap_height;               // the avail_h of the latest wrap

    void note(std::string_view operation) const {
        if (calls) calls->push_back(name + "." + std::string(operation));
    }

    static std::unique_ptr<FakeBox> make(std::string name, Pt width, Pt height, OptionalPt baseline = std::nullopt) {
        auto box = std::make_unique<FakeBox>();
        box->name = std::move(name);
        box->size = Size{width, height};
        box->baseline = baseline;
        return box;
    }

    Size wrap(Pt avail_w, Pt avail_h) const override {
        note("wrap");
        last_wrap_height = avail_h;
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
    OptionalPt natural_width() const override {
        note("natural_width");
        return natural;
    }
    OptionalPt first_baseline(Pt avail_w) const override {
        note("first_baseline");
        return baseline;
    }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        note("draw");
        canvas.meta(name, draw_record(x, y, avail_w, avail_h));
    }
};

// The Meta and PageFact commands of a canvas as "key: value" lines.
inline std::vector<std::string> meta_lines(const Canvas& canvas) {
    std::vector<std::string> lines;
    for (const core::DrawCommand& command : canvas.commands()) {
        if (const auto marker = core::marker_text(command)) lines.push_back(marker->key + ": " + marker->value);
    }
    return lines;
}

// The leader paragraph of FakeLeaderText: it keeps its spec, reports fixed metrics, and records its draw as
// Meta {"paragraph", "<text>|x y w h"}.
class FakeParagraph final : public FlowableKind<FakeParagraph> {
public:
    static constexpr std::string_view kTypeName = "test::FakeParagraph";
    LeaderParagraphSpec spec;
    OptionalPt baseline;

    OptionalPt first_baseline(Pt avail_w) const override { return baseline; }
    OptionalPt inline_baseline(Pt avail_w) const override { return pts(8); }
    OptionalPt x_height(Pt avail_w) const override { return pts(5); }
    OptionalPtPair font_ascent_descent(Pt avail_w) const override { return PtPair{pts(9), pts(3)}; }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        canvas.meta("paragraph", spec.text + "|" + draw_record(x, y, avail_w, avail_h));
    }
};

// Text layout for leaders without fonts: every character is `char_width` wide, the line height is the style's,
// the first baseline `baseline`. Counts the paragraphs it builds.
class FakeLeaderText final : public LeaderTextLayout {
public:
    Pt char_width = pts(1);
    OptionalPt baseline = pts(10);
    mutable int paragraphs_built = 0;
    mutable std::vector<LeaderParagraphSpec> specs;

    FlowablePtr build_paragraph(LeaderParagraphSpec spec) const override {
        ++paragraphs_built;
        specs.push_back(spec);
        auto paragraph = std::make_unique<FakeParagraph>();
        paragraph->spec = std::move(spec);
        paragraph->baseline = baseline;
        return paragraph;
    }
    Pt text_run_width(const Flowable& paragraph, std::string_view text) const override {
        return core::pt_mul_div(char_width, std::int32_t(text.size()), 1);
    }
    Pt line_height_for_style(const core::TextStyle& style) const override { return style.line_height; }
};

}  // namespace quirewell::flowable::testing
