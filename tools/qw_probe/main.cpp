/*
 * Keeps a table of named commands and runs the one named by the first program argument, alongside
 * the helpers those commands share for input, output and line-by-line work. Registration objects
 * fill the table during static initialization, so main only looks a name up and passes on the
 * remaining words. The command's return value becomes the exit status. A missing or unknown name
 * prints the list of commands and exits with 2.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <new>

#include "probe.h"

namespace quirewell::probe {
namespace {

struct Entry {
    std::string usage;
    Command command;
};

// A function-local static is built on first use, so a Registration in another source file can
// insert even if its initializer runs before this file's statics. std::less<> lets find take a
// string_view without building a std::string.
std::map<std::string, Entry, std::less<>>& registry() {
    static std::map<std::string, Entry, std::less<>> commands;
    return commands;
}

int usage() {
    std::fputs("usage: qw-probe COMMAND [ARGS...]\ncommands:\n", stderr);
    for (const auto& [name, entry] : registry()) std::fprintf(stderr, "  %s\n", entry.usage.c_str());
    return 2;
}

}  // namespace

Registration::Registration(std::string_view name, std::string_view usage, Command command) {
    // emplace keeps the first entry when a name is registered twice.
    registry().emplace(std::string(name), Entry{std::string(usage), command});
}

int fail(std::string_view message) {
    std::fprintf(stderr, "qw-probe: %.*s\n", int(message.size()), message.data());
    return 1;
}

std::optional<std::vector<std::uint8_t>> read_input(std::string_view path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = path == "-" ? stdin : std::fopen(std::string(path).c_str(), "rb");
    if (file == nullptr) {
        fail("cannot open " + std::string(path));
        return std::nullopt;
    }
    std::uint8_t buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    // The error flag must be read before fclose, which ends the stream's life; stdin is left open.
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) {
        fail("cannot read " + std::string(path));
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> read_text(std::string_view path) {
    auto bytes = read_input(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool write_stdout(std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

bool write_stdout(std::string_view text) {
    return write_stdout(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(std::string(path).c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // data may fail only then.
    return std::fclose(file) == 0 && ok;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        // Trailing spaces leave start at the end of the line, so no empty word is added: " a  b "
        // gives a and b. A tab counts as part of a word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

int map_lines(Args args, LineEvaluator evaluate) {
    auto text = read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    std::string out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // A line of spaces only is not empty: it reaches evaluate with no words and still yields a
        // result line.
        if (line.empty()) continue;
        out += evaluate(split_words(line));
        out += '\n';
    }
    return write_stdout(out) ? 0 : fail("cannot write output");
}

}  // namespace quirewell::probe

int main(int argc, char** argv) {
    using namespace quirewell::probe;
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    const auto found = registry().find(name);
    if (found == registry().end()) {
        fail("unknown command " + std::string(name));
        return usage();
    }
    std::vector<std::string_view> args(argv + 2, argv + argc);
    // Running out of memory ends the command with the host's word for it, as the module's boundary does, never
    // with an abort.
    try {
        return found->second.command(Args(args));
    } catch (const std::bad_alloc&) {
        return fail("MemoryError: out of memory");
    }
}
