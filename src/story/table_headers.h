#pragma once
// Table header semantics: every table, row group, row and cell element of a document gets its semantic keys
// (1-based positions in document pre-order), and every cell's `headers` attribute is resolved to header cells of
// the same table. Problems become issue names on the cell's record, never errors: "missing_header_target",
// "duplicate_header_id", "self_header_reference", "non_header_target", "foreign_table_header" and
// "cyclic_header_reference" (a cycle of header references is cut: its members drop their references to each
// other).
#include <memory>
#include <unordered_map>

#include "flowable/table_model.h"
#include "html_dom/dom.h"

namespace quirewell::story {

// Element node (by identity) to its shared record; only looked up, never iterated for output.
class TableSemanticMap {
public:
    flowable::SharedTableSemanticNode find(const html_dom::DomNode& element) const {
        const auto it = records_.find(&element);
        return it == records_.end() ? nullptr : it->second;
    }
    void insert(const html_dom::DomNode* element, flowable::SharedTableSemanticNode record) {
        records_[element] = std::move(record);
    }
    std::size_t size() const { return records_.size(); }

private:
    std::unordered_map<const html_dom::DomNode*, flowable::SharedTableSemanticNode> records_;
};

// One walk over the whole document (explicit stack) and a resolution pass over the cells; depth-first searches of
// the cycle cut use explicit stacks too. Never fails.
TableSemanticMap analyze_table_headers(const html_dom::DomNode& document);

}  // namespace quirewell::story
