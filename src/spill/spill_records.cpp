// Byte layout of the nested records of spilled commands: gradients, paint filters and their operations, SVG
// filter programs with their primitives, inputs and transfer functions, and table header semantics.

#include "spill/spill_records.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quirewell::spill {
namespace {

// Five f32 values: the offset, three colour components and alpha, 5 * 4 = 20.
constexpr std::size_t kStopBytes = 20;
// Three lengths of 8 bytes, a colour of three f32, the opacity and a flag: 24 + 12 + 4 + 1 = 41.
// Must match write_spill_drop_shadow, or read_spill_filter_spec checks its count against the wrong
// size.
constexpr std::size_t kDropShadowBytes = 41;
constexpr std::size_t kMinFilterOperationBytes = 5;  // a tag and one f32, a length or a string length
constexpr std::size_t kMinSvgNodeBytes = 4;          // a CompositeIn of two plain inputs and an absent result

// A count with a limit: over the limit fails with `message` at once; then the bytes left must hold the elements.
core::Result<std::uint32_t, SpillError> read_limited_count(SpillReader& in, std::uint32_t limit, const char* message,
                                                           std::size_t min_element_bytes) {
    QW_TRY_ASSIGN(const std::uint32_t n, in.u32());
    if (n > limit) return SpillError::invalid_data(message);
    // Multiplied in 64 bits, where a 32-bit count times these small sizes cannot overflow. Three
    // drop shadows need 3 * 41 = 123 bytes, so 122 left is an error.
    if (std::uint64_t(n) * min_element_bytes > in.remaining()) {
        return SpillError::invalid_data("spill count " + std::to_string(n) + " exceeds the " +
                                        std::to_string(in.remaining()) + " bytes left");
    }
    return n;
}

void write_stops(SpillWriter& out, const std::vector<core::ShadingStop>& stops) {
    out.count(stops.size());
    for (const core::ShadingStop& stop : stops) {
        out.f32(stop.offset);
        out.f32(stop.color.r);
        out.f32(stop.color.g);
        out.f32(stop.color.b);
        out.f32(stop.alpha);
    }
}

core::Result<std::vector<core::ShadingStop>, SpillError> read_stops(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(kStopBytes));
    std::vector<core::ShadingStop> stops;
    reserve_spill_list(stops, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        core::ShadingStop stop;
        QW_TRY_ASSIGN(stop.offset, in.f32());
        QW_TRY_ASSIGN(stop.color.r, in.f32());
        QW_TRY_ASSIGN(stop.color.g, in.f32());
        QW_TRY_ASSIGN(stop.color.b, in.f32());
        QW_TRY_ASSIGN(stop.alpha, in.f32());
        stops.push_back(stop);
    }
    return stops;
}

// Only a Named input carries text; the other kinds are complete in their tag byte, which is why a
// merge input may be as short as 1 byte.
void write_input(SpillWriter& out, const core::SvgFilterInput& input) {
    out.u8(static_cast<std::uint8_t>(input.kind));
    if (input.kind == core::SvgFilterInput::Kind::Named) out.string(input.name);
}

core::Result<core::SvgFilterInput, SpillError> read_input(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    // The tag is the enum's value, and 0 to 3 are accepted; a kind added after them needs this
    // bound raised.
    if (tag > 3) return spill_unknown_tag("SVG filter input", tag);
    core::SvgFilterInput input;
    input.kind = static_cast<core::SvgFilterInput::Kind>(tag);
    if (input.kind == core::SvgFilterInput::Kind::Named) { QW_TRY_ASSIGN(input.name, in.string()); }
    return input;
}

// Writes only the parameters the kind uses. Fields belonging to other kinds are dropped, so they
// come back with their default values.
void write_transfer(SpillWriter& out, const core::SvgTransferFunction& function) {
    using Kind = core::SvgTransferFunction::Kind;
    out.u8(static_cast<std::uint8_t>(function.kind));
    switch (function.kind) {
        case Kind::Identity:
            break;
        case Kind::Table:
        case Kind::Discrete:
            out.count(function.values.size());
            for (float v : function.values) out.f32(v);
            break;
        case Kind::Linear:
            out.f32(function.slope);
            out.f32(function.intercept);
            break;
        case Kind::Gamma:
            out.f32(function.amplitude);
            out.f32(function.exponent);
            out.f32(function.offset);
            break;
    }
}

