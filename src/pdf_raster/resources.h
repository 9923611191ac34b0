#pragma once

// The resources of a page or form as lookup tables: fonts, XObjects, colour spaces that can be turned into RGB
// (the device families, Indexed over one, Separation as a 256-entry tint table, ICCBased as its device family)
// and the constant alphas of graphics-state dictionaries.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "pdf_raster/pdf_font.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_raster {

enum class DeviceFamily : std::uint8_t { Gray, Rgb, Cmyk };

using Rgb8 = std::array<std::uint8_t, 3>;
using TintTable = std::array<Rgb8, 256>;  // entry i: the colour of tint i / 255

struct DeviceColourSpace {
    DeviceFamily family;
};
struct IndexedColourSpace {
    DeviceFamily base;
    std::vector<std::uint8_t> lookup;  // one byte per base component per entry
};
struct SeparationColourSpace {
    TintTable tint_table;
};
using PdfColourSpace = std::variant<DeviceColourSpace, IndexedColourSpace, SeparationColourSpace>;

struct PdfExtGState {
    float fill_alpha = 1.0f;    // ca, clamped to [0, 1]
    float stroke_alpha = 1.0f;  // CA
    std::optional<float> line_width;  // LW, when it is a number
};

// Per reading call: embedded programs by registration name, and the first program of each family (the engine's
// Type3 fonts draw with the program of the family they were made from).
struct FontProgramCache {
    std::map<std::string, FontProgram> by_registration;
    std::map<std::string, FontProgram> first_by_family;
    // The registration name of each program, by its bytes' address.
    std::map<const void*, std::string> name_of_program;
    // Whether each program is one the font registry can hold (an sfnt), decided once per program.
    std::map<const void*, bool> registrable;
};

struct PdfRasterResources {
    std::map<std::string, PdfFont> fonts;
    std::map<std::string, pdf_reader::PdfObjectId> xobjects;
    std::map<std::string, PdfExtGState> ext_g_states;
    std::map<std::string, PdfColourSpace> colour_spaces;
};

core::Result<PdfRasterResources> page_resources(const pdf_reader::PdfDocument& document, pdf_reader::PdfObjectId page,
                                                FontProgramCache& programs);
core::Result<PdfRasterResources> collect_pdf_resources(const pdf_reader::PdfDocument& document,
                                                       const pdf_reader::PdfObject& resources,
                                                       FontProgramCache& programs);
std::optional<PdfColourSpace> parse_pdf_colour_space(const pdf_reader::PdfDocument& document,
                                                     const pdf_reader::PdfObject& object);
std::optional<DeviceFamily> device_family_from_name(std::string_view name);
std::optional<DeviceFamily> icc_based_device_family(const pdf_reader::PdfDocument& document,
                                                    const pdf_reader::PdfArray& array);
std::optional<std::vector<std::uint8_t>> read_indexed_lookup(const pdf_reader::PdfDocument& document,
                                                             const pdf_reader::PdfObject& object);
std::optional<Rgb8> device_bytes_to_rgb(DeviceFamily family, std::span<const std::uint8_t> components);

// Separation spaces: the tint transform (sampled or exponential function) evaluated once per tint.
std::optional<TintTable> parse_separation_colour_space(const pdf_reader::PdfDocument& document,
                                                       const pdf_reader::PdfArray& array);
TintTable build_exponential_tint_table(DeviceFamily family, const pdf_reader::PdfDictionary& function);
std::vector<float> repeat_unit_range(std::size_t n);
Rgb8 components_to_rgb(DeviceFamily family, std::span<const float> values);
std::size_t family_components(DeviceFamily family);

}  // namespace quirewell::pdf_raster
