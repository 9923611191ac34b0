// The reconstruction kernels against the straightforward forms they replace: the same bytes, never a tolerance.
// Every kernel runs on the portable path and, where the processor has AVX2, on the vector path.

#include "jpeg/jpeg_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audit_contract/sha256.h"
#include "core/codec_paths.h"
#include "jpeg/jpeg_decoder.h"

namespace quirewell::jpeg {
namespace {

// ---- the transform as the decoder first computed it: a direct horizontal then vertical sum per block ----

std::uint8_t reference_clamp_round(double value) {
    // The negated test also sends NaN to 0, because a comparison with NaN is false. Negative sums
    // end here too, so the cast to int below sees only values from 0.5 up.
    if (!(value >= 0.5)) return 0;
    // Taking 254.5 and above here keeps the integer part at 254 or less, so the step up by one
    // cannot leave a byte.
    if (value >= 254.5) return 255;
    const int i = int(value);
    // Halves round up: 12.5 gives 12 + 1 = 13 and 12.49 gives 12.
    return std::uint8_t(i + (value - double(i) >= 0.5 ? 1 : 0));
}

// The first index is the sample position and the second the frequency. The same table serves the
// horizontal and the vertical sums, since both are the same one-dimensional transform.
struct ReferenceCosines {
    double c[8][8];
    ReferenceCosines() {
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                // The zero frequency carries 1/sqrt(2) in each direction. Both together give 1/2,
                // and with the final factor 0.25 the DC term weighs 1/8, which is the divisor of
                // the DC-only case.
                const double scale = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
                c[x][u] = scale * std::cos(double((2 * x + 1) * u) * std::numbers::pi / 16.0);
            }
        }
    }
};

// Coefficients and quantisers are in row order, index v * 8 + u, not in zigzag order. Each row of
// coefficients is summed over u into `rows`, then each column over v. The 64 output bytes are
// packed without a stride.
void reference_inverse_dct(const std::int32_t* block, const std::uint16_t* q, std::uint8_t* out) {
    static const ReferenceCosines cosines;
    const auto& c = cosines.c;
    bool ac_zero = true;
    for (int i = 1; i < 64; ++i) ac_zero = ac_zero && block[i] == 0;
    if (ac_zero) {
        // With no AC term all 64 samples are equal: a DC of 16 with quantiser 10 gives 160 / 8 +
        // 128 = 148. This path avoids the rounded 1/sqrt(2), so exact halves stay exact: a product
        // of 4 gives 128.5 and rounds to 129.
        std::fill_n(out, 64, reference_clamp_round(double(std::int64_t(block[0]) * q[0]) / 8.0 + 128.0));
        return;
    }
    double rows[8][8];
    bool live[8];
    for (int v = 0; v < 8; ++v) {
        live[v] = false;
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int u = 0; u < 8; ++u) {
                if (block[v * 8 + u] == 0) continue;
                live[v] = true;
                // The product is formed in 64 bits, as a 32-bit coefficient times a 16-bit
                // quantiser overflows int. Floating-point sums depend on their order, so changing
                // the order of u can alter the last bits and, close to x.5, the output byte.
                sum += c[x][u] * double(std::int64_t(block[v * 8 + u]) * q[v * 8 + u]);
            }
            rows[v][x] = sum;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int v = 0; v < 8; ++v) {
                // A row that is not live holds only zeros, so leaving it out does not change the
                // sum.
                if (live[v]) sum += c[y][v] * rows[v][x];
            }
            // 0.25 is the scale of the two-dimensional transform, and 128 moves the signed result
            // to the middle of the byte range.
            out[y * 8 + x] = reference_clamp_round(0.25 * sum + 128.0);
        }
    }
}

// The name goes into failure messages. The kernel table is pointed to and not owned.
struct NamedKernels {
    const char* name;
    const JpegKernels* kernels;
};

std::vector<NamedKernels> all_kernels() {
    std::vector<NamedKernels> out{{"portable", &jpeg_portable_kernels()}};
    // A null table means the processor lacks AVX2. The tests then still pass on the portable
    // kernels alone, so the printed note is the only sign that the vector path did not run.
    if (const JpegKernels* avx2 = jpeg_avx2_kernels()) {
        out.push_back({"avx2", avx2});
    } else {
        std::cout << "[ NOTE     ] no AVX2 on this processor: only the portable kernels are checked\n";
    }
    return out;
}

