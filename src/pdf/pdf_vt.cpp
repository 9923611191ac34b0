/*
 * Builds the three-level document part tree of a PDF/VT file and the metadata text in its nodes.
 * The job is checked by validate_pdf_vt_job, which bounds IDs, metadata depth and value counts.
 * write_pdfvt_documents then runs once per document, before its pages: it reserves node numbers
 * and adds one entry per page to a table in the writer, from which the pages take their /DPart.
 * After the last page, write_dpart_tree compares what was registered with what was written and
 * writes leaves, records, job node and root.
 */
#include "pdf/pdf_vt.h"

#include <charconv>
#include <cmath>
#include <set>

#include "core/text.h"
#include "pdf/limits.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

constexpr const char* kDpmLimitMessage = "DPM exceeds depth 16 or 10000 values per node";

core::Error invalid(const std::string& message) { return pdf_vt_job_invalid(message); }

// The shortest text that reads back as the same double, in positional notation, with ".0" when it has no point.
std::string format_real(double value) {
    // Large enough for any finite double in this notation: the largest have 309 digits, and the
    // smallest need a little over 320 places after the point. The conversion result is therefore
    // used without an error check.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Fixed notation of the shortest round trip may still be long (1e20); that is what the format asks for.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The limit counts bytes, not characters. White space is trimmed only for the test; the ID itself
// is kept as given.
bool valid_id(const std::string& id) { return id.size() <= kPdfVtMaxIdBytes && !core::trim_unicode_white_space(id).empty(); }

core::Result<void> check_dpm_limits(const DpmValue& value, int depth, std::size_t& budget);

// Checks the values at the depth it is given; the caller has already added one for the map.
core::Result<void> check_dpm_key(const DpmMap& map, int depth, std::size_t& budget) {
    for (const auto& [key, value] : map) {
        if (key.empty() || key.size() > kDpmMaxKeyBytes) return invalid("DPM keys must contain 1 through 127 UTF-8 bytes");
        QW_TRY(check_dpm_limits(value, depth, budget));
    }
    return {};
}

// Each value takes one from the shared budget, containers as well as their items, and the depth
// test comes before any descent, so both recursion and total work are bounded. Integers and
// booleans have no other limit.
core::Result<void> check_dpm_limits(const DpmValue& value, int depth, std::size_t& budget) {
    if (depth > kDpmMaxDepth || budget == 0) return invalid(kDpmLimitMessage);
    --budget;
    if (auto* text = std::get_if<std::string>(&value.value)) {
        if (text->size() > kDpmMaxStringBytes) return invalid("DPM strings must be at most 65536 bytes");
    } else if (auto* real = std::get_if<double>(&value.value)) {
        // A reader may keep reals as 32-bit floats, so a value must survive the narrowing: 1e39
        // would become infinite and 1e-50 would become zero, and both are refused. A true 0.0
        // passes.
        const float narrowed = static_cast<float>(*real);
        if (!std::isfinite(*real) || !std::isfinite(narrowed) || (narrowed == 0.0f && *real != 0.0)) {
            return invalid("DPM real values must be finite and within the PDF reader's single-precision range");
        }
    } else if (auto* items = std::get_if<std::vector<DpmValue>>(&value.value)) {
        for (const DpmValue& item : *items) QW_TRY(check_dpm_limits(item, depth + 1, budget));
    } else if (auto* map = std::get_if<DpmMap>(&value.value)) {
        QW_TRY(check_dpm_key(*map, depth + 1, budget));
    }
    return {};
}

core::Result<void> check_metadata(const DpmMap& map) {
    // The map itself counts as one value. {"a": [1, 2]} uses four: the map, the array and its two
    // items. Every job, record and document starts with a fresh budget.
    std::size_t budget = kDpmMaxValues - 1;
    return check_dpm_key(map, 1, budget);
}


}  // namespace

