/*
 * Turns compiled drawing nodes into text and gathers the text runs of a whole drawing into one
 * byte stream. A private writer holds a reference to the caller's string and only appends to it,
 * so pieces written by nested calls land in call order. Each record method prints its members
 * through small helpers for numbers, optionals and lists, while shadings and filters are left to
 * the shared text form in core. Groups print their items by calling back into the node method, so
 * one call covers a whole subtree. The public functions are thin wrappers that choose between a
 * fresh string and the caller's buffer.
 */
#include "svg/svg_document.h"

#include "core/debug_text.h"
#include "core/draw_command.h"

namespace quirewell::svg {
namespace {

// Records print as `Name { field: value, ... }`, variants as `Variant(payload)`, optionals as None / Some(v):
// the same conventions as the command text form, so the forms read alike in diagnostics.
class Writer {
public:
    // Keeps a reference and never clears the string, so the string must outlive the writer and
    // whatever it already holds stays in front. Writers are cheap, and several short-lived ones
    // may append to the same string in turn.
    explicit Writer(std::string& out) : out_(out) {}

    void f32(float v) { core::append_debug_f32(out_, v); }
    void str(std::string_view v) { core::append_debug_str(out_, v); }
    void boolean(bool v) { core::append_debug_bool(out_, v); }
    void uint(std::uint64_t v) { core::append_debug_uint(out_, v); }
    void raw(std::string_view v) { out_.append(v); }

    // Writes the separator before the name rather than after the value, so a record must pass true
    // for its first field and for no other. A field added at the front has to take that flag over
    // from the old first one.
    void field(std::string_view name, bool first = false) {
        if (!first) out_.append(", ");
        out_.append(name);
        out_.append(": ");
    }

    // The callback runs only when a value is present. The Some wrapper keeps an engaged but empty
    // string distinct from an absent one, which matters when the text serves as a key.
    template <typename T, typename F>
    void optional(const std::optional<T>& v, F&& each) {
        if (!v) {
            out_.append("None");
            return;
        }
        out_.append("Some(");
        each(*v);
        out_.push_back(')');
    }
    // Separators go before every item but the first, so an empty list prints as a bare pair of
    // brackets and one item gets no comma.
    template <typename T, typename F>
    void list(const std::vector<T>& items, F&& each) {
        out_.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out_.append(", ");
            each(items[i]);
        }
        out_.push_back(']');
    }

    void matrix(const core::Matrix& m) {
        raw("Matrix { a: ");
        f32(m.a);
        raw(", b: ");
        f32(m.b);
        raw(", c: ");
        f32(m.c);
        raw(", d: ");
        f32(m.d);
        raw(", e: ");
        f32(m.e);
        raw(", f: ");
        f32(m.f);
        raw(" }");
    }
    void color(const core::Color& c) { core::append_debug(out_, c); }

