#pragma once

// Page and Document: what the canvas records and the PDF writer, rasteriser, compiled documents and traces read.
// Facts about a page that later stages read (its size, print presentation, boxes of placed items, the HTML page
// area, scroll extents, running elements and named strings) travel inside the command list as typed PageFact
// commands (core/page_fact.h). Annotations that are only carried to traces and page data (pagination events,
// owner and reading-order details) are Meta commands, called markers, whose keys are in core/meta_keys.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/draw_command.h"
#include "core/geometry.h"
#include "core/meta_keys.h"
#include "core/packed_commands.h"
#include "core/pt.h"

namespace quirewell::core {

// A page's commands are in `commands`, or, for a finished page kept until the document is written, packed: then
// `commands` is empty and `packed` holds them. Readers of kept pages go through unpack_page / page_commands.
struct Page {
    CommandList commands;
    std::optional<PackedCommands> packed;
};

// Moves the page's commands into the packed form (nothing when already packed). Never fails.
void pack_page(Page& page);
// Moves packed commands back into `commands` (nothing when not packed). Never fails.
void unpack_page(Page& page);
void unpack_pages(std::vector<Page>& pages);
// A copy of the page's commands, packed or not.
CommandList page_commands(const Page& page);
// The page's commands for reading: the list itself, or for a packed page an unpacked copy made in `scratch`
// (valid while `scratch` is). Never fails.
const CommandList& read_page_commands(const Page& page, CommandList& scratch);
// Calls `visit(const DrawCommand&)` with each of the page's commands in order; a packed page is decoded one
// command at a time rather than unpacked whole. Never fails.
template <class F>
void for_each_page_command(const Page& page, F&& visit) {
    if (!page.packed) {
        for (const DrawCommand& command : page.commands) visit(command);
        return;
    }
    page.packed->for_each([&](const DrawCommand& command) { visit(command); });
}
// Runs `edit(CommandList&)` on the page's commands unpacked and packs them again when they were packed, so a
// stage that changes kept pages leaves them as compact as it found them.
template <class F>
void edit_page_commands(Page& page, F&& edit) {
    const bool packed = page.packed.has_value();
    unpack_page(page);
    edit(page.commands);
    if (packed) pack_page(page);
}
// How many commands the page holds, packed or not.
std::size_t page_command_count(const Page& page);

// page_size is the size the canvas was created with: the fallback for pages without a size marker.
struct Document {
    Size page_size;
    std::vector<Page> pages;
};

// A page's geometry as its facts give it: the page size, and the sheet grown by the bleed and the room for
// printer marks (swapped when the page is rotated).
struct PageGeometry {
    Pt width;
    Pt height;
    Pt sheet_width;
    Pt sheet_height;
    Pt bleed;
    std::uint8_t orientation = 0;
    bool crop_marks = false;
    bool cross_marks = false;
    friend bool operator==(const PageGeometry&, const PageGeometry&) = default;
};

// The room printer marks need around the page when there is less bleed.
inline constexpr std::int64_t kPrinterMarkRoomMilli = 6000;

// Reads the latest size and presentation facts of a page's top-level commands (not inside forms), independently of
// each other; defaults when there is none; a negative bleed counts as none. Allocates nothing.
PageGeometry find_page_geometry(std::span<const DrawCommand> commands, Pt default_width, Pt default_height);

// The printed forms of fact values (text forms, layout signatures): thousandths of a point, signed decimal, joined
// by commas; nothing reads them back.
std::string milli_list_value(std::span<const Pt> values);
std::string page_presentation_value(const PagePresentation& presentation);  // bleed (never negative),crop,cross,orientation

}  // namespace quirewell::core
