/*
 * Undoes the filters of a PDF stream and turns PDF text strings into UTF-8. For a stream,
 * decode_filters collects the filter names with their parameter dictionaries, then feeds the
 * output of each stage into the next; Flate and LZW output also passes through
 * apply_stream_predictor, which hands it to the TIFF or the PNG routine. The strict and the
 * salvaging entry points share that loop and differ only in what a failing Flate stage does. Text
 * strings take a separate path, where a leading byte-order mark selects the decoder and
 * kPdfDocEncoding serves the rest. Failures travel back as PdfError values, and no state is kept
 * between calls.
 */
#include "pdf_reader/filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/utf8.h"
#include "flate/inflate.h"
#include "pdf_reader/limits.h"
#include "pdf_reader/pdf_lexer.h"

namespace quirewell::pdf_reader {

namespace {

// Bytes that the ASCII85 and ASCIIHex decoders skip wherever they stand, even between the digits
// of one group.
bool is_filter_whitespace(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

enum class Filter { Flate, Lzw, Ascii85, AsciiHex, RunLength, Crypt };

// Matches the full and the short names exactly, case included. A PDF name may hold arbitrary
// bytes, so an unknown one goes through utf8_lossy before it enters the error.
PdfResult<Filter> filter_by_name(const std::string& name) {
    if (name == "FlateDecode" || name == "Fl") return Filter::Flate;
    if (name == "LZWDecode" || name == "LZW") return Filter::Lzw;
    if (name == "ASCII85Decode" || name == "A85") return Filter::Ascii85;
    if (name == "ASCIIHexDecode" || name == "AHx") return Filter::AsciiHex;
    if (name == "RunLengthDecode" || name == "RL") return Filter::RunLength;
    if (name == "Crypt") return Filter::Crypt;
    return PdfError::unsupported_filter(core::utf8_lossy(name));
}

// Colors, BitsPerComponent and Columns: absent, not an integer or out of range give the default; 0 gives 1.
std::uint32_t predictor_param(const PdfDictionary& params, std::string_view key, std::uint32_t fallback) {
    const PdfObject* value = params.get(key);
    if (value == nullptr) return fallback;
    const std::int64_t* i = value->if_integer();
    if (i == nullptr || *i < 0 || *i > std::int64_t{UINT32_MAX}) return fallback;
    // With no parameter ever 0, the row size computed in apply_stream_predictor is at least one
    // byte.
    return *i == 0 ? 1 : std::uint32_t(*i);
}

// Each stored sample is the difference from the same colour component one pixel to the left. Rows
// are restored in place and independently, strictly left to right, because each sum needs the
// neighbour already restored.
PdfResult<Bytes> tiff_predictor(Bytes data, std::uint32_t colors, std::uint32_t bits, std::uint32_t samples_per_row,
                                std::size_t row_bytes) {
    // The zero test must come first, as it guards the modulo. Data that ends inside a row is
    // rejected, so the loops below can index a whole row freely.
    if (row_bytes == 0 || data.size() % row_bytes != 0) return PdfError::stream("invalid TIFF predictor rows");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return PdfError::stream("unsupported TIFF predictor bit depth " + std::to_string(bits));
    for (std::size_t row = 0; row < data.size(); row += row_bytes) {
        std::uint8_t* r = data.data() + row;
        if (bits == 8) {
            // The first pixel has no left neighbour and stays as stored. Sums wrap at 256: with
            // one colour, 10, 5, 250 becomes 10, 15, 9.
            for (std::size_t i = colors; i < samples_per_row; ++i) r[i] = std::uint8_t(r[i] + r[i - colors]);
        } else if (bits == 16) {
            for (std::size_t j = 0; j + colors < samples_per_row; ++j) {
                const std::size_t a = 2 * j, b = 2 * (j + colors);
                // Samples are big-endian and added as whole 16-bit values, so that a carry out of
                // the low byte reaches the high byte; a carry beyond 16 bits is dropped by the two
                // stores.
                const unsigned sum = ((unsigned(r[b]) << 8) | r[b + 1]) + ((unsigned(r[a]) << 8) | r[a + 1]);
                r[b] = std::uint8_t(sum >> 8);
                r[b + 1] = std::uint8_t(sum);
            }
        } else {
            const unsigned mask = (1u << bits) - 1;
            // Samples are packed from the high bit down. With 2 bits, sample 5 starts at bit 10,
            // which is byte 1 with a shift of 8 - 2 - 2 = 4. The depths 1, 2 and 4 divide 8, so no
            // sample crosses a byte.
            auto get = [&](std::size_t index) {
                const std::size_t bit = index * bits;
                return (r[bit / 8] >> (8 - bits - bit % 8)) & mask;
            };
            auto put = [&](std::size_t index, unsigned value) {
                const std::size_t bit = index * bits;
                const unsigned shift = 8 - bits - unsigned(bit % 8);
                r[bit / 8] = std::uint8_t((r[bit / 8] & ~(mask << shift)) | ((value & mask) << shift));
            };
            // put masks the sum to the sample width, which gives the wrap-around, and leaves the
            // other samples of the byte and the padding at the row's end untouched.
            for (std::size_t j = 0; j + colors < samples_per_row; ++j) put(j + colors, get(j + colors) + get(j));
        }
    }
    return data;
}

// Every stored row starts with a type byte that the output drops: 8 bytes with row_bytes 3 are two
// stored rows of 4 and give 6 bytes. Empty data has no rows and gives empty output.
PdfResult<Bytes> png_predictor(const Bytes& data, std::size_t row_bytes, std::size_t bpp) {
    const std::size_t stored_row = row_bytes + 1;
    if (data.size() % stored_row != 0) return PdfError::stream("invalid PNG predictor rows");
    const std::size_t rows = data.size() / stored_row;
    if (rows != 0 && row_bytes > SIZE_MAX / rows) return PdfError::stream("PNG predictor output overflow");
    Bytes out(rows * row_bytes);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint8_t* in = data.data() + row * stored_row;
        const std::uint8_t type = in[0];
        ++in;
        std::uint8_t* cur = out.data() + row * row_bytes;
        // Points into the output, not the input, because predictions use the restored bytes of the
        // row above; rows must therefore be decoded from the top down.
        const std::uint8_t* prev = row == 0 ? nullptr : cur - row_bytes;
        if (type > 4) return PdfError::stream("invalid PNG predictor filter");
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // a is the byte one pixel to the left, b the byte above and c the byte above a.
            // Neighbours outside the image count as 0, which covers the first row and the first
            // pixel of each row.
            const unsigned a = i >= bpp ? cur[i - bpp] : 0;
            const unsigned b = prev ? prev[i] : 0;
            const unsigned c = (prev && i >= bpp) ? prev[i - bpp] : 0;
            unsigned predicted = 0;
            switch (type) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                // The sum is taken in unsigned, not in a byte, so 200 and 100 average to 150 with
                // no wrap-around.
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    // The Paeth choice takes the neighbour closest to a + b - c, which can be
                    // negative, hence int. For a = 10, b = 20, c = 12, p is 18 and the distances
                    // are 8, 2 and 6, so b is chosen. Ties must prefer a, then b, then c, or the
                    // output differs from what the encoder predicted.
                    const int p = int(a) + int(b) - int(c);
                    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
                    predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
            }
            cur[i] = std::uint8_t(in[i] + predicted);
        }
    }
    return out;
}

