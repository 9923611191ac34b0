/*
 * Turns HTML text into a DOM tree in one forward pass. The driver cuts one construct at a time off
 * the input and hands it to the tree-building methods, which choose its place from the stack of
 * open elements. That stack lives in several parallel structures (handles, name ids, positions per
 * id, counts), so during a parse it is changed through push_open, pop_open and erase_open_at. Tag
 * names become numeric ids, known ones from a table built at load time and others numbered per
 * parser, so later tests compare numbers. Malformed input ends up as text, comments or implied
 * elements.
 */
#include "html_dom/html_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "html_dom/entities.h"
#include "html_dom/html_parser_internal.h"
#include "html_dom/limits.h"

namespace quirewell::html_dom {

namespace {

// substr shortens itself to what is there, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool is_tag_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
namespace {

// For each byte: 1 for a tag-name byte, 2 more for an upper-case ASCII letter, 0 for the rest.
constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool name = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                          c == ':' || c == '_';
        // Gives 1 for "a", 3 for "A" and 0 for a space. read_start_tag ORs these values over a
        // name to learn whether it needs lower-casing.
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((name ? 1 : 0) | (upper ? 2 : 0));
    }
    return table;
}();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise become a huge
// index.
std::uint8_t name_byte(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }

}  // namespace

bool is_name_char(char c) { return name_byte(c) != 0; }

namespace {

struct TagFlagRow {
    std::string_view name;
    std::uint16_t flags;
};

// Starts from kKnownTagNames with no flags and ORs in one flag per list, so a name in several
// lists keeps them all: style ends up with the head, table-structure and raw-text flags.
std::vector<TagFlagRow> build_tag_flag_table() {
    static constexpr std::string_view kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                                       "nobr", "s", "small", "strike", "strong", "tt",   "u"};
    static constexpr std::string_view kParagraphClosing[] = {
        "address", "article", "aside",  "blockquote", "details", "dialog", "dir",    "div",     "dl",
        "fieldset", "figcaption", "figure", "footer", "form",  "h1",     "h2",     "h3",      "h4",
        "h5",      "h6",      "header", "hgroup",     "hr",      "main",   "menu",   "nav",     "ol",
        "p",       "pre",     "search", "section",    "table",   "ul"};
    static constexpr std::string_view kHeadElements[] = {"base",    "link",     "meta",     "style",    "title",   "script",
                                                         "bgsound", "basefont", "noframes", "noscript", "template"};
    static constexpr std::string_view kVoid[] = {"area",  "base", "br",   "col",   "embed",  "frame", "hr", "img",
                                                 "input", "link", "meta", "param", "source", "track", "wbr"};
    static constexpr std::string_view kTableParts[] = {"td",    "th",    "tr",      "col",     "tbody",
                                                       "tfoot", "thead", "caption", "colgroup"};
    static constexpr std::string_view kTableStructure[] = {"td",    "th",    "tr",     "col",     "form",     "style",   "tbody",
                                                           "tfoot", "thead", "script", "caption", "colgroup", "template"};
    static constexpr std::string_view kEarlyRule[] = {"frameset", "html", "body", "head"};
    static constexpr std::string_view kRawText[] = {"xmp",     "style",    "script",  "iframe",
                                                    "noembed", "noframes", "noscript"};
    static constexpr std::string_view kEscapableRawText[] = {"title", "textarea"};
    static constexpr std::string_view kPlaintext[] = {"plaintext"};
    // Names the tree builder looks up on the open-element stack that have no flag of their own.
    static constexpr std::string_view kOther[] = {"select", "listing", "keygen", "input", "svg", "math", "span",
                                                  "mi", "mo", "mn", "ms", "mtext", "foreignobject", "desc"};
    static constexpr std::string_view kStartRule[] = {
        "a",  "nobr", "li", "dd", "dt",    "h1",    "h2",    "h3",      "h4",       "h5",     "h6",     "rp",
        "rt", "tr",   "td", "th", "col",   "tbody", "thead", "tfoot",   "caption",  "colgroup", "table", "button",
        "option", "optgroup", "image", "form"};
    std::vector<TagFlagRow> rows;
    for (std::string_view name : kKnownTagNames) rows.push_back({name, 0});
    auto add = [&](auto& names, std::uint16_t flag) {
        for (std::string_view name : names) {
            // The binary search relies on kKnownTagNames being sorted. The row order also fixes
            // the ids, so reordering the names renumbers them.
            auto it = std::lower_bound(rows.begin(), rows.end(), name,
                                       [](const TagFlagRow& row, std::string_view key) { return row.name < key; });
            QW_CHECK(it != rows.end() && it->name == name);  // kKnownTagNames lists every name of the sets
            it->flags |= flag;
        }
    };
    add(kFormatting, kTagFormatting);
    add(kParagraphClosing, kTagParagraphClosing);
    add(kHeadElements, kTagHeadElement);
    add(kVoid, kTagVoid);
    add(kTableParts, kTagTablePart);
    add(kTableStructure, kTagTableStructure);
    add(kEarlyRule, kTagEarlyRule);
    add(kStartRule, kTagStartRule);
    add(kRawText, kTagRawText);
    add(kEscapableRawText, kTagEscapableRawText);
    add(kPlaintext, kTagPlaintext);
    // Adds no flag; the call only checks that these names are known.
    add(kOther, 0);
    return rows;
}

