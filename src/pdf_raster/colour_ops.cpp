// The colour operators: every colour becomes one RGB colour at the operator that sets it, under the colour space
// current then.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utf8.h"
#include "pdf_raster/interpreter.h"

namespace quirewell::pdf_raster {
namespace {

namespace cmd = core::cmd;

// Clamps to 0..1. The argument order matters for NaN: std::max returns its first argument when the
// comparison is false, so NaN becomes 0.
float unit(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Skips operands that are not numbers, such as a name given to scn, where `leading` in
// run_colour_operator gives up instead.
std::vector<float> numeric_operands(const ContentOperation& op) {
    std::vector<float> out;
    for (const auto& operand : op.operands) {
        if (auto v = pdf_object_number(operand)) out.push_back(*v);
    }
    return out;
}

// A value of a palette of `entries` entries: a fraction of the palette up to 1, an index above.
std::size_t palette_index(float v, std::size_t entries) {
    // Also covers an empty palette, where entries - 1 would wrap. The 0 returned is then no valid
    // index, so callers check it against their table.
    if (entries < 2) return 0;
    const float last = float(entries - 1);
    // With 256 entries, 0.5 gives 0.5 * 255 = 127.5, which rounds to 128, and 300 is held at 255.
    const float raw = v <= 1.0f ? std::max(v, 0.0f) * last : std::min(v, last);
    const float r = std::round(raw);
    // Written as a negation so that NaN, which fails every comparison, also ends at 0 and never
    // reaches the cast.
    if (!(r > 0)) return 0;
    if (r >= float(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return std::size_t(r);
}

core::Color from_rgb8(const Rgb8& rgb) {
    return core::Color{float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f};
}

}  // namespace

// Each ink and black reduce the light in turn: c = 0.4 with k = 0.5 gives red 0.6 * 0.5 = 0.3.
// With k = 1 the result is black whatever the other inks are.
core::Color cmyk_to_rgb(float c, float m, float y, float k) {
    c = unit(c), m = unit(m), y = unit(y), k = unit(k);
    return core::Color{(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

// The device names and their short forms are tested first, so a resource with one of these names
// is not consulted. An unknown name gives nullopt.
std::optional<PdfColourSpace> resolve_colour_space_name(const PdfRasterResources& resources, std::string_view name) {
    if (name == "G" || name == "DeviceGray") return PdfColourSpace{DeviceColourSpace{DeviceFamily::Gray}};
    if (name == "RGB" || name == "DeviceRGB") return PdfColourSpace{DeviceColourSpace{DeviceFamily::Rgb}};
    if (name == "CMYK" || name == "DeviceCMYK") return PdfColourSpace{DeviceColourSpace{DeviceFamily::Cmyk}};
    auto it = resources.colour_spaces.find(std::string(name));
    if (it == resources.colour_spaces.end()) return std::nullopt;
    return it->second;
}

std::optional<core::Color> colour_from_components(const std::vector<float>& x,
                                                  const std::optional<PdfColourSpace>& space) {
    // The counts are minimums: components beyond those the family needs are ignored, and too few
    // give no colour.
    auto device = [&](DeviceFamily family) -> std::optional<core::Color> {
        switch (family) {
            case DeviceFamily::Gray:
                if (x.empty()) return std::nullopt;
                return core::Color{unit(x[0]), unit(x[0]), unit(x[0])};
            case DeviceFamily::Rgb:
                if (x.size() < 3) return std::nullopt;
                return core::Color{unit(x[0]), unit(x[1]), unit(x[2])};
            case DeviceFamily::Cmyk:
                if (x.size() < 4) return std::nullopt;
                return cmyk_to_rgb(x[0], x[1], x[2], x[3]);
        }
        return std::nullopt;
    };
    // Without a known space the number of components decides: 1 is gray, 3 RGB, 4 CMYK, and any
    // other count gives no colour.
    if (!space) {
        if (x.size() == 1) return device(DeviceFamily::Gray);
        if (x.size() == 3) return device(DeviceFamily::Rgb);
        if (x.size() == 4) return device(DeviceFamily::Cmyk);
        return std::nullopt;
    }
    if (const auto* d = std::get_if<DeviceColourSpace>(&*space)) return device(d->family);
    if (const auto* indexed = std::get_if<IndexedColourSpace>(&*space)) {
        if (x.empty() || indexed->lookup.empty()) return std::nullopt;
        const std::size_t s = family_components(indexed->base);
        if (indexed->lookup.size() < s) return std::nullopt;
        // Integer division drops trailing bytes that do not fill an entry: 770 bytes at 3 per
        // entry make 256 entries.
        const std::size_t i = palette_index(x[0], indexed->lookup.size() / s);
        // Makes sure that a whole entry lies inside the table before subspan cuts it out. With 9
        // bytes and 3 per entry the highest index is (9 - 3) / 3 = 2.
        if (i > (indexed->lookup.size() - s) / s) return std::nullopt;
        auto rgb = device_bytes_to_rgb(indexed->base, std::span(indexed->lookup).subspan(i * s, s));
        if (!rgb) return std::nullopt;
        return from_rgb8(*rgb);
    }
    if (const auto* separation = std::get_if<SeparationColourSpace>(&*space)) {
        if (x.empty()) return std::nullopt;
        const std::size_t i = palette_index(x[0], separation->tint_table.size());
        // Catches the empty table, for which palette_index returns 0.
        if (i >= separation->tint_table.size()) return std::nullopt;
        return from_rgb8(separation->tint_table[i]);
    }
    return std::nullopt;
}

// Returns true once the operator is a colour operator, even if its operands were unusable and
// nothing changed; false means that it was not handled here.
bool run_colour_operator(const ContentOperation& op, PdfGraphicsState& state, const PdfRasterResources& resources,
                         core::CommandList& commands) {
    const std::string& o = op.op;
    // The first-letter tests also match longer operators, which does no harm: the flag has no
    // effect until one of the full names below matches.
    const bool stroke = !o.empty() && (o[0] == 'G' || o == "RG" || o[0] == 'K' || o == "CS" || o == "SC" ||
                                       o == "SCN");
    // A reference into the state, so an assignment in a branch below lasts for the operators that
    // follow.
    auto& space = stroke ? state.stroke_space : state.fill_space;
    auto record = [&](core::Color c) {
        if (stroke) {
            commands.push_back(cmd::SetStrokeColor{c});
        } else {
            commands.push_back(cmd::SetFillColor{c});
            // Only the fill colour is kept in the state as well; a stroke colour goes to the
            // command list alone.
            state.fill_colour = c;
        }
    };
    // The first n operands, which must all be numbers; further operands are ignored.
    auto leading = [&](std::size_t n) -> std::optional<std::vector<float>> {
        if (op.operands.size() < n) return std::nullopt;
        std::vector<float> out;
        for (std::size_t i = 0; i < n; ++i) {
            auto v = pdf_object_number(op.operands[i]);
            if (!v) return std::nullopt;
            out.push_back(*v);
        }
        return out;
    };
    if (o == "g" || o == "G") {
        // Space and colour change together or not at all: with a missing or non-numeric operand
        // both keep their earlier values.
        if (auto v = leading(1)) {
            space = PdfColourSpace{DeviceColourSpace{DeviceFamily::Gray}};
            record(core::Color{(*v)[0], (*v)[0], (*v)[0]});
        }
        return true;
    }
    if (o == "rg" || o == "RG") {
        if (auto v = leading(3)) {
            space = PdfColourSpace{DeviceColourSpace{DeviceFamily::Rgb}};
            record(core::Color{(*v)[0], (*v)[1], (*v)[2]});
        }
        return true;
    }
    if (o == "k" || o == "K") {
        if (auto v = leading(4)) {
            space = PdfColourSpace{DeviceColourSpace{DeviceFamily::Cmyk}};
            record(cmyk_to_rgb((*v)[0], (*v)[1], (*v)[2], (*v)[3]));
        }
        return true;
    }
    if (o == "cs" || o == "CS") {
        if (!op.operands.empty()) {
            if (const auto* name = op.operands[0].if_name()) {
                // An unknown name clears the space, and the next sc or scn then chooses a family
                // by its component count.
                space = resolve_colour_space_name(resources, core::utf8_lossy(name->bytes));
            }
        }
        return true;
    }
    if (o == "sc" || o == "scn" || o == "SC" || o == "SCN") {
        // Reads the space that an earlier operator set, so the order of operators matters. If no
        // colour results, nothing is recorded and the previous colour stays.
        if (auto c = colour_from_components(numeric_operands(op), space)) record(*c);
        return true;
    }
    return false;
}

}  // namespace quirewell::pdf_raster
