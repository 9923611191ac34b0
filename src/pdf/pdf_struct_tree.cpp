/*
 * Turns the flat list of recorded structure elements into the linked objects of a tagged PDF. The
 * full run joins pieces of one element, has the table index built, reorders the list depth first
 * while repairing loose list parts and captions, and then writes the objects. Elements name their
 * parent by its index in the current list, so a step that drops, adds or moves elements must
 * rewrite those indices. Object numbers are reserved before the tree is written, which lets
 * objects refer to ones that come later. A failed write ends the run with its error.
 */
#include "pdf/pdf_struct_tree.h"

#include <algorithm>
#include <tuple>

#include "core/json_text.h"
#include "pdf/limits.h"
#include "pdf/pdf_metadata.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {

using pdf_table::MarkedContentPiece;

namespace {

// Works by mutual recursion: `place` arranges one row of siblings, `emit` appends one element and
// places its children. `in` and `children` use input indices, while `out` and the parents stored
// in it use output indices. `in` is a reference, so the source list must outlive the orderer.
struct Orderer {
    const std::vector<StructElement>& in;
    std::vector<std::vector<std::uint32_t>> children;
    std::vector<StructElement> out;

    void place(std::span<const std::uint32_t> siblings, std::optional<std::uint32_t> parent, std::string_view parent_role) {
        std::size_t i = 0;
        while (i < siblings.size()) {
            const StructElement& first = in[siblings[i]];
            const bool list_part = first.role == "Lbl" || first.role == "LBody";
            // Labels and bodies directly under an LI are already where they belong and pass as
            // ordinary elements; elsewhere they fall to the wrapping below.
            if (!list_part || parent_role == "LI") {
                // A table's captions are recorded beside it (its wrapper box paints them above and below the
                // grid); in the tree they belong to the Table, above ones as its first children and below ones
                // as its last.
                std::size_t table = i;
                while (table < siblings.size() && in[siblings[table]].role == "Caption") ++table;
                // For Caption, Table, Caption starting at 0, `table` is 1 and `after` becomes 3,
                // so sibling 0 leads and sibling 2 trails. Captions that meet no Table are emitted
                // one by one under the same parent.
                if (table < siblings.size() && in[siblings[table]].role == "Table") {
                    std::size_t after = table + 1;
                    while (after < siblings.size() && in[siblings[after]].role == "Caption") ++after;
                    emit(siblings[table], parent, parent_role, siblings.subspan(i, table - i),
                         siblings.subspan(table + 1, after - table - 1));
                    i = after;
                    continue;
                }
                emit(siblings[i], parent, parent_role);
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < siblings.size() && (in[siblings[end]].role == "Lbl" || in[siblings[end]].role == "LBody")) ++end;
            // Under an existing L the items join that list; under other parents one new L takes
            // the whole run.
            std::optional<std::uint32_t> list = parent;
            if (parent_role != "L") {
                StructElement l;
                l.role = "L";
                l.parent = parent;
                l.page_index = first.page_index;
                list = std::uint32_t(out.size());
                out.push_back(std::move(l));
            }
            std::size_t item_start = i;
            while (item_start < end) {
                std::size_t item_end = item_start + 1;
                bool seen_body = in[siblings[item_start]].role == "LBody";
                // A label opens a new item only once the current one has a body: Lbl, LBody, Lbl,
                // LBody gives two items, while Lbl, Lbl, LBody stays one, and so does LBody,
                // LBody.
                while (item_end < end && !(seen_body && in[siblings[item_end]].role == "Lbl")) {
                    seen_body = seen_body || in[siblings[item_end]].role == "LBody";
                    ++item_end;
                }
                StructElement li;
                li.role = "LI";
                li.parent = list;
                // The wrapper has no content of its own, so it borrows the page of its first part;
                // the tree writer needs a valid page for /Pg.
                li.page_index = in[siblings[item_start]].page_index;
                const std::uint32_t li_index = std::uint32_t(out.size());
                out.push_back(std::move(li));
                for (std::size_t k = item_start; k < item_end; ++k) emit(siblings[k], li_index, "LI");
                item_start = item_end;
            }
            i = end;
        }
    }

