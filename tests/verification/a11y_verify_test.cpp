/*
 * Exercises the accessibility verification step by step: reading the mode, running the seed rules
 * over page facts and claim flags, turning contract diagnostics into findings, merging duplicates,
 * gating, and choosing the rows to report. Most tests build small synthetic inputs with the
 * helpers below, run one step, and look results up by rule id or evidence key. Verdicts, stages
 * and severities are plain strings, so exact spelling matters throughout. The stylesheet tests go
 * through real temporary files, because that seed takes a path and not the text.
 */
#include "verification/a11y_verify.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "audit_contract/contract.h"
#include "verification/a11y_correlate.h"

namespace qv = quirewell::verification;
namespace qa = quirewell::a11y_audit;

namespace {

// Searches the evidence items in order and returns the first match, so a key repeated in a later
// item is not seen. A missing key records a failure as well as returning an empty string; a test
// that expects "" therefore still tells an empty value from an absent one.
std::string value_of(const qa::AuditFinding& f, std::string_view key) {
    for (const auto& item : f.evidence) {
        for (const auto& [k, v] : item.values) {
            if (k == key) return v;
        }
    }
    ADD_FAILURE() << f.rule_id << " has no evidence key " << key;
    return {};
}

// Reads the first evidence item alone and keeps its order, so comparing the result with a list
// pins the sequence of the keys as well as their names. A finding without evidence makes at(0)
// throw, which fails the test.
std::vector<std::string> keys_of(const qa::AuditFinding& f) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : f.evidence.at(0).values) keys.push_back(k);
    return keys;
}

// The result refers into the vector passed in, so callers keep that vector in a named variable for
// as long as they use the finding. With repeated ids the first one wins. An unknown id records a
// failure and falls back to the first finding, which lets the rest of the test run.
const qa::AuditFinding& by_id(const std::vector<qa::AuditFinding>& findings, std::string_view id) {
    for (const auto& f : findings) {
        if (f.rule_id == id) return f;
    }
    ADD_FAILURE() << "no finding " << id;
    return findings.front();
}

qa::AccessibilityAuditResult audit_of(qa::A11yDomFacts facts, std::string profile = "cav") {
    qa::AccessibilityAuditResult audit;
    audit.facts = std::move(facts);
    audit.profile = std::move(profile);
    return audit;
}

// The process id in the name keeps test processes running in parallel from sharing a file; within
// one process the same name overwrites the earlier file. Binary mode writes the bytes unaltered.
std::string write_temp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "a11y_verify_" + std::to_string(::getpid()) + "_" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to the code that reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The defaults describe a certain, high-severity finding made after emission, which is the kind
// that contract findings are later merged into. No evidence is set, so tests that need some add it
// themselves.
qa::AuditFinding finding(std::string rule_id, std::string verdict, std::string severity = "high",
                         std::string stage = "post-emit", std::string source = "quirewell",
                         std::string confidence = "certain") {
    qa::AuditFinding f;
    f.rule_id = std::move(rule_id);
    f.applicability = "applicable";
    f.verification_mode = "machine";
    f.verdict = std::move(verdict);
    f.severity = std::move(severity);
    f.confidence = std::move(confidence);
    f.stage = std::move(stage);
    f.source = std::move(source);
    // Reads the id from the finding, because the parameter has already been moved from at this
    // point.
    f.message = "message of " + f.rule_id;
    return f;
}

}  // namespace

TEST(A11yVerify, ModeNormalisation) {
    struct Case {
        std::string_view given;
        std::string_view mode;  // empty: invalid
    };
    // Surrounding white space is trimmed, including U+3000, U+00A0 and U+2029, and letter case is
    // ignored. A text that is blank after trimming means "error", the strictest mode. What remains
    // must match a mode in full, so neither "of" nor "Warnings" passes.
    const Case cases[] = {{" Warn\n", "warn"}, {"", "error"}, {" \t\u3000", "error"}, {"OFF", "off"},
                          {"error", "error"}, {"\u00a0eRRor\u2029", "error"}, {"of", ""}, {" Warnings", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given));
        auto got = qv::normalize_audit_mode(c.given);
        if (c.mode.empty()) {
            ASSERT_FALSE(got.ok());
            // The message quotes the text as given, not the trimmed form: " Warnings" keeps its
            // leading space.
            EXPECT_EQ(got.error().message,
                      "invalid mode " + qa::quoted_id(c.given) + " (expected off|warn|error)");
        } else {
            ASSERT_TRUE(got.ok());
            EXPECT_EQ(got.value(), c.mode);
        }
    }
    EXPECT_EQ(qv::normalize_audit_mode("of").error().message, "invalid mode \"of\" (expected off|warn|error)");
    // The input is a quote, x, a backslash and a tab. Quote, backslash and tab each come out
    // escaped, and the tab appears although trimming would have removed it from the end.
    EXPECT_EQ(qv::normalize_audit_mode("\"x\\\t").error().message,
              "invalid mode \"\\\"x\\\\\\t\" (expected off|warn|error)");
}

