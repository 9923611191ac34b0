/*
 * Moves a page's drawing commands between a plain list and a packed form, and works out sheet
 * sizes from facts recorded among those commands. A page holds its commands in one form at a time,
 * and `packed` tells which, so readers go through the accessors here rather than `commands`
 * directly. The last functions write point values as comma-separated thousandths.
 */
#include "core/document.h"

#include <charconv>

namespace quirewell::core {

void pack_page(Page& page) {
    if (page.packed) return;
    page.packed = PackedCommands::pack(page.commands);
    // Swapping with a temporary empties the list and lets its storage go with the temporary. It
    // must follow the packing, which reads the list.
    CommandList().swap(page.commands);
}

void unpack_page(Page& page) {
    if (!page.packed) return;
    // The packed form has to be read before the reset destroys it. An already plain page is left
    // alone, as is a packed one in pack_page.
    page.commands = page.packed->unpack();
    page.packed.reset();
}

void unpack_pages(std::vector<Page>& pages) {
    for (Page& page : pages) unpack_page(page);
}

CommandList page_commands(const Page& page) { return page.packed ? page.packed->unpack() : page.commands; }

// Avoids a copy for a plain page. The result refers either to the page or to `scratch`, so it
// holds only while both live and stay unchanged; reusing `scratch` for another page can overwrite
// it.
const CommandList& read_page_commands(const Page& page, CommandList& scratch) {
    if (!page.packed) return page.commands;
    scratch = page.packed->unpack();
    return scratch;
}

std::size_t page_command_count(const Page& page) {
    return page.packed ? page.packed->size() : page.commands.size();
}

namespace {

void append_milli(std::string& out, std::int64_t milli) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, milli);
    out.append(buf, res.ptr);
}

}  // namespace

PageGeometry find_page_geometry(std::span<const DrawCommand> commands, Pt default_width, Pt default_height) {
    PageGeometry g;
    g.width = default_width;
    g.height = default_height;
    const fact::PageSize* size = nullptr;
    const fact::Presentation* presentation = nullptr;
    // Walks backwards so that the last fact of each kind wins, and stops once both are found.
    for (auto it = commands.rbegin(); it != commands.rend() && (size == nullptr || presentation == nullptr); ++it) {
        if (size == nullptr) size = page_fact_if<fact::PageSize>(*it);
        // An orientation out of range makes the whole presentation unusable; an earlier one still counts.
        const auto* candidate = presentation == nullptr ? page_fact_if<fact::Presentation>(*it) : nullptr;
        if (candidate != nullptr && candidate->presentation.orientation <= 2) presentation = candidate;
    }
    if (size != nullptr) {
        g.width = size->width;
        g.height = size->height;
    }
    if (presentation != nullptr) {
        const PagePresentation& p = presentation->presentation;
        g.bleed = p.bleed < Pt{} ? Pt{} : p.bleed;
        g.crop_marks = p.crop_marks;
        g.cross_marks = p.cross_marks;
        g.orientation = p.orientation;
    }
    Pt offset = g.bleed;
    // Marks need a minimum margin, but a larger bleed already provides it, so the greater one
    // counts and they are not summed.
    if (g.crop_marks || g.cross_marks) offset = pt_max(g.bleed, pt_from_milli(kPrinterMarkRoomMilli));
    // The offset is added once per side: 600 pt with a 10 pt bleed and no marks gives 620 pt.
    g.sheet_width = pt_add(pt_add(g.width, offset), offset);
    g.sheet_height = pt_add(pt_add(g.height, offset), offset);
    // Only the sheet is turned; width and height keep the page's own sides.
    if (g.orientation == 1 || g.orientation == 2) std::swap(g.sheet_width, g.sheet_height);
    return g;
}

std::string milli_list_value(std::span<const Pt> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        append_milli(out, pt_to_milli(values[i]));
    }
    return out;
}

// Fields are bleed, crop marks, cross marks and orientation: a 3 pt bleed, crop marks only and
// orientation 2 give "3000,1,0,2".
std::string page_presentation_value(const PagePresentation& presentation) {
    std::string out;
    append_milli(out, pt_to_milli(presentation.bleed < Pt{} ? Pt{} : presentation.bleed));
    out += presentation.crop_marks ? ",1" : ",0";
    out += presentation.cross_marks ? ",1," : ",0,";
    append_milli(out, presentation.orientation);
    return out;
}

}  // namespace quirewell::core
