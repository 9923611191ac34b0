/*
 * Turns DOM facts, reviewer flags, CSS text, a rendered preview and pre-render diagnostics into
 * accessibility findings, and judges lists of them. run_seed_rules writes the seed findings in a
 * fixed order, machine_finding converts one diagnostic, and level_readiness_claim derives one more
 * finding from a combined list. gate_findings then counts errors and warnings, after which
 * apply_signal_guards may add failures to the same gate. The mode text must have gone through
 * normalize_audit_mode first, because the gate compares it exactly. Nothing is shared between
 * calls; results travel in the returned values.
 */
#include "verification/a11y_verify.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "audit_contract/contract.h"
#include "audit_contract/coverage.h"
#include "core/regular_file.h"
#include "core/text.h"
#include "core/utf8.h"
#include "image/visual_audits.h"
#include "verification/limits.h"

namespace quirewell::verification {

// A row's position is also the index of its flag in ClaimEvidenceFlags, so get and set depend on
// this order. The size is part of the type: a new row needs a new number, as too many rows do not
// compile and too few leave empty ones at the end. Each stem used by a DeclaredSeed needs its
// three rows here, ending in _scope_declared, _assessed and _basis_recorded.
const std::array<ClaimEvidenceKey, 67> kClaimEvidenceKeys{{
    {"technology_support", "assessed"},
    {"technology_support", "basis_recorded"},
    {"wcag20", "consistent_identification_assessed"},
    {"wcag20", "consistent_identification_basis_recorded"},
    {"wcag20", "multiple_ways_scope_declared"},
    {"wcag20", "multiple_ways_assessed"},
    {"wcag20", "multiple_ways_basis_recorded"},
    {"wcag20", "keyboard_assessed"},
    {"wcag20", "keyboard_basis_recorded"},
    {"wcag20", "keyboard_trap_assessed"},
    {"wcag20", "keyboard_trap_basis_recorded"},
    {"wcag20", "error_suggestion_scope_declared"},
    {"wcag20", "error_suggestion_assessed"},
    {"wcag20", "error_suggestion_basis_recorded"},
    {"wcag20", "error_prevention_scope_declared"},
    {"wcag20", "error_prevention_assessed"},
    {"wcag20", "error_prevention_basis_recorded"},
    {"wcag20", "on_input_assessed"},
    {"wcag20", "on_input_basis_recorded"},
    {"wcag20", "on_focus_assessed"},
    {"wcag20", "on_focus_basis_recorded"},
    {"wcag20", "timing_adjustable_scope_declared"},
    {"wcag20", "timing_adjustable_assessed"},
    {"wcag20", "timing_adjustable_basis_recorded"},
    {"wcag20", "pause_stop_hide_scope_declared"},
    {"wcag20", "pause_stop_hide_assessed"},
    {"wcag20", "pause_stop_hide_basis_recorded"},
    {"wcag20", "three_flashes_scope_declared"},
    {"wcag20", "three_flashes_assessed"},
    {"wcag20", "three_flashes_basis_recorded"},
    {"wcag20", "audio_control_scope_declared"},
    {"wcag20", "audio_control_assessed"},
    {"wcag20", "audio_control_basis_recorded"},
    {"wcag20", "use_of_color_scope_declared"},
    {"wcag20", "use_of_color_assessed"},
    {"wcag20", "use_of_color_basis_recorded"},
    {"wcag20", "resize_text_scope_declared"},
    {"wcag20", "resize_text_assessed"},
    {"wcag20", "resize_text_basis_recorded"},
    {"wcag20", "images_of_text_scope_declared"},
    {"wcag20", "images_of_text_assessed"},
    {"wcag20", "images_of_text_basis_recorded"},
    {"wcag20", "prerecorded_av_alternative_scope_declared"},
    {"wcag20", "prerecorded_av_alternative_assessed"},
    {"wcag20", "prerecorded_av_alternative_basis_recorded"},
    {"wcag20", "prerecorded_captions_scope_declared"},
    {"wcag20", "prerecorded_captions_assessed"},
    {"wcag20", "prerecorded_captions_basis_recorded"},
    {"wcag20", "prerecorded_audio_description_or_media_alternative_scope_declared"},
    {"wcag20", "prerecorded_audio_description_or_media_alternative_assessed"},
    {"wcag20", "prerecorded_audio_description_or_media_alternative_basis_recorded"},
    {"wcag20", "live_captions_scope_declared"},
    {"wcag20", "live_captions_assessed"},
    {"wcag20", "live_captions_basis_recorded"},
    {"wcag20", "prerecorded_audio_description_scope_declared"},
    {"wcag20", "prerecorded_audio_description_assessed"},
    {"wcag20", "prerecorded_audio_description_basis_recorded"},
    {"wcag20", "meaningful_sequence_scope_declared"},
    {"wcag20", "meaningful_sequence_assessed"},
    {"wcag20", "meaningful_sequence_basis_recorded"},
    {"wcag20", "consistent_navigation_scope_declared"},
    {"wcag20", "consistent_navigation_assessed"},
    {"wcag20", "consistent_navigation_basis_recorded"},
    {"section508", "scope_declared"},
    {"section508", "public_facing_determination_recorded"},
    {"section508", "official_communications_determination_recorded"},
    {"section508", "nara_exception_determination_recorded"},
}};

namespace {

// Group and key must both match, and text case counts. Callers are expected to ask only for names
// in the table; {"technology_support", "assessed"} gives 0 and {"wcag20",
// "consistent_identification_assessed"} gives 2.
std::size_t key_index(std::string_view group, std::string_view key) {
    for (std::size_t i = 0; i < kClaimEvidenceKeys.size(); ++i) {
        if (kClaimEvidenceKeys[i].group == group && kClaimEvidenceKeys[i].key == key) return i;
    }
    QW_CHECK(false && "claim-evidence key outside the table");
    return 0;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }
std::string flag_text(bool value) { return value ? "true" : "false"; }

// Always writes the asked number of decimals, so fixed(4.5, 4) gives "4.5000". snprintf cuts the
// text at 63 characters, which keeps an extremely large value inside the buffer.
std::string fixed(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

using Values = std::vector<std::pair<std::string, std::string>>;

// The one place where seed findings are put together: the mode "hybrid" and the source "adapter"
// are the same for all, and the values form a single evidence item without a selector. The two
// defaults at the end fit most seeds; the Section 508 seeds pass their own severity, and the
// contrast seed passes the stage "post-render".
AuditFinding seed_finding(std::string_view rule_id, std::string_view applicability, std::string_view verdict,
                          std::string_view confidence, std::string_view message, Values values,
                          std::string_view severity = "medium", std::string_view stage = "adapter") {
    AuditFinding f;
    f.rule_id = std::string(rule_id);
    f.applicability = std::string(applicability);
    f.verification_mode = "hybrid";
    f.verdict = std::string(verdict);
    f.severity = std::string(severity);
    f.confidence = std::string(confidence);
    f.stage = std::string(stage);
    f.source = "adapter";
    f.message = std::string(message);
    f.evidence.push_back(AuditEvidence{std::move(values), std::nullopt});
    return f;
}

// One text for each outcome of pattern_seed. The views own nothing, so they have to point at text
// that outlives the call, as the string literals used here do.
struct Messages {
    std::string_view not_applicable;
    std::string_view recorded;
    std::string_view manual;
};

// The common seed pattern: out of scope, in scope with recorded evidence, in scope without.
AuditFinding pattern_seed(std::string_view rule_id, bool in_scope, bool recorded, const Messages& m, Values values) {
    // Scope is tested first, so recorded evidence cannot turn an out-of-scope seed into a pass.
    // Confidence follows the outcome: high when the criterion does not apply, medium when a review
    // is on record, low when someone still has to look.
    if (!in_scope) return seed_finding(rule_id, "not_applicable", "not_applicable", "high", m.not_applicable, values);
    if (recorded) return seed_finding(rule_id, "applicable", "pass", "medium", m.recorded, values);
    return seed_finding(rule_id, "applicable", "manual_needed", "low", m.manual, values);
}

// Counts the bytes that are not UTF-8 continuation bytes (those of the form 10xxxxxx), which in
// valid text is the number of code points. "é" is C3 A9: C3 is counted and A9 is not, giving 1.
std::uint64_t scalar_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The DOM counts a seed copies into its evidence, by evidence key.
std::uint64_t fact_count(const a11y_audit::A11yDomFacts& facts, std::string_view key) {
    // The first count is widened before the addition, so the sum is taken in 64 bits. With 2
    // autoplaying media and 1 blinking element it is 3.
    const std::uint64_t moving = std::uint64_t(facts.autoplay_media_count) + facts.blink_marquee_count;
    if (key == "autoplay_media_count") return facts.autoplay_media_count;
    if (key == "blink_marquee_count") return facts.blink_marquee_count;
    // Both signal keys report the same sum; they differ only in the name under which a seed files
    // it.
    if (key == "pause_stop_hide_signal_count" || key == "flash_signal_count") return moving;
    if (key == "link_count") return facts.link_count;
    if (key == "form_control_count") return facts.form_control_count;
    if (key == "image_count") return facts.image_count;
    if (key == "image_title_only_count") return facts.image_title_only_count;
    if (key == "table_count") return facts.tables.size();
    // The size of the body text in code points, not in bytes.
    if (key == "body_text_char_count") return scalar_count(facts.body_text);
    if (key == "meta_refresh_count") return facts.meta_refresh_count;
    // Reached by a key that no branch above knows. A new name in a seed's counts list therefore
    // needs a branch here as well.
    QW_CHECK(false && "seed count outside the table");
    return 0;
}

// A seed whose scope the reviewer declares: "<stem>_scope_declared", recorded by "<stem>_assessed" and
// "<stem>_basis_recorded"; evidence: the profile, the three flags, then the listed counts.
struct DeclaredSeed {
    // The order of the members matters, since the constants below fill them by position.
    std::string_view rule_id;
    std::string_view stem;
    Messages messages;
    // An initializer_list refers to its elements without owning them, and copying it does not copy
    // them. The constants at namespace scope keep their backing arrays for the whole run; a
    // DeclaredSeed copied from a short-lived one would not.
    std::initializer_list<std::string_view> counts;
};

AuditFinding declared_seed(const DeclaredSeed& seed, const AccessibilityAuditResult& audit,
                           const ClaimEvidenceFlags& flags) {
    // All three keys come from the stem. "live_captions" gives live_captions_scope_declared,
    // live_captions_assessed and live_captions_basis_recorded, and each must be a row of
    // kClaimEvidenceKeys.
    const std::string scope_key = std::string(seed.stem) + "_scope_declared";
    const std::string assessed_key = std::string(seed.stem) + "_assessed";
    const std::string basis_key = std::string(seed.stem) + "_basis_recorded";
    const bool scope = flags.get("wcag20", scope_key);
    const bool assessed = flags.get("wcag20", assessed_key);
    const bool basis = flags.get("wcag20", basis_key);
    // The flags go into the evidence whatever the outcome, so a reader of a "manual_needed"
    // finding can see which of the two review flags is still false.
    Values values{{"profile", audit.profile},
                  {scope_key, flag_text(scope)},
                  {assessed_key, flag_text(assessed)},
                  {basis_key, flag_text(basis)}};
    // Counts are information for the reviewer and have no part in the verdict: a page with
    // autoplaying media still gets "not_applicable" when no scope is declared.
    for (const std::string_view key : seed.counts) values.emplace_back(key, decimal(fact_count(audit.facts, key)));
    // Both review flags are needed for a pass. An assessment without a recorded basis stays at
    // "manual_needed".
    return pattern_seed(seed.rule_id, scope, assessed && basis, seed.messages, std::move(values));
}

// This seed and the two after it stand outside the table below because they run as the fourth,
// fifth and eighth seeds, between others that take their scope from the page itself.
const DeclaredSeed kErrorSuggestion{
    "qw.a11y.forms.error_suggestion_seed",
    "error_suggestion",
    {"Error-suggestion criterion not applicable without a declared form-flow error-handling scope.",
     "Error-suggestion review evidence is recorded for the declared form-flow scope.",
     "Error-suggestion criterion is in scope for the declared form-flow; manual evidence is required."},
    {}};
const DeclaredSeed kErrorPrevention{
    "qw.a11y.forms.error_prevention_legal_financial_data_seed",
    "error_prevention",
    {"Error-prevention (legal/financial/data) criterion not applicable without a declared transactional/legal data "
     "form-flow scope.",
     "Error-prevention (legal/financial/data) review evidence is recorded for the declared transactional/legal data "
     "form-flow scope.",
     "Error-prevention (legal/financial/data) criterion is in scope for the declared form-flow; manual evidence is "
     "required."},
    {}};
// The refresh count is listed so that the evidence shows whether the page reloads itself, although
// the scope still comes from the reviewer's flag alone.
const DeclaredSeed kTimingAdjustable{
    "qw.a11y.timing.adjustable_seed",
    "timing_adjustable",
    {"Timing-adjustable criterion not applicable without a declared timed-interaction scope.",
     "Timing-adjustable review evidence is recorded for the declared timed-interaction scope.",
     "Timing-adjustable criterion is in scope for the declared timed-interaction flow; manual evidence is required."},
    {"meta_refresh_count"}};

// Seeds 9 to 22, in run order.
const DeclaredSeed kPresentationAndMediaSeeds[] = {
    {"qw.a11y.timing.pause_stop_hide_seed",
     "pause_stop_hide",
     {"Pause/stop/hide criterion not applicable without a declared moving/blinking/updating content scope.",
      "Pause/stop/hide review evidence is recorded for the declared moving/blinking/updating content scope.",
      "Pause/stop/hide criterion is in scope for declared moving/blinking/updating content; manual evidence is "
      "required."},
     {"autoplay_media_count", "blink_marquee_count", "pause_stop_hide_signal_count"}},
    {"qw.a11y.seizures.three_flashes_seed",
     "three_flashes",
     {"Three-flashes criterion not applicable without a declared flashing-content scope.",
      "Three-flashes review evidence is recorded for the declared flashing-content scope.",
      "Three-flashes criterion is in scope for declared flashing content; manual evidence is required."},
     {"autoplay_media_count", "blink_marquee_count", "flash_signal_count"}},
    {"qw.a11y.audio.control_seed",
     "audio_control",
     {"Audio-control criterion not applicable without a declared autoplay/audio playback scope.",
      "Audio-control review evidence is recorded for the declared autoplay/audio playback scope.",
      "Audio-control criterion is in scope for declared autoplay/audio playback content; manual evidence is "
      "required."},
     {"autoplay_media_count"}},
    {"qw.a11y.color.use_of_color_seed",
     "use_of_color",
     {"Use-of-color criterion not applicable without a declared color-only meaning scope.",
      "Use-of-color review evidence is recorded for the declared color-only meaning scope.",
      "Use-of-color criterion is in scope for declared color-only meaning content; manual evidence is required."},
     {}},
    {"qw.a11y.text.resize_seed",
     "resize_text",
     {"Resize-text criterion not applicable without a declared text-resize review scope.",
      "Resize-text review evidence is recorded for the declared text-resize scope.",
      "Resize-text criterion is in scope for declared text content; manual evidence is required."},
     {"link_count", "form_control_count"}},
    {"qw.a11y.images.of_text_seed",
     "images_of_text",
     {"Images-of-text criterion not applicable without a declared images-of-text review scope.",
      "Images-of-text review evidence is recorded for the declared images-of-text scope.",
      "Images-of-text criterion is in scope for declared content; manual evidence is required."},
     {"image_count", "image_title_only_count"}},
    {"qw.a11y.media.prerecorded_audio_video_alternative_seed",
     "prerecorded_av_alternative",
     {"Prerecorded audio-only/video-only alternative criterion not applicable without a declared media-alternative "
      "review scope.",
      "Prerecorded audio-only/video-only alternative review evidence is recorded for the declared scope.",
      "Prerecorded audio-only/video-only alternative criterion is in scope for declared media content; manual "
      "evidence is required."},
     {"autoplay_media_count"}},
    {"qw.a11y.media.prerecorded_captions_seed",
     "prerecorded_captions",
     {"Prerecorded captions criterion not applicable without a declared prerecorded-media captions review scope.",
      "Prerecorded captions review evidence is recorded for the declared media scope.",
      "Prerecorded captions criterion is in scope for declared prerecorded media; manual evidence is required."},
     {"autoplay_media_count"}},
    {"qw.a11y.media.prerecorded_audio_description_or_media_alternative_seed",
     "prerecorded_audio_description_or_media_alternative",
     {"Prerecorded audio-description/media-alternative criterion not applicable without a declared review scope.",
      "Prerecorded audio-description/media-alternative review evidence is recorded for the declared media scope.",
      "Prerecorded audio-description/media-alternative criterion is in scope for declared prerecorded media; manual "
      "evidence is required."},
     {"autoplay_media_count"}},
    {"qw.a11y.media.live_captions_seed",
     "live_captions",
     {"Live-captions criterion not applicable without a declared live-media captions review scope.",
      "Live captions review evidence is recorded for the declared live-media scope.",
      "Live-captions criterion is in scope for declared live media; manual evidence is required."},
     {"autoplay_media_count"}},
    {"qw.a11y.media.prerecorded_audio_description_seed",
     "prerecorded_audio_description",
     {"Prerecorded audio-description criterion not applicable without a declared prerecorded-audio-description "
      "review scope.",
      "Prerecorded audio-description review evidence is recorded for the declared media scope.",
      "Prerecorded audio-description criterion is in scope for declared prerecorded media; manual evidence is "
      "required."},
     {"autoplay_media_count"}},
    {"qw.a11y.sequence.meaningful_sequence_seed",
     "meaningful_sequence",
     {"Meaningful-sequence criterion not applicable without a declared sequence-dependent content scope.",
      "Meaningful-sequence review evidence is recorded for the declared content sequence scope.",
      "Meaningful-sequence criterion is in scope for declared content; manual evidence is required."},
     {"table_count", "body_text_char_count"}},
    {"qw.a11y.navigation.multiple_ways_seed",
     "multiple_ways",
     {"Multiple-ways criterion not applicable without a declared page-set navigation scope.",
      "Multiple-ways navigation/access-path review evidence is recorded for the declared page-set scope.",
      "Multiple-ways criterion is in scope for the declared page-set; manual evidence is required."},
     {}},
    {"qw.a11y.navigation.consistent_navigation_seed",
     "consistent_navigation",
     {"Consistent-navigation criterion not applicable without a declared page-set navigation scope.",
      "Consistent-navigation review evidence is recorded for the declared page-set scope.",
      "Consistent-navigation criterion is in scope for the declared page-set; manual evidence is required."},
     {}},
};

// Folds ASCII letters only and does not trim, so "Transactional" matches "transactional" but a
// text with a trailing space does not.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (core::ascii_lower(a[i]) != core::ascii_lower(b[i])) return false;
    }
    return true;
}

// Seeds 1 to 8.
void process_keyboard_form_focus_timing_seeds(std::vector<AuditFinding>& out, const AccessibilityAuditResult& audit,
                                              const ClaimEvidenceFlags& flags) {
    const a11y_audit::A11yDomFacts& facts = audit.facts;
    const std::uint64_t links = facts.link_count;
    const std::uint64_t controls = facts.form_control_count;
    // Links and form controls together are what the trap, focus and identification seeds take as
    // interactive. Custom click handlers are not included; only the keyboard seed looks at them.
    const std::uint64_t interactive = links + controls;
    auto wcag = [&flags](std::string_view key) { return flags.get("wcag20", key); };

    {
        // The evidence value is fixed at "false", as the claim-evidence table has no flag for a
        // process scope. This seed can therefore not pass: it asks for manual evidence under the
        // transactional profile and is not applicable under the others.
        const Values values{{"profile", audit.profile}, {"process_scope_declared", "false"}};
        constexpr std::string_view id = "qw.a11y.claim.complete_processes_scope_seed";
        if (ascii_iequals(audit.profile, "transactional")) {
            out.push_back(seed_finding(id, "applicable", "manual_needed", "medium",
                                       "Transactional/profile process conformance requires complete-process scope "
                                       "evidence; manual review required.",
                                       values));
        } else {
            out.push_back(seed_finding(id, "not_applicable", "not_applicable", "high",
                                       "Complete-processes conformance requirement not applicable without a "
                                       "declared multi-step process scope.",
                                       values));
        }
    }
    {
        // Five outcomes are possible here instead of the usual three, because a handler that only
        // a pointer can reach weighs against a recorded review.
        const bool assessed = wcag("keyboard_assessed");
        const bool basis = wcag("keyboard_basis_recorded");
        const Values values{{"interactive_keyboard_target_count", decimal(interactive)},
                            {"custom_click_handler_count", decimal(facts.custom_click_handler_count)},
                            {"pointer_only_click_handler_count", decimal(facts.pointer_only_click_handler_count)},
                            {"link_count", decimal(links)},
                            {"form_control_count", decimal(controls)},
                            {"keyboard_assessed", flag_text(assessed)},
                            {"keyboard_basis_recorded", flag_text(basis)}};
        constexpr std::string_view id = "qw.a11y.keyboard.operable_seed";
        // One pointer-only handler is enough. With both flags set it lowers the result from "pass"
        // to "warn"; without them the verdict is "manual_needed" either way and only the message
        // changes.
        const bool pointer_only = facts.pointer_only_click_handler_count > 0;
        // A page without links or controls is still in scope when it has a custom click handler,
        // so both counts must be zero to leave it out.
        if (facts.custom_click_handler_count == 0 && interactive == 0) {
            out.push_back(seed_finding(id, "not_applicable", "not_applicable", "high",
                                       "No interactive links, form controls, or custom click-handlers detected; "
                                       "keyboard-operable seed not applicable.",
                                       values));
        } else if (assessed && basis && !pointer_only) {
            out.push_back(seed_finding(id, "applicable", "pass", "medium",
                                       "Keyboard-operability review evidence is recorded for interactive components.",
                                       values));
        } else if (assessed && basis) {
            // Recorded evidence does not outweigh what was found on the page, so the finding stays
            // open as a warning that asks for follow-up.
            out.push_back(seed_finding(id, "applicable", "warn", "medium",
                                       "Custom click-handlers without keyboard handlers/tabindex were detected on "
                                       "non-native elements; keyboard review evidence is recorded but manual "
                                       "follow-up remains required.",
                                       values));
        } else if (!pointer_only) {
            out.push_back(seed_finding(id, "applicable", "manual_needed", "low",
                                       "Interactive components detected; keyboard-operability review requires manual "
                                       "evidence.",
                                       values));
        } else {
            out.push_back(seed_finding(id, "applicable", "manual_needed", "low",
                                       "Custom click-handlers without keyboard handlers/tabindex were detected on "
                                       "non-native elements; keyboard-operability review requires manual evidence.",
                                       values));
        }
    }
    {
        // Scope comes from links and controls alone. A page whose only interaction is a custom
        // click handler is in scope for the seed above but not for this one.
        const bool assessed = wcag("keyboard_trap_assessed");
        const bool basis = wcag("keyboard_trap_basis_recorded");
        out.push_back(pattern_seed(
            "qw.a11y.keyboard.no_trap_seed", interactive > 0, assessed && basis,
            {"No interactive links or form controls detected; no-keyboard-trap seed not applicable.",
             "No-keyboard-trap review evidence is recorded for interactive components.",
             "Interactive components detected; no-keyboard-trap review requires manual evidence."},
            {{"interactive_keyboard_target_count", decimal(interactive)},
             {"link_count", decimal(links)},
             {"form_control_count", decimal(controls)},
             {"keyboard_trap_assessed", flag_text(assessed)},
             {"keyboard_trap_basis_recorded", flag_text(basis)}}));
    }
    // The position of each push_back is the position in the report, so these calls stay between
    // the trap seed and the on-input seed.
    out.push_back(declared_seed(kErrorSuggestion, audit, flags));
    out.push_back(declared_seed(kErrorPrevention, audit, flags));
    {
        const bool assessed = wcag("on_input_assessed");
        const bool basis = wcag("on_input_basis_recorded");
        // Only form controls take input, so links do not bring this seed into scope: a page with 5
        // links and no controls gives "not_applicable" here, and an applicable on-focus seed
        // below.
        out.push_back(pattern_seed("qw.a11y.forms.on_input_behavior_seed", controls > 0, assessed && basis,
                                   {"No form controls detected; on-input behavior seed not applicable.",
                                    "On-input behavior review evidence is recorded for detected form controls.",
                                    "Form controls detected; on-input behavior review requires manual evidence."},
                                   {{"profile", audit.profile},
                                    {"form_control_count", decimal(controls)},
                                    {"on_input_assessed", flag_text(assessed)},
                                    {"on_input_basis_recorded", flag_text(basis)}}));
    }
    {
        // Links can receive focus too, hence the wider scope of links plus controls.
        const bool assessed = wcag("on_focus_assessed");
        const bool basis = wcag("on_focus_basis_recorded");
        out.push_back(pattern_seed(
            "qw.a11y.focus.on_focus_behavior_seed", interactive > 0, assessed && basis,
            {"No interactive links or form controls detected; on-focus behavior seed not applicable.",
             "On-focus behavior review evidence is recorded for interactive components.",
             "Interactive components detected; on-focus behavior review requires manual evidence."},
            {{"profile", audit.profile},
             {"interactive_focus_target_count", decimal(interactive)},
             {"link_count", decimal(links)},
             {"form_control_count", decimal(controls)},
             {"on_focus_assessed", flag_text(assessed)},
             {"on_focus_basis_recorded", flag_text(basis)}}));
    }
    // Closes the first group as its eighth finding; the table of declared seeds continues from
    // there.
    out.push_back(declared_seed(kTimingAdjustable, audit, flags));
}

// Seeds 23 to 28.
void claim_and_identification_seeds(std::vector<AuditFinding>& out, const a11y_audit::A11yDomFacts& facts,
                                    const ClaimEvidenceFlags& flags) {
    {
        const bool assessed = flags.get("technology_support", "assessed");
        const bool basis = flags.get("technology_support", "basis_recorded");
        // Six signals are added up, in 64 bits from the first term on. One script element and two
        // inline handlers give 3, and any sum above zero leads to the warning.
        const std::uint64_t risk = std::uint64_t(facts.script_element_count) + facts.embedded_active_content_count +
                                   facts.autoplay_media_count + facts.blink_marquee_count +
                                   facts.inline_event_handler_attr_count + facts.meta_refresh_count;
        // Whether a stylesheet is linked is recorded beside the counts but is not a risk signal,
        // so it does not enter the sum.
        const Values values{{"embedded_active_content_count", decimal(facts.embedded_active_content_count)},
                            {"script_element_count", decimal(facts.script_element_count)},
                            {"autoplay_media_count", decimal(facts.autoplay_media_count)},
                            {"blink_marquee_count", decimal(facts.blink_marquee_count)},
                            {"inline_event_handler_attr_count", decimal(facts.inline_event_handler_attr_count)},
                            {"meta_refresh_count", decimal(facts.meta_refresh_count)},
                            {"css_linked", flag_text(facts.has_stylesheet_link)},
                            {"technology_support_assessed", flag_text(assessed)},
                            {"technology_support_basis_recorded", flag_text(basis)}};
        constexpr std::string_view id = "qw.a11y.claim.accessibility_supported_technologies_seed";
        // The risk test comes before the evidence test, so even a complete review record does not
        // give a pass while one signal remains. This seed has no "not_applicable" outcome, since
        // the claim concerns the page as a whole.
        if (risk > 0) {
            out.push_back(seed_finding(id, "applicable", "warn", "medium",
                                       "Potential technology support risk signals detected; accessibility-supported "
                                       "technology claim requires manual evidence.",
                                       values));
        } else if (assessed && basis) {
            out.push_back(seed_finding(id, "applicable", "pass", "medium",
                                       "Accessibility-supported technology claim evidence is recorded and no obvious "
                                       "technology-risk signals were detected.",
                                       values));
        } else {
            out.push_back(seed_finding(id, "applicable", "manual_needed", "low",
                                       "No obvious technology-support risk signals detected, but "
                                       "accessibility-supported technology claim still requires manual evidence.",
                                       values));
        }
    }
    // Read once for the two determinations that depend on a declared Section 508 scope.
    const bool scope = flags.get("section508", "scope_declared");
    // These decisions either are on record or are still owed by a person, so the helper knows two
    // outcomes and never answers "not_applicable". Severity is passed in because the exception
    // decision weighs less than the other two.
    auto decision = [&out](std::string_view id, bool recorded, std::string_view recorded_text,
                           std::string_view manual_text, Values values, std::string_view severity) {
        if (recorded) {
            out.push_back(seed_finding(id, "applicable", "pass", "medium", recorded_text, std::move(values), severity));
        } else {
            out.push_back(seed_finding(id, "applicable", "manual_needed", "low", manual_text, std::move(values),
                                       severity));
        }
    };
    {
        const bool determined = flags.get("section508", "public_facing_determination_recorded");
        // A determination counts only together with a declared scope. The evidence shows both
        // flags, so a determination recorded without a scope can be recognised as the reason for
        // "manual_needed".
        decision("qw.a11y.claim.section508.public_facing_content_applicability_seed", scope && determined,
                 "Section 508 E205.2 public-facing applicability decision evidence is recorded.",
                 "Section 508 E205.2 public-facing applicability requires agency/content scope evidence; manual "
                 "review required.",
                 {{"delivery_target", "html"},
                  {"section508_scope_declared", flag_text(scope)},
                  {"public_facing_determination_recorded", flag_text(determined)}},
                 "medium");
    }
    {
        const bool determined = flags.get("section508", "official_communications_determination_recorded");
        decision("qw.a11y.claim.section508.official_communications_applicability_seed", scope && determined,
                 "Section 508 E205.3 official communications applicability decision evidence is recorded.",
                 "Section 508 E205.3 agency official communications applicability requires agency "
                 "communication-scope evidence; manual review required.",
                 {{"delivery_target", "html"},
                  {"section508_scope_declared", flag_text(scope)},
                  {"official_communications_determination_recorded", flag_text(determined)}},
                 "medium");
    }
    {
        const bool determined = flags.get("section508", "nara_exception_determination_recorded");
        // The exception stands on its own determination and does not ask for the declared scope,
        // which is why that flag is also absent from its evidence.
        decision("qw.a11y.claim.section508.nara_exception_applicability_seed", determined,
                 "Section 508 E205.3 NARA exception applicability decision evidence is recorded.",
                 "Section 508 E205.3 NARA exception applicability requires organization/content stewardship "
                 "evidence; manual review required.",
                 {{"delivery_target", "html"}, {"nara_exception_determination_recorded", flag_text(determined)}},
                 "low");
    }
    // A constant result: the delivery target is HTML, so rules for non-web documents cannot apply.
    // The finding is still written, which keeps the number and order of the seeds the same for
    // every page.
    out.push_back(seed_finding("qw.a11y.claim.section508.non_web_document_exceptions_html_seed", "not_applicable",
                               "not_applicable", "high",
                               "Section 508 E205.4 Exception and E205.4.1 word-substitution rules are not applicable "
                               "to HTML deliverables (non-web document path not in scope).",
                               {{"delivery_target", "html"}, {"non_web_document_path", "false"}}, "low"));
    {
        // Added up again from the facts, since this function does not share the sums of the first
        // group; the meaning is the same, links plus form controls.
        const std::uint64_t interactive = std::uint64_t(facts.link_count) + facts.form_control_count;
        const bool assessed = flags.get("wcag20", "consistent_identification_assessed");
        const bool basis = flags.get("wcag20", "consistent_identification_basis_recorded");
        out.push_back(pattern_seed(
            "qw.a11y.identification.consistent_identification_seed", interactive > 0, assessed && basis,
            {"No interactive links or form controls detected; consistent-identification seed not applicable.",
             "Consistent-identification review evidence is recorded for interactive components.",
             "Interactive components detected; consistent-identification review requires manual evidence."},
            {{"interactive_identification_target_count", decimal(interactive)},
             {"link_count", decimal(facts.link_count)},
             {"form_control_count", decimal(facts.form_control_count)},
             {"consistent_identification_assessed", flag_text(assessed)},
             {"consistent_identification_basis_recorded", flag_text(basis)}}));
    }
}

// A failed read and text that is not valid UTF-8 both end as an empty string. The caller then
// finds no signals and asks for a manual review, so a problem with the stylesheet does not stop
// the audit. The size limit is handed to the reader.
std::string read_css_or_empty(const std::string& path) {
    auto bytes = core::read_regular_file(path, kMaxSeedCssBytes);
    if (!bytes) return {};
    std::string text(bytes.value().begin(), bytes.value().end());
    if (!core::is_valid_utf8(text)) return {};
    return text;
}

AuditFinding focus_visible_seed(const a11y_audit::A11yDomFacts& facts, const std::string& css_path) {
    // The CSS is read before the scope is known, because the two signal counts belong to the
    // evidence even when nothing on the page is interactive.
    const FocusSignals signals = count_focus_signals(read_css_or_empty(css_path));
    const std::uint64_t interactive = std::uint64_t(facts.link_count) + facts.form_control_count;
    Values values{{"interactive_focus_target_count", decimal(interactive)},
                  {"link_count", decimal(facts.link_count)},
                  {"form_control_count", decimal(facts.form_control_count)},
                  {"focus_selector_signal_count", decimal(signals.focus_selector)},
                  {"outline_suppression_signal_count", decimal(signals.outline_suppression)}};
    constexpr std::string_view id = "qw.a11y.focus.visible_seed";
    // The order of the tests decides the verdict. With links on the page, one ":focus" and three
    // "outline:none" give a pass, because a focus style may replace the removed outline. The same
    // three without ":focus" give a warning, and no signals at all ask for a manual review.
    if (interactive == 0) {
        return seed_finding(id, "not_applicable", "not_applicable", "high",
                            "No interactive links or form controls detected; focus-visible seed not applicable.",
                            std::move(values));
    }
    if (signals.focus_selector > 0) {
        return seed_finding(id, "applicable", "pass", "medium",
                            "Focus-style selector signals detected in CSS for interactive content.", std::move(values));
    }
    if (signals.outline_suppression > 0) {
        return seed_finding(id, "applicable", "warn", "medium",
                            "Outline suppression signals detected without focus-style selector signals; focus "
                            "visibility may be reduced.",
                            std::move(values));
    }
    return seed_finding(id, "applicable", "manual_needed", "low",
                        "Interactive content detected but no explicit focus-style CSS signals found; manual review "
                        "required.",
                        std::move(values));
}

AuditFinding render_contrast_seed(const std::string& path) {
    constexpr std::string_view id = "qw.a11y.contrast.minimum_render_seed";
    auto estimated = image::estimate_render_contrast(path);
    // An image that cannot be judged still yields a finding, with the reason in its message and
    // the applicability "unknown", so the report shows that the check was tried.
    if (!estimated) {
        return seed_finding(id, "unknown", "manual_needed", "low",
                            "Render-based contrast seed could not run: " + estimated.error(),
                            {{"render_preview_png_path", path}}, "medium", "post-render");
    }
    const image::ContrastEstimate& e = estimated.value();
    // The estimate may lack a foreground luminance or a ratio; the keys are then kept with empty
    // text, so the shape of the evidence does not depend on the image. Luminances get six
    // decimals, the ratio four.
    Values values{{"render_preview_png_path", path},
                  {"width", decimal(e.width)},
                  {"height", decimal(e.height)},
                  {"opaque_pixel_count", decimal(e.opaque_pixel_count)},
                  {"ink_pixel_count", decimal(e.ink_pixel_count)},
                  {"background_luminance", fixed(e.background_luminance, 6)},
                  {"foreground_luminance", e.foreground_luminance ? fixed(*e.foreground_luminance, 6) : ""},
                  {"estimated_contrast_ratio", e.estimated_contrast_ratio ? fixed(*e.estimated_contrast_ratio, 4) : ""}};
    // Verdict, confidence and message are taken over from the estimate unchanged. Severity is
    // spelled out only because the stage, which comes after it in the parameter list, differs from
    // its default.
    return seed_finding(id, "applicable", e.verdict, e.confidence, e.message, std::move(values), "medium",
                        "post-render");
}

// Matches do not overlap, as the search goes on behind the last one: "aa" is found twice in
// "aaaa". The pattern must not be empty, because the position would then never advance and the
// loop would not end.
std::uint64_t count_occurrences(std::string_view text, std::string_view pattern) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size())) {
        ++count;
    }
    return count;
}

}  // namespace

