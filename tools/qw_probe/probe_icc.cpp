/*
 * Registers a probe command that reads one ICC profile, has the library parse it, and prints the
 * resulting summary as one line on standard output.
 */
#include <string>

#include "icc/icc_profile.h"
#include "probe.h"

namespace {

// icc-parse FILE: prints "version device_class color_space connection_space tag_count components", or fails
// with the validation message.
int run_icc_parse(quirewell::probe::Args args) {
    if (args.size() != 1) return quirewell::probe::fail("usage: icc-parse FILE");
    auto bytes = quirewell::probe::read_input(args[0]);
    if (!bytes) return 1;
    auto parsed = quirewell::icc::parse_icc_profile(*bytes);
    if (!parsed.ok()) return quirewell::probe::fail(parsed.error().message);
    // Refers into `parsed`, so `parsed` must outlive every use of `info`.
    const auto& info = parsed.value();
    // Fields are unquoted and separated by single spaces, so readers depend on their order.
    const std::string line = info.version + " " + info.device_class + " " + info.color_space + " " +
                             info.connection_space + " " + std::to_string(info.tag_count) + " " +
                             std::to_string(info.components) + "\n";
    return quirewell::probe::write_stdout(line) ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("icc-parse", "icc-parse FILE", run_icc_parse);
