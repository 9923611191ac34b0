#pragma once

// Stream filters of read PDF files: Flate, LZW, ASCII85, ASCIIHex, RunLength and Crypt (a pass-through; the reader
// never decrypts), with the TIFF and PNG predictors after Flate and LZW. Every stage is capped at
// kMaxFilterOutput bytes, so a small hostile stream cannot expand without limit. Image codecs (DCT, JPX, JBIG2,
// CCITT) are not decoded here and fail as unsupported filters.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf_reader/pdf_object.h"

namespace quirewell::pdf_reader {

using Bytes = std::vector<std::uint8_t>;

// The stream's data with every filter of its Filter entry undone, in order, each with its own DecodeParms
// dictionary (a DecodeParms array gives element i to filter i; a lone dictionary belongs to the first filter).
// The stream is not changed. Fails with UnsupportedFilter for an unknown name, NotA "a name" for a non-name in a
// Filter array, and Stream for decoding failures and the size cap.
PdfResult<Bytes> decode_stream_filters(const PdfStream& stream);

// What is left of a stream whose Flate data is damaged: the output decoded before the first error, and that
// error (nothing for a sound stream).
struct SalvagedBytes {
    Bytes data;
    std::optional<PdfError> damage;
};
// As decode_stream_filters, except that a Flate stage that fails part-way keeps the output it decoded before the
// error (and the filters after it run on that), the way other readers keep what a damaged stream still holds.
// Every other failure fails as there.
PdfResult<SalvagedBytes> decode_stream_filters_salvaging(const PdfStream& stream);

// The single decoders, each bounded by kMaxFilterOutput. Flate and LZW leave the predictor to the caller.
PdfResult<Bytes> decode_flate(std::span<const std::uint8_t> data);
PdfResult<Bytes> decode_lzw(std::span<const std::uint8_t> data, bool early_change);
PdfResult<Bytes> decode_ascii85(std::span<const std::uint8_t> data);
PdfResult<Bytes> decode_ascii_hex(std::span<const std::uint8_t> data);
PdfResult<Bytes> decode_run_length(std::span<const std::uint8_t> data);

// Undoes the predictor of `params` (Predictor, Colors, BitsPerComponent, Columns): TIFF predictor 2 and the PNG
// row filters (10 to 15). The data comes back unchanged without parameters, without Predictor, or with a
// Predictor below 2. Fails with Stream.
PdfResult<Bytes> apply_stream_predictor(Bytes data, const PdfDictionary* params);

// The text of a PDF text string: UTF-16BE or UTF-16LE after their byte-order marks, UTF-8 after its mark, else
// PDFDocEncoding byte by byte (undefined codes become U+FFFD). Fails with NotA "a string" for other kinds and
// Parse for malformed Unicode.
PdfResult<std::string> decode_pdf_text_string(const PdfObject& object);

}  // namespace quirewell::pdf_reader
