// The PDF/VT job option: document parts with their metadata (DPM), read under fixed size limits and validated.

#include "engine/options.h"

#include <cmath>
#include <set>

#include "engine/limits.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

// What the host raises when a non-str object is read as text.
constexpr const char* kNotTextMessage = "bad argument type for built-in operation";
constexpr const char* kDpmLimitMessage = "DPM exceeds depth 16 or 10000 values per node";

// Puts the fixed code before the message, as in "PDF_VT_JOB_INVALID: id is required".
core::Error invalid(const std::string& message) { return core::Error::value("PDF_VT_JOB_INVALID: " + message); }

// Converts one value and, by recursion, everything inside it. The depth is 0 for the metadata
// value itself and grows by one per level, while the counter is shared by the whole recursion.
// Containers count as values but keys do not, so {"a": [1, 2]} counts 4: the dictionary, the list
// and two numbers.
core::Result<DpmValue> parse_dpm_value(const HostValue& value, int depth, std::size_t& counter) {
    ++counter;
    // Checked before the value is converted, so a too deep tree stops the recursion here; a value
    // exactly at either limit is still accepted.
    if (depth > kDpmMaxDepth || counter > kDpmMaxValues) return invalid(kDpmLimitMessage);
    switch (value.kind) {
        case HostValue::Kind::Str:
            return DpmValue{value.text};
        case HostValue::Kind::Bool:
            return DpmValue{value.bool_value};
        case HostValue::Kind::Dict: {
            if (value.truncated) return invalid(kDpmLimitMessage);
            DpmMap map;
            for (const auto& [key, entry] : value.entries) {
                // A key that is not text is a type error and carries no PDF_VT_JOB_INVALID code,
                // unlike the limit errors.
                if (!key.is_str()) return core::Error::type(kNotTextMessage);
                QW_TRY_ASSIGN(DpmValue converted, parse_dpm_value(entry, depth + 1, counter));
                // When a key occurs twice, the later entry replaces the earlier one.
                map.insert_or_assign(key.text, std::move(converted));
            }
            return DpmValue{std::move(map)};
        }
        case HostValue::Kind::List: {
            if (value.truncated) return invalid(kDpmLimitMessage);
            std::vector<DpmValue> items;
            items.reserve(value.items.size());
            for (const HostValue& item : value.items) {
                QW_TRY_ASSIGN(DpmValue converted, parse_dpm_value(item, depth + 1, counter));
                items.push_back(std::move(converted));
            }
            return DpmValue{std::move(items)};
        }
        case HostValue::Kind::Int:
            // An integer without a stored value is refused, not clamped to the nearest one that
            // fits.
            if (!value.int_value) return invalid("DPM integers must fit signed 64-bit values");
            return DpmValue{*value.int_value};
        case HostValue::Kind::Float:
            return DpmValue{value.float_value.value_or(0.0)};
        default:
            return invalid("DPM values must be strings, booleans, numbers, lists or dictionaries");
    }
}

// Only a missing field gives the empty map. A value that is present is converted in full before
// its kind is checked, so a list with an unsupported item reports that item and not "metadata must
// be a dictionary".
core::Result<DpmMap> parse_pdf_vt_metadata(const HostValue* value) {
    if (value == nullptr) return DpmMap{};
    // The count starts again for each call, so the job, each record and each document have their
    // own allowance.
    std::size_t counter = 0;
    QW_TRY_ASSIGN(DpmValue converted, parse_dpm_value(*value, 0, counter));
    if (auto* map = std::get_if<DpmMap>(&converted.value)) return std::move(*map);
    return invalid("metadata must be a dictionary");
}

struct Entry {
    std::string id;
    DpmMap metadata;
};

// Reads the two fields that jobs, records and documents share. The caller lists all field names
// its level may have, and itself reads "records" or "documents" from the same value afterwards.
core::Result<Entry> read_pdf_vt_entry(const HostValue& value, std::initializer_list<std::string_view> allowed) {
    if (!value.is_dict()) return core::Error::type("expected dict");
    if (value.truncated) return core::Error::value(too_many_values_message("pdf_vt_job"));
    for (const auto& [key, unused] : value.entries) {
        if (!key.is_str()) return core::Error::type(kNotTextMessage);
        bool known = false;
        for (std::string_view name : allowed) known = known || key.text == name;
        // A misspelled field name is an error here instead of being dropped silently.
        if (!known) return invalid("unknown field " + key.text);
    }
    const HostValue* id = value.find("id");
    if (id == nullptr) return invalid("id is required");
    if (!id->is_str()) return core::Error::type(kNotTextMessage);
    Entry entry;
    entry.id = id->text;
    QW_TRY_ASSIGN(entry.metadata, parse_pdf_vt_metadata(value.find("metadata")));
    return entry;
}

}  // namespace

// Reads the levels from the outside in and returns the first error met. A job may leave out
// "records", but each record must have "documents", even if that list is empty.
core::Result<std::optional<PdfVtJob>> parse_pdf_vt_job(const HostValue* value) {
    if (value == nullptr || value->is_none()) return std::optional<PdfVtJob>{};
    QW_TRY_ASSIGN(Entry job_entry, read_pdf_vt_entry(*value, {"id", "metadata", "records"}));
    PdfVtJob job{std::move(job_entry.id), std::move(job_entry.metadata), {}};
    if (const HostValue* records = value->find("records")) {
        if (!records->is_list()) return core::Error::type("expected list");
        if (records->truncated) return core::Error::value(too_many_values_message("pdf_vt_job"));
        for (const HostValue& item : records->items) {
            QW_TRY_ASSIGN(Entry record_entry, read_pdf_vt_entry(item, {"id", "metadata", "documents"}));
            PdfVtRecord record{std::move(record_entry.id), std::move(record_entry.metadata), {}};
            const HostValue* documents = item.find("documents");
            if (documents == nullptr) return invalid("record documents are required");
            if (!documents->is_list()) return core::Error::type("expected list");
            if (documents->truncated) return core::Error::value(too_many_values_message("pdf_vt_job"));
            for (const HostValue& doc : documents->items) {
                QW_TRY_ASSIGN(Entry doc_entry, read_pdf_vt_entry(doc, {"id", "metadata"}));
                record.documents.push_back(PdfVtDocument{std::move(doc_entry.id), std::move(doc_entry.metadata)});
            }
            job.records.push_back(std::move(record));
        }
    }
    // Validation takes the complete job, so it runs only after every level has been read.
    QW_TRY(validate_pdf_vt_job(job));
    return std::optional<PdfVtJob>{std::move(job)};
}

}  // namespace quirewell::engine