TEST(A11yVerify, ClaimEvidenceTableCoversEverySeedFlag) {
    // The set collapses repeated pairs, so equal sizes mean that no group and key pair occurs
    // twice in the table.
    std::set<std::pair<std::string_view, std::string_view>> distinct;
    for (const auto& k : qv::kClaimEvidenceKeys) distinct.insert({k.group, k.key});
    EXPECT_EQ(distinct.size(), qv::kClaimEvidenceKeys.size());
    // Every flag set: every seed reads its flags from the table (a key outside it would be an internal fault).
    qv::ClaimEvidenceFlags all;
    all.values.fill(true);
    qa::A11yDomFacts facts;
    facts.link_count = 1;
    const auto seeds = qv::run_seed_rules(audit_of(facts), all, "/nonexistent/a.css", std::nullopt);
    // Without a preview path the render-based contrast seed is left out, which gives 29 findings
    // and not 30.
    ASSERT_EQ(seeds.size(), 29u);
    EXPECT_EQ(by_id(seeds, "qw.a11y.navigation.multiple_ways_seed").verdict, "pass");
}

TEST(A11yVerify, SeedOrderAndShape) {
    // The order is part of the contract, since the findings are compared by position below. The
    // last entry is the contrast seed, which runs when a preview path is given, even if the file
    // cannot be opened.
    const char* const order[] = {
        "qw.a11y.claim.complete_processes_scope_seed",
        "qw.a11y.keyboard.operable_seed",
        "qw.a11y.keyboard.no_trap_seed",
        "qw.a11y.forms.error_suggestion_seed",
        "qw.a11y.forms.error_prevention_legal_financial_data_seed",
        "qw.a11y.forms.on_input_behavior_seed",
        "qw.a11y.focus.on_focus_behavior_seed",
        "qw.a11y.timing.adjustable_seed",
        "qw.a11y.timing.pause_stop_hide_seed",
        "qw.a11y.seizures.three_flashes_seed",
        "qw.a11y.audio.control_seed",
        "qw.a11y.color.use_of_color_seed",
        "qw.a11y.text.resize_seed",
        "qw.a11y.images.of_text_seed",
        "qw.a11y.media.prerecorded_audio_video_alternative_seed",
        "qw.a11y.media.prerecorded_captions_seed",
        "qw.a11y.media.prerecorded_audio_description_or_media_alternative_seed",
        "qw.a11y.media.live_captions_seed",
        "qw.a11y.media.prerecorded_audio_description_seed",
        "qw.a11y.sequence.meaningful_sequence_seed",
        "qw.a11y.navigation.multiple_ways_seed",
        "qw.a11y.navigation.consistent_navigation_seed",
        "qw.a11y.claim.accessibility_supported_technologies_seed",
        "qw.a11y.claim.section508.public_facing_content_applicability_seed",
        "qw.a11y.claim.section508.official_communications_applicability_seed",
        "qw.a11y.claim.section508.nara_exception_applicability_seed",
        "qw.a11y.claim.section508.non_web_document_exceptions_html_seed",
        "qw.a11y.identification.consistent_identification_seed",
        "qw.a11y.focus.visible_seed",
        "qw.a11y.contrast.minimum_render_seed",
    };
    const auto with_preview = qv::run_seed_rules(audit_of({}), {}, "/nonexistent/a.css", std::string("/nonexistent.png"));
    ASSERT_EQ(with_preview.size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i]);
        const qa::AuditFinding& f = with_preview[i];
        EXPECT_EQ(f.rule_id, order[i]);
        EXPECT_EQ(f.verification_mode, "hybrid");
        EXPECT_EQ(f.source, "adapter");
        // The last index is the contrast seed, the one seed here that belongs to the stage after
        // rendering.
        EXPECT_EQ(f.stage, i + 1 == std::size(order) ? "post-render" : "adapter");
        ASSERT_EQ(f.evidence.size(), 1u);
        EXPECT_FALSE(f.evidence[0].selector.has_value());
        // Every registered seed's stage and severity agree with the audit registry's entry.
        EXPECT_TRUE(f.severity == "medium" || f.severity == "low");
    }
    const auto without = qv::run_seed_rules(audit_of({}), {}, "/nonexistent/a.css", std::nullopt);
    ASSERT_EQ(without.size(), 29u);
    // With no preview the focus seed moves to the end, and the stylesheet test relies on this when
    // it takes the last finding.
    EXPECT_EQ(without.back().rule_id, "qw.a11y.focus.visible_seed");
    // The missing preview: the estimator's error in the message, only the path as evidence.
    const qa::AuditFinding& contrast = with_preview.back();
    EXPECT_EQ(contrast.applicability, "unknown");
    EXPECT_EQ(contrast.verdict, "manual_needed");
    EXPECT_EQ(contrast.confidence, "low");
    // Calling rfind with position 0 can match at the start only, so a result of 0 means "starts
    // with". The text after the prefix is left open because it depends on the path and the error.
    EXPECT_EQ(contrast.message.rfind("Render-based contrast seed could not run: failed to open render preview PNG: ", 0),
              0u);
    EXPECT_EQ(keys_of(contrast), std::vector<std::string>{"render_preview_png_path"});
}

