#include "audit_contract/sha256.h"
#include "probe.h"

#include <algorithm>

namespace {

// Prints the lower-case hex SHA-256 of a file or standard input, then a line end.
int run_sha256(quirewell::probe::Args args) {
    auto bytes = quirewell::probe::read_input(args.empty() ? "-" : args[0]);
    if (!bytes) return 1;
    namespace qa = quirewell::audit_contract;
    // Fed in uneven pieces so the probe exercises the streaming path, not just the one-shot call.
    qa::Sha256State state = qa::sha256_new();
    std::span<const std::uint8_t> rest(*bytes);
    std::size_t piece = 1;
    while (!rest.empty()) {
        const std::size_t n = std::min(piece, rest.size());
        qa::sha256_update(state, rest.first(n));
        rest = rest.subspan(n);
        piece = piece * 3 + 1;
    }
    const auto digest = qa::sha256_finalize(state);
    if (qa::sha256_digest(*bytes) != digest) return quirewell::probe::fail("streaming and one-shot digests differ");
    return quirewell::probe::write_stdout(qa::sha256_hex(digest) + "\n") ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("sha256", "sha256 [FILE|-] > hex", run_sha256);
