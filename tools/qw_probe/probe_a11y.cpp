/*
 * Two commands that print, as JSON, the accessibility facts collected from an HTML file or the
 * findings of an audit of it. Each reads the file, hands it to the audit library, turns the result
 * into text and writes that to standard output. The JSON is built by appending to strings: Writer
 * tracks the commas between the members of an object, while arrays and small nested objects go
 * straight into its buffer with their own comma handling. Wrong arguments return 1, and a failed
 * read or write returns 2.
 */
#include <string>

#include "a11y_audit/a11y_audit.h"
#include "core/json_text.h"
#include "probe.h"

namespace {

namespace qaa = quirewell::a11y_audit;

// A JSON string literal, escaped as every JSON text of the engine is.
void put_string(std::string& out, std::string_view text) {
    out.push_back('"');
    quirewell::core::append_json_escaped(out, text);
    out.push_back('"');
}

// Builds one object, and the caller must keep the order: open, then the members, then close.
// first_ says whether the next key goes without a comma, so members a and b with values 1 and 2
// give {"a":1,"b":2}.
class Writer {
public:
    // Writes the comma, name and colon but no value; the caller must append exactly one value
    // next, through raw() when it is an array, an object or null.
    void key(const char* name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        put_string(out_, name);
        out_.push_back(':');
    }
    void field(const char* name, std::uint64_t value) {
        key(name);
        out_ += std::to_string(value);
    }
    void field(const char* name, std::string_view value) {
        key(name);
        put_string(out_, value);
    }
    // A const char* value would select this overload, not the string_view one, because pointer to
    // bool is a built-in conversion; text must arrive as std::string or std::string_view.
    void field(const char* name, bool value) {
        key(name);
        out_ += value ? "true" : "false";
    }
    // Has its own name because a double passed to field would be ambiguous between the integer and
    // bool overloads.
    void field_double(const char* name, double value) {
        key(name);
        out_ += qaa::shortest_decimal(value);
    }
    // Appending here leaves first_ alone. That works after key(), which has already cleared it, so
    // the next key still gets its comma.
    std::string& raw() { return out_; }
    void open() {
        out_.push_back('{');
        first_ = true;
    }
    void close() {
        out_.push_back('}');
        first_ = false;
    }

private:
    std::string out_;
    bool first_ = true;
};

std::string facts_json(const qaa::A11yDomFacts& f) {
    Writer w;
    w.open();
    w.field("title", f.title);
    // An absent lang becomes null, which keeps it apart from a lang that is present but empty,
    // written as "".
    w.key("lang");
    if (f.lang) put_string(w.raw(), *f.lang);
    else w.raw() += "null";
// The member's name doubles as the JSON key, so renaming a member changes the output. The cast
// picks the integer overload; an int, for one, would be ambiguous between it and bool.
#define QW_COUNT(name) w.field(#name, static_cast<std::uint64_t>(f.name))
    QW_COUNT(main_count);
    w.key("duplicate_ids");
    w.raw().push_back('[');
    for (std::size_t k = 0; k < f.duplicate_ids.size(); ++k) {
        if (k) w.raw().push_back(',');
        put_string(w.raw(), f.duplicate_ids[k]);
    }
    w.raw().push_back(']');
    w.key("missing_idref_targets");
    w.raw().push_back('[');
    // Each entry is a pair, attribute then target id: aria-labelledby pointing at x gives
    // ["aria-labelledby","x"].
    for (std::size_t k = 0; k < f.missing_idref_targets.size(); ++k) {
        if (k) w.raw().push_back(',');
        w.raw().push_back('[');
        put_string(w.raw(), f.missing_idref_targets[k].attr);
        w.raw().push_back(',');
        put_string(w.raw(), f.missing_idref_targets[k].target_id);
        w.raw().push_back(']');
    }
    w.raw().push_back(']');
    w.key("stylesheet_hrefs");
    w.raw().push_back('[');
    for (std::size_t k = 0; k < f.stylesheet_hrefs.size(); ++k) {
        if (k) w.raw().push_back(',');
        put_string(w.raw(), f.stylesheet_hrefs[k]);
    }
    w.raw().push_back(']');
    w.field("has_stylesheet_link", f.has_stylesheet_link);
    QW_COUNT(part_lang_attr_count);
    QW_COUNT(invalid_part_lang_attr_count);
    QW_COUNT(signature_semantic_count);
    QW_COUNT(empty_heading_count);
    QW_COUNT(empty_label_count);
    QW_COUNT(empty_aria_label_count);
    QW_COUNT(unlabeled_region_count);
    QW_COUNT(image_count);
    QW_COUNT(image_missing_alt_count);
    QW_COUNT(image_title_only_count);
    QW_COUNT(image_semantic_conflict_count);
    QW_COUNT(redundant_role_native_count);
    QW_COUNT(redundant_state_native_count);
    QW_COUNT(form_control_count);
    QW_COUNT(unlabeled_form_control_count);
    QW_COUNT(invalid_form_control_count);
    QW_COUNT(unidentified_error_form_control_count);
    QW_COUNT(tabindex_attr_count);
    QW_COUNT(positive_tabindex_count);
    QW_COUNT(invalid_tabindex_count);
    QW_COUNT(link_count);
    QW_COUNT(unnamed_link_count);
    QW_COUNT(generic_link_text_count);
    QW_COUNT(custom_click_handler_count);
    QW_COUNT(pointer_only_click_handler_count);
    QW_COUNT(script_element_count);
    QW_COUNT(embedded_active_content_count);
    QW_COUNT(autoplay_media_count);
    QW_COUNT(blink_marquee_count);
    QW_COUNT(inline_event_handler_attr_count);
    QW_COUNT(meta_refresh_count);
    w.field("body_text", f.body_text);
    w.key("tables");
    w.raw().push_back('[');
    for (std::size_t k = 0; k < f.tables.size(); ++k) {
        if (k) w.raw().push_back(',');
        const qaa::TableFacts& t = f.tables[k];
        w.raw() += "{\"th_count\":" + std::to_string(t.th_count) + ",\"th_scope_count\":" +
                   std::to_string(t.th_scope_count) + ",\"has_caption\":" + (t.has_caption ? "true" : "false") + "}";
    }
    w.raw().push_back(']');
    w.field_double("figure_caption_redundancy_threshold", f.figure_caption_redundancy_threshold);
    QW_COUNT(figure_alt_length_budget);
    QW_COUNT(figure_informative_count);
    QW_COUNT(figure_alt_over_budget_count);
    QW_COUNT(figure_max_alt_len);
    QW_COUNT(figure_caption_redundancy_count);
    w.field_double("figure_max_caption_similarity", f.figure_max_caption_similarity);
    QW_COUNT(figure_missing_effective_text_count);
    QW_COUNT(dl_block_count);
    QW_COUNT(dl_fragmentation_count);
    QW_COUNT(dl_group_consistency_count);
#undef QW_COUNT
    w.close();
    w.raw().push_back('\n');
    return w.raw();
}

// Gives each finding a Writer of its own, so the comma state starts afresh; the commas between
// findings depend on k. No findings give [] and a line end.
std::string findings_json(const std::vector<qaa::AuditFinding>& findings) {
    std::string out = "[";
    for (std::size_t k = 0; k < findings.size(); ++k) {
        const qaa::AuditFinding& f = findings[k];
        Writer w;
        w.open();
        w.field("rule_id", f.rule_id);
        w.field("applicability", f.applicability);
        w.field("verification_mode", f.verification_mode);
        w.field("verdict", f.verdict);
        w.field("severity", f.severity);
        w.field("confidence", f.confidence);
        w.field("stage", f.stage);
        w.field("source", f.source);
        w.field("message", f.message);
        w.key("evidence");
        w.raw().push_back('[');
        for (std::size_t e = 0; e < f.evidence.size(); ++e) {
            if (e) w.raw().push_back(',');
            Writer item;
            item.open();
            // Both members are optional: evidence with neither selector nor values becomes {}.
            if (f.evidence[e].selector) item.field("selector", *f.evidence[e].selector);
            if (!f.evidence[e].values.empty()) {
                item.key("values");
                item.raw().push_back('{');
                // These pairs go through raw(), past first_, so they need a comma flag of their
                // own.
                bool first = true;
                for (const auto& [key, value] : f.evidence[e].values) {
                    if (!first) item.raw().push_back(',');
                    first = false;
                    put_string(item.raw(), key);
                    item.raw().push_back(':');
                    put_string(item.raw(), value);
                }
                item.raw().push_back('}');
            }
            item.close();
            w.raw() += item.raw();
        }
        w.raw().push_back(']');
        w.close();
        if (k) out.push_back(',');
        out += w.raw();
    }
    out += "]\n";
    return out;
}

int run_a11y_facts(quirewell::probe::Args args) {
    if (args.size() != 1) return quirewell::probe::fail("usage: a11y-facts FILE.html");
    auto html = quirewell::probe::read_text(args[0]);
    if (!html) return 2;
    return quirewell::probe::write_stdout(facts_json(qaa::collect_a11y_facts(*html))) ? 0 : 2;
}

int run_a11y_audit(quirewell::probe::Args args) {
    if (args.size() < 2) return quirewell::probe::fail("usage: a11y-audit FILE.html PROFILE [--lang L] [--title T]");
    qaa::EngineDocumentMetadata engine;
    // Options come in pairs from the third word on. A repeated option keeps its last value, and
    // the word after an option is taken as its value even if it begins with --. The options are
    // checked before the file is read.
    for (std::size_t k = 2; k < args.size(); k += 2) {
        if (k + 1 >= args.size()) return quirewell::probe::fail("option without a value");
        if (args[k] == "--lang") engine.lang = std::string(args[k + 1]);
        else if (args[k] == "--title") engine.title = std::string(args[k + 1]);
        else return quirewell::probe::fail("unknown option: " + std::string(args[k]));
    }
    auto html = quirewell::probe::read_text(args[0]);
    if (!html) return 2;
    const qaa::AccessibilityAuditResult result = qaa::audit_accessibility(engine, *html, args[1]);
    return quirewell::probe::write_stdout(findings_json(result.findings)) ? 0 : 2;
}

}  // namespace

QW_PROBE_COMMAND("a11y-facts", "a11y-facts FILE.html: the accessibility facts as JSON", run_a11y_facts);
QW_PROBE_COMMAND("a11y-audit", "a11y-audit FILE.html PROFILE [--lang L] [--title T]: the DOM findings as JSON",
                 run_a11y_audit);
