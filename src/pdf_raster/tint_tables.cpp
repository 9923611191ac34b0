/*
 * Evaluates the tint transform of a Separation space in advance, so that a tint becomes a lookup
 * among 256 finished RGB colours. The parser resolves the alternate space and the function, then
 * chooses between the exponential formula and the sampled table by FunctionType. Both builders
 * compute the components for tint i / 255, clamp them to 0..1 and hand them to components_to_rgb.
 * Optional entries that are absent get defaults, while a missing Size or too little sample data
 * refuses the space.
 */
#include <algorithm>
#include <cmath>

#include "pdf_raster/raster_objects.h"
#include "pdf_raster/resources.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfDictionary;
using pdf_reader::PdfDocument;
using pdf_reader::PdfObject;

std::optional<std::vector<float>> numbers_of(const PdfDictionary& dict, std::string_view key) {
    const PdfObject* value = dict.get(key);
    return value != nullptr ? pdf_number_array(*value) : std::nullopt;
}

// Lets a real stand for an integer, so 2.0 counts as 2. Values that are not finite or not numbers
// give 0, and the clamp keeps the cast within the 64-bit range.
std::int64_t rounded(const PdfObject& value) {
    if (const std::int64_t* i = value.if_integer()) return *i;
    if (const float* r = value.if_real()) {
        if (!std::isfinite(*r)) return 0;
        return static_cast<std::int64_t>(std::clamp(std::round(double(*r)), -9.0e18, 9.0e18));
    }
    return 0;
}

std::optional<TintTable> sampled_tint_table(DeviceFamily family, const PdfDictionary& dict,
                                            const std::vector<std::uint8_t>& data) {
    const std::size_t n = family_components(family);
    std::int64_t bits = 8;
    if (const PdfObject* b = dict.get("BitsPerSample"); b != nullptr && pdf_number(*b)) {
        bits = std::clamp<std::int64_t>(rounded(*b), 0, 255);
        // Any width from 1 to 16 bits is accepted, not just the usual ones; the limit also keeps
        // the shift for max_raw within 32 bits.
        if (bits < 1 || bits > 16) return std::nullopt;
    }
    auto size_list = numbers_of(dict, "Size");
    if (!size_list || size_list->empty()) return std::nullopt;
    const double size_first = std::round(double((*size_list)[0]));
    // Interpolation needs two samples. The negated comparison refuses NaN as well, and the upper
    // bound keeps the cast below valid.
    if (!(size_first >= 2.0) || size_first >= 4294967296.0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(size_first);
    // The samples must be in the data: a Size that claims more than the stream holds is refused before anything
    // is allocated for it.
    const std::uint64_t total_bits = size * n * static_cast<std::uint64_t>(bits);
    // Dividing back reveals a product that wrapped around. For example, 256 samples of three 8-bit
    // components need 6144 bits, or 768 bytes.
    if (total_bits / (n * static_cast<std::uint64_t>(bits)) != size || total_bits > data.size() * 8ull) {
        return std::nullopt;
    }
    float d0 = 0.0f, d1 = 1.0f;
    if (auto domain = numbers_of(dict, "Domain"); domain && domain->size() >= 2) {
        d0 = (*domain)[0];
        d1 = (*domain)[1];
    }
    // By default the domain is spread over the whole table, from sample 0 to the last.
    float e0 = 0.0f, e1 = static_cast<float>(size - 1);
    if (auto encode = numbers_of(dict, "Encode"); encode && encode->size() >= 2) {
        e0 = (*encode)[0];
        e1 = (*encode)[1];
    }
    std::vector<float> range = numbers_of(dict, "Range").value_or(repeat_unit_range(n));
    std::vector<float> decode = numbers_of(dict, "Decode").value_or(range);
    // Decode, or the Range standing in for it, needs a pair for each component. A short Range
    // beside a full Decode is accepted: the components it lacks are just not clamped to it.
    if (decode.size() < 2 * n) return std::nullopt;

    const float max_raw = static_cast<float>((1u << bits) - 1);
    std::vector<float> samples(size * n);
    std::uint64_t bit = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        std::uint32_t raw = 0;
        for (std::int64_t b = 0; b < bits; ++b, ++bit) {
            // Samples are packed with the highest bit first and no padding between them: at 4
            // bits, the byte A5 gives 10 and then 5.
            raw = raw << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1u);
        }
        // The components of one sample lie next to each other, so the position modulo n selects
        // the Decode pair.
        const std::size_t j = k % n;
        float v = decode[2 * j] + (decode[2 * j + 1] - decode[2 * j]) * static_cast<float>(raw) / max_raw;
        if (2 * j + 1 < range.size()) {
            v = std::clamp(v, std::min(range[2 * j], range[2 * j + 1]), std::max(range[2 * j], range[2 * j + 1]));
        }
        samples[k] = v;
    }
    TintTable table{};
    std::vector<float> values(n);
    for (int i = 0; i < 256; ++i) {
        const float t = static_cast<float>(i) / 255.0f;
        // The minimum width avoids a division by zero when both ends of the domain are equal.
        const float x = std::clamp((t - d0) / std::max(std::fabs(d1 - d0), 0.000001f), 0.0f, 1.0f);
        // Encode may run backwards, hence the min and max around its ends.
        const float e = std::clamp(e0 + x * (e1 - e0), std::min(e0, e1), std::max(e0, e1));
        const auto last = static_cast<double>(size - 1);
        // With 3 samples and the default Encode, entry 64 has e = 0.502 and mixes samples 0 and 1
        // with f = 0.502. The index is clamped because Encode can point outside the table, and at
        // the last sample i1 stays equal to i0.
        const auto i0 = static_cast<std::uint64_t>(std::clamp(std::floor(double(e)), 0.0, last));
        const std::uint64_t i1 = std::min<std::uint64_t>(i0 + 1, size - 1);
        const float f = std::clamp(e - static_cast<float>(i0), 0.0f, 1.0f);
        for (std::size_t j = 0; j < n; ++j) {
            const float s0 = samples[i0 * n + j];
            const float s1 = samples[i1 * n + j];
            values[j] = std::clamp(s0 + (s1 - s0) * f, 0.0f, 1.0f);
        }
        table[i] = components_to_rgb(family, values);
    }
    return table;
}

}  // namespace

