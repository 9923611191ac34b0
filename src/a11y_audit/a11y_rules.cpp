/*
 * Turns the facts of one document into accessibility findings, each with a verdict, a severity, a
 * confidence, a message and the counts behind it. Three entry functions share the work: images,
 * figures and description lists; then forms, focus and links; then text cues, ids, ARIA,
 * signatures and active content. They only read the facts and append to the caller's vector, so
 * any of them can run alone and the order of calls decides nothing but the order of the findings.
 * Within a rule the gravest condition is tested first and the first match wins, while the evidence
 * still carries the counts of the weaker ones.
 */
#include "a11y_audit/a11y_rules_internal.h"
#include "core/text.h"

namespace quirewell::a11y_audit {
namespace {

// A rule of the image/figure/dl group: machine mode, confidence "high".
AuditFinding machine_high(const char* id, bool applicable, const char* verdict, const char* severity,
                          const char* message, std::vector<AuditEvidence> evidence) {
    // The flag and the verdict are passed on side by side and not compared here, so a caller that
    // passes false has to pass "not_applicable" as well.
    return make_finding(id, applicable, "machine", verdict, severity, "high", message, std::move(evidence));
}

// A rule of the forms/focus/links group: hybrid mode, confidence "medium" in scope and "high" out of scope.
AuditFinding hybrid_scoped(const char* id, bool in_scope, const char* verdict, const char* severity,
                           const char* message, std::vector<AuditEvidence> evidence) {
    // One flag drives both applicability and confidence, so those two cannot drift apart. Severity
    // stays with the caller: out of scope, the focus-order rule passes "medium" where the other
    // three rules of the group pass "low".
    return make_finding(id, in_scope, "hybrid", verdict, severity, in_scope ? "medium" : "high", message,
                        std::move(evidence));
}

// The phrases and cue words below are written in lower case and matched byte for byte, so text has
// to go through here before it is searched.
std::string ascii_folded(std::string_view text) { return core::ascii_lower(text); }

// The order of this table is the order of the hits in the evidence. A new entry must be lower
// case, must not be empty because an empty one counts as a hit in every text, and should not
// contain "|", which separates the joined hits. Entries may overlap: "the button on the left side"
// hits both "on the left" and "left side" and counts as two.
const std::vector<std::string_view>& sensory_phrases() {
    // Built once, on the first call. The views point at string literals and the vector lives until
    // the program ends, so the returned reference and iterators into it stay valid.
    static const std::vector<std::string_view> phrases = {
        "see above",    "see below",       "shown above",        "shown below", "on the left",
        "on the right", "left side",       "right side",         "top of the page",
        "bottom of the page", "red button", "green button", "blue button"};
    return phrases;
}

}  // namespace

// A resumable search: the cursor belongs to the caller and is moved past each phrase tried, so
// calling again with the same cursor finds the next match. At the end it returns nullopt and
// leaves the cursor at the end, so further calls return nullopt too. The cursor and the end must
// come from the same vector.
std::optional<std::string> find_first_phrase_in_text(std::vector<std::string_view>::const_iterator& cursor,
                                                     std::vector<std::string_view>::const_iterator end,
                                                     std::string_view text) {
    while (cursor != end) {
        // The cursor moves on before the phrase is tested. If it moved only after a miss, the next
        // call would find the same phrase again and a caller looping until nullopt would not
        // finish.
        const std::string_view phrase = *cursor++;
        // An empty phrase matches any text, even an empty one. The result is then an empty string
        // and not nullopt, so callers must test whether there is a value, not whether the string
        // is empty.
        if (phrase.empty()) return std::string();
        // Only a phrase shorter than the text is searched for; otherwise the two must be equal,
        // which a longer phrase cannot be. For the nine-character text "see below", "see above"
        // has the same length but differs, "see below" matches, and the longer "shown above"
        // misses. An empty text misses every non-empty phrase.
        if (phrase.size() < text.size() ? text.find(phrase) != std::string_view::npos : phrase == text) {
            return std::string(phrase);
        }
    }
    return std::nullopt;
}

// Appends six findings whatever the facts are: one for images, three for figures, two for
// description lists. A rule that does not apply still reports, so a reader can tell it was
// considered.
void run_image_rules(std::vector<AuditFinding>& out, const A11yDomFacts& f) {
    const char* images = "qw.a11y.images.alt_or_decorative";
    if (f.image_count == 0) {
        out.push_back(machine_high(images, false, "not_applicable", "low",
                                   "No img/svg elements detected; non-text-content image rule not applicable.", {}));
    } else {
        // Gathered before the verdict is known because all three outcomes carry the same counts.
        // Only one of the branches below runs, so the vector is moved from once.
        std::vector<AuditEvidence> evidence = {values({{"image_count", count(f.image_count)},
                                                       {"image_missing_alt_count", count(f.image_missing_alt_count)},
                                                       {"image_title_only_count", count(f.image_title_only_count)},
                                                       {"image_semantic_conflict_count",
                                                        count(f.image_semantic_conflict_count)}})};
        // Errors outrank the title-only warning. With five images, one missing its alt and two
        // relying on a title, the result is a single "fail", and the two title-only images show up
        // only in the evidence.
        if (f.image_missing_alt_count > 0 || f.image_semantic_conflict_count > 0) {
            out.push_back(machine_high(images, true, "fail", "high", "Image text alternative errors detected.",
                                       std::move(evidence)));
        } else if (f.image_title_only_count > 0) {
            out.push_back(machine_high(images, true, "warn", "medium",
                                       "Some images rely on title without alt/ARIA text alternatives.",
                                       std::move(evidence)));
        } else {
            out.push_back(machine_high(images, true, "pass", "medium",
                                       "Image text alternatives/decorative semantics look consistent.",
                                       std::move(evidence)));
        }
    }

    // One gate for the three figure rules: without an informative figure none of them applies,
    // whatever their own counts say.
    const bool figures = f.figure_informative_count > 0;
    // Holds the choice the three figure rules share: out of scope first, then flagged, then pass.
    // The arguments supply what differs, including the severity of a pass. The evidence is built
    // by the caller before the gate is tested, so an out-of-scope figure finding still carries its
    // counts, unlike the image rule above.
    auto figure_rule = [&](const char* id, const char* na_message, bool flagged, const char* flag_verdict,
                           const char* flag_severity, const char* flag_message, const char* pass_severity,
                           const char* pass_message, AuditEvidence evidence) {
        std::vector<AuditEvidence> items = {std::move(evidence)};
        if (!figures) {
            out.push_back(machine_high(id, false, "not_applicable", "low", na_message, std::move(items)));
        } else if (flagged) {
            out.push_back(machine_high(id, true, flag_verdict, flag_severity, flag_message, std::move(items)));
        } else {
            out.push_back(machine_high(id, true, "pass", pass_severity, pass_message, std::move(items)));
        }
    };
    // The verdict rests on the over-budget count alone. The budget and the greatest length are
    // there to explain it, and the budget is read from the facts, not from the constant, so the
    // evidence shows the value stored with the counts.
    figure_rule("qw.a11y.figure.alt_length_budget_seed",
                "No informative figures detected; figure alt-length budget rule not applicable.",
                f.figure_alt_over_budget_count > 0, "warn", "medium",
                "Figure alternative text exceeds recommended length budget.", "medium",
                "Informative figure alternative text lengths are within the recommended budget.",
                values({{"figure_informative_count", count(f.figure_informative_count)},
                        {"figure_alt_length_budget", count(f.figure_alt_length_budget)},
                        {"figure_alt_over_budget_count", count(f.figure_alt_over_budget_count)},
                        {"figure_max_alt_len", count(f.figure_max_alt_len)}}));
    // Here too the count decides, and the threshold and the highest similarity are not compared
    // again. A pass can therefore report a similarity above zero.
    figure_rule("qw.a11y.figure.caption_redundancy_seed",
                "No informative figures detected; figure caption-redundancy rule not applicable.",
                f.figure_caption_redundancy_count > 0, "warn", "medium",
                "Figure alt and figcaption content appear near-duplicate; announce-once optimization recommended.",
                "medium", "Figure alt and figcaption content are sufficiently distinct.",
                values({{"figure_informative_count", count(f.figure_informative_count)},
                        {"figure_caption_redundancy_threshold", shortest_decimal(f.figure_caption_redundancy_threshold)},
                        {"figure_caption_redundancy_count", count(f.figure_caption_redundancy_count)},
                        {"figure_max_caption_similarity", three_decimals(f.figure_max_caption_similarity)}}));
    // The one figure rule that fails instead of warning. Its severity is "high" for a pass as
    // well, so severity alone does not tell the two outcomes apart.
    figure_rule("qw.a11y.figure.missing_effective_text_seed",
                "No informative figures detected; missing-effective-figure-text rule not applicable.",
                f.figure_missing_effective_text_count > 0, "fail", "high",
                "Informative figure(s) missing effective text alternatives (alt/ARIA/caption).", "high",
                "Informative figures expose effective text alternatives (alt/ARIA/caption).",
                values({{"figure_informative_count", count(f.figure_informative_count)},
                        {"figure_missing_effective_text_count", count(f.figure_missing_effective_text_count)}}));

    // The two list rules have no out-of-scope case: a document without description lists passes
    // both. The block count in the evidence tells such a document from one whose lists raised no
    // flag.
    const bool fragmented = f.dl_fragmentation_count > 0;
    out.push_back(machine_high(
        "qw.a11y.dl.fragmentation_seed", true, fragmented ? "warn" : "pass", "medium",
        fragmented ? "Adjacent description-list siblings detected; consolidate into a single logical list where possible."
                   : "No adjacent description-list fragmentation detected.",
        {values({{"dl_block_count", count(f.dl_block_count)}, {"dl_fragmentation_count", count(f.dl_fragmentation_count)}})}));
    // Judged apart from fragmentation, so one document can get both warnings.
    const bool inconsistent = f.dl_group_consistency_count > 0;
    out.push_back(machine_high(
        "qw.a11y.dl.group_consistency_seed", true, inconsistent ? "warn" : "pass", "medium",
        inconsistent ? "Repeated tiny description-list groups detected with similar structure; unify group semantics."
                     : "Description-list grouping consistency looks stable.",
        {values({{"dl_block_count", count(f.dl_block_count)},
                 {"dl_group_consistency_count", count(f.dl_group_consistency_count)}})}));
}

// Appends four findings, one per block. The blocks keep the repeated names for ids and evidence
// apart.
void run_form_rules(std::vector<AuditFinding>& out, const A11yDomFacts& f) {
    {
        const char* id = "qw.a11y.forms.labels_or_instructions_present";
        if (f.form_control_count == 0) {
            out.push_back(hybrid_scoped(id, false, "not_applicable", "low",
                                        "No form controls detected; labels/instructions rule not applicable.", {}));
        } else {
            // One flag selects verdict, severity and message, so they stay in step. Four controls
            // with one unlabeled give "fail" and "high"; with none unlabeled they give "pass" and
            // "medium".
            const bool bad = f.unlabeled_form_control_count > 0;
            out.push_back(hybrid_scoped(id, true, bad ? "fail" : "pass", bad ? "high" : "medium",
                                        bad ? "Unlabeled form controls detected."
                                            : "Detected form controls have label/ARIA naming signals.",
                                        {values({{"form_control_count", count(f.form_control_count)},
                                                 {"unlabeled_form_control_count",
                                                  count(f.unlabeled_form_control_count)}})}));
        }
    }
    {
        const char* id = "qw.a11y.forms.error_identification_present";
        // The gate is the number of invalid controls, not of all controls: a form with ten
        // controls, none marked invalid, is out of scope here although the label rule above
        // applies to it.
        if (f.invalid_form_control_count == 0) {
            out.push_back(hybrid_scoped(id, false, "not_applicable", "low",
                                        "No invalid form controls detected; error-identification rule not applicable.",
                                        {}));
        } else {
            const bool bad = f.unidentified_error_form_control_count > 0;
            out.push_back(hybrid_scoped(
                id, true, bad ? "fail" : "pass", bad ? "high" : "medium",
                bad ? "Invalid form controls without associated error-identification text detected."
                    : "Invalid form controls expose associated error-identification text signals.",
                {values({{"invalid_form_control_count", count(f.invalid_form_control_count)},
                         {"unidentified_error_form_control_count", count(f.unidentified_error_form_control_count)}})}));
        }
    }
    {
        // Widened before the addition, because two 32-bit counts can wrap: 4294967295 controls and
        // one link would add up to 0 and put the rule out of scope.
        const std::uint64_t targets = std::uint64_t{f.form_control_count} + f.link_count;
        std::vector<AuditEvidence> evidence = {values({{"interactive_focus_target_count", count(targets)},
                                                       {"link_count", count(f.link_count)},
                                                       {"form_control_count", count(f.form_control_count)},
                                                       {"tabindex_attr_count", count(f.tabindex_attr_count)},
                                                       {"positive_tabindex_count", count(f.positive_tabindex_count)},
                                                       {"invalid_tabindex_count", count(f.invalid_tabindex_count)}})};
        const char* id = "qw.a11y.focus.order_seed";
        // Only links and form controls bring the rule into scope. A document with neither, but
        // with two positive tabindex values on other elements, is out of scope, and the evidence
        // is still attached so that those values remain visible.
        if (targets == 0) {
            out.push_back(hybrid_scoped(id, false, "not_applicable", "medium",
                                        "No interactive links or form controls detected; focus-order seed not applicable.",
                                        std::move(evidence)));
        } else if (f.positive_tabindex_count > 0) {
            // Positive values take precedence over invalid ones. With one positive and three
            // invalid values the message speaks of the positive one, and the three appear in the
            // evidence. Neither case fails, since the effect on focus order needs a person to
            // judge.
            out.push_back(hybrid_scoped(id, true, "warn", "medium",
                                        "Positive tabindex values detected; focus order may diverge from DOM order and "
                                        "requires manual review.",
                                        std::move(evidence)));
        } else if (f.invalid_tabindex_count > 0) {
            out.push_back(hybrid_scoped(id, true, "warn", "medium",
                                        "Invalid tabindex values detected; focus order behavior may be inconsistent and "
                                        "requires manual review.",
                                        std::move(evidence)));
        } else {
            out.push_back(hybrid_scoped(id, true, "pass", "medium",
                                        "No positive/invalid tabindex focus-order override signals detected for "
                                        "interactive content.",
                                        std::move(evidence)));
        }
    }
    {
        const char* id = "qw.a11y.links.purpose_in_context";
        std::vector<AuditEvidence> evidence = {values({{"link_count", count(f.link_count)},
                                                       {"unnamed_link_count", count(f.unnamed_link_count)},
                                                       {"generic_link_text_count", count(f.generic_link_text_count)}})};
        // The counts are dropped when there are no links, so this finding has empty evidence,
        // unlike the focus-order rule.
        if (f.link_count == 0) {
            out.push_back(hybrid_scoped(id, false, "not_applicable", "low",
                                        "No links detected; link-purpose rule not applicable.", {}));
        } else if (f.unnamed_link_count > 0) {
            // A link without a name fails even if others are merely generic. Two unnamed and five
            // generic links give one "fail", with both counts in the evidence.
            out.push_back(hybrid_scoped(id, true, "fail", "high",
                                        "Links without discernible text purpose signals detected.", std::move(evidence)));
        } else if (f.generic_link_text_count > 0) {
            out.push_back(hybrid_scoped(id, true, "warn", "medium",
                                        "Generic link text detected; contextual purpose may require manual review.",
                                        std::move(evidence)));
        } else {
            out.push_back(hybrid_scoped(id, true, "pass", "medium",
                                        "Detected links have discernible text purpose signals.", std::move(evidence)));
        }
    }
}

// The number of findings varies: the id and reference rules add one per problem, and the signature
// rule reports only for two profiles. The profile affects no other rule here.
void run_remaining_rules(std::vector<AuditFinding>& out, const A11yDomFacts& f, std::string_view profile) {
    // Folded once and shared by the phrase search and the signature cues further down.
    const std::string folded_body = ascii_folded(f.body_text);
    {
        std::vector<std::string> hits;
        const auto& phrases = sensory_phrases();
        // Declared outside the loop because each call advances it. The loop ends when the table is
        // used up, and every phrase is tried once, so a phrase that occurs five times in the text
        // still counts as one hit.
        auto cursor = phrases.cbegin();
        while (auto hit = find_first_phrase_in_text(cursor, phrases.cend(), folded_body)) hits.push_back(std::move(*hit));
        std::string joined;
        // The separator goes in front of every hit but the first: "see below" and "red button"
        // become "see below|red button". Without hits the string stays empty.
        for (const std::string& hit : hits) joined += (joined.empty() ? "" : "|") + hit;
        // A hit warns and lowers the confidence to "medium", because a phrase alone does not show
        // that an instruction depends on it.
        const bool any = !hits.empty();
        out.push_back(make_finding(
            "qw.a11y.instructions.sensory_characteristics_seed", true, "hybrid", any ? "warn" : "pass", "medium",
            any ? "medium" : "high",
            any ? "Potential sensory-characteristics instruction phrases detected; manual review required."
                : "No obvious sensory-characteristics instruction phrases detected.",
            {values({{"sensory_phrase_hit_count", count(hits.size())}, {"sensory_phrase_hits", joined}})}));
    }
    // Either this one pass or the loop below reports, since the loop does nothing on an empty
    // list.
    if (f.duplicate_ids.empty()) {
        push_audit_finding(out, "qw.a11y.ids.duplicate_id", "pass", "critical", "No duplicate IDs detected.", {});
    }
    // One failure per listed id, so the number of findings grows with the document.
    for (const std::string& id : f.duplicate_ids) {
        push_audit_finding(out, "qw.a11y.ids.duplicate_id", "fail", "critical",
                           "Duplicate id " + quoted_id(id) + " detected.", {values({{"id", id}})});
    }
    // Follows the same pattern as the duplicate ids: a single pass for an empty list, otherwise
    // one failure per entry.
    if (f.missing_idref_targets.empty()) {
        push_audit_finding(out, "qw.a11y.aria.reference_target_exists", "pass", "critical",
                           "No broken ARIA ID references detected.", {});
    }
    // Entries are not merged here, so a target listed twice gives two findings. The attribute name
    // is kept with the target because the same missing id can be referenced by either attribute.
    for (const MissingIdRef& ref : f.missing_idref_targets) {
        push_audit_finding(out, "qw.a11y.aria.reference_target_exists", "fail", "critical",
                           ref.attr + " references missing id " + quoted_id(ref.target_id) + ".",
                           {values({{"attr", ref.attr}, {"target_id", ref.target_id}})});
    }
    {
        // Redundancy only warns, however high the count.
        const bool redundant = f.redundant_role_native_count > 0;
        push_audit_finding(out, "qw.a11y.aria.redundant_role_native_seed", redundant ? "warn" : "pass", "medium",
                           redundant ? "Explicit roles duplicate native semantics on one or more elements."
                                     : "No obvious redundant explicit-role/native-semantic duplication detected.",
                           {values({{"redundant_role_native_count", count(f.redundant_role_native_count)}})});
    }
    {
        const bool redundant = f.redundant_state_native_count > 0;
        push_audit_finding(out, "qw.a11y.aria.redundant_state_native_seed", redundant ? "warn" : "pass", "medium",
                           redundant ? "ARIA state/property duplicates equivalent native HTML state on one or more elements."
                                     : "No obvious redundant ARIA state/native-state duplication detected.",
                           {values({{"redundant_state_native_count", count(f.redundant_state_native_count)}})});
    }
    const std::string folded_profile = core::ascii_lower(profile);
    // For any other profile the signature rule adds nothing at all, not even "not_applicable", so
    // consumers must cope with its absence. The comparison ignores ASCII case: "CAV" is accepted.
    if (folded_profile == "transactional" || folded_profile == "cav") {
        // The cue matters only when no signature semantics were counted, but it is computed first
        // because the evidence reports it in every case. These are substring tests, so
        // "Signatures" in the text is a cue too.
        const bool cue = folded_body.find("signature") != std::string::npos ||
                         folded_body.find("signed") != std::string::npos;
        std::string verdict = "pass";
        std::string message = "Signature fields include text-first semantics.";
        // Existing semantics pass whether or not the text has a cue. With a count of 0, a body
        // containing "signed" fails, and one without either cue is not applicable.
        if (f.signature_semantic_count == 0) {
            verdict = cue ? "fail" : "not_applicable";
            message = cue ? "No text-first signature semantics detected."
                          : "No signature-bearing content cues detected; signature semantics check not applicable.";
        }
        push_audit_finding(out, "qw.a11y.signatures.text_semantics_present", verdict, "medium", message,
                           {values({{"signature_semantic_count", count(f.signature_semantic_count)},
                                    {"signature_cue_text_present", cue ? "true" : "false"}})});
    }
    {
        // Any one of the six counts is enough, and they are not weighted: a single script element
        // warns just as ten autoplaying media elements do. The evidence lists all six so the cause
        // can be found.
        const bool risk = f.script_element_count > 0 || f.embedded_active_content_count > 0 ||
                          f.autoplay_media_count > 0 || f.blink_marquee_count > 0 ||
                          f.inline_event_handler_attr_count > 0 || f.meta_refresh_count > 0;
        // Kept in a local variable instead of being appended at once, because two of its fields
        // are changed below.
        AuditFinding finding = make_finding(
            "qw.a11y.claim.non_interference_seed", true, "hybrid", risk ? "warn" : "pass", "medium",
            risk ? "medium" : "high",
            risk ? "Potential non-interference risk signals detected; manual review required."
                 : "No obvious active-content non-interference risk signals detected in emitted HTML.",
            {values({{"script_element_count", count(f.script_element_count)},
                     {"embedded_active_content_count", count(f.embedded_active_content_count)},
                     {"autoplay_media_count", count(f.autoplay_media_count)},
                     {"blink_marquee_count", count(f.blink_marquee_count)},
                     {"inline_event_handler_attr_count", count(f.inline_event_handler_attr_count)},
                     {"meta_refresh_count", count(f.meta_refresh_count)}})});
        // Replaces the stage and source that the finding was made with. This has to happen before
        // the finding is moved into the vector.
        finding.stage = "adapter";
        finding.source = "adapter";
        out.push_back(std::move(finding));
    }
}

}  // namespace quirewell::a11y_audit
