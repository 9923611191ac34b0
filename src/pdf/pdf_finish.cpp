// The document finish: everything that can only be written once the whole output is known, in a fixed order,
// then the cross-reference table, the trailer and the statistics records.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "core/json_text.h"
#include "core/utf8.h"
#include "pdf/limits.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_metadata.h"
#include "pdf/pdf_struct_tree.h"
#include "pdf/pdf_tokens.h"
#include "pdf/pdf_vt.h"
#include "pdf/pdf_writer.h"
#include "pdf_identity/pdf_identity.h"

namespace quirewell::pdf {
namespace {

// Builds one category of a resource dictionary, so ("F1", 7) and ("F2", 12) give "<< /F1 7 0 R /F2
// 12 0 R >>". Names go in as they stand, without escaping, so callers must pass names that are
// already valid PDF names. An empty list gives an empty dictionary, which is still valid.
std::string format_resource_subdict(const std::vector<std::pair<std::string, ObjectId>>& pairs) {
    std::string entries;
    for (const auto& [name, id] : pairs) {
        if (!entries.empty()) entries += ' ';
        entries += "/" + name + " " + std::to_string(id) + " 0 R";
    }
    return "<< " + entries + " >>";
}

// One reference list serves every entry: each group is registered, shown in the layer panel in the
// given order and switched on by default. The two /AS entries let a viewer take a group's state
// from its own /Usage dictionary when viewing or printing, so they rely on the /ViewState and
// /PrintState that finish_pdf_document writes for each group.
std::string format_oc_properties(std::span<const ObjectId> groups) {
    const std::string r = format_refs(groups);
    return "<< /OCGs [" + r + "] /D << /Order [" + r + "] /ON [" + r + "] /AS [<< /Event /View /Category [/View] /OCGs [" +
           r + "] >> << /Event /Print /Category [/Print] /OCGs [" + r + "] >>] >> >>";
}

// Which optional parts really went into the output. Each flag is set only after the objects of its
// part were written without error, and both statistics records read them, so a part that a profile
// allows but the document lacks is reported as absent.
struct FinishResults {
    bool metadata = false;
    bool output_intent = false;
    bool struct_tree = false;
    bool dpart_tree = false;
    bool embedded_files = false;
};

// Logs the fonts each document used. The glyph number belongs to the font resource shared by the
// whole output, so two documents that use the same font report the same number, not their own
// share of it.
void write_fonts_record(const PdfWriter& writer, const std::map<std::string, FontResource>& fonts,
                        const std::map<std::uint32_t, std::set<std::string>>& document_fonts) {
    if (!writer.logs.debug) return;
    std::string line = "{\"type\":\"jit.fonts\",\"docs\":[";
    bool first_doc = true;
    for (const auto& [document, names] : document_fonts) {
        std::vector<std::pair<std::string, std::size_t>> entries;
        for (const std::string& name : names) {
            // The map is keyed by the lookup form of the name, while the record shows the name as
            // the document used it. A name with no resource is still listed, with 0 glyphs.
            auto it = fonts.find(font_lookup_key(name));
            // Codes of characters the face lacks are not glyphs of the font.
            entries.emplace_back(name, it == fonts.end() ? 0
                                                         : it->second.glyph_usage.size() - it->second.missing_codes.size());
        }
        std::sort(entries.begin(), entries.end());
        if (!first_doc) line += ',';
        first_doc = false;
        line += "{\"doc_id\":" + std::to_string(document) + ",\"fonts\":[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) line += ',';
            line += "{\"name\":\"" + core::json_escape(entries[i].first) + "\",\"glyphs\":" +
                    std::to_string(entries[i].second) + "}";
        }
        line += "]}";
    }
    writer.logs.debug->write_line(line + "]}");
}

// One record per output naming the characters no font drew (a composite font's missing glyphs, WinAnsi's "?"),
// in code point order, with the number of times they were shown; nothing when every character was drawn.
void write_missing_glyphs_record(const PdfWriter& writer) {
    // The empty check keeps the loss record out of the log altogether, so its presence alone means
    // that something was lost.
    if (!writer.logs.debug || writer.missing_characters.empty()) return;
    std::string characters;
    std::uint64_t count = 0;
    for (const auto& [c, n] : writer.missing_characters) {
        core::append_utf8(characters, c);
        count += n;
    }
    // "distinct" counts characters and "count" counts showings: one character shown 3 times and
    // another shown 2 times give distinct 2 and count 5. The counter added below takes the
    // showings.
    writer.logs.debug->write_line("{\"type\":\"jit.known_loss\",\"code\":\"MISSING_GLYPHS\",\"characters\":\"" +
                                  core::json_escape(characters) + "\",\"distinct\":" +
                                  std::to_string(writer.missing_characters.size()) + ",\"count\":" +
                                  std::to_string(count) + "}");
    writer.logs.debug->add_count("jit.known_loss.missing_glyphs", count);
}

// One record per output for the characters of scripts the shaper does not know and one for the font-family
// names that named no font, each listing the names in order with the total count; nothing when there are none.
void write_unsupported_text_records(const PdfWriter& writer) {
    if (!writer.logs.debug) return;
    // Shared by the two name lists, which differ only in code, list key and counter. With "Foo"
    // seen twice and "Bar" once, the list reads "Bar","Foo" and the count is 3. An empty map
    // writes no record and leaves its counter untouched.
    auto record = [&](std::string_view code, std::string_view list_key, std::string_view counter,
                      const std::map<std::string, std::uint64_t, std::less<>>& counts) {
        if (counts.empty()) return;
        std::string names;
        std::uint64_t count = 0;
        for (const auto& [name, n] : counts) {
            if (!names.empty()) names += ',';
            names += "\"" + core::json_escape(name) + "\"";
            count += n;
        }
        writer.logs.debug->write_line("{\"type\":\"jit.known_loss\",\"code\":\"" + std::string(code) + "\",\"" +
                                      std::string(list_key) + "\":[" + names + "],\"count\":" + std::to_string(count) +
                                      "}");
        writer.logs.debug->add_count(counter, count);
    };
    record("UNSUPPORTED_SCRIPT", "scripts", "jit.known_loss.unsupported_script", writer.unsupported_scripts);
    record("UNKNOWN_FONT_FAMILY", "families", "jit.known_loss.unknown_font_family", writer.unknown_font_families);
    // Fonts whose glyphs are colour bitmaps: their characters take their place on the line but show nothing.
    if (!writer.colour_bitmap_fonts.empty()) {
        // The two lists run in parallel: the format at position i belongs to the font at position
        // i, so both must grow together in the loop.
        std::string names, formats;
        std::uint64_t count = 0;
        for (const auto& [name, seen] : writer.colour_bitmap_fonts) {
            // The comma operator puts both appends under the one condition. Testing only `names`
            // is enough, because after the first round it holds at least a pair of quotes, even
            // for an empty name.
            if (!names.empty()) names += ',', formats += ',';
            names += "\"" + core::json_escape(name) + "\"";
            formats += "\"" + core::json_escape(seen.first) + "\"";
            count += seen.second;
        }
        writer.logs.debug->write_line("{\"type\":\"jit.known_loss\",\"code\":\"COLOUR_GLYPHS_NOT_DRAWN\",\"fonts\":[" +
                                      names + "],\"formats\":[" + formats + "],\"count\":" + std::to_string(count) +
                                      "}");
        writer.logs.debug->add_count("jit.known_loss.colour_glyphs_not_drawn", count);
    }
}

// Reports the finished output twice: as JSON lines for the debug log, and as spans and counts for
// the perf log. Either log may be absent without affecting the other.
void write_statistics(const PdfWriter& writer, double ms, std::uint64_t bytes, std::size_t fonts,
                      const FinishResults& done) {
    const PdfProfileStats& s = writer.stats;
    // Encoded size in millionths of the raw size: 500 bytes from 2000 give 250000. The
    // multiplication comes first, in 64 bits, because dividing first would truncate nearly every
    // ratio to 0. With no content at all the ratio is reported as 1000000, meaning no saving,
    // which also avoids dividing by zero.
    const std::uint64_t ratio = s.content_stream_raw_bytes == 0
                                    ? 1000000
                                    : std::uint64_t(s.content_stream_encoded_bytes) * 1000000ull / s.content_stream_raw_bytes;
    // The order matters: the perf counts below split this list after its first 14 entries, that is
    // after "page_content_reused_references". A counter inserted before that point must move the
    // split index with it.
    const std::vector<core::DiagnosticCount> link = {
        {"bytes", bytes},
        {"pages", writer.page_ids.size()},
        {"fonts", fonts},
        {"images", writer.image_resources.size()},
        {"forms", writer.form_resources.size()},
        {"shadings", writer.shading_resources.size()},
        {"extgstates", writer.extgstate_resources.size()},
        {"image_bytes", s.image_bytes},
        {"content_stream_raw_bytes", s.content_stream_raw_bytes},
        {"content_stream_encoded_bytes", s.content_stream_encoded_bytes},
        {"content_stream_compressed", s.content_stream_compressed},
        {"content_stream_ratio_ppm", ratio},
        {"page_content_streams", s.page_content_streams},
        {"page_content_reused_references", s.page_content_reused_references},
        {"font_program_source_bytes", s.font_program_source_bytes},
        {"font_program_subset_bytes", s.font_program_subset_bytes},
        {"font_program_encoded_bytes", s.font_program_encoded_bytes},
        {"font_program_subsets", s.font_program_subsets},
        {"font_program_compressed", s.font_program_compressed},
        {"font_program_subset_glyphs", s.font_program_subset_glyphs},
    };
    const PdfProfile profile = writer.options.pdf_profile;
    if (writer.logs.debug) {
        char millis[64];
        // Fixed notation with three decimals, so 12.3456 becomes "12.346". The result has no
        // terminating zero, so only the part up to `end.ptr` is appended.
        const auto end = std::to_chars(millis, millis + sizeof millis, ms, std::chars_format::fixed, 3);
        std::string line = "{\"type\":\"jit.link\",\"ms\":";
        line.append(millis, end.ptr);
        // "jit.link" carries the counters up to the compiled-flow ones, which only the perf counts list.
        for (const auto& [key, value] : link) {
            line += ",\"";
            line += key;
            line += "\":" + std::to_string(value);
        }
        writer.logs.debug->write_line(line + "}");
        auto flag = [](bool v) { return v ? "true" : "false"; };
        // Two kinds of flags share this record. Those from `done` tell what was written, while the
        // ones computed from the profile tell what it calls for, so "output_intent" can be false
        // beside a true "requires_output_intent".
        std::string profile_line = "{\"type\":\"jit.pdf_profile\",\"pdf_version\":\"" +
                                   std::string(pdf_version_text(writer.options.pdf_version)) + "\",\"pdf_profile\":\"" +
                                   std::string(pdf_profile_name(profile)) + "\",\"metadata\":" + flag(done.metadata) +
                                   ",\"output_intent\":" + flag(done.output_intent) +
                                   ",\"tagged_structure\":" + flag(profile_is_tagged(profile)) +
                                   ",\"struct_tree_root\":" + flag(done.struct_tree) +
                                   ",\"page_boxes\":" + flag(profile_has_page_boxes(profile)) +
                                   ",\"pdfvt_dpart_root\":" + flag(done.dpart_tree) +
                                   ",\"embedded_files\":" + flag(done.embedded_files) +
                                   ",\"pdf_declaration\":" + flag(profile_has_pdf_declaration(profile)) +
                                   ",\"requires_output_intent\":" + flag(profile_requires_output_intent(profile)) +
                                   ",\"requires_embedded_fonts\":" + flag(profile_requires_embedded_fonts(profile)) + "}";
        writer.logs.debug->write_line(profile_line);
    }
    if (writer.logs.perf) {
        core::DiagnosticsSink& perf = *writer.logs.perf;
        perf.write_span("pdf.link", ms);
        // The flow timers are kept in nanoseconds and the spans take milliseconds: 2500000 ns is
        // reported as 2.5.
        perf.write_span("compile.flow.pdf_shader", double(writer.flow_shader_nanos) / 1000000.0);
        perf.write_span("compile.flow.compress", double(writer.flow_compress_nanos) / 1000000.0);
        perf.write_span("compile.flow.pipeline", double(writer.flow_pipeline_nanos) / 1000000.0);
        perf.write_span("compile.flow.write", double(writer.flow_write_nanos) / 1000000.0);
        // The first 14 entries are the general counters. The compiled-flow counters go between
        // them and the font-program ones, which are appended from index 14 on, so both places must
        // use the same index.
        std::vector<core::DiagnosticCount> counts(link.begin(), link.begin() + 14);
        counts.insert(counts.end(), {{"compiled_flow_parallel_pages", s.compiled_flow_parallel_pages},
                                     {"compiled_flow_worker_encoded_pages", s.compiled_flow_worker_encoded_pages},
                                     {"compiled_flow_fallback_pages", s.compiled_flow_fallback_pages},
                                     {"compiled_flow_reject_shape_pages", s.compiled_flow_reject_shape_pages},
                                     {"compiled_flow_reject_count_pages", s.compiled_flow_reject_count_pages},
                                     {"compiled_flow_reject_command_pages", s.compiled_flow_reject_command_pages},
                                     {"compiled_flow_reject_transform_pages", s.compiled_flow_reject_transform_pages}});
        counts.insert(counts.end(), link.begin() + 14, link.end());
        // The flags become counts of 1 or 0. "profile_tagged_structure" uses the written flag here
        // and the profile's rule in the debug record; they agree, since a tagged profile whose
        // structure failed to write never gets this far.
        counts.insert(counts.end(), {{"profile_metadata", done.metadata},
                                     {"profile_output_intent", done.output_intent},
                                     {"profile_tagged_structure", done.struct_tree},
                                     {"profile_pdfvt_dpart_root", done.dpart_tree},
                                     {"profile_embedded_files", done.embedded_files}});
        perf.write_counts("pdf.link", counts);
    }
}

}  // namespace

