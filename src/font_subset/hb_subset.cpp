/*
 * Drives HarfBuzz from raw font bytes to a subset program that owns its memory. The bytes become a
 * blob, a face and, with the requested glyphs, a plan; executing the plan gives the new face,
 * whose bytes are copied out before the glyph map is read from the plan. Each HarfBuzz object sits
 * in a unique_ptr, so every early return releases what was created so far, in reverse order.
 */
#include "font_subset/hb_subset.h"

#include <hb-subset.h>

#include <algorithm>
#include <memory>

namespace quirewell::font_subset {

namespace {

struct BlobFree {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceFree {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct InputFree {
    void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
struct PlanFree {
    void operator()(hb_subset_plan_t* p) const { hb_subset_plan_destroy(p); }
};

}  // namespace

std::optional<SubsetProgram> subset_font_program(std::span<const std::uint8_t> font,
                                                 const std::set<std::uint16_t>& glyphs,
                                                 std::span<const std::uint32_t> unicodes) {
    // The upper bound also keeps the cast of the size to unsigned exact.
    if (font.empty() || font.size() > 0x7FFFFFFF) return std::nullopt;
    // The blob borrows the caller's bytes for the length of this call only (HB_MEMORY_MODE_READONLY).
    std::unique_ptr<hb_blob_t, BlobFree> blob(hb_blob_create_or_fail(reinterpret_cast<const char*>(font.data()),
                                                                     unsigned(font.size()), HB_MEMORY_MODE_READONLY,
                                                                     nullptr, nullptr));
    if (!blob) return std::nullopt;
    std::unique_ptr<hb_face_t, FaceFree> face(hb_face_create(blob.get(), 0));
    // HarfBuzz answers unusable data with an empty face instead of null, so the glyph count is
    // what detects it.
    if (!face || hb_face_get_glyph_count(face.get()) == 0) return std::nullopt;
    std::unique_ptr<hb_subset_input_t, InputFree> input(hb_subset_input_create_or_fail());
    if (!input) return std::nullopt;
    // This set and the two below belong to the input object and must not be destroyed here.
    hb_set_t* gids = hb_subset_input_glyph_set(input.get());
    hb_set_add(gids, 0);
    for (std::uint16_t g : glyphs) hb_set_add(gids, g);
    hb_set_t* codes = hb_subset_input_unicode_set(input.get());
    for (std::uint32_t c : unicodes) hb_set_add(codes, c);
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    // Each name needs exactly four characters, because HB_TAG reads tag[0] to tag[3].
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "kerx"}) {
        hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    }
    std::unique_ptr<hb_subset_plan_t, PlanFree> plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
    if (!plan) return std::nullopt;
    std::unique_ptr<hb_face_t, FaceFree> subset(hb_subset_plan_execute_or_fail(plan.get()));
    if (!subset) return std::nullopt;
    std::unique_ptr<hb_blob_t, BlobFree> out(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.get(), &length);
    if (data == nullptr || length == 0) return std::nullopt;
    SubsetProgram result;
    // The data pointer lives only as long as the blob, hence the copy.
    result.program.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
    // Owned by the plan, which has to outlive the loop below.
    const hb_map_t* new_to_old = hb_subset_plan_new_to_old_glyph_mapping(plan.get());
    // 65536 is the number of distinct 16-bit ids, so k ends at 65535 at the latest.
    const unsigned count = std::min(hb_map_get_population(new_to_old), 65536u);
    result.old_glyph_ids.reserve(count);
    for (unsigned k = 0; k < count; ++k) {
        const hb_codepoint_t old = hb_map_get(new_to_old, k);
        // New ids must run from 0 without gaps, as the list is indexed by them; a missing id or an
        // old id above 16 bits fails the whole call.
        if (old == HB_MAP_VALUE_INVALID || old > 0xFFFF) return std::nullopt;
        result.old_glyph_ids.push_back(std::uint16_t(old));
    }
    return result;
}

}  // namespace quirewell::font_subset
