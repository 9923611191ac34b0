/*
 * Replays compiled SVG nodes as canvas commands. paint_svg_document sends each node to the painter
 * for its type, and groups call it again for their items, so nesting follows the node tree and
 * later nodes cover earlier ones. The origin is handed down to every painter, which adds it to the
 * coordinates itself or passes it on with the node's transform. record_svg_document runs the same
 * painting on a canvas of its own to get a reusable command list, and svg_form_key derives the
 * name for such a form.
 */
#include "svg/svg_painter.h"

#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/draw_command.h"
#include "core/stable_hash.h"
#include "core/unit_interval.h"

namespace quirewell::svg {

using core::Pt;
namespace cmd = core::cmd;

namespace {

// A node length in points as a Pt (thousandths, saturating; non-finite gives 0).
Pt length(float v) { return core::pt_from_f32(v); }
// A node coordinate placed at the origin: rounded first, then the rounded origin added.
Pt place(float v, Pt origin) { return core::pt_add(core::pt_from_f32(v), origin); }

using core::clamp01;

// Lower-case hexadecimal: 0x1f gives "1f", or "000000000000001f" with leading zeros. A 64-bit
// value needs at most 16 digits, so the conversion always fits the buffer.
std::string hex(std::uint64_t value, bool leading_zeros) {
    char buffer[17];
    // std::to_chars writes no terminating zero, so the string is bounded by the returned pointer.
    const auto end = std::to_chars(buffer, buffer + 16, value, 16).ptr;
    std::string digits(buffer, end);
    if (leading_zeros && digits.size() < 16) digits.insert(0, 16 - digits.size(), '0');
    return digits;
}

// Writes the low byte first by shifting, so keys do not depend on the byte order of the machine:
// 0x0102 appends 02, 01 and six zero bytes.
void append_le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char(std::uint8_t(v >> (8 * i))));
}

// Shading points are stored in drawing coordinates, so they need the same origin as the path they
// fill, or the gradient would slide against its shape. Radii and angles are unaffected by a move.
// The shading is taken by value, which leaves the node unchanged for the next time it is painted.
core::Shading shifted(core::Shading shading, float ox, float oy) {
    std::visit(
        [&](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, core::Shading::Axial> || std::is_same_v<S, core::Shading::Radial>) {
                s.x0 += ox;
                s.y0 += oy;
                s.x1 += ox;
                s.y1 += oy;
            } else {
                // A conic centre moves with the drawing like every other point.
                s.center_x += ox;
                s.center_y += oy;
            }
        },
        shading.value);
    return shading;
}

