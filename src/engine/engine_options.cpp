// Reads the 68 converted constructor items into EngineOptions, in the fixed order of checks.

#include "engine/options.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

// Gives the parsers a null pointer for an absent item. The pointer borrows from the optional, so
// it must not outlive the item.
const HostValue* ptr(const std::optional<HostValue>& value) { return value ? &*value : nullptr; }

// The fallback covers only a missing value. An item that is present but malformed makes the call
// fail instead of quietly taking the fallback.
core::Result<core::Pt> length_or(const std::optional<HostValue>& value, float fallback) {
    QW_TRY_ASSIGN(std::optional<float> parsed, parse_page_size_value(ptr(value)));
    return core::pt_from_f32(parsed.value_or(fallback));
}

// Matches after trimming and lowercasing, so " PDF1.7 " is accepted as 1.7. A blank string returns
// current, leaving the setting as it was, while a value that is not a string, such as the number
// 1.7, is an error.
core::Result<PdfVersion> parse_pdf_version(const HostValue& value, PdfVersion current) {
    if (!value.is_str()) return core::Error::value("pdf_version must be a string like '1.6', '1.7' or '2.0'");
    const std::string_view trimmed = core::trim_unicode_white_space(value.text);
    if (trimmed.empty()) return current;
    const std::string folded = core::ascii_lower(trimmed);
    for (std::string_view s : {"16", "1.6", "pdf16", "pdf1.6"}) {
        if (folded == s) return PdfVersion::V1_6;
    }
    // A bare "1" selects 1.7, not 1.6; likewise a bare "2" below selects 2.0.
    for (std::string_view s : {"1", "17", "1.7", "pdf17", "pdf1.7"}) {
        if (folded == s) return PdfVersion::V1_7;
    }
    for (std::string_view s : {"2", "20", "2.0", "pdf20", "pdf2.0"}) {
        if (folded == s) return PdfVersion::V2_0;
    }
    // Quotes the text as given, before trimming and lowercasing, so the caller recognises the
    // input.
    return core::Error::value("Invalid pdf_version: " + debug_quoted(value.text) + ". Expected one of: 1.6, 1.7, 2.0");
}

// Unlike the PDF version, a blank string is an error here. The message shows the trimmed,
// lowercased text, so " Fast " is reported as 'fast'.
core::Result<JitMode> parse_jit_mode(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    if (folded == "off") return JitMode::Off;
    if (folded == "plan" || folded == "plan-only" || folded == "plan_only") return JitMode::Plan;
    if (folded == "replay" || folded == "plan-and-replay" || folded == "plan_and_replay") return JitMode::Replay;
    return core::Error::value("invalid jit_mode '" + folded + "' (expected off, plan, replay)");
}

// The text header or footer: the lengths are read (and may fail) even when no text is given.
core::Result<std::optional<TextDecoration>> read_text_decoration(
    const std::optional<std::string>& first, const std::optional<std::string>& each,
    const std::optional<std::string>& last, const std::optional<HostValue>& x, const std::optional<HostValue>& y,
    float default_y, const std::optional<std::string>& family, std::optional<float> size,
    const std::optional<std::string>& color) {
    // Everything that has a default is filled in before the texts are looked at, and the result is
    // thrown away if there are none.
    TextDecoration decoration;
    QW_TRY_ASSIGN(decoration.x, length_or(x, 36.0f));
    QW_TRY_ASSIGN(decoration.y, length_or(y, default_y));
    decoration.font_family = family.value_or("Helvetica");
    decoration.font_size = core::pt_from_f32(size.value_or(9.0f));
    decoration.color = Rgb{0.333f, 0.333f, 0.333f};
    if (color) {
        // A colour that does not parse is not an error here; the default grey stays.
        if (auto parsed = parse_hex_color(*color)) decoration.color = *parsed;
    }
    // One text of the three is enough. The test is for presence, so an empty string counts as
    // given and still produces a decoration.
    if (!first && !each && !last) return std::optional<TextDecoration>{};
    decoration.first_text = first;
    decoration.each_text = each;
    decoration.last_text = last;
    return std::optional<TextDecoration>{std::move(decoration)};
}

}  // namespace

