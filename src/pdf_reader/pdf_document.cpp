#include "pdf_reader/pdf_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/regular_file.h"
#include "core/utf8.h"
#include "pdf_reader/limits.h"
#include "pdf_reader/pdf_reader.h"

namespace quirewell::pdf_reader {

namespace {

std::optional<std::size_t> find_first(std::span<const std::uint8_t> data, std::string_view needle) {
    if (data.size() < needle.size()) return std::nullopt;
    const auto it = std::search(data.begin(), data.end(), needle.begin(), needle.end());
    if (it == data.end()) return std::nullopt;
    return std::size_t(it - data.begin());
}

std::optional<std::size_t> find_last(std::span<const std::uint8_t> data, std::string_view needle) {
    if (data.size() < needle.size()) return std::nullopt;
    for (std::size_t p = data.size() - needle.size() + 1; p-- > 0;)
        if (data[p] == std::uint8_t(needle[0]) && std::memcmp(data.data() + p, needle.data(), needle.size()) == 0)
            return p;
    return std::nullopt;
}

struct LoadProblem {
    PdfObjectId id;
    std::string message;
};

std::string id_text(std::uint64_t number, std::uint64_t generation) {
    return std::to_string(number) + " " + std::to_string(generation);
}

// Whether the trailer's Root names a dictionary the document holds.
bool root_is_usable(const PdfDocument& document) {
    const PdfObject* root = document.trailer.get("Root");
    if (root == nullptr || !root->is(PdfKind::Reference)) return false;
    auto resolved = document.resolve(*root);
    return resolved.ok() && resolved.value()->if_dictionary() != nullptr;
}

// A damaged file can lose its trailer (truncated, cut out) or keep one whose Root is gone. Without a Root nothing
// can open the document or a copy saved from it, so the catalog is looked for directly: the dictionary of Type
// Catalog with the highest object number, which in a file updated in place is the newest.
void recover_root(PdfDocument& document) {
    if (root_is_usable(document)) return;
    for (auto it = document.objects.rbegin(); it != document.objects.rend(); ++it) {
        const PdfDictionary* dict = it->second.if_dictionary();
        if (dict == nullptr) continue;
        const PdfObject* type = dict->get("Type");
        if (type == nullptr || !type->is_name("Catalog")) continue;
        document.trailer.set("Root", PdfObject::reference(it->first.number, it->first.generation));
        document.warnings.add("trailer has no usable Root; using the catalog " + id_text(it->first.number,
                                                                                         it->first.generation));
        return;
    }
}

// Objects the cross-reference data places in an object stream that could not give them (missing, damaged past
// them, a header naming other objects) are taken from the scan of the whole file where it finds them: an older
// uncompressed copy, or the same number in another object stream.
void recover_lost_compressed_objects(ReadContext& context, const XrefMap& entries, std::optional<ScanResult>& scan,
                                     PdfDocument& document) {
    std::vector<PdfObjectId> lost;
    for (const auto& [number, entry] : entries)
        if (entry.kind == XrefKind::Compressed && !document.objects.contains(PdfObjectId{number, 0}))
            lost.push_back(PdfObjectId{number, 0});
    if (lost.empty()) return;
    if (!scan) scan = scan_indirect_objects(context);
    PdfObjectMap found = scan->objects;
    LoadWarnings ignored;  // the object streams' own faults are already reported
    load_object_stream_objects(found, nullptr, ignored);
    for (const PdfObjectId& id : lost) {
        auto it = found.find(id);
        if (it == found.end()) continue;
        document.warnings.add("object " + id_text(id.number, id.generation) + " repaired from the scan");
        document.objects.emplace(id, std::move(it->second));
    }
}

}  // namespace

PdfResult<PdfDocument> PdfDocument::load(std::span<const std::uint8_t> bytes) {
    PdfDocument document;
    const std::optional<std::size_t> header = find_first(bytes, "%PDF-");
    if (!header) return PdfError::parse("missing PDF header");
    std::size_t version_end = *header + 5;
    while (version_end < bytes.size() && !is_pdf_whitespace(bytes[version_end])) ++version_end;
    const std::string_view version(reinterpret_cast<const char*>(bytes.data()) + *header + 5, version_end - *header - 5);
    if (!core::is_valid_utf8(version)) return PdfError::parse("invalid PDF version");
    if (version.empty()) return PdfError::parse("empty PDF version");
    document.version = std::string(version);

    ReadContext context(bytes);
    XrefMap entries;
    bool recover = false;
    std::optional<ScanResult> scan;  // run at most once, shared by the repair of entries and the recovery

    std::optional<std::uint64_t> start;
    if (const auto at = find_last(bytes, "startxref")) {
        PdfLexer lexer(bytes, *at + 9);
        lexer.skip_whitespace();
        auto value = read_unsigned_token(lexer);
        if (value.ok() && value.value() <= UINT32_MAX) start = value.value();
    }
    if (!start) {
        recover = true;
    } else {
        std::unordered_set<std::size_t> visited;
        auto chain = read_xref_chain(context, std::size_t(*start), entries, document.trailer, visited);
        if (!chain.ok()) recover = true;
    }

    if (!recover) {
        std::vector<LoadProblem> problems;
        std::set<PdfObjectId> repaired;
        // Entries are read in file order. An object that lies inside one read before it (objects nested in each
        // other's strings) is read as any other, but the bytes read that way are budgeted, so such nesting cannot
        // make the loader read and copy the file over and over; and after a few failed reads the rest are skimmed
        // first, which builds nothing. On other files the outcome is that of reading every entry once.
        // Problems are reported in object-number order.
        std::vector<std::pair<std::uint32_t, XrefEntry>> in_use;
        for (const auto& [number, entry] : entries)
            if (entry.kind == XrefKind::InUse) in_use.emplace_back(number, entry);
        std::stable_sort(in_use.begin(), in_use.end(),
                         [](const auto& a, const auto& b) { return a.second.offset < b.second.offset; });
        std::size_t covered_end = 0;
        PdfObjectId covering;
        std::size_t failures = 0;
        std::size_t nested_budget = kNestedObjectBytesPerFileByte * bytes.size() + kNestedObjectBytesExtra;
        for (const auto& [number, entry] : in_use) {
            const PdfObjectId id{number, entry.generation};
            const std::string where = id_text(number, entry.generation) + " at byte " + std::to_string(entry.offset);
            // The header is checked before the body is parsed: entries of many numbers that all point at one
            // large object would otherwise parse (and copy) it once per entry.
            if (const auto header = read_object_header(context.data, entry.offset);
                header && (header->number != number || header->generation != entry.generation)) {
                problems.push_back({id, "xref expected object " + where + ", found " +
                                            id_text(header->number, header->generation)});
                continue;
            }
            const bool nested = entry.offset < covered_end;
            if (nested && nested_budget == 0) {
                problems.push_back({id, "cannot read xref object " + where + ": " +
                                            PdfError::parse("object lies inside object " +
                                                            id_text(covering.number, covering.generation))
                                                .display()});
                continue;
            }
            if (failures >= kMaxDirectReadFailures) {
                auto skimmed = skim_indirect_object(context, entry.offset);
                if (!skimmed.ok()) {
                    problems.push_back({id, "cannot read xref object " + where + ": " + skimmed.error().display()});
                    continue;
                }
            }
            auto read = read_indirect_object(context, entry.offset, std::nullopt);
            if (!read.ok()) {
                ++failures;
                problems.push_back({id, "cannot read xref object " + where + ": " + read.error().display()});
            } else if (read.value().number != number || read.value().generation != entry.generation) {
                problems.push_back({id, "xref expected object " + where + ", found " +
                                            id_text(read.value().number, read.value().generation)});
            } else {
                if (read.value().length_repaired)
                    document.warnings.add("object " + where +
                                          ": stream Length does not frame the data; framed by endstream");
                const std::size_t length = read.value().end - entry.offset;
                if (nested) nested_budget -= std::min(nested_budget, length);
                if (read.value().end > covered_end) {
                    covered_end = read.value().end;
                    covering = id;
                }
                document.objects[id] = std::move(read.value().object);
            }
        }
        std::stable_sort(problems.begin(), problems.end(),
                         [](const LoadProblem& a, const LoadProblem& b) { return a.id.number < b.id.number; });
        if (!problems.empty()) {
            scan = scan_indirect_objects(context);
            // An object that neither its entry nor the scan can read is left out, so that it fails only what uses
            // it (a page that draws it, a resave that reaches it) and not the whole file, as other readers do.
            for (const LoadProblem& problem : problems) {
                auto found = scan->objects.find(problem.id);
                if (found == scan->objects.end()) {
                    document.warnings.add(problem.message + " (object dropped)");
                    continue;
                }
                document.warnings.add(problem.message + " (repaired from the scan)");
                document.objects[problem.id] = found->second;
                repaired.insert(problem.id);
            }
        }
        // An object repaired from the scan already has its data framed by the endstream search; re-reading it at
        // the entry's offset, which is what failed, would only repeat that failure.
        XrefMap reread = entries;
        for (const PdfObjectId& id : repaired) reread.erase(id.number);
        // The first pass serves object streams with an indirect Length; the second redoes every stream once
        // the objects from object streams are present, so only its warnings are kept.
        LoadWarnings first_pass;
        resolve_indirect_stream_lengths(context, reread, document.objects, first_pass);
        load_object_stream_objects(document.objects, &entries, document.warnings);
        recover_lost_compressed_objects(context, entries, scan, document);
        resolve_indirect_stream_lengths(context, reread, document.objects, document.warnings);
        if (document.objects.empty()) recover = true;
    }

    if (recover) {
        if (!scan) scan = scan_indirect_objects(context);
        document.objects = std::move(scan->objects);
        if (document.trailer.empty()) document.trailer = scan->trailer.value_or(PdfDictionary{});
        load_object_stream_objects(document.objects, nullptr, document.warnings);
    }

    if (document.trailer.empty()) {
        if (auto trailer = find_last_trailer(context)) document.trailer = std::move(*trailer);
    }
    if (document.objects.empty()) return PdfError::parse("PDF contains no indirect objects");
    recover_root(document);
    document.max_object_number = document.objects.rbegin()->first.number;
    document.source_size = bytes.size();
    return document;
}

PdfResult<const PdfObject*> PdfDocument::object(PdfObjectId id) const {
    auto it = objects.find(id);
    if (it == objects.end()) return PdfError::missing(id);
    return &it->second;
}

PdfResult<const PdfObject*> PdfDocument::resolve(const PdfObject& value) const {
    return resolve_reference_chain(objects, value);
}

PdfResult<std::vector<std::uint8_t>> read_pdf_file(const std::string& path) {
    auto bytes = core::read_regular_file(path, kMaxPdfFileBytes, "PDF");
    if (!bytes.ok()) return PdfError::io(std::move(bytes).error().message);
    return std::move(bytes).value();
}

PdfResult<PdfDocument> load_pdf_file(const std::string& path) {
    auto bytes = read_pdf_file(path);
    if (!bytes.ok()) return PdfError::io(path + ": " + bytes.error().message);
    return PdfDocument::load(bytes.value());
}

}  // namespace quirewell::pdf_reader