core::Result<core::SvgTransferFunction, SpillError> read_transfer(SpillReader& in) {
    using Kind = core::SvgTransferFunction::Kind;
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    if (tag > 4) return spill_unknown_tag("component-transfer", tag);
    core::SvgTransferFunction function;
    function.kind = static_cast<Kind>(tag);
    switch (function.kind) {
        case Kind::Identity:
            break;
        case Kind::Table:
        case Kind::Discrete: {
            // Each value is one f32, hence the 4. The count is bounded by kMaxTransferValues
            // before the reserve, so a damaged count cannot ask for a large allocation.
            QW_TRY_ASSIGN(const std::uint32_t n,
                          read_limited_count(in, kMaxTransferValues, "too many component-transfer values", 4));
            function.values.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                QW_TRY_ASSIGN(const float v, in.f32());
                function.values.push_back(v);
            }
            break;
        }
        case Kind::Linear: {
            QW_TRY_ASSIGN(function.slope, in.f32());
            QW_TRY_ASSIGN(function.intercept, in.f32());
            break;
        }
        case Kind::Gamma: {
            QW_TRY_ASSIGN(function.amplitude, in.f32());
            QW_TRY_ASSIGN(function.exponent, in.f32());
            QW_TRY_ASSIGN(function.offset, in.f32());
            break;
        }
    }
    return function;
}

// Each node is a primitive record followed by a flag and, if set, the result's text. The primitive
// has no length in front, so a reader must know its layout to reach the flag.
void write_svg_program(SpillWriter& out, const core::SvgFilterGraph& graph) {
    out.f32(graph.region.x);
    out.f32(graph.region.y);
    out.f32(graph.region.width);
    out.f32(graph.region.height);
    out.flag(graph.linear_rgb);
    out.count(graph.nodes.size());
    for (const core::SvgFilterNode& node : graph.nodes) {
        write_spill_svg_primitive(out, node.primitive);
        out.flag(node.result.has_value());
        if (node.result) out.string(*node.result);
    }
}

// Builds the graph in a mutable object and gives it out as a pointer to a const SvgFilterProgram,
// which is the form a filter operation holds. A failure in any node abandons the whole graph.
core::Result<std::shared_ptr<const core::SvgFilterProgram>, SpillError> read_svg_program(SpillReader& in) {
    auto graph = std::make_shared<core::SvgFilterGraph>();
    QW_TRY_ASSIGN(graph->region.x, in.f32());
    QW_TRY_ASSIGN(graph->region.y, in.f32());
    QW_TRY_ASSIGN(graph->region.width, in.f32());
    QW_TRY_ASSIGN(graph->region.height, in.f32());
    QW_TRY_ASSIGN(graph->linear_rgb, in.flag());
    // The smallest node is a tag, two one-byte inputs and the result flag, so 10 nodes need at
    // least 40 bytes. Larger nodes can pass this check and still run out later, in their own
    // reads.
    QW_TRY_ASSIGN(const std::uint32_t n,
                  read_limited_count(in, kMaxSvgFilterNodes, "too many SVG filter nodes", kMinSvgNodeBytes));
    graph->nodes.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        core::SvgFilterNode node;
        QW_TRY_ASSIGN(node.primitive, read_spill_svg_primitive(in));
        QW_TRY_ASSIGN(const bool has_result, in.flag());
        if (has_result) { QW_TRY_ASSIGN(node.result, in.string()); }
        graph->nodes.push_back(std::move(node));
    }
    return std::shared_ptr<const core::SvgFilterProgram>(std::move(graph));
}

}  // namespace

// Gives the readers one wording for a bad tag byte: "shading" and 7 become "unknown shading tag
// 7", reported as invalid data.
SpillError spill_unknown_tag(const char* what, std::uint8_t tag) {
    return SpillError::invalid_data(std::string("unknown ") + what + " tag " + std::to_string(tag));
}

