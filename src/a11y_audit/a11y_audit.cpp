/*
 * Turns the facts collected from emitted HTML, together with the engine's stored language and
 * title, into a list of findings. audit_accessibility is the full path: it collects the facts,
 * then hands them to run_a11y_rules, which passes one findings vector through the rule functions
 * in turn. The rules here judge language, title, main element and headings or labels; the image,
 * form and remaining rules are called at the end of the same sequence. Rules read the facts and
 * append to the vector without looking at earlier findings. The small formatters turn numbers and
 * ids into the text that messages and evidence carry.
 */
#include "a11y_audit/a11y_audit.h"

#include <charconv>
#include <cstdio>

#include "a11y_audit/a11y_rules_internal.h"
#include "a11y_audit/a11y_text.h"
#include "core/text.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::a11y_audit {

// The strings and the evidence are taken by value and moved on, so a caller that still needs one
// must pass a copy, as rule_lang does with its message.
void push_audit_finding(std::vector<AuditFinding>& findings, std::string rule_id, std::string verdict,
                        std::string severity, std::string message, std::vector<AuditEvidence> evidence) {
    // The initializer is positional and nine of its ten members are strings, so two swapped
    // arguments would still compile. The order must follow the struct: applicability, mode,
    // verdict, severity, confidence, stage, source, message, evidence.
    findings.push_back(AuditFinding{std::move(rule_id), "applicable", "machine", std::move(verdict),
                                    std::move(severity), "certain", "post-emit", "quirewell", std::move(message),
                                    std::move(evidence)});
}

// The general form, for rules whose applicability, mode or confidence varies. It returns the
// finding instead of appending it, so the caller has to push the result; only the stage and the
// source are fixed here.
AuditFinding make_finding(std::string rule_id, bool applicable, std::string mode, std::string verdict,
                          std::string severity, std::string confidence, std::string message,
                          std::vector<AuditEvidence> evidence) {
    return AuditFinding{std::move(rule_id),    applicable ? "applicable" : "not_applicable",
                        std::move(mode),       std::move(verdict),
                        std::move(severity),   std::move(confidence),
                        "post-emit",           "quirewell",
                        std::move(message),    std::move(evidence)};
}

// Pairs keep the order in which they are written and a repeated key is kept twice, since the
// target is a vector and not a map.
AuditEvidence values(std::initializer_list<std::pair<const char*, std::string>> pairs,
                     std::optional<std::string> selector) {
    AuditEvidence item;
    // Elements of an initializer list are const, so keys and values are copied here; a move would
    // not save anything.
    for (const auto& [key, value] : pairs) item.values.emplace_back(key, value);
    item.selector = std::move(selector);
    return item;
}

std::string count(std::uint64_t n) { return std::to_string(n); }

// std::to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale, and 64 bytes hold the longest such text. Thus 0.8 gives "0.8", and a value
// written with an exponent, such as "1e+30", gets no ".0" because of its 'e'.
std::string shortest_decimal(double value) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, r.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";  // 1 reads as "1.0", a float
    return text;
}

// Rounds to a fixed width after the point: 0.5 gives "0.500" and 2/3 gives "0.667". It suits
// values of ordinary size such as a similarity from 0 to 1; snprintf would cut a result longer
// than 63 characters.
std::string three_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

namespace {

// Not printable: controls, format characters, separators and spaces other than U+0020, private use.
bool is_unprintable(char32_t c) {
    // The C0 controls, then DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    // No-break space, soft hyphen, the typographic spaces, zero-width and direction marks, line
    // and paragraph separators, and the byte order mark. Shown raw in a message, two ids that
    // differ only in one of these would look the same.
    if (c == 0xA0 || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
        (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) {
        return true;
    }
    // Format characters that sit inside the Arabic, Syriac and Mongolian blocks, outside the
    // general ranges above.
    if (c == 0x061C || c == 0x180E || (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F) return true;
    // Private use in the basic plane, everything from plane 15 up, and surrogate values, which are
    // not characters on their own.
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c >= 0xD800 && c <= 0xDFFF)) return true;
    // Masking the lowest bit matches the last two code points of any plane: 0x1FFFE and 0x1FFFF
    // both leave 0xFFFE in the low 16 bits.
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;  // noncharacters
    return c >= 0xE0000 && c <= 0xE0FFF;                                       // tags and variation selectors
}

// Characters that extend the grapheme before them: combining marks (a non-zero combining class), the combining
// grapheme joiner and the variation selectors.
bool is_grapheme_extender(char32_t c) {
    // The class test alone is not enough: the grapheme joiner, the variation selectors and the
    // enclosing marks among U+20D0 to U+20FF have class zero, so they are listed by range.
    return unicode_data::combining_class(c) != 0 || c == 0x034F || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF);
}

}  // namespace

