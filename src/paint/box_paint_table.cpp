#include "paint/box_paint_table.h"

#include <bit>
#include <utility>

namespace quirewell::paint {

namespace {

struct Digest {
    std::uint64_t value = 14695981039346656037ull;  // FNV-1a over 64-bit words
    void add(std::uint64_t word) {
        value ^= word;
        value *= 1099511628211ull;
    }
    void add_float(float f) { add(std::bit_cast<std::uint32_t>(f)); }
    void add_color(const Color& c) {
        add_float(c.r);
        add_float(c.g);
        add_float(c.b);
    }
};

// The scalar values bit for bit (so a negative zero never shares a record with a zero) and the list lengths.
std::uint64_t digest_of(const BoxPaint& p) {
    Digest d;
    d.add(std::uint64_t(p.font_size.raw()));
    d.add(std::uint64_t(p.root_font_size.raw()));
    d.add(p.background_color.has_value());
    if (p.background_color) d.add_color(*p.background_color);
    d.add_float(p.background_color_alpha);
    for (std::size_t i = 0; i < 4; ++i) {
        d.add_color(p.border_color[i]);
        d.add_float(p.border_color_alpha[i]);
        d.add(p.border_style[i]);
    }
    d.add(p.background_layers.images.size());
    d.add(p.background_paint.has_value());
    d.add(p.border_image.source.has_value());
    d.add(p.box_shadows.size());
    d.add(p.filter.has_value());
    d.add(p.outline_visible);
    if (p.outline_visible) {
        d.add_color(p.outline_color);
        d.add(p.outline_style);
    }
    d.add(p.transforms.size());
    d.add(p.transform_box_content);
    return d.value;
}

}  // namespace

SharedBoxPaint BoxPaintTable::share(const BoxPaint& paint) {
    // The digest tells apart what == does not (a negative zero from a zero), as the groups do.
    const std::uint64_t digest = digest_of(paint);
    if (last_ && last_digest_ == digest && *last_ == paint) return last_;
    last_digest_ = digest;
    std::vector<SharedBoxPaint>& group = groups_[digest];
    const std::size_t first = group.size() > kProbe ? group.size() - kProbe : 0;
    for (std::size_t i = group.size(); i > first; --i) {
        if (*group[i - 1] == paint) {
            last_ = group[i - 1];
            return last_;
        }
    }
    group.push_back(SharedBoxPaint::make(paint));
    ++count_;
    last_ = group.back();
    return last_;
}

const SharedBoxPaint& default_box_paint() {
    static const SharedBoxPaint record = SharedBoxPaint::make();
    return record;
}

}  // namespace quirewell::paint
