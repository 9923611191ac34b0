/*
 * Exercises the rasteriser from text input, through one command that evaluates single blend
 * formulas and one that paints a whole script. The script runner keeps a paint, a matrix, a path
 * under construction and an optional clip from line to line. Path words append to the path, and
 * fill, clip and stroke use it up and clear it. The first line that cannot be parsed or painted
 * ends the run, and the output file is written only after the last line has succeeded.
 */
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/paint_records.h"
#include "probe.h"
#include "raster/coverage.h"
#include "raster/image_draw.h"
#include "raster/paint.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"
#include "raster/stroke.h"

namespace {

namespace probe = quirewell::probe;
namespace raster = quirewell::raster;
using quirewell::core::BlendMode;

// The whole word must be a number: "1.5x" stops at the x and gives nullopt, as does an empty word.
// The copy is needed because strtof reads up to a terminating zero, which a string_view does not
// promise. Words such as "inf" and "nan" are accepted, since strtof knows them.
std::optional<float> parse_float(std::string_view text) {
    const std::string s(text);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// Takes decimal digits only: from_chars accepts no sign or leading space for an unsigned type,
// reports a value above 4294967295 through ec, and stops early at a stray character, which the end
// check catches.
bool parse_raster_u32(std::string_view text, std::uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Parses words[first ...] as `count` floats; false when any is missing or malformed.
bool floats(const std::vector<std::string_view>& words, std::size_t first, std::size_t count, float* out) {
    // Extra words are not an error here, so a caller that needs an exact count compares
    // words.size() itself. On failure out may already hold the values parsed before the bad word.
    if (words.size() < first + count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = parse_float(words[first + i]);
        if (!v) return false;
        out[i] = *v;
    }
    return true;
}

// Nine significant digits are enough to turn a float into text and back to the same value, so two
// printed results match only if the floats do.
std::string format(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

std::optional<BlendMode> parse_mode(std::string_view text) {
    std::uint32_t code = 0;
    // The bound is tested before the cast, so a number above PlusDarker never becomes a BlendMode.
    if (!parse_raster_u32(text, code) || code > std::uint32_t(BlendMode::PlusDarker)) return std::nullopt;
    return BlendMode(code);
}

// One line of raster-blend:
//   blend MODE Cb.r Cb.g Cb.b Cs.r Cs.g Cs.b  -> B(Cb, Cs), three floats
//   setlum R G B L / setsat R G B S           -> three floats
//   composite MODE P.r P.g P.b P.a S.r S.g S.b S.a COVERAGE -> four bytes (pixel bytes; premultiplied source)
std::string evaluate_blend(const std::vector<std::string_view>& words) {
    // Ten slots cover the longest form, composite, which fills nine. The line must hold at least
    // one word, as words[0] is read before any size check.
    float v[10];
    const std::string_view op = words[0];
    if (op == "blend" && words.size() == 8 && floats(words, 2, 6, v)) {
        const auto mode = parse_mode(words[1]);
        if (!mode) return "error";
        const auto out = raster::blend_colors(*mode, {v[0], v[1], v[2]}, {v[3], v[4], v[5]});
        return format(out[0]) + " " + format(out[1]) + " " + format(out[2]);
    }
    if ((op == "setlum" || op == "setsat") && words.size() == 5 && floats(words, 1, 4, v)) {
        const raster::Rgb c{v[0], v[1], v[2]};
        const auto out = op == "setlum" ? raster::set_lum(c, v[3]) : raster::set_sat(c, v[3]);
        return format(out[0]) + " " + format(out[1]) + " " + format(out[2]);
    }
    if (op == "composite" && words.size() == 11 && floats(words, 2, 9, v)) {
        const auto mode = parse_mode(words[1]);
        if (!mode) return "error";
        std::array<std::uint8_t, 4> pixel{};
        // The words after the mode fill v in order: v[0] to v[3] are the pixel already there, v[4]
        // to v[7] the source and v[8] the coverage. Pixel words are expected in 0 to 255, and a
        // fraction is cut off, so 127.9 becomes 127.
        for (int i = 0; i < 4; ++i) pixel[std::size_t(i)] = std::uint8_t(v[i]);
        raster::composite_pixel(pixel, {v[4], v[5], v[6], v[7]}, v[8], *mode);
        return std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " + std::to_string(pixel[2]) + " " +
               std::to_string(pixel[3]);
    }
    return "error";
}

int run_blend(probe::Args args) { return probe::map_lines(args, evaluate_blend); }

// raster-draw WIDTH HEIGHT OUT [SCRIPT]: paints a script into a transparent buffer and writes raw premultiplied
// RGBA rows to OUT, or a PNG when OUT ends in ".png". Script lines:
//   white | samples S | matrix A B C D E F | color R G B A (straight) | blend MODE | noaa
//   M x y | L x y | Q cx cy x y | C x1 y1 x2 y2 x y | Z            (build the path)
//   fill nonzero|evenodd | clip nonzero|evenodd                    (use and clear the path)
//   stroke WIDTH CAP JOIN MITER [OFFSET D1 D2 ...]                 (use and clear the path)
//   image W H nearest|smooth OPACITY A B C D E F                   (a W x H checkerboard, premultiplied)
int run_draw(probe::Args args) {
    if (args.size() < 3 || args.size() > 4) return probe::fail("usage: raster-draw WIDTH HEIGHT OUT [SCRIPT]");
    std::uint32_t width = 0, height = 0;
    if (!parse_raster_u32(args[0], width) || !parse_raster_u32(args[1], height)) return probe::fail("bad size");
    const auto script = probe::read_text(args.size() == 4 ? args[3] : "-");
    if (!script) return 1;
    auto made = raster::make_pixel_buffer(width, height, raster::PixelFill::Transparent);
    if (!made.ok()) return probe::fail(made.error().message);
    raster::PixelBuffer target = std::move(made).value();
    raster::RasterPaint paint{raster::Solid{{0, 0, 0, 1}}};
    raster::RasterMatrix matrix;
    raster::RasterPath path;
    std::optional<raster::ClipMask> clip;
    std::size_t start = 0;
    while (start < script->size()) {
        std::size_t end = script->find('\n', start);
        // A last line without a line end runs to the end of the script; start then becomes size +
        // 1, which ends the loop.
        if (end == std::string::npos) end = script->size();
        const auto words = probe::split_words(std::string_view(*script).substr(start, end - start));
        start = end + 1;
        if (words.empty()) continue;
        const std::string_view op = words[0];
        // The size is set by stroke, the longest command: 4 fixed values plus at most 60 for the
        // dash offset and dashes make 64.
        float v[64];
        const auto bad = [&] { return probe::fail("bad script line: " + std::string(op)); };
        // Made anew for each line, so commands that only change state leave it at its default and
        // pass the check at the bottom of the loop.
        raster::RasterStatus status;
        if (op == "white") {
            // All four channels become 255, which is opaque white. This replaces everything
            // painted so far but leaves the clip and the path alone.
            std::fill(target.data.begin(), target.data.end(), 255);
        } else if (op == "samples" && words.size() == 2 && floats(words, 1, 1, v)) {
            raster::set_raster_sample_factor(std::uint32_t(v[0]));
        } else if (op == "matrix" && floats(words, 1, 6, v)) {
            matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (op == "color" && floats(words, 1, 4, v)) {
            paint.source = raster::Solid{{v[0], v[1], v[2], v[3]}};
        } else if (op == "blend" && words.size() == 2 && parse_mode(words[1])) {
            paint.blend = *parse_mode(words[1]);
        } else if (op == "noaa") {
            paint.anti_alias = false;
        } else if (op == "M" && floats(words, 1, 2, v)) {
            path.emplace_back(raster::MoveTo{v[0], v[1]});
        } else if (op == "L" && floats(words, 1, 2, v)) {
            path.emplace_back(raster::LineTo{v[0], v[1]});
        } else if (op == "Q" && floats(words, 1, 4, v)) {
            path.emplace_back(raster::QuadTo{v[0], v[1], v[2], v[3]});
        } else if (op == "C" && floats(words, 1, 6, v)) {
            path.emplace_back(raster::CurveTo{v[0], v[1], v[2], v[3], v[4], v[5]});
        } else if (op == "Z") {
            path.emplace_back(raster::Close{});
        } else if ((op == "fill" || op == "clip") && words.size() == 2) {
            // Any word other than "evenodd" selects the nonzero rule.
            const auto rule = words[1] == "evenodd" ? raster::FillRule::EvenOdd : raster::FillRule::NonZero;
            if (op == "fill") {
                const BlendMode raw = paint.blend;
                // PlusDarker is not put in the paint handed over: the copy says Normal and the
                // real mode travels as the last argument. Working on a copy keeps PlusDarker in
                // force for later lines.
                raster::RasterPaint used = paint;
                if (raw == BlendMode::PlusDarker) used.blend = BlendMode::Normal;
                status = raster::fill_path_layered(target, path, used, rule, matrix, clip ? &*clip : nullptr, raw);
            } else if (clip) {
                // From the second clip on, the new path is intersected with the mask already held,
                // so clips only narrow the area. No script command removes a clip.
                status = raster::intersect_clip_mask(*clip, path, rule, matrix);
            } else {
                // The first clip makes a mask of the target's size, filled with 0, and draws the
                // path into it. Until then the paint calls get a null mask.
                auto mask = raster::make_clip_mask(width, height, 0);
                if (!mask.ok()) return probe::fail(mask.error().message);
                clip = std::move(mask).value();
                status = raster::rasterize_clip_mask(*clip, path, rule, matrix);
            }
            path.clear();
        } else if (op == "stroke" && words.size() >= 5 && floats(words, 1, 4, v) && words.size() - 5 <= 60 &&
                   floats(words, 5, words.size() - 5, v + 4)) {
            raster::StrokeStyle style;
            style.width = v[0];
            style.cap = raster::LineCap(std::uint8_t(v[1]));
            style.join = raster::LineJoin(std::uint8_t(v[2]));
            style.miter_limit = v[3];
            // The dash needs an offset and at least one length, so a lone offset is ignored. For
            // "stroke 2 0 0 10 1 3 5" there are 8 words: v[4] is the offset 1, and the range from
            // v + 5 to v + 7 gives the dashes 3 and 5.
            if (words.size() > 6) {
                style.dash_offset = v[4];
                style.dash = std::vector<float>(v + 5, v + 4 + (words.size() - 5));
            }
            const BlendMode raw = paint.blend;
            raster::RasterPaint used = paint;
            if (raw == BlendMode::PlusDarker) used.blend = BlendMode::Normal;
            status = raster::stroke_path_layered(target, path, used, style, matrix, clip ? &*clip : nullptr, raw);
            path.clear();
        } else if (op == "image" && words.size() == 11 && floats(words, 4, 7, v)) {
            std::uint32_t w = 0, h = 0;
            // The product is taken in 64 bits so that it cannot wrap before the test. The limit is
            // 4194304 pixels, for example 2048 x 2048, which keeps the buffer within 16 MiB.
            if (!parse_raster_u32(words[1], w) || !parse_raster_u32(words[2], h) || std::uint64_t(w) * h > (1u << 22)) return bad();
            std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::uint8_t* p = pixels.data() + (std::size_t(y) * w + x) * 4;
                    const bool dark = (x + y) % 2 == 0;
                    p[0] = dark ? 200 : 20;
                    p[1] = dark ? 40 : 160;
                    // Blue rises from 0 in the first column to 255 in the last, which makes
                    // mirrored or shifted sampling visible. The max avoids a division by zero when
                    // the image is one pixel wide.
                    p[2] = std::uint8_t(x * 255 / std::max<std::uint32_t>(1, w - 1));
                    // With full alpha the premultiplied and straight colours are equal, so the
                    // values above need no scaling.
                    p[3] = 255;
                }
            }
            // v[0] is the opacity and v[1] to v[6] place the image. The matrix set by the "matrix"
            // command is not applied to images, while the current blend mode and clip are.
            const raster::ImageDrawOptions options{v[0], paint.blend,
                                                   words[3] == "smooth" ? raster::Sampling::Smooth : raster::Sampling::Nearest};
            raster::draw_image(target, {pixels, w, h}, options, {v[1], v[2], v[3], v[4], v[5], v[6]},
                               clip ? &*clip : nullptr);
        } else {
            return bad();
        }
        if (!status.ok()) return probe::fail(status.error().message);
    }
    // The suffix test is case-sensitive, so a name ending in ".PNG" gets the raw rows.
    if (args[2].ends_with(".png")) {
        auto png = raster::encode_page_buffer_png(target);
        if (!png.ok()) return probe::fail(png.error().message);
        return probe::write_file(args[2], png.value()) ? 0 : probe::fail("cannot write output");
    }
    return probe::write_file(args[2], target.data) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("raster-blend", "raster-blend [FILE]: blend, setlum, setsat and composite lines", run_blend);
QW_PROBE_COMMAND("raster-draw", "raster-draw WIDTH HEIGHT OUT [SCRIPT]: paints a fill/stroke/clip script", run_draw);