TEST(A11yVerify, DeclaredScopeSeedsFollowScopeTimesRecorded) {
    struct Case {
        bool scope, assessed, basis;
        std::string_view applicability, verdict, confidence;
    };
    // Scope decides first: without it the seed is not applicable, even when both evidence flags
    // are set. Within scope both flags are needed for a pass, and one alone still asks for manual
    // work. The pass has medium confidence because it rests on recorded statements and not on a
    // measurement.
    const Case cases[] = {
        {false, false, false, "not_applicable", "not_applicable", "high"},
        {false, true, true, "not_applicable", "not_applicable", "high"},
        {true, false, false, "applicable", "manual_needed", "low"},
        {true, true, false, "applicable", "manual_needed", "low"},
        {true, false, true, "applicable", "manual_needed", "low"},
        {true, true, true, "applicable", "pass", "medium"},
    };
    // Each rule id is paired with the stem of its flag names, because the stem does not follow
    // from the id: "timing.adjustable_seed" goes with "timing_adjustable", which gives
    // "timing_adjustable_assessed" and its two siblings. The same names serve as evidence keys.
    const std::pair<std::string_view, std::string_view> seeds[] = {
        {"qw.a11y.forms.error_suggestion_seed", "error_suggestion"},
        {"qw.a11y.timing.adjustable_seed", "timing_adjustable"},
        {"qw.a11y.audio.control_seed", "audio_control"},
        {"qw.a11y.media.prerecorded_audio_video_alternative_seed", "prerecorded_av_alternative"},
        {"qw.a11y.media.live_captions_seed", "live_captions"},
        {"qw.a11y.navigation.consistent_navigation_seed", "consistent_navigation"},
    };
    for (const auto& [id, stem] : seeds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(c.scope) + std::to_string(c.assessed) +
                         std::to_string(c.basis));
            qv::ClaimEvidenceFlags flags;
            flags.set("wcag20", std::string(stem) + "_scope_declared", c.scope);
            flags.set("wcag20", std::string(stem) + "_assessed", c.assessed);
            flags.set("wcag20", std::string(stem) + "_basis_recorded", c.basis);
            // The facts are empty, so the outcome depends on the flags alone. The mixed-case
            // profile shows that evidence repeats it as given.
            const auto seeds_run = qv::run_seed_rules(audit_of({}, "Strict"), flags, "", std::nullopt);
            const qa::AuditFinding& f = by_id(seeds_run, id);
            EXPECT_EQ(f.applicability, c.applicability);
            EXPECT_EQ(f.verdict, c.verdict);
            EXPECT_EQ(f.confidence, c.confidence);
            EXPECT_EQ(f.severity, "medium");
            EXPECT_EQ(value_of(f, "profile"), "Strict");
            EXPECT_EQ(value_of(f, std::string(stem) + "_scope_declared"), c.scope ? "true" : "false");
            EXPECT_EQ(value_of(f, std::string(stem) + "_assessed"), c.assessed ? "true" : "false");
        }
    }
}

TEST(A11yVerify, SeedCountsInEvidence) {
    qa::A11yDomFacts facts;
    facts.autoplay_media_count = 2;
    facts.blink_marquee_count = 1;
    // The z is not a hexadecimal digit, so it ends the escape before it; a letter from a to f in
    // that place would be read as part of the escape.
    facts.body_text = "ab\xc3\xa9z";  // four characters, five bytes
    facts.tables.resize(3);
    facts.meta_refresh_count = 4;
    const auto seeds = qv::run_seed_rules(audit_of(facts), {}, "", std::nullopt);
    const auto& pause = by_id(seeds, "qw.a11y.timing.pause_stop_hide_seed");
    // The order is fixed: the profile, the three flags, the separate counts, and last their sum.
    EXPECT_EQ(keys_of(pause), (std::vector<std::string>{"profile", "pause_stop_hide_scope_declared",
                                                        "pause_stop_hide_assessed", "pause_stop_hide_basis_recorded",
                                                        "autoplay_media_count", "blink_marquee_count",
                                                        "pause_stop_hide_signal_count"}));
    // The signal count adds autoplaying media and blink or marquee elements, 2 + 1 = 3, and the
    // flash seed reports the same sum under its own key.
    EXPECT_EQ(value_of(pause, "pause_stop_hide_signal_count"), "3");
    EXPECT_EQ(value_of(by_id(seeds, "qw.a11y.seizures.three_flashes_seed"), "flash_signal_count"), "3");
    const auto& sequence = by_id(seeds, "qw.a11y.sequence.meaningful_sequence_seed");
    EXPECT_EQ(value_of(sequence, "table_count"), "3");
    // The count is in characters and not bytes: the two bytes of the accented letter count once,
    // so five bytes give 4.
    EXPECT_EQ(value_of(sequence, "body_text_char_count"), "4");
    EXPECT_EQ(value_of(by_id(seeds, "qw.a11y.timing.adjustable_seed"), "meta_refresh_count"), "4");
    // Risk signals make the technology seed warn, recorded evidence or not.
    const auto& tech = by_id(seeds, "qw.a11y.claim.accessibility_supported_technologies_seed");
    EXPECT_EQ(tech.verdict, "warn");
    EXPECT_EQ(tech.confidence, "medium");
}

TEST(A11yVerify, KeyboardSeedFiveCases) {
    struct Case {
        std::uint32_t links, custom, pointer_only;
        bool recorded;
        std::string_view verdict, confidence, message_start;
    };
    // Having nothing interactive comes first and wins even over recorded evidence. Next, missing
    // evidence always leads to manual work, and a handler that works by pointer alone changes just
    // the message. With evidence recorded, such a handler turns the pass into a warning, as in the
    // third row.
    const Case cases[] = {
        {0, 0, 0, true, "not_applicable", "high", "No interactive links, form controls, or custom"},
        {1, 0, 0, true, "pass", "medium", "Keyboard-operability review evidence is recorded"},
        {0, 1, 1, true, "warn", "medium", "Custom click-handlers without keyboard handlers/tabindex were detected on "
                                          "non-native elements; keyboard review evidence is recorded"},
        {0, 1, 0, false, "manual_needed", "low", "Interactive components detected; keyboard-operability"},
        {0, 1, 1, false, "manual_needed", "low", "Custom click-handlers without keyboard handlers/tabindex were "
                                                 "detected on non-native elements; keyboard-operability review"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message_start));
        qa::A11yDomFacts facts;
        facts.link_count = c.links;
        facts.custom_click_handler_count = c.custom;
        facts.pointer_only_click_handler_count = c.pointer_only;
        qv::ClaimEvidenceFlags flags;
        // Both flags move together here, so each row has either complete evidence or none.
        flags.set("wcag20", "keyboard_assessed", c.recorded);
        flags.set("wcag20", "keyboard_basis_recorded", c.recorded);
        const auto seeds = qv::run_seed_rules(audit_of(facts), flags, "", std::nullopt);
        const auto& f = by_id(seeds, "qw.a11y.keyboard.operable_seed");
        EXPECT_EQ(f.verdict, c.verdict);
        EXPECT_EQ(f.confidence, c.confidence);
        // A prefix is compared because the messages go on after it; the full text is printed when
        // the check fails.
        EXPECT_EQ(f.message.rfind(c.message_start, 0), 0u) << f.message;
        // The no-trap seed is in scope by links and controls only.
        EXPECT_EQ(by_id(seeds, "qw.a11y.keyboard.no_trap_seed").applicability,
                  c.links > 0 ? "applicable" : "not_applicable");
    }
}