    // Appends the element before its descendants, which gives the depth-first order. Leading
    // captions come ahead of the element's own children and trailing ones after them, each with
    // the element as parent.
    void emit(std::uint32_t index, std::optional<std::uint32_t> parent, std::string_view parent_role,
              std::span<const std::uint32_t> leading = {}, std::span<const std::uint32_t> trailing = {}) {
        StructElement copy = in[index];
        copy.parent = parent;
        // A caption's box and the paragraph of its text both record "Caption": the inner one is the caption's
        // paragraph.
        if (copy.role == "Caption" && parent_role == "Caption") copy.role = "P";
        const std::uint32_t placed = std::uint32_t(out.size());
        // A separate string, because `copy` is moved from next and the recursion may reallocate
        // `out`, which would invalidate a view into the stored element.
        const std::string role = copy.role;
        out.push_back(std::move(copy));
        for (std::uint32_t caption : leading) emit(caption, placed, role);
        place(children[index], placed, role);
        for (std::uint32_t caption : trailing) emit(caption, placed, role);
    }
};

}  // namespace

std::vector<StructElement> join_element_pieces(std::vector<StructElement> elements) {
    // A zero `piece_source` marks an element without a piece key, so a list of such elements needs
    // no merge.
    if (std::none_of(elements.begin(), elements.end(), [](const StructElement& e) { return e.piece_source != 0; })) {
        return elements;
    }
    using Key = std::tuple<std::uint32_t, std::uintptr_t, std::uint32_t>;
    return pdf_table::merge_struct_elements<Key>(
        std::move(elements),
        [](const StructElement& e) -> std::optional<Key> {
            if (e.piece_source == 0) return std::nullopt;
            // The document start is part of the key, so equal source and position values in two
            // documents do not join.
            return Key{e.document_start, e.piece_source, e.piece_position};
        },
        // A later piece: its marked content joins the first piece's, its children become the first piece's
        // children (each piece's parent is the same element's piece, or a copy of it).
        [](StructElement& joined, const StructElement& e) {
            // The joined element keeps its own `mcid` even when that is empty, so its first marked
            // content may sit in `more_content`; the tree writer allows for this when it picks the
            // page.
            if (e.mcid) {
                joined.more_content.push_back(MarkedContentPiece{*e.mcid, e.page_index, e.form_object,
                                                                 e.form_struct_parents});
            }
        });
}

std::vector<StructElement> order_struct_elements(std::vector<StructElement> elements) {
    Orderer orderer{elements, std::vector<std::vector<std::uint32_t>>(elements.size()), {}};
    std::vector<std::uint32_t> roots;
    for (std::uint32_t i = 0; i < elements.size(); ++i) {
        // An element that names itself as parent also becomes a root, as otherwise it would hang
        // under itself and never be reached. Filling in index order keeps siblings in recorded
        // order.
        if (elements[i].parent && *elements[i].parent < elements.size() && *elements[i].parent != i) {
            orderer.children[*elements[i].parent].push_back(i);
        } else {
            roots.push_back(i);
        }
    }
    orderer.out.reserve(elements.size());
    // The depth follows the tag nesting of the recorded content, which the emitter bounds by the commands of one page.
    orderer.place(roots, std::nullopt, "");
    // `out` is a member, so a plain return would copy it.
    return std::move(orderer.out);
}

// Collects the entries first and wraps them at the end, so a cell without any gets no /A. A TD
// with a column span of 2 gives `/A << /O /Table /ColSpan 2 >>`, with a leading space so the
// caller can append it directly.
std::optional<std::string> write_struct_attributes(const StructElement& e) {
    if (e.role != "TH" && e.role != "TD") return std::nullopt;
    std::string parts;
    if (e.role == "TH" && e.scope && (*e.scope == "Row" || *e.scope == "Column" || *e.scope == "Both")) {
        parts += " /Scope /" + *e.scope;
    }
    // A span of 1 is the PDF default and is left out.
    if (e.column_span && *e.column_span > 1) parts += " /ColSpan " + std::to_string(*e.column_span);
    if (e.row_span && *e.row_span > 1) parts += " /RowSpan " + std::to_string(*e.row_span);
    if (e.table_semantics && e.table_semantics->header_cells) {
        std::string headers;
        for (std::uint64_t cell : *e.table_semantics->header_cells) {
            if (!headers.empty()) headers += ' ';
            headers += "(" + pdf_table::header_cell_id(e.document_start, e.table_semantics->table_key, cell) + ")";
        }
        parts += " /Headers [" + headers + "]";
    }
    if (parts.empty()) return std::nullopt;
    return " /A << /O /Table" + parts + " >>";
}

