/*
 * Turns a PDF image stream into a PNG or JPEG file in memory, with its soft mask and Decode array
 * applied. pdf_image_file directs the work: it reads the filter list and an ImageLayout from the
 * dictionary, then either passes an embedded file through unchanged or decodes the data to RGBA.
 * samples_to_rgba handles raw samples and jpeg_to_rgba handles JPEG data. A soft mask takes the
 * same two routes in decode_pdf_smask and is reduced to one alpha byte per pixel. Sizes are
 * checked against kMaxPdfImagePixels in read_layout before pixel buffers are allocated, and the
 * later steps rely on that.
 */
#include "pdf_raster/image_uri.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "image/png_writer.h"
#include "jpeg/jpeg_decoder.h"
#include "pdf_raster/raster_objects.h"
#include "pdf_raster/resources.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfDictionary;
using pdf_reader::PdfObject;
using pdf_reader::PdfStream;
using Bytes = std::vector<std::uint8_t>;

// Data shorter than the signature is a mismatch and is not read past its end.
bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}
bool is_png(std::span<const std::uint8_t> b) { return starts_with(b, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}); }
bool is_jpeg(std::span<const std::uint8_t> b) { return starts_with(b, {0xFF, 0xD8}); }

// Gives nullptr both for an absent key and for a reference that resolves to nothing, so callers
// treat the two alike.
const PdfObject* image_member(const pdf_reader::PdfDocument& document, const PdfDictionary& dict, std::string_view key) {
    const PdfObject* value = dict.get(key);
    return value == nullptr ? nullptr : resolve_pdf_reference_or_none(document, *value);
}

// The filter names of the stream; nothing for an unusable Filter entry, an empty list for none.
std::optional<std::vector<std::string>> filter_names(const pdf_reader::PdfDocument& document, const PdfDictionary& dict) {
    const PdfObject* filter = image_member(document, dict, "Filter");
    std::vector<std::string> names;
    // An explicit null object counts as no filter, the same as a missing entry.
    if (filter == nullptr || filter->is_null()) return names;
    if (const auto* name = filter->if_name()) {
        names.push_back(name->bytes);
        return names;
    }
    const auto* array = filter->if_array();
    if (array == nullptr) return std::nullopt;
    for (const PdfObject& element : *array) {
        const PdfObject* resolved = resolve_pdf_reference_or_none(document, element);
        // One unusable element spoils the whole list: a name's position here serves as a count of
        // filters to run, so no element may be skipped.
        if (resolved == nullptr || resolved->if_name() == nullptr) return std::nullopt;
        names.push_back(resolved->if_name()->bytes);
    }
    return names;
}