// The flag is found by its row in kClaimEvidenceKeys, so reading costs a walk through that table.
// Names outside the table break the precondition of key_index.
bool ClaimEvidenceFlags::get(std::string_view group, std::string_view key) const {
    return values[key_index(group, key)];
}

// Uses the same lookup as get, so both always agree on the place of a flag.
void ClaimEvidenceFlags::set(std::string_view group, std::string_view key, bool value) {
    values[key_index(group, key)] = value;
}

core::Result<std::string, AuditModeError> normalize_audit_mode(std::string_view mode) {
    const std::string_view trimmed = core::trim_unicode_white_space(mode, core::Utf8Reading::Lenient);
    // No mode given means the strictest one: empty or blank text becomes "error".
    if (trimmed.empty()) return std::string("error");
    const std::string lowered = core::ascii_lower(trimmed);
    // " Warn " is accepted and returned as "warn". gate_findings compares against exactly these
    // lower-case words, so it should be given this result and not the raw text.
    if (lowered == "off" || lowered == "warn" || lowered == "error") return lowered;
    // The message quotes the text as it was passed in, before trimming and lowering, so that users
    // recognise their own input.
    return AuditModeError{"invalid mode " + a11y_audit::quoted_id(mode) + " (expected off|warn|error)"};
}

FocusSignals count_focus_signals(std::string_view css) {
    // Property names and pseudo-classes are not case-sensitive in CSS, so the text is lowered once
    // and all patterns are written in lower case.
    const std::string lowered = core::ascii_lower(css);
    FocusSignals out;
    // A plain text search, not a parse: ":focus-visible" and ":focus-within" begin with the same
    // characters and are counted too.
    out.focus_selector = count_occurrences(lowered, ":focus");
    // Each value is listed with and without a space after the colon. No two patterns can match at
    // the same place, so one declaration adds at most one: "outline: 0" matches the fourth pattern
    // alone.
    for (const std::string_view pattern :
         {"outline:none", "outline: none", "outline:0", "outline: 0", "outline-width:0", "outline-width: 0"}) {
        out.outline_suppression += count_occurrences(lowered, pattern);
    }
    return out;
}

