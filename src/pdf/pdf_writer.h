#pragma once

// PdfWriter: the writer of one classic PDF file. Construction writes the header and reserves the fixed object
// numbers (1 catalog, 2 page-tree root, 3 the resources dictionary every page shares, and under pdfvt1 4 and 5
// for the document-part root and job node); write_pdf_document adds the pages of one recorded Document at a
// time; finish_pdf_document writes what only the whole output knows (fonts, resources, page tree, structure
// tree, document parts, metadata, catalog, cross-reference table and trailer) and consumes the writer.
//
// Object numbers are reserved before they are referred to and each object is written once, as soon as it is
// complete; nothing is back-patched. Every table that decides output order is ordered (maps, recording order),
// so the same pages and options give the same bytes whatever the number of worker threads. A writer is used by
// one thread; only the encoding of queued pages and the compressor run work on others.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_crop.h"
#include "core/diagnostics.h"
#include "core/document.h"
#include "core/paint_records.h"
#include "core/result.h"
#include "pdf/pdf_font_source.h"
#include "pdf/pdf_profile.h"
#include "pdf/pdf_shaped_text.h"
#include "pdf/pdf_sink.h"
#include "pdf_table/pdf_table_index.h"

namespace quirewell::pdf {

using ObjectId = std::uint32_t;

// The engine's logs as the writer sees them; either may be absent. The debug sink takes records and counters,
// the performance sink spans and counts records; both lock internally.
struct PdfLogs {
    std::shared_ptr<core::DiagnosticsSink> debug;
    std::shared_ptr<core::DiagnosticsSink> perf;
};

// The writer's counters; every one saturates at 2^32 - 1.
struct PdfProfileStats {
    std::uint32_t image_bytes = 0;
    std::uint32_t content_stream_raw_bytes = 0;
    std::uint32_t content_stream_encoded_bytes = 0;
    std::uint32_t content_stream_compressed = 0;
    std::uint32_t page_content_streams = 0;
    std::uint32_t page_content_reused_references = 0;
    std::uint32_t compiled_flow_parallel_pages = 0;
    std::uint32_t compiled_flow_worker_encoded_pages = 0;
    std::uint32_t compiled_flow_fallback_pages = 0;
    std::uint32_t compiled_flow_reject_shape_pages = 0;
    std::uint32_t compiled_flow_reject_count_pages = 0;
    std::uint32_t compiled_flow_reject_command_pages = 0;
    std::uint32_t compiled_flow_reject_transform_pages = 0;
    std::uint32_t font_program_source_bytes = 0;
    std::uint32_t font_program_subset_bytes = 0;
    std::uint32_t font_program_encoded_bytes = 0;
    std::uint32_t font_program_subsets = 0;
    std::uint32_t font_program_compressed = 0;
    std::uint32_t font_program_subset_glyphs = 0;
};

// a + b, stopping at the type's largest value.
inline void add_saturating(std::uint32_t& place, std::uint64_t amount) {
    const std::uint64_t sum = std::uint64_t(place) + amount;
    place = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(sum);
}
inline void add_saturating(std::uint64_t& place, std::uint64_t amount) {
    place = place > ~std::uint64_t(0) - amount ? ~std::uint64_t(0) : place + amount;
}

enum class FontKind : std::uint8_t { Standard = 0, Simple = 1, Composite = 2 };

// One font family of the output. Registration fixes its kind and reserves its objects (1, 3 or 5 numbers from
// `first_object`); text showing fills the glyph usage (glyph id to the text it stands for).
struct FontResource {
    std::string family;
    std::string resource_name;  // "F{n}"
    ObjectId first_object = 0;
    FontKind kind = FontKind::Standard;
    std::shared_ptr<const PdfFontFace> face;  // Simple and Composite fonts
    std::map<std::uint16_t, std::string> glyph_usage;
    // Glyph id to its text in `glyph_usage` (the map's node), null while unknown: a glyph already in use with the
    // same text is recognised without a lookup in the map. A copy starts empty, since its pointers would name the
    // nodes of the other map; a move keeps them (the nodes move with the map).
    struct GlyphTextIndex {
        std::vector<const std::string*> texts;
        GlyphTextIndex() = default;
        GlyphTextIndex(const GlyphTextIndex&) {}
        GlyphTextIndex(GlyphTextIndex&&) noexcept = default;
        GlyphTextIndex& operator=(const GlyphTextIndex&) {
            texts.clear();
            return *this;
        }
        GlyphTextIndex& operator=(GlyphTextIndex&&) noexcept = default;
    };
    GlyphTextIndex glyph_text_index;
    // Composite fonts: the text of each character (cluster) the face has no glyph for, with the code it is shown
    // under. Codes start at the face's glyph count, so they never name a real glyph; the font's objects map them
    // to a stand-in glyph (CIDToGIDMap or the encoding CMap) and the ToUnicode map gives their text back.
    std::map<std::string, std::uint16_t> missing_codes;
    std::uint32_t missing_code_base = 0;  // the face's glyph count once known; 0 before the first missing text
    // Composite fonts: codes that draw a glyph of the face but read as another text than the glyph's own code
    // (nothing, or the whole text of a cluster of several glyphs): (glyph, text) to code, and each code's glyph
    // and text. They are numbered with the missing-character codes, so they never name a real glyph either.
    std::map<std::pair<std::uint16_t, std::string>, std::uint16_t> alias_codes;
    std::map<std::uint16_t, std::pair<std::uint16_t, std::string>> alias_glyphs;
    // Composite fonts: the face's hmtx advances, read on the first show of carried glyphs (`hmtx_read` then set;
    // `hmtx` stays empty when the program cannot be read).
    std::optional<HmtxAdvances> hmtx;
    bool hmtx_read = false;
};

// Type3 fonts hold up to 256 glyphs sharing a glyph id's high byte, per stroke width (thousandths of a
// glyph-space unit); ordered by font key, then high byte, then stroke.
struct Type3Key {
    std::string font_key;
    std::uint8_t high_byte = 0;
    std::uint32_t stroke = 0;
    friend auto operator<=>(const Type3Key&, const Type3Key&) = default;
};
struct Type3FontResource {
    std::string family;
    std::string resource_name;  // "T3F{n}"
    ObjectId object = 0;
    std::shared_ptr<const PdfFontFace> face;
    std::set<std::uint16_t> glyphs;
};

using pdf_table::StructElement;

// An image ready to be written: the encoded stream, its soft mask and the dictionary values.
struct SoftMaskImage {
    std::vector<std::uint8_t> data;
    std::string filter = "/FlateDecode";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bits_per_component = 8;
};
struct ImageXObject {
    std::vector<std::uint8_t> data;
    std::optional<SoftMaskImage> soft_mask;
    std::string color_space = "/DeviceRGB";
    std::string filter = "/FlateDecode";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> decode;
    std::optional<std::string> decode_parms;  // the /DecodeParms dictionary of predicted data
    std::uint8_t bits_per_component = 8;
};

// The geometry of a cropped image (shared with the rasteriser).
using ImageCrop = core::ImageCrop;
struct ImageCropEntry {
    bool cropped = false;
    ImageCrop crop;
};

// A reusable drawing: its box and its commands, a copy or the rendering shared with the pages that show it.
struct FormDefinition {
    core::Pt width;
    core::Pt height;
    std::shared_ptr<const core::CommandList> content;  // never null
    bool isolated = false;
    const core::CommandList& commands() const { return *content; }
};

// A written shading under its content key: the shading and flip height it was made from (compared on a key hit,
// so a digest collision never swaps gradients), its name and the soft-mask ExtGState of a transparent one.
struct ShadingResource {
    core::Shading shading;
    core::Pt height;
    std::string name;
    std::optional<std::string> mask;
};

// The definitions met under one form id: their keys by a digest of their content.
struct FormKeyHistory {
    std::map<std::uint64_t, std::vector<std::string>> by_digest;
    // The first definition of an id, not yet digested: most ids are defined once, and the digest of a nested
    // group's text form would cost its whole depth. Digested when the id is defined again. `by_reference`: its
    // digest is the address of its shared rendering.
    std::optional<std::pair<std::string, bool>> undigested;
    std::uint32_t count = 0;  // the last suffix tried for a derived key
};

// A written form under its content digest: the content it was written with, for the comparison on a hit.
struct HashedForm {
    std::shared_ptr<const std::string> content;
    bool isolated = false;
    std::string name;
};

// A page queued for the parallel encoder: its reserved numbers and its plain content or its encoded stream.
struct EncodedPage {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t raw_length = 0;
    bool compressed = false;
};
struct PdfPaintProgram;  // pdf_paint_program.h
struct TextOverride;     // page_content.h
struct PendingPage {
    core::PageGeometry geometry;
    ObjectId leaf = 0;
    ObjectId content = 0;
    ObjectId page = 0;
    std::uint32_t page_index = 0;
    std::optional<std::vector<std::uint8_t>> plain;  // content still to be compressed
    std::optional<EncodedPage> encoded;              // content already encoded
    // A compiled flow page whose texts fit its paint program: assembled from both when the page is encoded.
    std::shared_ptr<const PdfPaintProgram> program;
    std::shared_ptr<const std::vector<TextOverride>> overrides;
};

// PDF/VT registration state.
struct DeclaredVtDocument {
    std::uint32_t record_index = 0;
    std::string id;
    DpmMap metadata;
};
struct DPartRecordNode {
    std::string name;
    std::vector<ObjectId> document_nodes;
    ObjectId node_id = 0;
    DpmMap metadata;
};
struct DPartDocumentNode {
    std::string id;
    DpmMap metadata;
    ObjectId node_id = 0;
    ObjectId parent_id = 0;
    std::uint32_t first_page = 0;
    std::uint32_t last_page = 0;
};

// The shaped-show cache's budget in bytes (keys, shows and a node's overhead): enough for the headers, footers
// and repeated words of a document, small beside its pages.
inline constexpr std::size_t kShapedShowCacheBudget = std::size_t{1} << 20;
inline constexpr std::size_t kShapedShowEntryOverhead = 128;

class PdfWriter {
public:
    // Fixes the effective version, checks the profile contract (nothing is written when it fails), starts the
    // output digest for pdfx4 and pdfvt1, writes the 15-byte header and reserves the fixed numbers. `fonts` may
    // be null (standard fonts only). The first error is returned; a sink error may leave part of the header.
    static core::Result<PdfWriter> create(core::Size page_size, std::shared_ptr<const PdfFontSource> fonts,
                                          PdfDocumentOptions options, PdfLogs logs, PdfSink sink);