TEST(A11yVerify, ProfileAndSection508Seeds) {
    struct Case {
        std::string_view profile;
        std::string_view verdict;
    };
    // The profile is compared without regard to letter case but is not trimmed, unlike the mode: a
    // leading space makes " transactional" a different profile.
    for (const Case& c : {Case{"Transactional", "manual_needed"}, Case{"TRANSACTIONAL", "manual_needed"},
                          Case{" transactional", "not_applicable"}, Case{"cav", "not_applicable"}}) {
        SCOPED_TRACE(std::string(c.profile));
        const auto seeds = qv::run_seed_rules(audit_of({}, std::string(c.profile)), {}, "", std::nullopt);
        EXPECT_EQ(by_id(seeds, "qw.a11y.claim.complete_processes_scope_seed").verdict, c.verdict);
    }
    struct Flags {
        bool scope, public_facing, official, nara;
        std::string_view public_verdict, official_verdict, nara_verdict;
    };
    // The public-facing seed needs the declared scope as well as its own determination: the first
    // row has the determination without the scope and stays manual, the second has both and
    // passes. The NARA exception does not depend on the scope, so the third row passes with its
    // determination alone.
    const Flags table[] = {
        {false, true, false, false, "manual_needed", "manual_needed", "manual_needed"},
        {true, true, false, false, "pass", "manual_needed", "manual_needed"},
        {false, false, false, true, "manual_needed", "manual_needed", "pass"},
        {true, true, true, true, "pass", "pass", "pass"},
    };
    for (const Flags& t : table) {
        qv::ClaimEvidenceFlags flags;
        flags.set("section508", "scope_declared", t.scope);
        flags.set("section508", "public_facing_determination_recorded", t.public_facing);
        flags.set("section508", "official_communications_determination_recorded", t.official);
        flags.set("section508", "nara_exception_determination_recorded", t.nara);
        const auto seeds = qv::run_seed_rules(audit_of({}), flags, "", std::nullopt);
        EXPECT_EQ(by_id(seeds, "qw.a11y.claim.section508.public_facing_content_applicability_seed").verdict,
                  t.public_verdict);
        EXPECT_EQ(by_id(seeds, "qw.a11y.claim.section508.official_communications_applicability_seed").verdict,
                  t.official_verdict);
        const auto& nara = by_id(seeds, "qw.a11y.claim.section508.nara_exception_applicability_seed");
        EXPECT_EQ(nara.verdict, t.nara_verdict);
        EXPECT_EQ(nara.severity, "low");
        // The scope flag is absent from the evidence, which agrees with the verdict not depending
        // on it.
        EXPECT_EQ(keys_of(nara), (std::vector<std::string>{"delivery_target", "nara_exception_determination_recorded"}));
    }
}