// Only an integer EarlyChange of 0 turns early change off; a missing dictionary, a missing key or
// a value of another kind leaves it on.
bool lzw_early_change(const PdfDictionary* params) {
    if (params == nullptr) return true;
    const PdfObject* value = params->get("EarlyChange");
    if (value == nullptr) return true;
    const std::int64_t* i = value->if_integer();
    return i == nullptr || *i != 0;
}

// Maps a PDFDocEncoding byte to its code point, built at compile time. An entry left at 0 means
// the byte has no character: the 31 values from 0x80 end at 0x9E, so 0x9F stays 0, as does 0xAD,
// which the last two loops step around.
constexpr std::array<std::uint16_t, 256> kPdfDocEncoding = [] {
    std::array<std::uint16_t, 256> t{};
    const std::uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) t[0x18 + i] = low[i];
    for (int i = 0x20; i <= 0x7E; ++i) t[i] = std::uint16_t(i);
    const std::uint16_t high[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
    for (int i = 0; i < 31; ++i) t[0x80 + i] = high[i];
    t[0xA0] = 0x20AC;
    for (int i = 0xA1; i <= 0xAC; ++i) t[i] = std::uint16_t(i);
    for (int i = 0xAE; i <= 0xFF; ++i) t[i] = std::uint16_t(i);
    return t;
}();

