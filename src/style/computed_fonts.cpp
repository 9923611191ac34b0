/*
 * Matches a style's font families against the @font-face rules of the stylesheet and rewrites the
 * style to name the registered fonts chosen. resolve_style_fonts runs collect_font_faces for the
 * primary family and then for each fallback, keeping names, handles and character ranges in
 * parallel lists with one index per family. What it learns stays in the style's
 * font_resolution_cache, which a later call reads to find the earlier choice.
 * apply_font_size_adjust reads font_scale and font_name, so it has to come after
 * resolve_style_fonts.
 */
#include "style/computed_fonts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "style/stylesheet.h"
#include "font/metrics.h"
#include "font/registry.h"

namespace quirewell::style {

namespace {

// Zero inside the range, otherwise the gap to the nearer end: a request of 100 against 50 to 75
// gives 25.
std::uint32_t range_distance(std::uint16_t requested, std::uint16_t low, std::uint16_t high) {
    if (requested < low) return std::uint32_t(low - requested);
    if (requested > high) return std::uint32_t(requested - high);
    return 0;
}

// Italic and oblique stand in for each other at distance 1, ahead of a normal face at 2.
std::uint32_t style_distance(core::FontStyleKind requested, FontFaceStyle face) {
    switch (requested) {
        case core::FontStyleKind::Normal: return face == FontFaceStyle::Normal ? 0 : 2;
        case core::FontStyleKind::Italic:
            return face == FontFaceStyle::Italic ? 0 : face == FontFaceStyle::Oblique ? 1 : 2;
        case core::FontStyleKind::Oblique:
            return face == FontFaceStyle::Oblique ? 0 : face == FontFaceStyle::Italic ? 1 : 2;
    }
    return 2;
}

// The fixed-point product with its low 32 bits dropped (toward minus infinity), saturated.
Pt fixed_product(Pt a, Pt b) {
    // Raw values carry 32 fraction bits, so a product carries 64 and the shift restores 32: 1.5
    // times 2 gives 3 * 2^32. The 128-bit type holds the product before saturation.
    const core::Int128 p = (core::Int128(a.raw()) * b.raw()) >> 32;
    return Pt::from_raw(core::saturate_raw(p));
}

}  // namespace

// Returns every face tied for the smallest distance, in rule order, since several rules may share
// one style and differ only in their character ranges. The family must already be normalized, as
// it is looked up as given. None means that no rule, or no rule with a registered source, was
// found.
std::optional<std::vector<SelectedFace>> collect_font_faces(
    const std::map<std::string, std::vector<FontFaceRule>>& faces, const font::FontRegistry& fonts,
    const std::string& family, std::uint16_t weight, std::uint16_t stretch, core::FontStyleKind style) {
    auto it = faces.find(family);
    // Tuples compare from left to right, so stretch outranks style and style outranks weight: (0,
    // 2, 5) beats (25, 0, 0).
    if (it == faces.end()) return std::nullopt;
    using Distance = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    std::optional<Distance> best;
    std::vector<SelectedFace> kept;
    for (const FontFaceRule& face : it->second) {
        const font::RegisteredFont* found = nullptr;
        for (const auto& source : face.sources) {
            if (!source) continue;
            found = fonts.lookup(normalize_font_name(*source));
            if (found) break;
        }
        // A rule whose sources are all unregistered drops out before scoring, so it cannot
        // displace a usable face.
        if (!found) continue;
        // Weight by the same CSS matching order as the registry's faces (bolder requests look bolder first).
        const Distance d{range_distance(stretch, face.stretch_min, face.stretch_max), style_distance(style, face.style),
                         font::css_weight_rank(weight, face.weight_min, face.weight_max)};
        if (best && d > *best) continue;
        // A strictly better face discards those kept so far; an equal one falls through and joins
        // them.
        if (!best || d < *best) {
            best = d;
            kept.clear();
        }
        SelectedFace chosen;
        chosen.size_factor = Pt::from_raw(face.size_adjust);
        chosen.handle = found->data;
        chosen.font_name = core::SharedText(found->name);
        // Bold and italic come from the font file's own data, not from the weight and style the
        // rule declares.
        chosen.bold = found->face.weight_class >= 600;
        chosen.italic = found->face.italic_angle != 0;
        chosen.ranges = face.text_ranges;
        kept.push_back(std::move(chosen));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

void resolve_style_fonts(const style::Stylesheet* sheet, const font::FontRegistry* fonts,
                         ComputedStyle& style) {
    if (!sheet || sheet->font_faces.empty() || !fonts || style.font_families.empty()) return;
    FontResolutionCache& cache = style.font_resolution_cache;
    auto& families = style.font_families;
    auto& handles = cache.family_faces;
    // Handles only grow here, so each family has a slot; surplus entries are cut at the end.
    if (handles.size() < families.size()) handles.resize(families.size());
    auto& ranges = cache.family_ranges;
    ranges.resize(families.size());
    // Reset first, because the cache may be inherited and a primary family without a match must
    // not keep an old scale.
    cache.faces_all_bold = false;
    cache.faces_all_italic = false;
    cache.size_factor = Pt::from_int(1);
    cache.font_scale = Pt::from_int(1);

    // A style that inherited an earlier choice still lists that choice's faces first: they are what the key
    // stands for, so all of them give way to the new choice.
    const std::size_t replaced =
        cache.resolved_family ? std::min<std::size_t>(std::max<std::uint32_t>(cache.face_word, 1), families.size())
                              : 1;
    // After an earlier choice the front family is a font's own name, so the remembered family name
    // is used to find the rules again.
    const std::string primary =
        normalize_font_name(cache.resolved_family ? cache.resolved_family->view() : families.front().view());
    if (auto chosen = collect_font_faces(sheet->font_faces, *fonts, primary, style.font_weight, style.font_stretch,
                                         style.font_style.kind)) {
        std::vector<core::SharedText> names;
        std::vector<std::shared_ptr<const void>> faces;
        std::vector<std::optional<core::SharedUnicodeRanges>> face_ranges;
        names.reserve(chosen->size() + families.size() - replaced);
        faces.reserve(chosen->size() + handles.size() - replaced);
        face_ranges.reserve(chosen->size() + families.size() - replaced);
        bool all_bold = true, all_italic = true;
        for (const auto& f : *chosen) {
            names.push_back(f.font_name);
            faces.push_back(f.handle);
            face_ranges.push_back(f.ranges);
            all_bold = all_bold && f.bold;
            all_italic = all_italic && f.italic;
        }
        // With two faces chosen before and families [A1, A2, serif], replaced is 2 and only serif
        // is carried over. replaced never exceeds the family count, which keeps these iterators in
        // range, and all three lists drop the same number of entries to stay aligned.
        names.insert(names.end(), families.begin() + std::ptrdiff_t(replaced), families.end());
        faces.insert(faces.end(), handles.begin() + std::ptrdiff_t(replaced), handles.end());
        face_ranges.insert(face_ranges.end(), ranges.begin() + std::ptrdiff_t(replaced), ranges.end());
        families = std::move(names);
        handles = std::move(faces);
        ranges = std::move(face_ranges);
        cache.resolved_family = core::SharedText(primary);
        // Counts the faces now at the front: the fallback loop below starts after them, and a
        // later call replaces that many.
        cache.face_word = std::uint32_t(chosen->size());
        cache.size_factor = chosen->front().size_factor;
        // size-adjust scales the used size (glyphs and the metrics taken from the face), never the computed
        // font-size that em lengths read. One text style has one size, so the first chosen face's factor serves
        // every face of the family.
        cache.font_scale = cache.size_factor;
        cache.faces_all_bold = all_bold;
        cache.faces_all_italic = all_italic;
    }

    // Later families (the fallbacks) each take their first chosen face.
    for (std::size_t i = std::max<std::uint32_t>(cache.face_word, 1); i < families.size(); ++i) {
        auto chosen = collect_font_faces(sheet->font_faces, *fonts, normalize_font_name(families[i].view()),
                                         style.font_weight, style.font_stretch, style.font_style.kind);
        // A fallback without a matching rule keeps its name and handle.
        if (!chosen) continue;
        families[i] = chosen->front().font_name;
        if (i < handles.size()) handles[i] = chosen->front().handle;
        ranges[i] = chosen->front().ranges;
    }
    handles.resize(families.size());
    ranges.resize(families.size());
    style.font_name = families.front();
}

void apply_font_size_adjust(ComputedStyle& style, const font::FontRegistry* fonts) {
    // Set before the checks, so that each early return leaves the neutral factor 1.
    style.font_size_adjust_factor = Pt::from_int(1);
    if (style.font_size_adjust.tag != 1) return;
    const Pt size = fixed_product(style.font_size, style.font_resolution_cache.font_scale);
    if (size <= Pt{}) return;
    std::optional<Pt> x_height;
    if (fonts)
        if (auto metrics = font::font_metrics_for_units(*fonts, style.font_name.view(), size))
            x_height = metrics->x_height;
    // Without metrics the x-height is taken as half the size, rounded up to a thousandth: 10.001pt
    // gives 5.001pt.
    if (!x_height) x_height = core::pt_from_milli((core::pt_to_milli(size) + 1) / 2);
    if (*x_height <= Pt{}) return;
    const Pt adjusted = fixed_product(style.font_size_adjust.number, style.font_size);
    // Wanted x-height over actual x-height: a 10pt font with adjust number 0.5 and an x-height of
    // 4pt gives 5 / 4 = 1.25.
    const float ratio = core::pt_to_f32(adjusted) / core::pt_to_f32(*x_height);
    if (!std::isfinite(ratio) || ratio < 0.0f) return;
    // Never above 1024, so the scaled value always fits; nearbyint rounds ties to even.
    const double raw = std::nearbyint(double(std::min(ratio, 1024.0f)) * 0x1p32);
    style.font_size_adjust_factor = Pt::from_raw(std::int64_t(raw));
}

}  // namespace quirewell::style
