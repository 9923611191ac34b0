/*
 * Boxes are worked out bottom-up from compiled nodes: a dispatcher picks the measure for the
 * node's kind, and groups call it again for their items, unite the boxes, then apply mask and
 * filter. An empty optional means nothing is covered; it drops out of a union but empties an
 * intersection. Fragment collection walks the same tree and measures each tagged group afresh. The
 * raster test stands apart: it parses the source and looks at no compiled node.
 */
#include "svg/svg_bounds.h"

#include <algorithm>
#include <cmath>

#include "svg/svg_xml.h"
#include "xml/xml_parser.h"

namespace quirewell::svg {
namespace {

// Grows a running box over points; NaN coordinates are skipped, an infinite one poisons the box.
struct BoxBuilder {
    bool any = false;
    bool infinite = false;
    SvgBox box;

    void add(float x, float y) {
        if (std::isnan(x) || std::isnan(y)) return;
        if (std::isinf(x) || std::isinf(y)) {
            infinite = true;
            return;
        }
        if (!any) {
            // The first point sets the four edges; growing from the zero box would pull the origin
            // in, so that 10,10 and 20,30 would give 0,0 to 20,30.
            box = {x, y, x, y};
            any = true;
            return;
        }
        box.min_x = std::min(box.min_x, x);
        box.min_y = std::min(box.min_y, y);
        box.max_x = std::max(box.max_x, x);
        box.max_y = std::max(box.max_y, y);
    }
    std::optional<SvgBox> result() const {
        if (!any || infinite) return std::nullopt;
        return box;
    }
};

// A Bezier curve stays inside the hull of its end and control points, so the box holds the curve
// but can be larger: from 0,0 over 0,40 and 100,40 to 100,0 the curve reaches y = 30, the box 40.
std::optional<SvgBox> segs_box(const std::vector<SvgPathSeg>& segs) {
    BoxBuilder b;
    for (const SvgPathSeg& s : segs) {
        if (const auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            b.add(m->x, m->y);
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&s)) {
            b.add(l->x, l->y);
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            b.add(c->x1, c->y1);
            b.add(c->x2, c->y2);
            b.add(c->x, c->y);
        }
    }
    return b.result();
}

bool finite_box(const SvgBox& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) && std::isfinite(b.max_y);
}

// A line or a point survives an intersection: min equal to max is not empty.
std::optional<SvgBox> intersect(const SvgBox& a, const std::optional<SvgBox>& clip) {
    // A clip with no box hides everything; it does not mean unclipped.
    if (!clip || !finite_box(*clip)) return std::nullopt;
    const SvgBox r{std::max(a.min_x, clip->min_x), std::max(a.min_y, clip->min_y), std::min(a.max_x, clip->max_x),
                   std::min(a.max_y, clip->max_y)};
    // Written as negated <= so that a NaN edge also gives nothing. 0..10 with 10..20 leaves 10..10
    // and is kept; with 11..20 it is dropped.
    if (!(r.min_x <= r.max_x) || !(r.min_y <= r.max_y)) return std::nullopt;
    return r;
}

SvgBox unite(const SvgBox& a, const SvgBox& b) {
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
}

SvgBox grow(SvgBox b, float by) { return {b.min_x - by, b.min_y - by, b.max_x + by, b.max_y + by}; }

// Each corner is mapped, since a turn or skew can make any of them the outermost: 0,0 to 10,20
// under x' = -y, y' = x becomes -20,0 to 0,10. Building from corners also puts negative widths in
// order.
std::optional<SvgBox> mapped_rect(float x0, float y0, float x1, float y1, const std::optional<core::Matrix>& m) {
    BoxBuilder b;
    const float xs[2] = {x0, x1};
    const float ys[2] = {y0, y1};
    for (float x : xs) {
        for (float y : ys) {
            // Tested here because the builder would skip a NaN corner and return a box of the
            // rest.
            if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
            if (m) {
                b.add(m->a * x + m->c * y + m->e, m->b * x + m->d * y + m->f);
            } else {
                b.add(x, y);
            }
        }
    }
    auto r = b.result();
    if (r && !finite_box(*r)) return std::nullopt;
    return r;
}

std::optional<SvgBox> path_bounds(const CompiledPath& p) {
    auto box = segs_box(p.segs);
    if (!box) return std::nullopt;
    // Grown before the clip is applied, so the clip cuts the stroke as well; a stroke 4 wide adds
    // 2 on each side.
    if (p.style.stroke_width > 0 && p.style.stroke.paints()) *box = grow(*box, p.style.stroke_width * 0.5f);
    if (p.clip) return intersect(*box, segs_box(p.clip->segs));
    return box;
}

