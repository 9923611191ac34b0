#pragma once

// The engine's configuration: EngineOptions and the records it holds, the 68 converted constructor items
// (EngineItems) and the parsers that turn those items into options. Everything here is plain data that can
// be copied whole; a copy shares nothing with its source except the immutable asset bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "assets/asset.h"
#include "core/pt.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/host_value.h"
#include "paginate/page_margins.h"
#include "pdf/pdf_profile.h"
#include "pdf_identity/pdf_identity.h"

namespace quirewell::engine {

struct PageSize {
    core::Pt width;
    core::Pt height;
    friend bool operator==(const PageSize&, const PageSize&) = default;
};

using PageMargins = paginate::PageMargins;

using pdf::PdfVersion;
enum class JitMode { Off, Plan, Replay };
enum class LayoutStrategy { Eager, Lazy };

struct PaginatedContextOp {
    enum class Kind { Every, Count, Sum };
    Kind kind = Kind::Every;
    std::uint32_t scale = 0;  // Sum only
    friend bool operator==(const PaginatedContextOp&, const PaginatedContextOp&) = default;
};

struct Rgb {
    float r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using pdf::OutputIntent;

struct TextDecoration {
    core::Pt x, y, font_size;
    Rgb color;
    std::optional<std::string> first_text, each_text, last_text;
    std::string font_family;
    std::string text;  // unused by the option reader; kept for the decoration painter
    friend bool operator==(const TextDecoration&, const TextDecoration&) = default;
};

struct HtmlDecoration {
    core::Pt x, y, width, height;
    std::optional<std::string> first_html, each_html, last_html;
    friend bool operator==(const HtmlDecoration&, const HtmlDecoration&) = default;
};

// The structured watermark as the boundary reads it from its dict; nothing in it is interpreted yet.
struct Watermark {
    std::string kind, value, layer;
    std::optional<std::string> semantics;
    float opacity = 0;
    float rotation_deg = 0;
    std::optional<std::string> font_name;
    std::optional<float> font_size;
    std::optional<std::string> color;
};

enum class WatermarkSemantics { Visual, Artifact, Ocg };

struct WatermarkSettings {
    enum class ContentKind { Text, Html, Image };
    ContentKind content_kind = ContentKind::Text;
    std::string content;
    core::Pt font_size = core::pt_from_milli(48000);
    std::string font_name = "Helvetica";
    float opacity = 1;
    float rotation_deg = 0;
    Rgb color{0.6f, 0.6f, 0.6f};
    bool overlay = false;  // true: drawn over the content; false: behind it
    WatermarkSemantics semantics = WatermarkSemantics::Artifact;
};

struct TemplateBindingSpec {
    std::optional<std::string> default_template_id;
    std::map<std::string, std::string> by_page_template;
    std::map<std::string, std::string> by_feature;
    std::string feature_prefix = "qw.feature.";
    friend bool operator==(const TemplateBindingSpec&, const TemplateBindingSpec&) = default;
};

using pdf::DpmValue;
using pdf::DpmMap;
using pdf::PdfVtDocument;
using pdf::PdfVtRecord;
using pdf::PdfVtJob;

// The part of the options handed unchanged to the PDF writer.
using PdfWriterOptions = pdf::PdfDocumentOptions;

// One asset of a registered bundle, as the engine needs it: its name, kind and shared immutable bytes.
struct BundleAsset {
    std::string name;
    assets::AssetKind kind = assets::AssetKind::Other;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct EngineOptions {
    PageSize page_size{core::pt_from_milli(595280), core::pt_from_milli(841890)};
    bool page_size_set = false;
    PageMargins margins{core::pt_from_milli(36000), core::pt_from_milli(36000), core::pt_from_milli(36000),
                        core::pt_from_milli(36000)};
    bool margins_set = false;
    std::map<std::uint32_t, PageMargins> page_margins_by_page;
    std::vector<std::string> font_dirs;
    std::vector<std::string> font_files;
    std::vector<BundleAsset> bundle_assets;
    std::optional<WatermarkSettings> watermark;
    std::optional<TextDecoration> header_text;
    std::optional<HtmlDecoration> header_html;
    std::optional<TextDecoration> footer_text;
    std::optional<TemplateBindingSpec> template_binding;
    std::optional<std::map<std::string, PaginatedContextOp>> paginated_context;
    LayoutStrategy layout_strategy = LayoutStrategy::Eager;
    bool accept_lazy_layout_cost = false;
    std::uint32_t lazy_max_passes = 0;
    double lazy_budget_ms = 0;
    JitMode jit_mode = JitMode::Off;
    std::optional<std::string> debug_log_path;
    std::optional<std::string> perf_log_path;
    bool perf_log_enabled = false;
    bool story_switch_1 = false;
    bool story_switch_2 = false;
    bool text_measure_switch = false;
    PdfWriterOptions pdf;
};

// The 68 constructor items after the boundary's conversions, in item order. Raw host objects are snapshots.
struct EngineItems {
    std::optional<HostValue> page_width, page_height, page_margins, page_margins_by_page;  // 0-3
    std::optional<std::vector<std::string>> font_dirs, font_files;                          // 4, 5
    bool dedupe_images = false, story_switch_1 = false, story_switch_2 = false;             // 6-8
    bool embed_fonts = false, raster_switch = false, text_measure_switch = false;           // 9-11
    std::optional<HostValue> pdf_version, pdf_profile;                                      // 12, 13
    std::optional<std::string> output_intent_icc, output_intent_identifier, output_intent_info;  // 14-16
    std::optional<std::uint8_t> output_intent_components;                                        // 17
    std::optional<std::string> color_space, document_lang, document_title;                       // 18-20
    std::optional<std::string> header_first_text, header_each_text, header_last_text;            // 21-23
    std::optional<HostValue> header_x, header_y;                                                 // 24, 25
    std::optional<std::string> header_font_family;                                               // 26
    std::optional<float> header_font_size;                                                       // 27
    std::optional<std::string> header_color;                                                     // 28
    std::optional<std::string> header_first_html, header_each_html, header_last_html;            // 29-31
    std::optional<HostValue> header_html_x, header_html_y, header_html_width, header_html_height;  // 32-35
    std::optional<std::string> footer_first_text, footer_each_text, footer_last_text;  // 36-38
    std::optional<HostValue> footer_x, footer_y;                                       // 39, 40
    std::optional<std::string> footer_font_family;                                     // 41
    std::optional<float> footer_font_size;                                             // 42
    std::optional<std::string> footer_color;                                           // 43
    std::optional<Watermark> watermark;                                                // 44
    std::optional<std::string> watermark_text, watermark_html, watermark_image;        // 45-47
    std::string watermark_layer = "background", watermark_semantics = "artifact";      // 48, 49
    float watermark_opacity = 1, watermark_rotation_deg = 0;                           // 50, 51
    std::optional<std::string> watermark_font_name;                                    // 52
    std::optional<float> watermark_font_size;                                          // 53
    std::optional<std::string> watermark_color;                                        // 54
    std::optional<std::vector<std::pair<std::string, std::string>>> paginated_context;  // 55
    std::optional<HostValue> template_binding;                                          // 56
    std::optional<std::string> layout_strategy;                                         // 57
    bool accept_lazy_layout_cost = false;                                               // 58
    std::uint32_t lazy_max_passes = 0;                                                  // 59
    double lazy_budget_ms = 0;                                                          // 60
    std::optional<std::string> jit_mode;                                                // 61
    bool debug_log = false;                                                             // 62
    std::optional<std::string> debug_log_path;                                          // 63
    bool perf_log = false;                                                              // 64
    std::optional<std::string> perf_log_path;                                           // 65
    std::optional<std::string> document_timestamp;                                      // 66
    std::optional<HostValue> pdf_vt_job;                                                // 67
};

// Reads the items into options, in the fixed order of checks; the first failure ends the call. Errors are
// ValueError/TypeError values carrying the exact option message. Does not build the engine state.
core::Result<EngineOptions> parse_engine_options(EngineItems items);

// --- single-value readers, exposed for the boundary and the tests ---

// Points from a length text such as "210mm" or " 8.5 IN "; nothing when the text is not a length.
std::optional<float> parse_length_text(std::string_view text);
// A page length option: absent for None/absent; a number as single precision; a length text; else an error.
core::Result<std::optional<float>> parse_page_size_value(const HostValue* value);
core::Result<PageMargins> parse_page_margins(const HostValue& value);
core::Result<std::map<std::uint32_t, PageMargins>> parse_page_margins_by_page(const HostValue& value);

// Absent/None: nothing (the profile stays as it is); else the profile or the option's message.
core::Result<std::optional<PdfProfile>> parse_pdf_profile(const HostValue* value);
// The profile for a name or alias, after trimming and ASCII lowering; nothing when no name matches.
std::optional<PdfProfile> parse_pdf_profile_name(std::string_view text);
// True for CMYK, false for RGB.
core::Result<bool> parse_color_space(std::string_view text);
core::Result<LayoutStrategy> parse_layout_strategy(std::string_view text);
core::Result<std::optional<OutputIntent>> parse_output_intent(const std::optional<std::string>& icc,
                                                              const std::optional<std::string>& identifier,
                                                              const std::optional<std::string>& info,
                                                              std::optional<std::uint8_t> components);
std::optional<PaginatedContextOp> parse_paginated_context_op(std::string_view text);
// "current", "source-date-epoch" or "YYYY-MM-DDTHH:MM:SSZ" to the normalised UTC text, or the failure's text.
using pdf_identity::parse_document_timestamp;

core::Result<TemplateBindingSpec> parse_template_binding(const HostValue& value);

core::Result<std::optional<PdfVtJob>> parse_pdf_vt_job(const HostValue* value);
// Validation shared with the profile contract check: the message includes its "PDF_VT_JOB_INVALID: " prefix.
using pdf::validate_pdf_vt_job;

core::Result<bool> parse_watermark_layer(std::string_view text);
core::Result<WatermarkSemantics> parse_watermark_semantics(std::string_view text);
std::optional<Rgb> parse_hex_color(std::string_view text);
core::Result<WatermarkSettings> convert_watermark_spec(const Watermark& spec);

// The writer options' profile rules; the failure's message is the violated rule's text.
using pdf::check_pdf_profile_contract;

}  // namespace quirewell::engine
