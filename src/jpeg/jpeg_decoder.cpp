/*
 * Decodes a JPEG held in memory, or checks its structure without decoding. One marker walk,
 * `decode`, fills a JpegDecoder with the frame, tables and restart interval, and hands each scan
 * to decode_jpeg_scan or skip_jpeg_scan, which return where the next marker begins. At EOI the
 * result comes from reconstruct_jpeg_image or, for the check, from the header facts. Sequential
 * files are first tried with samples produced during the scan; if the quantization tables or
 * memory do not allow it, coefficients are kept instead. Errors carry the byte offset they refer
 * to.
 */
#include "jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "jpeg/jpeg_decoder_internal.h"
#include "jpeg/jpeg_kernels.h"
#include "jpeg/limits.h"

namespace quirewell::jpeg {
namespace {

using Bytes = std::span<const std::uint8_t>;

JpegError error_at(std::size_t offset, const char* message) { return JpegError{message, offset}; }

// `payload` is a view into the input and leaves out the two length bytes.
struct Segment {
    Bytes payload;
    std::size_t next = 0;  // position after the segment
};

// Reads the length of the segment whose code ends just before `pos`; `marker` is the position of its first FF.
core::Result<Segment, JpegError> read_jpeg_segment_length(Bytes input, std::size_t pos, std::size_t marker) {
    // The size comparison comes first so the subtraction cannot wrap.
    if (input.size() < pos || input.size() - pos < 2) return error_at(pos, "truncated JPEG segment length");
    // The stored length includes its own two bytes. A value of 17 means 15 payload bytes and a
    // next position of pos + 17; anything below 2 would be contradictory.
    const std::size_t length = std::size_t(input[pos]) << 8 | input[pos + 1];
    if (length < 2) return error_at(marker, "JPEG segment length is less than two");
    if (pos > SIZE_MAX - length) return error_at(pos, "JPEG segment length overflow");
    if (pos + length > input.size()) return error_at(pos, "truncated JPEG segment");
    return Segment{input.subspan(pos + 2, length - 2), pos + length};
}

// Rounds up, so a partly filled block or MCU counts as a whole one: 17 pixels at 8 per block give
// 3.
std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b) { return std::uint32_t((a + b - 1) / b); }

// Validates the header, computes the block layout and allocates storage for either samples or
// coefficients. The frame is built in a local and moved into `d` at the very end, so a failure
// leaves d.frame empty.
core::Result<void, JpegError> read_frame_header(JpegDecoder& d, Bytes p, std::size_t marker, bool progressive) {
    if (d.frame || d.scan_seen) return error_at(marker, "duplicate or misplaced frame");
    if (p.size() < 6) return error_at(marker, "truncated JPEG frame header");
    if (p[0] != 8) return error_at(marker, "only 8-bit JPEG precision is supported");
    JpegFrame frame;
    // Height comes before width in the payload, both big-endian.
    frame.height = std::uint32_t(p[1]) << 8 | p[2];
    frame.width = std::uint32_t(p[3]) << 8 | p[4];
    if (frame.width == 0 || frame.height == 0) return error_at(marker, "JPEG dimensions must be nonzero");
    const int count = p[5];
    // The payload must be exactly as long as the component count implies, for example 15 bytes for
    // three components.
    if ((count != 1 && count != 3 && count != 4) || p.size() != std::size_t(6 + 3 * count)) {
        return error_at(marker, "JPEG must have one, three, or four complete components");
    }
    int blocks_per_mcu = 0;
    frame.components.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        JpegComponent& c = frame.components[std::size_t(i)];
        const Bytes spec = p.subspan(std::size_t(6 + 3 * i), 3);
        // Scans refer to components by identifier, so duplicates would make the reference
        // ambiguous.
        for (int j = 0; j < i; ++j) {
            if (frame.components[std::size_t(j)].id == spec[0]) {
                return error_at(marker, "duplicate JPEG component identifier");
            }
        }
        c.id = spec[0];
        c.h = spec[1] >> 4;
        c.v = spec[1] & 15;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return error_at(marker, "invalid JPEG component sampling factor");
        if (spec[2] > 3) return error_at(marker, "JPEG quantization table selector exceeds three");
        c.tq = spec[2];
        // With sampling 2x2, 1x1 and 1x1 this reaches 4 + 1 + 1 = 6.
        blocks_per_mcu += c.h * c.v;
        frame.hmax = std::max(frame.hmax, c.h);
        frame.vmax = std::max(frame.vmax, c.v);
    }
    if (blocks_per_mcu > kMaxBlocksPerMcu) return error_at(marker, "JPEG MCU contains more than ten blocks");
    // An MCU spans 8 * hmax pixels. At width 17 with hmax 2 that is 16, so two MCUs are needed.
    frame.mcus_across = ceil_div(frame.width, 8u * std::uint32_t(frame.hmax));
    frame.mcus_down = ceil_div(frame.height, 8u * std::uint32_t(frame.vmax));
    frame.progressive = progressive;

