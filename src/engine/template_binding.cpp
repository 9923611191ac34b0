// The template binding option: which finalize template each rendered page is bound to.

#include "engine/options.h"

#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

constexpr const char* kShapeMessage =
    "template_binding must be a dict like {'default_template_id':'tpl-default','by_page_template':{'Page1':'tpl-a'},"
    "'by_feature':{'i9':'tpl-b'},'feature_prefix':'qw.feature.'}";

// Reads one string-to-string dict and stops at the first bad entry. The field name goes into each
// message, so "by_feature" reports as "template_binding.by_feature keys must be strings". An empty
// dict is accepted and gives an empty map.
core::Result<std::map<std::string, std::string>> read_binding_map(const HostValue& value, const std::string& field) {
    const std::string prefix = "template_binding." + field;
    if (!value.is_dict()) return core::Error::value(prefix + " must be a dict[str, str]");
    // A truncated value does not hold all its entries, so it is refused instead of being read in
    // part.
    if (value.truncated) return core::Error::value(too_many_values_message(prefix));
    std::map<std::string, std::string> out;
    for (const auto& [key, entry] : value.entries) {
        if (!key.is_str()) return core::Error::value(prefix + " keys must be strings");
        if (!entry.is_str()) return core::Error::value(prefix + " values must be strings");
        // Trimming serves only this test. A blank key or value is refused, while " tpl-a " passes
        // and is stored with its spaces.
        if (core::trim_unicode_white_space(key.text).empty() || core::trim_unicode_white_space(entry.text).empty()) {
            return core::Error::value(prefix + " entries cannot be empty");
        }
        out.insert_or_assign(key.text, entry.text);
    }
    return out;
}

}  // namespace

// Checks the outer dict, then each known key in turn; the first failure ends the parse. All four
// keys are optional, and an absent one leaves the default of TemplateBindingSpec in place.
core::Result<TemplateBindingSpec> parse_template_binding(const HostValue& value) {
    if (!value.is_dict()) return core::Error::value(kShapeMessage);
    if (value.truncated) return core::Error::value(too_many_values_message("template_binding"));
    TemplateBindingSpec spec;
    if (const HostValue* id = value.find("default_template_id")) {
        if (!id->is_str()) return core::Error::value("template_binding.default_template_id must be a string");
        if (core::trim_unicode_white_space(id->text).empty()) {
            return core::Error::value("template_binding.default_template_id cannot be empty");
        }
        spec.default_template_id = id->text;
    }
    // A prefix that is given must hold more than white space; leaving the key out is the way to
    // keep the default.
    if (const HostValue* prefix = value.find("feature_prefix")) {
        if (!prefix->is_str()) return core::Error::value("template_binding.feature_prefix must be a string");
        if (core::trim_unicode_white_space(prefix->text).empty()) {
            return core::Error::value("template_binding.feature_prefix cannot be empty");
        }
        spec.feature_prefix = prefix->text;
    }
    // The nested dicts share one reader, so both follow the same rules on types, truncation and
    // blank entries.
    if (const HostValue* map = value.find("by_page_template")) {
        QW_TRY_ASSIGN(spec.by_page_template, read_binding_map(*map, "by_page_template"));
    }
    if (const HostValue* map = value.find("by_feature")) {
        QW_TRY_ASSIGN(spec.by_feature, read_binding_map(*map, "by_feature"));
    }
    return spec;
}

}  // namespace quirewell::engine