// The rows by (length, first letter), so a lookup compares a handful of names at most. A name's id is its row's
// position in the sorted table plus one.
struct TagFlagIndex {
    // The length of "foreignobject". known_tag_id rejects longer names before hashing them, so
    // adding a longer name means raising this value.
    static constexpr std::size_t kMaxLength = 13;
    // An open-addressed table over the names, keyed by length and three of their bytes: a lookup costs a hash and
    // mostly one comparison, and an unknown name mostly ends at an empty slot.
    static constexpr std::size_t kSlots = 512;
    struct Slot {
        std::string_view name;
        // Zero marks an empty slot, which is why real ids start at one.
        NameId id = 0;
    };
    // Needs a non-empty name, as it reads the first, middle and last byte. For "p" (112) all three
    // are the same byte: 97 + 3472 + 784 + 112 = 4465, and the mask leaves slot 369. The mask
    // works as a modulo only while kSlots is a power of two.
    static std::size_t slot_of(std::string_view name) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
        return (name.size() * 97 + byte(0) * 31 + byte(name.size() / 2) * 7 + byte(name.size() - 1)) & (kSlots - 1);
    }
    std::vector<TagFlagRow> rows;
    Slot slots[kSlots];
    // Entry 0 stays zero, so the id of an unknown name yields no flags.
    std::uint16_t flags_by_id[kKnownTagCount + 1] = {};
    TagFlagIndex() : rows(build_tag_flag_table()) {
        // Keeping the table less than half full guarantees an empty slot, without which the search
        // for an unknown name would not end.
        QW_CHECK(rows.size() == kKnownTagCount && rows.size() < kSlots / 2);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TagFlagRow& row = rows[i];
            QW_CHECK(!row.name.empty() && row.name.size() <= kMaxLength);
            // On a collision the name moves to the next free slot, wrapping at the end.
            // known_tag_id must step in the same way to find it again.
            std::size_t slot = slot_of(row.name);
            while (slots[slot].id != 0) slot = (slot + 1) & (kSlots - 1);
            slots[slot] = {row.name, static_cast<NameId>(i + 1)};
            flags_by_id[i + 1] = row.flags;
        }
    }
};

// Built while the library loads (from constant tables only), read-only afterwards: no guard on every lookup.
const TagFlagIndex kTagIndex;

const TagFlagIndex& tag_index() { return kTagIndex; }

}  // namespace