    // Every size is checked before anything is allocated.
    std::uint64_t working_set = 0;
    for (JpegComponent& c : frame.components) {
        // blocks_across counts the blocks that cover the image, while stored_across is padded to
        // whole MCUs. At width 17 and hmax 2, a component with h = 2 covers 3 blocks but stores 4.
        c.blocks_across = ceil_div(std::uint64_t(frame.width) * std::uint64_t(c.h), 8u * std::uint64_t(frame.hmax));
        c.blocks_down = ceil_div(std::uint64_t(frame.height) * std::uint64_t(c.v), 8u * std::uint64_t(frame.vmax));
        c.stored_across = std::uint32_t(c.h) * frame.mcus_across;
        c.stored_down = std::uint32_t(c.v) * frame.mcus_down;
        const std::uint64_t blocks = std::uint64_t(c.stored_across) * c.stored_down;
        if (blocks > kMaxComponentBlocks || blocks * 64 > kMaxComponentCoefficients) {
            return error_at(marker, "JPEG coefficient allocation overflow");
        }
        // A block is 64 coefficients of 4 bytes each. The sum runs over all components, so several
        // moderate ones can exceed the limit together.
        working_set += blocks * 256;
        if (working_set > kMaxCoefficientBytes) return error_at(marker, "JPEG working set exceeds the image limit");
    }
    // The structure check needs the dimensions and the scan bookkeeping, but no sample or
    // coefficient storage.
    if (d.structure_only) {
        d.transform_while_decoding = false;
        for (JpegComponent& c : frame.components) c.approximation.fill(0xFF);
        d.frame = std::move(frame);
        return {};
    }
    // Progressive coefficients arrive spread over several scans, so no block can be transformed
    // until the last of them is read.
    if (progressive) d.transform_while_decoding = false;
    for (const JpegComponent& c : frame.components) {
        // The same limits reconstruction applies to the planes: beyond them the coefficients are kept, and the
        // end of the file reports the limit as usual.
        if (c.stored_across >= 0x20000000 || c.stored_down > 0x1FFFFFFF ||
            std::uint64_t(c.stored_across) * 8 * std::uint64_t(c.stored_down) * 8 > kMaxPlaneSamples) {
            d.transform_while_decoding = false;
        }
    }
    for (JpegComponent& c : frame.components) {
        if (!d.transform_while_decoding) break;
        // One byte per sample, 64 per block, padded to whole MCUs.
        c.samples.reset(static_cast<std::uint8_t*>(std::calloc(std::size_t(c.stored_across) * 64, c.stored_down)));
        // Failing to get the planes is not an error: the next iteration leaves the loop and the
        // coefficient path below takes over.
        if (!c.samples) d.transform_while_decoding = false;
        const std::size_t bytes = std::size_t(c.stored_across) * 64 * c.stored_down;
        if (c.samples && bytes >= kHugePageAdviceBytes) advise_huge_pages(c.samples.get(), bytes);
    }
    for (JpegComponent& c : frame.components) {
        if (d.transform_while_decoding) {
            // 0xFF marks a coefficient that no scan has coded yet; read_scan_header depends on
            // that when it checks progressive scans.
            c.approximation.fill(0xFF);
            continue;
        }
        // Frees planes that earlier components may have obtained before the fallback was chosen.
        c.samples.reset();
        const std::size_t coefficients = std::size_t(c.stored_across) * c.stored_down * 64;
        // The memory is zeroed, so coefficients that no scan writes read as zero.
        c.coefficients.reset(static_cast<std::int32_t*>(std::calloc(coefficients, sizeof(std::int32_t))));
        // There is no further fallback after coefficient storage, so here a failed allocation ends
        // decoding.
        if (!c.coefficients) return error_at(marker, "JPEG working set exceeds the image limit");
        if (coefficients >= kHugePageAdviceBytes / sizeof(std::int32_t)) {
            advise_huge_pages(c.coefficients.get(), coefficients * sizeof(std::int32_t));
        }
        c.approximation.fill(0xFF);
    }
    d.frame = std::move(frame);
    return {};
}

