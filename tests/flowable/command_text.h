/*
 * Turns recorded canvas commands into strings that a test can compare line by line. commands_text
 * walks a canvas and hands each command to command_text, which finds its kind and formats the
 * fields through pt_text for lengths and float_text for opacities. The functions hold no state, so
 * equal commands give equal text.
 */
#pragma once

// A compact text form of path and line-setting commands, so tests compare whole command sequences with tables of
// expected lines ("MoveTo 10 20", "SetDash [0.015 3] 0"). Commands these tests do not meet print their index.

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "core/pt.h"

namespace quirewell::testing_text {

inline std::string pt_text(core::Pt v) {
    std::int64_t m = v.thousandths();
    // The sign is taken before the division: -500 thousandths has a whole part of 0, which would
    // lose it.
    std::string s = m < 0 ? "-" : "";
    if (m < 0) m = -m;
    s += std::to_string(m / 1000);
    if (m % 1000 != 0) {
        // Adding 1000 and dropping the first digit keeps leading zeros: 1050 leaves 50, then
        // "1050", "050" and, once trimmed, "05", giving "1.05". The remainder is not zero here, so
        // the trimming stops at a nonzero digit.
        std::string frac = std::to_string(1000 + m % 1000).substr(1);
        while (frac.back() == '0') frac.pop_back();
        s += "." + frac;
    }
    return s;
}

inline std::string float_text(float v) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same float (0.1f gives "0.1") and
    // no terminating null, so the string is built up to the returned end.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

inline std::string command_text(const core::DrawCommand& c) {
    namespace cmd = core::cmd;
    auto p = [](core::Pt v) { return " " + pt_text(v); };
    if (const auto* m = c.get_if<cmd::MoveTo>()) return "MoveTo" + p(m->x) + p(m->y);
    if (const auto* m = c.get_if<cmd::LineTo>()) return "LineTo" + p(m->x) + p(m->y);
    if (const auto* m = c.get_if<cmd::CurveTo>())
        return "CurveTo" + p(m->x1) + p(m->y1) + p(m->x2) + p(m->y2) + p(m->x) + p(m->y);
    if (c.get_if<cmd::ClosePath>()) return "ClosePath";
    if (c.get_if<cmd::Stroke>()) return "Stroke";
    if (c.get_if<cmd::Fill>()) return "Fill";
    if (c.get_if<cmd::SaveState>()) return "SaveState";
    if (c.get_if<cmd::RestoreState>()) return "RestoreState";
    if (const auto* m = c.get_if<cmd::SetLineWidth>()) return "SetLineWidth" + p(m->width);
    if (const auto* m = c.get_if<cmd::SetLineCap>()) return "SetLineCap " + std::to_string(m->cap);
    if (const auto* m = c.get_if<cmd::SetDash>()) {
        std::string s = "SetDash [";
        // An empty pattern prints as "[]", with the phase still after it.
        for (std::size_t i = 0; i < m->pattern.size(); ++i) s += (i ? " " : "") + pt_text(m->pattern[i]);
        return s + "]" + p(m->phase);
    }
    if (const auto* m = c.get_if<cmd::DrawRect>()) return "DrawRect" + p(m->x) + p(m->y) + p(m->width) + p(m->height);
    if (const auto* m = c.get_if<cmd::ClipRect>()) return "ClipRect" + p(m->x) + p(m->y) + p(m->width) + p(m->height);
    if (const auto* m = c.get_if<cmd::BeginTag>()) return "BeginTag " + m->role.str();
    if (c.get_if<cmd::EndTag>()) return "EndTag";
    // Colour commands print no components, so a comparison of this text cannot tell two colours
    // apart.
    if (c.get_if<cmd::SetFillColor>()) return "SetFillColor";
    if (c.get_if<cmd::SetStrokeColor>()) return "SetStrokeColor";
    if (const auto* m = c.get_if<cmd::SetFontSize>()) return "SetFontSize" + p(m->size);
    if (const auto* m = c.get_if<cmd::SetOpacity>()) return "SetOpacity " + float_text(m->fill) + " " + float_text(m->stroke);
    if (const auto* m = c.get_if<cmd::ClipPath>()) return std::string("ClipPath ") + (m->evenodd ? "evenodd" : "nonzero");
    return "#" + std::to_string(c.index());
}

// Passing an earlier command count as `from` leaves out what was drawn before it; a value at or
// past the end gives an empty list.
inline std::vector<std::string> commands_text(const core::Canvas& canvas, std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < canvas.commands().size(); ++i) out.push_back(command_text(canvas.commands()[i]));
    return out;
}

}  // namespace quirewell::testing_text