// Expects the byte-order mark to be removed already. A surrogate without its partner, in either
// order, fails with the caller's message.
PdfResult<std::string> decode_utf16(std::string_view bytes, bool big_endian, std::string_view failure) {
    std::string out;
    // Rounds down, so a single byte left over at the end is not read.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        const auto hi = std::uint8_t(bytes[2 * k + (big_endian ? 0 : 1)]);
        const auto lo = std::uint8_t(bytes[2 * k + (big_endian ? 1 : 0)]);
        return std::uint32_t(hi) << 8 | lo;
    };
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 >= units) return PdfError::parse(std::string(failure));
            const std::uint32_t v = unit(k + 1);
            if (v < 0xDC00 || v > 0xDFFF) return PdfError::parse(std::string(failure));
            // Joins the ten payload bits of each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of k below keeps the low half from being taken for a lone
            // surrogate.
            core::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
            ++k;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return PdfError::parse(std::string(failure));
        } else {
            core::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

// The cap is passed to the inflater itself, and its failure is rewrapped as a Stream error with
// the same message.
PdfResult<Bytes> decode_flate(std::span<const std::uint8_t> data) {
    auto out = flate::zlib_inflate(data, kMaxFilterOutput);
    if (!out.ok()) return PdfError::stream(out.error().message());
    return std::move(out).value();
}

PdfResult<Bytes> decode_lzw(std::span<const std::uint8_t> data, bool early_change) {
    // The table keeps each string as (prefix code, last byte, length), so adding an entry is O(1); a string is
    // written by walking its prefixes back from the end.
    struct Entry {
        std::uint16_t prefix;
        std::uint8_t byte;
        // First byte of the whole string, stored so that a new entry gets its last byte without
        // walking the prefixes.
        std::uint8_t first;
        std::uint32_t length;
    };
    std::vector<Entry> table(kLzwTableSize);
    for (unsigned i = 0; i < 256; ++i) table[i] = Entry{0, std::uint8_t(i), std::uint8_t(i), 1};
    // Codes 256 (clear) and 257 (end) are reserved, so new strings start at 258. This is also the
    // state after a clear, so a stream need not begin with one.
    std::size_t size = 258;
    unsigned width = 9;
    // The code written last, or -1 at the start and after a clear, when there is no string to
    // extend yet.
    int previous = -1;
    Bytes out;
    std::size_t bit_pos = 0;
    const std::size_t total_bits = data.size() * 8;

    auto append_entry = [&](unsigned code) {
        const std::size_t length = table[code].length;
        const std::size_t start = out.size();
        out.resize(start + length);
        unsigned c = code;
        // Counts down by length because the prefix cannot mark the end: a one-byte entry holds
        // prefix 0, which is itself a valid code.
        for (std::size_t k = length; k-- > 0;) {
            out[start + k] = table[c].byte;
            c = table[c].prefix;
        }
    };

    while (true) {
        if (out.size() >= kMaxFilterOutput) break;
        // bit_pos never passes total_bits, so the subtraction cannot wrap. Leftover bits too few
        // for a code are taken as padding, and a stream without an end code is accepted.
        if (total_bits - bit_pos < width) break;
        unsigned code = 0;
        for (unsigned k = 0; k < width; ++k, ++bit_pos)
            code = (code << 1) | ((data[bit_pos / 8] >> (7 - bit_pos % 8)) & 1u);
        if (code == 256) {
            size = 258;
            width = 9;
            previous = -1;
            continue;
        }
        if (code == 257) break;
        std::uint8_t first = 0;
        std::size_t length = 0;
        if (code < size) {
            first = table[code].first;
            length = table[code].length;
        } else if (code == size) {
            if (previous < 0) return PdfError::stream("invalid initial LZW code");
            first = table[previous].first;
            length = std::size_t(table[previous].length) + 1;
        } else {
            return PdfError::stream("invalid LZW code");
        }
        // Testing length first keeps kMaxFilterOutput - length from wrapping, and both tests
        // precede the write, so nothing beyond the cap is allocated.
        if (length > kMaxFilterOutput || out.size() > kMaxFilterOutput - length)
            return PdfError::stream("LZW output exceeds safety limit");
        if (code < size) {
            append_entry(code);
        } else {
            append_entry(unsigned(previous));
            out.push_back(first);
        }
        // The first code after a clear adds nothing. Once the table is full, decoding goes on with
        // the existing entries until a clear code resets it.
        if (previous >= 0 && size < kLzwTableSize) {
            table[size] = Entry{std::uint16_t(previous), first, table[previous].first, table[previous].length + 1};
            ++size;
            const std::size_t added = size - 1;
            // At width 9, early change widens after entry 510 is added and the other mode after
            // entry 511. A switch one entry off would misread every later code. The width stays at
            // 12 once reached.
            const std::size_t edge = (std::size_t{1} << width) - (early_change ? 2 : 1);
            if (added == edge && width < 12) ++width;
        }
        previous = int(code);
    }
    return out;
}

PdfResult<Bytes> decode_ascii85(std::span<const std::uint8_t> data) {
    Bytes out;
    std::uint32_t digits[5];
    int count = 0;
    // Turns n digits into bytes: five give four, and a short tail of n gives n - 1. The caller
    // resets count.
    auto emit_group = [&](int n) -> PdfResult<void> {
        std::uint64_t value = 0;
        // Missing digits are filled with 84, the highest, so that truncation yields the right
        // bytes: "5l" is 20 and 75, the padded value is 1090685999, and its top byte is 65, "A".
        // The sum needs 64 bits because five digits can exceed 32.
        for (int k = 0; k < 5; ++k) value = value * 85 + (k < n ? digits[k] : 84);
        if (value > UINT32_MAX) return PdfError::stream("ASCII85 group overflow");
        const std::size_t bytes = n == 5 ? 4 : std::size_t(n - 1);
        if (out.size() + bytes > kMaxFilterOutput) return PdfError::stream("ASCII85 output exceeds safety limit");
        for (std::size_t k = 0; k < bytes; ++k) out.push_back(std::uint8_t(value >> (24 - 8 * k)));
        return {};
    };
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t b = data[i];
        if (is_filter_whitespace(b)) {
            ++i;
            continue;
        }
        if (b == '<' && i + 1 < data.size() && data[i + 1] == '~') {
            i += 2;
            continue;
        }
        if (b == '~') {
            if (i + 1 < data.size() && data[i + 1] == '>') break;
            return PdfError::stream("invalid ASCII85 digit");
        }
        if (b == 'z') {
            // z stands for four zero bytes as a whole group, so it is valid only between groups.
            if (count != 0) return PdfError::stream("ASCII85 z inside a group");
            if (out.size() + 4 > kMaxFilterOutput) return PdfError::stream("ASCII85 output exceeds safety limit");
            out.insert(out.end(), 4, 0);
            ++i;
            continue;
        }
        if (b < '!' || b > 'u') return PdfError::stream("invalid ASCII85 digit");
        digits[count++] = b - '!';
        if (count == 5) {
            auto r = emit_group(5);
            if (!r.ok()) return std::move(r).error();
            count = 0;
        }
        ++i;
    }
    // One digit carries less than a byte, so a tail needs at least two.
    if (count == 1) return PdfError::stream("invalid one-digit ASCII85 tail");
    if (count > 1) {
        auto r = emit_group(count);
        if (!r.ok()) return std::move(r).error();
    }
    return out;
}