core::Result<void> validate_pdf_vt_job(const PdfVtJob& job) {
    constexpr const char* kIdMessage = "IDs must be nonempty strings of at most 4096 bytes";
    if (!valid_id(job.id)) return invalid(kIdMessage);
    QW_TRY(check_metadata(job.metadata));
    std::set<std::string> record_ids;
    for (const PdfVtRecord& record : job.records) {
        if (!valid_id(record.id)) return invalid(kIdMessage);
        if (!record_ids.insert(record.id).second) return invalid("record IDs must be unique");
        QW_TRY(check_metadata(record.metadata));
        if (record.documents.empty()) return invalid("each record requires at least one document");
        // Created anew for each record, so two records may use the same document ID, while record
        // IDs are unique across the job.
        std::set<std::string> document_ids;
        for (const PdfVtDocument& document : record.documents) {
            if (!valid_id(document.id)) return invalid(kIdMessage);
            if (!document_ids.insert(document.id).second) return invalid("document IDs must be unique within a record");
            QW_TRY(check_metadata(document.metadata));
        }
    }
    return {};
}


// Recurses into arrays and maps. An array of 1, true and 2.0 gives "[1 true 2.0]"; the kept ".0"
// tells a real from an integer.
std::string format_metadata_value(const DpmValue& value) {
    if (auto* text = std::get_if<std::string>(&value.value)) return encode_pdf_text_string(*text);
    if (auto* integer = std::get_if<std::int64_t>(&value.value)) return std::to_string(*integer);
    if (auto* real = std::get_if<double>(&value.value)) return format_real(*real);
    if (auto* flag = std::get_if<bool>(&value.value)) return *flag ? "true" : "false";
    if (auto* items = std::get_if<std::vector<DpmValue>>(&value.value)) {
        std::string out = "[";
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i > 0) out += ' ';
            out += format_metadata_value((*items)[i]);
        }
        return out + "]";
    }
    return format_metadata_dictionary(std::get<DpmMap>(value.value));
}

std::string format_metadata_dictionary(const DpmMap& metadata) {
    std::string entries;
    for (const auto& [key, value] : metadata) {
        if (!entries.empty()) entries += ' ';
        entries += "/" + escape_pdf_name(key) + " " + format_metadata_value(value);
    }
    return "<< " + entries + " >>";
}

std::string format_dpm_entry(std::string_view id, const DpmMap& metadata) {
    return " /DPM << /Quirewell << /ID " + encode_pdf_text_string(id) + " /Metadata " +
           format_metadata_dictionary(metadata) + " >> >>";
}

core::Result<void> write_pdfvt_documents(PdfWriter& writer, std::uint32_t page_count) {
    if (writer.options.pdf_profile != PdfProfile::Pdfvt1) return {};
    if (page_count == 0) return invalid("documents must contain at least one page");
    // Documents are matched to the job by position: the i-th one registered is the i-th declared,
    // counted through all records in order.
    const std::size_t i = writer.dpart_documents.size();
    const std::size_t n = writer.pdfvt_declared_documents.size();
    // Without declarations each document forms a record of its own, which is why the ID
    // "document-1" can serve for all of them.
    std::uint32_t record = std::uint32_t(i);
    std::string id = "document-1";
    DpmMap metadata;
    if (n > 0) {
        if (i >= n) return invalid("more input documents than declared in pdf_vt_job");
        const DeclaredVtDocument& declared = writer.pdfvt_declared_documents[i];
        record = declared.record_index;
        id = declared.id;
        metadata = declared.metadata;
    }
    // A record node is made when its first document arrives. Record indexes 0, 0, 1 create node 0,
    // reuse it, then create node 1. A record without documents would leave a gap in the numbers
    // and fail the check below.
    if (record == writer.dpart_records.size()) {
        DPartRecordNode node;
        node.node_id = writer.alloc_object_id();
        const auto& job = writer.options.pdf_vt_job;
        if (job && record < job->records.size()) {
            node.name = job->records[record].id;
            node.metadata = job->records[record].metadata;
        } else {
            node.name = "record-" + std::to_string(std::uint64_t(record) + 1);
        }
        writer.dpart_records.push_back(std::move(node));
    }
    QW_CHECK(record < writer.dpart_records.size());
    const ObjectId leaf = writer.alloc_object_id();
    writer.dpart_records[record].document_nodes.push_back(leaf);
    DPartDocumentNode document;
    document.id = std::move(id);
    document.metadata = std::move(metadata);
    document.node_id = leaf;
    document.parent_id = writer.dpart_records[record].node_id;
    // Page positions count from 0 over the whole file: after a document of three pages, one of two
    // pages covers 3 through 4. The refusal of zero pages above keeps the subtraction from
    // wrapping.
    document.first_page = std::uint32_t(writer.page_dpart_nodes.size());
    document.last_page = document.first_page + page_count - 1;
    writer.dpart_documents.push_back(std::move(document));
    writer.page_dpart_nodes.insert(writer.page_dpart_nodes.end(), page_count, leaf);
    return {};
}

