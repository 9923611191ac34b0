#include "pdf/pdf_images.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include "assets/asset_resolution.h"
#include "assets/data_uri.h"
#include "core/text.h"
#include "flate/inflate.h"
#include "flate/zlib_compress.h"
#include "image/image.h"
#include "image/png_reader.h"
#include "jpeg/jpeg_decoder.h"
#include "pdf/limits.h"

namespace quirewell::pdf {
namespace {

// An 8-bit alpha plane as a FlateDecode soft mask.
SoftMaskImage alpha_mask(const std::vector<std::uint8_t>& alpha, std::uint32_t width, std::uint32_t height) {
    SoftMaskImage mask;
    mask.data = flate::zlib_compress(alpha, 64);
    mask.width = width;
    mask.height = height;
    return mask;
}

bool same_content(const ImageXObject& a, const ImageXObject& b) {
    if (a.width != b.width || a.height != b.height || a.color_space != b.color_space ||
        a.bits_per_component != b.bits_per_component || a.filter != b.filter || a.decode != b.decode ||
        a.decode_parms != b.decode_parms ||
        a.data != b.data || a.soft_mask.has_value() != b.soft_mask.has_value()) {
        return false;
    }
    return !a.soft_mask || a.soft_mask->data == b.soft_mask->data;
}

}  // namespace

namespace {

// A 64-bit hash taking the bytes eight at a time (multiply, rotate, and a final mix): a photo of megabytes costs
// about one instruction a byte, where SipHash costs fourteen.
class WordHash {
public:
    void add(std::span<const std::uint8_t> bytes) {
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        for (std::size_t k = 0; i + k < bytes.size(); ++k) tail |= std::uint64_t(bytes[i + k]) << (8 * k);
        mix(tail ^ (std::uint64_t(bytes.size()) << 56));
    }
    void add(std::string_view text) { add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); }
    void add(std::uint64_t value) { mix(value); }
    std::uint64_t value() const {
        std::uint64_t h = h_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }

private:
    void mix(std::uint64_t word) {
        word *= 0x87c37b91114253d5ULL;
        word = std::rotl(word, 31) * 0x4cf5ad432745937fULL;
        h_ = std::rotl(h_ ^ word, 27) * 5 + 0x52dce729;
    }
    std::uint64_t h_ = 0x9e3779b97f4a7c15ULL;
};

}  // namespace

std::uint64_t image_content_hash(const ImageXObject& image) {
    WordHash h;
    h.add(std::uint64_t(image.width) << 32 | image.height);
    h.add(image.color_space);
    h.add(std::uint64_t(image.bits_per_component));
    h.add(image.filter);
    if (image.decode) h.add(*image.decode);
    h.add(std::uint64_t(image.decode ? 1 : 0));
    if (image.decode_parms) h.add(*image.decode_parms);
    h.add(std::uint64_t(image.decode_parms ? 1 : 0));
    h.add(image.data);
    h.add(std::uint64_t(image.soft_mask ? 1 : 0));
    if (image.soft_mask) h.add(image.soft_mask->data);
    return h.value();
}

ImageKind image_kind(std::span<const std::uint8_t> bytes, std::optional<std::string_view> media_type) {
    if (media_type) {
        if (media_type->find("png") != std::string_view::npos) return ImageKind::Png;
        if (media_type->find("jpeg") != std::string_view::npos || media_type->find("jpg") != std::string_view::npos) {
            return ImageKind::Jpeg;
        }
        return ImageKind::Other;
    }
    static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return ImageKind::Png;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ImageKind::Jpeg;
    return ImageKind::Other;
}

