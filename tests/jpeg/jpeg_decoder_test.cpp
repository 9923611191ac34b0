/*
 * Tests the JPEG decoder with files assembled in memory, byte by byte and bit by bit, so each
 * expected pixel, error message or offset can be derived by hand. A small builder writes baseline
 * files of flat blocks; its segment payloads are reused to make damaged files and progressive
 * ones. Baseline tests cover cropping, chroma interpolation, colour conversion and restart
 * markers. Error tests edit a good file or send a single faulty segment and compare the exact
 * message. Progressive tests supply scan headers, and in one case the entropy bits too, since scan
 * order and refinement depend on what earlier scans left behind.
 */
#include "jpeg/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace quirewell::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that computed values and hex literals mix freely in one list; each is cut to its
// low 8 bits.
void append(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(std::uint8_t(b));
}

// The big-endian length counts its own two bytes but not the marker. A 65-byte payload gets length
// 67, written 00 43, and must not exceed 65533 bytes.
void segment(Bytes& out, int code, const Bytes& payload) {
    append(out, {0xFF, code, int((payload.size() + 2) >> 8), int((payload.size() + 2) & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// Entropy-coded bits, most significant first, with FF stuffing; pads the last byte with 1 bits.
struct BitWriter {
    Bytes out;
    std::uint32_t acc = 0;
    int count = 0;
    // Sends the low n bits of the value, highest first. With n = 0 it writes nothing, which is
    // what a DC difference of category 0 needs.
    void put(std::uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((bits >> i) & 1);
            if (++count == 8) emit();
        }
    }
    // Stops when count is back at 0, so nothing is added if the stream already ends on a byte
    // boundary.
    void flush() {
        while (count != 0) put(1, 1);
    }
    void emit() {
        out.push_back(std::uint8_t(acc));
        // A data byte FF must be followed by 00, or a decoder would take it and the next byte for
        // a marker.
        if (acc == 0xFF) out.push_back(0);
        acc = 0;
        count = 0;
    }
};

// The sampling factors share one byte in the frame header, h in the high half and v in the low:
// {1, 2, 2} is written 01 22, followed by quantisation table 0.
struct Component {
    int id;
    int h;
    int v;
};

// A baseline file whose blocks are flat: block (bx, by) of component c has the sample value sample(c, bx, by).
// Tables: quantisation 8 everywhere (so a DC coefficient F gives the sample F + 128); DC codes of 4 bits, the
// code equal to the category; AC code "0" = end of block.
struct JpegBuilder {
    int width = 8;
    int height = 8;
    std::vector<Component> components{{1, 1, 1}};
    // Called with the component's index, not its id, and with block coordinates in that
    // component's own grid. The default 128 makes every coefficient zero.
    std::function<int(int, int, int)> sample = [](int, int, int) { return 128; };
    // Counted in MCUs, or in blocks for a one-component file. Zero leaves out both the DRI segment
    // and the restart markers.
    int restart_interval = 0;
    bool jfif = false;
    // A negative value leaves out the APP14 segment, which is not the same as transform 0: that
    // one is written and affects the colour conversion.
    int adobe_transform = -1;
    int frame_code = 0xC0;
    // Restarts beyond the end of this list fall back to the regular D0 to D7 cycle.
    std::vector<int> restart_codes;  // override of the RSTn codes, in order

    // The leading 0 means 8-bit entries for table 0. A block with just a DC coefficient comes out
    // of the inverse transform divided by 8, so the quantiser 8 cancels that.
    Bytes dqt() const {
        Bytes p{0};
        p.insert(p.end(), 64, 8);
        return p;
    }
    // Each table is a header byte, sixteen counts by code length, then the symbols. Twelve codes
    // of length 4 number the categories 0000 to 1011 in order; the AC table holds one code of
    // length 1 with symbol 00. Both are table 0 of their class.
    static Bytes dht() {
        Bytes p{0x00, 0, 0, 0, 12};
        p.insert(p.end(), 12, 0);
        for (int category = 0; category <= 11; ++category) p.push_back(std::uint8_t(category));
        append(p, {0x10, 1});
        p.insert(p.end(), 15, 0);
        p.push_back(0x00);
        return p;
    }
    // Height comes before width, both big-endian. The tests that patch or imitate this payload
    // rely on six bytes coming before the first component entry.
    Bytes sof() const {
        Bytes p{8,
                std::uint8_t(height >> 8),
                std::uint8_t(height & 0xFF),
                std::uint8_t(width >> 8),
                std::uint8_t(width & 0xFF),
                std::uint8_t(components.size())};
        for (const Component& c : components) append(p, {c.id, c.h << 4 | c.v, 0});
        return p;
    }
    // Every component uses DC and AC table 0. The closing 0, 63, 0 selects the full spectrum in a
    // single pass, as a baseline scan must.
    Bytes sos() const {
        Bytes p{std::uint8_t(components.size())};
        for (const Component& c : components) append(p, {c.id, 0x00});
        append(p, {0, 63, 0});
        return p;
    }
    // Encodes the whole scan in the order a decoder reads it. Predictors are kept per component,
    // and a restart resets all of them.
    Bytes entropy() const {
        int hmax = 1, vmax = 1;
        for (const Component& c : components) hmax = std::max(hmax, c.h), vmax = std::max(vmax, c.v);
        const int mcux = (width + 8 * hmax - 1) / (8 * hmax);
        const int mcuy = (height + 8 * vmax - 1) / (8 * vmax);
        const bool interleaved = components.size() > 1;
        // A scan with one component isn't interleaved, so its unit is a single block and the count
        // comes from the frame size alone. A 9 x 9 grey image gives 2 x 2 = 4 blocks. With 2 x 2
        // luma sampling, a 32 x 16 image gives 2 MCUs of six blocks.
        const int units = interleaved ? mcux * mcuy : ((width + 7) / 8) * ((height + 7) / 8);
        const int across = interleaved ? mcux : (width + 7) / 8;
        BitWriter bits;
        std::vector<int> predictor(components.size(), 0);
        std::size_t restarts = 0;
        // Writes one block as the difference from the component's previous DC value. For a first
        // sample of 100 the difference is -28, which has category 5, so the bits are 0101, then
        // -28 + 31 = 3 as 00011, then 0 for end of block.
        auto block = [&](int ci, int bx, int by) {
            const int value = sample(ci, bx, by) - 128;
            const int diff = value - predictor[std::size_t(ci)];
            predictor[std::size_t(ci)] = value;
            int category = 0;
            while ((std::abs(diff) >> category) != 0) ++category;
            bits.put(std::uint32_t(category), 4);
            // Negative differences are stored as diff + 2^category - 1, so their top bit is 0,
            // while positive ones start with 1. That bit tells the decoder the sign.
            bits.put(std::uint32_t(diff < 0 ? diff + (1 << category) - 1 : diff), category);
            bits.put(0, 1);
        };
        for (int u = 0; u < units; ++u) {
            if (interleaved) {
                for (std::size_t ci = 0; ci < components.size(); ++ci) {
                    const Component& c = components[ci];
                    for (int y = 0; y < c.v; ++y) {
                        // Blocks within an MCU run left to right, then down. The MCU position is
                        // scaled by the sampling factors to get coordinates in the component's own
                        // grid.
                        for (int x = 0; x < c.h; ++x) block(int(ci), (u % across) * c.h + x, (u / across) * c.v + y);
                    }
                }
            } else {
                block(0, u % across, u / across);
            }
            // No marker follows the last unit, so ten blocks with an interval of 1 give nine
            // markers.
            if (restart_interval && u + 1 < units && (u + 1) % restart_interval == 0) {
                // Markers start on a byte boundary, so the partial byte must be padded first. The
                // marker then goes straight into the output, because sending FF through put would
                // stuff a 00 after it.
                bits.flush();
                const int code = restarts < restart_codes.size() ? restart_codes[restarts] : 0xD0 + int(restarts % 8);
                append(bits.out, {0xFF, code});
                ++restarts;
                // The decoder restarts its DC prediction at each marker, so the next difference
                // must be taken from 0 here as well.
                std::fill(predictor.begin(), predictor.end(), 0);
            }
        }
        bits.flush();
        return bits.out;
    }
    // Tables and the restart interval come before the scan that needs them. With neither
    // application segment, the quantisation table starts at offset 2, right after SOI, which is
    // where several tests insert extra bytes.
    Bytes build() const {
        Bytes out{0xFF, 0xD8};
        if (jfif) segment(out, 0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
        if (adobe_transform >= 0) {
            segment(out, 0xEE, Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, std::uint8_t(adobe_transform)});
        }
        segment(out, 0xDB, dqt());
        segment(out, 0xC4, dht());
        if (restart_interval) segment(out, 0xDD, Bytes{std::uint8_t(restart_interval >> 8), std::uint8_t(restart_interval)});
        segment(out, frame_code, sof());
        segment(out, 0xDA, sos());
        const Bytes data = entropy();
        out.insert(out.end(), data.begin(), data.end());
        append(out, {0xFF, 0xD9});
        return out;
    }
};

// Gives failed assertions the decoder's message and byte offset, which say far more than a false
// ok().
std::string describe(const core::Result<JpegImage, JpegError>& r) {
    return r.ok() ? std::string("ok") : r.error().message + " @" + std::to_string(r.error().offset);
}

// For the four-channel output of decode_jpeg; decode_jpeg_samples has one byte per component and
// needs its own indexing. The pointer is valid as long as the image's pixels are.
const std::uint8_t* pixel(const JpegImage& image, int x, int y) {
    return image.pixels.data() + (std::size_t(y) * image.width + std::size_t(x)) * 4;
}

TEST(JpegDecoder, GreyImageKeepsOnlyTheFrameArea) {
    JpegBuilder b;
    b.width = b.height = 9;
    // The four blocks hold 10, 20, 30 and 40. Nine pixels need two blocks per axis, so 16 x 16
    // samples are coded and the last seven columns and rows must be dropped.
    b.sample = [](int, int bx, int by) { return 10 + 10 * (by * 2 + bx); };
    auto r = decode_jpeg(b.build());
    ASSERT_TRUE(r.ok()) << describe(r);
    const JpegImage& image = r.value();
    EXPECT_EQ(image.width, 9u);
    EXPECT_EQ(image.height, 9u);
    EXPECT_EQ(image.components, 1);
    EXPECT_FALSE(image.adobe_transform);
    ASSERT_EQ(image.pixels.size(), 9u * 9u * 4u);
    // Pixels (7, 7) and (8, 8) sit on both sides of the block corner, so a shift by one or a wrong
    // row stride would show.
    const int expected[][3] = {{0, 0, 10}, {8, 0, 20}, {0, 8, 30}, {8, 8, 40}, {7, 7, 10}};
    for (const auto& e : expected) {
        SCOPED_TRACE(std::to_string(e[0]) + "," + std::to_string(e[1]));
        const std::uint8_t* p = pixel(image, e[0], e[1]);
        EXPECT_EQ(p[0], e[2]);
        EXPECT_EQ(p[1], e[2]);
        EXPECT_EQ(p[2], e[2]);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(JpegDecoder, SubsampledChromaIsInterpolatedBilinearly) {
    JpegBuilder b;
    b.width = 32;
    b.height = 16;
    // One Cb block covers 16 pixels across, so the two blocks meet between x = 15 and x = 16.
    b.components = {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}};
    b.sample = [](int c, int bx, int) { return c == 1 ? (bx == 0 ? 100 : 200) : 128; };
    auto r = decode_jpeg_samples(b.build());
    ASSERT_TRUE(r.ok()) << describe(r);
    const JpegImage& image = r.value();
    ASSERT_EQ(image.components, 3);
    // Reads raw Cb at three bytes per pixel, before any colour conversion could mix the channels.
    auto cb = [&](int x, int y) { return int(image.pixels[(std::size_t(y) * 32 + std::size_t(x)) * 3 + 1]); };
    // sx = (x + 0.5) / 2 - 0.5: clamped at the left edge, 7.25 and 7.75 between the two blocks, 15.25 clamped.
    EXPECT_EQ(cb(0, 0), 100);
    // At x = 15 the source position is 7.25, so the value is 100 x 0.75 + 200 x 0.25 = 125. At x =
    // 16 it is 7.75, which gives 175.
    EXPECT_EQ(cb(15, 5), 125);
    EXPECT_EQ(cb(16, 9), 175);
    EXPECT_EQ(cb(31, 15), 200);

    // A third of the luma resolution: weights in thirds, sx = (x + 0.5) / 3 - 0.5.
    b.width = 48;
    b.height = 8;
    b.components = {{1, 3, 1}, {2, 1, 1}, {3, 1, 1}};
    b.sample = [](int c, int bx, int) { return c == 1 ? (bx == 0 ? 90 : 210) : 128; };
    auto thirds = decode_jpeg_samples(b.build());
    ASSERT_TRUE(thirds.ok()) << describe(thirds);
    auto cb3 = [&](int x) { return int(thirds.value().pixels[std::size_t(x) * 3 + 1]); };
    EXPECT_EQ(cb3(0), 90);
    // Here sx = 23.5 / 3 - 0.5 = 7.33, a third of the way from the last sample of the first block
    // to the first of the second.
    EXPECT_EQ(cb3(23), 130);  // 90 x 2/3 + 210 x 1/3
    EXPECT_EQ(cb3(24), 170);
    EXPECT_EQ(cb3(47), 210);
}

TEST(JpegDecoder, ColourConversionFollowsMarkersAndIdentifiers) {
    struct Case {
        const char* name;
        std::vector<Component> components;
        std::vector<int> samples;  // per component
        bool jfif;
        int adobe;
        std::array<int, 3> rgb;
    };
    const std::vector<Component> rgb_ids{{'R', 1, 1}, {'G', 1, 1}, {'B', 1, 1}};
    const std::vector<Component> numbered{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    const std::vector<Component> four{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}};
    // As YCbCr, 100, 128, 228 gives R = 100 + 1.402 x 100 = 240, G = 100 - 0.714 x 100 = 29 and B
    // = 100. Plain CMYK subtracts C + K from 255: 255 - 300 clamps to 0, and 255 - 150 = 105. The
    // multiplying form gives 200 x 100 / 255 = 78. The fifth case shows that the transform marker
    // outranks the R, G, B identifiers.
    const Case cases[] = {
        {"rgb ids are not converted", rgb_ids, {100, 128, 228}, false, -1, {100, 128, 228}},
        {"rgb ids with JFIF are converted", rgb_ids, {100, 128, 228}, true, -1, {240, 29, 100}},
        {"numbered ids are YCbCr", numbered, {100, 128, 228}, false, -1, {240, 29, 100}},
        {"Adobe transform 0 keeps RGB", numbered, {100, 128, 228}, false, 0, {100, 128, 228}},
        {"Adobe transform 1 converts", rgb_ids, {100, 128, 228}, false, 1, {240, 29, 100}},
        {"plain CMYK adds K", four, {200, 50, 0, 100}, false, -1, {0, 105, 155}},
        {"Adobe CMYK multiplies", four, {200, 50, 0, 100}, false, 0, {78, 20, 0}},
        {"Adobe YCCK converts then multiplies", four, {100, 128, 128, 200}, false, 2, {78, 78, 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder b;
        b.components = c.components;
        b.jfif = c.jfif;
        b.adobe_transform = c.adobe;
        const std::vector<int> samples = c.samples;
        b.sample = [samples](int ci, int, int) { return samples[std::size_t(ci)]; };
        auto r = decode_jpeg(b.build());
        ASSERT_TRUE(r.ok()) << describe(r);
        // Every block is flat, so any pixel would do; this one lies off the edges and the
        // diagonal.
        const std::uint8_t* p = pixel(r.value(), 3, 5);
        EXPECT_EQ(int(p[0]), c.rgb[0]);
        EXPECT_EQ(int(p[1]), c.rgb[1]);
        EXPECT_EQ(int(p[2]), c.rgb[2]);
        EXPECT_EQ(r.value().components, c.components.size());
        // Transform 0 must be reported as present, so the test looks at whether there is a value,
        // not at the value itself.
        EXPECT_EQ(r.value().adobe_transform.has_value(), c.adobe >= 0);
    }
}

TEST(JpegDecoder, RestartMarkersMustCountUpModuloEight) {
    JpegBuilder b;
    b.width = 8;
    b.height = 80;  // ten blocks, nine restarts: D0 .. D7, D0
    b.restart_interval = 1;
    b.sample = [](int, int, int by) { return 20 * by; };
    auto good = decode_jpeg(b.build());
    ASSERT_TRUE(good.ok()) << describe(good);
    // Row 79 lies in block 9, whose sample is 20 x 9 = 180. It follows the wrap from D7 to D0, and
    // would be wrong if the prediction weren't reset at each marker.
    EXPECT_EQ(pixel(good.value(), 0, 79)[0], 180);
    // The second marker should be D1. The entropy data around it is unchanged, so the marker
    // number is the sole reason to fail.
    b.restart_codes = {0xD0, 0xD2};
    auto bad = decode_jpeg(b.build());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "out-of-sequence JPEG restart marker");
}

// A file edited by a function of its bytes; the error must be the given one.
struct ErrorCase {
    const char* expected;
    // Runs in the test's loop rather than when the table is built. Cases may capture locals by
    // reference as long as those outlive the loop.
    std::function<Bytes()> make;
};

// The file is taken by value, so the caller's good copy stays intact for the next case. Passing
// the file's size as position appends.
Bytes with_inserted(Bytes file, std::size_t at, const Bytes& extra) {
    file.insert(file.begin() + std::ptrdiff_t(at), extra.begin(), extra.end());
    return file;
}

// Returns the offset of the FF byte, or the file's size if there is no match. It compares byte
// pairs without parsing segments, so a payload that holds the same pair would match too.
std::size_t find_marker(const Bytes& file, int code) {
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    }
    return file.size();
}

// The segment is the only thing between SOI and EOI. Its fault must be reported as it is parsed,
// before the decoder gets to complain that there is no scan.
Bytes header_only(int code, const Bytes& payload) {
    Bytes out{0xFF, 0xD8};
    segment(out, code, payload);
    append(out, {0xFF, 0xD9});
    return out;
}

TEST(JpegDecoder, StructuralErrors) {
    const Bytes good = JpegBuilder{}.build();
    // Turns a list of ints into bytes and adds nothing, so it serves the Huffman table cases as
    // well as the frame headers.
    auto sof_payload = [](std::initializer_list<int> bytes) {
        Bytes p;
        append(p, bytes);
        return p;
    };
    // Each input breaks one rule. Three components of 2 x 2 blocks need 12 blocks in an MCU, over
    // the limit of ten. Three codes of length 1 can't exist, as there are just two. In the 80-byte
    // quantisation payload, the first 0x10 announces 16-bit entries, so 128 bytes should follow
    // but 79 do. Symbol 0x1B asks for an AC size of 11.
    const ErrorCase cases[] = {
        {"missing SOI marker", [] { return Bytes{0x89, 'P', 'N', 'G'}; }},
        {"duplicate SOI marker", [&] { return with_inserted(good, 2, {0xFF, 0xD8}); }},
        {"JPEG contains no image scan", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xD9}; }},
        {"trailing bytes after JPEG EOI", [&] { return with_inserted(good, good.size(), {0x00}); }},
        {"JPEG omits EOI marker", [&] { return Bytes(good.begin(), good.end() - 2); }},
        {"misplaced standalone JPEG marker", [&] { return with_inserted(good, 2, {0xFF, 0xD3}); }},
        {"stuffed byte outside entropy data", [&] { return with_inserted(good, 2, {0xFF, 0x00}); }},
        {"duplicate or misplaced frame",
         [&] {
             JpegBuilder b;
             Bytes sof;
             segment(sof, 0xC0, b.sof());
             // The copy goes in front of the original, so the frame header that was there from the
             // start becomes the duplicate.
             return with_inserted(good, find_marker(good, 0xC0), sof);
         }},
        {"scan precedes frame header",
         [&] {
             Bytes sos;
             segment(sos, 0xDA, JpegBuilder{}.sos());
             return with_inserted(good, find_marker(good, 0xC0), sos);
         }},
        {"component appears in multiple sequential scans",
         [&] {
             JpegBuilder b;
             Bytes again;
             segment(again, 0xDA, b.sos());
             const Bytes data = b.entropy();
             again.insert(again.end(), data.begin(), data.end());
             // The second scan is complete, with its entropy data, and sits just before EOI.
             // Reusing the component is then its one fault.
             return with_inserted(good, good.size() - 2, again);
         }},
        {"only 8-bit JPEG precision is supported", [&] { return header_only(0xC0, sof_payload({12, 0, 8, 0, 8, 1, 1, 0x11, 0})); }},
        {"JPEG dimensions must be nonzero", [&] { return header_only(0xC0, sof_payload({8, 0, 0, 0, 8, 1, 1, 0x11, 0})); }},
        {"JPEG must have one, three, or four complete components",
         [&] { return header_only(0xC0, sof_payload({8, 0, 8, 0, 8, 2, 1, 0x11, 0, 2, 0x11, 0})); }},
        {"JPEG must have one, three, or four complete components",
         [&] { return header_only(0xC0, sof_payload({8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0})); }},
        {"duplicate JPEG component identifier",
         [&] { return header_only(0xC0, sof_payload({8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 1, 0x11, 0})); }},
        {"invalid JPEG component sampling factor", [&] { return header_only(0xC0, sof_payload({8, 0, 8, 0, 8, 1, 1, 0x51, 0})); }},
        {"JPEG quantization table selector exceeds three",
         [&] { return header_only(0xC0, sof_payload({8, 0, 8, 0, 8, 1, 1, 0x11, 4})); }},
        {"JPEG MCU contains more than ten blocks",
         [&] { return header_only(0xC0, sof_payload({8, 0, 8, 0, 8, 3, 1, 0x22, 0, 2, 0x22, 0, 3, 0x22, 0})); }},
        {"JPEG working set exceeds the image limit",
         [&] { return header_only(0xC0, sof_payload({8, 0x40, 0x08, 0x40, 0x00, 1, 1, 0x11, 0})); }},  // 16384 x 16392
        {"unsupported lossless, differential, or arithmetic JPEG frame",
         [&] { return header_only(0xC9, sof_payload({8, 0, 8, 0, 8, 1, 1, 0x11, 0})); }},
        {"oversubscribed JPEG Huffman table",
         [&] { return header_only(0xC4, sof_payload({0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2})); }},
        {"invalid JPEG Huffman table header", [&] { return header_only(0xC4, sof_payload({0x24})); }},
        {"truncated JPEG Huffman code counts", [&] { return header_only(0xC4, sof_payload({0x00, 1, 0, 0})); }},
        {"invalid empty or truncated Huffman table",
         [&] { return header_only(0xC4, Bytes(17, 0)); }},
        {"JPEG DC category exceeds eleven",
         [&] { return header_only(0xC4, sof_payload({0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12})); }},
        {"invalid JPEG AC run/size symbol",
         [&] { return header_only(0xC4, sof_payload({0x11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1B})); }},
        {"JPEG quantization value is zero", [&] { return header_only(0xDB, Bytes(65, 0)); }},
        {"truncated JPEG quantization table", [&] { return header_only(0xDB, Bytes(80, 0x10)); }},
        {"invalid JPEG quantization table header", [&] { return header_only(0xDB, Bytes(65, 0x24)); }},
        {"invalid DRI segment length", [&] { return header_only(0xDD, Bytes{0, 1, 0}); }},
        {"JPEG segment length is less than two", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}; }},
        {"truncated JPEG segment length", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00}; }},
        {"component references an undefined quantization table",
         [&] {
             Bytes file = good;
             // Skips 4 bytes of marker and length, 6 of precision, size and component count, then
             // the id and sampling bytes. The file defines table 0 alone, so selector 1 points at
             // nothing.
             file[find_marker(file, 0xC0) + 4 + 6 + 2] = 1;  // Tq of the only component
             return file;
         }},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.expected);
        auto r = decode_jpeg(c.make());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.expected);
    }
}