// One segment may hold several tables back to back, hence the loop. Each is built completely and
// validated before it replaces the one in its slot.
core::Result<void, JpegError> read_huffman_tables(JpegDecoder& d, Bytes p, std::size_t marker) {
    std::size_t pos = 0;
    while (pos < p.size()) {
        const int table_class = p[pos] >> 4;
        const int index = p[pos] & 15;
        if (table_class > 1 || index > 3) return error_at(marker, "invalid JPEG Huffman table header");
        ++pos;
        if (p.size() - pos < 16) return error_at(marker, "truncated JPEG Huffman code counts");
        const Bytes counts = p.subspan(pos, 16);
        pos += 16;
        std::size_t total = 0;
        // The 16 counts say how many codes have each length from 1 to 16, so their sum is the
        // number of symbol bytes that follow.
        for (std::uint8_t n : counts) total += n;
        if (p.size() - pos < total) return error_at(marker, "truncated JPEG Huffman symbols");
        if (total == 0) return error_at(marker, "invalid empty or truncated Huffman table");
        JpegHuffmanTable table;
        table.symbols.assign(p.begin() + std::ptrdiff_t(pos), p.begin() + std::ptrdiff_t(pos + total));
        pos += total;
        std::int64_t code = 0;
        std::int32_t first = 0;
        // Codes are assigned in increasing order within a length. With counts 0, 2, 1 the codes
        // are 00, 01 and 100. For length 3, mincode is 4 and valptr is 2 - 4 = -2, so code 4 finds
        // symbols[2].
        for (int length = 1; length <= 16; ++length) {
            const int count = counts[std::size_t(length - 1)];
            // A length of n bits has room for 2^n codes. This also bounds the codes used as
            // indices into `fast` below.
            if (code + count > (std::int64_t(1) << length)) return error_at(marker, "oversubscribed JPEG Huffman table");
            if (count == 0) {
                // Real codes are never negative, so -1 says that this length has none.
                table.maxcode[std::size_t(length)] = -1;
            } else {
                table.mincode[std::size_t(length)] = std::int32_t(code);
                table.maxcode[std::size_t(length)] = std::int32_t(code + count - 1);
                table.valptr[std::size_t(length)] = first - std::int32_t(code);
            }
            first += count;
            // Doubling appends a zero bit, giving the first candidate code of the next length.
            code = (code + count) * 2;
        }
        // Fills a direct lookup for short codes: every window of kJpegFastBits bits that begins
        // with the code gets the same entry, length in the high byte and symbol in the low. Code
        // 01 therefore claims all windows starting with 01.
        for (int length = 1; length <= kJpegFastBits; ++length) {
            if (table.maxcode[std::size_t(length)] < 0) continue;
            for (std::int32_t c = table.mincode[std::size_t(length)]; c <= table.maxcode[std::size_t(length)]; ++c) {
                const std::uint8_t symbol = table.symbols[std::size_t(table.valptr[std::size_t(length)] + c)];
                const int spare = kJpegFastBits - length;
                for (int tail = 0; tail < (1 << spare); ++tail) {
                    table.fast[std::size_t(c << spare | tail)] = std::uint16_t(length << 8 | symbol);
                }
            }
        }
        // Goes one step further for windows that hold the code and also its extra bits, storing
        // the finished value so that no second read is needed. The rest, including symbols of size
        // 0, get no entry.
        for (std::size_t bits = 0; bits < table.fast.size(); ++bits) {
            const int length = table.fast[bits] >> 8;
            const int symbol = table.fast[bits] & 0xFF;
            const int size = symbol & 15;
            if (length == 0 || size == 0 || length + size > kJpegFastBits) continue;
            const int extra = int(bits >> (kJpegFastBits - length - size)) & ((1 << size) - 1);
            // Extra bits with a leading zero stand for negative values. For size 3, 0 to 3 become
            // -7 to -4, and 4 to 7 stay as they are.
            const int value = extra < (1 << (size - 1)) ? extra - (1 << size) + 1 : extra;
            // Value in the upper half, then the zero run, then the bits consumed. Symbol 0x12 with
            // a 3-bit code and extra bits 01 gives value -2, run 1 and 5 bits. The value is never
            // 0 here, so neither is an entry.
            table.fast_ac[bits] = value * 65536 + ((symbol >> 4) << 8 | (length + size));
        }
        for (std::uint8_t symbol : table.symbols) {
            // Checked before the table is stored, so an installed table contains only sizes within
            // these limits.
            if (table_class == 0 && symbol > 11) return error_at(marker, "JPEG DC category exceeds eleven");
            if (table_class == 1 && (symbol & 15) > 10) return error_at(marker, "invalid JPEG AC run/size symbol");
        }
        (table_class == 0 ? d.dc_tables : d.ac_tables)[std::size_t(index)] = std::move(table);
    }
    return {};
}