// Writes the leaves, then levels of kids above them until one node is left, which takes the `root`
// number. The map yields its keys in byte order, as lookup in a name tree needs. With 64 per node,
// 5000 entries give 79 leaves, 2 nodes above them and the root. An empty map writes nothing, so
// the caller must not refer to `root` then.
core::Result<void> write_name_tree(PdfWriter& writer, ObjectId root, const std::map<std::string, ObjectId>& entries) {
    struct Node {
        std::string first, last;
        ObjectId id;
    };
    if (entries.empty()) return {};
    std::vector<std::pair<std::string, ObjectId>> items(entries.begin(), entries.end());
    std::vector<Node> level;
    const bool single_leaf = items.size() <= kNameTreeNodeSize;
    for (std::size_t start = 0; start < items.size(); start += kNameTreeNodeSize) {
        const std::size_t end = std::min(items.size(), start + kNameTreeNodeSize);
        const ObjectId id = single_leaf ? root : writer.alloc_object_id();
        std::string names;
        for (std::size_t i = start; i < end; ++i) {
            if (!names.empty()) names += ' ';
            names += "(" + items[i].first + ") " + std::to_string(items[i].second) + " 0 R";
        }
        std::string text = "<< /Names [" + names + "]";
        // /Limits holds the least and greatest key below a node and belongs on nodes other than
        // the root.
        if (!single_leaf) text += " /Limits [(" + items[start].first + ") (" + items[end - 1].first + ")]";
        QW_TRY(writer.write_object(id, text + " >>"));
        level.push_back({items[start].first, items[end - 1].first, id});
    }
    while (level.size() > 1) {
        std::vector<Node> next;
        // Once the level fits in one node, this pass writes just that node, so `next` has size 1
        // and the loop ends.
        const bool is_root = level.size() <= kNameTreeNodeSize;
        for (std::size_t start = 0; start < level.size(); start += kNameTreeNodeSize) {
            const std::size_t end = std::min(level.size(), start + kNameTreeNodeSize);
            const ObjectId id = is_root ? root : writer.alloc_object_id();
            std::string kids;
            for (std::size_t i = start; i < end; ++i) {
                if (!kids.empty()) kids += ' ';
                kids += std::to_string(level[i].id) + " 0 R";
            }
            std::string text = "<< /Kids [" + kids + "]";
            if (!is_root) text += " /Limits [(" + level[start].first + ") (" + level[end - 1].last + ")]";
            QW_TRY(writer.write_object(id, text + " >>"));
            next.push_back({level[start].first, level[end - 1].last, id});
        }
        level = std::move(next);
    }
    return {};
}

