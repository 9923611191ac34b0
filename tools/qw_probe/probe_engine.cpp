#include <cmath>
#include <limits>
#include <string>

#include "engine/engine_state.h"
#include "engine/json_line.h"
#include "engine/output_hash.h"
#include "probe.h"

namespace {

namespace engine = quirewell::engine;
namespace probe = quirewell::probe;

// Writes debug-log records carrying the text of the input (any bytes, control characters included) and
// non-finite numbers through the engine's debug log, so a JSON reader can check every line.
int run_debug_log(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: engine-debug-log <input> <log path>");
    auto text = probe::read_text(args[0]);
    if (!text) return 1;
    auto log = engine::DebugLog::create(std::string(args[1]));
    if (!log) return probe::fail(engine::engine_error_display(log.error()));
    const double inf = std::numeric_limits<double>::infinity();
    log.value()->write_line(engine::JsonLine().str("type", "probe.text").str(*text, *text).finish());
    log.value()->write_line(engine::JsonLine()
                                .str("type", "probe.numbers")
                                .num("nan", std::nan(""))
                                .num("inf", inf)
                                .num("neg_inf", -inf)
                                .num("half", 0.5)
                                .millis("ms", 1.23456)
                                .millis("ms_inf", inf)
                                .uint("max", std::numeric_limits<std::uint64_t>::max())
                                .boolean("flag", true)
                                .null("none")
                                .finish());
    for (unsigned c = 0; c < 0x20; ++c) {
        log.value()->write_line(engine::JsonLine().str("type", "probe.char").uint("code", c).str("text", std::string(1, char(c))).finish());
    }
    return 0;
}

// The engine's output hash of a file: 64 lower-case hex digits, no line end.
int run_sha256_file(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: engine-sha256-file <path>");
    auto digest = engine::sha256_hex_of_file(std::string(args[0]));
    if (!digest) return probe::fail(digest.error().message);
    return probe::write_stdout(digest.value()) ? 0 : probe::fail("cannot write output");
}

// Writes the hash of <input>'s bytes to <hash path> as the render methods do.
int run_hash_file(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: engine-write-hash <input> <hash path>");
    auto bytes = probe::read_input(args[0]);
    if (!bytes) return 1;
    auto written = engine::write_deterministic_hash_file(std::string(args[1]), engine::sha256_hex(*bytes));
    if (!written) return probe::fail(written.error().message);
    return 0;
}

}  // namespace

QW_PROBE_COMMAND("engine-debug-log", "engine-debug-log <input> <log path>", run_debug_log);
QW_PROBE_COMMAND("engine-sha256-file", "engine-sha256-file <path>", run_sha256_file);
QW_PROBE_COMMAND("engine-write-hash", "engine-write-hash <input> <hash path>", run_hash_file);