// Walks the id one decoded character at a time. Combining characters are escaped because, printed
// raw, they would attach to the character before them, which may be the opening quote itself.
std::string quoted_id(std::string_view id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < id.size()) {
        const core::DecodedChar d = core::decode_utf8_at_lenient(id, pos);
        const char32_t c = d.code_point;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_unprintable(c) || is_grapheme_extender(c)) {
                    std::string hex;
                    for (char32_t v = c; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), kHex[v & 15]);
                    out += "\\u{" + hex + "}";
                } else {
                    // Copies the bytes as they stand in the id rather than encoding the decoded
                    // character again, so the output keeps the input's own spelling.
                    out.append(id.substr(pos, d.length));
                }
        }
        pos += d.length;
    }
    out += "\"";
    return out;
}

namespace {

// Only the first failure is reported, in the order missing, invalid, mismatch. The comparison with
// the engine's value therefore runs just for a tag that is already valid, and it is skipped when
// the engine stored no language. It compares exact bytes, so "en-US" against "en-us" is a
// mismatch.
void rule_lang(std::vector<AuditFinding>& out, const A11yDomFacts& facts, const EngineDocumentMetadata& engine) {
    std::string verdict = "pass";
    std::string kind = "none";
    std::string message = "HTML lang attribute is present and valid.";
    if (!facts.lang) {
        verdict = "fail";
        kind = "missing";
        message = "HTML lang attribute is missing.";
    } else if (!is_valid_language_tag(*facts.lang)) {
        verdict = "fail";
        kind = "invalid";
        message = "HTML lang attribute is present but invalid.";
    } else if (engine.lang && *engine.lang != *facts.lang) {
        verdict = "fail";
        kind = "metadata_mismatch";
        message = "HTML lang attribute is present and valid in the emitted DOM, but engine metadata persistence "
                  "mismatched (observed DOM=" + *facts.lang + ", expected metadata=" + *engine.lang + ").";
    }
    // Evidence values are plain strings, so an absent language appears as an empty one;
    // failure_kind is what tells "missing" from the other outcomes.
    const std::string lang = facts.lang.value_or("");
    push_audit_finding(out, "qw.a11y.html.lang_present_valid", verdict, "high", message,
                       {values({{"lang", lang}, {"observed_lang", lang},
                                {"expected_document_lang", engine.lang.value_or("")}, {"failure_kind", kind}},
                               "html")});
}

// Reports one of three outcomes and raises the severity to medium only for a failure. Without any
// declaration the finding is still appended, marked not applicable, so the rule shows up in the
// results either way.
void rule_parts_lang(std::vector<AuditFinding>& out, const A11yDomFacts& facts) {
    // Built once before the branches; exactly one branch runs, so the vector is moved from only
    // once.
    std::vector<AuditEvidence> evidence = {values({{"part_lang_attr_count", count(facts.part_lang_attr_count)},
                                                   {"invalid_part_lang_attr_count",
                                                    count(facts.invalid_part_lang_attr_count)}})};
    const char* id = "qw.a11y.language.parts_declared_valid_seed";
    if (facts.part_lang_attr_count == 0) {
        out.push_back(make_finding(id, false, "hybrid", "not_applicable", "low", "high",
                                   "No inline lang declarations on descendant elements detected; language-of-parts "
                                   "rule not applicable for this document.",
                                   std::move(evidence)));
    } else if (facts.invalid_part_lang_attr_count > 0) {
        out.push_back(make_finding(id, true, "hybrid", "fail", "medium", "high",
                                   "Invalid or empty inline language-of-parts declarations detected.",
                                   std::move(evidence)));
    } else {
        out.push_back(make_finding(id, true, "hybrid", "pass", "low", "high",
                                   "Inline language-of-parts declarations are syntactically valid.",
                                   std::move(evidence)));
    }
}

// White space is trimmed only to decide whether the title is empty. The comparison with the
// engine's title uses the untrimmed fact, so a difference in surrounding spaces alone counts as a
// mismatch.
void rule_title(std::vector<AuditFinding>& out, const A11yDomFacts& facts, const EngineDocumentMetadata& engine) {
    std::string verdict = "pass";
    std::string kind = "none";
    std::string message = "Document title is present and non-empty.";
    if (core::trim_unicode_white_space(facts.title, core::Utf8Reading::Lenient).empty()) {
        verdict = "fail";
        kind = "missing";
        message = "Document title is missing or empty.";
    } else if (engine.title && *engine.title != facts.title) {
        verdict = "fail";
        kind = "metadata_mismatch";
        message = "Document title is present in the emitted DOM, but engine metadata persistence mismatched "
                  "(observed DOM=" + facts.title + ", expected metadata=" + *engine.title + ").";
    }
    push_audit_finding(out, "qw.a11y.html.title_present_nonempty", verdict, "high", message,
                       {values({{"title", facts.title}, {"observed_title", facts.title},
                                {"expected_document_title", engine.title.value_or("")}, {"failure_kind", kind}},
                               "head > title")});
}

// Zero and several main elements fail alike; the count in the message and the evidence tells them
// apart.
void rule_single_main(std::vector<AuditFinding>& out, const A11yDomFacts& facts) {
    const bool one = facts.main_count == 1;
    push_audit_finding(out, "qw.a11y.structure.single_main", one ? "pass" : "fail", "medium",
                       one ? "Single primary content root detected."
                           : "Expected exactly one <main>; found " + count(facts.main_count) + ".",
                       {values({{"count", count(facts.main_count)}}, "main")});
}

// Empty names outrank unlabeled regions: one empty heading together with three unlabeled regions
// gives a single "fail", not a fail and a warning. The region count still reaches the reader
// through the evidence.
void rule_headings_labels(std::vector<AuditFinding>& out, const A11yDomFacts& facts) {
    // The first operand is widened to 64 bits so that the whole sum is computed in 64 bits and
    // cannot wrap at a narrower counter's limit.
    const std::uint64_t empty = std::uint64_t{facts.empty_heading_count} + facts.empty_label_count +
                                facts.empty_aria_label_count;
    std::vector<AuditEvidence> evidence = {values({{"empty_heading_count", count(facts.empty_heading_count)},
                                                   {"empty_label_count", count(facts.empty_label_count)},
                                                   {"empty_aria_label_count", count(facts.empty_aria_label_count)},
                                                   {"unlabeled_region_count", count(facts.unlabeled_region_count)}})};
    const char* id = "qw.a11y.headings_labels.present_nonempty";
    if (empty > 0) {
        out.push_back(make_finding(id, true, "hybrid", "fail", "high", "high",
                                   "Empty heading/label naming signals detected.", std::move(evidence)));
    } else if (facts.unlabeled_region_count > 0) {
        out.push_back(make_finding(id, true, "hybrid", "warn", "medium", "high",
                                   "Headings/labels are non-empty, but some region landmarks are unlabeled.",
                                   std::move(evidence)));
    } else {
        out.push_back(make_finding(id, true, "hybrid", "pass", "medium", "medium",
                                   "No empty headings/labels or unlabeled regions detected.", std::move(evidence)));
    }
}

}  // namespace

// No rule stops the sequence, so a failing document still receives the later findings. The order
// of these calls is the order of the findings in the result, and only the last group depends on
// the profile.
std::vector<AuditFinding> run_a11y_rules(const A11yDomFacts& facts, const EngineDocumentMetadata& engine,
                                         std::string_view profile) {
    std::vector<AuditFinding> findings;
    rule_lang(findings, facts, engine);
    rule_parts_lang(findings, facts);
    rule_title(findings, facts, engine);
    rule_single_main(findings, facts);
    rule_headings_labels(findings, facts);
    run_image_rules(findings, facts);
    run_form_rules(findings, facts);
    run_remaining_rules(findings, facts, profile);
    return findings;
}

// The facts are stored in the result first and the rules then read them from there, so the counts
// a caller sees are the same ones the findings were based on. The profile is copied because the
// parameter is only a view.
AccessibilityAuditResult audit_accessibility(const EngineDocumentMetadata& engine, std::string_view html,
                                             std::string_view profile) {
    AccessibilityAuditResult result;
    result.facts = collect_a11y_facts(html);
    result.profile = std::string(profile);
    result.findings = run_a11y_rules(result.facts, engine, profile);
    return result;
}

}  // namespace quirewell::a11y_audit
