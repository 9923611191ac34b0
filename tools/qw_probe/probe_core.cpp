/*
 * Exposes the fixed-point length arithmetic, the stable text hash and the worker thread settings
 * as text commands whose output can be compared exactly. The pt command feeds each input line to
 * evaluate_pt_line, which reads the operands with strict parsers, calls one core function and
 * prints the result as a raw integer or as float bits. The other commands read their input whole
 * or take none, and print once at the end.
 */
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "core/geometry.h"
#include "core/pt.h"
#include "core/stable_hash.h"
#include "parallel/parallel.h"
#include "probe.h"

namespace {

using quirewell::core::Pt;
namespace core = quirewell::core;

// Echoes its input: lets tests check that the driver reads files and standard input byte-exactly.
int run_cat(quirewell::probe::Args args) {
    // Without an argument the name "-" is read, which stands for standard input.
    auto bytes = quirewell::probe::read_input(args.empty() ? "-" : args[0]);
    if (!bytes) return 1;
    return quirewell::probe::write_stdout(*bytes) ? 0 : quirewell::probe::fail("cannot write output");
}

// The whole word must be a decimal integer in the 64-bit range. A leading minus is accepted, but
// from_chars takes no leading plus, and "1.5" fails because parsing stops at the point.
bool read_i64(std::string_view word, std::int64_t& out) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

// Floats travel as the hexadecimal bits of their IEEE representation, so no decimal rounding gets in the way.
bool read_f32_bits(std::string_view word, float& out) {
    // The digits carry no 0x prefix: "3f800000" reads as 1.0, while "0x3f800000" stops after the
    // first 0 and is refused. Parsing into a separate integer leaves out untouched on failure.
    std::uint32_t bits = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), bits, 16);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    // Copying the bytes keeps the exact bit pattern, including the sign of zero; a numeric
    // conversion would give the integer's value instead.
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// The 64-bit counterpart, used for matrix entries: "3ff0000000000000" reads as 1.0.
bool read_f64_bits(std::string_view word, double& out) {
    std::uint64_t bits = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), bits, 16);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// Leading zeros are not printed, so 1.0 gives "3f800000" but 0.0 gives just "0". A 32-bit value
// needs at most 8 digits, so the buffer cannot run out.
std::string f32_bits(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bits, 16);
    return std::string(buf, end);
}

// Same form for doubles, with at most 16 digits; a comparison has to allow for results shorter
// than that.
std::string f64_bits(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bits, 16);
    return std::string(buf, end);
}

// With 32 fractional bits, one point prints as 4294967296.
std::string raw(Pt p) { return std::to_string(p.raw()); }