std::vector<AuditFinding> run_seed_rules(const AccessibilityAuditResult& audit, const ClaimEvidenceFlags& flags,
                                         const std::string& css_path,
                                         const std::optional<std::string>& render_preview_png_path) {
    std::vector<AuditFinding> out;
    // Room for the longest result: 8 seeds of the first group, 14 from the table, 6 claim and
    // identification seeds, the focus seed and the optional contrast seed make 30.
    out.reserve(30);
    // The calls run in report order, and each one appends to the same list. Reordering them
    // changes the order of the findings but not their content, since no seed reads what another
    // one wrote.
    process_keyboard_form_focus_timing_seeds(out, audit, flags);
    for (const DeclaredSeed& seed : kPresentationAndMediaSeeds) out.push_back(declared_seed(seed, audit, flags));
    claim_and_identification_seeds(out, audit.facts, flags);
    out.push_back(focus_visible_seed(audit.facts, css_path));
    // Without a preview path the contrast seed is left out entirely and the list has 29 findings.
    // With a path it always adds one, even when the image cannot be evaluated.
    if (render_preview_png_path) out.push_back(render_contrast_seed(*render_preview_png_path));
    return out;
}

std::optional<std::string_view> machine_rule_for_code(std::string_view code) {
    // Several codes may lead to one rule, for instance four of them to the headings and labels
    // rule. The static storage keeps the returned view valid after the call.
    static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
        {"LABEL_EMPTY", "qw.a11y.headings_labels.present_nonempty"},
        {"ID_DUPLICATE", "qw.a11y.ids.duplicate_id"},
        {"IDREF_MISSING", "qw.a11y.aria.reference_target_exists"},
        {"MAIN_MULTIPLE", "qw.a11y.structure.single_main"},
        {"HEADING_EMPTY", "qw.a11y.headings_labels.present_nonempty"},
        {"ARIA_LABEL_EMPTY", "qw.a11y.headings_labels.present_nonempty"},
        {"REGION_UNLABELED", "qw.a11y.headings_labels.present_nonempty"},
        {"IMAGE_ALT_MISSING", "qw.a11y.images.alt_or_decorative"},
        {"DOCUMENT_TITLE_MISSING", "qw.a11y.html.title_present_nonempty"},
        {"IMAGE_SEMANTIC_CONFLICT", "qw.a11y.images.alt_or_decorative"},
        {"SIGNATURE_STATUS_INVALID", "qw.a11y.signatures.text_semantics_present"},
        {"SIGNATURE_METHOD_INVALID", "qw.a11y.signatures.text_semantics_present"},
        {"IMAGE_ALT_MISSING_TITLE_PRESENT", "qw.a11y.images.alt_or_decorative"},
    };
    const std::string_view trimmed = core::trim_unicode_white_space(code, core::Utf8Reading::Lenient);
    for (const auto& [known, rule] : kCodes) {
        // White space around the code is ignored, but letter case is not: " ID_DUPLICATE " is
        // known and "id_duplicate" is not. An unknown code gives nothing, and the caller has to
        // handle that.
        if (trimmed == known) return rule;
    }
    return std::nullopt;
}

