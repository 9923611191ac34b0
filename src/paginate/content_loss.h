#pragma once

// Content drawn past the end of its frame is lost below the page: a monolithic box taller than the page, in a
// context that cannot slice it, is placed whole and overflows. Each placement that draws so writes one
// "jit.known_loss" record naming the element and the page, so a caller can tell. Content clipped by a box of its
// own (overflow: hidden) is not counted: the clip hides it on every page. Drawing under a transform or a clip
// path is left alone (its page positions are not known without the matrix).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/canvas_commands.h"
#include "core/diagnostics.h"
#include "core/draw_command.h"
#include "core/pt.h"

namespace quirewell::paginate {

inline constexpr std::string_view kContentBeyondPageCode = "CONTENT_BEYOND_PAGE";
inline constexpr std::string_view kContentBeyondPageCounter = "jit.known_loss.content_beyond_page";

// What of `drawn` (the commands of one placement) reaches past `bottom`, the frame's lower edge, outside any clip
// that ends above it: how far the lowest such drawing reaches, and the innermost element with owner metadata
// around the first one, named "tag#id", else "tag.first-class", else "tag" ("" when none is known).
struct BeyondFrame {
    core::Pt overflow;
    std::string element;
};
std::optional<BeyondFrame> content_beyond_frame(std::span<const core::DrawCommand> drawn, core::Pt bottom);
// The same for the commands of `drawn` from position `from` on.
std::optional<BeyondFrame> content_beyond_frame(const core::CommandStore& drawn, std::size_t from, core::Pt bottom);

// Writes the record and adds 1 to its counter:
// {"type":"jit.known_loss","doc_id":N|null,"code":"CONTENT_BEYOND_PAGE","page":P,"element":"...","flowable":"...",
//  "cut_off_pt":X}, X in points.
void report_content_beyond_page(core::DiagnosticsSink& log, std::optional<std::uint32_t> document_index,
                                std::uint32_t page, std::string_view element, std::string_view flowable_type,
                                core::Pt overflow);

}  // namespace quirewell::paginate
