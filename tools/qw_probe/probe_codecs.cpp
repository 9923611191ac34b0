/*
 * Runs the zlib codec and the image readers and writer as single commands on files or standard
 * streams. Each command checks its arguments, reads its whole input, makes one library call and
 * writes only after that call has succeeded, so a failed decode leaves no partial output. The two
 * decoding commands share finish_decode, which puts the pixels in a file and the dimensions on
 * standard output. The commands keep no state between them.
 */
#include <charconv>
#include <cstdint>
#include <string>

#include "flate/inflate.h"
#include "flate/limits.h"
#include "flate/zlib_compress.h"
#include "image/image.h"
#include "image/png_reader.h"
#include "image/png_writer.h"
#include "probe.h"

namespace {

namespace probe = quirewell::probe;
namespace fn = quirewell::flate;
namespace img = quirewell::image;

// Accepts only a complete decimal number. "12k" fails because parsing stops before the k, and
// empty text, a minus sign or a value too large for size_t fail through the error code. A rejected
// text may still have changed out ("12k" leaves 12 there), so callers must not use it after false.
bool parse_size(std::string_view text, std::size_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// inflate [LIMIT] < zlib > raw; the limit defaults to the PDF reader's cap.
int run_inflate(probe::Args args) {
    // The default survives only when no argument is given; a LIMIT of 0 is taken as it stands.
    std::size_t limit = fn::kPdfInflateLimit;
    if (!args.empty() && !parse_size(args[0], limit)) return probe::fail("inflate: LIMIT must be a byte count");
    auto input = probe::read_input("-");
    if (!input) return 1;
    auto out = fn::zlib_inflate(*input, limit);
    if (!out.ok()) return probe::fail(out.error().message());
    return probe::write_stdout(out.value()) ? 0 : probe::fail("cannot write output");
}

// deflate [EFFORT] < raw > zlib
int run_deflate(probe::Args args) {
    std::size_t effort = fn::kDefaultEffort;
    // The number is read at full size and checked before the cast below narrows it. Without the
    // range test, 4294967296 would turn into an effort of 0 on a 64-bit platform.
    if (!args.empty() && (!parse_size(args[0], effort) || effort > UINT32_MAX))
        return probe::fail("deflate: EFFORT must be a 32-bit count");
    auto input = probe::read_input("-");
    if (!input) return 1;
    const auto out = fn::zlib_compress(*input, std::uint32_t(effort));
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

// Names the channel layout recorded for the source image. It says nothing about the pixels written
// to the output file, which are RGBA in every case.
const char* layout_name(img::SourceLayout layout) {
    switch (layout) {
        case img::SourceLayout::Gray: return "gray";
        case img::SourceLayout::GrayAlpha: return "gray-alpha";
        case img::SourceLayout::Rgb: return "rgb";
        case img::SourceLayout::Rgba: return "rgba";
        case img::SourceLayout::Cmyk: return "cmyk";
    }
    return "?";
}

// Writes "width height[ layout]" and the RGBA rows of a decoded image.
int finish_decode(const img::DecodedImage& image, std::string_view out_path, bool with_layout) {
    // The pixel file is written before the line is printed, so dimensions on standard output mean
    // that the file write succeeded.
    if (!probe::write_file(out_path, image.pixels)) return probe::fail("cannot write " + std::string(out_path));
    std::string line = std::to_string(image.width) + " " + std::to_string(image.height);
    // Turns "640 480" into "640 480 rgb" for callers that asked for the layout.
    if (with_layout) line += std::string(" ") + layout_name(image.source_layout);
    return probe::write_stdout(line + "\n") ? 0 : probe::fail("cannot write output");
}

// png-decode IN OUT: the PNG reader alone (kind given, signature not sniffed).
int run_png_decode(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: png-decode IN OUT");
    auto input = probe::read_input(args[0]);
    if (!input) return 1;
    auto image = img::decode_image_bytes(*input, img::ImageKind::Png);
    if (!image.ok()) return probe::fail(image.error().display());
    return finish_decode(image.value(), args[1], false);
}

// image-decode IN OUT: the signature-sniffing entry; prints "width height layout".
int run_image_decode(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: image-decode IN OUT");
    auto input = probe::read_input(args[0]);
    if (!input) return 1;
    auto image = img::decode_image(*input);
    if (!image.ok()) return probe::fail(image.error().display());
    return finish_decode(image.value(), args[1], true);
}

// image-probe IN: "width height" from the header alone.
int run_image_probe(probe::Args args) {
    auto input = probe::read_input(args.empty() ? "-" : args[0]);
    if (!input) return 1;
    // Nothing but the dimensions is taken from the result, and no output file is involved. That is
    // why this command can default to standard input when IN is left out.
    auto header = img::probe_image_header(*input);
    if (!header.ok()) return probe::fail(header.error().display());
    return probe::write_stdout(std::to_string(header.value().width) + " " + std::to_string(header.value().height) + "\n")
               ? 0
               : probe::fail("cannot write output");
}

// png-encode W H IN_RGBA OUT_PNG
int run_png_encode(probe::Args args) {
    std::size_t width = 0, height = 0;
    // The argument count is tested first, and || stops at the first true operand, so the indexing
    // that follows stays in range. The upper bounds keep the two casts to 32 bits below from
    // dropping digits.
    if (args.size() != 4 || !parse_size(args[0], width) || !parse_size(args[1], height) || width > UINT32_MAX ||
        height > UINT32_MAX)
        return probe::fail("usage: png-encode W H IN_RGBA OUT_PNG");
    auto input = probe::read_input(args[2]);
    if (!input) return 1;
    // Raw RGBA data carries no dimensions, so width and height have to describe the input exactly:
    // a 2 by 3 image is 2 * 3 * 4 = 24 bytes.
    auto png = img::encode_png_rgba(*input, std::uint32_t(width), std::uint32_t(height));
    if (!png.ok()) return probe::fail(png.error().display());
    return probe::write_file(args[3], png.value()) ? 0 : probe::fail("cannot write " + std::string(args[3]));
}

}  // namespace

QW_PROBE_COMMAND("png-decode", "png-decode IN OUT_RGBA > 'width height'", run_png_decode);
QW_PROBE_COMMAND("image-decode", "image-decode IN OUT_RGBA > 'width height layout'", run_image_decode);
QW_PROBE_COMMAND("image-probe", "image-probe [IN] > 'width height'", run_image_probe);
QW_PROBE_COMMAND("png-encode", "png-encode W H IN_RGBA OUT_PNG", run_png_encode);
QW_PROBE_COMMAND("inflate", "inflate [LIMIT] < zlib > raw", run_inflate);
QW_PROBE_COMMAND("deflate", "deflate [EFFORT] < raw > zlib", run_deflate);