// The stream's data through the first `count` of its filters (with their parameters).
std::optional<Bytes> decode_first_filters(const PdfStream& stream, std::size_t count) {
    // The count is an index into the filter_names list, so it cannot exceed the number of filters.
    // Zero asks for the data as stored.
    if (count == 0) return stream.data;
    PdfStream copy;
    copy.data = stream.data;
    const PdfObject* filter = stream.dict.get("Filter");
    const PdfObject* parms = stream.dict.get("DecodeParms");
    if (filter != nullptr && filter->if_array() != nullptr) {
        const auto& all = *filter->if_array();
        // For the filters [FlateDecode DCTDecode] and a count of 1, only FlateDecode is kept, and
        // the result is the JPEG file itself.
        copy.dict.set("Filter", PdfObject(pdf_reader::PdfArray(all.begin(), all.begin() + std::ptrdiff_t(count))));
        if (parms != nullptr && parms->if_array() != nullptr) {
            const auto& p = *parms->if_array();
            // Parameters pair with filters by position, so their list is cut at the same place; it
            // may be shorter than the filter list.
            const std::size_t n = std::min(count, p.size());
            copy.dict.set("DecodeParms", PdfObject(pdf_reader::PdfArray(p.begin(), p.begin() + std::ptrdiff_t(n))));
        }
    } else if (filter != nullptr) {
        copy.dict.set("Filter", *filter);
        if (parms != nullptr) copy.dict.set("DecodeParms", *parms);
    }
    auto decoded = pdf_reader::decode_stream_filters(copy);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

// What the pixel code needs to know of an image, filled by read_layout. The defaults stand for
// missing entries: 8 bits per sample and device gray. The number of components is the samples
// stored per pixel, not the channels of the final colour.
struct ImageLayout {
    std::uint32_t width = 0, height = 0;
    std::uint32_t bits = 8;
    PdfColourSpace space = DeviceColourSpace{DeviceFamily::Gray};
    std::size_t components = 1;
    bool stencil = false;
    std::vector<float> decode;  // empty: the default mapping
};

std::size_t space_components(const PdfColourSpace& space) {
    if (const auto* d = std::get_if<DeviceColourSpace>(&space)) return family_components(d->family);
    // Indexed and Separation images store a single sample per pixel, a palette index or a tint.
    return 1;
}

std::optional<std::uint32_t> dimension(const pdf_reader::PdfDocument& document, const PdfDictionary& dict,
                                       std::string_view key) {
    const PdfObject* value = image_member(document, dict, key);
    if (value == nullptr || value->if_integer() == nullptr) return std::nullopt;
    const std::int64_t v = *value->if_integer();
    // Zero is refused as well as overflow, so later code may divide by a side or subtract 1 from
    // it.
    if (v <= 0 || v > std::int64_t(0xFFFFFFFF)) return std::nullopt;
    return std::uint32_t(v);
}

// Width, height, bits, colour space and Decode; nothing for an unusable or oversized image.
std::optional<ImageLayout> read_layout(const pdf_reader::PdfDocument& document, const PdfDictionary& dict,
                                       bool allow_stencil) {
    ImageLayout layout;
    auto w = dimension(document, dict, "Width");
    auto h = dimension(document, dict, "Height");
    // The product is formed in 64 bits: 70000 by 70000 is 4,900,000,000, which would wrap in 32.
    if (!w || !h || std::uint64_t(*w) * *h > kMaxPdfImagePixels) return std::nullopt;
    layout.width = *w, layout.height = *h;
    const PdfObject* mask = image_member(document, dict, "ImageMask");
    layout.stencil = allow_stencil && mask != nullptr && mask->if_boolean() != nullptr && *mask->if_boolean();
    if (const PdfObject* bpc = image_member(document, dict, "BitsPerComponent"); bpc != nullptr) {
        if (auto v = pdf_number(*bpc)) {
            const float r = std::round(*v);
            // Written as a negated range so that NaN is refused too. A value that is not a number
            // at all leaves the default of 8.
            if (!(r >= 1 && r <= 8)) return std::nullopt;
            layout.bits = std::uint32_t(r);
        }
    }
    if (layout.stencil) {
        // A stencil has one bit per pixel whatever BitsPerComponent says, and its ColorSpace entry
        // is not looked at.
        layout.bits = 1;
        layout.components = 1;
    } else {
        if (const PdfObject* cs = image_member(document, dict, "ColorSpace"); cs != nullptr) {
            auto space = parse_pdf_colour_space(document, *cs);
            // A colour space that is present but cannot be parsed refuses the image; only a
            // missing one falls back to gray.
            if (!space) return std::nullopt;
            layout.space = std::move(*space);
        }
        layout.components = space_components(layout.space);
    }
    if (const PdfObject* decode = image_member(document, dict, "Decode"); decode != nullptr) {
        // The component count must be settled before this test, which asks for a low and a high
        // value per component: six numbers for RGB. A shorter array is ignored and the default
        // mapping applies.
        if (auto values = pdf_number_array(*decode); values && values->size() >= 2 * layout.components) {
            layout.decode = std::move(*values);
        }
    }
    return layout;
}

std::size_t row_bytes(const ImageLayout& l) {
    // Rows are padded to whole bytes: 10 one-bit gray pixels take (10 + 7) / 8 = 2 bytes.
    return (std::size_t(l.width) * l.components * l.bits + 7) / 8;
}

// Samples are packed from the high bit down. With 2 bits, index 5 starts at bit 10: byte 1, shift
// 8 - 2 - 2 = 4, mask 3.
std::uint32_t sample_at(std::span<const std::uint8_t> row, std::size_t index, std::uint32_t bits) {
    if (bits == 8) return row[index];
    const std::size_t bit = index * bits;
    const std::uint32_t byte = row[bit / 8];
    const std::uint32_t shift = 8 - bits - std::uint32_t(bit % 8);
    return (byte >> shift) & ((1u << bits) - 1);
}

// Rounds to nearest, with halves going up: 0.5 is 127.5 and becomes 128. Values outside 0 to 1 are
// clamped first.
std::uint8_t unit_byte(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The RGBA pixels of decoded sample rows (each row starting on a byte boundary).
std::optional<Bytes> samples_to_rgba(const ImageLayout& l, std::span<const std::uint8_t> data,
                                     const core::Color& fill) {
    const std::size_t stride = row_bytes(l);
    // Data with fewer full rows than the height is refused, which keeps each subspan below in
    // bounds; surplus bytes are ignored. Dividing avoids a product that could overflow.
    if (data.size() / std::max<std::size_t>(stride, 1) < l.height) return std::nullopt;
    const float max_value = float((1u << l.bits) - 1);
    Bytes out(std::size_t(l.width) * l.height * 4, 0);
    auto mapped = [&](std::uint32_t v, std::size_t component) -> float {  // the decoded value of a sample
        if (l.decode.empty()) return float(v) / max_value;
        const float lo = l.decode[2 * component], hi = l.decode[2 * component + 1];
        // Under Decode [1 0] an 8-bit sample of 51 gives 1 - 51 / 255 = 0.8; without Decode it
        // gives 0.2.
        return lo + float(v) * (hi - lo) / max_value;
    };
    std::uint8_t comps[4];
    for (std::uint32_t y = 0; y < l.height; ++y) {
        const auto row = data.subspan(std::size_t(y) * stride, stride);
        for (std::uint32_t x = 0; x < l.width; ++x) {
            std::uint8_t* px = &out[(std::size_t(y) * l.width + x) * 4];
            const std::size_t base = std::size_t(x) * l.components;
            if (l.stencil) {
                // Sample 0 paints under the default Decode [0 1]; [1 0] paints sample 1.
                const bool paint = mapped(sample_at(row, base, 1), 0) < 0.5f;
                // The fill colour goes into each pixel of a stencil, painted or not; alpha alone
                // tells them apart.
                px[0] = unit_byte(fill.r), px[1] = unit_byte(fill.g), px[2] = unit_byte(fill.b);
                px[3] = paint ? 255 : 0;
                continue;
            }
            std::optional<Rgb8> rgb;
            if (const auto* d = std::get_if<DeviceColourSpace>(&l.space)) {
                for (std::size_t c = 0; c < l.components; ++c) comps[c] = unit_byte(mapped(sample_at(row, base + c, l.bits), c));
                rgb = device_bytes_to_rgb(d->family, std::span<const std::uint8_t>(comps, l.components));
            } else if (const auto* indexed = std::get_if<IndexedColourSpace>(&l.space)) {
                const std::uint32_t v = sample_at(row, base, l.bits);
                float index = float(v);
                // For a palette, Decode maps straight to index numbers and not to the range 0 to
                // 1. With 4 bits and [15 0], sample 3 becomes 15 - 3 = 12.
                if (!l.decode.empty()) index = l.decode[0] + float(v) * (l.decode[1] - l.decode[0]) / max_value;
                const std::size_t s = family_components(indexed->base);
                // Whole entries only; an incomplete one at the end of the lookup data is not
                // counted.
                const std::size_t entries = indexed->lookup.size() / s;
                if (entries == 0) return std::nullopt;
                // An index out of range takes the nearest entry: with 16 entries, 40 reads entry
                // 15 and a negative index reads entry 0.
                const std::size_t i = std::min<std::size_t>(std::size_t(std::max(0.0f, std::round(index))), entries - 1);
                rgb = device_bytes_to_rgb(indexed->base, std::span(indexed->lookup).subspan(i * s, s));
            } else if (const auto* separation = std::get_if<SeparationColourSpace>(&l.space)) {
                // The tint becomes a byte that picks a precomputed colour, so 0.2 reads entry 51.
                rgb = separation->tint_table[unit_byte(mapped(sample_at(row, base, l.bits), 0))];
            }
            // A pixel without a colour fails the whole image instead of leaving a hole in it.
            if (!rgb) return std::nullopt;
            px[0] = (*rgb)[0], px[1] = (*rgb)[1], px[2] = (*rgb)[2], px[3] = 255;
        }
    }
    return out;
}

void apply_alpha(Bytes& rgba, const std::vector<std::uint8_t>& alpha) {
    for (std::size_t i = 0; i < alpha.size() && i * 4 + 3 < rgba.size(); ++i) {
        // Multiplies the alpha already there by the mask, rounding to nearest: 200 with 128 gives
        // (25600 + 127) / 255 = 100. A mask of 255 changes nothing and 0 clears the pixel.
        rgba[i * 4 + 3] = std::uint8_t((unsigned(rgba[i * 4 + 3]) * alpha[i] + 127) / 255);
    }
}

// All four sides must be non-zero, and the source must hold sw * sh pixels. Each target pixel
// copies one source pixel without blending: going from 2 rows to 4, rows 0 to 3 read source rows
// 0, 0, 1, 1.
Bytes resize_rgba_nearest(const Bytes& rgba, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
    Bytes out(std::size_t(dw) * dh * 4);
    for (std::uint32_t y = 0; y < dh; ++y) {
        const std::size_t sy = std::min<std::uint64_t>(std::uint64_t(y) * sh / dh, sh - 1);
        for (std::uint32_t x = 0; x < dw; ++x) {
            const std::size_t sx = std::min<std::uint64_t>(std::uint64_t(x) * sw / dw, sw - 1);
            std::copy_n(&rgba[(sy * sw + sx) * 4], 4, &out[(std::size_t(y) * dw + x) * 4]);
        }
    }
    return out;
}

std::optional<PdfImageFile> png_file(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
    auto png = image::encode_png_rgba(rgba, w, h);
    if (!png) return std::nullopt;
    return PdfImageFile{"image/png", std::move(png).value()};
}

// The bytes are copied, so the returned file does not depend on the buffer the span views.
PdfImageFile file_of(std::string_view media_type, std::span<const std::uint8_t> bytes) {
    return PdfImageFile{std::string(media_type), Bytes(bytes.begin(), bytes.end())};
}

// The pixels of a JPEG with the image's Decode array applied to its colour bytes.
std::optional<Bytes> jpeg_to_rgba(std::span<const std::uint8_t> jpeg_bytes, const ImageLayout& layout) {
    auto decoded = jpeg::decode_jpeg(jpeg_bytes);
    if (!decoded) return std::nullopt;
    jpeg::JpegImage& image = decoded.value();
    // Later steps index the pixels by the layout's size, so a JPEG whose own size differs from the
    // dictionary is rejected.
    if (image.width != layout.width || image.height != layout.height) return std::nullopt;
    Bytes rgba(image.pixels.begin(), image.pixels.end());
    // Only the first pair is looked at, and the effect is all or nothing: a falling pair inverts,
    // so 200 becomes 55, and a rising one leaves the bytes as they are. Images with a
    // four-component colour space are not inverted here.
    if (layout.decode.size() >= 2 && layout.decode[0] > layout.decode[1] && layout.components != 4) {
        // An inverting Decode ([1 0] per component) turns each colour byte over.
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            // Every fourth byte is alpha and keeps its value.
            if (i % 4 != 3) rgba[i] = std::uint8_t(255 - rgba[i]);
        }
    }
    return rgba;
}

}  // namespace