namespace {

// A decoded PNG whose own rows a PDF reads as they are: no transparency (no alpha channel, no tRNS) and no
// interlacing, 8-bit RGB, grey or a palette of up to 8 bits. The IDAT data becomes the stream, with the PNG
// predictors named in /DecodeParms; nothing is inflated or compressed again.
std::optional<ImageXObject> stored_png_image(std::span<const std::uint8_t> bytes) {
    auto stream = image::read_png_stream(bytes);
    if (!stream.ok()) return std::nullopt;
    const image::PngHeader& h = stream.value().header;
    const bool grey = h.color_type == 0 && h.bit_depth <= 8;
    const bool rgb = h.color_type == 2 && h.bit_depth == 8;
    const bool indexed = h.color_type == 3 && h.bit_depth <= 8 && !stream.value().palette.empty();
    if (h.interlace != 0 || stream.value().transparency || !(grey || rgb || indexed)) return std::nullopt;
    ImageXObject out;
    out.width = h.width;
    out.height = h.height;
    out.bits_per_component = h.bit_depth;
    const int colors = rgb ? 3 : 1;
    if (grey) out.color_space = "/DeviceGray";
    if (indexed) {
        // The lookup table is the palette as it is: the decoder has already refused rows with an index past it.
        const std::vector<std::uint8_t>& palette = stream.value().palette;
        const std::size_t entries = palette.size() / 3;
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string lookup;
        lookup.reserve(palette.size() * 2);
        for (std::uint8_t b : palette) {
            lookup.push_back(kHex[b >> 4]);
            lookup.push_back(kHex[b & 15]);
        }
        out.color_space = "[/Indexed /DeviceRGB " + std::to_string(entries - 1) + " <" + lookup + ">]";
    }
    out.decode_parms = "<< /Predictor 15 /Colors " + std::to_string(colors) + " /BitsPerComponent " +
                       std::to_string(h.bit_depth) + " /Columns " + std::to_string(h.width) + " >>";
    out.data = std::move(stream.value().zlib);
    return out;
}

}  // namespace

std::optional<ImageXObject> encode_image_stream(std::span<const std::uint8_t> bytes,
                                                std::optional<std::string_view> media_type, PngData png) {
    if (image_kind(bytes, media_type) == ImageKind::Jpeg) {
        // JPEG data goes into the file unchanged. Its structure is checked (every segment, the scans walked to
        // one EOI at the end) and gives its size and components; its pixels are not decoded here.
        if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
        auto jpeg = jpeg::check_jpeg_structure(bytes);
        if (!jpeg.ok()) return std::nullopt;
        ImageXObject image;
        image.data.assign(bytes.begin(), bytes.end());
        image.filter = "/DCTDecode";
        image.width = jpeg.value().width;
        image.height = jpeg.value().height;
        switch (jpeg.value().components) {
            case 1: image.color_space = "/DeviceGray"; break;
            case 4:
                image.color_space = "/DeviceCMYK";
                // Adobe writes CMYK JPEG data inverted.
                if (jpeg.value().adobe_transform) image.decode = "[1 0 1 0 1 0 1 0]";
                break;
            default: image.color_space = "/DeviceRGB"; break;
        }
        return image;
    }
    // Everything else (PNG, and a JPEG whose media type names neither) is decoded: that checks every row. A PNG
    // the PDF can read as it is goes in with its own data; the rest is written as RGB samples.
    auto decoded = image::decode_image(bytes);
    if (!decoded.ok()) return std::nullopt;
    if (png == PngData::Stored && image_kind(bytes, std::nullopt) == ImageKind::Png) {
        if (auto stored = stored_png_image(bytes)) return stored;
    }
    image::DecodedImage& d = decoded.value();
    const std::uint64_t pixels = std::uint64_t(d.width) * d.height;
    if (pixels == 0 || pixels > kMaxImagePixels || d.pixels.size() != pixels * 4) return std::nullopt;
    // The samples are packed in place (RGB over the RGBA buffer) and the alpha plane is kept only for a translucent
    // picture, so a large image costs its decoded pixels and little more.
    bool translucent = false;
    for (std::uint64_t i = 0; i < pixels && !translucent; ++i) translucent = d.pixels[i * 4 + 3] != 255;
    std::vector<std::uint8_t> alpha;
    if (translucent) alpha.resize(pixels);
    std::uint8_t* const px = d.pixels.data();
    for (std::uint64_t i = 0; i < pixels; ++i) {
        if (translucent) alpha[i] = px[i * 4 + 3];
        px[i * 3] = px[i * 4];
        px[i * 3 + 1] = px[i * 4 + 1];
        px[i * 3 + 2] = px[i * 4 + 2];
    }
    const std::span<const std::uint8_t> samples(px, pixels * 3);
    ImageXObject image;
    image.data = flate::zlib_compress(samples, 64);
    image.width = d.width;
    image.height = d.height;
    if (translucent) image.soft_mask = alpha_mask(alpha, d.width, d.height);
    return image;
}