// Minimum and maximum pairs as in a Range entry: n = 2 gives 0 1 0 1.
std::vector<float> repeat_unit_range(std::size_t n) {
    std::vector<float> out;
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(0.0f);
        out.push_back(1.0f);
    }
    return out;
}

TintTable build_exponential_tint_table(DeviceFamily family, const PdfDictionary& function) {
    const std::size_t n = family_components(family);
    const std::vector<float> c0 = numbers_of(function, "C0").value_or(std::vector<float>(n, 0.0f));
    const std::vector<float> c1 = numbers_of(function, "C1").value_or(std::vector<float>(n, 1.0f));
    float exponent = 1.0f;
    if (const PdfObject* value = function.get("N")) {
        // A zero or negative exponent is raised to 0.001, so that tint 0 still yields C0; pow(0,
        // 0) would be 1.
        if (auto number = pdf_number(*value)) exponent = std::max(*number, 0.001f);
    }
    TintTable table{};
    std::vector<float> values(n);
    for (int i = 0; i < 256; ++i) {
        const float t = static_cast<float>(i) / 255.0f;
        const auto x = static_cast<float>(std::pow(static_cast<double>(t), static_cast<double>(exponent)));
        for (std::size_t j = 0; j < n; ++j) {
            // Arrays shorter than the component count are filled up with the defaults, 0 for C0
            // and 1 for C1.
            const float a = j < c0.size() ? c0[j] : 0.0f;
            const float b = j < c1.size() ? c1[j] : 1.0f;
            values[j] = std::clamp(a + x * (b - a), 0.0f, 1.0f);
        }
        table[i] = components_to_rgb(family, values);
    }
    return table;
}

std::optional<TintTable> parse_separation_colour_space(const PdfDocument& document, const pdf_reader::PdfArray& array) {
    if (array.size() < 4) return std::nullopt;
    auto alternate = parse_pdf_colour_space(document, array[2]);
    // The tables are built from device components, so an alternate that resolves to an Indexed or
    // Separation space is refused.
    const auto* device = alternate ? std::get_if<DeviceColourSpace>(&*alternate) : nullptr;
    if (device == nullptr) return std::nullopt;
    const PdfObject* transform = resolve_pdf_reference_or_none(document, array[3]);
    if (transform == nullptr) return std::nullopt;
    const PdfDictionary* dict = nullptr;
    std::optional<std::vector<std::uint8_t>> data;
    if (const pdf_reader::PdfStream* stream = transform->if_stream()) {
        dict = &stream->dict;
        // A failed decode only leaves data empty, which does not matter to an exponential
        // function, as it reads nothing but the dictionary.
        if (auto bytes = pdf_reader::decode_stream_filters(*stream)) data = std::move(bytes).value();
    } else {
        dict = transform->if_dictionary();
    }
    if (dict == nullptr) return std::nullopt;
    const PdfObject* type = dict->get("FunctionType");
    // A missing FunctionType is treated as 0, the sampled kind.
    const std::int64_t function_type = type != nullptr ? rounded(*type) : 0;
    if (function_type == 2) return build_exponential_tint_table(device->family, *dict);
    // A sampled function needs decoded stream data, so a plain dictionary of type 0 is refused
    // here.
    if (function_type != 0 || !data) return std::nullopt;
    return sampled_tint_table(device->family, *dict, *data);
}

}  // namespace quirewell::pdf_raster
