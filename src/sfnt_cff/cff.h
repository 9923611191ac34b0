#pragma once

// The 'CFF ' (version 1) and 'CFF2' tables of an sfnt face, read into what the Type 2 charstring interpreter
// needs: the CharStrings, global and per-Font-DICT local subroutines, FDSelect, the charset (CFF, for accented
// characters) and the CFF2 variation store with its region scalars at the default instance. Every INDEX entry
// is a byte range of the table (no copies); a parse yields the whole record or nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sfnt/be_bytes.h"
#include "sfnt/sfnt.h"

namespace quirewell::sfnt_cff {

using ByteRange = std::pair<std::size_t, std::size_t>;  // [begin, end) within the table
using RangeList = std::vector<ByteRange>;

struct DictEntry {
    std::uint16_t op = 0;  // one-byte operators as themselves; 12 x as 0x0C00 + x
    std::vector<float> operands;
};

struct Cff2VariationStore {
    std::vector<float> region_scalars;                          // per region, at the default instance (0 or 1)
    std::vector<std::vector<std::uint32_t>> data_region_indices;  // per ItemVariationData
};

struct CffTable {
    sfnt::BeBytes table;
    RangeList charstrings;
    RangeList global_subrs;
    std::vector<std::optional<RangeList>> fd_local_subrs;
    std::vector<std::uint16_t> charset;  // SID (CID) per glyph
    std::optional<std::vector<std::uint32_t>> fd_select;
};

struct Cff2Table {
    sfnt::BeBytes table;
    RangeList charstrings;
    RangeList global_subrs;
    std::vector<std::optional<RangeList>> fd_local_subrs;
    Cff2VariationStore variation_store;
    std::optional<std::vector<std::uint32_t>> fd_select;
};

std::optional<CffTable> parse_cff_table(const sfnt::SfntTableDirectory& dir);
std::optional<Cff2Table> parse_cff2_table(const sfnt::SfntTableDirectory& dir);

// An INDEX with `count_width`-byte count (2 in CFF, 4 in CFF2): its entries and the offset after it.
std::optional<std::pair<RangeList, std::size_t>> read_cff_index(sfnt::BeBytes table, std::size_t offset,
                                                                int count_width);
std::optional<std::vector<DictEntry>> parse_cff_dict(std::span<const std::uint8_t> bytes);
std::optional<std::uint32_t> dict_offset_operand(const std::vector<DictEntry>& entries, std::uint16_t op);
std::optional<Cff2VariationStore> parse_cff2_variation_store(sfnt::BeBytes table, std::size_t offset);
std::optional<std::vector<float>> cff2_region_scalars(const Cff2VariationStore& store, std::size_t vsindex);

// The local subroutines of a glyph: its Font DICT (FDSelect entry, else 0) and that DICT's list, if any.
const RangeList* glyph_local_subrs(const std::vector<std::optional<RangeList>>& fd_local_subrs,
                                   const std::optional<std::vector<std::uint32_t>>& fd_select, std::uint16_t glyph);

}  // namespace quirewell::sfnt_cff