PdfResult<Bytes> decode_ascii_hex(std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(data.size() / 2 + 1);
    int high = -1;
    for (const std::uint8_t b : data) {
        if (is_filter_whitespace(b)) continue;
        if (b == '>') break;
        const int v = pdf_hex_digit(b);
        if (v < 0) return PdfError::stream("invalid ASCIIHex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(std::uint8_t(high * 16 + v));
            high = -1;
        }
    }
    // An unpaired last digit is the high half of a byte whose low half is 0: "7>" gives 0x70.
    if (high >= 0) out.push_back(std::uint8_t(high * 16));
    return out;
}

// A length byte below 128 copies the next n + 1 bytes, one above 128 repeats the next byte 257 - n
// times, and 128 ends the data. So 2 a b c 254 x 128 gives "abcxxx". Input that ends between runs
// without 128 is accepted.
PdfResult<Bytes> decode_run_length(std::span<const std::uint8_t> data) {
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t n = data[i++];
        if (n == 128) break;
        if (n < 128) {
            const std::size_t count = std::size_t(n) + 1;
            // Compares with what remains, so the iterators below cannot pass the end of the input.
            if (data.size() - i < count) return PdfError::stream("truncated RunLength literal");
            out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + count));
            i += count;
        } else {
            if (i >= data.size()) return PdfError::stream("truncated RunLength repeat");
            out.insert(out.end(), std::size_t(257 - n), data[i++]);
        }
        // Tested after the append, which is enough because one run adds at most 128 bytes.
        if (out.size() > kMaxFilterOutput) return PdfError::stream("RunLength output exceeds safety limit");
    }
    return out;
}

