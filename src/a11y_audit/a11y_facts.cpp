/*
 * Parses HTML once and reduces it to the counts, lists and flags that the audit rules read. One
 * depth-first walk with its own stack does most of the work: enter judges an element from its
 * attributes, and leave judges it once the text and names below it have been gathered, then passes
 * them to the parent. Matters that need the whole document, such as id references and labels that
 * point to controls, are queued during the walk and resolved by collect_a11y_facts afterwards.
 * Body text and figures are read last, from the same tree.
 */
#include "a11y_audit/a11y_facts.h"

#include <map>
#include <unordered_map>

#include "a11y_audit/a11y_facts_internal.h"
#include "a11y_audit/a11y_text.h"
#include "core/text.h"
#include "document_metadata/document_metadata.h"
#include "html_dom/html_parser.h"

namespace quirewell::a11y_audit {
namespace {

using html_dom::DomHandle;
using html_dom::DomNode;
using html_dom::DomNodeKind;

// Element tags fold ASCII case and ignore the namespace, so an "svg" in the SVG namespace has the tag "svg".
bool tag_is(const DomNode& element, std::string_view tag) { return core::ascii_iequals(element.local_name(), tag); }

// The length test comes first, so both indexings are in range; "hr" and "h7" fail on the second
// character.
bool is_heading(const DomNode& element) {
    const std::string& n = element.local_name();
    return n.size() == 2 && (n[0] == 'h' || n[0] == 'H') && n[1] >= '1' && n[1] <= '6';
}

// "+1", " 3 ", "-1" parse; "", "+", "1.5" and 2147483648 do not.
std::optional<std::int32_t> parse_tabindex(std::string_view value) {
    std::string_view v = core::trim_unicode_white_space(value, core::Utf8Reading::Lenient);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        // Checked after every digit, so the 64-bit value stays small however long the input is.
        // The limit is one above the largest positive result because the sign is applied later and
        // "-2147483648" has to pass.
        if (n > 2147483648LL) return std::nullopt;
    }
    if (negative) n = -n;
    // Turns away 2147483648 without a minus sign, which the check in the loop let through.
    if (n > 2147483647LL || n < -2147483648LL) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

// An aria-labelledby counts as soon as it holds one token, whether or not that id exists. Tokens
// that match no id are reported separately, through pending_refs_.
bool has_aria_name(const DomNode& element) {
    if (is_present_text(element.attribute("aria-label"))) return true;
    auto labelledby = element.attribute("aria-labelledby");
    return labelledby && !white_space_tokens(*labelledby).empty();
}

// The role is compared as a whole, so a list such as "none img" does not make the element
// decorative.
bool is_decorative(const DomNode& element) {
    const std::string role = trimmed_lower(element.attribute("role"));
    return role == "none" || role == "presentation" || is_aria_true(element.attribute("aria-hidden")) ||
           is_aria_true(element.attribute("data-qw-a11y-decorative"));
}

// Looks at the type only; callers test for the input tag first.
bool is_hidden_input(const DomNode& element) {
    auto type = element.attribute("type");
    return type && core::ascii_iequals(core::trim_unicode_white_space(*type, core::Utf8Reading::Lenient), "hidden");
}

// Returns null where no role is listed, and also for an anchor without a usable href, which is not
// a link. Callers must test the result before comparing.
const char* implicit_role(const DomNode& element) {
    if (tag_is(element, "a")) return is_present_text(element.attribute("href")) ? "link" : nullptr;
    static constexpr std::pair<const char*, const char*> kRoles[] = {
        {"ul", "list"}, {"ol", "list"},   {"li", "listitem"}, {"nav", "navigation"},   {"img", "img"},
        {"main", "main"}, {"form", "form"}, {"aside", "complementary"}, {"table", "table"}, {"button", "button"}};
    for (const auto& [tag, role] : kRoles) {
        if (tag_is(element, tag)) return role;
    }
    return nullptr;
}

// The collapsed text of a subtree, kept only up to a few bytes: enough to tell empty text from any text and to
// compare it with the short generic link phrases, at a constant cost per node however deep the tree.
struct ShortText {
    // Longer than any of the link phrases that leave compares with, the longest of which has 10
    // bytes, so a text that was cut cannot be one of them.
    static constexpr std::size_t kCap = 24;
    std::string collapsed;        // collapsed text, at most kCap bytes
    bool overflow = false;        // the collapsed text is longer than kCap
    bool raw_empty = true;        // no text at all (not even white space)
    bool leading_space = false;   // the raw text starts with white space
    bool trailing_space = false;  // the raw text ends with white space

