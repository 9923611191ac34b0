#pragma once

// The fixed-seed inputs of the zlib benchmarks: word-like text (compresses about 3:1) and noisy binary records
// (runs of a ramp broken by random bytes). Shared so every deflate and inflate figure is taken on the same bytes.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quirewell::bench {

inline std::vector<std::uint8_t> make_text(std::size_t size) {
    static const char* kWords[] = {"invoice", "total", "the",  "of",     "amount", "page", "report", "quarter",
                                   "net",     "tax",   "due",  "client", "<td>",   "</td>", "<tr>",  "</tr>",
                                   "class=",  "\"row\"", "2026", "EUR",   "item",   "and",  "for",    "a"};
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        out.push_back(rng() % 11 == 0 ? '\n' : ' ');
        if (rng() % 7 == 0) {
            const std::string n = std::to_string(rng() % 100000);
            out.insert(out.end(), n.begin(), n.end());
        }
    }
    out.resize(size);
    return out;
}

inline std::vector<std::uint8_t> make_binary(std::size_t size) {
    std::mt19937 rng(99);
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t((i % 64 < 48) ? (i * 7 / 64) : rng());
    return out;
}

}  // namespace quirewell::bench