namespace {

// The bytes a drawing command names: a registered image's shared buffer, borrowed; else, for its resource id, a
// data: URI decoded (one that does not decode is missing, never retried as a path) or a local file read under
// the thread's asset context.
struct SourceBytes {
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> bytes;
    std::optional<std::string> media_type;  // data: URIs and registered images that name one
};

std::optional<SourceBytes> read_image_source(std::string_view resource_id, const core::ImageAsset* image) {
    if (image != nullptr) {
        SourceBytes source;
        source.bytes = image->data();
        if (!image->media_type.empty()) source.media_type = image->media_type;
        return source;
    }
    const std::string_view trimmed = core::trim_unicode_white_space(resource_id);
    SourceBytes source;
    if (trimmed.substr(0, 5) == "data:") {
        auto uri = assets::decode_asset_data_uri(trimmed);
        if (!uri) return std::nullopt;
        source.owned = std::move(uri->bytes);
        source.media_type = std::move(uri->mime);
    } else {
        auto file = assets::read_asset_file(resource_id);
        if (!file.ok()) return std::nullopt;
        source.owned = std::move(file).value();
    }
    source.bytes = source.owned;
    return source;
}

}  // namespace

std::string image_object_key(const core::cmd::DrawImage& draw) {
    if (!draw.image) return draw.resource_id;
    std::string key(1, '\0');
    key += draw.image->id;
    return key;
}

std::optional<ImageXObject> register_image_source(std::string_view resource_id, const core::ImageAsset* image,
                                                  PngData png) {
    auto source = read_image_source(resource_id, image);
    if (!source) return std::nullopt;
    return encode_image_stream(source->bytes, source->media_type, png);
}