    // Text of white space only is empty here although raw_empty is false; append needs that
    // difference to keep the space between two words.
    bool empty() const { return collapsed.empty() && !overflow; }

    static ShortText of(std::string_view raw) {
        ShortText t;
        if (raw.empty()) return t;
        t.raw_empty = false;
        // Trimming one end shortens the view exactly when there was white space at that end. The
        // flags are taken from the raw text because collapsing it discards this.
        t.leading_space = core::trim_unicode_white_space_start(raw, core::Utf8Reading::Lenient).size() != raw.size();
        t.trailing_space = core::trim_unicode_white_space_end(raw, core::Utf8Reading::Lenient).size() != raw.size();
        t.collapsed = core::collapse_whitespace(raw);
        if (t.collapsed.size() > kCap) {
            t.overflow = true;
            // The cut may fall inside a multi-byte character. That has no effect, because leave
            // does not read the kept text once overflow is set.
            t.collapsed.resize(kCap);
        }
        return t;
    }

    // Gives the result of collapsing the two raw texts joined together, without keeping them.
    // "Read " and "more" become "Read more", while "Re" and "ad" become "Read" with no space
    // added.
    void append(const ShortText& next) {
        if (next.raw_empty) return;
        if (raw_empty) {
            *this = next;
            return;
        }
        const bool left_text = !empty();
        const bool right_text = !next.empty();
        // Once the left side has overflowed, more text cannot change any answer, so only the
        // trailing flag is still updated.
        if (left_text && right_text && !overflow) {
            if (trailing_space || next.leading_space) collapsed.push_back(' ');
            collapsed += next.collapsed;
            if (next.overflow || collapsed.size() > kCap) overflow = true;
            if (collapsed.size() > kCap) collapsed.resize(kCap);
        } else if (right_text && !left_text) {
            // The left side was white space only. It adds no space in front, just as collapsing
            // drops white space at the start.
            collapsed = next.collapsed;
            overflow = next.overflow;
        }
        // Also runs when the added text is blank, so "Read", " " and "more" in three nodes still
        // get their space.
        trailing_space = next.trailing_space;
    }
};

// State of one open node on the walk's stack. The node pointer does not own anything, so the
// document must stay alive for the whole walk. Text, first_name, dt and dd are filled by the
// children as they close and are complete only when leave runs.
struct Frame {
    explicit Frame(const DomNode* n) : node(n) {}
    const DomNode* node;
    std::size_t next_child = 0;
    ShortText text;
    std::optional<std::string> first_name;  // first non-blank img alt or svg title text below, in document order
    std::size_t table_slot = SIZE_MAX;      // index into facts.tables for a table
    std::uint32_t dt = 0;                   // dt and dd elements below, for a dl
    std::uint32_t dd = 0;
};

// Holds what a single walk gathers. Counters go straight into facts_; the public members are raw
// material that collect_a11y_facts resolves after run returns. An instance serves one document,
// because ids, labels and queued references pile up and are not reset.
class Collector {
public:
    explicit Collector(A11yDomFacts& facts) : facts_(facts) {}

    void run(const DomHandle& document);

    std::vector<const DomNode*> figures;
    // The transparent comparator lets a string_view be looked up without first building a string.
    std::map<std::string, std::uint32_t, std::less<>> id_counts_;
    std::vector<std::pair<std::string, std::string>> pending_refs_;
    std::set<std::string, std::less<>> label_targets_;
    std::vector<FormControlFacts> controls_;

private:
    void enter(const DomNode& element, Frame& frame);
    void leave(Frame& frame, Frame* parent);
    void finish_runs(const DomNode& element);
    std::optional<std::string> own_name(const DomNode& element);

