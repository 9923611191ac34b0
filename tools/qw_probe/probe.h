#pragma once

// qw-probe: the test driver that exposes internal units to conformance tests against outside tools.
// Each topic adds its subcommands in its own file, tools/qw_probe/probe_<topic>.cpp:
//
//   namespace {
//   int run_inflate(quirewell::probe::Args args) { ... return 0; }
//   }
//   QW_PROBE_COMMAND("inflate", "inflate < zlib > raw", run_inflate);
//
// A command reads files or standard input, writes plain text or raw bytes to standard output, and on bad input
// prints one message to standard error and returns non-zero (probe::fail does both).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::probe {

using Args = std::span<const std::string_view>;  // the words after the subcommand's name
using Command = int (*)(Args args);

struct Registration {
    Registration(std::string_view name, std::string_view usage, Command command);
};

// Prints "qw-probe: <message>" and a line end to standard error; returns 1, for `return fail(...)`.
int fail(std::string_view message);

// The whole content of the file at `path`, or of standard input for "-"; nothing when it cannot be read
// (the reason has then been printed).
std::optional<std::vector<std::uint8_t>> read_input(std::string_view path);
std::optional<std::string> read_text(std::string_view path);

// Writes bytes to standard output (binary-safe) or to the file at `path`; false when writing failed.
bool write_stdout(std::span<const std::uint8_t> bytes);
bool write_stdout(std::string_view text);
bool write_file(std::string_view path, std::span<const std::uint8_t> bytes);

// The space-separated words of a line.
std::vector<std::string_view> split_words(std::string_view line);

// A line-by-line command: reads the file named by args[0] (standard input without one), calls `evaluate` with
// the words of every non-empty line and prints one result line for each.
using LineEvaluator = std::string (*)(const std::vector<std::string_view>& words);
int map_lines(Args args, LineEvaluator evaluate);

}  // namespace quirewell::probe

#define QW_PROBE_CONCAT_INNER(a, b) a##b
#define QW_PROBE_CONCAT(a, b) QW_PROBE_CONCAT_INNER(a, b)
#define QW_PROBE_COMMAND(name, usage, fn) \
    static const ::quirewell::probe::Registration QW_PROBE_CONCAT(qw_probe_registration_, __COUNTER__)(name, usage, fn)