void write_spill_colour(SpillWriter& out, const core::Color& color) {
    out.f32(color.r);
    out.f32(color.g);
    out.f32(color.b);
}

core::Result<core::Color, SpillError> read_spill_colour(SpillReader& in) {
    core::Color color;
    QW_TRY_ASSIGN(color.r, in.f32());
    QW_TRY_ASSIGN(color.g, in.f32());
    QW_TRY_ASSIGN(color.b, in.f32());
    return color;
}

// Maps a byte to a blend mode without failing: a code above PlusDarker becomes Normal instead of
// an error. The comparison relies on PlusDarker having the highest value, so a mode added after it
// would be read as Normal until the bound is moved.
core::BlendMode spill_blend_mode(std::uint8_t code) {
    return code <= static_cast<std::uint8_t>(core::BlendMode::PlusDarker) ? static_cast<core::BlendMode>(code)
                                                                           : core::BlendMode::Normal;
}

// Folds the kind of gradient and its hard_stops switch into one tag: 1 axial, 2 or 3 radial, 4 or
// 5 conic, where the odd tag of a pair means hard stops. The numbers come next and the stops last.
// An axial gradient has no such switch here.
void write_spill_shading(SpillWriter& out, const core::Shading& shading) {
    if (const auto* axial = std::get_if<core::Shading::Axial>(&shading.value)) {
        out.u8(1);
        for (float v : {axial->x0, axial->y0, axial->x1, axial->y1}) out.f32(v);
        write_stops(out, axial->stops);
    } else if (const auto* radial = std::get_if<core::Shading::Radial>(&shading.value)) {
        out.u8(radial->hard_stops ? 3 : 2);
        for (float v : {radial->x0, radial->y0, radial->r0, radial->x1, radial->y1, radial->r1}) out.f32(v);
        write_stops(out, radial->stops);
    } else {
        // The last kind is taken by std::get, which throws if the variant holds something else; a
        // fourth gradient kind needs its own branch before this one.
        const auto& conic = std::get<core::Shading::Conic>(shading.value);
        out.u8(conic.hard_stops ? 5 : 4);
        for (float v : {conic.center_x, conic.center_y, conic.radius, conic.start_angle_deg}) out.f32(v);
        write_stops(out, conic.stops);
    }
}

// Undoes write_spill_shading. The tag fixes how many f32 values stand before the stops: 4 for
// axial and conic, 6 for radial.
core::Result<core::Shading, SpillError> read_spill_shading(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    switch (tag) {
        case 1: {
            core::Shading::Axial axial;
            // The pointers must be listed in the order in which the writer lists the values, since
            // position alone tells the values apart.
            for (float* v : {&axial.x0, &axial.y0, &axial.x1, &axial.y1}) { QW_TRY_ASSIGN(*v, in.f32()); }
            QW_TRY_ASSIGN(axial.stops, read_stops(in));
            return core::Shading{std::move(axial)};
        }
        case 2:
        case 3: {
            core::Shading::Radial radial;
            for (float* v : {&radial.x0, &radial.y0, &radial.r0, &radial.x1, &radial.y1, &radial.r1}) {
                QW_TRY_ASSIGN(*v, in.f32());
            }
            QW_TRY_ASSIGN(radial.stops, read_stops(in));
            radial.hard_stops = tag == 3;
            return core::Shading{std::move(radial)};
        }
        case 4:
        case 5: {
            core::Shading::Conic conic;
            for (float* v : {&conic.center_x, &conic.center_y, &conic.radius, &conic.start_angle_deg}) {
                QW_TRY_ASSIGN(*v, in.f32());
            }
            QW_TRY_ASSIGN(conic.stops, read_stops(in));
            conic.hard_stops = tag == 5;
            return core::Shading{std::move(conic)};
        }
        default:
            return spill_unknown_tag("shading", tag);
    }
}

// Serves the drop shadow list of a filter, the DropShadow operation and the SVG DropShadow
// primitive, so a change to this record reaches all three.
void write_spill_drop_shadow(SpillWriter& out, const core::FilterDropShadowSpec& shadow) {
    out.length(shadow.offset_x);
    out.length(shadow.offset_y);
    out.length(shadow.blur_radius);
    write_spill_colour(out, shadow.color);
    out.f32(shadow.opacity);
    out.flag(shadow.color_is_current_color);
}