// Accepts several tables per segment, with 8-bit or big-endian 16-bit values. A later definition
// of the same index overwrites the earlier one, which is what scan_tables_unchanged looks for.
core::Result<void, JpegError> read_quant_tables(JpegDecoder& d, Bytes p, std::size_t marker) {
    std::size_t pos = 0;
    while (pos < p.size()) {
        const int precision = p[pos] >> 4;
        const int index = p[pos] & 15;
        if (precision > 1 || index > 3) return error_at(marker, "invalid JPEG quantization table header");
        ++pos;
        const std::size_t need = precision == 0 ? 64 : 128;
        if (p.size() - pos < need) return error_at(marker, "truncated JPEG quantization table");
        JpegQuantTable table;
        for (std::size_t k = 0; k < 64; ++k) {
            const std::uint16_t value =
                precision == 0 ? p[pos + k] : std::uint16_t(p[pos + 2 * k] << 8 | p[pos + 2 * k + 1]);
            if (value == 0) return error_at(marker, "JPEG quantization value is zero");
            // The file lists values in zigzag order; storing through kZigzag gives them the same
            // indexing as the `approximation` entries.
            table.values[kZigzag[k]] = value;
        }
        pos += need;
        table.defined = true;
        d.quant_tables[std::size_t(index)] = table;
    }
    return {};
}

// Besides parsing, this records in the frame what the scan covers, so it must run once per scan
// and in file order.
core::Result<JpegScan, JpegError> read_scan_header(JpegDecoder& d, Bytes p, std::size_t marker) {
    if (!d.frame) return error_at(marker, "scan precedes frame header");
    JpegFrame& frame = *d.frame;
    // A count byte, two bytes per component and three parameter bytes: 10 bytes for three
    // components.
    if (p.empty() || p[0] < 1 || p[0] > 4 || p.size() != std::size_t(2 * p[0] + 4)) {
        return error_at(marker, "invalid JPEG scan header length");
    }
    JpegScan scan;
    scan.count = p[0];
    for (int i = 0; i < scan.count; ++i) {
        const std::uint8_t id = p[std::size_t(1 + 2 * i)];
        const std::uint8_t tables = p[std::size_t(2 + 2 * i)];
        int index = -1;
        // Translates the identifier into an index into frame.components, which the rest of the
        // decoder uses.
        for (std::size_t c = 0; c < frame.components.size(); ++c) {
            if (frame.components[c].id == id) index = int(c);
        }
        if (index < 0) return error_at(marker, "scan references an unknown component");
        for (int j = 0; j < i; ++j) {
            if (scan.component[std::size_t(j)] == index) return error_at(marker, "duplicate component in JPEG scan");
        }
        if ((tables >> 4) > 3 || (tables & 15) > 3) return error_at(marker, "scan Huffman selector exceeds three");
        scan.component[std::size_t(i)] = index;
        scan.dc_table[std::size_t(i)] = tables >> 4;
        scan.ac_table[std::size_t(i)] = tables & 15;
    }
    // Skips the count and the component pairs; with three components the parameters sit at bytes 7
    // to 9.
    const std::size_t tail = std::size_t(1 + 2 * scan.count);
    scan.ss = p[tail];
    scan.se = p[tail + 1];
    scan.ah = p[tail + 2] >> 4;
    scan.al = p[tail + 2] & 15;
    if (scan.ss >= 64 || scan.se >= 64) return error_at(marker, "JPEG spectral selection exceeds 63");
    if (!frame.progressive) {
        // A sequential scan has to carry the full band of coefficients at full precision.
        if (scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0) {
            return error_at(marker, "invalid sequential JPEG scan parameters");
        }
        for (int i = 0; i < scan.count; ++i) {
            JpegComponent& c = frame.components[std::size_t(scan.component[std::size_t(i)])];
            // Sequential components are coded once, so a second scan naming one is refused rather
            // than overwriting it.
            if (c.in_sequential_scan) return error_at(marker, "component appears in multiple sequential scans");
            c.in_sequential_scan = true;
        }
        return scan;
    }
    if (scan.ah > 13 || scan.al > 13) return error_at(marker, "progressive approximation bit exceeds 13");
    // ah = 0 opens a band; a refinement adds exactly one bit, so ah = 2 must go with al = 1.
    if (scan.ah != 0 && scan.ah != scan.al + 1) {
        return error_at(marker, "invalid progressive successive-approximation transition");
    }
    if (scan.ss == 0 && scan.se != 0) return error_at(marker, "progressive DC scan must end at zero");
    if (scan.ss > 0 && (scan.count != 1 || scan.ss > scan.se)) {
        return error_at(marker, "progressive AC scans must contain exactly one component and a valid band");
    }
    for (int i = 0; i < scan.count; ++i) {
        JpegComponent& c = frame.components[std::size_t(scan.component[std::size_t(i)])];
        // Each coefficient remembers the al of its latest scan. A first scan with al = 2 may be
        // followed by 2 to 1 and then 1 to 0. Once the state is 0, neither branch accepts another
        // scan for that coefficient.
        for (int k = scan.ss; k <= scan.se; ++k) {
            std::uint8_t& state = c.approximation[kZigzag[std::size_t(k)]];
            if (scan.ah == 0 && state != 0xFF) return error_at(marker, "duplicate progressive first scan");
            if (scan.ah != 0 && state != scan.ah) {
                return error_at(marker, "progressive refinement does not follow the prior approximation");
            }
            state = std::uint8_t(scan.al);
        }
    }
    return scan;
}