// Sets the graphics state, then emits and paints the path. A fill shading takes precedence over a
// plain fill colour. Without a clip the state is not saved, so each path has to set whatever it
// depends on.
void paint_path(const CompiledPath& path, core::Canvas& canvas, Pt ox, Pt oy) {
    const SvgStyle& style = path.style;
    const bool has_fill = style.fill.color.has_value() || style.fill_shading.has_value();
    const bool has_stroke = style.stroke.color.has_value() && style.stroke_width > 0.0f;
    if (!has_fill && !has_stroke) return;
    // A clip can only be undone by restoring the state, so it is saved first. The restore at the
    // end is under the same condition, and nothing in between may return early.
    if (path.clip) {
        canvas.save_state();
        emit_svg_path(canvas, path.clip->segs, ox, oy);
        canvas.clip_path(path.clip->evenodd);
    }
    if (has_stroke) {
        canvas.set_miter_limit(core::pt_max(Pt{}, length(style.miter_limit)));
        std::vector<Pt> pattern;
        pattern.reserve(style.dash_pattern.size());
        for (const float d : style.dash_pattern) pattern.push_back(length(d));
        // A solid line also sets its empty pattern, which clears the dashes of an earlier path;
        // its phase is then 0.
        const Pt phase = pattern.empty() ? Pt{} : length(style.dash_offset);
        canvas.set_dash(std::move(pattern), phase);
    }
    if (style.fill_opacity < 1.0f || style.stroke_opacity < 1.0f) {
        canvas.set_opacity(clamp01(style.fill_opacity), clamp01(style.stroke_opacity));
    } else {
        // Full opacity is set explicitly, because an earlier translucent path may have left its
        // own value in the state.
        canvas.set_opacity(1.0f, 1.0f);
    }
    const auto stroke_state = [&] {
        canvas.set_stroke_color(*style.stroke.color);
        canvas.set_line_width(core::pt_max(Pt{}, length(style.stroke_width)));
        canvas.set_line_cap(style.line_cap);
        canvas.set_line_join(style.line_join);
    };
    // A shading is painted by clipping to the path and filling the clip. The restore lifts that
    // clip before stroking, since it would otherwise cut away the outer half of the stroke, and
    // the path is emitted again because the clip used it up.
    if (style.fill_shading) {
        canvas.save_state();
        emit_svg_path(canvas, path.segs, ox, oy);
        canvas.clip_path(style.fill_rule_evenodd);
        canvas.shading_fill(shifted(*style.fill_shading, core::pt_to_f32(ox), core::pt_to_f32(oy)));
        canvas.restore_state();
        if (has_stroke) {
            stroke_state();
            emit_svg_path(canvas, path.segs, ox, oy);
            canvas.stroke();
        }
    } else {
        if (style.fill.color) canvas.set_fill_color(*style.fill.color);
        if (style.stroke.color) stroke_state();
        emit_svg_path(canvas, path.segs, ox, oy);
        if (has_fill && has_stroke) {
            style.fill_rule_evenodd ? canvas.fill_stroke_even_odd() : canvas.fill_stroke();
        } else if (has_fill) {
            style.fill_rule_evenodd ? canvas.fill_even_odd() : canvas.fill();
        } else {
            // Only a stroke can be left here, as a path with neither fill nor stroke returned at
            // the top.
            canvas.stroke();
        }
    }
    if (path.clip) canvas.restore_state();
}

void paint_text(const CompiledText& text, core::Canvas& canvas, Pt ox, Pt oy) {
    // Written as negated comparisons so that a NaN size or opacity also draws nothing.
    if (text.text.empty() || !(text.font_size > 0.0f) || !(text.opacity > 0.0f)) return;
    // How far the text starts to the left of its anchor. With x = 100 and an advance width of 40,
    // middle starts at 80 and end at 60.
    float shift = 0.0f;
    if (text.anchor == TextAnchor::Middle) shift = text.advance_width * 0.5f;
    if (text.anchor == TextAnchor::End) shift = text.advance_width;
    canvas.save_state();
    // The origin goes into the transform, so the coordinates below are the text's own; adding the
    // origin again would move the text twice.
    svg_viewport_transform(canvas, text.transform, ox, oy);
    canvas.set_fill_color(text.fill);
    const float opacity = text.opacity > 1.0f ? 1.0f : text.opacity;
    canvas.set_opacity(opacity, opacity);
    canvas.set_font_name(text.font_name);
    canvas.set_font_size(length(text.font_size));
    const float x = text.x - shift;
    const float y = text.y;  // the alphabetic baseline, where the string commands place the text
    const Pt px = length(x);
    const Pt py = length(y);
    // Synthetic bold strokes the glyph outlines with 1/32 of the font size, at least 0.25 points:
    // size 16 gives 0.5, while size 6 would give 0.1875 and is raised to 0.25.
    const float bold_width = text.font_size * 0.03125f;
    const Pt stroke = length(bold_width < 0.25f ? 0.25f : bold_width);
    const bool slanted = text.italic_shear != 0.0f;  // NaN counts as slanted too
    if (!text.synthetic_bold && !slanted) {
        canvas.draw_string(px, py, text.text);
    } else if (!text.synthetic_bold) {
        canvas.draw_string_transformed(px, py, text.italic_shear, text.text);
    } else if (!slanted) {
        canvas.draw_string_stroked(px, py, text.text, stroke);
    } else {
        canvas.draw_string_transformed_stroked(px, py, text.italic_shear, text.text, stroke);
    }
    canvas.restore_state();
}

