/*
 * Two commands that run the image library on raw pixel files: one blurs RGBA rows, the other
 * resamples grey rows to a preview. Each parses the sizes, reads the input, requires its length to
 * match them, calls the library and writes the result to a file. Raw pixels carry no header, so
 * the length check is what ties the bytes to the width and height given. The failures detected
 * here return 1.
 */
#include <charconv>
#include <string>

#include "image/blur.h"
#include "image/preview.h"
#include "probe.h"

namespace {

using quirewell::probe::fail;

// Accepts decimal digits only, with no sign, space or trailing text: 12x stops early at x, and
// 4294967296 is out of range. On false, out may already have been changed, so callers give up.
bool parse_u32(std::string_view text, std::uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// blur box|box-premultiplied|gaussian SIGMA WIDTH HEIGHT IN OUT: blurs raw RGBA8 rows from IN into OUT.
int run_blur(quirewell::probe::Args args) {
    if (args.size() != 6) return fail("usage: blur box|box-premultiplied|gaussian SIGMA WIDTH HEIGHT IN OUT");
    const std::string sigma_text(args[1]);
    char* end = nullptr;
    const float sigma = std::strtof(sigma_text.c_str(), &end);
    quirewell::image::PixelBuffer image;
    // An end at the start means no number was found, as with an empty argument; an end before the
    // terminator means text follows the number, as in 2.5px.
    if (end == sigma_text.c_str() || *end != '\0' || !parse_u32(args[2], image.width) ||
        !parse_u32(args[3], image.height)) {
        return fail("bad sigma or size");
    }
    auto bytes = quirewell::probe::read_input(args[4]);
    if (!bytes) return 1;
    // Four bytes a pixel: 2 by 3 needs exactly 24 bytes.
    if (bytes->size() != std::size_t(image.width) * image.height * 4) return fail("input size does not match");
    image.data = std::move(*bytes);
    quirewell::image::PixelBuffer out;
    if (args[0] == "box") {
        out = quirewell::image::box_blur_rgba(std::move(image), sigma);
    } else if (args[0] == "box-premultiplied") {
        out = quirewell::image::box_blur_rgba_premultiplied(std::move(image), sigma);
    } else if (args[0] == "gaussian") {
        out = quirewell::image::gaussian_blur_rgba(std::move(image), sigma);
    } else {
        return fail("unknown blur");
    }
    return quirewell::probe::write_file(args[5], out.data) ? 0 : fail("cannot write output");
}

// gray-preview WIDTH HEIGHT IN OUT: resamples raw grey rows to the 240 x 320 preview; prints "width height".
int run_gray_preview(quirewell::probe::Args args) {
    if (args.size() != 4) return fail("usage: gray-preview WIDTH HEIGHT IN OUT");
    quirewell::image::GrayImage image;
    if (!parse_u32(args[0], image.width) || !parse_u32(args[1], image.height)) return fail("bad size");
    auto bytes = quirewell::probe::read_input(args[2]);
    if (!bytes) return 1;
    if (bytes->size() != std::size_t(image.width) * image.height) return fail("input size does not match");
    image.samples = std::move(*bytes);
    const auto out = quirewell::image::gray_preview_320x240(image);
    if (!quirewell::probe::write_file(args[3], out.samples)) return fail("cannot write output");
    // The size printed is taken from the result, and only after the file has been written.
    return quirewell::probe::write_stdout(std::to_string(out.width) + " " + std::to_string(out.height) + "\n")
               ? 0
               : fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("blur", "blur box|box-premultiplied|gaussian SIGMA WIDTH HEIGHT IN OUT", run_blur);
QW_PROBE_COMMAND("gray-preview", "gray-preview WIDTH HEIGHT IN OUT", run_gray_preview);