// Takes the list as final: parents are indices into `elements`, and siblings keep list order. The
// pass that writes the element objects also collects which element owns each marked-content id,
// and the parent tree is written from that afterwards.
core::Result<ObjectId> write_structure_tree(PdfWriter& writer, const std::vector<StructElement>& elements) {
    const PdfProfile profile = writer.options.pdf_profile;
    const bool ns = profile == PdfProfile::Pdfua2 || profile == PdfProfile::Wtpdf1r || profile == PdfProfile::Wtpdf1a;
    const std::uint32_t n = std::uint32_t(elements.size());
    // Every tagged profile gets one Document element over the top-level elements: readers expect the root's one
    // kid to be a grouping element, and warn once per heading or paragraph hung from the root directly. Only the
    // namespace profiles write the namespace dictionary after it.
    const ObjectId first = writer.alloc_object_ids(n + (ns ? 4 : 3));
    // Element `i` is object `first + i`, with the shared objects behind the block: for 10 elements
    // and `first` 20, the parent tree is 30, the root 31, the document 32 and the namespace 33.
    // That last number is allocated just for the namespace profiles and must stay unused in
    // others.
    const ObjectId parent_tree = first + n, root = first + n + 1, document = first + n + 2, namespace_id = first + n + 3;
    std::map<std::string, ObjectId> ids;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (elements[i].id) ids.emplace(*elements[i].id, first + i);
    }
    const ObjectId id_tree = ids.empty() ? 0 : writer.alloc_object_id();
    std::vector<std::vector<ObjectId>> children(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (elements[i].parent && *elements[i].parent < n) children[*elements[i].parent].push_back(first + i);
    }
    std::vector<std::vector<std::optional<ObjectId>>> mcids(writer.page_ids.size());
    // The marked content of tagged forms, by their /StructParents key (above every page index).
    std::map<std::uint32_t, std::vector<std::optional<ObjectId>>> form_mcids;
    std::vector<ObjectId> roots;
    for (std::uint32_t i = 0; i < n; ++i) {
        const StructElement& e = elements[i];
        if (e.page_index >= writer.page_ids.size()) continue;
        const bool is_root = !(e.parent && *e.parent < n);
        const ObjectId parent = is_root ? document : first + *e.parent;
        // The element's page: its own, or for an element whose content lies on several pages (joined pieces of a
        // sliced surface) the page of its first marked content. Content on another page, or in a form, is a
        // marked-content reference naming its page.
        std::uint32_t page = e.page_index;
        if (!e.mcid && !e.more_content.empty() && e.more_content.front().page_index < writer.page_ids.size()) {
            page = e.more_content.front().page_index;
        }
        std::vector<std::string> kids;
        // Depends on the choice of `page` above: a bare MCID is read against the element's /Pg, so
        // it is right just for content on that page outside a form.
        auto add_content = [&](std::uint32_t mcid, std::uint32_t on_page, const std::optional<std::uint32_t>& form) {
            if (form) {
                // Content inside a form XObject: a marked-content reference names the form's stream.
                kids.push_back("<< /Type /MCR /Pg " + std::to_string(writer.page_ids[on_page]) + " 0 R /Stm " +
                               std::to_string(*form) + " 0 R /MCID " + std::to_string(mcid) + " >>");
            } else if (on_page == page) {
                kids.push_back(std::to_string(mcid));
            } else {
                kids.push_back("<< /Type /MCR /Pg " + std::to_string(writer.page_ids[on_page]) + " 0 R /MCID " +
                               std::to_string(mcid) + " >>");
            }
        };
        if (e.mcid) add_content(*e.mcid, e.page_index, e.form_object);
        for (const MarkedContentPiece& piece : e.more_content) {
            if (piece.page_index < writer.page_ids.size()) add_content(piece.mcid, piece.page_index, piece.form_object);
        }
        for (ObjectId child : children[i]) kids.push_back(std::to_string(child) + " 0 R");
        std::string k;
        // A single kid needs no array in /K. MCID 3 with child object 41 gives `[3 41 0 R]`; the
        // bracket opens with the first kid, while `k` is still empty.
        if (kids.empty()) {
            k = "[]";
        } else if (kids.size() == 1) {
            k = kids[0];
        } else {
            for (const std::string& kid : kids) k += (k.empty() ? "[" : " ") + kid;
            k += "]";
        }
        // `escape_pdf_name` turns an empty role into Span, so /S is not left without a name.
        std::string text = "<< /Type /StructElem /S /" + escape_pdf_name(e.role) + " /P " + std::to_string(parent) +
                           " 0 R /Pg " + std::to_string(writer.page_ids[page]) + " 0 R /K " + k;
        if (e.alt) text += " /Alt " + encode_pdf_text_string(*e.alt);
        if (e.actual_text) text += " /ActualText " + encode_pdf_text_string(*e.actual_text);
        if (auto attributes = write_struct_attributes(e)) text += *attributes;
        if (e.id) text += " /ID (" + *e.id + ")";
        text += " >>";
        QW_TRY(writer.write_object(first + i, text));
        if (is_root) roots.push_back(first + i);
        // The reverse link for the parent tree: a slot's position is the MCID, its value the
        // owning element. The list grows on demand, so MCIDs 0 and 2 leave slot 1 empty, written
        // later as null to keep the positions right.
        auto add_slot = [&](std::uint32_t mcid, std::uint32_t on_page, bool in_form, std::uint32_t form_key) {
            auto& slots = in_form ? form_mcids[form_key] : mcids[on_page];
            if (slots.size() <= mcid) slots.resize(std::size_t(mcid) + 1);
            slots[mcid] = first + i;
        };
        if (e.mcid) add_slot(*e.mcid, e.page_index, e.form_object.has_value(), e.form_struct_parents);
        for (const MarkedContentPiece& piece : e.more_content) {
            if (piece.page_index < writer.page_ids.size()) {
                add_slot(piece.mcid, piece.page_index, piece.form_object.has_value(), piece.form_struct_parents);
            }
        }
    }
    std::string nums;
    auto add_entry = [&nums](std::uint32_t key, const std::vector<std::optional<ObjectId>>& slots) {
        if (!nums.empty()) nums += ' ';
        nums += std::to_string(key) + " [";
        for (std::size_t m = 0; m < slots.size(); ++m) {
            if (m > 0) nums += ' ';
            nums += slots[m] ? std::to_string(*slots[m]) + " 0 R" : "null";
        }
        nums += "]";
    };
    // Keys of a number tree must ascend: pages go first by index, then the map gives the form keys
    // in order. A page without tagged content still gets an empty array.
    for (std::size_t page = 0; page < mcids.size(); ++page) add_entry(std::uint32_t(page), mcids[page]);
    for (const auto& [key, slots] : form_mcids) add_entry(key, slots);
    QW_TRY(writer.write_object(parent_tree, "<< /Nums [" + nums + "] >>"));
    std::string root_kids;
    if (ns) {
        QW_TRY(writer.write_object(namespace_id, "<< /Type /Namespace /NS (" + std::string(kPdf2StructNamespace) + ") >>"));
        QW_TRY(writer.write_object(document, "<< /Type /StructElem /S /Document /P " + std::to_string(root) + " 0 R /NS " +
                                                 std::to_string(namespace_id) + " 0 R /K [" + format_refs(roots) + "] >>"));
    } else {
        QW_TRY(writer.write_object(document, "<< /Type /StructElem /S /Document /P " + std::to_string(root) + " 0 R /K [" +
                                                 format_refs(roots) + "] >>"));
    }
    root_kids = "[" + std::to_string(document) + " 0 R]";
    std::string id_text;
    if (!ids.empty()) {
        QW_TRY(write_name_tree(writer, id_tree, ids));
        id_text = " /IDTree " + std::to_string(id_tree) + " 0 R";
    }
    // The root's number was reserved at the start, so the Document could already name it as /P.
    QW_TRY(writer.write_object(root, "<< /Type /StructTreeRoot /K " + root_kids + " /ParentTree " +
                                         std::to_string(parent_tree) + " 0 R" + id_text + " >>"));
    return root;
}