PdfResult<Bytes> apply_stream_predictor(Bytes data, const PdfDictionary* params) {
    if (params == nullptr) return data;
    const PdfObject* predictor_value = params->get("Predictor");
    if (predictor_value == nullptr) return data;
    const std::int64_t* predictor = predictor_value->if_integer();
    if (predictor == nullptr || *predictor < 2) return data;

    const std::uint32_t colors = predictor_param(*params, "Colors", 1);
    const std::uint32_t bits = predictor_param(*params, "BitsPerComponent", 8);
    const std::uint32_t columns = predictor_param(*params, "Columns", 1);
    // Widened to 64 bits before multiplying, as are the products below, so the range checks see
    // the true values. Three colours, 8 bits and 5 columns give 15 samples, 120 bits, 15 bytes per
    // row and 3 bytes per pixel.
    const std::uint64_t samples_per_row = std::uint64_t(colors) * columns;
    if (samples_per_row > UINT32_MAX) return PdfError::stream("predictor row overflow");
    const std::uint64_t bits_per_row = samples_per_row * bits;
    // The largest value let through is 4294967288, and adding the 7 for rounding up then still
    // fits 32 bits.
    if (bits_per_row >= 4294967289ull) return PdfError::stream("predictor row overflow");
    const std::uint64_t bits_per_pixel = std::uint64_t(colors) * bits;
    if (bits_per_pixel > UINT32_MAX) return PdfError::stream("predictor pixel overflow");
    const std::size_t row_bytes = std::size_t((bits_per_row + 7) / 8);
    const std::size_t bytes_per_pixel = std::max<std::size_t>(1, std::size_t((bits_per_pixel + 7) / 8));

    if (*predictor == 2) return tiff_predictor(std::move(data), colors, bits, std::uint32_t(samples_per_row), row_bytes);
    // Which of 10 to 15 is given makes no difference, since each row names its own filter type.
    // Values 3 to 9 and above 15 fail.
    if (*predictor >= 10 && *predictor <= 15) return png_predictor(data, row_bytes, bytes_per_pixel);
    return PdfError::stream("unsupported predictor " + std::to_string(*predictor));
}

namespace {

// A Flate stage of a damaged stream: the output decoded before the first error, which is recorded in `damage`.
// The output is bounded by kMaxFilterOutput as the strict decoder's.
class CollectingSink final : public flate::InflateSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { out.insert(out.end(), bytes.begin(), bytes.end()); }
    // Held outside the inflater, so the bytes written before an error outlive it.
    Bytes out;
};

// Always returns a value; a failure shows only in damage, which is left untouched on success.
PdfResult<Bytes> decode_flate_keeping_prefix(std::span<const std::uint8_t> data, std::optional<PdfError>& damage) {
    CollectingSink sink;
    auto done = flate::zlib_inflate_to(data, kMaxFilterOutput, sink);
    if (!done.ok()) damage = PdfError::stream(done.error().message());
    return std::move(sink.out);
}