    A11yDomFacts& facts_;
    // Indexes into facts_.tables, innermost table last.
    std::vector<std::size_t> open_tables_;
    // The dt and dd counts of closed dl elements, kept until their parent closes and finish_runs
    // has read them.
    std::unordered_map<const DomNode*, std::pair<std::uint32_t, std::uint32_t>> dl_counts_;
    std::uint32_t label_depth_ = 0;
};

// The name an image can lend to a label, heading or link around it. Only img alt and svg title
// count here; aria attributes on the image are not considered.
std::optional<std::string> Collector::own_name(const DomNode& element) {
    if (tag_is(element, "img")) {
        auto alt = element.attribute("alt");
        if (is_present_text(alt)) return std::string(core::trim_unicode_white_space(*alt, core::Utf8Reading::Lenient));
    } else if (tag_is(element, "svg")) {
        std::string title = svg_title_text(element);
        if (!title.empty()) return title;
    }
    return std::nullopt;
}

// Runs before any child is visited, so it may use only the element's attributes and the state left
// by its ancestors and earlier elements. Whatever depends on the text below has to wait for leave.
void Collector::enter(const DomNode& e, Frame& frame) {
    // Tag counters.
    if (tag_is(e, "script")) ++facts_.script_element_count;
    if (tag_is(e, "embed") || tag_is(e, "frame") || tag_is(e, "iframe") || tag_is(e, "object")) {
        ++facts_.embedded_active_content_count;
    }
    if (tag_is(e, "blink") || tag_is(e, "marquee")) ++facts_.blink_marquee_count;
    // Inline handlers: any attribute, namespaced or not, whose local name starts with "on" (3 bytes or more).
    for (const auto& [name, value] : e.attributes()) {
        const std::string& n = name.local_name;
        // The length test keeps a bare "on" from counting, while "onclick" counts. Each matching
        // attribute is counted, not each element.
        if (n.size() >= 3 && core::ascii_istarts_with(n, "on")) ++facts_.inline_event_handler_attr_count;
    }
    // Ids and the references to resolve once every id is known.
    if (auto id = e.attribute("id"); is_present_text(id)) {
        const std::string_view trimmed = core::trim_unicode_white_space(*id, core::Utf8Reading::Lenient);
        auto it = id_counts_.find(trimmed);
        if (it == id_counts_.end()) {
            // Ids are stored trimmed, and the later lookups use tokens or trimmed values, so
            // surrounding spaces do not make two ids differ.
            id_counts_.emplace(std::string(trimmed), 1);
        } else if (++it->second == 2) {
            // Added only when the count reaches exactly 2, so an id used three times is listed
            // once.
            facts_.duplicate_ids.emplace_back(trimmed);
        }
    }
    for (const char* attr : {"aria-labelledby", "aria-describedby"}) {
        if (auto value = e.attribute(attr)) {
            // An id may be defined further down, so references are only queued here, one entry for
            // every token.
            for (std::string_view token : white_space_tokens(*value)) pending_refs_.emplace_back(attr, token);
        }
    }
    if (e.attribute("data-qw-a11y-signature-status")) ++facts_.signature_semantic_count;
    if (is_blank(e.attribute("aria-label"))) ++facts_.empty_aria_label_count;
    if (auto tabindex = e.attribute("tabindex")) {
        ++facts_.tabindex_attr_count;
        const auto parsed = parse_tabindex(*tabindex);
        // Zero and negative values are valid and are not counted further; only 1 and above changes
        // the natural focus order.
        if (!parsed) ++facts_.invalid_tabindex_count;
        else if (*parsed >= 1) ++facts_.positive_tabindex_count;
    }
    // The language of the html element is the document language, which has its own fact, so it is
    // left out of the counts for parts.
    if (!tag_is(e, "html")) {
        if (auto lang = e.attribute("lang")) {
            ++facts_.part_lang_attr_count;
            if (!is_valid_language_tag(*lang)) ++facts_.invalid_part_lang_attr_count;
        }
    }
    if ((tag_is(e, "audio") || tag_is(e, "video")) && e.attribute("autoplay")) ++facts_.autoplay_media_count;
    if (tag_is(e, "meta")) {
        auto equiv = e.attribute("http-equiv");
        if (equiv && core::ascii_iequals(core::trim_unicode_white_space(*equiv, core::Utf8Reading::Lenient), "refresh")) {
            ++facts_.meta_refresh_count;
        }
    }
    // Roles.
    const std::string role = trimmed_lower(e.attribute("role"));
    if (const char* implicit = implicit_role(e)) {
        for (std::string_view token : white_space_tokens(role)) {
            if (token == implicit) {
                ++facts_.redundant_role_native_count;
                // At most one per element, even if the role list repeats the native role.
                break;
            }
        }
    }
    // Native states repeated by a true ARIA twin.
    auto repeats = [&](const char* native, const char* aria) { return e.attribute(native) && is_aria_true(e.attribute(aria)); };
    facts_.redundant_state_native_count += repeats("disabled", "aria-disabled") + repeats("required", "aria-required") +
                                           repeats("readonly", "aria-readonly");
    if (tag_is(e, "option")) facts_.redundant_state_native_count += repeats("selected", "aria-selected");
    if (tag_is(e, "input")) {
        const std::string type = trimmed_lower(e.attribute("type"));
        if ((type == "checkbox" || type == "radio") && e.attribute("type")) {
            facts_.redundant_state_native_count += repeats("checked", "aria-checked");
        }
    }
    // Click handlers on elements that are not natively interactive.
    if (e.attribute("onclick")) {
        // An anchor without an href and a hidden input cannot be operated natively, so a click
        // handler on them counts as custom.
        const bool interactive = (tag_is(e, "a") && is_present_text(e.attribute("href"))) ||
                                 (tag_is(e, "input") && !is_hidden_input(e)) || tag_is(e, "button") ||
                                 tag_is(e, "select") || tag_is(e, "summary") || tag_is(e, "textarea");
        if (!interactive) {
            ++facts_.custom_click_handler_count;
            // A tabindex or any key handler is taken as a sign of keyboard support, so only
            // elements with none of these count as pointer-only.
            if (!e.attribute("tabindex") && !e.attribute("onkeydown") && !e.attribute("onkeyup") &&
                !e.attribute("onkeypress")) {
                ++facts_.pointer_only_click_handler_count;
            }
        }
    }
    if (role == "region" && !has_aria_name(e)) ++facts_.unlabeled_region_count;
    // Images.
    if (tag_is(e, "img") || tag_is(e, "svg")) {
        ++facts_.image_count;
        const ImageAlt alt = image_alt_state(e);
        const bool decorative = is_decorative(e);
        const bool named = has_aria_name(e);
        // The order of these cases decides the count. A decorative image must have no name, and a
        // named one must not have an empty alt, or the two signals conflict. Otherwise an empty
        // alt is accepted as deliberate and nothing is counted. An absent or blank alt counts as
        // title-only if a title exists, else as missing, so an image adds to at most one of these
        // counters.
        if (decorative) {
            if (named || alt == ImageAlt::Text) ++facts_.image_semantic_conflict_count;
        } else if (named) {
            if (alt == ImageAlt::Empty) ++facts_.image_semantic_conflict_count;
        } else if (alt == ImageAlt::Absent || alt == ImageAlt::Blank) {
            if (is_present_text(e.attribute("title"))) ++facts_.image_title_only_count;
            else ++facts_.image_missing_alt_count;
        }
    }
    if (tag_is(e, "label")) {
        if (auto target = e.attribute("for"); is_present_text(target)) {
            label_targets_.emplace(core::trim_unicode_white_space(*target, core::Utf8Reading::Lenient));
        }
    }
    // Form controls.
    if (tag_is(e, "textarea") || tag_is(e, "select") || (tag_is(e, "input") && !is_hidden_input(e))) {
        FormControlFacts control;
        // Trimmed like the label targets, since the two are compared as exact strings later.
        if (auto id = e.attribute("id")) control.id = core::trim_unicode_white_space(*id, core::Utf8Reading::Lenient);
        control.aria_describedby = e.attribute("aria-describedby").value_or("");
        control.aria_errormessage = e.attribute("aria-errormessage").value_or("");
        // A depth rather than a flag, so that leaving an inner label does not end the outer one.
        control.inside_label = label_depth_ > 0;
        control.has_aria_label = is_present_text(e.attribute("aria-label"));
        auto labelledby = e.attribute("aria-labelledby");
        control.has_aria_labelledby = labelledby && !white_space_tokens(*labelledby).empty();
        const std::string invalid = trimmed_lower(e.attribute("aria-invalid"));
        // Any value other than blank or these four words marks the control as invalid, so "true"
        // and "grammar" both do.
        control.aria_invalid = !invalid.empty() && invalid != "false" && invalid != "0" && invalid != "no" &&
                               invalid != "off";
        control.default_label = has_default_label(e);
        controls_.push_back(std::move(control));
    }
    // Style sheet links.
    if (auto rel = e.attribute("rel")) {
        const std::string lowered = core::ascii_lower(*rel);
        for (std::string_view token : white_space_tokens(lowered)) {
            if (token != "stylesheet") continue;
            if (auto href = e.attribute("href"); is_present_text(href)) {
                facts_.stylesheet_hrefs.emplace_back(core::trim_unicode_white_space(*href, core::Utf8Reading::Lenient));
            }
            // Stops at the first match, so a rel that repeats "stylesheet" does not list its href
            // twice. Other tokens do not matter: "alternate stylesheet" counts too.
            break;
        }
    }
    if (tag_is(e, "main")) ++facts_.main_count;
    if (tag_is(e, "label")) ++label_depth_;
    // Tables collect their th and caption counts as the walk passes them; a nested table's counts are added to
    // its enclosing table when it closes.
    if (!open_tables_.empty()) {
        // The innermost open table is the owner, whatever lies between it and the cell or caption.
        TableFacts& table = facts_.tables[open_tables_.back()];
        if (tag_is(e, "th")) {
            ++table.th_count;
            if (e.attribute("scope")) ++table.th_scope_count;
        }
        if (tag_is(e, "caption")) table.has_caption = true;
    }
    if (tag_is(e, "table")) {
        // The slot is stored as an index because a nested table makes the vector grow, which can
        // move its elements and would leave a pointer dangling.
        frame.table_slot = facts_.tables.size();
        facts_.tables.emplace_back();
        open_tables_.push_back(frame.table_slot);
    }
    if (tag_is(e, "figure")) figures.push_back(&e);
}

// Runs after every child has been left, so the frame's text and names are complete. It settles the
// counts that depend on text, undoes what enter opened, and then merges the frame into the parent.
// A null parent ends the work before the merge.
void Collector::leave(Frame& frame, Frame* parent) {
    const DomNode& e = *frame.node;
    // Text-dependent counts: an empty text takes the first image alt or svg title below as its name.
    const bool text_empty = frame.text.empty();
    const bool named_by_image = frame.first_name.has_value();
    if (tag_is(e, "label") && text_empty && !named_by_image) ++facts_.empty_label_count;
    if (is_heading(e) && text_empty && !named_by_image) ++facts_.empty_heading_count;
    if (tag_is(e, "a") && is_present_text(e.attribute("href"))) {
        ++facts_.link_count;
        if (text_empty) {
            // For links an aria name also counts; the label and heading tests above look only at
            // text and image names.
            if (!has_aria_name(e) && !named_by_image) ++facts_.unnamed_link_count;
        } else if (!frame.text.overflow) {
            const std::string text = core::ascii_lower(frame.text.collapsed);
            if (text == "here" || text == "more" || text == "more..." || text == "read more" || text == "click here" ||
                text == "learn more") {
                ++facts_.generic_link_text_count;
            }
        }
    }
    if (tag_is(e, "label")) --label_depth_;
    if (frame.table_slot != SIZE_MAX) {
        // Popped before the enclosing table is looked up, so that back() is the outer table and
        // not this one.
        open_tables_.pop_back();
        if (!open_tables_.empty()) {
            const TableFacts inner = facts_.tables[frame.table_slot];
            TableFacts& outer = facts_.tables[open_tables_.back()];
            // The inner counts already include those of tables nested deeper, because those closed
            // first. With 2 th in an inner table and 3 directly in the outer one, the outer ends
            // with 5.
            outer.th_count += inner.th_count;
            outer.th_scope_count += inner.th_scope_count;
            outer.has_caption = outer.has_caption || inner.has_caption;
        }
    }
    finish_runs(e);
    // Stored here for the parent's finish_runs, which runs later and groups its dl children.
    if (tag_is(e, "dl")) dl_counts_[&e] = {frame.dt, frame.dd};
    if (parent == nullptr) return;
    parent->text.append(frame.text);
    // Children close in document order, so the first name found stays. An element's own name is
    // tried before a name from below it.
    if (!parent->first_name) {
        if (auto own = own_name(e)) parent->first_name = std::move(own);
        else if (frame.first_name) parent->first_name = std::move(frame.first_name);
    }
    // Counts pass upward through wrapper elements, so dt and dd inside a div still reach their dl.
    // Those of a nested dl reach the outer dl as well.
    parent->dt += frame.dt + (tag_is(e, "dt") ? 1 : 0);
    parent->dd += frame.dd + (tag_is(e, "dd") ? 1 : 0);
}

// Runs of adjacent dl children: any other child node, white-space text included, ends a run.
void Collector::finish_runs(const DomNode& element) {
    std::uint32_t run = 0;
    std::uint32_t tiny = 0;
    auto end_run = [&] {
        // A run of n lists counts as n - 1 splits. Three adjacent lists with 1, 2 and 5 pairs add
        // 2 to the fragmentation count, but nothing to the consistency count, since only two of
        // the three are tiny.
        if (run >= 2) {
            facts_.dl_fragmentation_count += run - 1;
            if (tiny == run) facts_.dl_group_consistency_count += run - 1;
        }
        run = tiny = 0;
    };
    for (const DomHandle& child : element.children()) {
        if (child->is_element() && tag_is(*child, "dl")) {
            ++facts_.dl_block_count;
            // at() throws when the key is absent; the entry exists because every child element is
            // left before its parent.
            const auto counts = dl_counts_.at(child.get());
            // The smaller of the two counts decides, so a list with 5 dt and 2 dd is still tiny.
            if (std::min(counts.first, counts.second) < 3) ++tiny;
            ++run;
        } else {
            end_run();
        }
    }
    // A run that reaches the last child has no following node to end it.
    end_run();
    // Done in a second pass, after the counts were read, so the map holds only lists whose parent
    // is still open.
    for (const DomHandle& child : element.children()) {
        if (child->is_element() && tag_is(*child, "dl")) dl_counts_.erase(child.get());
    }
}

// Uses an explicit stack, so deep nesting costs heap memory and not call stack.
void Collector::run(const DomHandle& document) {
    std::vector<Frame> stack;
    // The document node is a frame too, so top-level dl runs and text are handled alike; it is not an element.
    stack.emplace_back(document.get());
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& children = top.node->children();
        if (top.next_child < children.size()) {
            // The index advances before the child is pushed, so the loop resumes at the next
            // sibling. The child reference points into the tree and stays valid when the stack
            // grows.
            const DomNode& child = *children[top.next_child++];
            if (child.kind() == DomNodeKind::Text) {
                top.text.append(ShortText::of(child.text()));
            } else if (child.is_element()) {
                Frame frame(&child);
                enter(child, frame);
                // This may reallocate the stack and invalidate top, so top must not be used after
                // it; the loop continues and fetches it again.
                stack.push_back(std::move(frame));
            }
            continue;
        }
        // Moved out and popped first, so that the new back of the stack is the parent that leave
        // merges into.
        Frame done = std::move(stack.back());
        stack.pop_back();
        if (done.node->is_element()) {
            leave(done, stack.empty() ? nullptr : &stack.back());
        }
    }
}

}  // namespace

