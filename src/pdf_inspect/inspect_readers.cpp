/*
 * Reads single values out of a parsed PDF, a raw byte range or a parsed XMP packet, and turns each
 * failure along the way into an absent result. The PDF lookups build on resolve_once, which
 * follows one reference and so cannot loop on a reference cycle. Catalog metadata goes from the
 * trailer through the catalog to a stream and its filters, while XMP properties are gathered as
 * candidates and accepted when exactly one remains. Returned pointers refer to the caller's
 * objects and last no longer than those do; texts and bytes are returned as copies.
 */
#include "pdf_inspect/inspect_readers.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "core/utf8.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_inspect {

// A null `value` is passed through as null, so callers can hand in the result of a dictionary
// lookup without testing it first.
const pr::PdfObject* resolve_once(const pr::PdfObjectMap& objects, const pr::PdfObject* value) {
    if (value == nullptr) return nullptr;
    const pr::PdfObjectId* id = value->if_reference();
    if (id == nullptr) return value;
    const auto it = objects.find(*id);
    return it == objects.end() ? nullptr : &it->second;
}

const pr::PdfDictionary* resolve_dict_entry(const pr::PdfObjectMap& objects, const pr::PdfDictionary& dict,
                                            std::string_view key) {
    const pr::PdfObject* value = resolve_once(objects, dict.get(key));
    return value == nullptr ? nullptr : value->if_dictionary();
}

// References are not followed, neither for the entry nor for the four numbers, so an indirect box
// is reported as absent.
std::optional<PageBox> dict_get_rect(const pr::PdfDictionary& dict, std::string_view key) {
    const pr::PdfObject* value = dict.get(key);
    const pr::PdfArray* array = value == nullptr ? nullptr : value->if_array();
    if (array == nullptr || array->size() != 4) return std::nullopt;
    float v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const pr::PdfObject& item = (*array)[i];
        if (const std::int64_t* n = item.if_integer()) {
            // Large integers round here: 16777216 and 16777217 become the same float, and a box
            // with those as its x edges is then refused as having no width.
            v[i] = static_cast<float>(*n);
        } else if (const float* r = item.if_real()) {
            v[i] = *r;
        } else {
            return std::nullopt;
        }
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    if (!(v[0] < v[2]) || !(v[1] < v[3])) return std::nullopt;
    return PageBox{v[0], v[1], v[2], v[3]};
}