AuditFinding machine_finding(const DiagnosticEntry& entry) {
    auto blank = [](std::string_view text) {
        return core::trim_unicode_white_space(text, core::Utf8Reading::Lenient).empty();
    };
    const std::optional<std::string_view> rule = machine_rule_for_code(entry.code);
    // The code must be one that machine_rule_for_code knows. Callers have to test that beforehand
    // and leave out other entries, since there is no rule id to give them.
    QW_CHECK(rule.has_value());
    // Only the word "error", in any case and with white space around it allowed, makes a failure.
    // A missing severity or any other word gives a warning.
    const bool error = entry.severity && core::ascii_lower(core::trim_unicode_white_space(
                                             *entry.severity, core::Utf8Reading::Lenient)) == "error";
    AuditFinding f;
    f.rule_id = std::string(*rule);
    f.applicability = "applicable";
    f.verification_mode = "machine";
    f.verdict = error ? "fail" : "warn";
    if (!error) {
        // Severity follows the verdict first and the rule second. An error about duplicate ids or
        // missing reference targets is "critical", other errors are "high", and a warning is
        // "medium" even for those two rules.
        f.severity = "medium";
    } else if (f.rule_id == "qw.a11y.ids.duplicate_id" || f.rule_id == "qw.a11y.aria.reference_target_exists") {
        f.severity = "critical";
    } else {
        f.severity = "high";
    }
    f.confidence = "high";
    // This stage and source together are what is_contract_finding in a11y_correlate.cpp looks for
    // when it folds such findings into others.
    f.stage = "pre-render";
    f.source = "a11y_contract";
    // A missing or blank message is replaced by the code, so a finding is not left without a text
    // unless the code has none.
    f.message = entry.message && !blank(*entry.message) ? *entry.message : entry.code;
    const std::string path = entry.path.value_or(std::string());
    AuditEvidence evidence;
    // The path is stored even when it is empty, which does no harm to the rows built later:
    // evidence_value passes over blank values.
    evidence.values = {{"code", entry.code}, {"dom_path", path}};
    // A selector is set only for a path with real content, because row_selector stops at the first
    // item that has one, blank or not.
    if (!blank(path)) evidence.selector = path;
    f.evidence.push_back(std::move(evidence));
    return f;
}

