#pragma once

// Small 'CFF ' tables built in the tests: glyph charstrings, local and global subroutines.

#include <vector>

#include "../font/font_builder.h"

namespace quirewell::font::test {

// An INDEX with a 2-byte count and 4-byte offsets.
inline Bytes index_of(const std::vector<Bytes>& items) {
    Bytes b;
    be16(b, std::uint16_t(items.size()));
    if (items.empty()) return b;
    b.push_back(4);
    std::uint32_t offset = 1;
    be32(b, offset);
    for (const Bytes& item : items) {
        offset += std::uint32_t(item.size());
        be32(b, offset);
    }
    for (const Bytes& item : items) b.insert(b.end(), item.begin(), item.end());
    return b;
}

inline Bytes int5(std::int32_t v) {  // a DICT integer in its fixed 5-byte form
    Bytes b{29};
    be32(b, std::uint32_t(v));
    return b;
}

// A CFF table whose glyphs are `charstrings`, with local subroutines `subrs` and global ones `gsubrs`; a
// `charset` above 0 is written to the Top DICT (1 and 2 name the predefined expert charsets).
inline Bytes cff_table(const std::vector<Bytes>& charstrings, const std::vector<Bytes>& subrs,
                       const std::vector<Bytes>& gsubrs, std::int32_t charset = 0) {
    const Bytes header{1, 0, 4, 4};
    const Bytes names = index_of({Bytes{'T'}});
    const Bytes strings = index_of({});
    const Bytes globals = index_of(gsubrs);
    const Bytes glyphs = index_of(charstrings);
    Bytes priv;  // Subrs right after the Private DICT
    const std::size_t private_size = 6;
    Bytes subrs_op = int5(std::int32_t(private_size));
    subrs_op.push_back(19);
    priv = subrs_op;
    const Bytes locals = index_of(subrs);
    // The Top DICT has a fixed size: CharStrings (6 bytes), Private (11 bytes) and charset (6 bytes).
    const std::size_t top_size = 6 + 11 + (charset > 0 ? 6 : 0);
    const Bytes top_index_probe = index_of({Bytes(top_size, 0)});
    const std::size_t glyphs_at = header.size() + names.size() + top_index_probe.size() + strings.size() + globals.size();
    const std::size_t private_at = glyphs_at + glyphs.size();
    Bytes top = int5(std::int32_t(glyphs_at));
    top.push_back(17);
    Bytes size_op = int5(std::int32_t(private_size));
    Bytes offset_op = int5(std::int32_t(private_at));
    top.insert(top.end(), size_op.begin(), size_op.end());
    top.insert(top.end(), offset_op.begin(), offset_op.end());
    top.push_back(18);
    if (charset > 0) {
        const Bytes charset_op = int5(charset);
        top.insert(top.end(), charset_op.begin(), charset_op.end());
        top.push_back(15);
    }
    Bytes out = header;
    for (const Bytes& part : {names, index_of({top}), strings, globals, glyphs, priv, locals}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace quirewell::font::test