core::Result<bool> write_dpart_tree(PdfWriter& writer) {
    if (!writer.dpart_root_id || !writer.dpart_root_node_id) return false;
    const std::size_t pages = writer.page_ids.size();
    // One list grows as pages are written, the other as documents are registered. They must agree,
    // because the leaves below index page_ids with the registered positions.
    if (pages == 0 || pages != writer.page_dpart_nodes.size()) {
        return invalid("DPart page coverage does not match the rendered job");
    }
    if (!writer.pdfvt_declared_documents.empty() &&
        writer.pdfvt_declared_documents.size() != writer.dpart_documents.size()) {
        return invalid("fewer input documents than declared in pdf_vt_job");
    }
    // Taking the lists out of the writer leaves them empty, so the nodes can't be written a second
    // time from them.
    const std::vector<DPartDocumentNode> documents = std::move(writer.dpart_documents);
    writer.dpart_documents.clear();
    for (const DPartDocumentNode& leaf : documents) {
        std::string text = "<< /Type /DPart /Parent " + std::to_string(leaf.parent_id) + " 0 R /Start " +
                           std::to_string(writer.page_ids[leaf.first_page]) + " 0 R";
        // A leaf with a single page has no /End; /Start alone names it.
        if (leaf.last_page != leaf.first_page) text += " /End " + std::to_string(writer.page_ids[leaf.last_page]) + " 0 R";
        text += format_dpm_entry(leaf.id, leaf.metadata) + " >>";
        QW_TRY(writer.write_object(leaf.node_id, text));
    }
    const std::vector<DPartRecordNode> records = std::move(writer.dpart_records);
    writer.dpart_records.clear();
    std::vector<ObjectId> record_ids;
    for (const DPartRecordNode& record : records) {
        const std::string text = "<< /Type /DPart /Parent " + std::to_string(*writer.dpart_root_node_id) +
                                 " 0 R /DParts [" + format_refs(record.document_nodes) + "]" +
                                 format_dpm_entry(record.name, record.metadata) + " >>";
        QW_TRY(writer.write_object(record.node_id, text));
        record_ids.push_back(record.node_id);
    }
    const auto& job = writer.options.pdf_vt_job;
    const std::string job_text = "<< /Type /DPart /Parent " + std::to_string(*writer.dpart_root_id) + " 0 R /DParts [" +
                                 format_refs(record_ids) + "]" +
                                 format_dpm_entry(job ? job->id : "job", job ? job->metadata : DpmMap{}) + " >>";
    QW_TRY(writer.write_object(*writer.dpart_root_node_id, job_text));
    // Levels count from 0 at the job, so record level 1 is the second name in the list.
    QW_TRY(writer.write_object(*writer.dpart_root_id,
                               "<< /Type /DPartRoot /DPartRootNode " + std::to_string(*writer.dpart_root_node_id) +
                                   " 0 R /NodeNameList [/Job /Record /Document] /RecordLevel 1 >>"));
    return true;
}

}  // namespace quirewell::pdf