    // Close carries no coordinates and is the fallback branch, so a further segment kind would
    // need its own test here or it would print as Close.
    void seg(const SvgPathSeg& seg) {
        if (const auto* m = std::get_if<svg_path::MoveTo>(&seg)) {
            raw("MoveTo(");
            f32(m->x);
            raw(", ");
            f32(m->y);
            raw(")");
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&seg)) {
            raw("LineTo(");
            f32(l->x);
            raw(", ");
            f32(l->y);
            raw(")");
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&seg)) {
            raw("CurveTo(");
            // Both control points come first and the end point last, without field names, so this
            // order is all that tells the six numbers apart.
            const float v[6] = {c->x1, c->y1, c->x2, c->y2, c->x, c->y};
            for (int i = 0; i < 6; ++i) {
                if (i) raw(", ");
                f32(v[i]);
            }
            raw(")");
        } else {
            raw("Close");
        }
    }
    void segs(const std::vector<SvgPathSeg>& s) {
        list(s, [&](const SvgPathSeg& x) { seg(x); });
    }

    void paint(const xml::Paint& p) {
        raw("Paint { color: ");
        optional(p.color, [&](const core::Color& c) { color(c); });
        raw(", gradient_id: ");
        optional(p.gradient_id, [&](const std::string& s) { str(s); });
        raw(" }");
    }

    // Two styles that differ only in a field not written here would give the same text and so the
    // same key. A new style field that affects drawing therefore needs a line here, and moving a
    // line changes every key and hash built from this text.
    void style(const SvgStyle& s) {
        raw("SvgStyle { ");
        field("fill", true);
        paint(s.fill);
        field("stroke");
        paint(s.stroke);
        field("stroke_width");
        f32(s.stroke_width);
        field("line_cap");
        uint(s.line_cap);
        field("line_join");
        uint(s.line_join);
        field("miter_limit");
        f32(s.miter_limit);
        field("dash_pattern");
        list(s.dash_pattern, [&](float v) { f32(v); });
        field("dash_offset");
        f32(s.dash_offset);
        field("fill_rule_evenodd");
        boolean(s.fill_rule_evenodd);
        field("fill_opacity");
        f32(s.fill_opacity);
        field("stroke_opacity");
        f32(s.stroke_opacity);
        field("fill_shading");
        optional(s.fill_shading, [&](const core::Shading& sh) { core::append_text_form(out_, sh); });
        field("font_family");
        str(s.font_family);
        field("resolved_font_name");
        optional(s.resolved_font_name, [&](const std::string& v) { str(v); });
        field("font_size");
        f32(s.font_size);
        field("font_weight");
        uint(s.font_weight);
        field("font_style");
        font_style(s.font_style);
        field("font_synthesis_weight");
        boolean(s.font_synthesis_weight);
        field("font_face_satisfies_weight");
        boolean(s.font_face_satisfies_weight);
        field("font_face_satisfies_style");
        boolean(s.font_face_satisfies_style);
        field("text_anchor");
        anchor(s.text_anchor);
        // Shared by the three marker fields, which print as None or as Some around the quoted id.
        const auto marker = [&](const std::optional<std::string>& m) {
            optional(m, [&](const std::string& v) { str(v); });
        };
        field("marker_start");
        marker(s.marker_start);
        field("marker_mid");
        marker(s.marker_mid);
        field("marker_end");
        marker(s.marker_end);
        raw(" }");
    }

    void font_style(const core::FontStyle& s) {
        // There is no default branch: a kind outside these three would print nothing after the
        // field name. Only Oblique carries an angle, printed as a signed integer, so two slants of
        // different angle stay distinct.
        switch (s.kind) {
            case core::FontStyleKind::Normal: raw("Normal"); return;
            case core::FontStyleKind::Italic: raw("Italic"); return;
            case core::FontStyleKind::Oblique:
                raw("Oblique(");
                core::append_debug_int(out_, s.oblique_angle);
                raw(")");
                return;
        }
    }
    // Any value other than Start or Middle prints as End.
    void anchor(TextAnchor a) { raw(a == TextAnchor::Start ? "Start" : a == TextAnchor::Middle ? "Middle" : "End"); }

    void path(const CompiledPath& p) {
        raw("CompiledPath { ");
        field("segs", true);
        segs(p.segs);
        field("style");
        style(p.style);
        field("clip");
        // The clip prints as an unnamed pair, outline then even-odd flag. A clip with an empty
        // outline gives Some(([], false)), which stays different from None; the difference counts,
        // because one hides the shape and the other leaves it unclipped.
        optional(p.clip, [&](const SvgClip& c) {
            raw("(");
            segs(c.segs);
            raw(", ");
            boolean(c.evenodd);
            raw(")");
        });
        raw(" }");
    }
    void image(const CompiledImage& i) {
        raw("CompiledImage { ");
        field("x", true);
        f32(i.x);
        field("y");
        f32(i.y);
        field("width");
        f32(i.width);
        field("height");
        f32(i.height);
        field("source");
        str(i.source);
        field("opacity");
        f32(i.opacity);
        field("transform");
        optional(i.transform, [&](const core::Matrix& m) { matrix(m); });
        raw(" }");
    }
    // Also called directly, without the Text(...) wrapper that node() adds, for the single-run
    // form and for the text stream. A change here therefore alters hashes over the text runs as
    // well as keys of groups that hold text.
    void text(const CompiledText& t) {
        raw("CompiledText { ");
        field("x", true);
        f32(t.x);
        field("y");
        f32(t.y);
        field("text");
        str(t.text);
        field("font_name");
        str(t.font_name);
        field("font_size");
        f32(t.font_size);
        field("advance_width");
        f32(t.advance_width);
        field("synthetic_bold");
        boolean(t.synthetic_bold);
        field("italic_shear");
        f32(t.italic_shear);
        field("fill");
        color(t.fill);
        field("opacity");
        f32(t.opacity);
        field("anchor");
        anchor(t.anchor);
        field("transform");
        matrix(t.transform);
        raw(" }");
    }
    void mask(const CompiledMask& m) {
        raw("CompiledMask { ");
        field("segs", true);
        segs(m.segs);
        field("evenodd");
        boolean(m.evenodd);
        field("paints_anything");
        boolean(m.paints_anything);
        raw(" }");
    }
    // Items are written in place through node(), which comes back here for nested groups, so the
    // text of a group contains the full text of everything below it and grows with the subtree.
    void group(const CompiledGroup& g) {
        raw("CompiledGroup { ");
        field("items", true);
        list(g.items, [&](const SvgNode& n) { node(n); });
        field("filter");
        optional(g.filter, [&](const core::PaintFilterSpec& f) { core::append_text_form(out_, f); });
        field("mask");
        optional(g.mask, [&](const CompiledMask& m) { mask(m); });
        field("source_id");
        optional(g.source_id, [&](const std::string& s) { str(s); });
        raw(" }");
    }
    // Recursion depth is the group nesting depth, which the compiler bounds (svg/limits.h).
    void node(const SvgNode& n) {
        // The alternative is picked at compile time. The last branch takes whatever is left as a
        // group, so adding an alternative without its own branch stops at the group(v) call
        // instead of printing a wrong name.
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, CompiledPath>) {
                    raw("Path(");
                    path(v);
                } else if constexpr (std::is_same_v<T, CompiledImage>) {
                    raw("Image(");
                    image(v);
                } else if constexpr (std::is_same_v<T, CompiledText>) {
                    raw("Text(");
                    text(v);
                } else {
                    raw("Group(");
                    group(v);
                }
                raw(")");
            },
            n.value);
    }