// The entropy-coded data of one scan walked without decoding it: the tables it names must be defined, stuffed
// bytes and restart markers (in sequence) are stepped over, and the position of the marker that ends the data
// is returned.
core::Result<std::size_t, JpegError> skip_jpeg_scan(const JpegDecoder& d, const JpegScan& scan, std::size_t start) {
    for (int i = 0; i < scan.count; ++i) {
        // A progressive DC refinement (ah above 0) uses no Huffman table, so none is demanded for
        // it. A sequential scan, covering 0 to 63, needs both kinds.
        const bool dc = scan.ss == 0 && scan.ah == 0;
        const bool ac = scan.se > 0;
        if (dc && !d.dc_tables[std::size_t(scan.dc_table[std::size_t(i)])]) {
            return error_at(start, "scan references an undefined DC table");
        }
        if (ac && !d.ac_tables[std::size_t(scan.ac_table[std::size_t(i)])]) {
            return error_at(start, "scan references an undefined AC table");
        }
    }
    const Bytes input = d.input;
    std::size_t pos = start;
    int restart = 0;
    for (;;) {
        if (pos >= input.size()) return error_at(pos, "truncated JPEG entropy data");
        if (input[pos] != 0xFF) {
            const void* next = std::memchr(input.data() + pos, 0xFF, input.size() - pos);
            // Without another FF the position becomes the input's end, and the next turn of the
            // loop reports the truncation there.
            pos = next == nullptr ? input.size() : std::size_t(static_cast<const std::uint8_t*>(next) - input.data());
            continue;
        }
        if (pos + 1 >= input.size()) return error_at(input.size(), "truncated marker in entropy data");
        const std::uint8_t code = input[pos + 1];
        // FF 00 is a data byte of value FF, not a marker.
        if (code == 0x00) {
            pos += 2;
        } else if (code >= 0xD0 && code <= 0xD7) {
            if (d.restart_interval == 0) return error_at(pos, "unexpected marker before scan data was complete");
            // Restart markers cycle D0 to D7 and then start over; a gap means that data was lost.
            if (code != 0xD0 + restart) return error_at(pos, "out-of-sequence JPEG restart marker");
            restart = (restart + 1) % 8;
            pos += 2;
        } else if (code == 0xFF) {
            // Advances by one byte only, since the second FF may itself be the start of the
            // marker.
            ++pos;  // fill bytes before a marker
        } else {
            // Returns the position of the FF, not of the code after it, because `decode` expects a
            // marker prefix there.
            return pos;
        }
    }
}

