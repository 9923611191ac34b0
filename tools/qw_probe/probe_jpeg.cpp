#include <string>

#include "jpeg/jpeg_decoder.h"
#include "probe.h"

namespace {

using Decoder = decltype(&quirewell::jpeg::decode_jpeg);

int run_decoder(quirewell::probe::Args args, Decoder decoder) {
    if (args.size() != 2) return quirewell::probe::fail("usage: jpeg-decode IN OUT");
    auto bytes = quirewell::probe::read_input(args[0]);
    if (!bytes) return 1;
    auto decoded = decoder(*bytes);
    if (!decoded.ok()) {
        const auto& e = decoded.error();
        return quirewell::probe::fail("invalid JPEG at byte " + std::to_string(e.offset) + ": " + e.message);
    }
    const auto& image = decoded.value();
    if (!quirewell::probe::write_file(args[1], image.pixels)) return quirewell::probe::fail("cannot write output");
    std::string line = std::to_string(image.width) + " " + std::to_string(image.height) + " " +
                       std::to_string(int(image.components)) + "\n";
    return quirewell::probe::write_stdout(line) ? 0 : quirewell::probe::fail("cannot write output");
}

// jpeg-decode IN OUT: prints "width height components" and writes the decoded RGBA8 rows to OUT
// (4 bytes per pixel whatever the component count; grey repeats its sample in R, G and B).
int run_jpeg_decode(quirewell::probe::Args args) { return run_decoder(args, quirewell::jpeg::decode_jpeg); }

// jpeg-samples IN OUT: as jpeg-decode, but OUT holds the component samples before colour conversion
// (components bytes per pixel, resampled to the frame size).
int run_jpeg_samples(quirewell::probe::Args args) {
    return run_decoder(args, quirewell::jpeg::decode_jpeg_samples);
}

}  // namespace

QW_PROBE_COMMAND("jpeg-decode", "jpeg-decode IN OUT", run_jpeg_decode);
QW_PROBE_COMMAND("jpeg-samples", "jpeg-samples IN OUT", run_jpeg_samples);
