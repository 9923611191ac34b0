/*
 * Wraps the PDF reader's reference resolver and its errors for the rest of pdf_raster, and turns
 * PDF objects into plain numbers. The two resolve functions differ in what a failure becomes: a
 * prefixed error for callers that must report it, or null for callers that have a default. The
 * value readers look at the object they are given and do not follow references, so callers resolve
 * first.
 */
#include "pdf_raster/raster_objects.h"

namespace quirewell::pdf_raster {

using pdf_reader::PdfObject;

RasterResult resolve_pdf_reference(const pdf_reader::PdfDocument& document, const PdfObject& object) {
    auto resolved = document.resolve(object);
    if (!resolved) return pdf_raster_error_from(resolved.error());
    return resolved.value();
}

const PdfObject* resolve_pdf_reference_or_none(const pdf_reader::PdfDocument& document, const PdfObject& object) {
    auto resolved = document.resolve(object);
    return resolved ? resolved.value() : nullptr;
}

core::Error pdf_raster_error_from(const pdf_reader::PdfError& error) {
    return core::Error::value("pdf raster error: " + pdf_reader::pdf_error_to_string(error));
}

core::Error unsupported_image_encoding_error() {
    return core::Error::value("pdf raster error: unsupported image xobject encoding");
}

const PdfObject* pdf_dict_find_s(const pdf_reader::PdfDictionary* dictionary) {
    return dictionary != nullptr ? dictionary->get("S") : nullptr;
}

std::optional<float> pdf_number(const PdfObject& object) {
    if (const std::int64_t* i = object.if_integer()) return static_cast<float>(*i);
    if (const float* r = object.if_real()) return *r;
    return std::nullopt;
}

// One element that is not a number rejects the whole array, and a reference counts as such an
// element. An empty array gives an empty vector, not nullopt.
std::optional<std::vector<float>> pdf_number_array(const PdfObject& object) {
    const pdf_reader::PdfArray* array = object.if_array();
    if (array == nullptr) return std::nullopt;
    std::vector<float> out;
    out.reserve(array->size());
    for (const PdfObject& element : *array) {
        auto value = pdf_number(element);
        if (!value) return std::nullopt;
        out.push_back(*value);
    }
    return out;
}

std::optional<std::vector<std::uint16_t>> utf16be_units(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint16_t> units(bytes.size() / 2);
    for (std::size_t k = 0; k < units.size(); ++k) {
        // The high byte comes first: 01 02 gives 258.
        units[k] = static_cast<std::uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    }
    return units;
}

}  // namespace quirewell::pdf_raster
