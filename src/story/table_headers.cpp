/*
 * Gives table elements their semantic records in three stages. A pre-order walk numbers the nodes,
 * stores the records of tables, groups and rows at once and only gathers facts about cells,
 * because a headers attribute may name a cell that comes later. The second stage turns each cell's
 * header tokens into keys through the id table, which is complete by then. The last one finds
 * cycles among these references, cuts them and moves the finished cell records into the result.
 */
#include "story/table_headers.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"

namespace quirewell::story {

namespace {

using flowable::TableSemanticNode;
using Key = std::uint64_t;

// What the walk learns about a cell for the later stages. An absent headers attribute stays apart
// from an empty one: the first leaves the record's header_cells unset, the second gives an empty
// list.
struct CellFacts {
    std::optional<Key> row_key;
    std::optional<Key> group_key;
    Key table_key = 0;
    std::optional<std::string> headers;
    const html_dom::DomNode* element = nullptr;
    bool is_th = false;
    bool is_empty = true;
};

bool is_group(const std::string& name) { return name == "thead" || name == "tbody" || name == "tfoot"; }

// A no-break space is not in this set, so a cell holding nothing else counts as having content.
bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// A cell is empty when no direct child has content: an element child has; a text child has when it holds any
// character other than the five HTML spaces.
bool cell_is_empty(const html_dom::DomNode& cell) {
    for (const html_dom::DomHandle& child : cell.children()) {
        if (!child) continue;
        if (child->is_element()) return false;
        if (child->kind() == html_dom::DomNodeKind::Text)
            for (char c : child->text())
                if (!is_html_space(c)) return false;
    }
    return true;
}

// Each map gives a visited node the key of its nearest table, group or row. Nodes without a key of
// their own copy their parent's entry, so a lookup takes one step instead of climbing the tree.
struct Walk {
    std::unordered_map<const html_dom::DomNode*, Key> table, group, row;
};

}  // namespace

TableSemanticMap analyze_table_headers(const html_dom::DomNode& document) {
    TableSemanticMap result;
    std::map<std::string, std::vector<Key>> ids;
    std::map<Key, CellFacts> cells;
    std::unordered_map<const html_dom::DomNode*, Key> element_keys;  // cells only: to find a target's key
    Walk walk;

    std::vector<const html_dom::DomNode*> stack;
    // Children are pushed last to first so that the first one is popped next, which makes the keys
    // follow document order.
    for (auto it = document.children().rbegin(); it != document.children().rend(); ++it)
        if (*it) stack.push_back(it->get());
    Key counter = 0;
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
            if (*it) stack.push_back(it->get());
        // Text and other nodes use up numbers too, so element keys can have gaps: a table with key
        // 5, then white space, then a row gives the row key 7.
        const Key key = ++counter;
        const html_dom::DomHandle parent_handle = node->parent();
        const html_dom::DomNode* parent = parent_handle.get();
        auto lookup = [&](const std::unordered_map<const html_dom::DomNode*, Key>& map) -> std::optional<Key> {
            if (!parent) return std::nullopt;
            const auto it = map.find(parent);
            return it == map.end() ? std::nullopt : std::optional<Key>(it->second);
        };
        const std::string& name = node->local_name();
        const bool element = node->is_element();
        const bool is_table = element && name == "table";
        std::optional<Key> table_key;
        if (is_table) {
            auto record = std::make_shared<TableSemanticNode>();
            record->table_key = key;
            result.insert(node, std::move(record));
            walk.table[node] = key;
            table_key = key;
        } else if (const std::optional<Key> enclosing = lookup(walk.table)) {
            walk.table[node] = *enclosing;
            table_key = enclosing;
        }
        if (!element) continue;
        if (const std::optional<std::string_view> id = node->attribute("id")) ids[std::string(*id)].push_back(key);
        const std::optional<Key> group = is_group(name) ? std::optional<Key>(key) : lookup(walk.group);
        const std::optional<Key> row = name == "tr" ? std::optional<Key>(key) : lookup(walk.row);
        // A table does not pass on the row and group it stands in. Otherwise a cell of a nested
        // table without rows of its own would take the outer row's key.
        if (!is_table) {
            if (group) walk.group[node] = *group;
            if (row) walk.row[node] = *row;
        }
        // Rows and cells without an enclosing table get no record. Their ids were noted above, so
        // a reference to one is reported as a non-header target and not as a missing one.
        if (!table_key || is_table) continue;
        if (is_group(name) || name == "tr") {
            auto record = std::make_shared<TableSemanticNode>();
            record->table_key = *table_key;
            record->row_key = row;
            record->group_key = group;
            result.insert(node, std::move(record));
        } else if (name == "th" || name == "td") {
            CellFacts facts;
            facts.row_key = row;
            facts.group_key = group;
            facts.table_key = *table_key;
            if (const std::optional<std::string_view> headers = node->attribute("headers"))
                facts.headers = std::string(*headers);
            facts.element = node;
            facts.is_th = name == "th";
            facts.is_empty = cell_is_empty(*node);
            cells.emplace(key, std::move(facts));
            element_keys.emplace(node, key);
        }
    }

