/*
 * Gathers what a page's resource dictionary offers for drawing: fonts, XObject ids, colour spaces
 * and graphics states, keyed by resource name. page_resources finds the dictionary and
 * collect_pdf_resources reads it table by table, with fonts going through load_pdf_font and colour
 * spaces through parse_pdf_colour_space, which reduces them to a device family, an indexed table
 * or a separation. The FontProgramCache passed in is the state shared between calls: programs
 * found on one page can serve an engine Type3 font on a later one, so pages should be collected
 * with the same cache.
 */
#include "pdf_raster/resources.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "pdf_raster/raster_objects.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfArray;
using pdf_reader::PdfDictionary;
using pdf_reader::PdfDocument;
using pdf_reader::PdfObject;

// A resource name as text (invalid UTF-8 replaced).
std::string resource_name(const std::string& key) { return core::utf8_lossy(key); }

// A missing or non-numeric value means fully opaque, and numbers outside 0 to 1 are clamped.
float alpha(const PdfObject* value) {
    if (value == nullptr) return 1.0f;
    auto number = pdf_number(*value);
    if (!number) return 1.0f;
    return std::clamp(*number, 0.0f, 1.0f);
}

}  // namespace

std::size_t family_components(DeviceFamily family) {
    switch (family) {
        case DeviceFamily::Gray: return 1;
        case DeviceFamily::Rgb: return 3;
        case DeviceFamily::Cmyk: return 4;
    }
    return 1;
}

std::optional<DeviceFamily> device_family_from_name(std::string_view name) {
    if (name == "DeviceGray") return DeviceFamily::Gray;
    if (name == "DeviceRGB") return DeviceFamily::Rgb;
    if (name == "DeviceCMYK") return DeviceFamily::Cmyk;
    return std::nullopt;
}