core::Result<core::FilterDropShadowSpec, SpillError> read_spill_drop_shadow(SpillReader& in) {
    core::FilterDropShadowSpec shadow;
    QW_TRY_ASSIGN(shadow.offset_x, in.length());
    QW_TRY_ASSIGN(shadow.offset_y, in.length());
    QW_TRY_ASSIGN(shadow.blur_radius, in.length());
    QW_TRY_ASSIGN(shadow.color, read_spill_colour(in));
    QW_TRY_ASSIGN(shadow.opacity, in.f32());
    QW_TRY_ASSIGN(shadow.color_is_current_color, in.flag());
    return shadow;
}

// Writes the plain factors, the blur, the two lists, the optional region and the colour switch. A
// list over its limit marks the writer as failed with an unspillable error and ends the record
// early, because read_spill_filter_spec rejects such counts.
void write_spill_filter_spec(SpillWriter& out, const core::PaintFilterSpec& filter) {
    for (float v : {filter.saturate, filter.brightness, filter.contrast, filter.invert, filter.sepia,
                    filter.hue_rotate, filter.opacity}) {
        out.f32(v);
    }
    out.length(filter.blur_radius);
    if (filter.drop_shadows.size() > kMaxFilterDropShadows) {
        out.fail(SpillError::unspillable("too many filter drop shadows"));
        return;
    }
    out.count(filter.drop_shadows.size());
    for (const auto& shadow : filter.drop_shadows) write_spill_drop_shadow(out, shadow);
    if (filter.operations.size() > kMaxFilterOperations) {
        out.fail(SpillError::unspillable("too many filter operations"));
        return;
    }
    out.count(filter.operations.size());
    for (const auto& op : filter.operations) write_spill_filter_operation(out, op);
    // The flag comes before the four numbers, so a filter without a region spends one byte here
    // instead of seventeen.
    out.flag(filter.region.has_value());
    if (filter.region) {
        for (float v : {filter.region->x, filter.region->y, filter.region->width, filter.region->height}) out.f32(v);
    }
    out.flag(filter.linear_rgb);
}

// Field order is the whole contract with write_spill_filter_spec. Both counts go through
// read_limited_count, so the exact reserve calls are bounded by the limits and by the bytes left.
core::Result<core::PaintFilterSpec, SpillError> read_spill_filter_spec(SpillReader& in) {
    core::PaintFilterSpec filter;
    for (float* v : {&filter.saturate, &filter.brightness, &filter.contrast, &filter.invert, &filter.sepia,
                     &filter.hue_rotate, &filter.opacity}) {
        QW_TRY_ASSIGN(*v, in.f32());
    }
    QW_TRY_ASSIGN(filter.blur_radius, in.length());
    QW_TRY_ASSIGN(const std::uint32_t shadows, read_limited_count(in, kMaxFilterDropShadows,
                                                                  "too many filter drop shadows", kDropShadowBytes));
    filter.drop_shadows.reserve(shadows);
    for (std::uint32_t i = 0; i < shadows; ++i) {
        QW_TRY_ASSIGN(auto shadow, read_spill_drop_shadow(in));
        filter.drop_shadows.push_back(shadow);
    }
    // The 5 is a lower bound rather than the size: a DropShadow operation takes 1 + 41 = 42 bytes.
    // The check refuses impossible counts early, and the element reads catch the rest.
    QW_TRY_ASSIGN(const std::uint32_t ops, read_limited_count(in, kMaxFilterOperations, "too many filter operations",
                                                              kMinFilterOperationBytes));
    filter.operations.reserve(ops);
    for (std::uint32_t i = 0; i < ops; ++i) {
        QW_TRY_ASSIGN(auto op, read_spill_filter_operation(in));
        filter.operations.push_back(std::move(op));
    }
    QW_TRY_ASSIGN(const bool has_region, in.flag());
    if (has_region) {
        // Filled apart from `filter.region`, so the optional is set only once all four numbers
        // were read.
        core::FilterRegion region;
        for (float* v : {&region.x, &region.y, &region.width, &region.height}) { QW_TRY_ASSIGN(*v, in.f32()); }
        filter.region = region;
    }
    QW_TRY_ASSIGN(filter.linear_rgb, in.flag());
    return filter;
}