std::vector<std::uint8_t> resize_plane_nearest(std::span<const std::uint8_t> plane, std::uint32_t sw,
                                               std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
    // With a zero side there is nothing to sample, and sh - 1 or sw - 1 would wrap.
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return {};
    // Pixels that a short plane does not cover stay 255, which is fully opaque when the plane
    // serves as alpha.
    std::vector<std::uint8_t> out(std::size_t(dw) * dh, 255);
    for (std::uint32_t y = 0; y < dh; ++y) {
        const std::size_t sy = std::min<std::uint64_t>(std::uint64_t(y) * sh / dh, sh - 1);
        for (std::uint32_t x = 0; x < dw; ++x) {
            const std::size_t sx = std::min<std::uint64_t>(std::uint64_t(x) * sw / dw, sw - 1);
            const std::size_t at = sy * sw + sx;
            if (at < plane.size()) out[std::size_t(y) * dw + x] = plane[at];
        }
    }
    return out;
}

// Reads the same flag as read_layout but does not check the size, so it can be true for an image
// that pdf_image_file refuses.
bool pdf_image_is_stencil(const pdf_reader::PdfDocument& document, const PdfStream& image) {
    const PdfObject* mask = image_member(document, image.dict, "ImageMask");
    return mask != nullptr && mask->if_boolean() != nullptr && *mask->if_boolean();
}