// Only a direct child counts, and only the first title: if that one is blank the result is empty,
// even if another follows.
std::string svg_title_text(const DomNode& svg) {
    for (const DomHandle& child : svg.children()) {
        if (child->is_element() && tag_is(*child, "title")) {
            return std::string(core::trim_unicode_white_space(html_dom::text_content(*child), core::Utf8Reading::Lenient));
        }
    }
    return {};
}

// Absent, Empty and Blank are kept apart because an empty alt is a deliberate statement while the
// other two leave an image unnamed. An svg without a usable title falls through to its alt
// attribute like an img.
ImageAlt image_alt_state(const DomNode& image) {
    // An svg names itself through a non-blank title child.
    if (tag_is(image, "svg") && !svg_title_text(image).empty()) return ImageAlt::Text;
    auto alt = image.attribute("alt");
    if (!alt) return ImageAlt::Absent;
    if (alt->empty()) return ImageAlt::Empty;
    return is_blank(alt) ? ImageAlt::Blank : ImageAlt::Text;
}

// Submit and reset buttons get a text from the browser even without a value. The types button and
// image do not, so they need a non-blank value or alt.
bool has_default_label(const DomNode& control) {
    if (!tag_is(control, "input")) return false;
    const std::string type = trimmed_lower(control.attribute("type"));
    if (type == "submit" || type == "reset") return true;
    if (type == "button") return is_present_text(control.attribute("value"));
    if (type == "image") return is_present_text(control.attribute("alt"));
    return false;
}

