#include "probe.h"

namespace {

// Echoes its input: lets tests check that the driver reads files and standard input byte-exactly.
int run_cat(quirewell::probe::Args args) {
    auto bytes = quirewell::probe::read_input(args.empty() ? "-" : args[0]);
    if (!bytes) return 1;
    return quirewell::probe::write_stdout(*bytes) ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("cat", "cat [FILE|-]", run_cat);