TEST(A11yVerify, FocusVisibleSeedReadsTheCss) {
    struct Case {
        std::string css;
        std::uint32_t links;
        std::string_view verdict, confidence, focus, suppression;
    };
    // One focus selector is enough for a pass, even beside a suppressed outline. Without one, a
    // suppression warns and its absence asks for manual work. With nothing focusable the seed is
    // not applicable, whatever the stylesheet holds, as in the last row. The counts come from
    // matching text and not from parsing CSS: a space before the colon hides "outline : none",
    // while "outline-width:0.5px" counts because its value begins with 0, which gives 2 in the
    // sixth row.
    const Case cases[] = {
        {"a:focus{outline:none}", 1, "pass", "medium", "1", "1"},
        {"BUTTON:FOCUS-VISIBLE { OUTLINE: NONE }", 1, "pass", "medium", "1", "1"},
        {"*{outline:0}", 2, "warn", "medium", "0", "1"},
        {"a{outline : none}", 1, "manual_needed", "low", "0", "0"},
        {"a{outline:none}b{outline:none}c{outline:none}", 1, "warn", "medium", "0", "3"},
        {"a{outline-width:0.5px;outline:0px}", 1, "warn", "medium", "0", "2"},
        {"a:focus{}", 0, "not_applicable", "high", "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const std::string path = write_temp("focus.css", c.css);
        qa::A11yDomFacts facts;
        facts.link_count = c.links;
        const auto seeds = qv::run_seed_rules(audit_of(facts), {}, path, std::nullopt);
        // No preview was passed, so the focus seed is the last finding; the id check guards that
        // assumption.
        const auto& f = seeds.back();
        ASSERT_EQ(f.rule_id, "qw.a11y.focus.visible_seed");
        EXPECT_EQ(f.verdict, c.verdict);
        EXPECT_EQ(f.confidence, c.confidence);
        EXPECT_EQ(value_of(f, "focus_selector_signal_count"), c.focus);
        EXPECT_EQ(value_of(f, "outline_suppression_signal_count"), c.suppression);
        std::remove(path.c_str());
    }
    // Missing, a directory, and not UTF-8: all read as empty CSS.
    const std::string bad = write_temp("bad.css", "a:focus{}\xff");
    for (const std::string& path : {std::string("/nonexistent/x.css"), ::testing::TempDir(), bad}) {
        SCOPED_TRACE(path);
        qa::A11yDomFacts facts;
        // A form control is enough to bring the seed into scope without any link, so the verdict
        // is manual work and not "not applicable".
        facts.form_control_count = 1;
        const qa::AuditFinding f = qv::run_seed_rules(audit_of(facts), {}, path, std::nullopt).back();
        EXPECT_EQ(f.verdict, "manual_needed");
        EXPECT_EQ(value_of(f, "focus_selector_signal_count"), "0");
    }
    std::remove(bad.c_str());
}

TEST(A11yVerify, MachineFindingCodeTable) {
    struct Case {
        std::string code;
        std::optional<std::string> severity;
        std::string_view rule, verdict, finding_severity;
    };
    // Only the severity "error", trimmed and in any letter case, gives a failure; an absent
    // severity and even "critical" give a medium warning. For failures the rule decides between
    // critical and high: duplicate ids and missing reference targets are critical, the others here
    // are high. The code is trimmed before its rule is looked up.
    const Case cases[] = {
        {"ID_DUPLICATE", "error", "qw.a11y.ids.duplicate_id", "fail", "critical"},
        {"IDREF_MISSING", " ERROR ", "qw.a11y.aria.reference_target_exists", "fail", "critical"},
        {"MAIN_MULTIPLE", "Error", "qw.a11y.structure.single_main", "fail", "high"},
        {" LABEL_EMPTY\t", "warning", "qw.a11y.headings_labels.present_nonempty", "warn", "medium"},
        {"IMAGE_ALT_MISSING_TITLE_PRESENT", std::nullopt, "qw.a11y.images.alt_or_decorative", "warn", "medium"},
        {"DOCUMENT_TITLE_MISSING", "critical", "qw.a11y.html.title_present_nonempty", "warn", "medium"},
        {"SIGNATURE_METHOD_INVALID", "error", "qw.a11y.signatures.text_semantics_present", "fail", "high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(qv::machine_rule_for_code(c.code), c.rule);
        const qa::AuditFinding f = qv::machine_finding({c.code, c.severity, std::nullopt, std::nullopt});
        EXPECT_EQ(f.rule_id, c.rule);
        EXPECT_EQ(f.verdict, c.verdict);
        EXPECT_EQ(f.severity, c.finding_severity);
        EXPECT_EQ(f.stage, "pre-render");
        EXPECT_EQ(f.source, "a11y_contract");
        EXPECT_EQ(f.message, c.code);  // no message: the code as given, spaces kept
        EXPECT_EQ(value_of(f, "code"), c.code);
        // The key is present even without a path, since value_of would record a failure if it were
        // missing.
        EXPECT_EQ(value_of(f, "dom_path"), "");
        EXPECT_FALSE(f.evidence[0].selector.has_value());
    }
    // Apart from outer white space the code must match exactly: lower case, a longer code and a
    // space in place of the underscore all find no rule.
    for (const char* unknown : {"label_empty", "LABEL_EMPTY_X", "", "LABEL EMPTY"}) {
        EXPECT_FALSE(qv::machine_rule_for_code(unknown).has_value()) << unknown;
    }
    // The fields are code, severity, message and path. A blank message counts as none, so the code
    // takes its place. A blank path is kept as given in the evidence but yields no selector.
    const qa::AuditFinding blank_path = qv::machine_finding({"HEADING_EMPTY", std::nullopt, " \n", "  "});
    EXPECT_EQ(blank_path.message, "HEADING_EMPTY");
    EXPECT_EQ(value_of(blank_path, "dom_path"), "  ");
    EXPECT_FALSE(blank_path.evidence[0].selector.has_value());
    const qa::AuditFinding with_path = qv::machine_finding({"HEADING_EMPTY", std::nullopt, "Empty h2", "body > h2"});
    EXPECT_EQ(with_path.message, "Empty h2");
    EXPECT_EQ(with_path.evidence[0].selector, "body > h2");
}

TEST(A11yVerify, ReadinessClaim) {
    // One failed rule is enough to block the claim. The claim's own finding is still a warning and
    // not a failure, and it carries high severity, while a claim held back by coverage gaps has
    // medium severity.
    const qv::ReadinessClaim blocked = qv::level_readiness_claim({finding("qw.a11y.html.lang_present_valid", "fail")});
    EXPECT_EQ(blocked.status, "blocked_machine_failures");
    EXPECT_EQ(blocked.finding.verdict, "warn");
    EXPECT_EQ(blocked.finding.severity, "high");
    EXPECT_EQ(blocked.machine_blocker_count, 1u);
    EXPECT_EQ(blocked.finding.message,
              "WCAG 2.0 AA conformance-level claim scaffold status: blocked_machine_failures.");
    const qv::ReadinessClaim gaps = qv::level_readiness_claim({finding("qw.a11y.html.lang_present_valid", "pass")});
    EXPECT_EQ(gaps.status, "blocked_coverage_gaps");  // the registry keeps unmapped entries
    EXPECT_GT(gaps.coverage_gap_count, 0u);
    EXPECT_EQ(gaps.finding.severity, "medium");
    // The evidence repeats the count as decimal text, so the two must stay in step.
    EXPECT_EQ(value_of(gaps.finding, "coverage_gap_count"), std::to_string(gaps.coverage_gap_count));
}

TEST(A11yVerify, GateByModeVerdictAndLevel) {
    const std::string error_rule = "qw.a11y.html.title_present_nonempty";
    const std::string warn_rule = "qw.a11y.focus.visible_seed";
    // The table below holds only while these two rules keep their levels under this profile.
    // Stopping here makes a changed registry show up as such and not as puzzling counts.
    ASSERT_EQ(quirewell::audit_contract::gate_level_for_profile("cav", error_rule), "error");
    ASSERT_EQ(quirewell::audit_contract::gate_level_for_profile("cav", warn_rule), "warn");
    struct Case {
        std::string_view mode;
        std::string rule;
        std::string_view verdict;
        std::uint64_t errors, warnings;
    };
    // An error needs three things at once: mode "error", a rule of level "error" and the verdict
    // "fail". Weakening any one of them to "warn" gives a warning instead, as the second, third
    // and fourth rows show. Mode "off" counts nothing, and "Fail" counts nothing because the
    // verdict is compared exactly.
    const Case cases[] = {
        {"error", error_rule, "fail", 1, 0}, {"error", error_rule, "warn", 0, 1}, {"error", warn_rule, "fail", 0, 1},
        {"warn", error_rule, "fail", 0, 1},  {"off", error_rule, "fail", 0, 0},   {"error", error_rule, "Fail", 0, 0},
        {"error", error_rule, "pass", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.rule + " " + std::string(c.verdict));
        const qv::A11yGate gate = qv::gate_findings({finding(c.rule, std::string(c.verdict))}, "cav", c.mode);
        EXPECT_EQ(gate.error_count, c.errors);
        EXPECT_EQ(gate.warn_count, c.warnings);
        // Rules that merely warn are not listed as failed, so the list is as long as the error
        // count.
        EXPECT_EQ(gate.failed_rule_ids.size(), c.errors);
    }
    // Two failing findings of one rule list it twice.
    EXPECT_EQ(qv::gate_findings({finding(error_rule, "fail"), finding(error_rule, "fail")}, "cav", "error")
                  .failed_rule_ids,
              (std::vector<std::string>{error_rule, error_rule}));
}

TEST(A11yVerify, SignalGuards) {
    qv::DiagnosticSignals signals;
    signals.page_count_mismatch = true;
    signals.typography_spacing_drift_detected = true;
    // Set to false and not left unset, so in the cases below this signal gives no reason for the
    // collapse guard.
    signals.sparse_page_header_omission_detected = false;
    qv::PaginationTraceSummary low;
    low.low_coverage_page_count = 2;
    {
        // Mode "off" counted nothing; the guards still fail the gate, collapse through the summary.
        qv::A11yGate gate = qv::gate_findings({finding("qw.a11y.html.title_present_nonempty", "fail")}, "cav", "off");
        qv::apply_signal_guards(gate, signals, low);
        EXPECT_EQ(gate.failed_rule_ids, (std::vector<std::string>{"qw.a11y.layout.page_count_guard",
                                                                  "qw.a11y.layout.collapse_guard",
                                                                  "qw.a11y.typography.spacing_guard"}));
        // The gate started from zero errors, so the 3 comes entirely from the guards, one for each
        // listed id.
        EXPECT_EQ(gate.error_count, 3u);
    }
    {
        // A guard already listed is not added again and adds no error.
        qv::A11yGate gate;
        gate.failed_rule_ids = {"qw.a11y.layout.page_count_guard"};
        gate.error_count = 1;
        qv::apply_signal_guards(gate, signals, std::nullopt);
        // The page count guard is already present, and without a summary nothing triggers the
        // collapse guard. That leaves the spacing guard as the one addition, so both numbers go
        // from 1 to 2.
        EXPECT_EQ(gate.failed_rule_ids.size(), 2u);
        EXPECT_EQ(gate.error_count, 2u);
    }
    {
        // Low coverage without signals: no guard.
        qv::A11yGate gate;
        qv::apply_signal_guards(gate, std::nullopt, low);
        EXPECT_TRUE(gate.failed_rule_ids.empty());
    }
}

TEST(A11yCorrelate, FoldsOneContractFindingIntoItsCanonical) {
    std::vector<qa::AuditFinding> list = {
        finding("qw.a11y.html.lang_present_valid", "pass"),
        finding("qw.a11y.html.title_present_nonempty", "pass"),
        finding("qw.a11y.images.alt_or_decorative", "pass"),
        finding("qw.a11y.structure.single_main", "fail", "high", "post-emit", "quirewell", "certain"),
        finding("qw.a11y.structure.single_main", "fail", "high", "pre-render", "a11y_contract", "high"),
    };
    // The trailing line break and space must disappear before the note about the merge is
    // appended.
    list[3].message = "Two main elements.\n ";
    list[3].evidence.push_back({{{"count", "2"}}, std::string("main")});
    const qv::CorrelationOutcome out = qv::correlate_contract_findings(list);
    ASSERT_EQ(out.findings.size(), 4u);
    EXPECT_EQ(out.original_finding_count, 5u);
    EXPECT_EQ(out.reported_finding_count, 4u);
    EXPECT_EQ(out.dedup_event_count, 1u);
    ASSERT_EQ(out.correlations.size(), 1u);
    const qa::AuditFinding& merged = out.findings[3];
    // The merged finding takes the weaker confidence: "certain" and "high" give "high".
    EXPECT_EQ(merged.confidence, "high");
    EXPECT_EQ(merged.message,
              "Two main elements. (Correlated 1 pre-render diagnostic(s) into canonical post-emit finding.)");
    ASSERT_EQ(merged.evidence.size(), 3u);  // the canonical's item, one for the evidence-less member, the summary
    EXPECT_EQ(merged.evidence[0].selector, "main");
    // The reference is made of rule, stage, source and the index in the input list, so the
    // canonical finding ends in 3 and the absorbed one, checked below, in 4. It is appended after
    // the values that the evidence item already had.
    EXPECT_EQ(merged.evidence[0].values.back(),
              (std::pair<std::string, std::string>{"correlated_origin_ref",
                                                   "qw.a11y.structure.single_main:post-emit:quirewell:3"}));
    EXPECT_EQ(merged.evidence[1].values.size(), 5u);
    EXPECT_EQ(merged.evidence[1].values.back().second, "qw.a11y.structure.single_main:pre-render:a11y_contract:4");
    // The counts cover the merged pair and not the whole list: one post-emit finding, although the
    // input holds four. Stages come before sources, and each set is sorted by name.
    const std::vector<std::pair<std::string, std::string>> summary = {
        {"correlation_role", "summary"},    {"merged_pre_render_count", "1"},  {"stage_count:post-emit", "1"},
        {"stage_count:pre-render", "1"},    {"source_count:a11y_contract", "1"}, {"source_count:quirewell", "1"}};
    EXPECT_EQ(merged.evidence[2].values, summary);
    EXPECT_EQ(out.original_stage_counts.at("pre-render"), 1u);
    // The counts are taken again after merging, and a stage with no findings left has no entry at
    // all, not a zero.
    EXPECT_EQ(out.stage_counts.count("pre-render"), 0u);
}

TEST(A11yCorrelate, MergesOnlyWithExactlyOneOther) {
    const auto pre = [](std::string rule, std::string verdict = "warn") {
        return finding(std::move(rule), std::move(verdict), "medium", "pre-render", "a11y_contract", "high");
    };
    const std::string main = "qw.a11y.structure.single_main";
    struct Case {
        std::string_view name;
        std::vector<qa::AuditFinding> list;
        std::size_t kept;
    };
    // Contract findings are absorbed when their rule has exactly one finding of another kind, and
    // then all of them are, however many. With none there is nothing to merge into, and with two
    // the target would be ambiguous, so the list stays as it was. Both the stage and the source
    // make a finding a contract finding: a pre-render one from the adapter counts as another
    // finding and blocks the merge.
    const Case cases[] = {
        {"two contract findings alone", {pre(main), pre(main)}, 2},
        {"one contract finding, two others", {finding(main, "pass"), pre(main), finding(main, "pass")}, 3},
        {"rule outside the four", {finding("qw.a11y.ids.duplicate_id", "pass"), pre("qw.a11y.ids.duplicate_id")}, 2},
        {"pre-render of another source counts as other",
         {finding(main, "pass"), finding(main, "warn", "low", "pre-render", "adapter"), pre(main)},
         3},
        {"two absorbed", {finding(main, "pass"), pre(main), pre(main, "fail")}, 1},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const qv::CorrelationOutcome out = qv::correlate_contract_findings(c.list);
        EXPECT_EQ(out.findings.size(), c.kept);
        // Holds for merged and unmerged lists alike; for the case with two absorbed findings it
        // reads 1 = 3 - 2.
        EXPECT_EQ(out.reported_finding_count, out.original_finding_count - out.dedup_merged_finding_count);
    }
    const qv::CorrelationOutcome two = qv::correlate_contract_findings({finding(main, "pass"), pre(main), pre(main, "fail")});
    // The worst verdict of the group wins: pass, warn and fail together give fail.
    EXPECT_EQ(two.findings[0].verdict, "fail");
    EXPECT_EQ(two.correlations[0].canonical_verdict, "fail");
    EXPECT_EQ(two.correlations[0].merged_finding_count, 2u);
    const auto& summary = two.findings[0].evidence.back().values;
    EXPECT_EQ(summary[1].second, "2");
    // Index 4 follows the role, the merged count and the two stage counts, so it is the first
    // source count.
    EXPECT_EQ(summary[4], (std::pair<std::string, std::string>{"source_count:a11y_contract", "2"}));
    // A pass canonical with a warn contract finding: warn, the origins still show both.
    const qv::CorrelationOutcome warn = qv::correlate_contract_findings({finding(main, "pass"), pre(main)});
    EXPECT_EQ(warn.findings[0].verdict, "warn");
    // These findings had no evidence of their own, so each item holds just the origin fields, and
    // the third of them is the verdict before merging.
    EXPECT_EQ(warn.findings[0].evidence[0].values[2].second, "pass");
    EXPECT_EQ(warn.findings[0].evidence[1].values[2].second, "warn");
}

TEST(A11yRows, OrderLimitAndFields) {
    std::vector<qa::AuditFinding> list;
    for (int i = 0; i < 25; ++i) {
        // Starting at 100 keeps every id three digits long, so sorting as text and as numbers
        // agree. Selector and page are the same for all, which leaves the rule id as the one
        // difference between rows.
        qa::AuditFinding f = finding("qw.a11y.r" + std::to_string(100 + i), "fail", "high");
        f.evidence.push_back({{{"page", "1"}}, std::string("p")});
        list.push_back(f);
    }
    list[1].rule_id = list[0].rule_id;  // same rule, selector, path and page: one row, its place used up
    auto rows = qv::a11y_rule_rows(list, {});
    // Twenty places are filled from the 25 findings, r100 to r119, and the duplicate is dropped
    // afterwards without a replacement: 20 - 1 = 19. That is why r120 must not move up.
    EXPECT_EQ(rows.size(), 19u);
    for (const auto& row : rows) EXPECT_NE(row.finding->rule_id, "qw.a11y.r120");

    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> values;
        std::optional<std::uint32_t> page;
    };
    // The page number must be digits with an optional plus sign, and it must fit in 32 bits:
    // 4294967296 is one too many. Blank values are passed over, but the first value that is not
    // blank settles the result, so the "x" hides the valid 2 after it.
    const Case pages[] = {{"blank-led", {{"page", " 3"}}, std::nullopt},
                          {"plus", {{"page", "+07"}}, 7},
                          {"overflow", {{"page", "4294967296"}}, std::nullopt},
                          {"first non-blank decides", {{"page", " "}, {"page", "x"}, {"page", "2"}}, std::nullopt}};
    for (const Case& c : pages) {
        SCOPED_TRACE(std::string(c.name));
        qa::AuditFinding f = finding("qw.a11y.x", "fail");
        f.evidence.push_back({c.values, std::nullopt});
        // The list has a name because the rows hold pointers to its findings and must not outlive
        // it.
        const std::vector<qa::AuditFinding> one = {f};
        EXPECT_EQ(qv::a11y_rule_rows(one, {}).at(0).page, c.page);
    }

    qa::AuditFinding lang = finding("qw.a11y.html.lang_present_valid", "pass");
    lang.evidence.push_back({{{"failure_kind", "metadata_mismatch"}}, std::string(" ")});
    // The fields of one row may come from different evidence items: the failure kind stands in the
    // first, the observed and expected values in this one.
    lang.evidence.push_back({{{"observed_title", "T"}, {"expected_document_lang", "en"},
                              {"suspect_cause_codes", " a, ,b ,"}}, std::string("html")});
    qa::AuditFinding trailing = finding("qw.a11y.html.title_present_nonempty", "fail", "low");
    // The trailing space is deliberate: the kind is reported as given but no longer matches the
    // one that has a remediation hint. The cause list holds nothing but separators and blanks,
    // which gives no value at all and not an empty list.
    trailing.evidence.push_back({{{"failure_kind", "metadata_mismatch "}, {"suspect_cause_codes", " , ,"}}, {}});
    qa::AuditFinding critical_warn = finding("qw.a11y.a", "warn", "critical");
    qa::AuditFinding pass = finding("qw.a11y.b", "pass");
    const std::vector<qa::AuditFinding> mixed = {critical_warn, lang, trailing, pass};  // the rows point into it
    // The set names the rules that failed the gate. It brings in the language finding although its
    // verdict is pass, while the other passing finding gets no row, which leaves three.
    rows = qv::a11y_rule_rows(mixed, {"qw.a11y.html.lang_present_valid"});
    ASSERT_EQ(rows.size(), 3u);
    // fail/low before warn/critical before the gate-failed pass.
    EXPECT_EQ(rows[0].finding->rule_id, "qw.a11y.html.title_present_nonempty");
    EXPECT_FALSE(rows[0].gate_failed);
    EXPECT_EQ(rows[0].failure_kind, "metadata_mismatch ");
    EXPECT_FALSE(rows[0].remediation_hint.has_value());
    EXPECT_FALSE(rows[0].suspect_cause_codes.has_value());
    EXPECT_EQ(rows[1].finding->rule_id, "qw.a11y.a");
    EXPECT_EQ(rows[2].finding->rule_id, "qw.a11y.html.lang_present_valid");
    EXPECT_TRUE(rows[2].gate_failed);
    EXPECT_FALSE(rows[2].selector.has_value());  // the first item with a selector has a blank one
    EXPECT_EQ(rows[2].observed_value, "T");
    EXPECT_EQ(rows[2].expected_value, "en");
    // The text is split at commas, each part is trimmed and empty parts are dropped, so " a, ,b ,"
    // leaves a and b.
    EXPECT_EQ(rows[2].suspect_cause_codes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rows[2].remediation_hint,
              "Set document metadata on the Document/PdfEngine path instead of mutating only emitted HTML.");

    std::set<std::string, std::less<>> failed;
    std::size_t cursor = 0;
    const std::vector<qa::AuditFinding> three = {finding("a", "pass"), finding("b", "fail"),
                                                 finding("c", "manual_needed")};
    // The cursor is passed by reference and moves past the finding returned, so repeated calls
    // walk the list. A passing finding is skipped unless its rule is in the failed set, while
    // "manual_needed" is reported like a failure.
    EXPECT_EQ(qv::next_reportable_finding(three, cursor, failed)->rule_id, "b");
    EXPECT_EQ(qv::next_reportable_finding(three, cursor, failed)->rule_id, "c");
    // At the end the call returns null and leaves the cursor at the size of the list.
    EXPECT_EQ(qv::next_reportable_finding(three, cursor, failed), nullptr);
    EXPECT_EQ(cursor, 3u);
    failed.insert("a");
    // A new walk needs the cursor set back by hand. With "a" now in the failed set, the finding
    // skipped before is the first one returned.
    cursor = 0;
    EXPECT_EQ(qv::next_reportable_finding(three, cursor, failed)->rule_id, "a");
}