// Width and height are the size the caller wants back, not that of the mask. The mask is decoded
// like any image, averaged to one byte per pixel and scaled if its size differs.
std::optional<std::vector<std::uint8_t>> decode_pdf_smask(const pdf_reader::PdfDocument& document,
                                                          const PdfObject& object, std::uint32_t width,
                                                          std::uint32_t height) {
    const PdfObject* resolved = resolve_pdf_reference_or_none(document, object);
    if (resolved == nullptr || resolved->if_stream() == nullptr) return std::nullopt;
    const PdfStream& stream = *resolved->if_stream();
    if (stream.dict.empty()) return std::nullopt;
    // Passing false makes an ImageMask entry in the mask's dictionary count for nothing; its
    // samples are read as colour.
    auto layout = read_layout(document, stream.dict, false);
    auto names = filter_names(document, stream.dict);
    if (!layout || !names) return std::nullopt;
    Bytes rgba;
    auto dct = std::find(names->begin(), names->end(), "DCTDecode");
    if (dct != names->end()) {
        // Only the filters before DCTDecode run here; the JPEG decoder takes their result.
        auto bytes = decode_first_filters(stream, std::size_t(dct - names->begin()));
        if (!bytes) return std::nullopt;
        auto pixels = jpeg_to_rgba(*bytes, *layout);
        if (!pixels) return std::nullopt;
        rgba = std::move(*pixels);
    } else {
        auto decoded = pdf_reader::decode_stream_filters(stream);
        if (!decoded) return std::nullopt;
        // The fill colour is used for stencils alone, so any value will do.
        auto pixels = samples_to_rgba(*layout, decoded.value(), core::Color{});
        if (!pixels) return std::nullopt;
        rgba = std::move(*pixels);
    }
    std::vector<std::uint8_t> plane(std::size_t(layout->width) * layout->height);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        // The mean of the three channels: a gray pixel keeps its value, and pure red gives 255 / 3
        // = 85.
        plane[i] = std::uint8_t((unsigned(rgba[i * 4]) + rgba[i * 4 + 1] + rgba[i * 4 + 2]) / 3);
    }
    if (layout->width == width && layout->height == height) return plane;
    return resize_plane_nearest(plane, layout->width, layout->height, width, height);
}

