// Tree construction: start tags become elements, under a stack machine with its own rules (no insertion-mode
// machine, no adoption agency, no formatting markers). See html_parser_internal.h for the shared state.

#include <algorithm>

#include "html_dom/entities.h"
#include "html_dom/html_parser.h"
#include "html_dom/html_parser_internal.h"
#include "html_dom/limits.h"

namespace quirewell::html_dom {

namespace {

// The namespaces come from choose_namespace, which returns the constants: the pointer settles the common case.
bool is_xhtml(std::string_view namespace_uri) {
    // An equal namespace held in other storage fails the pointer test and is still accepted by the
    // text comparison.
    return namespace_uri.data() == kXhtmlNamespace.data() || namespace_uri == kXhtmlNamespace;
}

// The index of `child` among the parent's children, or their count when it is not there. Searched from the
// end: a foster parent's table is almost always among its last children, which keeps repeated foster
// parenting linear. A node occurs at most once among a parent's children in trees the parser builds.
std::size_t index_from_end(const DomNode& parent, const DomHandle& child) {
    const auto& children = parent.children();
    for (std::size_t i = children.size(); i-- > 0;) {
        if (children[i] == child) return i;
    }
    // The count is the position just past the last child, so a caller that inserts at the returned
    // index appends when `child` is absent or null.
    return children.size();
}

// Adds to <html>, <head> or <body> the attributes of a repeated start tag that it does not have yet (the first
// one wins). Those elements are HTML elements made from tokens, whose attribute names the tokenizer lower-cases
// in the empty namespace, so the ASCII case-insensitive get_attribute test is one exact lookup of the lower-cased
// name: a tag with n attributes costs n log n, not n times the element's attributes.
void merge_missing_attributes(const DomHandle& element, const AttributeMap& attributes) {
    auto* data = std::get_if<ElementData>(&element->data());
    if (data == nullptr || attributes.empty()) return;
    const AttributeMap* present = data->attributes.get();
    std::vector<AttributeMap::value_type> entries;
    // The map is const and may be shared with other holders, so it is never edited: its entries
    // are copied, the missing ones added, and a new map put in its place. When nothing is missing,
    // the element keeps the map it has.
    if (present != nullptr) entries.assign(present->begin(), present->end());
    const std::size_t had = entries.size();
    for (const auto& [key, value] : attributes) {
        // The folded name serves only for the lookup; the entry added below keeps the token's own
        // key.
        AttributeName folded{std::string(), ascii_lower(key.local_name)};
        if (present != nullptr && present->find(folded) != present->end()) continue;
        entries.emplace_back(key, value);
    }
    if (entries.size() == had) return;
    // The element's own entries come first, so they win over any of the same name.
    data->attributes = std::make_shared<const AttributeMap>(AttributeMap::from_entries(std::move(entries)));
}

}  // namespace

// ---- formatting list ----

std::uint64_t attributes_hash(const AttributeMap* attributes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, each text followed by its length
    // No attributes gives the bare starting value, the same as an empty map would.
    if (attributes == nullptr) return hash;
    auto add = [&](std::string_view text) {
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // The length marks where each text ends. Without it, "ab" followed by "c" would feed the
        // same bytes as "a" followed by "bc".
        hash = (hash ^ text.size()) * 1099511628211ull;
    };
    for (const auto& [key, value] : *attributes) {
        add(key.namespace_uri);
        add(key.local_name);
        add(value);
    }
    return hash;
}

// Unequal hashes settle most comparisons, but equal hashes prove nothing, so name and attributes
// are still compared. Two null maps count as equal through the pointer test, while a null map and
// an empty one do not match; process_start_tag keeps to null for a tag without attributes.
bool identical_formatting_entries(const FormattingEntry& a, const FormattingEntry& b) {
    if (a.attributes_hash != b.attributes_hash) return false;
    const ElementName* a_name = entry_name(a);
    const ElementName* b_name = entry_name(b);
    const bool same_name = a_name == b_name ||
                           (a_name->namespace_uri == b_name->namespace_uri && a_name->local_name == b_name->local_name);
    if (!same_name) return false;
    if (a.attributes == b.attributes) return true;
    return a.attributes && b.attributes && *a.attributes == *b.attributes;
}

// Returns one shared name per element name and namespace, made on first use and kept by the arena.
// On the XHTML path `local_name` is read only while the slot for `id` is empty, so the two must
// belong together: a wrong pair would stay cached for every later element with that id.
const ElementName* HtmlParser::element_name(const std::string& local_name, NameId id, std::string_view namespace_uri) {
    if (namespace_uri.data() == kXhtmlNamespace.data()) {  // the common case: a vector indexed by the name id
        if (id >= xhtml_names_.size()) xhtml_names_.resize(id + 1);
        if (!xhtml_names_[id]) xhtml_names_[id] = arena_.keep_name(make_element_name(local_name, *xhtml_namespace_));
        return xhtml_names_[id];
    }
    const std::string* interned = intern_namespace(namespace_uri);
    // Keyed by text, not by id: process_start_tag may have changed the letter case of an SVG name
    // after its id was taken.
    auto& names = element_names_[interned];
    auto found = names.find(local_name);
    if (found == names.end()) {
        found = names.emplace(local_name, arena_.keep_name(make_element_name(local_name, *interned))).first;
    }
    return found->second;
}

void HtmlParser::add_formatting_entry(const DomHandle& element, NameId id,
                                      std::shared_ptr<const AttributeMap> attributes) {
    // Hashed before the map is moved into the entry on the next line.
    const std::uint64_t hash = attributes_hash(attributes.get());
    FormattingEntry entry{id, element, std::move(attributes), hash};
    // Keep at most kMaxIdenticalFormattingEntries entries with the same name, namespace and attributes: the
    // oldest of them goes when another arrives. The list holds at most kMaxActiveFormattingEntries, so counting
    // them is a bounded scan, and mostly pointer comparisons.
    std::size_t identical = 0;
    std::size_t oldest = 0;
    // The low bit is set in every key, here and on removal, so a key is never zero. Two hashes
    // that differ only in that bit share a key, which costs a needless scan but no wrong match,
    // since the scan compares full hashes.
    if (formatting_hashes_.contains(hash | 1)) {  // else no entry can be identical (distinct attributes, typically)
        std::size_t index = 0;
        for (const FormattingEntry& other : active_formatting) {
            // New entries go to the back, so the first match from the front is the oldest one; the
            // post-increment records its index only once.
            if (other.attributes_hash == hash && identical_formatting_entries(other, entry) && identical++ == 0) {
                oldest = index;
            }
            ++index;
        }
    }
    // Done before the new entry is pushed, while `oldest` still points at the right place. At the
    // limit one leaves and one arrives, so the number of identical entries stays the same.
    if (identical >= kMaxIdenticalFormattingEntries) remove_formatting_entry(oldest);
    formatting_counts_.add(element.get());
    formatting_hashes_.add(hash | 1);
    active_formatting.push_back(std::move(entry));
    // And at most kMaxActiveFormattingEntries in all: the oldest goes.
    if (active_formatting.size() > kMaxActiveFormattingEntries) remove_formatting_entry(0);
}

// `index` must be valid. The two counters are updated first, while the entry can still be read,
// and have to change with the list or later lookups go wrong. Entries behind `index` move down by
// one.
void HtmlParser::remove_formatting_entry(std::size_t index) {
    formatting_counts_.remove(active_formatting[index].element.get());
    formatting_hashes_.remove(active_formatting[index].attributes_hash | 1);
    // The list is full whenever a tag adds to it, so the oldest entry leaves from the front: the common case.
    if (index == 0) {
        active_formatting.pop_front();
    } else if (index + 1 == active_formatting.size()) {
        active_formatting.pop_back();
    } else {
        active_formatting.erase(active_formatting.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// Reopens formatting elements that were closed while their entries stayed in the list, for example
// by the end of a surrounding block. The elements are fresh ones with the same name and
// attributes, each nested in the one before.
void HtmlParser::reconstruct_formatting() {
    if (active_formatting.empty()) return;
    // Nothing could be created: skip the search for the newest open entry as well.
    if (open_elements.size() >= kMaxOpenElements || reconstruction_budget_ == 0) return;
    // Everything after the newest entry that is still open gets re-created; with none open, that
    // is the whole list. For entries b (open), i and u (both closed), start is 1, so i goes into
    // the current node and u into i.
    std::size_t start = 0;
    for (std::size_t i = active_formatting.size(); i-- > 0;) {
        if (is_open(active_formatting[i].element.get())) {
            start = i + 1;
            break;
        }
    }
    for (std::size_t i = start; i < active_formatting.size(); ++i) {
        // At the depth bound a re-created element could not be opened and would stay empty: stop instead.
        if (open_elements.size() >= kMaxOpenElements || reconstruction_budget_ == 0) break;
        --reconstruction_budget_;
        FormattingEntry& entry = active_formatting[i];
        DomHandle element = arena_.make_element(entry_name(entry), entry.attributes);
        arena_.append_child(current_node(), element);
        push_open(element, entry.id);
        // The entry now stands for the new element, and the counts must follow it before the old
        // handle is overwritten. Otherwise the next call would find the entry closed and create
        // the element again.
        formatting_counts_.remove(entry.element.get());
        formatting_counts_.add(element.get());
        entry.element = std::move(element);
    }
}

// Closes the newest entry with this id, along with whatever is open above its element. Entries of
// other formatting elements closed on the way remain, so after `<b><i></b>` the next text gets a
// new i outside the b. An entry whose element is no longer open is just removed, and with no entry
// at all the id is popped from the stack like an ordinary element.
void HtmlParser::close_formatting_element(NameId id) {
    for (std::size_t i = active_formatting.size(); i-- > 0;) {
        if (active_formatting[i].id != id) continue;
        const DomNode* element = active_formatting[i].element.get();
        if (is_open(element)) {
            // Several elements with this id may be open, so the position has to be matched against
            // the entry's own element. The loop must stop after truncate_open, because the
            // positions describe the stack as it was before.
            const auto* positions = open_positions(active_formatting[i].id);
            for (std::size_t k = positions == nullptr ? 0 : positions->size(); k-- > 0;) {
                const std::size_t m = (*positions)[k];
                if (open_elements[m].get() == element) {
                    truncate_open(m);
                    // If the element was at the bottom, the stack is now empty; the html element
                    // goes back so that there is still a current node.
                    if (open_elements.empty()) push_open(html_element);
                    break;
                }
            }
        }
        remove_formatting_entry(i);
        return;
    }
    pop_until(id);
}

// Takes formatting elements off the top of the stack but leaves their list entries, and never pops
// the bottom element. For `<b><p>x` the p therefore becomes a sibling of b, and
// reconstruct_formatting makes a new b inside the p for the text.
void HtmlParser::pop_formatting_at_top() {
    while (open_elements.size() >= 2 && is_formatting_element(open_elements.back().get())) pop_open();
}

// ---- helpers ----

void HtmlParser::close_topmost_of(std::initializer_list<NameId> ids) {
    // open_ids_ runs parallel to open_elements. The index found is also the topmost one for its
    // own id, so popping by id ends at that element.
    if (auto index = topmost_of(ids)) pop_until(open_ids_[*index]);
}

void HtmlParser::close_open_html_element(NameId id) {
    if (xhtml_element_open(id)) pop_until(id);
}

bool HtmlParser::select_in_scope() const {
    // The nearer of the topmost select and the topmost template decides.
    auto select = topmost_id(tag_id("select"));
    if (!select) return false;
    auto template_index = topmost_id(tag_id("template"));
    return !template_index || *template_index < *select;
}

// True when only row groups and rows are open above the nearest table, which is where stray
// content has to be moved out. With table, tbody, tr open it is true; with a td on top it is
// false, as a cell takes content normally.
bool HtmlParser::in_table_context() const {
    auto table = topmost_id(tag_id("table"));
    if (!table) return false;
    // From the top down, so the first element of another kind ends the walk at once.
    for (std::size_t i = open_elements.size(); i-- > *table + 1;) {
        const NameId id = open_ids_[i];
        if (!(id == tag_id("tbody") || id == tag_id("thead") || id == tag_id("tfoot") || id == tag_id("tr"))) {
            return false;
        }
    }
    return true;
}

void HtmlParser::ensure_row_group() {
    auto table = topmost_id(tag_id("table"));
    if (!table) return;
    // A group below the table in the stack belongs to an outer table and does not count.
    if (auto group = topmost_of({tag_id("tbody"), tag_id("thead"), tag_id("tfoot")}); group && *group > *table) return;
    // A separate handle, since the stack is changed before the table is used as parent.
    DomHandle table_node = open_elements[*table];
    truncate_open(*table + 1);
    DomHandle tbody = arena_.make_element(element_name("tbody", tag_id("tbody"), kXhtmlNamespace), nullptr);
    arena_.append_child(table_node, tbody);
    push_open(std::move(tbody));
}

// Leaves a row group of the nearest table as the current node. With table, tbody, tr, td open, the
// stack is cut back to table, tbody, so the new row becomes a sibling of the old one; without a
// group, a tbody is made.
void HtmlParser::prepare_table_row() {
    auto table = topmost_id(tag_id("table"));
    if (!table) return;
    if (auto group = topmost_of({tag_id("tbody"), tag_id("thead"), tag_id("tfoot")}); group && *group > *table) {
        truncate_open(*group + 1);
        return;
    }
    truncate_open(*table + 1);
    ensure_row_group();
}

void HtmlParser::prepare_table_cell() {
    auto table = topmost_id(tag_id("table"));
    if (!table) return;
    // Cut at the cell's own index, not one past it, so the old cell closes too and the new one
    // becomes its sibling. The comparison with the table keeps a cell that contains a nested table
    // open.
    if (auto cell = topmost_of({tag_id("td"), tag_id("th")}); cell && *cell > *table) truncate_open(*cell);
    if (auto row = topmost_id(tag_id("tr")); row && *row > *table) return;
    // Without an open row the missing levels are built: `<table><td>` ends up as table, tbody, tr
    // before the td is inserted.
    ensure_row_group();
    DomHandle tr = arena_.make_element(element_name("tr", tag_id("tr"), kXhtmlNamespace), nullptr);
    arena_.append_child(current_node(), tr);
    push_open(std::move(tr));
}

void HtmlParser::insert_text_at_current(std::string&& text) {
    const DomHandle& target = current_node();
    // A newline directly after the start tag of these elements is not content, so it is dropped
    // while the element has no children. If nothing else is left, no text node is made.
    if (target->is_element() && target->children().empty() && !text.empty() && text[0] == '\n') {
        const NameId id = open_ids_.empty() ? tag_id("body") : open_ids_.back();
        if (id == tag_id("pre") || id == tag_id("listing") || id == tag_id("textarea")) text.erase(0, 1);
    }
    if (text.empty()) return;
    const auto& children = target->children();
    if (!children.empty() && children.back()->kind() == DomNodeKind::Text) {
        append_to_text_node(*children.back(), text);
    } else {
        arena_.append_child(target, arena_.make_text(std::move(text)));  // the text moves in: no copy
    }
}

void HtmlParser::consume_char_as_text() {
    if (position >= input.size()) return;
    // The length comes from the lead byte alone. A byte that cannot start a UTF-8 sequence counts
    // as one, and a sequence cut off by the end of input is shortened: 0xE2 with two bytes left
    // takes two. At least one byte is consumed, so callers make progress.
    unsigned char lead = static_cast<unsigned char>(input[position]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    }
    length = std::min(length, input.size() - position);
    std::string text(input.substr(position, length));
    position += length;
    // The explicit length is needed because a plain literal would end at the NUL and compare as
    // empty.
    if (text == std::string_view("\0", 1)) text = "\xEF\xBF\xBD";
    text_merge_insert(std::move(text));
}

void HtmlParser::text_merge_insert(std::string&& text) {
    if (text.empty()) return;
    const bool blank = is_whitespace_only(text);
    if (mode != InsertionMode::InBody) {
        // White space before the body stays in the current node and does not start the body; any
        // other text does.
        if (blank) {
            insert_text_at_current(std::move(text));
            return;
        }
        enter_body();
    }
    // Must precede the table test: a formatting element reopened here becomes the current node, so
    // the text goes into it and is no longer loose in the table.
    reconstruct_formatting();
    if (!blank && in_table_context()) {
        auto [parent, table] = foster_parent_location();
        if (parent && table) {
            const auto& children = parent->children();
            const std::size_t index = index_from_end(*parent, table);
            // Text moved out of a table lands directly before it and joins a text node already
            // there. In `<table>a<tr>b` the second piece is appended to the first, giving one node
            // "ab" in front of the table.
            if (index > 0 && children[index - 1]->kind() == DomNodeKind::Text) {
                append_to_text_node(*children[index - 1], text);
            } else {
                arena_.insert_at(parent, index, arena_.make_text(std::move(text)));
            }
        } else {
            append_text(current_node(), text);
        }
        return;
    }
    insert_text_at_current(std::move(text));
}

// ---- template contents ----

void HtmlParser::skip_template_contents() {
    const std::size_t n = input.size();
    // Counts the template whose start tag was just read. A nested template raises the depth to 2
    // and its end tag brings it back to 1, so only the matching end tag stops the scan; without
    // one, everything to the end of input is skipped.
    int depth = 1;
    while (true) {
        std::size_t lt = input.find('<', position);
        if (lt == std::string_view::npos) {
            position = n;
            return;
        }
        if (input.substr(lt, 4) == "<!--") {
            // Searching from the first dash lets the short form `<!-->` end at its own bracket.
            std::size_t end = input.find("-->", lt + 2);
            position = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        std::size_t pos = lt + 1;
        bool end_tag = false;
        if (pos < n && input[pos] == '/') {
            end_tag = true;
            ++pos;
        }
        std::size_t name_start = pos;
        while (pos < n && (is_ascii_alpha(input[pos]) || (input[pos] >= '0' && input[pos] <= '9') ||
                           input[pos] == '-' || input[pos] == '.' || input[pos] == ':' || input[pos] == '_')) {
            ++pos;
        }
        std::string name = ascii_lower(input.substr(name_start, pos - name_start));
        // Inside quotes a '>' does not end the tag, and a `</template>` in an attribute value is
        // passed over with it.
        char quote = 0;
        while (pos < n) {
            char c = input[pos];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++pos;
        }
        position = pos < n ? pos + 1 : n;
        if (name == "template") {
            depth += end_tag ? -1 : 1;
            if (depth == 0) return;
        } else if (!end_tag && (name == "script" || name == "style")) {
            // Script and style contents are raw text, where a `</template>` in a string must not
            // change the depth. The offset returned counts from `position`, hence the addition
            // below.
            auto end = find_raw_text_end(input.substr(position), name);
            if (!end) {
                position = n;
                return;
            }
            std::size_t gt = input.find('>', position + *end);
            position = gt == std::string_view::npos ? n : gt + 1;
        }
        if (position >= n) return;
    }
}

// ---- start tags ----

void HtmlParser::process_start_tag(StartTagToken& token) {
    // Runs in three stages: rules that may drop the token or change mode, rules that close or
    // supply surrounding elements, then creation and insertion. `id` and `flags` are kept in step
    // with the token's name, and the tag-specific comparisons run only when the matching flag is
    // set, so a new rule needs its flag as well.
    NameId id = intern_name(token.name);
    std::uint16_t flags = flags_of(id);
    while (true) {  // a token is processed again after a select is closed for it
        bool skip_to_select = false;
        const bool early_rule = (flags & kTagEarlyRule) != 0;
        if (early_rule && id == tag_id("frameset")) {
            if (!xhtml_element_open(tag_id("frameset"))) {
                // A frameset replaces the body only while that holds nothing but comments and
                // white space; otherwise the tag is dropped. After the replacement it is inserted
                // like other elements.
                for (const auto& child : body_element->children()) {
                    if (child->kind() == DomNodeKind::Comment) continue;
                    if (child->kind() == DomNodeKind::Text && is_whitespace_only(child->text())) continue;
                    return;
                }
                remove_child(html_element, body_element.get());
                truncate_open(std::min<std::size_t>(open_elements.size(), 1));
                mode = InsertionMode::InBody;
            }
            skip_to_select = true;
        }
        if (!skip_to_select && early_rule) {
            if (id == tag_id("html")) {
                merge_missing_attributes(html_element, token.attributes);
                return;
            }
            if (id == tag_id("body")) {
                enter_body();
                merge_missing_attributes(body_element, token.attributes);
                return;
            }
            if (id == tag_id("head")) {
                // Only the first head tag before the body counts; later ones are dropped with
                // their attributes.
                if (mode == InsertionMode::BeforeBody && !head_seen) {
                    head_seen = true;
                    truncate_open(std::min<std::size_t>(open_elements.size(), 1));
                    push_open(head_element);
                    merge_missing_attributes(head_element, token.attributes);
                }
                return;
            }
        }
        if (mode != InsertionMode::InBody) {
            if ((flags & kTagHeadElement) != 0) {
                // Cutting back to the bottom element closes an earlier child of the head, so the
                // new one becomes its sibling. The minimum keeps an empty stack from being asked
                // to grow.
                truncate_open(std::min<std::size_t>(open_elements.size(), 1));
                if (open_elements.empty() || open_elements[0] != head_element) push_open(head_element);
            } else {
                enter_body();
            }
        }
        if (select_in_scope()) {
            if (id == tag_id("hr")) {
                if (xhtml_element_open(tag_id("option"))) pop_until(tag_id("option"));
                if (xhtml_element_open(tag_id("optgroup"))) pop_until(tag_id("optgroup"));
            } else if (id == tag_id("option") || id == tag_id("optgroup") || id == tag_id("script") || id == tag_id("template")) {
                // inserted below
            } else if (id == tag_id("input") || id == tag_id("keygen") || id == tag_id("textarea")) {
                // The select closes and the tag starts over against the shorter stack. Each pass
                // removes a select, so the loop ends.
                pop_until(tag_id("select"));
                continue;
            } else if (id == tag_id("select")) {
                pop_until(tag_id("select"));
                return;
            } else {
                return;
            }
        }
        break;
    }

    const std::string_view namespace_uri = choose_namespace(token, id);
    bool foster = false;
    bool table_bound_form = false;
    if (namespace_uri == kSvgNamespace) {
        token.name = adjust_svg_tag_name(std::move(token.name));
        token.attributes = adjust_svg_attributes(token.attributes);
    } else if (is_xhtml(namespace_uri)) {
        std::string& name = token.name;
        // Name, id and flags change together; element_name would otherwise store "img" under the
        // id of "image".
        if (id == tag_id("image")) {
            name = "img";
            id = intern_name(name);
            flags = flags_of(id);
        }
        if ((flags & kTagTablePart) != 0 && !xhtml_element_open(tag_id("table"))) return;
        if (id == tag_id("form") && form_element) return;
        if ((flags & kTagParagraphClosing) != 0) {
            // Formatting elements go first, so that the new block does not end up inside one that
            // was merely left open.
            pop_formatting_at_top();
            if (xhtml_element_open(tag_id("p"))) pop_until(tag_id("p"));
        }
        if ((flags & kTagStartRule) == 0) {
            // no rule of its own
        } else if (id == tag_id("a") || id == tag_id("nobr")) {
            // Looks before closing, because close_formatting_element would otherwise fall back to
            // popping by id. For `<a>1<a>2` the first link is closed and the second becomes its
            // sibling.
            for (std::size_t i = active_formatting.size(); i-- > 0;) {
                if (active_formatting[i].id == id) {
                    close_formatting_element(id);
                    break;
                }
            }
        } else if (id == tag_id("li")) {
            // The topmost li, unless a list, table, template or html element is open above it.
            if (auto li = topmost_id(tag_id("li"))) {
                auto stop = topmost_of({tag_id("ul"), tag_id("ol"), tag_id("menu"), tag_id("table"), tag_id("template"), tag_id("html")});
                if (!stop || *stop < *li) pop_until(tag_id("li"));
            }
        } else if (id == tag_id("dd") || id == tag_id("dt")) {
            close_topmost_of({tag_id("dt"), tag_id("dd")});
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            // The level does not matter: an h2 closes an open h1 as well.
            close_topmost_of({tag_id("h1"), tag_id("h2"), tag_id("h3"), tag_id("h4"), tag_id("h5"), tag_id("h6")});
        } else if (id == tag_id("rp") || id == tag_id("rt")) {
            close_topmost_of({tag_id("rp"), tag_id("rt")});
        } else if (id == tag_id("tr")) {
            prepare_table_row();
        } else if (id == tag_id("td") || id == tag_id("th")) {
            prepare_table_cell();
        } else if (id == tag_id("col")) {
            // A col is not left open, so the colgroup stays current and the following col tags
            // share it.
            if (!current_node_is(tag_id("colgroup"))) {
                if (auto table = topmost_id(tag_id("table"))) {
                    DomHandle table_node = open_elements[*table];
                    truncate_open(*table + 1);
                    DomHandle colgroup = arena_.make_element(element_name("colgroup", tag_id("colgroup"), kXhtmlNamespace), nullptr);
                    arena_.append_child(table_node, colgroup);
                    push_open(std::move(colgroup));
                }
            }
        } else if (id == tag_id("tbody") || id == tag_id("thead") || id == tag_id("tfoot") || id == tag_id("caption") || id == tag_id("colgroup")) {
            if (auto table = topmost_id(tag_id("table"))) truncate_open(*table + 1);
        } else if (id == tag_id("table")) {
            // Directly inside a table's structure a new table closes the old one and follows it;
            // inside a cell it nests.
            if (in_table_context()) pop_until(tag_id("table"));
        } else if (id == tag_id("button")) {
            if (xhtml_element_open(tag_id("button"))) pop_until(tag_id("button"));
        } else if (id == tag_id("option")) {
            close_open_html_element(tag_id("option"));
        } else if (id == tag_id("optgroup")) {
            close_open_html_element(tag_id("option"));
            close_open_html_element(tag_id("optgroup"));
        }
        // Comes after the closing rules and before the table test, since reopened elements change
        // the current node that both the test and the insertion use.
        if ((flags & kTagFormatting) != 0) reconstruct_formatting();

        const bool table_context = in_table_context();
        if (table_context && (flags & kTagTableStructure) == 0) {
            auto type = get_attribute(token.attributes, "type");
            foster = !(id == tag_id("input") && type && ascii_iequals(*type, "hidden"));
        }
        table_bound_form = id == tag_id("form") && table_context;
    }

    const bool xhtml = is_xhtml(namespace_uri);
    // The flags describe HTML names, so an SVG element with the same name, such as a, gets no
    // formatting entry.
    const bool formatting = xhtml && (flags & kTagFormatting) != 0;
    // One attribute map, shared by the element and its formatting entry (and the elements re-created for it).
    std::shared_ptr<const AttributeMap> attributes;
    // Stays null for a tag without attributes. The token's map is moved from here on, so rules
    // that read attributes have to run earlier.
    if (!token.attributes.empty()) attributes = arena_.make_attributes(std::move(token.attributes));
    DomHandle element = arena_.make_element(element_name(token.name, id, namespace_uri),
                                            formatting ? attributes : std::move(attributes));
    if (foster) {
        auto [parent, table] = foster_parent_location();
        if (parent) {
            // Inserting at the table's index puts the element directly before it, which keeps
            // successive moved elements in source order.
            arena_.insert_at(parent, index_from_end(*parent, table), element);
        } else {
            arena_.append_child(current_node(), element);
        }
    } else {
        arena_.append_child(current_node(), element);
    }
    const std::uint16_t final_flags = xhtml ? flags : 0;
    if (formatting) {
        add_formatting_entry(element, id, std::move(attributes));
    }
    if (xhtml && id == tag_id("form")) form_element = element;
    if (xhtml && id == tag_id("template")) {
        skip_template_contents();
        return;
    }
    // For HTML elements a trailing slash means nothing and `<div/>` stays open, while in other
    // namespaces it closes the element. A form placed directly in a table structure is attached
    // but not opened, so the rows after it still go into the table.
    if (xhtml ? ((final_flags & kTagVoid) != 0 || table_bound_form) : token.self_closing) return;
    push_open(std::move(element), id);
}

}  // namespace quirewell::html_dom
