#pragma once

// The parse state shared by the driver (html_parser.cpp), the tree builder (tree_builder.cpp) and the
// foreign-content rules (foreign_content.cpp). Not included outside html_dom.

#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "html_dom/dom.h"
#include "html_dom/limits.h"

namespace quirewell::html_dom {

enum class InsertionMode : std::uint8_t { BeforeBody = 0, AfterHead = 1, InBody = 2 };

struct StartTagToken {
    std::string name;  // ASCII-lowercased
    AttributeMap attributes;
    bool self_closing = false;
};

// A number for an ASCII-lower-cased element local name, so the open-element stack is indexed by name rather than
// searched: the names of the tag table below have fixed numbers (1 up to kKnownTagCount), every other name gets
// the next free number the first time a parse meets it. 0 is no name.
using NameId = std::uint32_t;

struct FormattingEntry {
    NameId id = 0;  // of the lower-cased local name
    // The newest element made for the entry; its name record is shared by every element re-created for the entry.
    DomHandle element;
    // Shared with the element and with every element re-created for the entry; null for none.
    std::shared_ptr<const AttributeMap> attributes;
    // attributes_hash of the attributes, so most entries that differ are told apart without comparing them.
    std::uint64_t attributes_hash = 0;
};

// A hash of every namespace, name and value of the attributes (null: none).
std::uint64_t attributes_hash(const AttributeMap* attributes);

// The name record of an entry's elements.
inline const ElementName* entry_name(const FormattingEntry& entry) {
    return std::get<ElementData>(entry.element->data()).name;
}

// Whether two formatting entries have the same name, namespace and attributes.
bool identical_formatting_entries(const FormattingEntry& a, const FormattingEntry& b);

// Counts per key for a bounded set of keys (the open elements, the formatting entries and their attribute hashes), in
// a fixed open-addressed table: no allocation and no hashing of anything but the key's bits. Holds at most
// Capacity / 2 distinct keys; the callers' own bounds keep them below that. A zero key (a null pointer) is not
// allowed: it marks free slots.
template <std::size_t Capacity, typename Key = const DomNode*>
class KeyCounts {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    void add(Key node) {
        std::size_t i = slot_of(node);
        while (slots_[i].node != Key{} && slots_[i].node != node) i = (i + 1) & (Capacity - 1);
        QW_CHECK(slots_[i].node != Key{} || size_ < Capacity / 2);
        if (slots_[i].node == Key{}) {
            slots_[i].node = node;
            ++size_;
        }
        ++slots_[i].count;
    }
    // Takes one count away; the node leaves the set at zero. A node not in the set is ignored.
    void remove(Key node) {
        std::size_t i = slot_of(node);
        while (slots_[i].node != node) {
            if (slots_[i].node == Key{}) return;
            i = (i + 1) & (Capacity - 1);
        }
        if (--slots_[i].count != 0) return;
        // Backward-shift deletion: later entries of the probe run move up, so lookups never need tombstones.
        std::size_t hole = i;
        for (std::size_t j = (i + 1) & (Capacity - 1); slots_[j].node != Key{}; j = (j + 1) & (Capacity - 1)) {
            const std::size_t home = slot_of(slots_[j].node);
            // Move slots_[j] into the hole unless its home lies cyclically in (hole, j].
            if (((j - home) & (Capacity - 1)) >= ((j - hole) & (Capacity - 1))) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        --size_;
    }
    bool contains(Key node) const {
        for (std::size_t i = slot_of(node); slots_[i].node != Key{}; i = (i + 1) & (Capacity - 1)) {
            if (slots_[i].node == node) return true;
        }
        return false;
    }
    void clear() {
        for (auto& slot : slots_) slot = Slot{};
        size_ = 0;
    }

private:
    struct Slot {
        Key node{};
        std::uint32_t count = 0;
    };
    static std::size_t slot_of(Key node) {
        std::uint64_t bits;
        if constexpr (std::is_pointer_v<Key>) {
            bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
        } else {
            bits = static_cast<std::uint64_t>(node);
        }
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 40) & (Capacity - 1);
    }
    Slot slots_[Capacity];
    std::size_t size_ = 0;
};

template <std::size_t Capacity>
using NodeCounts = KeyCounts<Capacity, const DomNode*>;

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
    // Elements whose content the driver reads as text up to their end tag.
    kTagRawText = 1 << 8,
    kTagEscapableRawText = 1 << 9,  // the same, with character references decoded
    kTagPlaintext = 1 << 10,        // all the rest of the input
};
std::uint16_t tag_flags(std::string_view name);