// Every filter of the stream undone. With `damage`, a Flate stage that fails keeps what it decoded before the
// error and the error goes to `damage` (the first one only); without, every failure fails.
PdfResult<Bytes> decode_filters(const PdfStream& stream, std::optional<PdfError>* damage) {
    std::vector<std::string> names;
    if (const PdfObject* filter = stream.dict.get("Filter")) {
        if (const PdfName* name = filter->if_name()) {
            names.push_back(name->bytes);
        } else if (const PdfArray* array = filter->if_array()) {
            for (const PdfObject& element : *array) {
                const PdfName* name = element.if_name();
                if (name == nullptr) return PdfError::not_a(not_a::kName);
                names.push_back(name->bytes);
            }
        } else {
            return PdfError::stream("invalid Filter entry");
        }
    }
    // One slot per filter; null means no parameters, and the decoders then use their defaults.
    std::vector<const PdfDictionary*> params(names.size(), nullptr);
    if (const PdfObject* parms = stream.dict.get("DecodeParms")) {
        if (const PdfArray* array = parms->if_array()) {
            // Bounded by both lengths, so surplus elements are ignored. An element that is no
            // dictionary, such as null, leaves its filter without parameters.
            for (std::size_t i = 0; i < names.size() && i < array->size(); ++i) params[i] = (*array)[i].if_dictionary();
        } else if (const PdfDictionary* dict = parms->if_dictionary()) {
            // DecodeParms may be present without any filter, and then there is no slot 0 to fill.
            if (!params.empty()) params[0] = dict;
        }
    }

    Bytes data = stream.data;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto filter = filter_by_name(names[i]);
        if (!filter.ok()) return std::move(filter).error();
        PdfResult<Bytes> next = Bytes{};
        switch (filter.value()) {
            case Filter::Flate: {
                std::optional<PdfError> stage_damage;
                auto inflated = damage == nullptr ? decode_flate(data) : decode_flate_keeping_prefix(data, stage_damage);
                // stage_damage can be set only when damage is non-null, which makes the
                // dereference valid. Later errors do not replace the first.
                if (stage_damage && !*damage) *damage = std::move(stage_damage);
                if (!inflated.ok()) return std::move(inflated).error();
                next = apply_stream_predictor(std::move(inflated).value(), params[i]);
                break;
            }
            case Filter::Lzw: {
                auto expanded = decode_lzw(data, lzw_early_change(params[i]));
                if (!expanded.ok()) return std::move(expanded).error();
                next = apply_stream_predictor(std::move(expanded).value(), params[i]);
                break;
            }
            case Filter::Ascii85: next = decode_ascii85(data); break;
            case Filter::AsciiHex: next = decode_ascii_hex(data); break;
            case Filter::RunLength: next = decode_run_length(data); break;
            // Moving out of data is fine because it is assigned again before it is next read.
            case Filter::Crypt: next = std::move(data); break;
        }
        if (!next.ok()) return std::move(next).error();
        data = std::move(next).value();
        // Crypt passes its input on uncounted, so the cap is also tested here, after each stage.
        if (data.size() > kMaxFilterOutput) return PdfError::stream("decoded stream exceeds safety limit");
    }
    return data;
}

}  // namespace

PdfResult<Bytes> decode_stream_filters(const PdfStream& stream) { return decode_filters(stream, nullptr); }

PdfResult<SalvagedBytes> decode_stream_filters_salvaging(const PdfStream& stream) {
    SalvagedBytes out;
    // The loop writes a Flate error straight into out.damage. If another failure ends it, only
    // that failure is returned and the recorded damage is dropped.
    auto decoded = decode_filters(stream, &out.damage);
    if (!decoded.ok()) return std::move(decoded).error();
    out.data = std::move(decoded).value();
    return out;
}

PdfResult<std::string> decode_pdf_text_string(const PdfObject& object) {
    const PdfString* string = object.if_string();
    if (string == nullptr) return PdfError::not_a(not_a::kString);
    const std::string_view b = string->bytes;
    if (b.size() >= 2 && std::uint8_t(b[0]) == 0xFE && std::uint8_t(b[1]) == 0xFF)
        return decode_utf16(b.substr(2), true, "invalid UTF-16BE PDF string");
    if (b.size() >= 2 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xFE)
        return decode_utf16(b.substr(2), false, "invalid UTF-16LE PDF string");
    if (b.size() >= 3 && std::uint8_t(b[0]) == 0xEF && std::uint8_t(b[1]) == 0xBB && std::uint8_t(b[2]) == 0xBF) {
        const std::string_view rest = b.substr(3);
        if (!core::is_valid_utf8(rest)) return PdfError::parse("invalid UTF-8 PDF string");
        return std::string(rest);
    }
    std::string out;
    for (const char c : b) {
        // char may be signed, so without the cast a byte of 0x80 or more could become a negative
        // index.
        const std::uint16_t cp = kPdfDocEncoding[std::uint8_t(c)];
        core::append_utf8(out, cp == 0 ? 0xFFFD : cp);
    }
    return out;
}

}  // namespace quirewell::pdf_reader