// Random blocks of several kinds: few or many non-zero coefficients, small or extreme values, quantisers of
// 1 to 65535. `style` picks the kind.
void random_block(std::mt19937_64& rng, int style, std::int32_t* block, std::uint16_t* q) {
    // Most styles write only some positions, so the previous block has to be cleared first.
    std::fill_n(block, 64, 0);
    std::uniform_int_distribution<int> position(0, 63);
    // Drawing in 64 bits lets one helper cover the whole range from INT32_MIN to INT32_MAX. The
    // cast back loses nothing while the bounds fit in 32 bits.
    const auto value = [&](std::int64_t lo, std::int64_t hi) {
        return std::int32_t(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng));
    };
    switch (style) {
        case 0:  // photograph-like: a DC term and a few low frequencies, common quantisers
            block[0] = value(-1024, 1023);
            // The remainder by 24 keeps these terms in the first three rows of the block.
            // Positions may repeat or hit index 0, so a later draw can replace an earlier one or
            // the DC term.
            for (int n = value(0, 10); n > 0; --n) block[position(rng) % 24] = value(-64, 64);
            for (int i = 0; i < 64; ++i) q[i] = std::uint16_t(value(1, 100));
            break;
        case 1:  // dense
            for (int i = 0; i < 64; ++i) block[i] = value(-300, 300);
            for (int i = 0; i < 64; ++i) q[i] = std::uint16_t(value(1, 40));
            break;
        case 2:  // one or two coefficients anywhere, which leaves single live rows and columns
            // A drawn value may be 0 and both draws may pick the same position, so this style also
            // yields DC-only and, rarely, empty blocks.
            block[position(rng)] = value(-2000, 2000);
            if (rng() % 2 != 0) block[position(rng)] = value(-2000, 2000);
            for (int i = 0; i < 64; ++i) q[i] = std::uint16_t(value(1, 255));
            break;
        case 3:  // extreme: values far outside any encoder's range and the largest quantisers
            for (int n = value(1, 64); n > 0; --n) block[position(rng)] = value(INT32_MIN, INT32_MAX);
            for (int i = 0; i < 64; ++i) q[i] = std::uint16_t(value(1, 65535));
            break;
        default:  // near the rounding edges: sums that land close to x.5 and to the clamps
            // With quantisers of 1 the DC term moves a sample in steps of 1/8. A DC of 4 gives
            // 128.5, on the rounding edge; -1030 gives -0.75 and 1030 gives 256.75, just beyond
            // the two clamps.
            block[0] = value(-1030, 1030);
            for (int n = value(1, 3); n > 0; --n) block[position(rng)] = value(-3, 3);
            for (int i = 0; i < 64; ++i) q[i] = 1;
            break;
    }
}

TEST(JpegKernels, InverseTransformEqualsTheDirectSumsOnRandomBlocks) {
    const std::vector<NamedKernels> kernels = all_kernels();
    // The fixed seed repeats the same blocks on each run, so the style and block number in a
    // failure message lead back to the same input.
    std::mt19937_64 rng(20261217);
    // The block is aligned to 32 bytes, the width of an AVX2 register. The quantisers and the
    // output get no such alignment.
    alignas(32) std::int32_t block[64];
    std::uint16_t q[64];
    std::uint8_t expected[64];
    std::uint8_t got[8 * 13];  // written with a stride of 13 to check the stride is honoured
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE("style " + std::to_string(style));
        for (int n = 0; n < 100000; ++n) {
            random_block(rng, style, block, q);
            reference_inverse_dct(block, q, expected);
            for (const NamedKernels& k : kernels) {
                // Refilling before each kernel keeps the previous kernel's correct bytes from
                // hiding a missing write, and marks the five spare columns of each row.
                std::fill(std::begin(got), std::end(got), 0xA5);
                k.kernels->inverse_dct(block, q, got, 13);
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        // The assertion only when the bytes differ: its machinery at -O0 cost more than the kernels.
                        if (got[y * 13 + x] != expected[y * 8 + x]) {
                            ASSERT_EQ(int(got[y * 13 + x]), int(expected[y * 8 + x]))
                                << k.name << " block " << n << " at " << x << "," << y;
                        }
                    }
                    // Columns 8 to 12 lie between one row of the block and the next. A kernel that
                    // stores more than eight bytes per row shows up here, even in the last row.
                    for (int x = 8; x < 13; ++x) {
                        if (got[y * 13 + x] != 0xA5) {
                            ASSERT_EQ(got[y * 13 + x], 0xA5) << k.name << " wrote past the block";
                        }
                    }
                }
            }
        }
    }
}