// Uses the variant's index as the tag and lets std::visit pick the payload. The cases of
// read_spill_filter_operation are bound to that order: moving an alternative renumbers the tags
// and needs the same change there.
void write_spill_filter_operation(SpillWriter& out, const core::FilterOperation& op) {
    using Op = core::FilterOperation;
    out.u8(static_cast<std::uint8_t>(op.value.index()));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Op::Saturate> || std::is_same_v<T, Op::Brightness> ||
                          std::is_same_v<T, Op::Contrast> || std::is_same_v<T, Op::Invert> ||
                          std::is_same_v<T, Op::Sepia> || std::is_same_v<T, Op::Opacity>) {
                // These six kinds each hold a single `amount`; the tag alone tells them apart.
                out.f32(v.amount);
            } else if constexpr (std::is_same_v<T, Op::HueRotate>) {
                out.f32(v.radians);
            } else if constexpr (std::is_same_v<T, Op::Blur>) {
                out.length(v.radius);
            } else if constexpr (std::is_same_v<T, Op::DropShadow>) {
                write_spill_drop_shadow(out, v.shadow);
            } else if constexpr (std::is_same_v<T, Op::Svg>) {
                const core::SvgFilterGraph* graph = core::filter_graph_of(op);
                // A layout exists here only for programs that yield an SvgFilterGraph. For a null
                // graph the tag has already been written, so the writer is marked as failed
                // instead of going on with a record that has no payload.
                if (graph == nullptr) {
                    out.fail(SpillError::unspillable("spill cannot hold an SVG filter program of another kind"));
                    return;
                }
                write_svg_program(out, *graph);
            } else {
                // Catches a kind added to the variant without a branch here: the build stops
                // instead of writing the wrong fields.
                static_assert(std::is_same_v<T, Op::Url>);
                out.string(v.reference);
            }
        },
        op.value);
}

// Tags 0 to 10 stand for the alternatives in variant order. Each case reads its payload into a
// local struct, so a failed read returns the error before any operation is built.
core::Result<core::FilterOperation, SpillError> read_spill_filter_operation(SpillReader& in) {
    using Op = core::FilterOperation;
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    switch (tag) {
        case 0: { Op::Saturate v; QW_TRY_ASSIGN(v.amount, in.f32()); return Op{v}; }
        case 1: { Op::Brightness v; QW_TRY_ASSIGN(v.amount, in.f32()); return Op{v}; }
        case 2: { Op::Contrast v; QW_TRY_ASSIGN(v.amount, in.f32()); return Op{v}; }
        case 3: { Op::Invert v; QW_TRY_ASSIGN(v.amount, in.f32()); return Op{v}; }
        case 4: { Op::Sepia v; QW_TRY_ASSIGN(v.amount, in.f32()); return Op{v}; }
        case 5: { Op::HueRotate v; QW_TRY_ASSIGN(v.radians, in.f32()); return Op{v}; }
        case 6: { Op::Opacity v; QW_TRY_ASSIGN(v.amount, in.f32()); return Op{v}; }
        case 7: { Op::Blur v; QW_TRY_ASSIGN(v.radius, in.length()); return Op{v}; }
        case 8: { Op::DropShadow v; QW_TRY_ASSIGN(v.shadow, read_spill_drop_shadow(in)); return Op{v}; }
        case 9: { Op::Svg v; QW_TRY_ASSIGN(v.program, read_svg_program(in)); return Op{std::move(v)}; }
        case 10: { Op::Url v; QW_TRY_ASSIGN(v.reference, in.string()); return Op{std::move(v)}; }
        default:
            return spill_unknown_tag("filter operation", tag);
    }
}

