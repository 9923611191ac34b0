#include "finalize/annotations.h"

#include "core/text.h"

namespace quirewell::finalize {

std::string_view annotation_mode_name(AnnotationMode mode) {
    switch (mode) {
        case AnnotationMode::None: return "none";
        case AnnotationMode::LinkOnly: return "link_only";
        case AnnotationMode::CarryWidgets: return "carry_widgets";
    }
    return "link_only";
}

std::optional<AnnotationMode> parse_annotation_mode(const std::optional<std::string>& text) {
    if (!text) return AnnotationMode::LinkOnly;
    std::string word(core::trim_unicode_white_space(*text));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (word.empty() || word == "link_only" || word == "link-only" || word == "default") return AnnotationMode::LinkOnly;
    if (word == "none" || word == "off") return AnnotationMode::None;
    if (word == "carry_widgets" || word == "carry-widgets" || word == "widgets" || word == "link_and_widgets") {
        return AnnotationMode::CarryWidgets;
    }
    return std::nullopt;
}

FinalizeResult<const pr::PdfObject*> resolve_reference_chain(const pr::PdfObjectMap& objects,
                                                             const pr::PdfObject& value) {
    auto resolved = pr::resolve_reference_chain(objects, value);
    if (!resolved.ok()) return pdf_compose_error(resolved.error());
    return resolved.value();
}

bool name_value_is(const pr::PdfObjectMap& objects, const pr::PdfObject& value, std::string_view name) {
    auto resolved = pr::resolve_reference_chain(objects, value);
    if (!resolved.ok()) return false;
    const pr::PdfName* n = resolved.value()->if_name();
    if (n == nullptr) return false;
    if (n->bytes == name) return true;
    return n->bytes.size() == name.size() + 1 && n->bytes[0] == '/' && std::string_view(n->bytes).substr(1) == name;
}

FinalizeResult<std::optional<pr::PdfArray>> copy_page_annotations(pr::PdfDocument& document,
                                                                  const pr::PdfDictionary& page,
                                                                  std::uint32_t new_page, AnnotationMode mode) {
    using R = std::optional<pr::PdfArray>;
    if (mode == AnnotationMode::None || page.empty()) return R();
    const pr::PdfObject* annots_value = page.get("Annots");
    if (annots_value == nullptr) return R();
    QW_TRY_ASSIGN(const pr::PdfObject* annots, finalize::resolve_reference_chain(document.objects, *annots_value));
    if (annots->if_array() == nullptr) return R();
    const pr::PdfArray elements = *annots->if_array();  // new objects are added to the map the array may live in
    pr::PdfArray carried;
    for (const pr::PdfObject& element : elements) {
        QW_TRY_ASSIGN(const pr::PdfObject* resolved, finalize::resolve_reference_chain(document.objects, element));
        const pr::PdfDictionary* source = resolved->if_dictionary_or_stream_dict();
        if (source == nullptr) continue;
        const pr::PdfObject* subtype = source->get("Subtype");
        if (subtype == nullptr) continue;
        const bool link = name_value_is(document.objects, *subtype, "Link");
        const bool keep = link || (mode == AnnotationMode::CarryWidgets && name_value_is(document.objects, *subtype, "Widget"));
        if (!keep) continue;
        pr::PdfDictionary copy = *source;
        copy.set_reference("P", new_page);
        carried.push_back(pr::PdfObject::reference(document.add_dictionary(std::move(copy))));
    }
    if (carried.empty()) return R();
    return R(std::move(carried));
}

}  // namespace quirewell::finalize
