/*
 * Decodes the PNG files of one directory and prints a stable digest of each result, so that two
 * runs or two codec paths can be compared as plain text. The paths are gathered and sorted first,
 * then each file is read, decoded and hashed into one string that is written at the end.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audit_contract/sha256.h"
#include "core/codec_paths.h"
#include "image/image.h"
#include "probe.h"

namespace {

namespace probe = quirewell::probe;
namespace img = quirewell::image;
namespace fs = std::filesystem;

// png-digests [--portable] DIR: one line per *.png file of DIR in name order, "NAME WxH SHA256" of the decoded
// RGBA pixels or "NAME error MESSAGE"; --portable forces the codecs' portable paths.
int run_png_digests(probe::Args args) {
    if (!args.empty() && args[0] == "--portable") {
        quirewell::core::force_codec_paths(quirewell::core::CodecPaths::Portable);
        args = args.subspan(1);
    }
    if (args.size() != 1) return probe::fail("usage: png-digests [--portable] DIR");
    std::vector<fs::path> paths;
    std::error_code error;
    // If the directory cannot be opened, the iterator equals the end iterator, so the loop runs
    // zero times and only error tells this apart from an empty directory.
    for (const auto& entry : fs::directory_iterator(fs::path(args[0]), error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png") paths.push_back(entry.path());
    }
    if (error) return probe::fail("cannot list " + std::string(args[0]));
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (const fs::path& path : paths) {
        auto input = probe::read_input(path.string());
        // An unreadable file ends the run with nothing printed, while a file that fails to decode
        // gets an error line and the loop goes on.
        if (!input) return 1;
        auto image = img::decode_image_bytes(*input, img::ImageKind::Png);
        out += path.filename().string();
        if (image.ok()) {
            const img::DecodedImage& decoded = image.value();
            out += " " + std::to_string(decoded.width) + "x" + std::to_string(decoded.height) + " " +
                   quirewell::audit_contract::sha256_hex(quirewell::audit_contract::sha256_digest(decoded.pixels));
        } else {
            out += " error " + image.error().display();
        }
        out += "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("png-digests", "png-digests [--portable] DIR > 'NAME WxH SHA256' or 'NAME error MESSAGE'",
                 run_png_digests);