// Too few bytes for the family give nullopt, and bytes past the needed count are ignored. Gray and
// RGB bytes pass through unchanged; CMYK goes through floats to share the formula in
// components_to_rgb.
std::optional<Rgb8> device_bytes_to_rgb(DeviceFamily family, std::span<const std::uint8_t> c) {
    switch (family) {
        case DeviceFamily::Gray:
            if (c.empty()) return std::nullopt;
            return Rgb8{c[0], c[0], c[0]};
        case DeviceFamily::Rgb:
            if (c.size() < 3) return std::nullopt;
            return Rgb8{c[0], c[1], c[2]};
        case DeviceFamily::Cmyk: {
            if (c.size() < 4) return std::nullopt;
            const float values[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
            return components_to_rgb(DeviceFamily::Cmyk, values);
        }
    }
    return std::nullopt;
}

Rgb8 components_to_rgb(DeviceFamily family, std::span<const float> v) {
    auto byte = [](float x) {
        // The cast cuts off the fraction, so 0.5 becomes 127, not 128. The inner clamp keeps the
        // product within a byte.
        return static_cast<std::uint8_t>(std::clamp(std::clamp(x, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f));
    };
    // Components missing from a short span count as 0, so this function gives a colour where
    // device_bytes_to_rgb would give nullopt.
    auto at = [&](std::size_t k) { return k < v.size() ? v[k] : 0.0f; };
    switch (family) {
        case DeviceFamily::Gray: {
            const std::uint8_t g = byte(at(0));
            return {g, g, g};
        }
        case DeviceFamily::Rgb: return {byte(at(0)), byte(at(1)), byte(at(2))};
        case DeviceFamily::Cmyk: {
            const float c = std::clamp(at(0), 0.0f, 1.0f);
            const float m = std::clamp(at(1), 0.0f, 1.0f);
            const float y = std::clamp(at(2), 0.0f, 1.0f);
            const float k = std::clamp(at(3), 0.0f, 1.0f);
            // Black scales down what each ink leaves: c 0, m 0.5, y 1, k 0.5 gives 0.5, 0.25 and
            // 0, that is the bytes 127, 63 and 0.
            return {byte((1.0f - c) * (1.0f - k)), byte((1.0f - m) * (1.0f - k)), byte((1.0f - y) * (1.0f - k))};
        }
    }
    return {0, 0, 0};
}

// The table may be a string or a stream, and both end up as the same plain bytes. Its length is
// not compared with the base family here.
std::optional<std::vector<std::uint8_t>> read_indexed_lookup(const PdfDocument& document, const PdfObject& object) {
    const PdfObject* value = resolve_pdf_reference_or_none(document, object);
    if (value == nullptr) return std::nullopt;
    if (const pdf_reader::PdfString* s = value->if_string()) {
        return std::vector<std::uint8_t>(s->bytes.begin(), s->bytes.end());
    }
    if (const pdf_reader::PdfStream* stream = value->if_stream()) {
        auto bytes = pdf_reader::decode_stream_filters(*stream);
        if (!bytes) return std::nullopt;
        return std::move(bytes).value();
    }
    return std::nullopt;
}

// The profile itself is not read: its component count N picks the device family that stands in for
// it.
std::optional<DeviceFamily> icc_based_device_family(const PdfDocument& document, const PdfArray& array) {
    if (array.size() < 2) return std::nullopt;
    const PdfObject* profile = resolve_pdf_reference_or_none(document, array[1]);
    const pdf_reader::PdfStream* stream = profile != nullptr ? profile->if_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    const PdfObject* n = stream->dict.get("N");
    if (n == nullptr) return std::nullopt;
    std::int64_t count = 0;
    if (const std::int64_t* i = n->if_integer()) count = *i;
    else if (const float* r = n->if_real()) count = static_cast<std::int64_t>(std::round(*r));
    else return std::nullopt;
    if (count == 1) return DeviceFamily::Gray;
    if (count == 3) return DeviceFamily::Rgb;
    if (count == 4) return DeviceFamily::Cmyk;
    // Reached when N is a number other than 1, 3 or 4. The alternate space counts if it reduces to
    // a device family; an indexed or separation alternate gives nullopt.
    const PdfObject* alternate = stream->dict.get("Alternate");
    if (alternate == nullptr) return std::nullopt;
    auto space = parse_pdf_colour_space(document, *alternate);
    if (!space) return std::nullopt;
    if (const auto* device = std::get_if<DeviceColourSpace>(&*space)) return device->family;
    return std::nullopt;
}

std::optional<PdfColourSpace> parse_pdf_colour_space(const PdfDocument& document, const PdfObject& object) {
    const PdfObject* value = resolve_pdf_reference_or_none(document, object);
    if (value == nullptr) return std::nullopt;
    if (const pdf_reader::PdfName* name = value->if_name()) {
        if (auto family = device_family_from_name(name->bytes)) return DeviceColourSpace{*family};
        return std::nullopt;
    }
    const PdfArray* array = value->if_array();
    if (array == nullptr || array->empty()) return std::nullopt;
    const PdfObject* first = resolve_pdf_reference_or_none(document, array->front());
    const pdf_reader::PdfName* kind = first != nullptr ? first->if_name() : nullptr;
    if (kind == nullptr) return std::nullopt;
    // A device name may also be wrapped in an array, so [/DeviceRGB] reads the same as /DeviceRGB.
    if (auto family = device_family_from_name(kind->bytes)) return DeviceColourSpace{*family};
    if (kind->bytes == "Indexed") {
        // The lookup table sits at index 3, hence at least four elements. The base has to reduce
        // to a device family, which an ICCBased base can do as well, because the result stores
        // just that family beside the table.
        if (array->size() < 4) return std::nullopt;
        auto base = parse_pdf_colour_space(document, (*array)[1]);
        const auto* device = base ? std::get_if<DeviceColourSpace>(&*base) : nullptr;
        if (device == nullptr) return std::nullopt;
        auto lookup = read_indexed_lookup(document, (*array)[3]);
        if (!lookup) return std::nullopt;
        return IndexedColourSpace{device->family, std::move(*lookup)};
    }
    if (kind->bytes == "Separation") {
        auto table = parse_separation_colour_space(document, *array);
        if (!table) return std::nullopt;
        return SeparationColourSpace{*table};
    }
    if (kind->bytes == "ICCBased") {
        if (auto family = icc_based_device_family(document, *array)) return DeviceColourSpace{*family};
    }
    return std::nullopt;
}

core::Result<PdfRasterResources> collect_pdf_resources(const PdfDocument& document, const PdfObject& resources_object,
                                                       FontProgramCache& programs) {
    PdfRasterResources out;
    auto resolved = resolve_pdf_reference(document, resources_object);
    if (!resolved) return std::move(resolved).error();
    const PdfDictionary* resources = resolved.value()->if_dictionary();
    if (resources == nullptr) return out;
    // Separates two cases: a table that is absent or not a dictionary gives a null pointer and is
    // skipped, while a reference that does not resolve is an error.
    auto table = [&](std::string_view key) -> core::Result<const PdfDictionary*> {
        const PdfObject* entry = resources->get(key);
        if (entry == nullptr) return static_cast<const PdfDictionary*>(nullptr);
        auto value = resolve_pdf_reference(document, *entry);
        if (!value) return std::move(value).error();
        return value.value()->if_dictionary();
    };

    QW_TRY_ASSIGN(const PdfDictionary* fonts, table("Font"));
    if (fonts != nullptr) {
        for (const auto& [key, value] : *fonts) {
            QW_TRY_ASSIGN(PdfFont font, load_pdf_font(document, value));
            if (font.program) {
                // emplace keeps an entry that is already there, so a font met again on a later
                // page does not replace its first program. The registration name keeps two subsets
                // of one family apart; first_by_family deliberately merges them and holds the
                // first one met.
                programs.by_registration.emplace(font.registration_name, font.program);
                programs.first_by_family.emplace(font.name, font.program);
                programs.name_of_program.emplace(font.program.get(), font.registration_name);
            }
            // Names are made valid UTF-8 here, so two different raw keys can become the same text;
            // the later one then wins.
            out.fonts.insert_or_assign(resource_name(key), std::move(font));
        }
        // An engine Type3 font draws with the program of the embedded font of its family, loaded on this or an
        // earlier page or form.
        for (auto& [name, font] : out.fonts) {
            if (font.program || !font.engine_type3) continue;
            if (auto it = programs.first_by_family.find(font.name); it != programs.first_by_family.end()) {
                font.program = it->second;
            }
        }
    }
    QW_TRY_ASSIGN(const PdfDictionary* xobjects, table("XObject"));
    if (xobjects != nullptr) {
        for (const auto& [key, value] : *xobjects) {
            // The result stores object ids, so an entry that is not a reference has nothing to
            // store and is left out.
            if (const pdf_reader::PdfObjectId* id = value.if_reference()) out.xobjects.insert_or_assign(resource_name(key), *id);
        }
    }
    QW_TRY_ASSIGN(const PdfDictionary* spaces, table("ColorSpace"));
    if (spaces != nullptr) {
        for (const auto& [key, value] : *spaces) {
            // A colour space that cannot be parsed is left out and the other entries are still
            // read.
            if (auto space = parse_pdf_colour_space(document, value)) {
                out.colour_spaces.insert_or_assign(resource_name(key), std::move(*space));
            }
        }
    }
    QW_TRY_ASSIGN(const PdfDictionary* states, table("ExtGState"));
    if (states != nullptr) {
        for (const auto& [key, value] : *states) {
            auto state = resolve_pdf_reference(document, value);
            // Stricter than for colour spaces: one graphics state that does not resolve fails the
            // whole collection, whereas one that resolves to something other than a dictionary is
            // skipped.
            if (!state) return std::move(state).error();
            const PdfDictionary* dict = state.value()->if_dictionary();
            if (dict == nullptr) continue;
            PdfExtGState entry{alpha(dict->get("ca")), alpha(dict->get("CA")), std::nullopt};
            if (const PdfObject* lw = dict->get("LW"); lw != nullptr) {
                // line_width stays empty when LW is absent, does not resolve or is not a number,
                // which keeps "not set" distinct from a width of 0.
                if (const PdfObject* value = resolve_pdf_reference_or_none(document, *lw)) entry.line_width = pdf_number(*value);
            }
            out.ext_g_states.insert_or_assign(resource_name(key), entry);
        }
    }
    return out;
}

core::Result<PdfRasterResources> page_resources(const PdfDocument& document, pdf_reader::PdfObjectId page,
                                                FontProgramCache& programs) {
    auto dict = pdf_reader::page_resources_dict(document, page);
    // A page whose resources are missing or cannot be read counts as a page with none and gives an
    // empty, successful result. Errors from inside a dictionary that was found are still passed
    // on.
    if (!dict || dict.value() == nullptr) return PdfRasterResources{};
    return collect_pdf_resources(document, *dict.value(), programs);
}

}  // namespace quirewell::pdf_raster
