/*
 * Walks the document-part tree of a parsed PDF with an explicit stack, checks its shape against
 * the page list and turns node metadata into plain values. inspect_pdfvt_parts runs first: it
 * finds the root, notes which part each page points to, then visits nodes in document order,
 * clearing flags where a rule breaks and moving a page cursor that shows whether the leaves cover
 * the pages without gaps. check_pdfvt_claim must come after it, because it reads the record level
 * and flags left in PdfVtFacts, then adds the reuse hint and date results and turns false flags
 * into blocker codes.
 */
#include "pdf_inspect/pdf_vt_parts.h"

#include <cmath>
#include <map>
#include <set>

#include "core/utf8.h"
#include "pdf_inspect/inspect_readers.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_inspect {

namespace {

// Levels of the DPart tree the walk processes; a node at this depth or deeper is refused.
constexpr std::uint32_t kMaxDPartDepth = 64;
// Entries of a well-formed node name list.
constexpr std::size_t kMaxNodeNames = 64;
// Nesting of a DPM value; a value this deep does not convert.
constexpr std::uint32_t kMaxDpmDepth = 19;

// Accepts null, so a find_object result can be passed straight in: a dangling reference simply is
// not a DPart.
bool is_dpart(const pr::PdfObject* object) {
    const pr::PdfDictionary* dict = object == nullptr ? nullptr : object->if_dictionary();
    if (dict == nullptr) return false;
    const pr::PdfObject* type = dict->get("Type");
    return type != nullptr && type->is_name("DPart");
}

// Returns a pointer into document.objects, or null when the id is not there; it is usable only
// while the document lives and its map entry stays put.
const pr::PdfObject* find_object(const pr::PdfDocument& document, pr::PdfObjectId id) {
    const auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : &it->second;
}

// Follows Quirewell, then ID, and gives up at the first step of the wrong type. Metadata of
// {Quirewell: {ID: "A7"}} yields "A7"; an integer ID yields nothing. A PDF name works as an ID
// too, because convert_dpm_value turns names into strings.
std::optional<std::string> metadata_id(const DpmValue::Map& metadata) {
    for (const auto& [key, value] : metadata) {
        if (key != "Quirewell") continue;
        const auto* inner = std::get_if<DpmValue::Map>(&value.value);
        if (inner == nullptr) return std::nullopt;
        for (const auto& [inner_key, inner_value] : *inner) {
            if (inner_key != "ID") continue;
            const auto* text = std::get_if<std::string>(&inner_value.value);
            return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The node name list: every element a non-empty name. Nothing for anything else.
std::optional<std::vector<std::string>> node_name_list(const pr::PdfDictionary& root) {
    const pr::PdfObject* value = root.get("NodeNameList");
    const pr::PdfArray* array = value == nullptr ? nullptr : value->if_array();
    if (array == nullptr || array->empty()) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(array->size());
    for (const pr::PdfObject& item : *array) {
        const pr::PdfName* name = item.if_name();
        // One bad element drops the whole list rather than leaving a hole, since positions in the
        // list stand for tree depths. The caller then sees a name count of 0.
        if (name == nullptr || name->bytes.empty()) return std::nullopt;
        names.push_back(name->bytes);
    }
    return names;
}

// A node waiting on the walk's stack. `parent` is the object that the node's Parent entry has to
// reference, and `depth` is 0 for the root node, whose expected parent is the DPartRoot dictionary
// itself.
struct WalkEntry {
    pr::PdfObjectId node;
    pr::PdfObjectId parent;
    std::uint32_t depth = 0;
};

}  // namespace

// The target is returned unchecked: it may be missing or not be a DPart. inspect_pdfvt_parts tests
// that with is_dpart and also compares the id with the leaf that claims the page.
std::optional<pr::PdfObjectId> page_dpart_reference(const pr::PdfDocument& document, pr::PdfObjectId page) {
    const pr::PdfObject* object = find_object(document, page);
    const pr::PdfDictionary* dict = object == nullptr ? nullptr : object->if_dictionary();
    if (dict == nullptr) return std::nullopt;
    const pr::PdfObject* dpart = dict->get("DPart");
    if (dpart == nullptr || dpart->if_reference() == nullptr) return std::nullopt;
    return *dpart->if_reference();
}

// Recurses together with convert_dpm_value and is the place where a dictionary adds its level, so
// callers pass the map's own depth, not depth + 1. `invalid` is only ever set here, not reset, so
// it must start out false.
std::optional<std::pair<std::string, DpmValue>> convert_dpm_dict_entry(const std::string& key,
                                                                       const pr::PdfObject& value,
                                                                       std::uint32_t depth, bool& invalid) {
    if (!core::is_valid_utf8(key)) {
        invalid = true;
        return std::nullopt;
    }
    std::optional<DpmValue> converted = convert_dpm_value(value, depth + 1);
    if (!converted) {
        invalid = true;
        return std::nullopt;
    }
    return std::make_pair(key, std::move(*converted));
}

std::optional<DpmValue> convert_dpm_value(const pr::PdfObject& object, std::uint32_t depth) {
    // The walk starts a DPM dictionary at depth 0, so depths 0 to 18 convert. An empty dictionary
    // at depth 18 still passes, but one with an entry fails, because the entry would be at depth
    // 19. The limit also bounds the recursion on hostile nesting.
    if (depth >= kMaxDpmDepth) return std::nullopt;
    switch (object.kind()) {
        case pr::PdfKind::Boolean: return DpmValue{*object.if_boolean()};
        case pr::PdfKind::Integer: return DpmValue{*object.if_integer()};
        case pr::PdfKind::Real: {
            const float value = *object.if_real();
            // Infinity and NaN are refused. A finite float is widened unchanged, so a stored 0.1
            // comes out as about 0.10000000149, not as the double nearest to 0.1.
            if (!std::isfinite(value)) return std::nullopt;
            return DpmValue{static_cast<double>(value)};
        }
        // Bytes that are not valid UTF-8 are replaced here instead of failing the conversion,
        // unlike dictionary keys, which must be valid as they stand.
        case pr::PdfKind::Name: return DpmValue{core::utf8_lossy_maximal_subparts(object.if_name()->bytes)};
        case pr::PdfKind::String: {
            auto text = pr::decode_pdf_text_string(object);
            if (!text.ok()) return std::nullopt;
            return DpmValue{std::move(text).value()};
        }
        case pr::PdfKind::Array: {
            DpmValue::List list;
            list.reserve(object.if_array()->size());
            for (const pr::PdfObject& item : *object.if_array()) {
                std::optional<DpmValue> converted = convert_dpm_value(item, depth + 1);
                // A single item that does not convert fails the whole array, and through the
                // callers the whole DPM value, so partial metadata is not published.
                if (!converted) return std::nullopt;
                list.push_back(std::move(*converted));
            }
            return DpmValue{std::move(list)};
        }
        case pr::PdfKind::Dictionary: {
            DpmValue::Map map;
            bool invalid = false;
            for (const auto& [key, value] : *object.if_dictionary()) {
                auto entry = convert_dpm_dict_entry(key, value, depth, invalid);
                // Must be tested before `entry` is dereferenced, because an invalid entry comes
                // back empty.
                if (invalid) return std::nullopt;
                map.push_back(std::move(*entry));
            }
            return DpmValue{std::move(map)};
        }
        default: return std::nullopt;
    }
}

// The early returns leave the remaining flags at their false defaults, so a file without a usable
// DPartRoot reports a graph that is not valid and has no parts.
PdfVtFacts inspect_pdfvt_parts(const pr::PdfDocument& document) {
    PdfVtFacts facts;
    const pr::PdfDictionary* catalog = resolve_dict_entry(document.objects, document.trailer, "Root");
    if (catalog == nullptr) return facts;
    const pr::PdfObject* root_ref = catalog->get("DPartRoot");
    if (root_ref == nullptr || root_ref->if_reference() == nullptr) return facts;
    const pr::PdfObjectId root_id = *root_ref->if_reference();
    const pr::PdfObject* root_object = find_object(document, root_id);
    const pr::PdfDictionary* root = root_object == nullptr ? nullptr : root_object->if_dictionary();
    if (root == nullptr) return facts;

    const pr::PdfObject* root_type = root->get("Type");
    facts.dpart_root_present = root_type != nullptr && root_type->is_name("DPartRoot");

    const std::optional<std::vector<std::string>> names = node_name_list(*root);
    // The real length is kept even above the limit of 64: the flag turns false, but names past
    // that point still count for the depth and record level tests below.
    const std::size_t name_count = names ? names->size() : 0;
    facts.pdfvt_dpart_node_name_list_valid = names && name_count <= kMaxNodeNames;

    if (const pr::PdfObject* level = root->get("RecordLevel")) {
        const std::int64_t* n = level->if_integer();
        if (n != nullptr && *n >= 0 && *n <= 0xFFFFFFFFll) facts.pdfvt_record_level = static_cast<std::uint32_t>(*n);
        // RecordLevel is an index into the node names. With 3 names, level 2 is fine; level 3 is
        // still stored but clears the name list flag, as does a level that is negative, above 32
        // bits or not an integer. Without the entry this test does not apply.
        if (!facts.pdfvt_record_level || *facts.pdfvt_record_level >= name_count) {
            facts.pdfvt_dpart_node_name_list_valid = false;
        }
    }

    const pr::PdfObject* node_ref = root->get("DPartRootNode");
    if (node_ref == nullptr || node_ref->if_reference() == nullptr) return facts;
    const pr::PdfObjectId root_node = *node_ref->if_reference();
    // A root node that is not a DPart only clears these flags. The walk below still starts from
    // it, so the counts and parts can be filled for a broken tree.
    facts.pdfvt_dpart_root_node_valid = is_dpart(find_object(document, root_node));
    facts.dpart_present = facts.pdfvt_dpart_root_node_valid;

    // Iterating the map gives ascending page numbers, and from here on a page is known by its
    // 0-based position in page_list.
    const std::map<std::uint32_t, pr::PdfObjectId> pages = document.page_ids();
    std::vector<pr::PdfObjectId> page_list;
    page_list.reserve(pages.size());
    for (const auto& [number, id] : pages) page_list.push_back(id);
    // A page listed twice maps to its last position.
    std::map<pr::PdfObjectId, std::size_t> page_index;
    std::vector<std::optional<pr::PdfObjectId>> page_dparts(page_list.size());
    for (std::size_t i = 0; i < page_list.size(); ++i) {
        page_index[page_list[i]] = i;
        page_dparts[i] = page_dpart_reference(document, page_list[i]);
    }
    // Holds only if there is at least one page and each page references an existing DPart; the
    // first page that does not settles it.
    facts.page_dpart_present = !page_list.empty();
    for (const auto& dpart : page_dparts) {
        if (!dpart || !is_dpart(find_object(document, *dpart))) {
            facts.page_dpart_present = false;
            break;
        }
    }

    // These start true and are only cleared from here on, so one bad node anywhere in the tree is
    // enough. The page range flag starts false for a file without pages.
    facts.pdfvt_dpart_parent_valid = true;
    facts.pdfvt_dpart_leaf_valid = true;
    facts.pdfvt_dpm_valid = true;
    facts.pdfvt_dpart_page_range_valid = !page_list.empty();
    // The 0-based position of the next page that no leaf has covered yet.
    std::size_t cursor = 0;

    std::vector<WalkEntry> stack{{root_node, root_id, 0}};
    std::set<pr::PdfObjectId> visited;
    while (!stack.empty()) {
        const WalkEntry entry = stack.back();
        stack.pop_back();
        // A node reached twice means a cycle or a shared child, and neither belongs in a tree.
        // Refused nodes add no part and no children, which is what makes the walk end on a looped
        // graph. The root is at depth 0, so depth 63 is the deepest one processed.
        if (!visited.insert(entry.node).second || entry.depth >= kMaxDPartDepth) {
            facts.pdfvt_dpart_parent_valid = false;
            facts.pdfvt_dpart_leaf_valid = false;
            continue;
        }
        const pr::PdfObject* object = find_object(document, entry.node);
        const pr::PdfDictionary* node = object == nullptr ? nullptr : object->if_dictionary();
        if (node == nullptr) {
            facts.pdfvt_dpart_leaf_valid = false;
            continue;
        }
        const pr::PdfObject* parent = node->get("Parent");
        // The Parent entry must point back to the very node whose DParts list led here, so a
        // subtree hung under a second node does not pass.
        const bool parent_ok = parent != nullptr && parent->if_reference() != nullptr &&
                               *parent->if_reference() == entry.parent;
        if (!parent_ok || !is_dpart(object)) facts.pdfvt_dpart_parent_valid = false;
        // Each depth needs its own name. Three names cover depths 0, 1 and 2, and a node at depth
        // 3 clears the flag.
        if (entry.depth >= name_count) facts.pdfvt_dpart_node_name_list_valid = false;
        // Records are the nodes exactly at the record level, whether or not they have children.
        if (facts.pdfvt_record_level && *facts.pdfvt_record_level == entry.depth) ++facts.pdfvt_record_count;

        PdfVtPart part;
        part.object_id = entry.node.number;
        part.depth = entry.depth;
        if (entry.depth < name_count) part.name = core::utf8_lossy_maximal_subparts((*names)[entry.depth]);

        if (const pr::PdfObject* dpm = node->get("DPM")) {
            ++facts.pdfvt_dpm_node_count;
            const pr::PdfObject* value = resolve_once(document.objects, dpm);
            // Bad metadata clears the flag but does not stop the walk: the part is still recorded,
            // with empty metadata and no id.
            if (value == nullptr) {
                facts.pdfvt_dpm_valid = false;
            } else {
                std::optional<DpmValue> converted = convert_dpm_value(*value, 0);
                // The top of a DPM has to be a dictionary; an array or a scalar converts but is
                // still refused here.
                auto* map = converted ? std::get_if<DpmValue::Map>(&converted->value) : nullptr;
                if (map == nullptr) {
                    facts.pdfvt_dpm_valid = false;
                } else {
                    part.metadata = std::move(*map);
                    part.id = metadata_id(part.metadata);
                }
            }
        }

        // DParts marks an inner node and its absence marks a leaf. An inner node must have
        // children and no page range of its own. A DParts entry that is not an array clears the
        // leaf flag, yet the node is not counted as a document.
        if (const pr::PdfObject* kids = node->get("DParts")) {
            const pr::PdfArray* array = kids->if_array();
            if (array == nullptr) {
                facts.pdfvt_dpart_leaf_valid = false;
            } else {
                if (array->empty() || node->contains("Start") || node->contains("End")) {
                    facts.pdfvt_dpart_leaf_valid = false;
                }
                // Pushed last to first, because the stack pops the newest entry. For children A,
                // B, C the pushes are C, B, A and A is visited first, with its whole subtree
                // before B. The page cursor depends on this document order.
                for (auto it = array->rbegin(); it != array->rend(); ++it) {
                    if (const pr::PdfObjectId* child = it->if_reference()) {
                        stack.push_back({*child, entry.node, entry.depth + 1});
                    } else {
                        facts.pdfvt_dpart_leaf_valid = false;
                    }
                }
            }
        } else {
            // Each leaf counts as one document, even when its page range turns out to be unusable.
            ++facts.pdfvt_document_count;
            const auto page_position = [&](const pr::PdfObject* value) -> std::optional<std::size_t> {
                if (value == nullptr || value->if_reference() == nullptr) return std::nullopt;
                const auto found = page_index.find(*value->if_reference());
                if (found == page_index.end()) return std::nullopt;
                return found->second;
            };
            const std::optional<std::size_t> start = page_position(node->get("Start"));
            // A leaf without End covers a single page. An End that is present but does not name a
            // listed page gives no position, rather than falling back to Start.
            const std::optional<std::size_t> end = node->contains("End") ? page_position(node->get("End")) : start;
            if (!start || !end) facts.pdfvt_dpart_leaf_valid = false;
            // A reversed range leaves the leaf flag alone but clears the page range flag, records
            // no pages and does not move the cursor.
            if (start && end && *end >= *start) {
                // Positions are 0-based and published pages 1-based: start 2 and end 4 become
                // pages 3 to 5, and the cursor moves to 5.
                part.first_page = static_cast<std::uint32_t>(*start + 1);
                part.last_page = static_cast<std::uint32_t>(*end + 1);
                // Leaves must follow one another without gap or overlap. After a leaf ending at
                // position 4, the next must start at 5.
                if (*start != cursor) {
                    facts.pdfvt_dpart_page_range_valid = false;
                } else {
                    for (std::size_t p = *start; p <= *end; ++p) {
                        // The link has to hold both ways: each page in the leaf's range must
                        // reference this same leaf in its DPart entry.
                        if (!page_dparts[p] || *page_dparts[p] != entry.node) {
                            facts.pdfvt_dpart_page_range_valid = false;
                            break;
                        }
                    }
                }
                // Moved even after a mismatch, so later leaves are measured from the end of this
                // one.
                cursor = *end + 1;
            } else {
                facts.pdfvt_dpart_page_range_valid = false;
            }
        }
        facts.pdfvt_parts.push_back(std::move(part));
    }

    // Catches pages left over after the last leaf: with 5 pages and leaves for 1-2 and 3-4, the
    // cursor stops at 4.
    if (cursor != page_list.size()) facts.pdfvt_dpart_page_range_valid = false;
    facts.pdfvt_dpart_graph_valid = facts.dpart_root_present && facts.pdfvt_dpart_root_node_valid &&
                                    facts.page_dpart_present && facts.pdfvt_dpart_parent_valid &&
                                    facts.pdfvt_dpart_node_name_list_valid && facts.pdfvt_dpart_leaf_valid &&
                                    facts.pdfvt_dpart_page_range_valid && facts.pdfvt_dpm_valid;
    return facts;
}

namespace {

// Record scope needs the record level found by inspect_pdfvt_parts, while Global and Stream need a
// non-empty GTS_Env string. Names match by exact bytes, and an unlisted name or a value that is
// not a name fails.
bool reuse_scope_valid(const pr::PdfDictionary& dict, const pr::PdfObject& scope, const PdfVtFacts& facts) {
    const pr::PdfName* name = scope.if_name();
    if (name == nullptr) return false;
    const std::string& s = name->bytes;
    if (s == "SingleUse" || s == "Unknown" || s == "File") return true;
    if (s == "Record") return facts.pdfvt_record_level.has_value();
    if (s == "Global" || s == "Stream") return is_nonempty_string_entry(dict.require("GTS_Env"));
    return false;
}

// Only images carry a condition: one of the four rendering intents by name, or ImageMask true.
// Other subtypes pass as they are.
bool encapsulated_valid(const pr::PdfDictionary& dict) {
    const pr::PdfObject* subtype = dict.get("Subtype");
    if (subtype == nullptr || !subtype->is_name("Image")) return true;
    if (const pr::PdfObject* intent = dict.get("Intent")) {
        for (std::string_view wanted : {"Perceptual", "Saturation", "RelativeColorimetric", "AbsoluteColorimetric"}) {
            if (intent->is_name(wanted)) return true;
        }
    }
    const pr::PdfObject* mask = dict.get("ImageMask");
    return mask != nullptr && mask->if_boolean() != nullptr && *mask->if_boolean();
}

}  // namespace

// Expects facts from inspect_pdfvt_parts for the same document, and adds to its counters without
// resetting them.
void check_pdfvt_claim(const pr::PdfDocument& document, PdfVtFacts& facts, std::vector<std::string>& blockers) {
    bool valid = true;
    for (const auto& [id, object] : document.objects) {
        const pr::PdfStream* stream = object.if_stream();
        if (stream == nullptr) continue;
        const pr::PdfDictionary& dict = stream->dict;
        const pr::PdfObject* type = dict.get("Type");
        if (type == nullptr || !type->is_name("XObject")) continue;
        if (const pr::PdfObject* scope = dict.get("GTS_Scope")) {
            // The counts include hints that fail their check, so they tell how many were found,
            // not how many are valid.
            ++facts.pdfvt_reuse_hint_count;
            if (!reuse_scope_valid(dict, *scope, facts)) valid = false;
        }
        const pr::PdfObject* encapsulated = dict.get("GTS_Encapsulated");
        if (encapsulated != nullptr && encapsulated->if_boolean() != nullptr && *encapsulated->if_boolean()) {
            ++facts.pdfvt_encapsulated_xobject_count;
            if (!encapsulated_valid(dict)) valid = false;
        }
    }
    // A file without hints has nothing to fail, so this becomes true with both counts at 0.
    facts.pdfvt_reuse_hints_valid = valid;
    if (!valid) blockers.emplace_back("pdfvt_invalid_reuse_hint");

    const std::vector<std::uint8_t> packet = catalog_metadata_bytes(document).value_or(std::vector<std::uint8_t>{});
    const std::optional<std::string> vt_date = find_quoted_value(packet, "pdfvtid:GTS_PDFVTModDate=");
    const std::optional<std::string> modify_date = find_quoted_value(packet, "xmp:ModifyDate=");
    // The two dates are compared as text, and both must be present: two absent dates are a
    // mismatch, not a match.
    facts.pdfvt_mod_date_matches_xmp = vt_date && modify_date && *vt_date == *modify_date;
    if (!*facts.pdfvt_mod_date_matches_xmp) blockers.emplace_back("pdfvt_mod_date_mismatch");

    // The order here is the order of the published blockers. DPM validity has no code of its own:
    // it only feeds the graph flag, so bad metadata alone shows up as pdfvt_invalid_dpart_graph. A
    // file without a DPartRoot gets all of these codes.
    const std::pair<bool, const char*> flags[] = {
        {facts.dpart_root_present, "pdfvt_missing_dpart_root"},
        {facts.dpart_present, "pdfvt_missing_dpart"},
        {facts.page_dpart_present, "pdfvt_missing_page_dpart"},
        {facts.pdfvt_dpart_root_node_valid, "pdfvt_invalid_dpart_root_node"},
        {facts.pdfvt_dpart_parent_valid, "pdfvt_invalid_dpart_parent"},
        {facts.pdfvt_dpart_node_name_list_valid, "pdfvt_invalid_dpart_node_name_list"},
        {facts.pdfvt_dpart_leaf_valid, "pdfvt_invalid_dpart_leaf"},
        {facts.pdfvt_dpart_page_range_valid, "pdfvt_invalid_dpart_page_range"},
        {facts.pdfvt_dpart_graph_valid, "pdfvt_invalid_dpart_graph"},
    };
    for (const auto& [flag, code] : flags) {
        if (!flag) blockers.emplace_back(code);
    }
}

}  // namespace quirewell::pdf_inspect