    // Resolution of every cell's headers, in key order.
    std::map<Key, TableSemanticNode> records;
    for (const auto& [key, facts] : cells) {
        TableSemanticNode record;
        record.table_key = facts.table_key;
        record.cell_key = key;
        record.row_key = facts.row_key;
        record.group_key = facts.group_key;
        if (facts.headers) {
            std::vector<Key> list;
            std::set<std::string> issues;  // ordered by bytes
            const std::string& text = *facts.headers;
            std::size_t i = 0;
            while (i < text.size()) {
                while (i < text.size() && is_html_space(text[i])) ++i;
                const std::size_t start = i;
                while (i < text.size() && !is_html_space(text[i])) ++i;
                if (i == start) break;
                const auto found = ids.find(text.substr(start, i - start));
                if (found == ids.end()) {
                    issues.insert("missing_header_target");
                    continue;
                }
                // The checks run in a fixed order and the first that fails ends the token, so a
                // token adds at most one issue. An id used twice is a duplicate even when one of
                // its elements is this cell.
                if (found->second.size() > 1) {
                    issues.insert("duplicate_header_id");
                    continue;
                }
                const Key target = found->second.front();
                if (target == key) {
                    issues.insert("self_header_reference");
                    continue;
                }
                const auto target_facts = cells.find(target);
                if (target_facts == cells.end() || !target_facts->second.is_th) {
                    issues.insert("non_header_target");
                    continue;
                }
                if (target_facts->second.table_key != facts.table_key) {
                    issues.insert("foreign_table_header");
                    continue;
                }
                // Empty header cells and repeated tokens are passed over without an issue; the
                // list keeps the order of first mention.
                if (target_facts->second.is_empty) continue;
                if (std::find(list.begin(), list.end(), target) != list.end()) continue;
                list.push_back(target);
            }
            record.header_cells = std::move(list);
            record.header_issues.assign(issues.begin(), issues.end());
        }
        records.emplace(key, std::move(record));
    }

    // Header cycles: strongly connected components (Kosaraju, both passes with explicit stacks).
    std::vector<Key> order;  // finishing order
    {
        std::set<Key> seen;
        for (const auto& [start, unused] : records) {
            if (seen.count(start)) continue;
            seen.insert(start);
            std::vector<std::pair<Key, std::size_t>> dfs{{start, 0}};
            while (!dfs.empty()) {
                auto& [node, next] = dfs.back();
                const auto& headers = records.at(node).header_cells;
                if (headers && next < headers->size()) {
                    // The index moves on before the push below, since push_back may reallocate and
                    // leave the node and next references dangling.
                    const Key to = (*headers)[next++];
                    if (!seen.count(to) && records.count(to)) {
                        seen.insert(to);
                        dfs.push_back({to, 0});
                    }
                    continue;
                }
                order.push_back(node);
                dfs.pop_back();
            }
        }
    }
    std::map<Key, std::vector<Key>> predecessors;
    for (const auto& [key, record] : records)
        if (record.header_cells)
            for (Key to : *record.header_cells) predecessors[to].push_back(key);
    std::map<Key, Key> component;
    std::map<Key, std::size_t> component_size;
    // Example: 3 and 7 name each other and 9 names 3. The first pass finishes 7, 3, 9. Read
    // backwards, 9 has no predecessor and stays alone; 3 then reaches 7, while 9 is already taken,
    // so {3, 7} has size 2 and 9 keeps its reference to 3.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (component.count(*it)) continue;
        const Key root = *it;
        std::vector<Key> dfs{root};
        component[root] = root;
        while (!dfs.empty()) {
            const Key node = dfs.back();
            dfs.pop_back();
            ++component_size[root];
            const auto preds = predecessors.find(node);
            if (preds == predecessors.end()) continue;
            for (Key from : preds->second) {
                if (component.count(from)) continue;
                component[from] = root;
                dfs.push_back(from);
            }
        }
    }
    for (auto& [key, record] : records) {
        const auto c = component.find(key);
        QW_CHECK(c != component.end());  // component member is a source cell
        // Self references were dropped during resolution, so a component of one cell cannot be a
        // cycle.
        if (component_size[c->second] < 2) continue;
        // Appended after the sorted issues, so it comes last whatever its byte order.
        record.header_issues.push_back("cyclic_header_reference");
        if (record.header_cells) {
            auto& list = *record.header_cells;
            // Only references inside the component go; those to headers outside it stay, and a
            // list that runs empty remains set.
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](Key to) {
                                          const auto tc = component.find(to);
                                          return tc != component.end() && tc->second == c->second;
                                      }),
                       list.end());
        }
    }
    for (auto& [key, record] : records)
        result.insert(cells.at(key).element, std::make_shared<const TableSemanticNode>(std::move(record)));
    return result;
}

}  // namespace quirewell::story