private:
    std::string& out_;
};

// Walks depth first, so a run inside a group comes out at the group's place in painting order. For
// a text A, a group holding text B, and a path, the stream is A, 0xFF, B, 0xFF. Group masks are
// not consulted: runs in a hidden group still count.
void append_text_nodes(const SvgNodes& nodes, std::string& out) {
    for (const SvgNode& n : nodes) {
        if (const auto* t = std::get_if<CompiledText>(&n.value)) {
            Writer(out).text(*t);
            // The byte 0xFF never occurs in valid UTF-8, so for such text it marks the end of a
            // run without ambiguity.
            out.push_back(char(0xFF));
        } else if (const auto* g = std::get_if<CompiledGroup>(&n.value)) {
            append_text_nodes(g->items, out);
        }
    }
}

}  // namespace

// Gives the wrapped form, so a text node starts with Text(CompiledText here but with CompiledText
// in the overload below. The two must not be mixed as keys.
std::string canonical_text(const SvgNode& node) {
    std::string out;
    Writer(out).node(node);
    return out;
}

std::string canonical_text(const CompiledText& text) {
    std::string out;
    Writer(out).text(text);
    return out;
}

void append_svg_text_node_stream(const SvgNodes& nodes, std::string& out) { append_text_nodes(nodes, out); }

}  // namespace quirewell::svg
