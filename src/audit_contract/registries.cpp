/*
 * Holds three stored texts as normalised strings, and as JSON trees, in function-local statics.
 * Asking for a tree first fetches its text, so normalisation comes before parsing, while a lookup
 * by id shares the same strings and parses nothing. A parse failure leaves the accessor as
 * core::InternalFault. The mapping helper returns pointers into a tree it is given and copies no
 * values.
 */
#include "audit_contract/registries.h"

#include "audit_contract/registry_texts.h"
#include "core/result.h"

namespace quirewell::audit_contract {
namespace {

// Function-local statics: initialised once, on first use, by one thread while any other waits.
const std::string& audit_text() {
    static const std::string text = normalize_line_endings(kAuditRegistryStored);
    return text;
}
const std::string& wcag_text() {
    static const std::string text = normalize_line_endings(kWcag20aaRegistryStored);
    return text;
}
const std::string& section508_text() {
    static const std::string text = normalize_line_endings(kSection508RegistryStored);
    return text;
}

// A throw from here leaves the calling accessor's static uninitialised, so the next call parses
// again and fails the same way.
JsonValue parse_registry(const std::string& text, const char* message) {
    auto parsed = parse_json_document(text);
    if (!parsed) throw core::InternalFault(std::string(message) + ": " + format_parse_error(parsed.error()));
    return std::move(parsed).value();
}

}  // namespace

// One pass suffices: in "a\r\r\nb" the first CR becomes LF by itself and the second takes its LF
// along, giving "a\n\nb". The output is never longer than the input, so the reservation is enough.
std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // The bound is tested first, so a CR ending the text reads nothing past it.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::optional<std::string_view> registry_text_by_id(std::string_view id) {
    if (id == kAuditRegistryId) return std::string_view(audit_text());
    if (id == kWcag20aaRegistryId) return std::string_view(wcag_text());
    if (id == kSection508RegistryId) return std::string_view(section508_text());
    return std::nullopt;
}

const JsonValue& audit_registry_json() {
    static const JsonValue value =
        parse_registry(audit_text(), "embedded audit registry must be valid JSON-formatted YAML");
    return value;
}

const JsonValue& wcag20aa_registry_json() {
    static const JsonValue value =
        parse_registry(wcag_text(), "embedded wcag20aa registry must be valid JSON-formatted YAML");
    return value;
}

const JsonValue& section508_registry_json() {
    static const JsonValue value =
        parse_registry(section508_text(), "embedded section508 html registry must be valid JSON-formatted YAML");
    return value;
}

// The pointers refer into `entry`, which must outlive them unchanged. Elements that are not
// objects are skipped, so positions in the result can differ from those in the array.
std::vector<const JsonValue*> rule_mapping_entries(const JsonValue& entry) {
    std::vector<const JsonValue*> rows;
    const JsonValue* mapping = json_object_get(entry, "quirewell_rule_mapping");
    const JsonArray* items = mapping != nullptr ? mapping->as_array() : nullptr;
    if (items == nullptr) return rows;
    for (const JsonValue& item : *items) {
        if (item.as_object() != nullptr) rows.push_back(&item);
    }
    return rows;
}

}  // namespace quirewell::audit_contract