// What reconstruction requires of the whole file, checked without reconstructing it.
core::Result<void, JpegError> check_reconstructible(const JpegDecoder& d) {
    if (!d.frame) return error_at(0, "missing JPEG frame");
    const JpegFrame& frame = *d.frame;
    for (const JpegComponent& c : frame.components) {
        // Index 0 is the DC coefficient; 0xFF there means that no scan supplied it. Missing AC
        // scans are not treated as an error.
        if (frame.progressive && c.approximation[0] == 0xFF) return error_at(0, "progressive component omits its DC scan");
        if (!frame.progressive && !c.in_sequential_scan) return error_at(0, "sequential component omits its scan");
        // Looked up after the whole file was read, so a table that arrives after the scan still
        // counts.
        if (!d.quant_tables[std::size_t(c.tq)].defined) {
            return error_at(0, "component references an undefined quantization table");
        }
        if (c.stored_across >= 0x20000000) return error_at(0, "JPEG component width overflow");
        if (c.stored_down > 0x1FFFFFFF) return error_at(0, "JPEG component height overflow");
        const std::uint64_t samples = std::uint64_t(c.stored_across) * 8 * std::uint64_t(c.stored_down) * 8;
        if (samples > kMaxPlaneSamples) return error_at(0, "JPEG component plane exceeds the image limit");
    }
    const std::uint64_t pixels = std::uint64_t(frame.width) * frame.height;
    if (pixels >= 0x40000000 || pixels > kMaxDecodedPixels) return error_at(0, "JPEG output exceeds the image limit");
    return {};
}

// Takes the length explicitly so that the text may contain a zero byte, as the JFIF tag does.
bool starts_with(Bytes p, const char* text, std::size_t n) {
    return p.size() >= n && std::memcmp(p.data(), text, n) == 0;
}

// Whether every scanned component's quantisation table still holds what its scan was transformed with.
bool scan_tables_unchanged(const JpegDecoder& d) {
    for (const JpegComponent& c : d.frame->components) {
        // Components without a scan have no recorded table to compare, so they are passed over.
        if (c.in_sequential_scan && d.quant_tables[std::size_t(c.tq)].values != c.scan_quant) return false;
    }
    return true;
}