// The names of the tag table, in byte order; a name's NameId is its position plus one.
inline constexpr std::string_view kKnownTagNames[] = {
    "a", "address", "area", "article", "aside", "b", "base", "basefont", "bgsound", "big", "blockquote", "body",
    "br", "button", "caption", "code", "col", "colgroup", "dd", "desc", "details", "dialog", "dir", "div", "dl",
    "dt", "em", "embed", "fieldset", "figcaption", "figure", "font", "footer", "foreignobject", "form", "frame",
    "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i", "iframe",
    "image", "img", "input", "keygen", "li", "link", "listing", "main", "math", "menu", "meta", "mi", "mn", "mo",
    "ms", "mtext", "nav", "nobr", "noembed", "noframes", "noscript", "ol", "optgroup", "option", "p", "param",
    "plaintext", "pre", "rp", "rt", "s", "script", "search", "section", "select", "small", "source", "span",
    "strike", "strong", "style", "svg", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead",
    "title", "tr", "track", "tt", "u", "ul", "wbr", "xmp",
};
inline constexpr NameId kKnownTagCount = static_cast<NameId>(std::size(kKnownTagNames));

// The NameId of a name of the tag table, worked out while compiling (a name outside the table does not compile).
consteval NameId tag_id(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kKnownTagNames); ++i) {
        if (kKnownTagNames[i] == name) return static_cast<NameId>(i + 1);
    }
    throw "not a name of the tag table";
}

// The NameId of a lower-cased name of the tag table (1 .. kKnownTagCount), or 0 for other names.
NameId known_tag_id(std::string_view name);
// The flags of a NameId (0 for names outside the table).
std::uint16_t known_tag_flags(NameId id);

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
    // Takes what it keeps out of `token` (its attributes, its name); the caller may reuse it for the next tag.
    void process_start_tag(StartTagToken& token);
    void reconstruct_formatting();
    bool in_table_context() const;
    void insert_text_at_current(std::string&& text);
    void close_formatting_element(NameId id);
    bool select_in_scope() const;
    void consume_char_as_text();
    void text_merge_insert(std::string&& text);

    // Stack operations (html_parser.cpp).
    void enter_body();
    void pop_until(NameId id);
    std::pair<DomHandle, DomHandle> foster_parent_location() const;
    bool current_node_is(NameId id) const;

    // Foreign content (foreign_content.cpp).
    bool at_mathml_text_integration_point(std::string_view tag_name) const;
    // The namespace of the element for `token` (one of the static namespace constants, or the current node's
    // namespace); may pop open elements (breakout). `id` is the name id of the token's name.
    std::string_view choose_namespace(const StartTagToken& token, NameId id);