bool is_data_uri(std::string_view source) {
    // Setting bit 0x20 folds upper-case ASCII letters to lower case, so "DATA:" matches too. The
    // size test must come first, as five characters are read.
    return source.size() >= 5 && (source[0] | 0x20) == 'd' && (source[1] | 0x20) == 'a' &&
           (source[2] | 0x20) == 't' && (source[3] | 0x20) == 'a' && source[4] == ':';
}

// A data: URI as it is, another href only through the resolved sources.
const std::string* drawable_source(const CompiledImage& image, const SvgImageSources* sources,
                                   const core::ImageHandle** registered) {
    *registered = nullptr;
    // The returned pointer refers into the node or into the sources map, so both must stay alive
    // and unchanged while it is used.
    if (is_data_uri(image.source)) return &image.source;
    if (sources == nullptr) return nullptr;
    const auto found = sources->find(image.source);
    if (found == sources->end()) return nullptr;
    if (found->second.image) *registered = &found->second.image;
    return &found->second.source;
}

void paint_image(const CompiledImage& image, core::Canvas& canvas, Pt ox, Pt oy, const SvgImageSources* sources) {
    const core::ImageHandle* registered = nullptr;
    const std::string* source = drawable_source(image, sources, &registered);
    // An image without a resolved source is left out before any state is saved.
    if (source == nullptr) return;
    canvas.save_state();
    const float opacity = clamp01(image.opacity);
    canvas.set_opacity(opacity, opacity);
    Pt x, y;
    // With a transform the origin is already part of the matrix, so x and y stay untouched;
    // without one the origin is added to them here.
    if (image.transform) {
        svg_viewport_transform(canvas, *image.transform, ox, oy);
        x = length(image.x);
        y = length(image.y);
    } else {
        x = place(image.x, ox);
        y = place(image.y, oy);
    }
    canvas.push(cmd::DrawImage{x, y, length(image.width), length(image.height), *source, true, std::nullopt,
                               registered != nullptr ? *registered : core::ImageHandle()});
    canvas.restore_state();
}

// Paints the items directly, or through an isolated form when the group has a filter. The mask is
// a clip set on the outer canvas in both cases, so it also cuts off blur and shadows that spread
// past its outline.
void paint_group(const CompiledGroup& group, core::Canvas& canvas, Pt ox, Pt oy, const SvgImageSources* sources) {
    // A mask that paints nothing hides the whole group, so no commands are emitted.
    if (group.mask && !group.mask->paints_anything) return;
    canvas.save_state();
    if (group.mask) {
        emit_svg_path(canvas, group.mask->segs, ox, oy);
        canvas.clip_path(group.mask->evenodd);
    }
    if (!group.filter) {
        paint_svg_document(group.items, canvas, ox, oy, sources);
    } else {
        const core::Size page = canvas.current_page_size();
        // The inner canvas has the size of the current page and the items keep the same origin.
        // The form can then be drawn at (0, 0) over the full page and its content lands where it
        // would have been painted directly.
        core::Canvas inner(page.width, page.height);
        paint_svg_document(group.items, inner, ox, oy, sources);
        core::Document body = std::move(inner).finish();
        core::CommandList commands =
            body.pages.empty() ? core::CommandList{} : std::move(body.pages.front().commands);
        // The key covers the whole group, so an identical effect group drawn twice names one form.
        std::string identity = canonical_text(SvgNode{group});
        identity.push_back(char(0xFF));
        const std::string key = "svg-effect:" + hex(core::siphash13_zero_key(identity), true);
        // The form is defined before the command that draws it by the same key.
        canvas.push(cmd::DefineIsolatedForm{key, page.width, page.height, std::move(commands)});
        canvas.push(cmd::DrawFilteredForm{Pt{}, Pt{}, page.width, page.height, key, *group.filter, false});
    }
    canvas.restore_state();
}

}  // namespace