    PdfWriter(PdfWriter&&) = default;
    PdfWriter& operator=(PdfWriter&&) = default;

    // The next free number(s), saturating at 2^32 - 1; the offset table grows with zero entries.
    ObjectId alloc_object_id();
    ObjectId alloc_object_ids(std::uint32_t n);
    // The open page-tree leaf while it holds fewer than 256 pages; otherwise the full leaf is closed and a new one
    // opened under a new number. The caller appends the page.
    ObjectId current_page_tree_leaf();

    core::Result<void> write_object(ObjectId number, std::string_view body) {
        return sink.write_object(xref_offsets, number, body);
    }

    // ---- output ----
    PdfSink sink;
    std::vector<std::uint64_t> xref_offsets;  // by object number; 0 until written
    ObjectId next_object_id = 1;
    std::optional<ObjectId> dpart_root_id;
    std::optional<ObjectId> dpart_root_node_id;

    // ---- configuration ----
    PdfDocumentOptions options;
    core::Size page_size;
    std::shared_ptr<const PdfFontSource> fonts;
    PdfLogs logs;

    // ---- page tree and pages ----
    std::optional<std::vector<ObjectId>> current_leaf_kids;
    ObjectId current_leaf_id = 0;
    std::vector<std::pair<std::vector<ObjectId>, ObjectId>> closed_leaves;
    std::vector<ObjectId> page_ids;
    std::vector<std::uint32_t> page_content_raw_lengths;
    std::vector<ObjectId> page_dpart_nodes;
    std::vector<PendingPage> pending_compiled_pages;
    // Pages of write_pdf_document emitted but not yet written (a batch of at most 512 pages or 4 MiB of
    // content); empty whenever write_pdf_document returns.
    std::vector<PendingPage> pending_pages;