// Bit i of the mask stands for block[i] in the block's own order, so bit 0 is the first
// coefficient and bit 63 the last.
TEST(JpegKernels, NonzeroMaskMarksEveryNonzeroCoefficient) {
    const std::vector<NamedKernels> kernels = all_kernels();
    std::mt19937_64 rng(99);
    alignas(32) std::int32_t block[64];
    for (int n = 0; n < 20000; ++n) {
        std::uint64_t want = 0;
        for (int i = 0; i < 64; ++i) {
            // Mostly zeros, and values whose only set bit is the sign or the lowest bit.
            const int pick = int(rng() % 8);
            block[i] = pick < 5 ? 0 : pick == 5 ? INT32_MIN : pick == 6 ? 1 : std::int32_t(rng());
            // The one must be 64 bits wide before the shift, because shifting an int by 32 or more
            // is undefined.
            if (block[i] != 0) want |= std::uint64_t(1) << i;
        }
        for (const NamedKernels& k : kernels) ASSERT_EQ(k.kernels->nonzero_mask(block), want) << k.name;
    }
}

// Every (Y, Cb, Cr) triple, 2^24 of them: the conversion rows give the formula's bytes exactly.
TEST(JpegKernels, ColourConversionEqualsTheFormulaForEveryTriple) {
    const std::vector<NamedKernels> kernels = all_kernels();
    // One pass holds a single luma and all 65536 chroma pairs, with Cb in the high byte of the
    // index and Cr in the low byte: index 0x1234 is Cb 18 and Cr 52.
    std::vector<std::uint8_t> y(256 * 256), cb(256 * 256), cr(256 * 256);
    // The four bytes beyond the last pixel leave room for the guard byte when the count is the
    // full 65536.
    std::vector<std::uint8_t> rgba(4 * y.size() + 4);
    for (int luma = 0; luma < 256; ++luma) {
        for (int i = 0; i < 256 * 256; ++i) {
            y[std::size_t(i)] = std::uint8_t(luma);
            cb[std::size_t(i)] = std::uint8_t(i >> 8);
            cr[std::size_t(i)] = std::uint8_t(i & 255);
        }
        for (const NamedKernels& k : kernels) {
            // An odd count leaves a tail for the vector rows' scalar end.
            const std::size_t count = y.size() - std::size_t(luma % 4);
            // The guard follows the last converted pixel, so it moves with the count: luma 3 gives
            // 65533 pixels and a guard at byte 262132. It is set again each time because a longer
            // earlier run wrote pixels there.
            rgba[4 * count] = 0x5A;
            k.kernels->ycc_to_rgba(y.data(), cb.data(), cr.data(), rgba.data(), count);
            ASSERT_EQ(rgba[4 * count], 0x5A) << k.name << " wrote past the row";
            for (std::size_t i = 0; i < count; ++i) {
                const double Y = luma;
                // Chroma is centred on 128. For Y 100, Cb 128 and Cr 228 the formula gives red
                // 240.2, green 28.5864 and blue 100, so the bytes are 240, 29, 100 and the
                // constant alpha 255.
                const double Cb = double(cb[i]) - 128.0;
                const double Cr = double(cr[i]) - 128.0;
                const std::uint8_t want[4] = {reference_clamp_round(Y + 1.402 * Cr),
                                              reference_clamp_round(Y - 0.344136 * Cb - 0.714136 * Cr),
                                              reference_clamp_round(Y + 1.772 * Cb), 255};
                for (int ch = 0; ch < 4; ++ch) {
                    // The plain comparison first keeps the cost of the assertion macro out of a
                    // loop that runs for millions of pixels.
                    if (rgba[4 * i + std::size_t(ch)] != want[ch]) {
                        ASSERT_EQ(int(rgba[4 * i + std::size_t(ch)]), int(want[ch]))
                            << k.name << " Y " << luma << " Cb " << int(cb[i]) << " Cr " << int(cr[i]) << " channel "
                            << ch;
                    }
                }
            }
        }
    }
}