// Same scheme as the filter operations: the index as tag, then the payload in a fixed order with
// the input first, except for Flood, which has no input, and Merge, which has a counted list.
void write_spill_svg_primitive(SpillWriter& out, const core::SvgFilterPrimitive& primitive) {
    using P = core::SvgFilterPrimitive;
    out.u8(static_cast<std::uint8_t>(primitive.value.index()));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, P::GaussianBlur>) {
                write_input(out, v.input);
                out.length(v.std_deviation_x);
                out.length(v.std_deviation_y);
            } else if constexpr (std::is_same_v<T, P::Offset>) {
                write_input(out, v.input);
                out.length(v.dx);
                out.length(v.dy);
            } else if constexpr (std::is_same_v<T, P::ColorMatrix>) {
                write_input(out, v.input);
                // No count is written: the reader loops over a default-built matrix, so both sides
                // rely on its fixed length.
                for (float m : v.matrix) out.f32(m);
            } else if constexpr (std::is_same_v<T, P::ComponentTransfer>) {
                write_input(out, v.input);
                // Also without a count; each function starts with its own tag, so its length may
                // differ from the next one's.
                for (const auto& function : v.functions) write_transfer(out, function);
            } else if constexpr (std::is_same_v<T, P::Flood>) {
                write_spill_colour(out, v.color);
                out.f32(v.opacity);
            } else if constexpr (std::is_same_v<T, P::CompositeIn>) {
                write_input(out, v.input);
                write_input(out, v.input2);
            } else if constexpr (std::is_same_v<T, P::Morphology>) {
                write_input(out, v.input);
                // Written as 0 or 1 by hand, so the byte does not depend on the enum's own values.
                out.u8(v.op == core::MorphologyOperator::Erode ? 0 : 1);
                out.length(v.radius_x);
                out.length(v.radius_y);
            } else if constexpr (std::is_same_v<T, P::DropShadow>) {
                write_input(out, v.input);
                write_spill_drop_shadow(out, v.shadow);
            } else if constexpr (std::is_same_v<T, P::Merge>) {
                // The reader applies the same limit to this list; testing it here gives an
                // unspillable error at writing time rather than invalid data when the file is
                // read.
                if (v.inputs.size() > kMaxSvgMergeInputs) {
                    out.fail(SpillError::unspillable("too many SVG merge inputs"));
                    return;
                }
                out.count(v.inputs.size());
                for (const auto& input : v.inputs) write_input(out, input);
            } else {
                static_assert(std::is_same_v<T, P::Blend>);
                write_input(out, v.input);
                write_input(out, v.input2);
                // The raw enum value; the reader passes it through spill_blend_mode instead of
                // casting it directly.
                out.u8(static_cast<std::uint8_t>(v.mode));
            }
        },
        primitive.value);
}

// Each case fills a local struct and assigns it to the primitive only after all its fields were
// read. An unknown tag and a failed field both leave early with an error, so a default-built
// primitive is never returned by mistake.
core::Result<core::SvgFilterPrimitive, SpillError> read_spill_svg_primitive(SpillReader& in) {
    using P = core::SvgFilterPrimitive;
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    P primitive;
    switch (tag) {
        case 0: {
            P::GaussianBlur v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            QW_TRY_ASSIGN(v.std_deviation_x, in.length());
            QW_TRY_ASSIGN(v.std_deviation_y, in.length());
            primitive.value = std::move(v);
            break;
        }
        case 1: {
            P::Offset v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            QW_TRY_ASSIGN(v.dx, in.length());
            QW_TRY_ASSIGN(v.dy, in.length());
            primitive.value = std::move(v);
            break;
        }
        case 2: {
            P::ColorMatrix v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            for (float& m : v.matrix) { QW_TRY_ASSIGN(m, in.f32()); }
            primitive.value = std::move(v);
            break;
        }
        case 3: {
            P::ComponentTransfer v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            for (auto& function : v.functions) { QW_TRY_ASSIGN(function, read_transfer(in)); }
            primitive.value = std::move(v);
            break;
        }
        case 4: {
            P::Flood v;
            QW_TRY_ASSIGN(v.color, read_spill_colour(in));
            QW_TRY_ASSIGN(v.opacity, in.f32());
            primitive.value = v;
            break;
        }
        case 5: {
            P::CompositeIn v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            QW_TRY_ASSIGN(v.input2, read_input(in));
            primitive.value = std::move(v);
            break;
        }
        case 6: {
            P::Morphology v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            QW_TRY_ASSIGN(const std::uint8_t op, in.u8());
            // Any byte other than 0 is read as Dilate; unlike an unknown tag, it is not an error.
            v.op = op == 0 ? core::MorphologyOperator::Erode : core::MorphologyOperator::Dilate;
            QW_TRY_ASSIGN(v.radius_x, in.length());
            QW_TRY_ASSIGN(v.radius_y, in.length());
            primitive.value = std::move(v);
            break;
        }
        case 7: {
            P::DropShadow v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            QW_TRY_ASSIGN(v.shadow, read_spill_drop_shadow(in));
            primitive.value = std::move(v);
            break;
        }
        case 8: {
            P::Merge v;
            // An input takes at least its tag byte, hence the 1: a count of 8 needs 8 bytes or
            // more to be left.
            QW_TRY_ASSIGN(const std::uint32_t n,
                          read_limited_count(in, kMaxSvgMergeInputs, "too many SVG merge inputs", 1));
            v.inputs.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                QW_TRY_ASSIGN(auto input, read_input(in));
                v.inputs.push_back(std::move(input));
            }
            primitive.value = std::move(v);
            break;
        }
        case 9: {
            P::Blend v;
            QW_TRY_ASSIGN(v.input, read_input(in));
            QW_TRY_ASSIGN(v.input2, read_input(in));
            QW_TRY_ASSIGN(const std::uint8_t mode, in.u8());
            v.mode = spill_blend_mode(mode);
            primitive.value = std::move(v);
            break;
        }
        default:
            return spill_unknown_tag("SVG filter primitive", tag);
    }
    return primitive;
}