// Without sources only images held in data: URIs are drawn.
void paint_svg_document(std::span<const SvgNode> nodes, core::Canvas& canvas, Pt origin_x, Pt origin_y) {
    paint_svg_document(nodes, canvas, origin_x, origin_y, nullptr);
}

void paint_svg_document(std::span<const SvgNode> nodes, core::Canvas& canvas, Pt origin_x, Pt origin_y,
                        const SvgImageSources* sources) {
    for (const SvgNode& node : nodes) {
        std::visit(
            [&](const auto& n) {
                using N = std::decay_t<decltype(n)>;
                // The last branch takes every type not named before it, so a new node type needs
                // its own branch here or it will be handed to paint_group.
                if constexpr (std::is_same_v<N, CompiledPath>) {
                    paint_path(n, canvas, origin_x, origin_y);
                } else if constexpr (std::is_same_v<N, CompiledImage>) {
                    paint_image(n, canvas, origin_x, origin_y, sources);
                } else if constexpr (std::is_same_v<N, CompiledText>) {
                    paint_text(n, canvas, origin_x, origin_y);
                } else {
                    paint_group(n, canvas, origin_x, origin_y, sources);
                }
            },
            node.value);
    }
}

// Records the drawing at origin (0, 0), clipped to its own box so that nothing spills over when
// the form is placed. A raster fallback replaces the nodes entirely, and `no_interpolation`
// affects only that picture.
core::CommandList record_svg_document(const PreparedSvg& prepared, bool no_interpolation,
                                      const SvgImageSources* sources) {
    core::Canvas canvas(prepared.width, prepared.height);
    canvas.save_state();
    canvas.clip_rect(Pt{}, Pt{}, prepared.width, prepared.height);
    if (prepared.raster_fallback) {
        canvas.draw_image(Pt{}, Pt{}, prepared.width, prepared.height, prepared.raster_fallback, !no_interpolation);
    } else {
        paint_svg_document(prepared.nodes, canvas, Pt{}, Pt{}, sources);
    }
    canvas.restore_state();
    core::Document document = std::move(canvas).finish();
    // A canvas that finishes without pages gives an empty command list.
    if (document.pages.empty()) return {};
    return std::move(document.pages.front().commands);
}

// Hashes the source, the size, the text hash and, for a raster fallback, the interpolation choice.
// Anything added that changes the recorded commands must also enter the stream, or two different
// drawings would share one form.
std::string svg_form_key(std::string_view source, const PreparedSvg& prepared, bool no_interpolation,
                         FormBlend blend) {
    std::string stream;
    // Beyond the source, 25 bytes are always added and a fallback adds 17 more, so 48 spares a
    // second allocation.
    stream.reserve(source.size() + 48);
    stream.append(source);
    // The byte 0xFF does not occur in valid UTF-8, so it marks clearly where the source ends and
    // the fixed-size fields begin.
    stream.push_back(char(0xFF));
    // Sizes enter as whole thousandths of a point, not as floats: 10 points is 10000, stored as
    // the bytes 10 27 in hexadecimal and six zeros.
    append_le64(stream, std::uint64_t(prepared.width.thousandths()));
    append_le64(stream, std::uint64_t(prepared.height.thousandths()));
    append_le64(stream, prepared.text_hash);
    // Interpolation changes the commands only with a fallback, so it is added only then; other
    // drawings keep one key for both settings.
    if (prepared.raster_fallback) {
        stream.append("raster-fallback");
        stream.push_back(char(0xFF));
        stream.push_back(no_interpolation ? char(1) : char(0));
    }
    // The blend choice stays outside the hash as a readable prefix, so the two variants of one
    // drawing can never share a key.
    return std::string(blend == FormBlend::On ? "svg-blend:" : "svg:") +
           hex(core::siphash13_zero_key(stream), false);
}

}  // namespace quirewell::svg