std::optional<std::string> find_quoted_value(std::span<const std::uint8_t> haystack, std::string_view needle) {
    const std::string_view hay(reinterpret_cast<const char*>(haystack.data()), haystack.size());
    const std::size_t at = hay.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    // The quote must follow the needle directly, so the needle has to include the equals sign:
    // "part=" finds 4 in part='4', but nothing in part= '4'.
    const std::size_t open = at + needle.size();
    if (open >= hay.size() || (hay[open] != '"' && hay[open] != '\'')) return std::nullopt;
    // Searching for the same quote character lets the other kind appear inside the value. An empty
    // pair of quotes gives an empty string, not an absent result.
    const std::size_t close = hay.find(hay[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = hay.substr(open + 1, close - open - 1);
    if (!core::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::vector<std::uint8_t>> catalog_metadata_bytes(const pr::PdfDocument& document) {
    const pr::PdfDictionary* catalog = resolve_dict_entry(document.objects, document.trailer, "Root");
    if (catalog == nullptr) return std::nullopt;
    const pr::PdfObject* metadata = resolve_once(document.objects, catalog->get("Metadata"));
    const pr::PdfStream* stream = metadata == nullptr ? nullptr : metadata->if_stream();
    if (stream == nullptr) return std::nullopt;
    auto decoded = pr::decode_stream_filters(*stream);
    if (!decoded.ok()) return std::nullopt;
    return std::move(decoded).value();
}

std::optional<std::string> dict_get_text(const pr::PdfDictionary& dict, std::string_view key) {
    const pr::PdfObject* value = dict.get(key);
    if (value == nullptr) return std::nullopt;
    auto text = pr::decode_pdf_text_string(*value);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

// A successful lookup must carry a non-null pointer, because it is dereferenced without a test.
bool is_nonempty_string_entry(const pr::PdfResult<const pr::PdfObject*>& lookup) {
    if (!lookup.ok()) return false;
    const pr::PdfString* text = lookup.value()->if_string();
    return text != nullptr && !text->bytes.empty();
}

namespace {

// Walks the items for GTS_PDFX intents; with `first_only` it stops at the first one.
void collect_pdfx_intents(std::span<const pr::PdfObject> items, const pr::PdfObjectMap& objects, bool first_only,
                          std::vector<const pr::PdfDictionary*>& out) {
    for (const pr::PdfObject& item : items) {
        const pr::PdfObject* value = resolve_once(objects, &item);
        const pr::PdfDictionary* dict = value == nullptr ? nullptr : value->if_dictionary();
        if (dict == nullptr) continue;
        const pr::PdfObject* s = dict->get("S");
        if (s == nullptr || !s->is_name("GTS_PDFX")) continue;
        // Matches are not merged: two array items that refer to the same dictionary add it twice.
        out.push_back(dict);
        if (first_only) return;
    }
}

}  // namespace

std::vector<const pr::PdfDictionary*> pdfx_output_intents(const pr::PdfObjectMap& objects, const pr::PdfObject* value) {
    std::vector<const pr::PdfDictionary*> out;
    const pr::PdfObject* resolved = resolve_once(objects, value);
    const pr::PdfArray* array = resolved == nullptr ? nullptr : resolved->if_array();
    if (array != nullptr) collect_pdfx_intents(*array, objects, false, out);
    return out;
}

// Unlike pdfx_output_intents, this takes the array's items already resolved; each item is still
// followed through one reference.
const pr::PdfDictionary* find_pdfx_output_intent(std::span<const pr::PdfObject> items, const pr::PdfObjectMap& objects) {
    std::vector<const pr::PdfDictionary*> out;
    collect_pdfx_intents(items, objects, true, out);
    return out.empty() ? nullptr : out.front();
}

namespace {

// Empty text counts as white space too, because nothing is left after trimming.
bool is_whitespace_only(std::string_view text) {
    return core::trim_unicode_white_space(text, core::Utf8Reading::Strict).empty();
}

}  // namespace

std::optional<std::string> xmp_property_text(const xml::XmlDocument* packet, std::string_view namespace_uri,
                                             std::string_view local_name) {
    if (packet == nullptr) return std::nullopt;
    const bool dc_title = namespace_uri == xmp_ns::kDc && local_name == "title";
    // The candidates are views into the packet, and the one that is accepted is copied on return.
    std::vector<std::string_view> candidates;
    const auto matches = [&](std::uint32_t element, std::string_view name, std::string_view ns, std::string_view local) {
        return xml::xml_name_in_namespace(*packet, element, name, ns, local);
    };
    const auto count = static_cast<std::uint32_t>(packet->elements.size());
    // Two candidates already make the property ambiguous, so the scan stops early. One element may
    // add several, so the count can pass two. Equal values are not merged: the same date as an
    // attribute and as an element still gives none.
    for (std::uint32_t index = 0; index < count && candidates.size() < 2; ++index) {
        const xml::XmlElement& element = packet->elements[index];
        for (const auto& [name, value] : element.attributes) {
            // Attributes are tested before the element's own name, because a property written as
            // an attribute sits on an element with another name.
            if (matches(index, name, namespace_uri, local_name)) candidates.push_back(value);
        }
        if (!matches(index, element.name, namespace_uri, local_name)) continue;
        if (dc_title) {
            for (std::uint32_t alt : element.children) {
                if (!matches(alt, packet->elements[alt].name, xmp_ns::kRdf, "Alt")) continue;
                for (std::uint32_t li : packet->elements[alt].children) {
                    const xml::XmlElement& item = packet->elements[li];
                    if (!matches(li, item.name, xmp_ns::kRdf, "li")) continue;
                    // The raw name can be compared here because the xml prefix is reserved and
                    // needs no namespace lookup.
                    const bool x_default = std::any_of(item.attributes.begin(), item.attributes.end(), [](const auto& a) {
                        return a.first == "xml:lang" && a.second == "x-default";
                    });
                    // An x-default item without text counts as an empty value. With an x-default
                    // item "Report" and a French item, only "Report" becomes a candidate.
                    if (x_default) candidates.push_back(item.text ? std::string_view(*item.text) : std::string_view());
                }
            }
        }
        // White space between the child elements of a structured value (an rdf:Alt, a Bag) is layout, not the
        // element's text; counting it would make every pretty-printed property read as two values.
        if (element.text && !(is_whitespace_only(*element.text) && !element.children.empty())) {
            candidates.push_back(*element.text);
        }
    }
    // This also covers an early stop with two or more candidates, which gives none rather than the
    // first.
    if (candidates.size() != 1) return std::nullopt;
    return std::string(candidates.front());
}

}  // namespace quirewell::pdf_inspect
