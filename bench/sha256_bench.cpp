// SHA-256 throughput on every compression path this processor can run, for the sizes the engine hashes: small
// records (64 bytes), the 8 KiB pieces of the output-file hash and whole 1 MiB and 64 MiB buffers. Inputs are
// generated with a fixed seed. bench/codec_compare.py runs this next to Python's hashlib (OpenSSL).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "audit_contract/sha256.h"

namespace {

namespace qa = quirewell::audit_contract;

const std::vector<std::uint8_t>& input() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::mt19937 rng(256);
        std::vector<std::uint8_t> out(64 << 20);
        for (auto& b : out) b = std::uint8_t(rng());
        return out;
    }();
    return bytes;
}

// Arguments: path (0 portable, 1 x86 SHA extensions, 2 ARMv8 SHA-2), message size in bytes.
void BM_Sha256(benchmark::State& state) {
    const auto path = qa::Sha256Path(state.range(0));
    if (!qa::sha256_path_available(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const std::span<const std::uint8_t> message(input().data(), std::size_t(state.range(1)));
    qa::Sha256PathOverride pin(path);
    for (auto _ : state) benchmark::DoNotOptimize(qa::sha256_digest(message));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(message.size()));
    state.SetLabel(std::string(qa::sha256_path_name(path)));
}
BENCHMARK(BM_Sha256)->ArgsProduct({{0, 1, 2}, {64, 8192, 1 << 20, 64 << 20}});

// The PDF writer's pattern: a running digest fed in uneven writes of a few hundred bytes.
void BM_Sha256Streaming(benchmark::State& state) {
    const auto path = qa::Sha256Path(state.range(0));
    if (!qa::sha256_path_available(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const std::span<const std::uint8_t> message(input().data(), 1 << 20);
    qa::Sha256PathOverride pin(path);
    for (auto _ : state) {
        qa::Sha256State digest = qa::sha256_new();
        std::size_t piece = 17;
        for (std::size_t at = 0; at < message.size(); at += piece, piece = piece * 7 % 601 + 1) {
            qa::sha256_update(digest, message.subspan(at, std::min(piece, message.size() - at)));
        }
        benchmark::DoNotOptimize(qa::sha256_finalize(digest));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(message.size()));
    state.SetLabel(std::string(qa::sha256_path_name(path)));
}
BENCHMARK(BM_Sha256Streaming)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