// Matches exact bytes, so callers pass lower-case names. Returns 0 for a name that is not in the
// table.
NameId known_tag_id(std::string_view name) {
    const TagFlagIndex& index = tag_index();
    if (name.empty() || name.size() > TagFlagIndex::kMaxLength) return 0;
    for (std::size_t slot = TagFlagIndex::slot_of(name);; slot = (slot + 1) & (TagFlagIndex::kSlots - 1)) {
        const TagFlagIndex::Slot& entry = index.slots[slot];
        // No names are removed from the table, so an empty slot proves that the name is absent.
        if (entry.id == 0) return 0;
        if (entry.name.size() != name.size()) continue;
        // Compared in line: names are a few bytes, a library comparison would cost more than the bytes.
        std::size_t i = 0;
        while (i < name.size() && entry.name[i] == name[i]) ++i;
        if (i == name.size()) return entry.id;
    }
}

// Ids above kKnownTagCount belong to names interned by one parser; they have no flags and would
// index past the array.
std::uint16_t known_tag_flags(NameId id) { return id <= kKnownTagCount ? tag_index().flags_by_id[id] : 0; }

std::uint16_t tag_flags(std::string_view name) { return known_tag_flags(known_tag_id(name)); }

bool is_void_element_name(std::string_view name) { return (tag_flags(name) & kTagVoid) != 0; }

bool is_formatting_tag_name(std::string_view name) { return (tag_flags(name) & kTagFormatting) != 0; }

// Returns the offset of the "</" that closes the element, or nothing when the text runs to the
// end. The name must be followed by whitespace, ">" or the end of input, so "</scripts>" does not
// close a script. For "a</b></style>" and style the result is 5.
std::optional<std::size_t> find_raw_text_end(std::string_view rest, std::string_view name) {
    std::size_t from = 0;
    while (true) {
        std::size_t k = rest.find("</", from);
        if (k == std::string_view::npos) return std::nullopt;
        std::size_t after = k + 2 + name.size();
        if (after <= rest.size() && ascii_iequals(rest.substr(k + 2, name.size()), name)) {
            if (after == rest.size() || is_tag_whitespace(rest[after]) || rest[after] == '>') return k;
        }
        from = k + 1;
    }
}

DomHandle parse_html_document(std::string_view text) {
    HtmlParser parser(text);
    return parser.run();
}

// The html, head and body elements exist in the tree before any input is read, so later code can
// rely on their handles. Only html is put on the open stack; body joins it through enter_body or
// an end tag. The reconstruction budget grows with the input length plus a fixed slack.
HtmlParser::HtmlParser(std::string_view text)
    : input(text), reconstruction_budget_(text.size() / kInputBytesPerReconstructedElement + kReconstructionBudgetSlack) {
    document = arena_.make_document();
    html_element = arena_.make_element(element_name("html", tag_id("html"), kXhtmlNamespace), nullptr);
    head_element = arena_.make_element(element_name("head", tag_id("head"), kXhtmlNamespace), nullptr);
    body_element = arena_.make_element(element_name("body", tag_id("body"), kXhtmlNamespace), nullptr);
    arena_.append_child(document, html_element);
    arena_.append_child(html_element, head_element);
    arena_.append_child(html_element, body_element);
    push_open(html_element);
}

// ---- the open-element stack ----