std::optional<SvgBox> group_bounds(const CompiledGroup& g);

std::optional<SvgBox> bounds(const SvgNode& node) {
    if (const auto* p = std::get_if<CompiledPath>(&node.value)) return path_bounds(*p);
    if (const auto* i = std::get_if<CompiledImage>(&node.value)) {
        return mapped_rect(i->x, i->y, i->x + i->width, i->y + i->height, i->transform);
    }
    if (const auto* t = std::get_if<CompiledText>(&node.value)) {
        // x is the anchor point, so the left edge depends on the anchor: with x 100 and an advance
        // of 40 it is 100 for Start, 80 for Middle and 60 otherwise.
        const float shift = t->anchor == TextAnchor::Start    ? 0.0f
                            : t->anchor == TextAnchor::Middle ? t->advance_width * 0.5f
                                                              : t->advance_width;
        const float left = t->x - shift;
        // y is the alphabetic baseline: a font size above it covers the ascenders, 0.3 of it below the descenders.
        return mapped_rect(left, t->y - t->font_size, left + t->advance_width, t->y + t->font_size * 0.3f,
                           t->transform);
    }
    // std::get throws for another kind, so a new node type needs a branch above.
    return group_bounds(std::get<CompiledGroup>(node.value));
}

// Recursion depth is the compiled group nesting, which the compiler bounds.
std::optional<SvgBox> group_bounds(const CompiledGroup& g) {
    std::optional<SvgBox> box;
    for (const SvgNode& item : g.items) {
        const auto b = bounds(item);
        if (!b) continue;
        box = box ? unite(*box, *b) : *b;
    }
    if (!box) return std::nullopt;
    if (g.mask) {
        if (!g.mask->paints_anything) return std::nullopt;
        box = intersect(*box, segs_box(g.mask->segs));
        if (!box) return std::nullopt;
    }
    if (g.filter) {
        const float blur = core::pt_to_f32(g.filter->blur_radius);
        if (blur > 0) *box = grow(*box, 3.0f * blur);
        for (const core::FilterDropShadowSpec& s : g.filter->drop_shadows) {
            // Starts from the box as grown so far, earlier shadows included: 0..10 with two
            // unblurred shadows 5 to the right becomes 0..15, then 0..20.
            SvgBox shadow = *box;
            const float dx = core::pt_to_f32(s.offset_x);
            const float dy = core::pt_to_f32(s.offset_y);
            shadow = {shadow.min_x + dx, shadow.min_y + dy, shadow.max_x + dx, shadow.max_y + dy};
            const float r = core::pt_to_f32(s.blur_radius);
            if (r > 0) shadow = grow(shadow, 3.0f * r);
            *box = unite(*box, shadow);
        }
    }
    return box;
}

void collect(const SvgNodes& nodes, std::vector<SvgAuthoringFragment>& out) {
    for (const SvgNode& n : nodes) {
        const auto* g = std::get_if<CompiledGroup>(&n.value);
        if (!g) continue;
        if (g->source_id) {
            if (const auto box = group_bounds(*g)) {
                out.push_back(SvgAuthoringFragment{core::pt_from_f32(box->min_x), core::pt_from_f32(box->min_y),
                                                   core::pt_from_f32(box->max_x - box->min_x),
                                                   core::pt_from_f32(box->max_y - box->min_y), *g->source_id, 0});
            }
        }
        // Reached for untagged groups and for groups without a box too, so tagged groups inside
        // them are still visited.
        collect(g->items, out);
    }
}

}  // namespace

std::optional<SvgBox> svg_node_bounds(const SvgNode& node) { return bounds(node); }

void collect_svg_authoring_fragments(const SvgNodes& nodes, std::vector<SvgAuthoringFragment>& out) {
    collect(nodes, out);
}

bool svg_needs_raster_fallback(std::string_view source) {
    auto doc = xml::parse_xml(source);
    if (!doc.ok()) return false;
    const xml::XmlDocument& d = doc.value();
    for (std::uint32_t i = 0; i < d.elements.size(); ++i) {
        const std::string_view local = svg_local_name(d.elements[i].name);
        if (local == "pattern" || local == "filter" || local == "marker" || local == "mask") return true;
        // The attribute's presence is enough; its value is not looked at, so mask="none" answers
        // true as well.
        if (xml::xml_element_attribute(d, i, "mask") || xml::xml_element_attribute(d, i, "filter")) return true;
    }
    return false;
}

}  // namespace quirewell::svg
