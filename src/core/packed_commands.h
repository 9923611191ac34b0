#pragma once

// PackedCommands: a finished page's command list in compact form, for pages that are kept until the document is
// written. A DrawCommand takes 112 bytes however small it is, and most of a text page is markers, strings and
// state changes of a dozen bytes each; packed, those take about a tenth of that. The common alternatives are
// written as bytes (the variant index, then the fields: lengths as zigzag varints of their raw value, colours as
// their float bits, texts with a varint length, known marker keys as their one-byte number of core/meta_key.h; a
// string's shaped glyphs and a marker's shared head stay shared, referenced beside the bytes); every other
// alternative is kept whole, in order, beside the bytes. Unpacking gives a list equal to the one packed, the strings' glyphs and
// the markers' heads included.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas_commands.h"
#include "core/draw_command.h"

namespace quirewell::core {

class PackedCommands {
public:
    PackedCommands() = default;
    // Packs `commands`, moving the alternatives kept whole out of it; `commands` is left in a valid but
    // unspecified state (the caller clears it). Never fails.
    static PackedCommands pack(CommandList& commands);
    // The same for a canvas's recording.
    static PackedCommands pack(CommandStore& commands);
    // The commands as they were packed. Never fails.
    CommandList unpack() const;
    // Calls `visit` with each command in order, decoding one at a time, so a reader that looks for a few markers
    // never holds the whole list unpacked. The command lent to `visit` lives until it returns. Never fails.
    void for_each(const std::function<void(const DrawCommand&)>& visit) const;
    // Calls `visit` with each command of a kind that `wanted(index, key)` accepts (index: the command's variant
    // index; key: a marker's key, empty for every other kind), in order, and counts the others in `skipped`
    // without making them: a reader that looks for a few facts and forms makes no string of the page's markers
    // and texts. `visit` gets the command's place in the list and the command, lent until it returns.
    void for_each_wanted(const std::function<bool(std::size_t index, std::string_view key)>& wanted,
                         const std::function<void(std::size_t place, const DrawCommand&)>& visit) const;
    // The commands as they were packed less the markers whose key `keep_marker` refuses (every other kind is
    // kept): a writer that reads only a few markers makes no copy of the thousands a deep page holds. Never fails.
    CommandList unpack_keeping_markers(const std::function<bool(std::string_view key)>& keep_marker) const;
    // How many commands were packed.
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    template <typename Commands>
    static PackedCommands pack_all(Commands& commands);
    // Decodes in order: `decoded(DrawCommand&)` for each command written as bytes (the callee may take it),
    // `whole(const DrawCommand&)` for each kept whole.
    template <typename Decoded, typename Whole>
    void decode(Decoded&& decoded, Whole&& whole) const;

    std::vector<std::uint8_t> bytes_;
    CommandList whole_;  // the alternatives not written as bytes, in order
    std::vector<SharedShapedGlyphs> glyphs_;  // the shaped glyphs of the strings that carry them, in order
    std::vector<std::shared_ptr<const std::string>> heads_;  // the markers' shared heads, by first use
    std::size_t count_ = 0;
};

}  // namespace quirewell::core