namespace {

bool has_upper(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// Expects a lower-case name. Unknown names get ids in order of first appearance, starting at
// kKnownTagCount + 1, and keep them for the life of the parser, so the ids are dense enough to
// index open_positions_.
NameId HtmlParser::intern_name(std::string_view lower_name) {
    if (NameId id = known_tag_id(lower_name)) return id;
    auto found = other_names_.find(lower_name);
    if (found == other_names_.end()) {
        const auto id = static_cast<NameId>(kKnownTagCount + 1 + other_names_.size());
        found = other_names_.emplace(std::string(lower_name), id).first;
    }
    return found->second;
}

// Unlike intern_name this adds nothing: a name this parser has not met gives 0, so stray end tags
// do not grow the table.
NameId HtmlParser::find_name(std::string_view name) const {
    // Declared outside the branch because `name` may become a view into it and is used until the
    // end.
    std::string folded;
    if (has_upper(name)) {
        folded = ascii_lower(name);
        name = folded;
    }
    if (NameId id = known_tag_id(name)) return id;
    auto found = other_names_.find(name);
    return found == other_names_.end() ? 0 : found->second;
}

bool HtmlParser::push_open(DomHandle element) {
    // The reference points into the node, not into the handle, so it survives the move of
    // `element` below.
    const std::string& name = element->local_name();
    return push_open(std::move(element), has_upper(name) ? intern_name(ascii_lower(name)) : intern_name(name));
}

// Returns false and changes nothing once kMaxOpenElements is reached, which bounds the nesting
// depth. Otherwise all parallel structures grow together.
bool HtmlParser::push_open(DomHandle element, NameId id) {
    if (open_elements.size() >= kMaxOpenElements) return false;
    open_counts_.add(element.get());
    if (id >= open_positions_.size()) open_positions_.resize(id + 1);
    // Must run before the handle is pushed: the current size is the index the new element is about
    // to take.
    open_positions_[id].push_back(static_cast<std::uint32_t>(open_elements.size()));
    open_ids_.push_back(id);
    open_elements.push_back(std::move(element));
    return true;
}

// The stack must not be empty. The top element holds the largest index, so it is the last one in
// the position list of its id, and removing that entry is enough. The id has to be read before it
// is popped.
void HtmlParser::pop_open() {
    open_counts_.remove(open_elements.back().get());
    open_positions_[open_ids_.back()].pop_back();
    open_ids_.pop_back();
    open_elements.pop_back();
}

void HtmlParser::truncate_open(std::size_t length) {
    while (open_elements.size() > length) pop_open();
}

// Takes the element off the stack only; it keeps its place in the tree, and the elements above it
// stay open.
void HtmlParser::erase_open_at(std::size_t index) {
    open_counts_.remove(open_elements[index].get());
    open_elements.erase(open_elements.begin() + static_cast<std::ptrdiff_t>(index));
    open_ids_.erase(open_ids_.begin() + static_cast<std::ptrdiff_t>(index));
    rebuild_open_positions();  // every later position moved: rare (a form end tag), so rebuilt whole
}

// Going upward keeps each list in ascending order, which pop_open and the searches from the top
// depend on.
void HtmlParser::rebuild_open_positions() {
    for (auto& positions : open_positions_) positions.clear();
    for (std::size_t i = 0; i < open_ids_.size(); ++i) {
        open_positions_[open_ids_[i]].push_back(static_cast<std::uint32_t>(i));
    }
}

// Falls back to the body element when nothing is open, so callers get a node either way.
const DomHandle& HtmlParser::current_node() const {
    return open_elements.empty() ? body_element : open_elements.back();
}

// Picks the highest stack index among the ids: with an h2 at 4 and an h3 at 7 the result is 7. Ids
// that are not open are ignored.
std::optional<std::size_t> HtmlParser::topmost_of(std::initializer_list<NameId> ids) const {
    std::optional<std::size_t> top;
    for (NameId id : ids) {
        if (auto index = topmost_id(id); index && (!top || *index > *top)) top = index;
    }
    return top;
}

// An open element with the same name in SVG or MathML does not count, so the search goes on past
// it to lower positions.
bool HtmlParser::xhtml_element_open(NameId id) const {
    const auto* positions = open_positions(id);
    if (positions == nullptr) return false;
    for (std::size_t i = positions->size(); i-- > 0;) {
        // Open elements are parsed elements, whose namespace is one of the interned copies: a pointer test.
        if (&open_elements[(*positions)[i]]->namespace_uri() == xhtml_namespace_) return true;
    }
    return false;
}

void HtmlParser::enter_body() {
    mode = InsertionMode::InBody;
    // Leaves at most the bottom html element, so an open head is closed and body becomes the
    // second entry.
    truncate_open(std::min<std::size_t>(open_elements.size(), 1));
    if (open_elements.empty() || open_elements[0] != body_element) push_open(body_element);
}

// Closes the topmost element with this id and everything above it; nothing happens when none is
// open. With html, body, div, p open, the id of div has index 2, so the stack is cut to html,
// body.
void HtmlParser::pop_until(NameId id) {
    auto index = topmost_id(id);
    if (!index) return;
    std::size_t length = *index;
    // In the body mode the bottom entry must survive, even when it is itself the match.
    if (mode == InsertionMode::InBody && length < 1) length = 1;
    truncate_open(length);
    if (open_elements.empty()) push_open(html_element);
}

// Finds the innermost open table and returns its parent with the table itself, the node to insert
// in front of. Two nulls mean that no table is open; the parent alone is null when the table is
// detached.
std::pair<DomHandle, DomHandle> HtmlParser::foster_parent_location() const {
    auto index = topmost_id(tag_id("table"));
    if (!index) return {nullptr, nullptr};
    const DomHandle& table = open_elements[*index];
    return {table->parent(), table};
}

bool HtmlParser::current_node_is(NameId id) const { return !open_ids_.empty() && open_ids_.back() == id; }

// ---- the driver ----

DomHandle HtmlParser::run() {
    // Each turn must move `position` forward or change the open stack, otherwise the loop would
    // not end.
    while (position < input.size()) {
        // Only a raw-text element on top (script, style, textarea, ...) reads its content differently.
        if (!open_ids_.empty() && (flags_of(open_ids_.back()) & (kTagRawText | kTagEscapableRawText | kTagPlaintext)) != 0) {
            bool handled = false;
            // Leaves `handled` false when the closing tag is next, so that the ordinary branches
            // below read it.
            read_raw_text_or_fall_through(handled);
            if (handled) continue;
        }
        std::string_view rest = input.substr(position);
        // The common constructs first, told apart by their first two bytes: text, a start tag, an end tag.
        if (rest[0] != '<') {
            std::size_t end = rest.find('<');
            // Without a further "<" `end` is npos, and substr then takes the whole remainder.
            std::string_view run_text = rest.substr(0, end);
            position += run_text.size();
            text_merge_insert(decode_html_entity(run_text, EntityContext::Text));
            continue;
        }
        if (rest.size() >= 2 && is_ascii_alpha(rest[1])) {
            read_start_tag();
            continue;
        }
        if (rest.size() >= 2 && rest[1] == '/') {
            read_end_tag();
            continue;
        }

        const DomNode* top = open_elements.empty() ? nullptr : open_elements.back().get();
        // CDATA exists only inside foreign elements. Under an HTML element the same bytes reach
        // the "<!" branch below, and "<![CDATA[x]]>" becomes a comment holding "[CDATA[x]]".
        if (starts_with(rest, "<![CDATA[") && top != nullptr && top->is_element() &&
            top->namespace_uri() != kXhtmlNamespace) {
            std::size_t end = rest.find("]]>", 9);
            std::string_view content = rest.substr(9, end == std::string_view::npos ? std::string_view::npos : end - 9);
            insert_text_at_current(normalize_html_text(content));
            // `end` counts from `rest`, so it is added to the old position, plus three for "]]>".
            // An unclosed section takes the remaining input.
            position = end == std::string_view::npos ? input.size() : position + end + 3;
            continue;
        }
        if (starts_with(rest, "<!--")) {
            std::size_t end = rest.find("-->", 4);
            std::string_view content = rest.substr(4, end == std::string_view::npos ? std::string_view::npos : end - 4);
            arena_.append_child(open_elements.empty() ? document : open_elements.back(),
                         arena_.make_comment(normalize_html_text(content)));
            position = end == std::string_view::npos ? input.size() : position + end + 3;
            continue;
        }
        if (rest.size() >= 9 && ascii_iequals(rest.substr(0, 9), "<!doctype")) {
            std::size_t end = rest.find('>', 2);
            std::string_view decl = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
            decl = trim_unicode_whitespace(decl);
            // For "<!DOCTYPE html>" this leaves " html", and the two scans below pick out "html".
            // When no word follows, that same name is the default.
            if (decl.size() >= 7 && ascii_iequals(decl.substr(0, 7), "doctype")) decl.remove_prefix(7);
            std::size_t word_start = 0;
            while (word_start < decl.size() && is_tag_whitespace(decl[word_start])) ++word_start;
            std::size_t word_end = word_start;
            while (word_end < decl.size() && !is_tag_whitespace(decl[word_end])) ++word_end;
            std::string name = word_end > word_start ? ascii_lower(decl.substr(word_start, word_end - word_start))
                                                     : std::string("html");
            // The node goes in front of the html element wherever in the input the declaration
            // stands.
            insert_before(document, arena_.make_doctype(std::move(name)), html_element);
            position = end == std::string_view::npos ? input.size() : position + end + 1;
            continue;
        }
        // Has to come after the CDATA, comment and doctype tests, as they share the "<!" prefix.
        // What is left becomes a comment up to the next ">".
        if (starts_with(rest, "<!") || starts_with(rest, "<?")) {
            std::size_t end = rest.find('>', 2);
            std::string_view content = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
            arena_.append_child(open_elements.empty() ? document : open_elements.back(),
                         arena_.make_comment(normalize_html_text(content)));
            position = end == std::string_view::npos ? input.size() : position + end + 1;
            continue;
        }
        consume_char_as_text();  // a "<" that starts no construct
    }
    // Drops the handles and counts the parse kept, leaving the tree to the caller.
    open_elements.clear();
    open_ids_.clear();
    open_counts_.clear();
    open_positions_.clear();
    active_formatting.clear();
    formatting_counts_.clear();
    formatting_hashes_.clear();
    // `document` is a member, so without std::move the handle would be copied. The parser gives up
    // its document here, so it can run only once.
    return std::move(document);
}

void HtmlParser::read_raw_text_or_fall_through(bool& handled) {
    if (open_elements.empty()) return;
    const std::uint16_t kind = flags_of(open_ids_.back()) & (kTagRawText | kTagEscapableRawText | kTagPlaintext);
    if (kind == 0) return;
    const DomNode& top = *open_elements.back();
    // The flags go by name alone, so the namespace is tested as well: an element of that name in
    // MathML reads its content as ordinary markup.
    if (top.namespace_uri() != kXhtmlNamespace && top.namespace_uri() != kSvgNamespace) return;
    const std::string folded = ascii_lower(top.local_name());
    std::string_view rest = input.substr(position);
    // Nothing closes plaintext, so the whole remainder becomes its text.
    if (kind == kTagPlaintext) {
        insert_text_at_current(normalize_html_text(rest));
        position = input.size();
        handled = true;
        return;
    }
    auto end = find_raw_text_end(rest, folded);
    std::size_t length = end ? *end : rest.size();
    if (length == 0) return;  // the end tag is next: read it as an ordinary end tag
    std::string_view text = rest.substr(0, length);
    // Title and textarea decode character references, while script and style do not: "&lt;" turns
    // into "<" in a title but stays as written in a script.
    insert_text_at_current(kind == kTagEscapableRawText ? decode_html_entity(text, EntityContext::Text)
                                                          : normalize_html_text(text));
    position += length;
    handled = true;
}

void HtmlParser::read_end_tag() {
    std::size_t pos = position + 2;
    while (pos < input.size() && is_tag_whitespace(input[pos])) ++pos;
    std::size_t name_start = pos;
    while (pos < input.size() && is_name_char(input[pos])) ++pos;
    // "</" without a name starts no tag, so the position stays on the "<" and it is consumed as
    // text.
    if (pos == name_start) {
        consume_char_as_text();
        return;
    }
    std::string name = ascii_lower(input.substr(name_start, pos - name_start));
    // Whatever follows the name, attributes included, is skipped up to the next ">". Without one
    // the rest of the input is swallowed.
    std::size_t gt = input.find('>', pos);
    position = gt == std::string_view::npos ? input.size() : gt + 1;
    process_end_tag(name);
}

// run has checked that a letter follows the "<", so the first name byte is in range. The token and
// the attribute buffer are members reused from tag to tag, so both must be reset before the scan.
void HtmlParser::read_start_tag() {
    StartTagToken& token = token_;
    token.self_closing = false;
    token.attributes.clear();
    std::vector<AttributeMap::value_type>& entries = attribute_buffer_;
    entries.clear();
    std::size_t pos = position + 1;
    std::size_t name_start = pos;
    std::uint8_t seen = name_byte(input[pos]);
    ++pos;
    while (pos < input.size()) {
        const std::uint8_t kind = name_byte(input[pos]);
        if (kind == 0) break;
        seen |= kind;
        ++pos;
    }
    token.name.assign(input.substr(name_start, pos - name_start));
    if ((seen & 2) != 0) ascii_lower_in_place(token.name);  // most tags are lower case already
    const std::size_t n = input.size();
    while (true) {
        // Input that ends inside a tag still produces the element, with the attributes read so
        // far.
        if (pos >= n) {
            position = n;
            break;
        }
        char c = input[pos];
        if (is_tag_whitespace(c)) {
            ++pos;
            continue;
        }
        if (c == '/') {
            if (pos + 1 < n && input[pos + 1] == '>') {
                token.self_closing = true;
                position = pos + 2;
                break;
            }
            // A slash elsewhere only separates, so "<a/b>" has the attribute b.
            ++pos;
            continue;
        }
        if (c == '>') {
            position = pos + 1;
            break;
        }
        std::size_t attr_start = pos;
        while (pos < n && !is_tag_whitespace(input[pos]) && input[pos] != '/' && input[pos] != '=' &&
               input[pos] != '>') {
            ++pos;
        }
        if (pos == attr_start) {  // a stray "="
            // The name scan stops at "=" without moving, so the position must advance here or the
            // loop would spin.
            ++pos;
            continue;
        }
        std::string attr_name = ascii_lower(input.substr(attr_start, pos - attr_start));
        while (pos < n && is_tag_whitespace(input[pos])) ++pos;
        // Stays empty when no "=" follows, so a bare attribute such as `checked` gets an empty
        // value.
        std::string_view raw_value;
        if (pos < n && input[pos] == '=') {
            ++pos;
            while (pos < n && is_tag_whitespace(input[pos])) ++pos;
            if (pos < n && (input[pos] == '"' || input[pos] == '\'')) {
                char quote = input[pos];
                std::size_t close = input.find(quote, pos + 1);
                if (close == std::string_view::npos) {
                    // An unclosed quote takes the rest of the input as the value, and the next
                    // turn of the loop ends the tag.
                    raw_value = input.substr(pos + 1);
                    pos = n;
                } else {
                    raw_value = input.substr(pos + 1, close - pos - 1);
                    pos = close + 1;
                }
            } else {
                // A slash does not end an unquoted value: "<a href=x/>" gives "x/" and the tag
                // does not count as self-closing.
                std::size_t value_start = pos;
                while (pos < n && !is_tag_whitespace(input[pos]) && input[pos] != '>') ++pos;
                raw_value = input.substr(value_start, pos - value_start);
            }
        }
        // Every key the tokenizer stores is lower case, so dropping exact duplicates (the first one wins, in
        // from_entries) is the case-insensitive get_attribute test without a walk per attribute.
        entries.emplace_back(AttributeName{std::string(), std::move(attr_name)},
                             decode_html_entity(raw_value, EntityContext::Attribute));
    }
    if (!entries.empty()) token.attributes = AttributeMap::take_entries(entries, arena_.attribute_storage());
    // Each exit from the loop has set `position` past the tag, so the read position is settled
    // before the tree changes.
    process_start_tag(token);
}

void HtmlParser::process_end_tag(const std::string& name) {
    const NameId id = find_name(name);
    // An end tag for br acts like the start tag, so "</br>" inserts a br element. This precedes
    // the select rules, so it holds inside a select too.
    if (id == tag_id("br")) {
        StartTagToken br{"br", {}, true};
        process_start_tag(br);
        return;
    }
    // While a select is in scope only the end tags of option, optgroup, select and template have
    // an effect; others are dropped so that they cannot close elements around it.
    if (select_in_scope()) {
        if (id == tag_id("option")) {
            if (current_node_is(tag_id("option"))) pop_open();
            return;
        }
        if (id == tag_id("optgroup")) {
            // The option must go first because it sits above its group:
            // "<optgroup><option></optgroup>" closes both.
            if (current_node_is(tag_id("option"))) pop_open();
            if (current_node_is(tag_id("optgroup"))) pop_open();
            return;
        }
        if (id == tag_id("select")) {
            pop_until(tag_id("select"));
            return;
        }
        if (id != tag_id("template")) return;
    }
    if (id == tag_id("p")) {
        // Without an open paragraph one is started here, and pop_until below closes it at once, so
        // a lone "</p>" leaves an empty paragraph.
        if (!xhtml_element_open(tag_id("p"))) {
            StartTagToken p{"p", {}, false};
            process_start_tag(p);
        }
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        // A heading end tag closes the innermost open heading of whatever level: "</h3>" ends an
        // open h1.
        if (auto index = topmost_of({tag_id("h1"), tag_id("h2"), tag_id("h3"), tag_id("h4"), tag_id("h5"), tag_id("h6")})) {
            pop_until(open_ids_[*index]);
        }
        return;
    } else if (id == tag_id("html") || id == tag_id("body")) {
        // Content after "</body>" or "</html>" still belongs in the body, so the stack is reset to
        // html and body instead of being emptied.
        truncate_open(std::min<std::size_t>(open_elements.size(), 1));
        push_open(body_element);
        mode = InsertionMode::InBody;
        return;
    } else if (id == tag_id("head")) {
        truncate_open(std::min<std::size_t>(open_elements.size(), 1));
        mode = InsertionMode::AfterHead;
        return;
    } else if (id == tag_id("form")) {
        // The pointer is cleared first, so a later form can be recorded. The form is cut out of
        // the stack rather than popped to, which keeps elements opened inside it open.
        DomHandle form = std::move(form_element);
        form_element = nullptr;
        if (!form) return;
        for (std::size_t i = open_elements.size(); i-- > 0;) {
            if (open_elements[i] == form) erase_open_at(i);
        }
        return;
    }
    if ((flags_of(id) & kTagFormatting) != 0) {
        close_formatting_element(id);
        return;
    }
    // Closes the innermost element of this name along with anything left open inside it.
    pop_until(id);
    if (id == tag_id("table") || id == tag_id("tbody") || id == tag_id("thead") || id == tag_id("tfoot")) {
        // Formatting entries whose element was closed along with the table part are forgotten, so
        // they are not carried on into later content. Going downward keeps the indexes still to
        // visit valid while entries are removed.
        for (std::size_t i = active_formatting.size(); i-- > 0;) {
            if (!is_open(active_formatting[i].element.get())) remove_formatting_entry(i);
        }
    }
}

}  // namespace quirewell::html_dom
