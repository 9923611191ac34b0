#include <charconv>
#include <cstdint>
#include <string>

#include "flate_native/inflate.h"
#include "flate_native/limits.h"
#include "flate_native/zlib_compress.h"
#include "probe.h"

namespace {

namespace probe = quirewell::probe;
namespace fn = quirewell::flate_native;

bool parse_size(std::string_view text, std::size_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// inflate [LIMIT] < zlib > raw; the limit defaults to the PDF reader's cap.
int run_inflate(probe::Args args) {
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
    if (!args.empty() && (!parse_size(args[0], effort) || effort > UINT32_MAX))
        return probe::fail("deflate: EFFORT must be a 32-bit count");
    auto input = probe::read_input("-");
    if (!input) return 1;
    const auto out = fn::zlib_compress(*input, std::uint32_t(effort));
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("inflate", "inflate [LIMIT] < zlib > raw", run_inflate);
QW_PROBE_COMMAND("deflate", "deflate [EFFORT] < raw > zlib", run_deflate);