// Needs the complete list of findings, as a rule that is missing from it can change the coverage.
// The claim it returns is not added to that list here.
ReadinessClaim level_readiness_claim(const std::vector<AuditFinding>& combined) {
    ReadinessClaim out;
    std::vector<audit_contract::FindingPair> pairs;
    pairs.reserve(combined.size());
    for (const AuditFinding& f : combined) {
        // Each failing finding counts, so two failures of one rule make two blockers.
        if (f.verdict == "fail") ++out.machine_blocker_count;
        pairs.push_back({f.rule_id, f.verdict});
    }
    const audit_contract::Wcag20AaCoverage coverage = audit_contract::compute_wcag20aa_coverage(pairs);
    // Both kinds of gap block alike: entries that are mapped but still pending and entries without
    // a mapping. 3 pending and 2 unmapped give 5.
    out.coverage_gap_count = coverage.implemented_mapped_entry_pending_count + coverage.unmapped_entry_count;
    // Failures take precedence over gaps. With 2 failures and 5 gaps the status is
    // "blocked_machine_failures", while both numbers still appear in the evidence. Even with
    // neither, the status asks for manual evidence, so no input makes this function declare
    // conformance.
    if (out.machine_blocker_count > 0) {
        out.status = "blocked_machine_failures";
    } else if (out.coverage_gap_count > 0) {
        out.status = "blocked_coverage_gaps";
    } else {
        out.status = "manual_evidence_required";
    }
    // Fills the finding in place inside the result, so this reference is valid only within the
    // function.
    AuditFinding& f = out.finding;
    f.rule_id = "qw.a11y.claim.wcag20aa_level_readiness";
    f.applicability = "applicable";
    f.verification_mode = "hybrid";
    // The claim is a warning while something blocks it and "manual_needed" otherwise. It is never
    // a "fail", so adding it to a list does not raise the number of machine failures.
    f.verdict = out.status == "manual_evidence_required" ? "manual_needed" : "warn";
    f.severity = out.status == "blocked_machine_failures" ? "high" : "medium";
    f.confidence = "high";
    f.stage = "adapter";
    f.source = "adapter";
    f.message = "WCAG 2.0 AA conformance-level claim scaffold status: " + out.status + ".";
    f.evidence.push_back(AuditEvidence{{{"status", out.status},
                                        {"machine_blocker_count", decimal(out.machine_blocker_count)},
                                        {"coverage_gap_count", decimal(out.coverage_gap_count)}},
                                       std::nullopt});
    return out;
}