// The collector keeps raw pointers into the document, so the document stays in scope until the
// figures have been read. The lookups after run depend on its complete id and label sets, so they
// cannot move ahead of it.
A11yDomFacts collect_a11y_facts(std::string_view html) {
    A11yDomFacts facts;
    const DomHandle document = html_dom::parse_html_document(html);
    const auto metadata = document_metadata::read_document_metadata(document);
    facts.title = metadata.title.value_or("");
    // An empty lang is treated as absent, so the language rule reports it as missing and not as
    // invalid.
    if (metadata.lang && !metadata.lang->empty()) facts.lang = metadata.lang;

    Collector collector(facts);
    collector.run(document);

    // Every id is known now, so a reference to a later element resolves too.
    for (auto& [attr, token] : collector.pending_refs_) {
        if (collector.id_counts_.find(token) == collector.id_counts_.end()) {
            // One entry per reference, so two elements that name the same unknown id give two
            // entries. The strings are moved out, which leaves pending_refs_ unusable afterwards.
            facts.missing_idref_targets.push_back(MissingIdRef{std::move(attr), std::move(token)});
        }
    }
    // One known id in the list is enough; an empty list gives false.
    auto names_known_id = [&](std::string_view list) {
        for (std::string_view token : white_space_tokens(list)) {
            if (collector.id_counts_.find(token) != collector.id_counts_.end()) return true;
        }
        return false;
    };
    for (const FormControlFacts& control : collector.controls_) {
        ++facts.form_control_count;
        // Any one of these sources is enough. The id must be non-empty before it is looked up
        // among the label targets, which allows a label to come after its control.
        const bool labelled = control.inside_label || control.has_aria_label || control.has_aria_labelledby ||
                              control.default_label ||
                              (!control.id.empty() && collector.label_targets_.count(control.id) != 0);
        if (!labelled) ++facts.unlabeled_form_control_count;
        if (control.aria_invalid) {
            ++facts.invalid_form_control_count;
            // An invalid control counts as explained when either attribute names an existing id;
            // whether that element holds any text is not examined.
            if (!names_known_id(control.aria_describedby) && !names_known_id(control.aria_errormessage)) {
                ++facts.unidentified_error_form_control_count;
            }
        }
    }
    collect_body_text(document, facts);
    collect_figures(collector.figures, facts);
    facts.has_stylesheet_link = !facts.stylesheet_hrefs.empty();
    // The limits travel with the facts, so a rule can quote the same values that the counts were
    // made with.
    facts.figure_caption_redundancy_threshold = kFigureCaptionRedundancyThreshold;
    facts.figure_alt_length_budget = kFigureAltLengthBudget;
    return facts;
}

}  // namespace quirewell::a11y_audit