private:
    // The end-tag procedure for a case-folded name.
    void process_end_tag(const std::string& name);
    void read_start_tag();
    void read_end_tag();
    void read_raw_text_or_fall_through(bool& handled);
    void skip_template_contents();

    void pop_formatting_at_top();
    void close_topmost_of(std::initializer_list<NameId> ids);
    void close_open_html_element(NameId id);
    void prepare_table_row();
    void prepare_table_cell();
    void ensure_row_group();
    void add_formatting_entry(const DomHandle& element, NameId id, std::shared_ptr<const AttributeMap> attributes);
    // The parse's one name record for (local name, namespace): elements of a name share it. `id` is the name id
    // of the ASCII-lower-cased local name.
    const ElementName* element_name(const std::string& local_name, NameId id, std::string_view namespace_uri);
    void remove_formatting_entry(std::size_t index);

    // Every change of the open-element stack goes through these, which keep `open_ids_`, `open_positions_` and
    // `open_counts_` in step, so "is this element open" and "the topmost element named X" are answered without
    // scanning the stack, which at the depth bound holds kMaxOpenElements elements for every further tag.
    bool push_open(DomHandle element, NameId id);  // false at the depth bound (the element is then not opened)
    bool push_open(DomHandle element);             // the same, for an element whose id is not at hand
    void pop_open();
    void truncate_open(std::size_t length);
    void erase_open_at(std::size_t index);
    bool is_open(const DomNode* node) const { return open_counts_.contains(node); }
    bool is_formatting_element(const DomNode* node) const { return formatting_counts_.contains(node); }

    // The number of an ASCII-lower-cased name, given one if it has none yet.
    NameId intern_name(std::string_view lower_name);
    // The number of a name (ASCII case ignored); 0 when the parse never gave it one, so nothing of that name
    // is open.
    NameId find_name(std::string_view name) const;
    std::uint16_t flags_of(NameId id) const { return known_tag_flags(id); }

    // The top of the stack, or body when the stack is empty.
    const DomHandle& current_node() const;
    // Index of the topmost element named `name` (any namespace, ASCII case ignored), if any.
    std::optional<std::size_t> topmost_named(std::string_view name) const { return topmost_id(find_name(name)); }
    std::optional<std::size_t> topmost_id(NameId id) const {
        if (id >= open_positions_.size() || open_positions_[id].empty()) return std::nullopt;
        return open_positions_[id].back();
    }
    // The index of the topmost element with any of the names, if any.
    std::optional<std::size_t> topmost_of(std::initializer_list<NameId> ids) const;
    bool xhtml_element_open(NameId id) const;
    // The positions of the open elements with this name id, oldest first; null when none is open.
    const std::vector<std::uint32_t>* open_positions(NameId id) const {
        return id < open_positions_.size() && !open_positions_[id].empty() ? &open_positions_[id] : nullptr;
    }
    void rebuild_open_positions();

public:
    std::vector<DomHandle> open_elements;
    // A deque: the oldest entry leaves from the front whenever the list is full.
    std::deque<FormattingEntry> active_formatting;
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
    // The interned XHTML namespace, which every HTML element's name record points to.
    const std::string* const xhtml_namespace_ = intern_namespace(kXhtmlNamespace);
    // Every node of the parse but the document comes from here.
    NodeArena arena_;
    // The attributes of the start tag being read; kept between tags so its storage is reused.
    std::vector<AttributeMap::value_type> attribute_buffer_;
    // The start tag being read; kept between tags so that its name's storage is reused. Its attribute entries are
    // stored in the arena, where the element's shared map then keeps them.
    StartTagToken token_{std::string(), AttributeMap(arena_.attribute_storage()), false};
    // The name id of every open element, in step with open_elements.
    std::vector<NameId> open_ids_;
    // Positions in open_elements of the open elements by name id, oldest first.
    std::vector<std::vector<std::uint32_t>> open_positions_;
    NodeCounts<2 * kMaxOpenElements> open_counts_;
    NodeCounts<4 * kMaxActiveFormattingEntries> formatting_counts_;
    // The attribute hashes of the formatting entries (with the low bit set, so none is zero): an entry whose hash is
    // not counted here has no identical entry, and adding it needs no scan of the list.
    KeyCounts<4 * kMaxActiveFormattingEntries, std::uint64_t> formatting_hashes_;
    std::size_t reconstruction_budget_ = 0;  // see kReconstructionBudgetSlack
    // Ids of the names outside the tag table, from kKnownTagCount + 1 on.
    std::unordered_map<std::string, NameId, NameHash, std::equal_to<>> other_names_;
    // The XHTML name records by name id (null until first used), and the records of other namespaces by
    // namespace pointer (interned) and local name; at most one per distinct start tag name.
    // The records are kept by the arena.
    std::vector<const ElementName*> xhtml_names_;
    std::unordered_map<const std::string*, std::unordered_map<std::string, const ElementName*, NameHash, std::equal_to<>>>
        element_names_;
};

}  // namespace quirewell::html_dom