// Upsampling runs in two steps that share a 16-bit buffer. `blend_rows` mixes two rows with
// weights adding up to 16, then `double_row` mixes neighbouring columns with 4 and 12. The total
// weight is 256, hence the final shift by 8 after adding 128.
TEST(JpegKernels, ChromaRowsEqualTheBilinearFormula) {
    const std::vector<NamedKernels> kernels = all_kernels();
    std::mt19937_64 rng(7);
    // The widths include odd ones and both sides of 32 and 64, so full groups as well as tails of
    // different lengths occur.
    for (std::size_t width : {1u, 2u, 3u, 31u, 32u, 33u, 34u, 63u, 64u, 65u, 200u, 4001u}) {
        // Half the width rounded up: 33 output samples need 17 chroma samples, the last of which
        // is used for one output only.
        const std::size_t valid = (width + 1) / 2;
        std::vector<std::uint8_t> r0(valid), r1(valid);
        for (std::size_t i = 0; i < valid; ++i) {
            // Extremes as well as random samples, so the 16-bit sums reach their largest values.
            r0[i] = i % 5 == 0 ? 255 : std::uint8_t(rng());
            // Both rows hold 255 where the index is a multiple of 35, index 0 included. The
            // blended column is then 16 * 255 = 4080 for any weight, and 16 * 4080 + 128 = 65408
            // still fits in 16 bits.
            r1[i] = i % 7 == 0 ? 255 : std::uint8_t(rng());
        }
        for (int w = 0; w <= 16; ++w) {
            SCOPED_TRACE("width " + std::to_string(width) + " weight " + std::to_string(w));
            for (const NamedKernels& k : kernels) {
                std::vector<std::uint16_t> columns(valid + 2);
                // The buffer has one extra slot at each end, which makes c[-1] and c[valid] legal
                // to access.
                std::uint16_t* c = columns.data() + 1;
                k.kernels->blend_rows(r0.data(), r1.data(), w, c, valid);
                for (std::size_t i = 0; i < valid; ++i) ASSERT_EQ(c[i], (16 - w) * r0[i] + w * r1[i]) << k.name;
                // The padding repeats the edge columns and must follow `blend_rows`, which
                // produces them. It matches the clamped indices of the formula: output 0 becomes
                // 16 * c[0].
                c[-1] = c[0];
                c[valid] = c[valid - 1];
                std::vector<std::uint8_t> out(width + 1, 0x77);
                k.kernels->double_row(c, out.data(), width);
                ASSERT_EQ(out[width], 0x77) << k.name << " wrote past the row";
                for (std::size_t x = 0; x < width; ++x) {
                    // The bilinear weights of output x at half resolution, plane indices clamped.
                    const std::ptrdiff_t k0 = std::ptrdiff_t(x / 2);
                    const auto at = [&](std::ptrdiff_t i) {
                        return int(c[std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(valid) - 1)]);
                    };
                    // Even outputs lean on the left neighbour and odd ones on the right. Output 6
                    // is 4 * c[2] + 12 * c[3]; with columns 1600 and 3200 that is 44800, and
                    // (44800 + 128) >> 8 = 175.
                    const int sum = x % 2 == 0 ? 4 * at(k0 - 1) + 12 * at(k0) : 12 * at(k0) + 4 * at(k0 + 1);
                    ASSERT_EQ(int(out[x]), (sum + 128) >> 8) << k.name << " x " << x;
                }
            }
        }
    }
}

// ---- whole files: the equality corpus decodes to the bytes recorded when it was made, on both paths ----

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector and no error, which is why the callers
    // assert that the input is not empty.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Selects the codec paths for a scope, so a failed ASSERT that returns early still undoes the
// choice. The destructor sets Fast and not the earlier setting, so a nested guard would not bring
// back the outer one.
class CodecPathsGuard {
public:
    explicit CodecPathsGuard(core::CodecPaths paths) { core::force_codec_paths(paths); }
    ~CodecPathsGuard() { core::force_codec_paths(core::CodecPaths::Fast); }
};