// Writes the table key, four optional keys, an optional cell list and a list of issue texts. An
// optional key takes 1 byte when absent and 9 when present.
void write_spill_table_semantics(SpillWriter& out, const core::TableSemanticNode& node) {
    out.u64(node.table_key);
    // `key` points to an optional, so *key is the optional and **key its value.
    // read_spill_table_semantics must list the same four in the same order.
    for (const auto* key : {&node.cell_key, &node.row_key, &node.group_key, &node.row_span_end}) {
        out.flag(key->has_value());
        if (*key) out.u64(**key);
    }
    // Absent and empty are kept apart: no list is a cleared flag, while an empty list is a set
    // flag followed by a count of 0.
    out.flag(node.header_cells.has_value());
    if (node.header_cells) {
        out.count(node.header_cells->size());
        for (std::uint64_t cell : *node.header_cells) out.u64(cell);
    }
    out.count(node.header_issues.size());
    for (const std::string& issue : node.header_issues) out.string(issue);
}

core::Result<std::shared_ptr<const core::TableSemanticNode>, SpillError> read_spill_table_semantics(SpillReader& in) {
    core::TableSemanticNode node;
    QW_TRY_ASSIGN(node.table_key, in.u64());
    for (auto* key : {&node.cell_key, &node.row_key, &node.group_key, &node.row_span_end}) {
        QW_TRY_ASSIGN(const bool present, in.flag());
        if (present) { QW_TRY_ASSIGN(*key, in.u64()); }
    }
    QW_TRY_ASSIGN(const bool has_cells, in.flag());
    if (has_cells) {
        QW_TRY_ASSIGN(const std::uint32_t n, in.count(8));
        std::vector<std::uint64_t> cells;
        reserve_spill_list(cells, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            QW_TRY_ASSIGN(const std::uint64_t cell, in.u64());
            cells.push_back(cell);
        }
        node.header_cells = std::move(cells);
    }
    // An issue takes at least its 4-byte length, even when the text is empty, so 3 issues need 12
    // bytes or more.
    QW_TRY_ASSIGN(const std::uint32_t issues, in.count(4));
    reserve_spill_list(node.header_issues, issues);
    for (std::uint32_t i = 0; i < issues; ++i) {
        QW_TRY_ASSIGN(auto issue, in.string());
        node.header_issues.push_back(std::move(issue));
    }
    return std::shared_ptr<const core::TableSemanticNode>(std::make_shared<core::TableSemanticNode>(std::move(node)));
}

}  // namespace quirewell::spill