A11yGate gate_findings(const std::vector<AuditFinding>& findings, std::string_view profile, std::string_view mode) {
    A11yGate gate;
    for (const AuditFinding& f : findings) {
        // Passes, manual reviews and inapplicable rules have no effect on the gate.
        if (f.verdict != "fail" && f.verdict != "warn") continue;
        const std::string level = audit_contract::gate_level_for_profile(profile, f.rule_id);
        // Either side can switch a finding off: the mode for the whole run, or the level that the
        // profile gives to this one rule.
        if (mode == "off" || level == "off") continue;
        // An error needs three things at once: the mode is not "warn", the verdict is "fail" and
        // the level is "error". If one is lacking, the finding is counted as a warning. A "fail"
        // at level "error" thus becomes an error in mode "error" and a warning in mode "warn".
        if (mode == "warn" || f.verdict == "warn" || level != "error") {
            ++gate.warn_count;
        } else {
            ++gate.error_count;
            // Added once per finding, so a rule that fails twice is listed twice and the list
            // grows in step with error_count.
            gate.failed_rule_ids.push_back(f.rule_id);
        }
    }
    return gate;
}

void apply_signal_guards(A11yGate& gate, const std::optional<DiagnosticSignals>& signals,
                         const std::optional<PaginationTraceSummary>& summary) {
    // Without signals nothing is added, not even when the summary reports pages with low coverage.
    if (!signals) return;
    const DiagnosticSignals& s = *signals;
    // A signal that was not reported counts as not raised.
    auto set = [](const std::optional<bool>& flag) { return flag.value_or(false); };
    // One page with low coverage is enough; a missing summary or a missing count is taken as zero.
    const bool low_coverage = summary && summary->low_coverage_page_count.value_or(0) > 0;
    const std::pair<std::string_view, bool> guards[] = {
        {"qw.a11y.layout.page_count_guard", set(s.page_count_mismatch)},
        {"qw.a11y.layout.collapse_guard", set(s.layout_collapse_detected) || low_coverage},
        {"qw.a11y.typography.spacing_guard", set(s.typography_spacing_drift_detected)},
        {"qw.a11y.visual.sparse_page_header_guard", set(s.sparse_page_header_omission_detected)},
    };
    for (const auto& [id, raised] : guards) {
        if (!raised) continue;
        // Run this after gate_findings, so that a guard whose id already failed there is not
        // counted a second time. It also makes a repeated call with the same signals change
        // nothing.
        if (std::find(gate.failed_rule_ids.begin(), gate.failed_rule_ids.end(), id) != gate.failed_rule_ids.end()) {
            continue;
        }
        // A raised guard is an error whatever the mode and profile, as neither is consulted here.
        // The id and the count are added together, which keeps the two in step.
        gate.failed_rule_ids.emplace_back(id);
        ++gate.error_count;
    }
}

// A verdict with any other text is counted nowhere, so the five numbers may add up to less than
// the length of the list.
A11yVerdictCounts count_verdicts(const std::vector<AuditFinding>& findings) {
    A11yVerdictCounts counts;
    for (const AuditFinding& f : findings) {
        if (f.verdict == "pass") ++counts.pass;
        if (f.verdict == "fail") ++counts.fail;
        if (f.verdict == "warn") ++counts.warn;
        if (f.verdict == "manual_needed") ++counts.manual_needed;
        if (f.verdict == "not_applicable") ++counts.not_applicable;
    }
    return counts;
}

// The first matching line wins: 1 failure and 4 manual reviews give "fail_machine_subset".
// Warnings do not influence the result, so 3 warnings without failures or manual reviews still
// give "pass_machine_subset".
std::string_view conformance_status(const A11yVerdictCounts& counts) {
    if (counts.fail > 0) return "fail_machine_subset";
    if (counts.manual_needed > 0) return "manual_review_required";
    return "pass_machine_subset";
}

}  // namespace quirewell::verification