CroppedImage crop_image_source(std::string_view resource_id, const core::ImageAsset* image,
                               const core::ImageSourceClip& clip, core::Pt width, core::Pt height, PngData png) {
    CroppedImage result;
    auto source = read_image_source(resource_id, image);
    if (!source) return result;
    const ImageKind kind = image_kind(source->bytes, source->media_type);
    auto decoded = kind == ImageKind::Other ? image::decode_image(source->bytes)
                                            : image::decode_image_bytes(
                                                  source->bytes, kind == ImageKind::Png ? image::ImageKind::Png
                                                                                        : image::ImageKind::Jpeg);
    if (!decoded.ok()) return result;
    const image::DecodedImage& d = decoded.value();
    const auto crop = core::image_crop_pixel_rect(width, height, d.width, d.height, clip);
    if (!crop) {
        if (auto whole = encode_image_stream(source->bytes, source->media_type, png)) {
            result.kind = CroppedImage::Kind::Uncropped;
            result.image = std::move(*whole);
        }
        return result;
    }
    const std::uint64_t pixels = std::uint64_t(crop->crop_width) * crop->crop_height;
    if (pixels > 1'431'655'765ull) return result;
    std::vector<std::uint8_t> rgb, alpha;
    rgb.reserve(pixels * 3);
    alpha.reserve(pixels);
    bool translucent = false;
    for (std::uint32_t row = crop->crop_y; row < crop->crop_y + crop->crop_height; ++row) {
        const std::uint64_t offset = (std::uint64_t(row) * d.width + crop->crop_x) * 4;
        const std::uint64_t span = std::uint64_t(crop->crop_width) * 4;
        if (offset > d.pixels.size() || span > d.pixels.size() - offset) return result;
        const std::uint8_t* p = d.pixels.data() + offset;
        for (std::uint32_t i = 0; i < crop->crop_width; ++i, p += 4) {
            rgb.insert(rgb.end(), p, p + 3);
            alpha.push_back(p[3]);
            translucent = translucent || p[3] != 255;
        }
    }
    result.kind = CroppedImage::Kind::Cropped;
    result.crop = *crop;
    result.image.data = flate::zlib_compress(rgb, 64);
    result.image.width = crop->crop_width;
    result.image.height = crop->crop_height;
    if (translucent) result.image.soft_mask = alpha_mask(alpha, crop->crop_width, crop->crop_height);
    return result;
}

std::optional<ImageXObject> write_rgb_flate_image(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels == 0 || pixels > 1'073'741'823ull || rgba.size() != pixels * 4) return std::nullopt;
    std::vector<std::uint8_t> rgb(pixels * 3), alpha(pixels);
    bool translucent = false;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) {
            rgb[i * 3 + c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (unsigned(p[c]) * 255 + a / 2) / a));
        }
        alpha[i] = std::uint8_t(a);
        translucent = translucent || a < 255;
    }
    ImageXObject image;
    image.data = flate::zlib_compress(rgb, 64);
    image.width = width;
    image.height = height;
    if (translucent) image.soft_mask = alpha_mask(alpha, width, height);
    return image;
}