    // ---- documents ----
    std::vector<DeclaredVtDocument> pdfvt_declared_documents;
    std::vector<DPartRecordNode> dpart_records;
    std::vector<DPartDocumentNode> dpart_documents;
    std::uint32_t document_index = 0;
    std::uint32_t document_first_struct_element = 0;
    std::vector<StructElement> struct_elements;

    // ---- resources ----
    std::map<std::string, FontResource> font_resources;  // by font key
    std::map<Type3Key, Type3FontResource> type3_fonts;
    std::map<std::uint32_t, std::set<std::string>> document_fonts;
    std::set<std::string> optional_content_groups;
    std::vector<std::pair<std::string, ObjectId>> image_resources;
    std::vector<std::pair<std::string, ObjectId>> form_resources;
    std::vector<std::pair<std::string, ObjectId>> extgstate_resources;
    std::vector<std::pair<std::string, ObjectId>> shading_resources;
    std::map<std::string, std::string> image_names;  // image key to resource name
    // Images shared by content: hash to the written images with that hash (compared byte for byte on a hit).
    std::map<std::uint64_t, std::vector<std::pair<std::shared_ptr<const ImageXObject>, std::string>>> image_hashes;
    std::map<std::string, ImageCropEntry> image_crops;  // by key of a clipped image
    // Shadings by content key; forms by the key of their current definition (a resource id, or a derived key
    // when the id was defined again with other content), with the id's current key in `form_keys`.
    std::map<std::uint64_t, std::vector<ShadingResource>> shading_names;
    std::map<std::string, FormDefinition> form_definitions;
    std::map<std::string, std::string> form_keys;
    std::map<std::string, FormKeyHistory> form_key_history;
    // Digests of command lists held by kept form definitions (by address: they live as long as the writer), so
    // the digest of a chain of nested groups costs its length once, not once per level.
    std::unordered_map<const core::CommandList*, std::uint64_t> form_body_digests;
    std::map<std::string, std::string> form_names;
    std::map<std::string, std::pair<core::Pt, core::Pt>> form_boxes;
    std::map<std::uint64_t, std::vector<HashedForm>> form_hashes;
    std::set<std::string> forms_in_progress;  // forms whose content is being emitted (cycle guard)
    bool flattened_forms_reported = false;     // the "EFFECT_GROUPS_TOO_DEEP" record was written
    bool dropped_forms_reported = false;       // the "EFFECT_GROUPS_NOT_DRAWN" record was written
    bool unfiltered_forms_reported = false;    // the record of filtered forms drawn unfiltered was written
    std::map<std::string, std::string> soft_mask_names;  // mask key to its luminosity ExtGState
    // Masks drawn as coverage pictures, by mask key: the ExtGState showing the picture, or nothing when the mask
    // hides everything. Each distinct mask is pictured once per file, and no pixels are kept.
    std::map<std::string, std::optional<std::string>> mask_rasters;
    // Filtered forms pictured so far, by content key: the content that places the picture, or nothing when nothing
    // of it is visible; `filtered_pictures_bytes` counts keys, contents and a per-entry overhead up to
    // kFilteredPictureCacheBytes.
    std::map<std::string, std::optional<std::string>> filtered_pictures;
    std::size_t filtered_pictures_bytes = 0;
    // Shows of composite-font text by (font key, size, text); emptied at the start of every document.
    // Bounded by kShapedShowCacheBudget: `shaped_show_cache_bytes` counts keys, shows and a per-entry overhead.
    std::map<std::string, PreparedShow> shaped_show_cache;
    std::size_t shaped_show_cache_bytes = 0;
    // Reused by every show of carried glyphs (see append_plain_show); holds nothing between shows.
    PlainShowScratch plain_show_scratch;
    // Characters shown in no font's glyph (a composite font's .notdef, "?" in WinAnsi), with their counts: one
    // "jit.known_loss" record names them at the finish.
    std::map<char32_t, std::uint32_t> missing_characters;
    // Characters of scripts the shaper has no rules for, drawn with an embedded font (by script name), and the
    // font-family names that named no font and fell back to another one (by name): each with its count.
    std::map<std::string, std::uint64_t, std::less<>> unsupported_scripts;
    std::map<std::string, std::uint64_t, std::less<>> unknown_font_families;
    // Characters shown in fonts whose glyphs are colour bitmaps (drawn as the program's empty outlines), by
    // family, with the bitmap format and the count.
    std::map<std::string, std::pair<std::string, std::uint64_t>, std::less<>> colour_bitmap_fonts;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> opacity_extgstates;
    std::map<core::BlendMode, std::string> blend_mode_extgstates;
    std::uint32_t font_counter = 1;
    std::uint32_t type3_counter = 1;
    std::uint32_t image_counter = 1;
    std::uint32_t form_counter = 1;
    std::uint32_t tagged_form_count = 0;  // forms written with tagged content (each has its parent-tree key)
    std::uint32_t extgstate_counter = 1;
    std::uint32_t shading_counter = 1;

