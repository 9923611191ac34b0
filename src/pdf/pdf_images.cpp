#include "pdf/pdf_images.h"

#include "assets/asset_resolution.h"
#include "assets/data_uri.h"
#include "core/text_utils.h"
#include "flate_native/zlib_compress.h"
#include "image_native/image.h"
#include "jpeg_native/jpeg_decoder.h"
#include "pdf/limits.h"

namespace quirewell::pdf {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

bool same_content(const ImageXObject& a, const ImageXObject& b) {
    if (a.width != b.width || a.height != b.height || a.color_space != b.color_space ||
        a.bits_per_component != b.bits_per_component || a.filter != b.filter || a.decode != b.decode ||
        a.data != b.data || a.soft_mask.has_value() != b.soft_mask.has_value()) {
        return false;
    }
    return !a.soft_mask || a.soft_mask->data == b.soft_mask->data;
}

}  // namespace

std::uint64_t image_content_hash(const ImageXObject& image) {
    std::string bytes;
    bytes.reserve(image.data.size() + (image.soft_mask ? image.soft_mask->data.size() : 0) + 64);
    put_u32(bytes, image.width);
    put_u32(bytes, image.height);
    bytes += image.color_space;
    bytes.push_back(char(0xFF));
    bytes.push_back(char(image.bits_per_component));
    bytes += image.filter;
    bytes.push_back(char(0xFF));
    put_u32(bytes, image.decode ? 1 : 0);
    if (image.decode) {
        bytes += *image.decode;
        bytes.push_back(char(0xFF));
    }
    put_u32(bytes, std::uint32_t(image.data.size()));
    bytes.append(image.data.begin(), image.data.end());
    if (image.soft_mask) {
        put_u32(bytes, std::uint32_t(image.soft_mask->data.size()));
        bytes.append(image.soft_mask->data.begin(), image.soft_mask->data.end());
    }
    return core::siphash13_zero_key(bytes);
}

std::optional<ImageXObject> encode_image_stream(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        // JPEG data goes into the file unchanged; decoding it checks it and gives its size and components.
        auto jpeg = jpeg_native::decode_jpeg(bytes);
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
    auto decoded = image_native::decode_image(bytes);
    if (!decoded.ok()) return std::nullopt;
    const image_native::DecodedImage& d = decoded.value();
    const std::uint64_t pixels = std::uint64_t(d.width) * d.height;
    if (pixels == 0 || pixels > kMaxImagePixels || d.pixels.size() != pixels * 4) return std::nullopt;
    const bool gray = d.source_layout == image_native::SourceLayout::Gray ||
                      d.source_layout == image_native::SourceLayout::GrayAlpha;
    std::vector<std::uint8_t> samples;
    samples.reserve(pixels * (gray ? 1 : 3));
    std::vector<std::uint8_t> alpha;
    alpha.reserve(pixels);
    bool translucent = false;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = d.pixels.data() + i * 4;
        if (gray) {
            samples.push_back(p[0]);
        } else {
            samples.insert(samples.end(), p, p + 3);
        }
        alpha.push_back(p[3]);
        translucent = translucent || p[3] != 255;
    }
    ImageXObject image;
    image.data = flate_native::zlib_compress(samples, 64);
    image.color_space = gray ? "/DeviceGray" : "/DeviceRGB";
    image.filter = "/FlateDecode";
    image.width = d.width;
    image.height = d.height;
    if (translucent) {
        SoftMaskImage mask;
        mask.data = flate_native::zlib_compress(alpha, 64);
        mask.width = d.width;
        mask.height = d.height;
        image.soft_mask = std::move(mask);
    }
    return image;
}

std::optional<ImageXObject> register_image_source(std::string_view resource_id) {
    const std::string_view trimmed = core::trim_unicode_white_space(resource_id);
    if (trimmed.substr(0, 5) == "data:") {
        auto uri = assets::decode_asset_data_uri(trimmed);
        if (!uri) return std::nullopt;
        return encode_image_stream(uri->bytes);
    }
    auto file = assets::read_asset_file(resource_id);
    if (!file.ok()) return std::nullopt;
    return encode_image_stream(file.value());
}

core::Result<std::string> write_image_xobject(PdfWriter& writer, const std::string& key, ImageXObject image) {
    if (auto it = writer.image_names.find(key); it != writer.image_names.end()) return it->second;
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