std::optional<PdfImageFile> pdf_image_file(const pdf_reader::PdfDocument& document, const PdfStream& image,
                                           const core::Color& fill) {
    // Data in an external file is never read.
    if (image.dict.get("F") != nullptr) return std::nullopt;
    auto names = filter_names(document, image.dict);
    if (!names) return std::nullopt;
    // A missing layout is not yet a failure, since an embedded JPEG or PNG file can be passed on
    // without one.
    auto layout = read_layout(document, image.dict, true);
    const PdfObject* smask = image.dict.get("SMask");
    // Reads the layout without a check, so it may be called only once the layout is known to
    // exist, and with pixels of exactly that size.
    auto with_mask = [&](Bytes rgba) -> std::optional<PdfImageFile> {
        std::uint32_t w = layout->width, h = layout->height;
        if (smask != nullptr && !layout->stencil) {
            // A soft mask finer than its image keeps its own resolution: the image is enlarged to it.
            const PdfObject* mask = resolve_pdf_reference_or_none(document, *smask);
            if (mask != nullptr && mask->if_stream() != nullptr) {
                auto mw = dimension(document, mask->if_stream()->dict, "Width");
                auto mh = dimension(document, mask->if_stream()->dict, "Height");
                // Resolution is compared by pixel count. For a 100 by 100 image, a 200 by 200 mask
                // enlarges the image to 40,000 pixels, while a 50 by 50 mask is itself scaled up
                // to the image.
                if (mw && mh && std::uint64_t(*mw) * *mh > std::uint64_t(w) * h &&
                    std::uint64_t(*mw) * *mh <= kMaxPdfImagePixels) {
                    rgba = resize_rgba_nearest(rgba, w, h, *mw, *mh);
                    w = *mw, h = *mh;
                }
            }
            // Runs after any enlargement, so the mask is asked for at the final size. If it cannot
            // be decoded, the image is kept with the alpha it has.
            if (auto alpha = decode_pdf_smask(document, *smask, w, h)) apply_alpha(rgba, *alpha);
        }
        return png_file(rgba, w, h);
    };

    auto dct = std::find(names->begin(), names->end(), "DCTDecode");
    if (dct != names->end()) {
        auto jpeg_bytes = decode_first_filters(image, std::size_t(dct - names->begin()));
        if (!jpeg_bytes || !is_jpeg(*jpeg_bytes)) return std::nullopt;
        // With no mask to apply and no Decode entry, the JPEG can go out as it is, without being
        // decoded and encoded again. A mask reference that resolves to nothing counts as no mask.
        const bool plain = (smask == nullptr || resolve_pdf_reference_or_none(document, *smask) == nullptr) &&
                           image.dict.get("Decode") == nullptr;
        if (plain || !layout) return file_of("image/jpeg", *jpeg_bytes);
        auto rgba = jpeg_to_rgba(*jpeg_bytes, *layout);
        // If the JPEG cannot be decoded here or its size disagrees, its original bytes are
        // returned without mask or Decode.
        if (!rgba) return file_of("image/jpeg", *jpeg_bytes);
        return with_mask(std::move(*rgba));
    }
    // Without filters the stored data may be a complete image file, recognised by its first bytes
    // and returned whole, before any layout is required.
    if (names->empty()) {
        if (is_png(image.data)) return file_of("image/png", image.data);
        if (is_jpeg(image.data)) return file_of("image/jpeg", image.data);
    }
    // Refused before decoding: an oversized or malformed image never has its data expanded.
    if (!layout) return std::nullopt;
    auto decoded = pdf_reader::decode_stream_filters(image);
    if (!decoded) return std::nullopt;
    const Bytes& data = decoded.value();
    if (auto rgba = samples_to_rgba(*layout, data, fill)) {
        // A failed PNG encoding does not end the function; the signature tests below still get
        // their turn.
        if (auto file = with_mask(std::move(*rgba))) return file;
    }
    // Data that could not be used as samples may turn out, once its filters are undone, to be an
    // image file itself.
    if (is_png(data)) return file_of("image/png", data);
    if (is_jpeg(data)) return file_of("image/jpeg", data);
    return std::nullopt;
}

}  // namespace quirewell::pdf_raster