    // ---- statistics ----
    PdfProfileStats stats;
    std::uint64_t flow_shader_nanos = 0;
    std::uint64_t flow_compress_nanos = 0;
    std::uint64_t flow_pipeline_nanos = 0;
    std::uint64_t flow_write_nanos = 0;

private:
    PdfWriter(PdfSink s) : sink(std::move(s)) {}
};

// The profile's font rule over every text command of the document: all fonts must resolve to a registered
// face, except under none and tagged, which allow unembedded standard fonts. The error names the profile and the
// first unresolved font.
core::Result<void> check_profile_font_embedding(const PdfWriter& writer, const core::Document& document);

// `copies` (at least 2) copies of `document` whose pages share one content stream per page: each page's content
// is encoded and compressed once, then every copy gets its own page dictionaries (and PDF/VT document part)
// pointing at those streams. For profiles without a structure tree; the caller checks the page size.
core::Result<void> write_shared_content_copies(PdfWriter& writer, const core::Document& document,
                                               std::uint32_t copies);

// Writes every page of `document` (page size within 0.01 pt of the writer's, fonts embeddable under the
// profile, PDF/VT registration), each as a compressed content stream and a page dictionary. The pages are
// emitted in order and compressed in batches on worker threads (see write_pending_pages).
core::Result<void> write_pdf_document(PdfWriter& writer, const core::Document& document, std::uint32_t document_index);

// One page whose content is a shared base stream (already written) followed by `content`.
core::Result<void> write_page_with_content(PdfWriter& writer, ObjectId base_content, std::uint32_t base_raw_length,
                                           std::span<const std::uint8_t> content, const core::PageGeometry& geometry);

// The page dictionary of one page.
core::Result<void> write_page_object(PdfWriter& writer, ObjectId leaf, std::string_view contents, ObjectId page,
                                     std::uint32_t page_index, const core::PageGeometry& geometry);

// " /TrimBox [...] /BleedBox [...] /CropBox [...]" for pdfx4/pdfvt1 or a page with bleed or marks, else "".
std::string page_boxes_entries(PdfProfile profile, const core::PageGeometry& geometry);

// The content bytes of one page: emitted, then wrapped for presentation and the final scale.
core::Result<std::vector<std::uint8_t>> encode_page_content(PdfWriter& writer, const core::Page& page,
                                                            std::uint32_t page_index);

// Encodes every queued page on worker threads and writes them in queue order; the first error in queue order
// is returned and then no queued page is written.
core::Result<void> encode_pages_parallel(PdfWriter& writer);
// Compresses the content of every page in `pending_pages` on worker threads (effort 64, as write_flate_stream_object)
// and writes their streams and dictionaries in page order; the same bytes for any number of workers.
core::Result<void> write_pending_pages(PdfWriter& writer);

// A complete uncompressed stream object: "<< {dictionary} /Length n >>\nstream\n..."; under pdfvt1 XObject
// dictionaries gain the PDF/VT scope keys.
core::Result<void> write_stream_object(PdfWriter& writer, ObjectId object, std::string_view dictionary,
                                       std::span<const std::uint8_t> data);
// A stream object compressed (effort 64) when compression is on and the data is at least compress_min_bytes.
core::Result<void> write_flate_stream_object(PdfWriter& writer, ObjectId object, std::string_view entries,
                                             std::span<const std::uint8_t> data);
// The ICC stream of an output intent: "/N {components}", unchanged bytes.
core::Result<void> write_icc_profile_stream(PdfWriter& writer, ObjectId object, std::span<const std::uint8_t> icc,
                                            std::uint8_t components);

// How hard queued page content is compressed: compiled-flow pages trade size for speed (Throughput), ordinary
// pages are compressed as every other content stream (Compact, effort 64).
enum class PageCompression : std::uint8_t { Throughput, Compact };
// The compression of one page's content: (bytes, raw length, compressed) by the writer's settings; effort 64
// in the compact mode (the option or `mode`) or below 4096 bytes, else 4. Touches no writer state.
EncodedPage compress_content_stream(const PdfDocumentOptions& options, std::span<const std::uint8_t> content,
                                    PageCompression mode = PageCompression::Throughput);

// Writes the rest of the file (see the header comment) and returns the file's total length. The writer is
// spent afterwards. Output past the ten-digit cross-reference range fails instead of writing a corrupt table.
core::Result<std::uint64_t> finish_pdf_document(PdfWriter& writer);

// The whole road for one document into memory or a stream: create, write_pdf_document (index 0), finish.
core::Result<std::uint64_t> write_pdf_bytes(const core::Document& document, std::shared_ptr<const PdfFontSource> fonts,
                                            PdfDocumentOptions options, PdfLogs logs, HashedOutput& output);
core::Result<std::uint64_t> write_pdf_stream(const core::Document& document, std::shared_ptr<const PdfFontSource> fonts,
                                             PdfDocumentOptions options, PdfLogs logs, PdfByteStream& stream);

}  // namespace quirewell::pdf