namespace {

// One 8-bit RGB pixel in DeviceCMYK by the conversion the page colours use (black from the brightest channel,
// the rest scaled by what is left), so pictures and flat colours of one CMYK file agree.
void rgb_to_cmyk8(const std::uint8_t* rgb, std::uint8_t* cmyk) {
    const unsigned top = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    const unsigned k = 255 - top;
    cmyk[3] = std::uint8_t(k);
    for (int i = 0; i < 3; ++i) cmyk[i] = top == 0 ? 0 : std::uint8_t(((top - rgb[i]) * 255 + top / 2) / top);
}

// PDF/X allows device colours only in the output intent's space. An image whose samples are in the other device
// space (DeviceRGB under a CMYK intent, a CMYK JPEG under an RGB one) is converted and written as FlateDecode
// samples in the intent's space; grey images are allowed under either. Other profiles keep images as they are.
core::Result<void> convert_to_intent_space(const PdfWriter& writer, ImageXObject& image) {
    if (!profile_has_page_boxes(writer.options.pdf_profile)) return {};
    const bool cmyk = writer.options.cmyk;
    const std::string target = cmyk ? "/DeviceCMYK" : "/DeviceRGB";
    if (image.color_space == "/DeviceGray" || image.color_space == target) return {};
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
    if (pixels == 0 || pixels > kMaxImagePixels || image.bits_per_component != 8) {
        return core::Error::value("image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                  " pixels cannot be converted to the output intent's colour space");
    }
    std::vector<std::uint8_t> rgb;
    if (image.filter == "/DCTDecode") {
        // Decoding turns CMYK and YCCK data into RGB too (inverted Adobe data included).
        auto jpeg = jpeg::decode_jpeg(image.data);
        if (!jpeg.ok() || std::uint64_t(jpeg.value().width) * jpeg.value().height != pixels) {
            return core::Error::value("JPEG image cannot be converted to the output intent's colour space");
        }
        rgb.resize(pixels * 3);
        for (std::uint64_t i = 0; i < pixels; ++i) std::copy_n(jpeg.value().pixels.data() + i * 4, 3, rgb.data() + i * 3);
    } else if (image.filter == "/FlateDecode" && image.color_space == "/DeviceRGB") {
        auto samples = flate::zlib_inflate(image.data, pixels * 3);
        if (!samples.ok() || samples.value().size() != pixels * 3) {
            return core::Error::value("image samples cannot be converted to the output intent's colour space");
        }
        rgb = std::move(samples).value();
    } else {
        return core::Error::value("image in " + image.color_space + " cannot be converted to the output intent's "
                                  "colour space");
    }
    if (cmyk) {
        std::vector<std::uint8_t> converted(pixels * 4);
        for (std::uint64_t i = 0; i < pixels; ++i) rgb_to_cmyk8(rgb.data() + i * 3, converted.data() + i * 4);
        image.data = flate::zlib_compress(converted, 64);
    } else {
        image.data = flate::zlib_compress(rgb, 64);
    }
    image.color_space = target;
    image.filter = "/FlateDecode";
    image.decode.reset();
    return {};
}

}  // namespace

core::Result<std::string> write_image_xobject(PdfWriter& writer, const std::string& key, ImageXObject image) {
    if (auto it = writer.image_names.find(key); it != writer.image_names.end()) return it->second;
    QW_TRY(convert_to_intent_space(writer, image));
    const bool reuse = writer.options.reuse_identical_resources;
    const std::uint64_t hash = reuse ? image_content_hash(image) : 0;
    if (reuse) {
        // A hash hit is only a candidate: the content is compared, so a collision never swaps pictures.
        if (auto it = writer.image_hashes.find(hash); it != writer.image_hashes.end()) {
            for (const auto& [written, name] : it->second) {
                if (same_content(*written, image)) {
                    writer.image_names.emplace(key, name);
                    return name;
                }
            }
        }
    }
    if (image.soft_mask && profile_is_pdfa1(writer.options.pdf_profile)) {
        return transparency_forbidden(writer.options.pdf_profile, "an image with an alpha channel");
    }
    const ObjectId mask_id = image.soft_mask ? writer.alloc_object_id() : 0;
    const ObjectId image_id = writer.alloc_object_id();
    const std::string name = "Im" + std::to_string(writer.image_counter++);
    add_saturating(writer.stats.image_bytes, image.data.size());
    if (image.soft_mask) add_saturating(writer.stats.image_bytes, image.soft_mask->data.size());
    if (image.soft_mask) {
        const SoftMaskImage& mask = *image.soft_mask;
        QW_TRY(write_stream_object(writer, mask_id,
                                   "/Type /XObject /Subtype /Image /Width " + std::to_string(mask.width) + " /Height " +
                                       std::to_string(mask.height) + " /ColorSpace /DeviceGray /BitsPerComponent " +
                                       std::to_string(mask.bits_per_component) + " /Interpolate false /Filter " +
                                       mask.filter,
                                   mask.data));
    }
    std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
                       std::to_string(image.height) + " /ColorSpace " + image.color_space + " /BitsPerComponent " +
                       std::to_string(image.bits_per_component) + " /Interpolate false /Filter " + image.filter;
    if (image.decode_parms) dict += " /DecodeParms " + *image.decode_parms;
    if (image.decode) dict += " /Decode " + *image.decode;
    if (image.soft_mask) dict += " /SMask " + std::to_string(mask_id) + " 0 R";
    if (writer.options.pdf_profile == PdfProfile::Pdfvt1 && !image.soft_mask) dict += " /Intent /RelativeColorimetric";
    QW_TRY(write_stream_object(writer, image_id, dict, image.data));
    writer.image_resources.emplace_back(name, image_id);
    writer.image_names.emplace(key, name);
    if (reuse) {
        writer.image_hashes[hash].emplace_back(std::make_shared<const ImageXObject>(std::move(image)), name);
    }
    return name;
}

}  // namespace quirewell::pdf
