#pragma once

// The parse state shared by the driver (html_parser.cpp), the tree builder (tree_builder.cpp) and the
// foreign-content rules (foreign_content.cpp). Not included outside html_dom.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html_dom/dom.h"

namespace quirewell::html_dom {

enum class InsertionMode : std::uint8_t { BeforeBody = 0, AfterHead = 1, InBody = 2 };

struct StartTagToken {
    std::string name;  // ASCII-lowercased
    AttributeMap attributes;
    bool self_closing = false;
};

struct FormattingEntry {
    SharedElementName name;  // the element's, shared by every element re-created for the entry
    DomHandle element;
    // Shared with the element and with every element re-created for the entry; null for none.
    std::shared_ptr<const AttributeMap> attributes;
    // formatting_signature of the entry.
    std::string signature;
};

// A text that is equal for two entries exactly when their name, namespace and attributes are equal (null: none).
std::string formatting_signature(std::string_view name, std::string_view namespace_uri, const AttributeMap* attributes);

// Membership of a lower-cased tag name in the element-name sets the tree builder tests, found with one lookup.
enum TagFlag : std::uint16_t {
    kTagFormatting = 1 << 0,
    kTagParagraphClosing = 1 << 1,
    kTagHeadElement = 1 << 2,
    kTagVoid = 1 << 3,
    kTagTablePart = 1 << 4,
    kTagTableStructure = 1 << 5,
    // Names with a rule of their own before namespaces are chosen (frameset, html, body, head) or in the XHTML
    // start-tag rules (a, li, dd, h1, tr, td, table, option, ...): other tags skip those comparisons.
    kTagEarlyRule = 1 << 6,
    kTagStartRule = 1 << 7,
};
std::uint16_t tag_flags(std::string_view name);

bool is_tag_whitespace(char c);
bool is_name_char(char c);
bool is_ascii_alpha(char c);

// The offset in `rest` of the first "</name" (ASCII case-insensitive) followed by tag white space, ">" or the
// end of the input; none when there is no such end tag. Compares in place: nothing is copied.
std::optional<std::size_t> find_raw_text_end(std::string_view rest, std::string_view name);

// The SVG element name for a lower-cased tag name, or the name unchanged.
std::string adjust_svg_tag_name(std::string name);
// Rebuilds the attributes of an SVG element with the mixed-case SVG attribute names.
AttributeMap adjust_svg_attributes(const AttributeMap& attributes);

class HtmlParser {
public:
    explicit HtmlParser(std::string_view text);
    DomHandle run();

    // Tree building (tree_builder.cpp).
    void process_start_tag(StartTagToken token);
    void reconstruct_formatting();
    bool in_table_context() const;
    void insert_text_at_current(std::string_view text);
    void close_formatting_element(std::string_view name);
    bool select_in_scope() const;
    void consume_char_as_text();
    void text_merge_insert(std::string text);

    // Stack operations (html_parser.cpp).
    void enter_body();
    void pop_until(std::string_view name);
    std::pair<DomHandle, DomHandle> foster_parent_location() const;
    bool current_node_is(std::string_view name) const;

    // Foreign content (foreign_content.cpp).
    bool at_mathml_text_integration_point(std::string_view tag_name) const;
    // The namespace of the element for `token` (one of the static namespace constants, or the current node's
    // namespace); may pop open elements (breakout).
    std::string_view choose_namespace(const StartTagToken& token);

private:
    // The end-tag procedure for a case-folded name.
    void process_end_tag(const std::string& name);
    void read_start_tag();
    void read_end_tag();
    void read_raw_text_or_fall_through(bool& handled);
    void skip_template_contents();

    void pop_formatting_at_top();
    void close_topmost_of(std::initializer_list<std::string_view> names);
    void close_open_html_element(std::string_view name);
    void prepare_table_row();
    void prepare_table_cell();
    void ensure_row_group();
    void add_formatting_entry(const DomHandle& element, std::shared_ptr<const AttributeMap> attributes);
    // The parse's one name record for (local name, namespace): elements of a name share it.
    SharedElementName element_name(const std::string& local_name, std::string_view namespace_uri);
    void remove_formatting_entry(std::size_t index);

    // Every change of the open-element stack goes through these, which keep `open_count_` in step, so
    // "is this element open" is answered without scanning the stack.
    bool push_open(DomHandle element);  // false at the depth bound (the element is then not opened)
    void pop_open();
    void truncate_open(std::size_t length);
    void erase_open_at(std::size_t index);
    bool is_open(const DomNode* node) const;
    bool is_formatting_element(const DomNode* node) const;

    // The top of the stack, or body when the stack is empty.
    const DomHandle& current_node() const;
    // Index of the topmost element named `name` (any namespace, ASCII case ignored), if any.
    std::optional<std::size_t> topmost_named(std::string_view name) const;
    // The index of the topmost element with any of the names, if any.
    std::optional<std::size_t> topmost_of(std::initializer_list<std::string_view> names) const;
    bool xhtml_element_open(std::string_view name) const;
    // The positions of the open elements named `name` (ASCII case ignored), oldest first; null when none is open.
    const std::vector<std::uint32_t>* open_positions(std::string_view name) const;
    void rebuild_open_positions();

public:
    std::vector<DomHandle> open_elements;
    std::vector<FormattingEntry> active_formatting;
    std::string_view input;
    DomHandle document;
    DomHandle html_element;
    DomHandle head_element;
    DomHandle body_element;
    std::size_t position = 0;
    DomHandle form_element;
    bool head_seen = false;
    InsertionMode mode = InsertionMode::BeforeBody;

private:
    struct NameHash {  // FNV-1a: element names are short
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            std::uint64_t hash = 14695981039346656037ull;
            for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            return static_cast<std::size_t>(hash);
        }
    };
    std::unordered_map<const DomNode*, std::uint32_t> open_count_;
    // Positions in open_elements of the open elements by ASCII-lower-cased local name, oldest first, kept by the
    // stack operations: topmost_named and its relatives look up rather than scan the stack, which at the depth
    // bound holds kMaxOpenElements elements for every further tag.
    std::unordered_map<std::string, std::vector<std::uint32_t>, NameHash, std::equal_to<>> open_positions_;
    std::unordered_map<const DomNode*, std::uint32_t> formatting_count_;
    std::size_t reconstruction_budget_ = 0;  // see kReconstructionBudgetSlack
    // Entries per (name, namespace, attributes) signature, so the identical-entry bound needs no list scan
    // unless the bound is actually reached.
    std::unordered_map<std::string, std::uint32_t> identical_count_;
    // Name records by namespace pointer (interned) and local name; at most one per distinct start tag name.
    std::unordered_map<const std::string*, std::unordered_map<std::string, SharedElementName, NameHash, std::equal_to<>>>
        element_names_;
};

}  // namespace quirewell::html_dom
