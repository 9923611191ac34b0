#include "audit_contract/sha256.h"
#include "probe.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

namespace qa = quirewell::audit_contract;

// Prints the lower-case hex SHA-256 of a file or standard input, then a line end. With "--path NAME" the digest
// is computed on that compression path ("portable", "x86-sha", "armv8-sha2"); a path the processor lacks is an
// error, so a test never believes it checked a path that did not run.
int run_sha256(quirewell::probe::Args args) {
    std::optional<qa::Sha256Path> path;
    if (args.size() >= 2 && args[0] == "--path") {
        path = qa::sha256_path_from_name(args[1]);
        if (!path) return quirewell::probe::fail("unknown SHA-256 path: " + std::string(args[1]));
        if (!qa::sha256_path_available(*path)) {
            return quirewell::probe::fail("SHA-256 path not available here: " + std::string(args[1]));
        }
        args = args.subspan(2);
    }
    auto bytes = quirewell::probe::read_input(args.empty() ? "-" : args[0]);
    if (!bytes) return 1;
    std::optional<qa::Sha256PathOverride> pin;
    if (path) pin.emplace(*path);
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

// Prints the names of the compression paths this processor can run, the one digests use by default first.
int run_sha256_paths(quirewell::probe::Args args) {
    if (!args.empty()) return quirewell::probe::fail("usage: sha256-paths");
    const qa::Sha256Path active = qa::sha256_active_path();
    std::string out = std::string(qa::sha256_path_name(active)) + "\n";
    for (auto path : {qa::Sha256Path::Portable, qa::Sha256Path::X86ShaExtensions, qa::Sha256Path::ArmSha2}) {
        if (path != active && qa::sha256_path_available(path)) out += std::string(qa::sha256_path_name(path)) + "\n";
    }
    return quirewell::probe::write_stdout(out) ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("sha256", "sha256 [--path NAME] [FILE|-] > hex", run_sha256);
QW_PROBE_COMMAND("sha256-paths", "sha256-paths > the default path, then the other available ones", run_sha256_paths);