// One operation per input line: NAME ARGS..., lengths as raw Q32.32 integers, floats as hexadecimal bits.
// Prints one result line per input line, or "error" for a line it cannot read.
std::string evaluate_pt_line(const std::vector<std::string_view>& w) {
    // A line with no words still yields a result, which keeps output lines in step with input
    // lines.
    if (w.empty()) return "error";
    const std::string_view op = w[0];
    std::int64_t a = 0, b = 0, c = 0;
    float k = 0.0f;
    auto pt = [](std::int64_t r) { return Pt::from_raw(r); };
    // Every branch tests the name, then the word count, then the operands, so no word is indexed
    // before it is known to exist. A line that fails one test falls through the remaining branches
    // to the final "error".
    if (op == "to_milli" && w.size() == 2 && read_i64(w[1], a)) return std::to_string(core::pt_to_milli(pt(a)));
    // The operand is a plain count of thousandths here, not a raw length, so it does not go
    // through pt().
    if (op == "from_milli" && w.size() == 2 && read_i64(w[1], a)) return raw(core::pt_from_milli(a));
    if (op == "from_f32" && w.size() == 2 && read_f32_bits(w[1], k)) return raw(core::pt_from_f32(k));
    if (op == "to_f64" && w.size() == 2 && read_i64(w[1], a)) return f64_bits(core::pt_to_f64(pt(a)));
    if (op == "to_f32" && w.size() == 2 && read_i64(w[1], a)) return f32_bits(core::pt_to_f32(pt(a)));
    if (op == "add" && w.size() == 3 && read_i64(w[1], a) && read_i64(w[2], b)) return raw(core::pt_add(pt(a), pt(b)));
    if (op == "sub" && w.size() == 3 && read_i64(w[1], a) && read_i64(w[2], b)) return raw(core::pt_sub(pt(a), pt(b)));
    if (op == "mul" && w.size() == 3 && read_i64(w[1], a) && read_i64(w[2], b)) return raw(core::pt_mul(pt(a), pt(b)));
    if (op == "mul_div" && w.size() == 4 && read_i64(w[1], a) && read_i64(w[2], b) && read_i64(w[3], c)) {
        // Only the first operand is a raw length; the other two are plain integers.
        return raw(core::pt_mul_div(pt(a), std::int32_t(b), std::int32_t(c)));
    }
    if (op == "div_int" && w.size() == 3 && read_i64(w[1], a) && read_i64(w[2], b)) {
        return raw(core::pt_div_int(pt(a), std::int32_t(b)));
    }
    if (op == "mul_f32" && w.size() == 3 && read_i64(w[1], a) && read_f32_bits(w[2], k)) {
        return raw(core::pt_mul_f32(pt(a), k));
    }
    if (op == "div_f32" && w.size() == 3 && read_i64(w[1], a) && read_f32_bits(w[2], k)) {
        return raw(core::pt_div_f32(pt(a), k));
    }
    // The 19 words are the name, 16 matrix entries and two coordinates.
    if (op == "transform" && w.size() == 19) {
        // transform M0..M15 (f64 bits, row-major) X Y (raw)
        core::Matrix4 m;
        for (int i = 0; i < 16; ++i) {
            // The offset of 1 skips the operation name, so entry M5 comes from word 6. One
            // unreadable entry rejects the whole line.
            if (!read_f64_bits(w[std::size_t(i + 1)], m.m[std::size_t(i)])) return "error";
        }
        if (!read_i64(w[17], a) || !read_i64(w[18], b)) return "error";
        const auto p = core::transform_point(m, pt(a), pt(b));
        return raw(p.x) + " " + raw(p.y);
    }
    return "error";
}

int run_pt(quirewell::probe::Args args) { return quirewell::probe::map_lines(args, evaluate_pt_line); }

// The stable text hash of the whole input, as 16 lowercase hexadecimal digits.
int run_text_hash(quirewell::probe::Args args) {
    auto text = quirewell::probe::read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, core::stable_text_hash(*text), 16);
    std::string out(buf, res.ptr);
    // The conversion drops leading zeros, so they are put back to reach a fixed width: a hash of
    // 1a gets 14 zeros in front.
    out.insert(0, 16 - out.size(), '0');
    out += '\n';
    return quirewell::probe::write_stdout(out) ? 0 : quirewell::probe::fail("cannot write output");
}

// Prints worker_thread_count, thread_stack_size, and the stack size and distinct thread count seen by the
// workers of a chunk map over 64 items (with the process-wide count).
int run_parallel_info(quirewell::probe::Args) {
    // The values do not matter; the items only give the map enough work to hand to its workers.
    std::vector<int> items(64, 0);
    // An item handled outside a worker reports 0, so the stack of the calling thread cannot pass
    // for a worker's.
    const auto stacks = quirewell::parallel::parallel_chunk_map(items, [](std::size_t, const int&) {
        return quirewell::parallel::in_parallel_worker() ? quirewell::parallel::current_thread_stack_size() : 0;
    });
    std::size_t worker_stack = 0;
    // Taking the maximum ignores those zeros. The printed figure is 0 when no item ran on a
    // worker.
    for (const std::size_t s : stacks) worker_stack = std::max(worker_stack, s);
    std::string out = "workers " + std::to_string(quirewell::parallel::worker_thread_count()) + "\n";
    out += "stack " + std::to_string(quirewell::parallel::thread_stack_size()) + "\n";
    out += "worker_stack " + std::to_string(worker_stack) + "\n";
    return quirewell::probe::write_stdout(out) ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("parallel-info", "parallel-info   worker count and thread stack size from the environment",
                 run_parallel_info);
QW_PROBE_COMMAND("text-hash", "text-hash [FILE|-]   stable text hash (hex)", run_text_hash);
QW_PROBE_COMMAND("cat", "cat [FILE|-]", run_cat);
QW_PROBE_COMMAND("pt", "pt [FILE|-]   lines 'OP ARGS' -> results (lengths raw, floats as hex bits)", run_pt);
