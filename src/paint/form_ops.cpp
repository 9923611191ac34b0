#include "paint/form_ops.h"

#include <charconv>
#include <memory>

namespace quirewell::paint {

std::int64_t form_key_thousandths(Pt v) {
    // raw is v * 2^32; floor((raw * 1000 + 2^31) / 2^32) in 128 bits, so no length can overflow it.
    const core::Int128 n = core::Int128(v.raw()) * 1000 + (core::Int128(1) << 31);
    const core::Int128 d = core::Int128(1) << 32;
    core::Int128 q = n / d;
    if (n % d != 0 && n < 0) --q;
    return std::int64_t(q);
}

std::string form_key(std::string_view group, const Canvas& canvas, std::initializer_list<Pt> values) {
    std::string key(group);
    char buffer[24];
    auto append = [&](auto number) {
        key += ':';
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        key.append(buffer, end);
    };
    append(std::uint64_t(canvas.commands().size()));
    for (Pt v : values) append(form_key_thousandths(v));
    return key;
}

core::CommandList record_form_commands(Pt width, Pt height, const std::function<void(Canvas&)>& draw) {
    // On the heap: groups nest as deep as the boxes do, and each level's private canvas would otherwise sit in
    // the stack frame of the draw that paints the next level.
    auto canvas = std::make_unique<Canvas>(width, height);
    draw(*canvas);
    core::Document document = std::move(*canvas).finish();
    if (document.pages.empty()) return {};
    return std::move(document.pages.front().commands);
}

}  // namespace quirewell::paint
