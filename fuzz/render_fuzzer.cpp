// Fuzz entry point of the render road: HTML and CSS through style preparation, story building, layout,
// pagination and the PDF writer (engine::render_pdf), on a small page so that every input reaches pagination
// within a few pages. The input is the HTML, then a NUL byte and the CSS (no NUL: HTML only). Inputs above
// kMaxInputBytes are skipped: the costs that grow faster than the input (deep nesting, many rules) have their own
// bounds and benchmarks, and a fuzzer that spends seconds per input finds little else.
//
// DejaVu Sans, when installed, is registered under its names, so inputs that ask for it reach the shaper and
// the font subsetter; without it, text uses the standard PDF fonts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "engine/engine_state.h"
#include "engine/render_methods.h"

namespace {

namespace engine = quirewell::engine;
namespace font = quirewell::font;

constexpr std::size_t kMaxInputBytes = 16 * 1024;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<const font::FontRegistry> shared_registry() {
    static const std::shared_ptr<const font::FontRegistry> registry = [] {
        auto fonts = std::make_shared<font::FontRegistry>();
        std::error_code ec;
        if (std::filesystem::is_regular_file(kDejaVu, ec)) fonts->register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
        return fonts;
    }();
    return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInputBytes) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view html = input.substr(0, split);
    const std::string_view css = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    // A fresh state per input: the prepared-styles cache would otherwise carry one input's CSS into the next.
    engine::EngineState state;
    state.page_size = engine::PageSize{quirewell::core::Pt::from_int(200), quirewell::core::Pt::from_int(300)};
    const quirewell::core::Pt margin = quirewell::core::Pt::from_int(10);
    state.margins = engine::PageMargins{margin, margin, margin, margin};
    state.font_registry = shared_registry();
    auto rendered = engine::render_pdf(state, html, css);
    if (rendered.ok()) {
        // A render that reports success has written a whole PDF file.
        const std::vector<std::uint8_t>& pdf = rendered.value();
        const std::string_view text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
        const std::string_view tail = text.substr(text.size() > 32 ? text.size() - 32 : 0);
        if (!text.starts_with("%PDF-") || tail.find("%%EOF") == std::string_view::npos) __builtin_trap();
    }
    return 0;
}