TEST(JpegDecoder, ErrorOffsetsPointAtTheMarker) {
    const Bytes good = JpegBuilder{}.build();
    Bytes sof;
    segment(sof, 0xC0, JpegBuilder{}.sof());
    const std::size_t at = find_marker(good, 0xDA);
    auto r = decode_jpeg(with_inserted(good, at, sof));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "duplicate or misplaced frame");
    // The inserted frame header begins where the scan header used to be, so the offset must be
    // that of its own FF byte.
    EXPECT_EQ(r.error().offset, at);
    auto truncated = decode_jpeg(Bytes(good.begin(), good.end() - 2));
    ASSERT_FALSE(truncated.ok());
    // When EOI is absent the error points at the end of the input, which is two bytes shorter than
    // the good file.
    EXPECT_EQ(truncated.error().offset, good.size() - 2);
    auto trailing = decode_jpeg(with_inserted(good, good.size(), {0}));
    // For trailing bytes the error points at the EOI marker, not at the first extra byte after it.
    EXPECT_EQ(trailing.error().offset, good.size() - 2);
}

TEST(JpegDecoder, FullLengthOneHuffmanTableIsAccepted) {
    // Two codes of length 1 fill the code space exactly; replacing the DC table keeps the file decodable.
    const Bytes good = JpegBuilder{}.build();
    Bytes dht;
    // The header byte 0x01 defines DC table 1, with symbols 0 and 1 on codes 0 and 1. The scan
    // still selects table 0, so this tests whether such a table is accepted, not how it decodes.
    segment(dht, 0xC4, Bytes{0x01, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    auto r = decode_jpeg(with_inserted(good, 2, dht));
    EXPECT_TRUE(r.ok()) << describe(r);
}

TEST(JpegDecoder, LargeApplicationSegmentsAreSkipped) {
    const Bytes good = JpegBuilder{}.build();
    Bytes app1;
    segment(app1, 0xE1, Bytes(251, 0xAB));
    // Two marker bytes, two length bytes and 251 of payload; the length field itself reads 253.
    ASSERT_EQ(app1.size(), 255u);
    auto r = decode_jpeg(with_inserted(good, 2, app1));
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(pixel(r.value(), 0, 0)[0], 128);
}

// Progressive files built scan by scan: DC first scans use the DC table ("0000" = no change), AC first scans
// the AC table ("0" = end of band).
Bytes progressive_file(const std::vector<Bytes>& scans, int components = 1) {
    JpegBuilder b;
    if (components == 3) b.components = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    Bytes out{0xFF, 0xD8};
    segment(out, 0xDB, b.dqt());
    segment(out, 0xC4, JpegBuilder::dht());
    // Frame code C2 marks the file as progressive, so each scan must state its band and bit
    // position, and the decoder tracks them per component.
    segment(out, 0xC2, b.sof());
    for (const Bytes& sos : scans) {
        segment(out, 0xDA, sos);
        append(out, {0x00});  // "0" bits for every unit of an 8x8 frame, padded
    }
    append(out, {0xFF, 0xD9});
    return out;
}

TEST(JpegDecoder, ProgressiveScanOrderIsChecked) {
    // A scan payload is the component count, an id and table byte for each component, the first
    // and last coefficient, then the previous and current bit position in one byte. This one sends
    // DC at full precision.
    const Bytes dc{1, 1, 0x00, 0, 0, 0};
    const Bytes ac{1, 1, 0x00, 1, 63, 0};
    // 0x21 claims to refine from bit 2 to bit 1, but the AC scan before it already reached bit 0.
    const Bytes ac_refine_wrong{1, 1, 0x00, 1, 63, 0x21};
    auto ok = decode_jpeg(progressive_file({dc, ac}));
    ASSERT_TRUE(ok.ok()) << describe(ok);
    EXPECT_EQ(pixel(ok.value(), 4, 4)[0], 128);
    struct Case {
        const char* expected;
        std::vector<Bytes> scans;
        int components;
    };
    // In the last byte, 0x30 would jump from bit 3 to bit 0, though a refinement adds one bit at a
    // time, and 0x0E starts at bit 14, above the limit of 13. The header length case announces two
    // components but lists one. With three components, a DC scan for the first alone leaves the
    // other two without theirs.
    const Case cases[] = {
        {"duplicate progressive first scan", {dc, ac, ac}, 1},
        {"progressive refinement does not follow the prior approximation", {dc, ac, ac_refine_wrong}, 1},
        {"progressive component omits its DC scan", {dc}, 3},
        {"progressive DC scan must end at zero", {Bytes{1, 1, 0x00, 0, 5, 0}}, 1},
        {"progressive AC scans must contain exactly one component and a valid band",
         {Bytes{2, 1, 0x00, 2, 0x00, 1, 5, 0}}, 3},
        {"invalid progressive successive-approximation transition", {Bytes{1, 1, 0x00, 0, 0, 0x30}}, 1},
        {"progressive approximation bit exceeds 13", {Bytes{1, 1, 0x00, 0, 0, 0x0E}}, 1},
        {"JPEG spectral selection exceeds 63", {Bytes{1, 1, 0x00, 1, 64, 0}}, 1},
        {"scan references an unknown component", {Bytes{1, 9, 0x00, 0, 0, 0}}, 1},
        {"scan Huffman selector exceeds three", {Bytes{1, 1, 0x40, 0, 0, 0}}, 1},
        {"invalid JPEG scan header length", {Bytes{2, 1, 0x00, 0, 0, 0}}, 1},
        {"scan references an undefined AC table", {dc, Bytes{1, 1, 0x03, 1, 63, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto r = decode_jpeg(progressive_file(c.scans, c.components));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.expected);
    }
}

// An 8x8 grey progressive file from scans given as SOS payloads and their entropy bits ("0101..."), with the
// builder's DC table and an AC table of sixteen 4-bit codes: 0 EOB, 1 ZRL, 2 0x01, 3 0x11, 4 0x21, 5 0x02, ...
Bytes progressive_with_bits(const std::vector<std::pair<Bytes, std::string>>& scans) {
    JpegBuilder b;
    Bytes out{0xFF, 0xD8};
    segment(out, 0xDB, b.dqt());
    Bytes dht{0x00, 0, 0, 0, 12};
    dht.insert(dht.end(), 12, 0);
    for (int category = 0; category <= 11; ++category) dht.push_back(std::uint8_t(category));
    // All sixteen 4-bit codes are assigned, so a symbol's position in the list below, written in
    // binary, is its code: 0x11 is fourth and gets 0011.
    append(dht, {0x10, 0, 0, 0, 16});
    dht.insert(dht.end(), 12, 0);
    append(dht, {0x00, 0xF0, 0x01, 0x11, 0x21, 0x02, 0x31, 0x41, 0x51, 0x61, 0x71, 0x81, 0x91, 0xA1, 0xB1, 0xC1});
    segment(out, 0xC4, dht);
    segment(out, 0xC2, b.sof());
    for (const auto& [sos, bit_text] : scans) {
        segment(out, 0xDA, sos);
        // A fresh writer per scan makes each one start on a byte boundary, with its own padding at
        // the end.
        BitWriter bits;
        for (char c : bit_text) bits.put(c == '1' ? 1 : 0, 1);
        bits.flush();
        out.insert(out.end(), bits.out.begin(), bits.out.end());
    }
    append(out, {0xFF, 0xD9});
    return out;
}

TEST(JpegDecoder, RefinementZeroRunSkipsSixteenZerosAndMovesPastThem) {
    // Final coefficients: zigzag 17 = 3, zigzag 19 = 1. File A reaches them by successive approximation: the
    // first AC scan (Al = 1) sends 2 at 17 after a ZRL; the refinement (Ah = 1, Al = 0) sends ZRL, then a new
    // value at 19 after one zero, with the correction bit of 17 read during that symbol's walk. File B sends
    // them in one full-precision scan. An encoder emits exactly these bits; both must decode alike.
    const std::string dc = "0000";
    const Bytes dc_scan{1, 1, 0x00, 0, 0, 0};
    // In the first AC scan 0001 skips positions 1 to 16, 0010 with sign bit 1 puts 1 << 1 = 2 at
    // 17, and 0000 ends the band. In the refinement 0001 passes the same sixteen zeros, and 0011
    // with sign 1 announces a new value after one zero. The next 1 corrects position 17 to 3, 18
    // is the skipped zero, and 19 becomes 1. A decoder that stayed on 16 after the zero run would
    // put the new value at 18.
    const Bytes a = progressive_with_bits({
        {dc_scan, dc},
        {Bytes{1, 1, 0x00, 1, 63, 0x01}, "0001" "0010" "1" "0000"},
        {Bytes{1, 1, 0x00, 1, 63, 0x10}, "0001" "0011" "1" "1" "0000"},
    });
    // After the same skip of sixteen, 0101 has size 2 and its bits 11 give 3 at position 17. Then
    // 0011 skips 18 and puts 1 at 19.
    const Bytes b = progressive_with_bits({
        {dc_scan, dc},
        {Bytes{1, 1, 0x00, 1, 63, 0x00}, "0001" "0101" "11" "0011" "1" "0000"},
    });
    auto decoded_a = decode_jpeg(a);
    auto decoded_b = decode_jpeg(b);
    ASSERT_TRUE(decoded_a.ok()) << describe(decoded_a);
    ASSERT_TRUE(decoded_b.ok()) << describe(decoded_b);
    // Equality alone would also hold if the AC scans were ignored in both files, since both would
    // be flat at 128. The corner check below rules that out.
    EXPECT_EQ(decoded_a.value().pixels, decoded_b.value().pixels);
    const std::uint8_t* corner = pixel(decoded_b.value(), 0, 0);
    EXPECT_NE(corner[0], 128);  // the AC coefficients did reach the samples
}

}  // namespace
}  // namespace quirewell::jpeg