// Takes the items by value so that their strings can be moved into the options. The first failing
// check decides the error: with both a bad page_width and a bad jit_mode, the caller hears about
// page_width. Moving a block therefore changes which message is reported.
core::Result<EngineOptions> parse_engine_options(EngineItems items) {
    EngineOptions options;

    // Page size: both dimensions or neither.
    QW_TRY_ASSIGN(std::optional<float> width, parse_page_size_value(ptr(items.page_width)));
    QW_TRY_ASSIGN(std::optional<float> height, parse_page_size_value(ptr(items.page_height)));
    // A lone width or height is still parsed, and can fail, but is then ignored and page_size_set
    // keeps its default.
    if (width && height) {
        options.page_size = PageSize{core::pt_from_f32(*width), core::pt_from_f32(*height)};
        options.page_size_set = true;
    }
    if (items.page_margins) {
        QW_TRY_ASSIGN(options.margins, parse_page_margins(*items.page_margins));
        // The flag records that margins were given, which the margin values alone could not show
        // if they equal the defaults.
        options.margins_set = true;
    }
    if (items.page_margins_by_page) {
        QW_TRY_ASSIGN(options.page_margins_by_page, parse_page_margins_by_page(*items.page_margins_by_page));
    }

    // These switches are plain copies without any check, so their order among themselves does not
    // matter.
    options.pdf.reuse_identical_resources = items.dedupe_images;
    options.story_switch_1 = items.story_switch_1;
    options.story_switch_2 = items.story_switch_2;
    options.pdf.embed_registered_fonts = items.embed_fonts;
    options.pdf.raster_switch = items.raster_switch;
    options.text_measure_switch = items.text_measure_switch;

    if (items.pdf_version) {
        // The present setting is passed in because a blank string must hand it back unchanged.
        QW_TRY_ASSIGN(options.pdf.pdf_version, parse_pdf_version(*items.pdf_version, options.pdf.pdf_version));
    }
    QW_TRY_ASSIGN(std::optional<PdfProfile> profile, parse_pdf_profile(ptr(items.pdf_profile)));
    // Without a profile in the items, the one already in the options stays.
    if (profile) options.pdf.pdf_profile = *profile;
    // Called even when all four items are absent, because the parser has to judge them together.
    QW_TRY_ASSIGN(options.pdf.output_intent,
                  parse_output_intent(items.output_intent_icc, items.output_intent_identifier,
                                      items.output_intent_info, items.output_intent_components));
    if (items.color_space) {
        QW_TRY_ASSIGN(options.pdf.cmyk, parse_color_space(*items.color_space));
    }
    options.pdf.document_lang = std::move(items.document_lang);
    options.pdf.document_title = std::move(items.document_title);
    if (items.document_timestamp) {
        QW_TRY_ASSIGN(options.pdf.document_timestamp, parse_document_timestamp(*items.document_timestamp));
    }
    QW_TRY_ASSIGN(options.pdf.pdf_vt_job, parse_pdf_vt_job(ptr(items.pdf_vt_job)));

    // An HTML header replaces the text header: its items are then not read at all.
    if (items.header_first_html || items.header_each_html || items.header_last_html) {
        // One HTML text is enough to take this path. Header lengths that are missing get their
        // fallbacks one by one, so giving only a width keeps x at 36, y at 18 and height at 42.
        HtmlDecoration header;
        QW_TRY_ASSIGN(header.x, length_or(items.header_html_x, 36.0f));
        QW_TRY_ASSIGN(header.y, length_or(items.header_html_y, 18.0f));
        QW_TRY_ASSIGN(header.width, length_or(items.header_html_width, 540.0f));
        QW_TRY_ASSIGN(header.height, length_or(items.header_html_height, 42.0f));
        // The texts are moved out of items, so nothing below may read them again.
        header.first_html = std::move(items.header_first_html);
        header.each_html = std::move(items.header_each_html);
        header.last_html = std::move(items.header_last_html);
        options.header_html = std::move(header);
    } else {
        QW_TRY_ASSIGN(options.header_text,
                      read_text_decoration(items.header_first_text, items.header_each_text, items.header_last_text,
                                           items.header_x, items.header_y, 18.0f, items.header_font_family,
                                           items.header_font_size, items.header_color));
    }
    // The footer is read whichever kind of header was chosen. Its y falls back to 24, where the
    // text header uses 18.
    QW_TRY_ASSIGN(options.footer_text,
                  read_text_decoration(items.footer_first_text, items.footer_each_text, items.footer_last_text,
                                       items.footer_x, items.footer_y, 24.0f, items.footer_font_family,
                                       items.footer_font_size, items.footer_color));

    // Watermark: the semantics item is checked even when no watermark follows.
    QW_TRY_ASSIGN(WatermarkSemantics semantics, parse_watermark_semantics(items.watermark_semantics));
    // The structured item wins over the separate watermark items, which are then not read, so a
    // bad watermark_color beside it goes unreported. The semantics value parsed above is used only
    // in the other branch.
    if (items.watermark) {
        QW_TRY_ASSIGN(options.watermark, convert_watermark_spec(*items.watermark));
    } else if (items.watermark_text || items.watermark_html || items.watermark_image) {
        WatermarkSettings settings;
        QW_TRY_ASSIGN(settings.overlay, parse_watermark_layer(items.watermark_layer));
        // With several contents given, text comes before HTML and HTML before image; the others
        // are ignored without an error. The final else can rely on the image being present,
        // because the enclosing condition requires one of the three.
        if (items.watermark_text) {
            settings.content_kind = WatermarkSettings::ContentKind::Text;
            settings.content = std::move(*items.watermark_text);
        } else if (items.watermark_html) {
            settings.content_kind = WatermarkSettings::ContentKind::Html;
            settings.content = std::move(*items.watermark_html);
        } else {
            settings.content_kind = WatermarkSettings::ContentKind::Image;
            settings.content = std::move(*items.watermark_image);
        }
        settings.font_name = items.watermark_font_name.value_or("Helvetica");
        // The default is 48 points, written as 48000 thousandths.
        settings.font_size = items.watermark_font_size ? core::pt_from_f32(*items.watermark_font_size) : core::pt_from_milli(48000);
        // A NaN opacity is treated as 0, as for the structured watermark, so the painter never sees NaN.
        settings.opacity = std::isnan(items.watermark_opacity)
                               ? 0.0f
                               : std::min(std::max(items.watermark_opacity, 0.0f), 1.0f);
        settings.rotation_deg = items.watermark_rotation_deg;
        // An absent colour keeps the default of WatermarkSettings, but one that does not parse
        // stops the whole call, unlike a header or footer colour.
        if (items.watermark_color) {
            auto color = parse_hex_color(*items.watermark_color);
            if (!color) {
                return core::Error::value("Invalid watermark_color: " + debug_quoted(*items.watermark_color) +
                                          ". Expected '#RRGGBB'.");
            }
            settings.color = *color;
        }
        settings.semantics = semantics;
        options.watermark = std::move(settings);
    }

    // An empty map that was given still sets the option, so it stays distinguishable from an
    // absent one.
    if (items.paginated_context) {
        std::map<std::string, PaginatedContextOp> spec;
        for (const auto& [key, text] : *items.paginated_context) {
            auto op = parse_paginated_context_op(text);
            // One unknown op rejects the whole set. The local spec is stored only after every
            // entry has parsed, so no partial set reaches the options.
            if (!op) {
                return core::Error::value("Invalid paginated_context op for key " + debug_quoted(key) + ": " +
                                          debug_quoted(text) +
                                          ". Expected one of: 'every', 'count', 'sum', 'sum:<scale>'");
            }
            spec.insert_or_assign(key, *op);
        }
        options.paginated_context = std::move(spec);
    }
    if (items.template_binding) {
        QW_TRY_ASSIGN(options.template_binding, parse_template_binding(*items.template_binding));
    }
    if (items.layout_strategy) {
        QW_TRY_ASSIGN(options.layout_strategy, parse_layout_strategy(*items.layout_strategy));
    }
    // The lazy layout limits are passed on as given; no range is checked here.
    options.accept_lazy_layout_cost = items.accept_lazy_layout_cost;
    options.lazy_max_passes = items.lazy_max_passes;
    options.lazy_budget_ms = items.lazy_budget_ms;
    // Without this item the mode stays at the default of EngineOptions.
    if (items.jit_mode) {
        QW_TRY_ASSIGN(options.jit_mode, parse_jit_mode(*items.jit_mode));
    }
    // The debug log needs its own flag: a debug_log_path without it has no effect. The flag
    // without a path selects the default file name.
    if (items.debug_log) options.debug_log_path = items.debug_log_path.value_or("quirewell_jit.log");
    // Here the path alone is enough to turn logging on, and the flag alone uses the default file
    // name.
    if (items.perf_log_path || items.perf_log) {
        options.perf_log_path = items.perf_log_path.value_or("quirewell_perf.log");
        options.perf_log_enabled = true;
    }
    if (items.font_dirs) {
        // Entries are appended in the order given, after anything the options already hold, and
        // are not checked for duplicates or existence here.
        options.font_dirs.insert(options.font_dirs.end(), items.font_dirs->begin(), items.font_dirs->end());
    }
    if (items.font_files) {
        options.font_files.insert(options.font_files.end(), items.font_files->begin(), items.font_files->end());
    }
    return options;
}

}  // namespace quirewell::engine