// The marker walk shared by decoding and the structure check (`structure_only`: nothing is decoded, and the
// result holds the image's facts with no pixels).
core::Result<JpegImage, JpegError> decode(Bytes input, JpegOutput output, bool transform_while_decoding,
                                          bool structure_only = false) {
    if (input.size() < 2 || input[0] != 0xFF || input[1] != 0xD8) return error_at(0, "missing SOI marker");
    JpegDecoder d;
    d.input = input;
    d.output = output;
    d.kernels = &jpeg_kernels();
    d.structure_only = structure_only;
    // The structure check takes priority, as it has no storage to transform into.
    d.transform_while_decoding = transform_while_decoding && !structure_only;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= input.size()) return error_at(pos, "JPEG omits EOI marker");
        // Kept at the first FF so that errors point to the start of the marker even when fill
        // bytes follow.
        const std::size_t marker = pos;
        if (input[pos] != 0xFF) return error_at(pos, "expected JPEG marker prefix");
        while (pos < input.size() && input[pos] == 0xFF) ++pos;
        if (pos >= input.size()) return error_at(input.size(), "truncated JPEG marker");
        const std::uint8_t code = input[pos];
        if (code == 0x00) return error_at(pos, "stuffed byte outside entropy data");
        ++pos;  // position after the code
        // Settles the codes that end the walk or carry no length field. The others go on to the
        // segment reader below.
        switch (code) {
            case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE:
            case 0xCF:
                return error_at(marker, "unsupported lossless, differential, or arithmetic JPEG frame");
            case 0xD8:
                return error_at(marker, "duplicate SOI marker");
            case 0xD9:
                if (!d.scan_seen) return error_at(marker, "JPEG contains no image scan");
                // EOI must be the last thing in the input.
                if (pos != input.size()) return error_at(marker, "trailing bytes after JPEG EOI");
                if (d.structure_only) {
                    QW_TRY(check_reconstructible(d));
                    JpegImage facts;
                    facts.width = d.frame->width;
                    facts.height = d.frame->height;
                    facts.adobe_transform = d.adobe_transform;
                    facts.components = std::uint8_t(d.frame->components.size());
                    return facts;
                }
                // Samples were already computed with a table that has since been redefined, so the
                // file is decoded again from the start with coefficients kept. The flag is false
                // in that second run, so it cannot restart again.
                if (d.transform_while_decoding && !scan_tables_unchanged(d)) return decode(input, output, false);
                return reconstruct_jpeg_image(d);
            case 0x01: case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
                return error_at(marker, "misplaced standalone JPEG marker");
            default:
                break;
        }
        QW_TRY_ASSIGN(const Segment segment, read_jpeg_segment_length(input, pos, marker));
        const Bytes p = segment.payload;
        // Moves past the segment before it is interpreted; for a scan header this is where the
        // entropy-coded data starts.
        pos = segment.next;
        switch (code) {
            case 0xC0: case 0xC1: case 0xC2:
                QW_TRY(read_frame_header(d, p, marker, code == 0xC2));
                break;
            case 0xC4:
                QW_TRY(read_huffman_tables(d, p, marker));
                break;
            case 0xDB:
                QW_TRY(read_quant_tables(d, p, marker));
                break;
            case 0xDD:
                if (p.size() != 2) return error_at(marker, "invalid DRI segment length");
                // Zero turns restarts off; skip_jpeg_scan then rejects any restart marker.
                d.restart_interval = std::uint16_t(p[0] << 8 | p[1]);
                break;
            case 0xE0:
                if (p.size() > 4 && starts_with(p, "JFIF\0", 5)) d.jfif = true;
                break;
            case 0xEE:
                // The transform code is the twelfth payload byte, hence the length test.
                if (p.size() >= 12 && starts_with(p, "Adobe", 5)) d.adobe_transform = p[11];
                break;
            case 0xDA: {
                QW_TRY_ASSIGN(const JpegScan scan, read_scan_header(d, p, marker));
                if (d.transform_while_decoding) {
                    for (int i = 0; i < scan.count; ++i) {
                        JpegComponent& c = d.frame->components[std::size_t(scan.component[std::size_t(i)])];
                        const JpegQuantTable& q = d.quant_tables[std::size_t(c.tq)];
                        // The table may still be defined later in the file, so this is no error
                        // yet: decoding starts over in the mode that needs tables only at the end.
                        if (!q.defined) return decode(input, output, false);
                        // Snapshot of the table used for this scan, compared with the final tables
                        // at EOI.
                        c.scan_quant = q.values;
                        c.in_interleaved_scan = scan.count > 1;
                    }
                }
                if (d.structure_only) {
                    // Either branch leaves `pos` at the marker that ended the scan data, where the
                    // walk resumes.
                    QW_TRY_ASSIGN(pos, skip_jpeg_scan(d, scan, pos));
                } else {
                    QW_TRY_ASSIGN(pos, decode_jpeg_scan(d, scan, pos));
                }
                d.scan_seen = true;
                break;
            }
            default:
                break;  // application data, comments and other segments are skipped
        }
    }
}

}  // namespace

// Starts in the transforming mode; `decode` switches to stored coefficients by itself when that
// mode does not fit the file.
core::Result<JpegImage, JpegError> decode_jpeg(Bytes input) { return decode(input, JpegOutput::Rgba, true); }

core::Result<JpegImage, JpegError> decode_jpeg_samples(Bytes input) {
    return decode(input, JpegOutput::ComponentSamples, true);
}

// Runs the same marker and header checks as decoding but only steps over the entropy-coded data,
// so errors inside the coded blocks are not detected. The result has dimensions and component
// facts without pixels.
core::Result<JpegImage, JpegError> check_jpeg_structure(Bytes input) {
    return decode(input, JpegOutput::Rgba, false, true);
}

// Rounds the start up and the end down to 2 MiB, so the advice touches only memory inside the
// given range. For 5 MiB at 0x300000 it covers 0x400000 to 0x800000. A range without a full
// aligned 2 MiB stretch is left alone.
void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    // A refusal (no huge pages configured, an old kernel) leaves ordinary pages, which is what the hint is for.
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace quirewell::jpeg
