/*
 * Turns recorded drawing commands into short text lines, so a test can compare a painter's output
 * as plain strings: paint_texts walks a canvas's commands in order and paint_text words them one
 * at a time.
 */
#pragma once

// The command text of the box painters' tests: command_text's path and line forms plus the colour, rectangle,
// clip, opacity and form commands the border painters record.

#include <string>
#include <vector>

#include "command_text.h"
#include "core/debug_text.h"

namespace quirewell::testing_text {

inline std::string colour_text(const core::Color& c) {
    // Adding 0.5 before the cut to int rounds a channel to the nearest step: 0.5 becomes 127.5 +
    // 0.5 = 128. Nothing is clamped, so 1.5 prints as 383.
    auto byte = [](float v) { return std::to_string(int(v * 255.0f + 0.5f)); };
    return byte(c.r) + "," + byte(c.g) + "," + byte(c.b);
}

inline std::string paint_text(const core::DrawCommand& c) {
    namespace cmd = core::cmd;
    auto p = [](core::Pt v) { return " " + pt_text(v); };
    if (const auto* m = c.get_if<cmd::SetFillColor>()) return "SetFillColor " + colour_text(m->color);
    if (const auto* m = c.get_if<cmd::SetStrokeColor>()) return "SetStrokeColor " + colour_text(m->color);
    if (const auto* m = c.get_if<cmd::DrawRect>()) return "DrawRect" + p(m->x) + p(m->y) + p(m->width) + p(m->height);
    if (const auto* m = c.get_if<cmd::ClipRect>()) return "ClipRect" + p(m->x) + p(m->y) + p(m->width) + p(m->height);
    // Only the fill value is printed here, while command_text words the same command with two
    // numbers.
    if (const auto* m = c.get_if<cmd::SetOpacity>()) return "SetOpacity " + core::debug_text_f32(m->fill);
    if (c.get_if<cmd::FillEvenOdd>()) return "FillEvenOdd";
    if (const auto* m = c.get_if<cmd::DefineIsolatedForm>())
        return "DefineIsolatedForm " + m->resource_id + p(m->width) + p(m->height);
    if (const auto* m = c.get_if<cmd::DrawForm>())
        return "DrawForm " + m->resource_id + p(m->x) + p(m->y) + p(m->width) + p(m->height);
    return command_text(c);
}

// A start at or past the end gives an empty list.
inline std::vector<std::string> paint_texts(const core::Canvas& canvas, std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < canvas.commands().size(); ++i) out.push_back(paint_text(canvas.commands()[i]));
    return out;
}

}  // namespace quirewell::testing_text
