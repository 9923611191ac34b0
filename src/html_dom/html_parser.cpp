#include "html_dom/html_parser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "html_dom/entities.h"
#include "html_dom/html_parser_internal.h"
#include "html_dom/limits.h"

namespace quirewell::html_dom {

namespace {

enum class RawTextKind { None, Raw, Escapable, Plaintext };

// The raw-text kind of an element's local name, compared ignoring ASCII case (no copy per call: this runs for
// every construct the driver reads).
RawTextKind raw_text_kind(std::string_view name) {
    static constexpr std::string_view kRaw[] = {"xmp", "style", "script", "iframe", "noembed", "noframes", "noscript"};
    if (name.size() < 3 || name.size() > 9) return RawTextKind::None;
    for (auto raw : kRaw) {
        if (ascii_iequals(name, raw)) return RawTextKind::Raw;
    }
    if (ascii_iequals(name, "title") || ascii_iequals(name, "textarea")) return RawTextKind::Escapable;
    if (ascii_iequals(name, "plaintext")) return RawTextKind::Plaintext;
    return RawTextKind::None;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The length of the Unicode White_Space character at the start of `text`, or 0.
std::size_t whitespace_length_at(std::string_view text, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20) return 1;
    if (c == 0xC2 && i + 1 < text.size()) {
        unsigned char d = static_cast<unsigned char>(text[i + 1]);
        return (d == 0x85 || d == 0xA0) ? 2 : 0;
    }
    if (c == 0xE1 && i + 2 < text.size()) {
        return (text[i + 1] == '\x9A' && text[i + 2] == '\x80') ? 3 : 0;  // U+1680
    }
    if (c == 0xE2 && i + 2 < text.size()) {
        unsigned char d = static_cast<unsigned char>(text[i + 1]);
        unsigned char e = static_cast<unsigned char>(text[i + 2]);
        if (d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;  // U+2000..200A, 2028, 2029, 202F
        if (d == 0x81 && e == 0x9F) return 3;                                           // U+205F
        return 0;
    }
    if (c == 0xE3 && i + 2 < text.size()) {
        return (text[i + 1] == '\x80' && text[i + 2] == '\x80') ? 3 : 0;  // U+3000
    }
    return 0;
}

// The length of the White_Space character that ends at `end` (exclusive), or 0.
std::size_t whitespace_length_before(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        std::size_t start = end - length;
        unsigned char c = static_cast<unsigned char>(text[start]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: the character starts further back
        return whitespace_length_at(text, start) == length ? length : 0;
    }
    return 0;
}

}  // namespace

bool is_tag_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = whitespace_length_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t n = whitespace_length_before(text, end);
        if (n == 0 || end - n < start) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

namespace {

struct TagFlagRow {
    std::string_view name;
    std::uint16_t flags;
};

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
    static constexpr std::string_view kStartRule[] = {
        "a",  "nobr", "li", "dd", "dt",    "h1",    "h2",    "h3",      "h4",       "h5",     "h6",     "rp",
        "rt", "tr",   "td", "th", "col",   "tbody", "thead", "tfoot",   "caption",  "colgroup", "table", "button",
        "option", "optgroup", "image", "form"};
    std::vector<TagFlagRow> rows;
    auto add = [&](auto& names, std::uint16_t flag) {
        for (std::string_view name : names) {
            auto it = std::find_if(rows.begin(), rows.end(), [&](const TagFlagRow& row) { return row.name == name; });
            if (it == rows.end()) {
                rows.push_back({name, flag});
            } else {
                it->flags |= flag;
            }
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
    std::sort(rows.begin(), rows.end(), [](const TagFlagRow& a, const TagFlagRow& b) { return a.name < b.name; });
    return rows;
}

// The rows by (length, first letter), so a lookup compares a handful of names at most.
struct TagFlagIndex {
    static constexpr std::size_t kMaxLength = 10;
    std::vector<TagFlagRow> buckets[kMaxLength + 1][26];
    TagFlagIndex() {
        for (const TagFlagRow& row : build_tag_flag_table()) {
            if (row.name.size() <= kMaxLength) buckets[row.name.size()][row.name[0] - 'a'].push_back(row);
        }
    }
};

}  // namespace

std::uint16_t tag_flags(std::string_view name) {
    static const TagFlagIndex index;  // built once, read-only afterwards
    if (name.empty() || name.size() > TagFlagIndex::kMaxLength || name[0] < 'a' || name[0] > 'z') return 0;
    for (const TagFlagRow& row : index.buckets[name.size()][name[0] - 'a']) {
        if (row.name == name) return row.flags;
    }
    return 0;
}

bool is_void_element_name(std::string_view name) { return (tag_flags(name) & kTagVoid) != 0; }

bool is_formatting_tag_name(std::string_view name) { return (tag_flags(name) & kTagFormatting) != 0; }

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

HtmlParser::HtmlParser(std::string_view text)
    : input(text), reconstruction_budget_(text.size() / kInputBytesPerReconstructedElement + kReconstructionBudgetSlack) {
    document = DomNode::make_document();
    html_element = create_element_node("html", kXhtmlNamespace, {});
    head_element = create_element_node("head", kXhtmlNamespace, {});
    body_element = create_element_node("body", kXhtmlNamespace, {});
    append_child(document, html_element);
    append_child(html_element, head_element);
    append_child(html_element, body_element);
    push_open(html_element);
}

// ---- the open-element stack ----

namespace {

bool has_upper(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

bool HtmlParser::push_open(DomHandle element) {
    if (open_elements.size() >= kMaxOpenElements) return false;
    ++open_count_[element.get()];
    const std::string& name = element->local_name();
    auto& positions = has_upper(name) ? open_positions_[ascii_lower(name)] : open_positions_[name];
    positions.push_back(static_cast<std::uint32_t>(open_elements.size()));
    open_elements.push_back(std::move(element));
    return true;
}

void HtmlParser::pop_open() {
    auto it = open_count_.find(open_elements.back().get());
    if (--it->second == 0) open_count_.erase(it);
    const std::string& name = open_elements.back()->local_name();
    auto found = has_upper(name) ? open_positions_.find(ascii_lower(name)) : open_positions_.find(name);
    found->second.pop_back();
    open_elements.pop_back();
}

void HtmlParser::truncate_open(std::size_t length) {
    while (open_elements.size() > length) pop_open();
}

void HtmlParser::erase_open_at(std::size_t index) {
    auto it = open_count_.find(open_elements[index].get());
    if (--it->second == 0) open_count_.erase(it);
    open_elements.erase(open_elements.begin() + static_cast<std::ptrdiff_t>(index));
    rebuild_open_positions();  // every later position moved: rare (a form end tag), so rebuilt whole
}

void HtmlParser::rebuild_open_positions() {
    for (auto& [name, positions] : open_positions_) positions.clear();
    for (std::size_t i = 0; i < open_elements.size(); ++i) {
        open_positions_[ascii_lower(open_elements[i]->local_name())].push_back(static_cast<std::uint32_t>(i));
    }
}

const std::vector<std::uint32_t>* HtmlParser::open_positions(std::string_view name) const {
    auto found = has_upper(name) ? open_positions_.find(ascii_lower(name)) : open_positions_.find(name);
    if (found == open_positions_.end() || found->second.empty()) return nullptr;
    return &found->second;
}

bool HtmlParser::is_open(const DomNode* node) const { return open_count_.count(node) != 0; }

const DomHandle& HtmlParser::current_node() const {
    return open_elements.empty() ? body_element : open_elements.back();
}

std::optional<std::size_t> HtmlParser::topmost_named(std::string_view name) const {
    if (const auto* positions = open_positions(name)) return positions->back();
    return std::nullopt;
}

std::optional<std::size_t> HtmlParser::topmost_of(std::initializer_list<std::string_view> names) const {
    std::optional<std::size_t> top;
    for (std::string_view name : names) {
        if (auto index = topmost_named(name); index && (!top || *index > *top)) top = index;
    }
    return top;
}

bool HtmlParser::xhtml_element_open(std::string_view name) const {
    const auto* positions = open_positions(name);
    if (positions == nullptr) return false;
    for (std::size_t i = positions->size(); i-- > 0;) {
        if (open_elements[(*positions)[i]]->namespace_uri() == kXhtmlNamespace) return true;
    }
    return false;
}

void HtmlParser::enter_body() {
    mode = InsertionMode::InBody;
    truncate_open(std::min<std::size_t>(open_elements.size(), 1));
    if (open_elements.empty() || open_elements[0] != body_element) push_open(body_element);
}

void HtmlParser::pop_until(std::string_view name) {
    auto index = topmost_named(name);
    if (!index) return;
    std::size_t length = *index;
    if (mode == InsertionMode::InBody && length < 1) length = 1;
    truncate_open(length);
    if (open_elements.empty()) push_open(html_element);
}

std::pair<DomHandle, DomHandle> HtmlParser::foster_parent_location() const {
    auto index = topmost_named("table");
    if (!index) return {nullptr, nullptr};
    const DomHandle& table = open_elements[*index];
    return {table->parent(), table};
}

bool HtmlParser::current_node_is(std::string_view name) const {
    return !open_elements.empty() && open_elements.back()->is_element_named(name);
}

// ---- the driver ----

DomHandle HtmlParser::run() {
    while (position < input.size()) {
        bool handled = false;
        read_raw_text_or_fall_through(handled);
        if (handled) continue;
        std::string_view rest = input.substr(position);

        const DomNode* top = open_elements.empty() ? nullptr : open_elements.back().get();
        if (starts_with(rest, "<![CDATA[") && top != nullptr && top->is_element() &&
            top->namespace_uri() != kXhtmlNamespace) {
            std::size_t end = rest.find("]]>", 9);
            std::string_view content = rest.substr(9, end == std::string_view::npos ? std::string_view::npos : end - 9);
            insert_text_at_current(normalize_html_text(content));
            position = end == std::string_view::npos ? input.size() : position + end + 3;
            continue;
        }
        if (starts_with(rest, "<!--")) {
            std::size_t end = rest.find("-->", 4);
            std::string_view content = rest.substr(4, end == std::string_view::npos ? std::string_view::npos : end - 4);
            append_child(open_elements.empty() ? document : open_elements.back(),
                         DomNode::make_comment(normalize_html_text(content)));
            position = end == std::string_view::npos ? input.size() : position + end + 3;
            continue;
        }
        if (rest.size() >= 9 && ascii_iequals(rest.substr(0, 9), "<!doctype")) {
            std::size_t end = rest.find('>', 2);
            std::string_view decl = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
            decl = trim_unicode_whitespace(decl);
            if (decl.size() >= 7 && ascii_iequals(decl.substr(0, 7), "doctype")) decl.remove_prefix(7);
            std::size_t word_start = 0;
            while (word_start < decl.size() && is_tag_whitespace(decl[word_start])) ++word_start;
            std::size_t word_end = word_start;
            while (word_end < decl.size() && !is_tag_whitespace(decl[word_end])) ++word_end;
            std::string name = word_end > word_start ? ascii_lower(decl.substr(word_start, word_end - word_start))
                                                     : std::string("html");
            insert_before(document, DomNode::make_doctype(std::move(name)), html_element);
            position = end == std::string_view::npos ? input.size() : position + end + 1;
            continue;
        }
        if (starts_with(rest, "<!") || starts_with(rest, "<?")) {
            std::size_t end = rest.find('>', 2);
            std::string_view content = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
            append_child(open_elements.empty() ? document : open_elements.back(),
                         DomNode::make_comment(normalize_html_text(content)));
            position = end == std::string_view::npos ? input.size() : position + end + 1;
            continue;
        }
        if (starts_with(rest, "</")) {
            read_end_tag();
            continue;
        }
        if (rest.size() >= 2 && rest[0] == '<' && is_ascii_alpha(rest[1])) {
            read_start_tag();
            continue;
        }
        if (rest[0] == '<') {
            consume_char_as_text();
            continue;
        }
        std::size_t end = rest.find('<');
        std::string_view run_text = rest.substr(0, end);
        position += run_text.size();
        text_merge_insert(decode_html_entity(run_text, EntityContext::Text));
    }
    open_elements.clear();
    open_count_.clear();
    open_positions_.clear();
    active_formatting.clear();
    formatting_count_.clear();
    return std::move(document);
}

void HtmlParser::read_raw_text_or_fall_through(bool& handled) {
    if (open_elements.empty()) return;
    const DomNode& top = *open_elements.back();
    if (!top.is_element()) return;
    if (top.namespace_uri() != kXhtmlNamespace && top.namespace_uri() != kSvgNamespace) return;
    RawTextKind kind = raw_text_kind(top.local_name());
    if (kind == RawTextKind::None) return;
    const std::string folded = ascii_lower(top.local_name());
    std::string_view rest = input.substr(position);
    if (kind == RawTextKind::Plaintext) {
        insert_text_at_current(normalize_html_text(rest));
        position = input.size();
        handled = true;
        return;
    }
    auto end = find_raw_text_end(rest, folded);
    std::size_t length = end ? *end : rest.size();
    if (length == 0) return;  // the end tag is next: read it as an ordinary end tag
    std::string_view text = rest.substr(0, length);
    insert_text_at_current(kind == RawTextKind::Escapable ? decode_html_entity(text, EntityContext::Text)
                                                          : normalize_html_text(text));
    position += length;
    handled = true;
}

void HtmlParser::read_end_tag() {
    std::size_t pos = position + 2;
    while (pos < input.size() && is_tag_whitespace(input[pos])) ++pos;
    std::size_t name_start = pos;
    while (pos < input.size() && is_name_char(input[pos])) ++pos;
    if (pos == name_start) {
        consume_char_as_text();
        return;
    }
    std::string name = ascii_lower(input.substr(name_start, pos - name_start));
    std::size_t gt = input.find('>', pos);
    position = gt == std::string_view::npos ? input.size() : gt + 1;
    process_end_tag(name);
}

void HtmlParser::read_start_tag() {
    StartTagToken token;
    std::vector<AttributeMap::value_type> entries;
    std::size_t pos = position + 1;
    std::size_t name_start = pos;
    ++pos;
    while (pos < input.size() && is_name_char(input[pos])) ++pos;
    token.name = ascii_lower(input.substr(name_start, pos - name_start));
    const std::size_t n = input.size();
    while (true) {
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
            ++pos;
            continue;
        }
        std::string attr_name = ascii_lower(input.substr(attr_start, pos - attr_start));
        while (pos < n && is_tag_whitespace(input[pos])) ++pos;
        std::string_view raw_value;
        if (pos < n && input[pos] == '=') {
            ++pos;
            while (pos < n && is_tag_whitespace(input[pos])) ++pos;
            if (pos < n && (input[pos] == '"' || input[pos] == '\'')) {
                char quote = input[pos];
                std::size_t close = input.find(quote, pos + 1);
                if (close == std::string_view::npos) {
                    raw_value = input.substr(pos + 1);
                    pos = n;
                } else {
                    raw_value = input.substr(pos + 1, close - pos - 1);
                    pos = close + 1;
                }
            } else {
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
    token.attributes = AttributeMap::from_entries(std::move(entries));
    process_start_tag(std::move(token));
}

void HtmlParser::process_end_tag(const std::string& name) {
    if (name == "br") {
        process_start_tag(StartTagToken{"br", {}, true});
        return;
    }
    if (select_in_scope()) {
        if (name == "option") {
            if (current_node_is("option")) pop_open();
            return;
        }
        if (name == "optgroup") {
            if (current_node_is("option")) pop_open();
            if (current_node_is("optgroup")) pop_open();
            return;
        }
        if (name == "select") {
            pop_until("select");
            return;
        }
        if (name != "template") return;
    }
    if (name == "p") {
        if (!xhtml_element_open("p")) process_start_tag(StartTagToken{"p", {}, false});
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        if (auto index = topmost_of({"h1", "h2", "h3", "h4", "h5", "h6"})) {
            std::string own = open_elements[*index]->local_name();
            pop_until(own);
        }
        return;
    } else if (name == "html" || name == "body") {
        truncate_open(std::min<std::size_t>(open_elements.size(), 1));
        push_open(body_element);
        mode = InsertionMode::InBody;
        return;
    } else if (name == "head") {
        truncate_open(std::min<std::size_t>(open_elements.size(), 1));
        mode = InsertionMode::AfterHead;
        return;
    } else if (name == "form") {
        DomHandle form = std::move(form_element);
        form_element = nullptr;
        if (!form) return;
        for (std::size_t i = open_elements.size(); i-- > 0;) {
            if (open_elements[i] == form) erase_open_at(i);
        }
        return;
    }
    if (is_formatting_tag_name(name)) {
        close_formatting_element(name);
        return;
    }
    pop_until(name);
    if (name == "table" || name == "tbody" || name == "thead" || name == "tfoot") {
        for (std::size_t i = active_formatting.size(); i-- > 0;) {
            if (!is_open(active_formatting[i].element.get())) remove_formatting_entry(i);
        }
    }
}

}  // namespace quirewell::html_dom