// Writes the closing objects, table and trailer, and returns the final sink position. Three object
// numbers are fixed: 1 is the catalog, 2 the root of the page tree and 3 the shared resources. The
// catalog comes after the parts it refers to, because their numbers and presence are only known
// then. Any failure returns at once and leaves the sink with an unfinished PDF, so the caller must
// discard that output.
core::Result<std::uint64_t> finish_pdf_document(PdfWriter& writer) {
    const auto start = std::chrono::steady_clock::now();
    // Comes before the fonts and other tables are taken from the writer, so that whatever this
    // step adds to them is still seen by everything below.
    QW_TRY(encode_pages_parallel(writer));
    // The last page-tree leaf is usually still open. Without this step its pages would be missing
    // from the tree and from the page count. The reset is needed because moving out of an optional
    // leaves it engaged.
    if (writer.current_leaf_kids) {
        writer.closed_leaves.emplace_back(std::move(*writer.current_leaf_kids), writer.current_leaf_id);
        writer.current_leaf_kids.reset();
    }
    // The font tables become locals, so the writing functions can change the writer freely while
    // they go through them. The clears afterwards matter because a moved-from container has no
    // guaranteed content.
    std::map<std::string, FontResource> fonts = std::move(writer.font_resources);
    std::map<Type3Key, Type3FontResource> type3 = std::move(writer.type3_fonts);
    std::map<std::uint32_t, std::set<std::string>> document_fonts = std::move(writer.document_fonts);
    writer.font_resources.clear();
    writer.type3_fonts.clear();
    writer.document_fonts.clear();
    // Counts the entries of the main font table only; Type 3 fonts are not part of the "fonts"
    // statistic.
    const std::size_t font_count = fonts.size();
    // The three loss and font records go out before any font object is written, so they are in the
    // log even if writing the fonts fails.
    write_fonts_record(writer, fonts, document_fonts);
    write_missing_glyphs_record(writer);
    write_unsupported_text_records(writer);
    QW_TRY(write_font_objects(writer, fonts));
    QW_TRY(write_type3_fonts(writer, type3, fonts));

    const PdfDocumentOptions& options = writer.options;
    const PdfProfile profile = options.pdf_profile;
    // Keeps each layer's name with its object number. Both the /Properties resources and the
    // catalog's /OCProperties are built from this list, so they cannot disagree about which groups
    // exist.
    std::vector<std::pair<std::string, ObjectId>> groups;
    for (const std::string& name : writer.optional_content_groups) {
        const ObjectId id = writer.alloc_object_id();
        // The group's name is a text string, so a non-ASCII layer name reads back correctly.
        QW_TRY(writer.write_object(id, "<< /Type /OCG /Name " + encode_pdf_text_string(name) +
                                           " /Intent [/View /Design] /Usage << /View << /ViewState /ON >> /Print << "
                                           "/PrintState /ON >> >> >>"));
        groups.emplace_back(name, id);
    }

    std::string resources = "/Font ";
    {
        std::vector<std::pair<std::string, ObjectId>> font_pairs;
        for (const auto& [key, font] : fonts) {
            // A font owns a run of consecutive numbers, and its main dictionary sits at a place
            // that depends on the kind: with first_object 20 it is object 20 for a standard font,
            // 22 for a simple one and 24 for the remaining kind. This must stay in step with the
            // numbering write_font_objects uses.
            const ObjectId dict = font.first_object + (font.kind == FontKind::Standard ? 0 : font.kind == FontKind::Simple ? 2 : 4);
            font_pairs.emplace_back(font.resource_name, dict);
        }
        for (const auto& [key, font] : type3) font_pairs.emplace_back(font.resource_name, font.object);
        resources += format_resource_subdict(font_pairs);
    }
    // Images and forms share the single /XObject category, and a dictionary may not repeat a key,
    // so they are merged and their names must not collide. The merge works on a copy because the
    // statistics still count the writer's own lists.
    if (!writer.image_resources.empty() || !writer.form_resources.empty()) {
        auto xobjects = writer.image_resources;
        xobjects.insert(xobjects.end(), writer.form_resources.begin(), writer.form_resources.end());
        resources += " /XObject " + format_resource_subdict(xobjects);
    }
    if (!writer.extgstate_resources.empty()) resources += " /ExtGState " + format_resource_subdict(writer.extgstate_resources);
    if (!writer.shading_resources.empty()) resources += " /Shading " + format_resource_subdict(writer.shading_resources);
    if (!groups.empty()) {
        std::string entries;
        for (const auto& [name, id] : groups) {
            if (!entries.empty()) entries += ' ';
            // A layer name is free text, so it has to be escaped to serve as a PDF name. Content
            // streams that select the layer must spell it in the same escaped form to find this
            // entry.
            entries += "/" + escape_pdf_name(name) + " " + std::to_string(id) + " 0 R";
        }
        resources += " /Properties << " + entries + " >>";
    }
    QW_TRY(writer.write_object(3, "<< " + resources + " >>"));

    std::vector<ObjectId> leaf_ids;
    std::size_t total_pages = 0;
    // Gives a two-level tree: object 2 on top, then leaves that hold the pages. Leaves are listed
    // in the order they were closed, which fixes the page order of the document. Leaves of 50 and
    // 10 pages make the root's /Count 60, since it counts pages and not its direct kids.
    for (const auto& [kids, leaf] : writer.closed_leaves) {
        QW_TRY(writer.write_object(leaf, "<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(kids.size()) +
                                             " /Kids [" + format_refs(kids) + "] >>"));
        leaf_ids.push_back(leaf);
        total_pages += kids.size();
    }
    QW_TRY(writer.write_object(2, "<< /Type /Pages /Count " + std::to_string(total_pages) + " /Kids [" + format_refs(leaf_ids) +
                                      "] >>"));

    FinishResults done;
    std::optional<ObjectId> struct_root;
    // The structure is written only for tagged profiles; otherwise the collected elements are
    // simply dropped and the catalog gets no /StructTreeRoot.
    if (profile_is_tagged(profile)) {
        QW_TRY_ASSIGN(struct_root, write_tagged_structure(writer));
        done.struct_tree = true;
    } else {
        writer.struct_elements.clear();
    }
    // A true result promises that `dpart_root_id` is set, because the catalog below dereferences
    // it without another check.
    QW_TRY_ASSIGN(done.dpart_tree, write_dpart_tree(writer));

    // The same date string goes into the identity and into the XMP packet, so the two cannot
    // differ.
    const std::string date = options.document_timestamp ? *options.document_timestamp
                                                        : std::string(pdf_identity::default_document_date());
    std::optional<pdf_identity::PdfDocumentIdentity> identity;
    // The hash is taken after pages, fonts and trees but before the metadata, info dictionary and
    // trailer, which are given the identity derived from it. Moving this below them would leave
    // them without it. If the sink keeps no hash, `identity` stays empty and the trailer uses its
    // own fallback.
    if (auto state = writer.sink.take_hash()) {
        const OutputIntent* intent = options.output_intent ? &*options.output_intent : nullptr;
        // A missing language, title or intent is passed as empty, so for the identity an absent
        // value and an empty one are the same. The facts only view strings owned by the options,
        // which outlive the call.
        pdf_identity::IdentityFacts facts{pdf_profile_name(profile),
                                          options.document_lang ? std::string_view(*options.document_lang) : "",
                                          options.document_title ? std::string_view(*options.document_title) : "",
                                          intent ? std::span<const std::uint8_t>(intent->icc) : std::span<const std::uint8_t>(),
                                          intent ? std::string_view(intent->identifier) : "",
                                          intent && intent->info ? std::string_view(*intent->info) : ""};
        identity = pdf_identity::derive_document_identity(*state, facts, date);
    }

    std::optional<ObjectId> metadata_id;
    if (auto packet = write_xmp_packet(profile, options.pdf_version, options.document_lang, options.document_title,
                                       date, identity)) {
        metadata_id = writer.alloc_object_id();
        // /Length covers the packet alone; the line breaks around it belong to the stream syntax
        // and are not counted.
        QW_TRY(writer.write_object(*metadata_id, "<< /Type /Metadata /Subtype /XML /Length " +
                                                     std::to_string(packet->size()) + " >>\nstream\n" + *packet +
                                                     "\nendstream"));
        done.metadata = true;
    }
    std::optional<ObjectId> intent_id;
    // An output intent given without a profile is not written. The ICC stream comes first because
    // the intent dictionary refers to its number.
    if (profile != PdfProfile::None && options.output_intent) {
        const ObjectId icc = writer.alloc_object_id();
        QW_TRY(write_icc_profile_stream(writer, icc, options.output_intent->icc, options.output_intent->components));
        intent_id = writer.alloc_object_id();
        QW_TRY(writer.write_object(*intent_id, format_output_intent(*options.output_intent, icc, profile)));
        done.output_intent = true;
    }
    std::optional<std::pair<ObjectId, ObjectId>> embedded;  // name dictionary, file specification
    if (profile == PdfProfile::Pdfa4f) {
        const ObjectId file = writer.alloc_object_id();
        // The text is exactly 54 bytes, which both /Size and /Length state, so changing it means
        // changing both numbers. The newline before "endstream" is not part of it. "#2F" is the
        // slash of the media type, which a PDF name cannot hold directly.
        QW_TRY(writer.write_object(file, "<< /Type /EmbeddedFile /Subtype /text#2Fplain /Params << /Size 54 /CreationDate "
                                         "(D:19700101000000Z) /ModDate (D:19700101000000Z) >> /Length 54 >>\nstream\n"
                                         "QuireWell deterministic PDF/A-4f associated file seed.\nendstream"));
        const ObjectId spec = writer.alloc_object_id();
        const std::string e = std::to_string(file);
        QW_TRY(writer.write_object(spec, "<< /Type /Filespec /F (quirewell-pdfa4f-seed.txt) /UF (quirewell-pdfa4f-seed.txt) "
                                         "/Desc (QuireWell PDF/A-4f associated file seed) /AFRelationship /Data /EF << /F " +
                                             e + " 0 R /UF " + e + " 0 R >> >>"));
        // The name tree's key repeats the file name in the specification, so a rename has to touch
        // all three strings.
        const ObjectId names = writer.alloc_object_id();
        QW_TRY(writer.write_object(names, "<< /Names [(quirewell-pdfa4f-seed.txt) " + std::to_string(spec) + " 0 R] >>"));
        embedded.emplace(names, spec);
        done.embedded_files = true;
    }

    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    if (options.document_lang) catalog += " /Lang (" + escape_pdf_literal(*options.document_lang) + ")";
    if (options.document_title) catalog += " /ViewerPreferences << /DisplayDocTitle true >>";
    std::optional<ObjectId> info_id;
    // A title alone earns an info dictionary except in the PDF/A-4 family, where the title is left
    // to the metadata. PDF/X-4 and PDF/VT-1 get one even without a title.
    const bool pdfa4 = profile == PdfProfile::Pdfa4 || profile == PdfProfile::Pdfa4e || profile == PdfProfile::Pdfa4f;
    if ((options.document_title && !pdfa4) || profile == PdfProfile::Pdfx4 || profile == PdfProfile::Pdfvt1) {
        info_id = writer.alloc_object_id();
        QW_TRY(writer.write_object(*info_id, write_info_dict(options.document_title, profile, identity)));
    }
    if (metadata_id) catalog += " /Metadata " + std::to_string(*metadata_id) + " 0 R";
    if (intent_id) catalog += " /OutputIntents [" + std::to_string(*intent_id) + " 0 R]";
    if (done.dpart_tree) catalog += " /DPartRoot " + std::to_string(*writer.dpart_root_id) + " 0 R";
    if (embedded) {
        // The embedded file is reachable in two ways: through the name tree, which lists it as an
        // attachment, and through /AF, which associates it with the document as a whole.
        catalog += " /Names << /EmbeddedFiles " + std::to_string(embedded->first) + " 0 R >> /AF [" +
                   std::to_string(embedded->second) + " 0 R]";
    }
    if (!groups.empty()) {
        std::vector<ObjectId> ids;
        for (const auto& [name, id] : groups) ids.push_back(id);
        catalog += " /OCProperties " + format_oc_properties(ids);
    }
    if (struct_root) catalog += " /StructTreeRoot " + std::to_string(*struct_root) + " 0 R /MarkInfo << /Marked true >>";
    QW_TRY(writer.write_object(1, catalog + " >>"));

    // A number reserved but never written (a dropped queue, a skipped element) becomes a null object, so every
    // in-use entry of the table points at a real object.
    const ObjectId highest = writer.next_object_id == 0 ? 0 : writer.next_object_id - 1;
    // An offset of 0 can stand for "never written" because the file header occupies the start of
    // the file. These null objects must go out before the table's position is read on the next
    // step, or "startxref" would point at them instead.
    for (ObjectId k = 1; k <= highest && k < writer.xref_offsets.size(); ++k) {
        if (writer.xref_offsets[k] == 0) QW_TRY(writer.write_object(k, "null"));
    }
    const std::uint64_t xref = writer.sink.position();
    // Checked before the first byte of the table is written. An offset with more than ten digits
    // would widen its entry, and readers find entries by their fixed size.
    for (ObjectId k = 1; k <= highest && k < writer.xref_offsets.size(); ++k) {
        if (writer.xref_offsets[k] > kMaxXrefOffset) {
            return core::Error::value("PDF output exceeds the 10-digit cross-reference offset range");
        }
    }
    // The table also covers object 0, the head of the free list, so with 7 as the highest number
    // it starts with "0 8". The sum is made in 64 bits so that it cannot wrap at the largest
    // object number.
    std::string table = "xref\n0 " + std::to_string(std::uint64_t(highest) + 1) + "\n0000000000 65535 f \n";
    table.reserve(table.size() + std::size_t(highest) * 20);
    for (ObjectId k = 1; k <= highest; ++k) {
        const std::uint64_t offset = k < writer.xref_offsets.size() ? writer.xref_offsets[k] : 0;
        char line[24];
        // Each entry has exactly 20 bytes: ten digits, a space, five digits, a space, "n", a space
        // and a newline. Offset 1234 gives "0000001234 00000 n ". The buffer has room for the
        // terminating zero, which the append leaves out.
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        table.append(line, 20);
    }
    QW_TRY(writer.sink.write(table));
    std::string trailer = "trailer\n<< /Size " + std::to_string(std::uint64_t(highest) + 1) + " /Root 1 0 R";
    if (info_id) trailer += " /Info " + std::to_string(*info_id) + " 0 R";
    // ISO 32000-2 requires /ID in every 2.0 file, so even the profile none gets one there.
    if (profile != PdfProfile::None || options.pdf_version == PdfVersion::V2_0) {
        // Without a content hash the identifier is derived from the profile, version, language,
        // title, page count, highest object number and table position. Both halves of /ID are
        // equal, as is usual for a file that has not been updated since it was created.
        const std::string id = identity ? identity->trailer_id
                                        : pdf_identity::pdf_document_id(
                                              pdf_profile_name(profile), pdf_version_text(options.pdf_version),
                                              options.document_lang, options.document_title,
                                              std::uint32_t(writer.page_ids.size()), highest, xref);
        trailer += " /ID [<" + id + "> <" + id + ">]";
    }
    trailer += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    QW_TRY(writer.sink.write(trailer));
    // Covers the whole finish, from page encoding to the trailer, but not the writing of the
    // statistics themselves.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Runs after the trailer, so the position it reports as "bytes" is the same value that is
    // returned to the caller.
    write_statistics(writer, ms, writer.sink.position(), font_count, done);
    return writer.sink.position();
}

}  // namespace quirewell::pdf
