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

core::Error invalid(const std::string& message) { return core::Error::value("PDF_VT_JOB_INVALID: " + message); }

core::Result<DpmValue> parse_dpm_value(const HostValue& value, int depth, std::size_t& counter) {
    ++counter;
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
                if (!key.is_str()) return core::Error::type(kNotTextMessage);
                QW_TRY_ASSIGN(DpmValue converted, parse_dpm_value(entry, depth + 1, counter));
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
            if (!value.int_value) return invalid("DPM integers must fit signed 64-bit values");
            return DpmValue{*value.int_value};
        case HostValue::Kind::Float:
            return DpmValue{value.float_value.value_or(0.0)};
        default:
            return invalid("DPM values must be strings, booleans, numbers, lists or dictionaries");
    }
}

core::Result<DpmMap> parse_pdf_vt_metadata(const HostValue* value) {
    if (value == nullptr) return DpmMap{};
    std::size_t counter = 0;
    QW_TRY_ASSIGN(DpmValue converted, parse_dpm_value(*value, 0, counter));
    if (auto* map = std::get_if<DpmMap>(&converted.value)) return std::move(*map);
    return invalid("metadata must be a dictionary");
}

struct Entry {
    std::string id;
    DpmMap metadata;
};

core::Result<Entry> read_pdf_vt_entry(const HostValue& value, std::initializer_list<std::string_view> allowed) {
    if (!value.is_dict()) return core::Error::type("expected dict");
    if (value.truncated) return core::Error::value(too_many_values_message("pdf_vt_job"));
    for (const auto& [key, unused] : value.entries) {
        if (!key.is_str()) return core::Error::type(kNotTextMessage);
        bool known = false;
        for (std::string_view name : allowed) known = known || key.text == name;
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

bool valid_id(const std::string& id) { return id.size() <= kPdfVtMaxIdBytes && !trim_white_space(id).empty(); }

core::Result<void> check_dpm_limits(const DpmValue& value, int depth, std::size_t& budget);

core::Result<void> check_dpm_key(const DpmMap& map, int depth, std::size_t& budget) {
    for (const auto& [key, value] : map) {
        if (key.empty() || key.size() > kDpmMaxKeyBytes) return invalid("DPM keys must contain 1 through 127 UTF-8 bytes");
        QW_TRY(check_dpm_limits(value, depth, budget));
    }
    return {};
}

core::Result<void> check_dpm_limits(const DpmValue& value, int depth, std::size_t& budget) {
    if (depth > kDpmMaxDepth || budget == 0) return invalid(kDpmLimitMessage);
    --budget;
    if (auto* text = std::get_if<std::string>(&value.value)) {
        if (text->size() > kDpmMaxStringBytes) return invalid("DPM strings must be at most 65536 bytes");
    } else if (auto* real = std::get_if<double>(&value.value)) {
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
        std::set<std::string> document_ids;
        for (const PdfVtDocument& document : record.documents) {
            if (!valid_id(document.id)) return invalid(kIdMessage);
            if (!document_ids.insert(document.id).second) return invalid("document IDs must be unique within a record");
            QW_TRY(check_metadata(document.metadata));
        }
    }
    return {};
}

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
    QW_TRY(validate_pdf_vt_job(job));
    return std::optional<PdfVtJob>{std::move(job)};
}

}  // namespace quirewell::engine
