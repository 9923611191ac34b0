/*
 * Goes through a rule's declarations and reports those whose value is rejected, ignored or
 * replaced by something else, each report being one JSON line and one counter step in the
 * DiagnosticsSink. Every declaration is normalised, then checked against the display table, the
 * effects properties, conic backgrounds and finally property dispatch in general. The verdicts
 * come from running the value parsers and discarding what they produce, so no style is changed
 * here.
 */
#include "style/known_loss.h"

#include <string>

#include "core/text_style.h"
#include "css_syntax/css_scan.h"
#include "style/basic_shape.h"
#include "style/filter_value.h"
#include "style/gradient.h"
#include "style/property_box.h"
#include "style/property_dispatch.h"
#include "style/property_effects.h"
#include "style/specified_style.h"

namespace quirewell::style {

using css_syntax::json_escape;
using css_syntax::trim_unicode;

namespace {

// `requested` is compared with the lower-cased value and must itself be lower case; `reason` goes
// into the record unescaped, so it must need no JSON escaping.
struct DisplayLoss {
    std::string_view requested;
    std::string_view reason;
};

// The whole value has to match an entry, which is why two-word forms such as "block ruby" and
// "ruby block" are listed in both orders.
constexpr DisplayLoss kDisplayLosses[] = {
    {"ruby", "display_ruby_not_supported"},
    {"block ruby", "display_ruby_not_supported"},
    {"ruby block", "display_ruby_not_supported"},
    {"inline ruby", "display_ruby_not_supported"},
    {"ruby inline", "display_ruby_not_supported"},
    {"ruby-base", "display_ruby_internal_not_supported"},
    {"ruby-text", "display_ruby_internal_not_supported"},
    {"ruby-base-container", "display_ruby_internal_not_supported"},
    {"ruby-text-container", "display_ruby_internal_not_supported"},
    {"-webkit-box", "display_legacy_box_not_supported"},
    {"-moz-box", "display_legacy_box_not_supported"},
    {"block -webkit-box", "display_legacy_box_not_supported"},
    {"block -moz-box", "display_legacy_box_not_supported"},
    {"-webkit-inline-box", "display_legacy_box_not_supported"},
    {"-moz-inline-box", "display_legacy_box_not_supported"},
    {"inline -webkit-box", "display_legacy_box_not_supported"},
    {"inline -moz-box", "display_legacy_box_not_supported"},
};

// {"type":"jit.known_loss","code":...} from key/value pairs; values are escaped by the caller.
void write_record(core::DiagnosticsSink& log, std::string_view code, std::string_view counter,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string line = "{\"type\":\"jit.known_loss\",\"code\":\"";
    line += code;
    line += '"';
    // The pairs are only views, some of them into strings that live no longer than the call, so
    // their text is copied into `line` and none is kept. A pair property/display adds
    // ,"property":"display" to the line.
    for (const auto& [key, value] : pairs) {
        line += ",\"";
        line += key;
        line += "\":\"";
        line += value;
        line += '"';
    }
    line += '}';
    log.write_line(line);
    log.add_count(counter, 1);
}

void effects_fallback(core::DiagnosticsSink& log, std::string_view lower_name, std::string_view label) {
    write_record(log, "FILTERS_EFFECTS_FALLBACK", "jit.known_loss.filters_effects_fallback",
                 {{"property", json_escape(lower_name)}, {"fallback", "effect-ignored"}, {"selector", label}});
}

bool filter_is_lost(std::string_view value) {
    // No element is at hand, so em and rem both use the default font size; only whether the list
    // parses and what its references look like matters, not the resulting lengths.
    const core::Pt em = core::TextStyle::default_style().font_size;
    auto spec = parse_filter_list(value, em, em);
    if (!spec) return true;
    for (const auto& op : spec->operations) {
        if (auto url = std::get_if<FilterOperation::Url>(&op.value)) {
            // One reference that does not start with "#" makes the whole list count as lost,
            // whatever the other operations are: url(#glow) passes, url(fx.svg#glow) does not.
            if (!trim_unicode(url->reference).starts_with("#")) return true;
        }
    }
    return false;
}

}  // namespace

// These names each have their own check in apply_declaration, and this test holds back the general
// record for them. Keep the two in step: a name missing here could be reported twice, one missing
// there not at all. Names must arrive in lower case.
bool is_effects_property(std::string_view n) {
    return n == "mask" || n == "filter" || n == "opacity" || n == "clip-path" || n == "isolation" ||
           n == "mask-image" || n == "mask-border" || n == "mix-blend-mode" || n == "mask-composite" ||
           n == "backdrop-filter" || n == "mask-border-source";
}

void apply_declaration(const std::vector<css_syntax::CssDeclaration>& declarations, std::string_view raw_label,
                       core::DiagnosticsSink& log) {
    // Escaped once for all records; the calls below pass it on as it is, since a second escaping
    // would double the backslashes.
    const std::string label = json_escape(trim_unicode(raw_label));
    for (const auto& d : declarations) {
        const std::string name = css_syntax::ascii_lower(d.name);
        const std::string_view value = trim_unicode(d.value);
        // Used for keyword comparisons and searches; the parsers are given `value`, which keeps
        // its letter case.
        const std::string folded = css_syntax::ascii_lower(value);

        if (name == "display") {
            bool matched = false;
            for (const auto& loss : kDisplayLosses) {
                if (loss.requested != folded) continue;
                write_record(log, "LAYOUT_MODE_NORMALIZED", "jit.known_loss.layout_mode_normalized",
                             {{"property", "display"},
                              {"requested", json_escape(folded)},
                              {"applied", display_keyword(parse_display_keyword(folded))},
                              {"reason", loss.reason},
                              {"selector", label}});
                matched = true;
                break;
            }
            // A listed display value gets just this one record. Other display values go on to the
            // general check at the end.
            if (matched) continue;
        }

        if (name == "filter" || name == "backdrop-filter") {
            // revert-layer is exempt before the parser is asked, here and for clip-path and the
            // mask properties.
            if (!is_revert_layer(value) && filter_is_lost(value)) effects_fallback(log, name, label);
        } else if (name == "opacity") {
            if (!parse_opacity_value(value)) effects_fallback(log, name, label);
        } else if (name == "isolation") {
            if (parse_isolation(value) == kUnsetKeyword) effects_fallback(log, name, label);
        } else if (name == "mix-blend-mode") {
            if (parse_blend_mode(value) == kUnsetKeyword) effects_fallback(log, name, label);
        } else if (name == "clip-path") {
            if (!is_revert_layer(value) && !parse_basic_shape(value)) effects_fallback(log, name, label);
        } else if (name == "mask" || name == "mask-image" || name == "mask-border" || name == "mask-border-source" ||
                   name == "mask-composite") {
            // Mask layers and mask borders are painted; only a value the parser rejects is lost.
            SpecifiedStyle probe;
            if (!is_revert_layer(value) && !dispatch_property(name, value, probe)) effects_fallback(log, name, label);
        }

        // Values with var(), currentcolor or color-mix() are left out because they need an element
        // to resolve, which the plain conic grammar does not have: conic-gradient(var(--a), red)
        // writes no record here.
        if (name == "background" && detect_conic_gradient(value) && !parse_conic_gradient(value) &&
            folded.find("var(") == std::string::npos && folded.find("currentcolor") == std::string::npos &&
            folded.find("color-mix(") == std::string::npos) {
            write_record(log, "CONIC_GRADIENT_FALLBACK", "jit.known_loss.conic_gradient_fallback",
                         {{"property", "background"}, {"fallback", "gradient-ignored"}, {"selector", label}});
        }

        SpecifiedStyle scratch;
        // A custom property is never reported, as its value takes effect through var().
        // `background` is not an effects property, so a rejected one can get this record besides
        // the conic one. The fresh scratch style keeps declarations from influencing each other.
        if (!dispatch_property(name, value, scratch) && !name.starts_with("--") && !is_effects_property(name)) {
            write_record(log, "DECLARATION_PARSED_NO_EFFECT", "jit.known_loss.declaration_parsed_no_effect",
                         {{"property", json_escape(name)}, {"selector", label}});
        }
    }
}

}  // namespace quirewell::style
