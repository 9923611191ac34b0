#include "core/document.h"

#include <charconv>
#include <limits>

namespace quirewell::core {

void pack_page(Page& page) {
    if (page.packed) return;
    page.packed = PackedCommands::pack(page.commands);
    CommandList().swap(page.commands);
}

void unpack_page(Page& page) {
    if (!page.packed) return;
    page.commands = page.packed->unpack();
    page.packed.reset();
}

void unpack_pages(std::vector<Page>& pages) {
    for (Page& page : pages) unpack_page(page);
}

CommandList page_commands(const Page& page) { return page.packed ? page.packed->unpack() : page.commands; }

const CommandList& read_page_commands(const Page& page, CommandList& scratch) {
    if (!page.packed) return page.commands;
    scratch = page.packed->unpack();
    return scratch;
}

std::size_t page_command_count(const Page& page) {
    return page.packed ? page.packed->size() : page.commands.size();
}

std::optional<std::int64_t> parse_marker_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the least value (-2^63) parses too.
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(ch - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) return magnitude == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                              : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

namespace {

// The pieces of `value` split at every comma, into `pieces`; false when there are not exactly `count`.
bool split_exact(std::string_view value, std::string_view* pieces, std::size_t count) {
    std::size_t n = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        if (n == count) return false;
        pieces[n++] = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return n == count;
}

void append_milli(std::string& out, std::int64_t milli) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, milli);
    out.append(buf, res.ptr);
}

}  // namespace

PageGeometry find_page_size_marker(std::span<const DrawCommand> commands, Pt default_width, Pt default_height) {
    PageGeometry g;
    g.width = default_width;
    g.height = default_height;
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        const auto* meta = it->get_if<cmd::Meta>();
        if (meta == nullptr || meta->key != kPageSizeMarker) continue;
        std::string_view pieces[2];
        if (!split_exact(meta->value, pieces, 2)) continue;
        const auto w = parse_marker_integer(pieces[0]);
        const auto h = parse_marker_integer(pieces[1]);
        if (!w || !h) continue;
        g.width = pt_from_milli(*w);
        g.height = pt_from_milli(*h);
        break;
    }
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        const auto* meta = it->get_if<cmd::Meta>();
        if (meta == nullptr || meta->key != kPagePresentationMarker) continue;
        std::string_view pieces[4];
        if (!split_exact(meta->value, pieces, 4)) continue;
        const auto bleed = parse_marker_integer(pieces[0]);
        if (!bleed) continue;
        if (pieces[3].size() != 1 || pieces[3][0] < '0' || pieces[3][0] > '2') continue;
        const Pt b = pt_from_milli(*bleed);
        g.bleed = b < Pt{} ? Pt{} : b;
        g.crop_marks = pieces[1] == "1";
        g.cross_marks = pieces[2] == "1";
        g.orientation = std::uint8_t(pieces[3][0] - '0');
        break;
    }
    Pt offset = g.bleed;
    if (g.crop_marks || g.cross_marks) offset = pt_max(g.bleed, pt_from_milli(kPrinterMarkRoomMilli));
    g.sheet_width = pt_add(pt_add(g.width, offset), offset);
    g.sheet_height = pt_add(pt_add(g.height, offset), offset);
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

std::string page_presentation_value(const PagePresentation& presentation) {
    std::string out;
    append_milli(out, pt_to_milli(presentation.bleed < Pt{} ? Pt{} : presentation.bleed));
    out += presentation.crop_marks ? ",1" : ",0";
    out += presentation.cross_marks ? ",1," : ",0,";
    append_milli(out, presentation.orientation);
    return out;
}

}  // namespace quirewell::core
