// The compressor's exact output bytes, pinned by digest. Every stream the PDF writer and the PNG writer produce
// goes through zlib_compress, so a speed change that alters one byte changes every document's hash: these
// digests were taken from the serial bit writer and must never move, for any worker count.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "audit_contract/sha256.h"
#include "flate/inflate.h"
#include "flate/zlib_compress.h"
#include "parallel/parallel.h"

namespace fn = quirewell::flate;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Word-like text with numbers, about 3:1 under the compressor: many matches, so pieces end at every bit offset.
// Like the benchmarks' text, but a copy of its own on purpose: these generators are frozen with the digests.
Bytes make_text(std::size_t size, std::uint32_t seed) {
    static const char* kWords[] = {"invoice", "total", "the", "of", "amount", "page", "report", "quarter",
                                   "net", "tax", "due", "client", "<td>", "</td>", "<tr>", "</tr>"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* w = kWords[rng() % 16];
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

Bytes make_random(std::size_t size, std::uint32_t seed, unsigned alphabet) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = std::uint8_t(rng() % alphabet);
    return out;
}

// Runs of a ramp broken by noise: long matches next to 9-bit literals.
Bytes make_binary(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t((i % 64 < 48) ? (i * 7 / 64) : rng());
    return out;
}

struct GoldenCase {
    std::string_view name;
    Bytes data;
    std::uint32_t effort;
    std::string_view sha256;  // of the zlib stream
};

std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    cases.push_back({"empty", {}, 64,
                     "09d469dfeeaf4c436fd3f80ba7e168bcc34e5050993b5da3c8416fbae680f18f"});
    cases.push_back({"one-byte", {0xC8}, 64,
                     "2bc06edd82d3b6cc434f9b92c0efed90c0989448b4ef3a7f0c157082f8474863"});
    cases.push_back({"text-one-piece", make_text(131072, 1), 64,
                     "59b316ab13aef313949b63fbe6cf6f89b376207379cdb2f7377afaf548736a53"});
    cases.push_back({"text-piece-plus-one", make_text(131073, 2), 64,
                     "acf9cea6f937fa5f49af464f1c335eb6224fb8d9889ae2e8bf915e70d4d537f5"});
    cases.push_back({"text-5mib", make_text((5 << 20) + 777, 3), 64,
                     "87736befc7db6437e5d9487a62d785c9c73b58aa1efb6b56eb982aeb30777da2"});
    cases.push_back({"text-5mib-effort-4", make_text((5 << 20) + 777, 3), 4,
                     "6ea9fbbcbbd081b05364a93ed331d7ab49f6bc6619bf152615362cdaa4ff8b9f"});
    cases.push_back({"text-2mib-effort-0", make_text((2 << 20) + 3, 4), 0,
                     "fa225eba6fb3bd49f553791e7467257811118f875bc056abbe78c0f80fa32a73"});
    cases.push_back({"binary-3mib", make_binary((3 << 20) + 13, 5), 64,
                     "6f1b1907eff0a84cb7e7e1ce567ef773a223a7164eadd4e41c2a76bdd93053ff"});
    cases.push_back({"random-1mib", make_random((1 << 20) + 5, 6, 256), 64,
                     "3b62ca3b2785d253ec5175a4d99b504c467a822e1379339719dfd8a13f46d4eb"});
    cases.push_back({"alphabet-4-1500k", make_random(1'500'001, 7, 4), 64,
                     "60aeeaa4c6c18424621a9157767ee970974294f5442fb3526503687b04583587"});
    cases.push_back({"zeros-2mib", Bytes((2 << 20) + 1, 0), 64,
                     "6fcf30337a9b834b19ad1c12eeef0b914bf77b9e519c531388e842f415768cc0"});
    return cases;
}

std::string digest_of(const Bytes& bytes) {
    namespace qa = quirewell::audit_contract;
    return qa::sha256_hex(qa::sha256_digest(bytes));
}

}  // namespace

TEST(ZlibCompressGolden, SameBytesAsTheSerialWriterForAnyWorkerCount) {
    for (const GoldenCase& c : golden_cases()) {
        for (std::size_t workers : {1u, 2u, 3u, 8u, 16u}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(workers) + " workers");
            const Bytes stream =
                quirewell::parallel::with_worker_count(workers, [&] { return fn::zlib_compress(c.data, c.effort); });
            EXPECT_EQ(digest_of(stream), c.sha256);
            if (workers == 1) {
                auto back = fn::zlib_inflate(stream, c.data.size());
                ASSERT_TRUE(back.ok()) << back.error().message();
                EXPECT_EQ(back.value(), c.data);
            }
        }
    }
}
