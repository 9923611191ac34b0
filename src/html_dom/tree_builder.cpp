// Tree construction: start tags become elements, under a stack machine with its own rules (no insertion-mode
// machine, no adoption agency, no formatting markers). See html_parser_internal.h for the shared state.

#include <algorithm>

#include "html_dom/entities.h"
#include "html_dom/html_parser.h"
#include "html_dom/html_parser_internal.h"
#include "html_dom/limits.h"

namespace quirewell::html_dom {

namespace {

// The index of `child` among the parent's children, or their count when it is not there. Searched from the
// end: a foster parent's table is almost always among its last children, which keeps repeated foster
// parenting linear. A node occurs at most once among a parent's children in trees the parser builds.
std::size_t index_from_end(const DomNode& parent, const DomHandle& child) {
    const auto& children = parent.children();
    for (std::size_t i = children.size(); i-- > 0;) {
        if (children[i] == child) return i;
    }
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
    if (present != nullptr) entries.assign(present->begin(), present->end());
    const std::size_t had = entries.size();
    for (const auto& [key, value] : attributes) {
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

bool HtmlParser::is_formatting_element(const DomNode* node) const { return formatting_count_.count(node) != 0; }

std::string formatting_signature(std::string_view name, std::string_view namespace_uri, const AttributeMap* attributes) {
    // Length-prefixed fields, so no choice of bytes can make two different entries collide.
    std::string out;
    auto field = [&](std::string_view text) {
        out += std::to_string(text.size());
        out += ':';
        out += text;
    };
    field(name);
    field(namespace_uri);
    if (attributes == nullptr) return out;
    for (const auto& [key, value] : *attributes) {
        field(key.namespace_uri);
        field(key.local_name);
        field(value);
    }
    return out;
}

SharedElementName HtmlParser::element_name(const std::string& local_name, std::string_view namespace_uri) {
    const std::string* interned = intern_namespace(namespace_uri);
    auto& names = element_names_[interned];
    auto found = names.find(local_name);
    if (found == names.end()) found = names.emplace(local_name, make_element_name(local_name, *interned)).first;
    return found->second;
}

void HtmlParser::add_formatting_entry(const DomHandle& element, std::shared_ptr<const AttributeMap> attributes) {
    // Keep at most kMaxIdenticalFormattingEntries entries with the same name, namespace and attributes: the
    // oldest of them goes when another arrives.
    SharedElementName name = std::get<ElementData>(element->data()).name;
    std::string signature = formatting_signature(name->local_name, *name->namespace_uri, attributes.get());
    auto counted = identical_count_.find(signature);
    if (counted != identical_count_.end() && counted->second >= kMaxIdenticalFormattingEntries) {
        for (std::size_t i = 0; i < active_formatting.size(); ++i) {
            if (active_formatting[i].signature == signature) {
                remove_formatting_entry(i);
                break;
            }
        }
    }
    ++formatting_count_[element.get()];
    ++identical_count_[signature];
    active_formatting.push_back(FormattingEntry{std::move(name), element, std::move(attributes), std::move(signature)});
    // And at most kMaxActiveFormattingEntries in all: the oldest goes.
    if (active_formatting.size() > kMaxActiveFormattingEntries) remove_formatting_entry(0);
}

void HtmlParser::remove_formatting_entry(std::size_t index) {
    const FormattingEntry& entry = active_formatting[index];
    auto it = formatting_count_.find(entry.element.get());
    if (it != formatting_count_.end() && --it->second == 0) formatting_count_.erase(it);
    auto same = identical_count_.find(entry.signature);
    if (same != identical_count_.end() && --same->second == 0) identical_count_.erase(same);
    active_formatting.erase(active_formatting.begin() + static_cast<std::ptrdiff_t>(index));
}

void HtmlParser::reconstruct_formatting() {
    if (active_formatting.empty()) return;
    // Nothing could be created: skip the search for the newest open entry as well.
    if (open_elements.size() >= kMaxOpenElements || reconstruction_budget_ == 0) return;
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
        DomHandle element = create_element_node_sharing(entry.name, entry.attributes);
        append_child(current_node(), element);
        push_open(element);
        auto it = formatting_count_.find(entry.element.get());
        if (it != formatting_count_.end() && --it->second == 0) formatting_count_.erase(it);
        ++formatting_count_[element.get()];
        entry.element = std::move(element);
    }
}

void HtmlParser::close_formatting_element(std::string_view name) {
    for (std::size_t i = active_formatting.size(); i-- > 0;) {
        if (!ascii_iequals(active_formatting[i].name->local_name, name)) continue;
        const DomNode* element = active_formatting[i].element.get();
        if (is_open(element)) {
            const auto* positions = open_positions(element->local_name());
            for (std::size_t k = positions == nullptr ? 0 : positions->size(); k-- > 0;) {
                const std::size_t m = (*positions)[k];
                if (open_elements[m].get() == element) {
                    truncate_open(m);
                    if (open_elements.empty()) push_open(html_element);
                    break;
                }
            }
        }
        remove_formatting_entry(i);
        return;
    }
    pop_until(name);
}

void HtmlParser::pop_formatting_at_top() {
    while (open_elements.size() >= 2 && is_formatting_element(open_elements.back().get())) pop_open();
}

// ---- helpers ----

void HtmlParser::close_topmost_of(std::initializer_list<std::string_view> names) {
    if (auto index = topmost_of(names)) {
        const std::string name = open_elements[*index]->local_name();
        pop_until(name);
    }
}

void HtmlParser::close_open_html_element(std::string_view name) {
    if (xhtml_element_open(name)) pop_until(name);
}

bool HtmlParser::select_in_scope() const {
    // The nearer of the topmost select and the topmost template decides.
    auto select = topmost_named("select");
    if (!select) return false;
    auto template_index = topmost_named("template");
    return !template_index || *template_index < *select;
}

bool HtmlParser::in_table_context() const {
    auto table = topmost_named("table");
    if (!table) return false;
    // From the top down, so the first element of another kind ends the walk at once.
    for (std::size_t i = open_elements.size(); i-- > *table + 1;) {
        const DomNode& node = *open_elements[i];
        if (!(node.is_element_named("tbody") || node.is_element_named("thead") || node.is_element_named("tfoot") ||
              node.is_element_named("tr"))) {
            return false;
        }
    }
    return true;
}

void HtmlParser::ensure_row_group() {
    auto table = topmost_named("table");
    if (!table) return;
    if (auto group = topmost_of({"tbody", "thead", "tfoot"}); group && *group > *table) return;
    DomHandle table_node = open_elements[*table];
    truncate_open(*table + 1);
    DomHandle tbody = create_element_node("tbody", kXhtmlNamespace, {});
    append_child(table_node, tbody);
    push_open(std::move(tbody));
}

void HtmlParser::prepare_table_row() {
    auto table = topmost_named("table");
    if (!table) return;
    if (auto group = topmost_of({"tbody", "thead", "tfoot"}); group && *group > *table) {
        truncate_open(*group + 1);
        return;
    }
    truncate_open(*table + 1);
    ensure_row_group();
}

void HtmlParser::prepare_table_cell() {
    auto table = topmost_named("table");
    if (!table) return;
    if (auto cell = topmost_of({"td", "th"}); cell && *cell > *table) truncate_open(*cell);
    if (auto row = topmost_named("tr"); row && *row > *table) return;
    ensure_row_group();
    DomHandle tr = create_element_node("tr", kXhtmlNamespace, {});
    append_child(current_node(), tr);
    push_open(std::move(tr));
}

void HtmlParser::insert_text_at_current(std::string_view text) {
    const DomHandle& target = current_node();
    if (target->is_element() && target->children().empty() && !text.empty() && text[0] == '\n') {
        std::string name = ascii_lower(target->local_name());
        if (name == "pre" || name == "listing" || name == "textarea") text.remove_prefix(1);
    }
    append_text(target, text);
}

void HtmlParser::consume_char_as_text() {
    if (position >= input.size()) return;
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
    if (text == std::string_view("\0", 1)) text = "\xEF\xBF\xBD";
    text_merge_insert(std::move(text));
}

void HtmlParser::text_merge_insert(std::string text) {
    if (text.empty()) return;
    const bool blank = is_whitespace_only(text);
    if (mode != InsertionMode::InBody) {
        if (blank) {
            insert_text_at_current(text);
            return;
        }
        enter_body();
    }
    reconstruct_formatting();
    if (!blank && in_table_context()) {
        auto [parent, table] = foster_parent_location();
        if (parent && table) {
            const auto& children = parent->children();
            const std::size_t index = index_from_end(*parent, table);
            if (index > 0 && children[index - 1]->kind() == DomNodeKind::Text) {
                append_to_text_node(*children[index - 1], text);
            } else {
                insert_at(parent, index, DomNode::make_text(std::move(text)));
            }
        } else {
            append_text(current_node(), text);
        }
        return;
    }
    insert_text_at_current(text);
}

// ---- template contents ----

void HtmlParser::skip_template_contents() {
    const std::size_t n = input.size();
    int depth = 1;
    while (true) {
        std::size_t lt = input.find('<', position);
        if (lt == std::string_view::npos) {
            position = n;
            return;
        }
        if (input.substr(lt, 4) == "<!--") {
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

void HtmlParser::process_start_tag(StartTagToken token) {
    while (true) {  // a token is processed again after a select is closed for it
        bool skip_to_select = false;
        const bool early_rule = (tag_flags(token.name) & kTagEarlyRule) != 0;
        if (early_rule && token.name == "frameset") {
            if (!xhtml_element_open("frameset")) {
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
            if (token.name == "html") {
                merge_missing_attributes(html_element, token.attributes);
                return;
            }
            if (token.name == "body") {
                enter_body();
                merge_missing_attributes(body_element, token.attributes);
                return;
            }
            if (token.name == "head") {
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
            if ((tag_flags(token.name) & kTagHeadElement) != 0) {
                truncate_open(std::min<std::size_t>(open_elements.size(), 1));
                if (open_elements.empty() || open_elements[0] != head_element) push_open(head_element);
            } else {
                enter_body();
            }
        }
        if (select_in_scope()) {
            const std::string& name = token.name;
            if (name == "hr") {
                if (xhtml_element_open("option")) pop_until("option");
                if (xhtml_element_open("optgroup")) pop_until("optgroup");
            } else if (name == "option" || name == "optgroup" || name == "script" || name == "template") {
                // inserted below
            } else if (name == "input" || name == "keygen" || name == "textarea") {
                pop_until("select");
                continue;
            } else if (name == "select") {
                pop_until("select");
                return;
            } else {
                return;
            }
        }
        break;
    }

    const std::string_view namespace_uri = choose_namespace(token);
    bool foster = false;
    bool table_bound_form = false;
    if (namespace_uri == kSvgNamespace) {
        token.name = adjust_svg_tag_name(std::move(token.name));
        token.attributes = adjust_svg_attributes(token.attributes);
    } else if (namespace_uri == kXhtmlNamespace) {
        std::string& name = token.name;
        if (name == "image") name = "img";
        const std::uint16_t flags = tag_flags(name);
        if ((flags & kTagTablePart) != 0 && !xhtml_element_open("table")) return;
        if (name == "form" && form_element) return;
        if ((flags & kTagParagraphClosing) != 0) {
            pop_formatting_at_top();
            if (xhtml_element_open("p")) pop_until("p");
        }
        if ((flags & kTagStartRule) == 0) {
            // no rule of its own
        } else if (name == "a" || name == "nobr") {
            for (std::size_t i = active_formatting.size(); i-- > 0;) {
                if (ascii_iequals(active_formatting[i].name->local_name, name)) {
                    close_formatting_element(name);
                    break;
                }
            }
        } else if (name == "li") {
            // The topmost li, unless a list, table, template or html element is open above it.
            if (auto li = topmost_named("li")) {
                auto stop = topmost_of({"ul", "ol", "menu", "table", "template", "html"});
                if (!stop || *stop < *li) pop_until("li");
            }
        } else if (name == "dd" || name == "dt") {
            close_topmost_of({"dt", "dd"});
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            close_topmost_of({"h1", "h2", "h3", "h4", "h5", "h6"});
        } else if (name == "rp" || name == "rt") {
            close_topmost_of({"rp", "rt"});
        } else if (name == "tr") {
            prepare_table_row();
        } else if (name == "td" || name == "th") {
            prepare_table_cell();
        } else if (name == "col") {
            if (!current_node_is("colgroup")) {
                if (auto table = topmost_named("table")) {
                    DomHandle table_node = open_elements[*table];
                    truncate_open(*table + 1);
                    DomHandle colgroup = create_element_node("colgroup", kXhtmlNamespace, {});
                    append_child(table_node, colgroup);
                    push_open(std::move(colgroup));
                }
            }
        } else if (name == "tbody" || name == "thead" || name == "tfoot" || name == "caption" || name == "colgroup") {
            if (auto table = topmost_named("table")) truncate_open(*table + 1);
        } else if (name == "table") {
            if (in_table_context()) pop_until("table");
        } else if (name == "button") {
            if (xhtml_element_open("button")) pop_until("button");
        } else if (name == "option") {
            close_open_html_element("option");
        } else if (name == "optgroup") {
            close_open_html_element("option");
            close_open_html_element("optgroup");
        }
        if ((flags & kTagFormatting) != 0) reconstruct_formatting();

        const bool table_context = in_table_context();
        if (table_context && (flags & kTagTableStructure) == 0) {
            auto type = get_attribute(token.attributes, "type");
            foster = !(name == "input" && type && ascii_iequals(*type, "hidden"));
        }
        table_bound_form = name == "form" && table_context;
    }

    const bool xhtml = namespace_uri == kXhtmlNamespace;
    // One attribute map, shared by the element and its formatting entry (and the elements re-created for it).
    std::shared_ptr<const AttributeMap> attributes;
    if (!token.attributes.empty()) attributes = std::make_shared<const AttributeMap>(std::move(token.attributes));
    DomHandle element = create_element_node_sharing(element_name(token.name, namespace_uri), attributes);
    if (foster) {
        auto [parent, table] = foster_parent_location();
        if (parent) {
            insert_at(parent, index_from_end(*parent, table), element);
        } else {
            append_child(current_node(), element);
        }
    } else {
        append_child(current_node(), element);
    }
    const std::uint16_t final_flags = xhtml ? tag_flags(token.name) : 0;
    if ((final_flags & kTagFormatting) != 0) {
        add_formatting_entry(element, std::move(attributes));
    }
    if (xhtml && token.name == "form") form_element = element;
    if (xhtml && token.name == "template") {
        skip_template_contents();
        return;
    }
    if (xhtml ? ((final_flags & kTagVoid) != 0 || table_bound_form) : token.self_closing) return;
    push_open(std::move(element));
}

}  // namespace quirewell::html_dom