TEST(JpegKernels, EveryCorpusFileDecodesToItsRecordedBytesOnBothPaths) {
    const std::filesystem::path dir = std::filesystem::path(QW_SOURCE_DIR) / "tests/fixtures/jpeg/corpus";
    std::ifstream list(dir / "digests.txt");
    ASSERT_TRUE(list) << "missing " << (dir / "digests.txt");
    std::map<std::string, std::pair<std::string, std::string>> digests;
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::string name, rgba, samples;
        fields >> name >> rgba >> samples;
        // Each line holds a name, the digest of the RGBA pixels and the digest of the samples. A
        // repeated name replaces the earlier entry, and a blank line would add an empty name and
        // upset the count below.
        digests[name] = {rgba, samples};
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".jpg") {  // (".bad" files are the damaged ones, checked below)
            ++files;
            EXPECT_TRUE(digests.count(entry.path().filename().string())) << entry.path() << " has no digest";
        }
    }
    // Every .jpg has been looked up in the list, so equal counts also rule out a listed name
    // without a file.
    EXPECT_EQ(files, digests.size());
    // Without a lower bound, an empty folder with an empty list would pass.
    ASSERT_GT(files, 300u);
    for (const auto paths : {core::CodecPaths::Fast, core::CodecPaths::Portable}) {
        const CodecPathsGuard guard(paths);
        for (const auto& [name, want] : digests) {
            SCOPED_TRACE(name + (paths == core::CodecPaths::Fast ? " (fast path)" : " (portable path)"));
            const std::vector<std::uint8_t> input = read_file(dir / name);
            ASSERT_FALSE(input.empty());
            auto rgba = decode_jpeg(input);
            ASSERT_TRUE(rgba.ok()) << rgba.error().message;
            // The digest covers the pixel bytes only. EXPECT lets the remaining files run after a
            // mismatch, while a failed decode stops the test because there is no value to read.
            EXPECT_EQ(audit_contract::sha256_hex(audit_contract::sha256_digest(rgba.value().pixels)), want.first);
            auto samples = decode_jpeg_samples(input);
            ASSERT_TRUE(samples.ok()) << samples.error().message;
            EXPECT_EQ(audit_contract::sha256_hex(audit_contract::sha256_digest(samples.value().pixels)), want.second);
        }
    }
}

// Cut and corrupted copies: the same error at the same offset, or the same bytes where the damage still decodes.
TEST(JpegKernels, DamagedCorpusFilesGiveTheirRecordedOutcomesOnBothPaths) {
    const std::filesystem::path dir = std::filesystem::path(QW_SOURCE_DIR) / "tests/fixtures/jpeg/corpus";
    std::ifstream list(dir / "outcomes.txt");
    ASSERT_TRUE(list) << "missing " << (dir / "outcomes.txt");
    std::vector<std::string> lines;
    // A line begins with the file name and a kind. After "ok" come the two digests; after any
    // other kind come the error offset and the message.
    for (std::string line; std::getline(list, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 200u);
    for (const auto paths : {core::CodecPaths::Fast, core::CodecPaths::Portable}) {
        const CodecPathsGuard guard(paths);
        for (const std::string& line : lines) {
            std::istringstream fields(line);
            std::string name, kind;
            fields >> name >> kind;
            SCOPED_TRACE(name + (paths == core::CodecPaths::Fast ? " (fast path)" : " (portable path)"));
            const std::vector<std::uint8_t> input = read_file(dir / name);
            ASSERT_FALSE(input.empty());
            auto rgba = decode_jpeg(input);
            // Both entry points run before the kind is looked at, since each line describes the
            // outcome of both.
            auto samples = decode_jpeg_samples(input);
            if (kind == "ok") {
                std::string want_rgba, want_samples;
                fields >> want_rgba >> want_samples;
                ASSERT_TRUE(rgba.ok()) << rgba.error().message;
                ASSERT_TRUE(samples.ok()) << samples.error().message;
                EXPECT_EQ(audit_contract::sha256_hex(audit_contract::sha256_digest(rgba.value().pixels)), want_rgba);
                EXPECT_EQ(audit_contract::sha256_hex(audit_contract::sha256_digest(samples.value().pixels)),
                          want_samples);
                continue;
            }
            std::size_t offset = 0;
            std::string message;
            fields >> offset;
            // Skipping the blank before the message and then reading to the end of the line keeps
            // the spaces inside the message.
            std::getline(fields >> std::ws, message);
            // Both decoders must fail with the same message and offset, so one recorded error
            // serves the two.
            for (const auto* result : {&rgba, &samples}) {
                ASSERT_FALSE(result->ok());
                EXPECT_EQ(result->error().message, message);
                EXPECT_EQ(result->error().offset, offset);
            }
        }
    }
}

}  // namespace
}  // namespace quirewell::jpeg