core::Result<ObjectId> write_tagged_structure(PdfWriter& writer) {
    std::vector<StructElement> recorded = std::move(writer.struct_elements);
    writer.struct_elements.clear();
    // Joining comes first, so the table index is built over whole elements instead of pieces.
    // Ordering comes last, since it sets the parent indices that the tree writer reads.
    const std::vector<StructElement> ordered =
        order_struct_elements(pdf_table::build_pdf_table_index(join_element_pieces(std::move(recorded))));
    if (writer.logs.debug) {
        for (const StructElement& e : ordered) {
            if (!e.table_semantics) continue;
            // Each issue becomes one JSON line, in tree order, with a null cell when the element
            // has no cell key. Issues do not stop the write.
            for (const std::string& code : e.table_semantics->header_issues) {
                std::string line = "{\"type\":\"pdf.table_header_issue\",\"document\":" + std::to_string(e.document_start) +
                                   ",\"table\":" + std::to_string(e.table_semantics->table_key) + ",\"cell\":" +
                                   (e.table_semantics->cell_key ? std::to_string(*e.table_semantics->cell_key) : "null") +
                                   ",\"code\":\"" + core::json_escape(code) + "\"}";
                writer.logs.debug->write_line(line);
            }
        }
    }
    return write_structure_tree(writer, ordered);
}

}  // namespace quirewell::pdf
