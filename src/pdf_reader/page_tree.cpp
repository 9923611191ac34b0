// The page tree: pages in document order, inherited page attributes and page content.

#include "pdf_reader/pdf_document.h"

#include <unordered_set>

#include "pdf_reader/filters.h"
#include "pdf_reader/limits.h"

namespace quirewell::pdf_reader {

namespace {

struct IdHash {
    std::size_t operator()(PdfObjectId id) const { return std::hash<std::uint64_t>()(std::uint64_t(id.number) << 16 | id.generation); }
};

// The object `id` names, followed through a chain of references: the fetch itself and up to 256 more.
const PdfObject* fetch_through_references(const PdfDocument& document, PdfObjectId id) {
    auto it = document.objects.find(id);
    if (it == document.objects.end()) return nullptr;
    auto resolved = resolve_reference_chain(document.objects, it->second, kMaxReferenceHops);
    return resolved.ok() ? resolved.value() : nullptr;
}

// Depth first in Kids order, with an explicit stack; each node is examined once.
void walk_page_tree(const PdfDocument& document, PdfObjectId root, std::vector<PdfObjectId>& pages) {
    std::unordered_set<PdfObjectId, IdHash> visited;
    std::vector<PdfObjectId> stack{root};
    while (!stack.empty()) {
        const PdfObjectId id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second) continue;
        const PdfObject* node = fetch_through_references(document, id);
        if (node == nullptr) continue;
        const PdfDictionary* dict = node->if_dictionary_or_stream_dict();
        if (dict == nullptr) continue;
        const PdfObject* type = dict->get("Type");
        if (type != nullptr && type->is_name("Page")) {
            pages.push_back(id);
            continue;
        }
        const PdfObject* kids_value = dict->get("Kids");
        const PdfArray* kids = kids_value ? kids_value->if_array() : nullptr;
        if (kids == nullptr) continue;
        for (auto kid = kids->rbegin(); kid != kids->rend(); ++kid)
            if (const PdfObjectId* ref = kid->if_reference()) stack.push_back(*ref);
    }
}

std::optional<PdfObjectId> pages_root(const PdfDocument& document) {
    const PdfObject* root = document.trailer.get("Root");
    if (root == nullptr || !root->is(PdfKind::Reference)) return std::nullopt;
    const PdfObject* catalog = fetch_through_references(document, *root->if_reference());
    if (catalog == nullptr) return std::nullopt;
    const PdfDictionary* dict = catalog->if_dictionary();
    if (dict == nullptr) return std::nullopt;
    const PdfObject* pages = dict->get("Pages");
    if (pages == nullptr || !pages->is(PdfKind::Reference)) return std::nullopt;
    return *pages->if_reference();
}

void append_line_feed_if_needed(std::vector<std::uint8_t>& out) {
    if (out.empty() || out.back() != '\n') out.push_back('\n');
}

}  // namespace

std::map<std::uint32_t, PdfObjectId> PdfDocument::page_ids() const {
    std::vector<PdfObjectId> pages;
    if (const auto root = pages_root(*this)) walk_page_tree(*this, *root, pages);
    if (pages.empty()) {
        for (const auto& [id, object] : objects) {
            const PdfDictionary* dict = object.if_dictionary_or_stream_dict();
            if (dict == nullptr) continue;
            const PdfObject* type = dict->get("Type");
            if (type != nullptr && type->is_name("Page")) pages.push_back(id);
        }
    }
    std::map<std::uint32_t, PdfObjectId> numbered;
    std::uint32_t number = 0;
    for (const PdfObjectId id : pages) numbered.emplace(++number, id);
    return numbered;
}

PdfResult<std::map<std::uint32_t, PdfObjectId>> PdfDocument::readable_page_ids() const {
    auto pages = page_ids();
    if (!pages.empty()) return pages;
    // No page: a success only when the catalog's page tree is there and says so (an empty Kids array).
    if (const auto root = pages_root(*this)) {
        const PdfObject* node = fetch_through_references(*this, *root);
        const PdfDictionary* dict = node != nullptr ? node->if_dictionary() : nullptr;
        const PdfObject* kids = dict != nullptr ? dict->get("Kids") : nullptr;
        if (kids != nullptr && kids->if_array() != nullptr && kids->if_array()->empty()) return pages;
    }
    return PdfError::parse("no readable page in the PDF page tree");
}

PdfResult<const PdfObject*> page_inherited_attribute(const PdfDocument& document, PdfObjectId page,
                                                     std::string_view key) {
    std::unordered_set<PdfObjectId, IdHash> visited;
    PdfObjectId node = page;
    std::uint32_t steps = 0;
    while (true) {
        if (!visited.insert(node).second) return PdfError::parse("cycle in PDF page tree");
        auto object = document.object(node);
        if (!object.ok()) return std::move(object).error();
        auto dict = object.value()->as_dictionary();
        if (!dict.ok()) return std::move(dict).error();
        if (const PdfObject* value = dict.value()->get(key)) return value;
        auto parent = dict.value()->require("Parent");
        if (!parent.ok()) return std::move(parent).error();
        auto parent_id = parent.value()->as_reference();
        if (!parent_id.ok()) return std::move(parent_id).error();
        if (steps == kMaxPageTreeAncestors) return PdfError::parse("PDF page-tree inheritance limit exceeded");
        ++steps;
        node = parent_id.value();
    }
}

PdfResult<const PdfObject*> page_media_box(const PdfDocument& document, PdfObjectId page) {
    return page_inherited_attribute(document, page, "MediaBox");
}

PdfResult<const PdfObject*> page_resources_dict(const PdfDocument& document, PdfObjectId page) {
    return page_inherited_attribute(document, page, "Resources");
}

PdfResult<std::vector<std::uint8_t>> PdfDocument::page_content(PdfObjectId page) const {
    // The streams of an encrypted file are ciphertext: decoding them as they are would report garbage as a
    // broken filter. Loading such a file still works (its objects and page tree are in the clear).
    if (trailer.get("Encrypt") != nullptr) return PdfError::stream(std::string(kEncryptedContent));
    auto object = this->object(page);
    if (!object.ok()) return std::move(object).error();
    auto dict = object.value()->as_dictionary();
    if (!dict.ok()) return std::move(dict).error();
    std::vector<std::uint8_t> out;
    const PdfObject* contents = dict.value()->get("Contents");
    if (contents == nullptr) return out;
    auto collected = collect_content_streams(*this, *contents, out, 0);
    if (!collected.ok()) return std::move(collected).error();
    return out;
}

PdfResult<void> collect_content_streams(const PdfDocument& document, const PdfObject& object,
                                        std::vector<std::uint8_t>& out, std::uint32_t depth) {
    // An explicit stack of (value, depth); arrays push their elements in reverse so they come out in order.
    std::vector<std::pair<const PdfObject*, std::uint32_t>> stack{{&object, depth}};
    auto limit = [] { return PdfError::parse("content reference nesting limit exceeded"); };
    // A Contents array may name one stream many times: each is decoded once, and the joined content is capped
    // like one filter stage, so a small file cannot make the page's content grow without bound.
    std::map<const PdfStream*, std::vector<std::uint8_t>> decoded;
    const std::size_t repeat_budget_total =
        kRepeatedContentBytesPerFileByte * document.source_size + kRepeatedContentBytesExtra;
    std::size_t repeat_budget = repeat_budget_total;
    while (!stack.empty()) {
        auto [current, d] = stack.back();
        stack.pop_back();
        if (d > kMaxContentNesting) return limit();
        while (const PdfObjectId* ref = current->if_reference()) {
            auto target = document.object(*ref);
            if (!target.ok()) return std::move(target).error();
            if (d == kMaxContentNesting) return limit();
            ++d;
            current = target.value();
        }
        if (const PdfArray* array = current->if_array()) {
            for (auto it = array->rbegin(); it != array->rend(); ++it) stack.emplace_back(&*it, d + 1);
        } else if (const PdfStream* stream = current->if_stream()) {
            auto cached = decoded.find(stream);
            if (cached == decoded.end()) {
                auto bytes = decode_stream_filters(*stream);
                if (!bytes.ok()) return std::move(bytes).error();
                cached = decoded.emplace(stream, std::move(bytes).value()).first;
            } else {
                // A repeat adds no new data to the file, only work for whoever reads the page.
                if (cached->second.size() > repeat_budget)
                    return PdfError::stream("page content repeats its streams beyond " +
                                            std::to_string(repeat_budget_total) + " bytes");
                repeat_budget -= cached->second.size();
            }
            const std::vector<std::uint8_t>& bytes = cached->second;
            if (out.size() + bytes.size() + 2 > kMaxPageContent)
                return PdfError::stream("decoded stream exceeds safety limit");
            if (!out.empty() && out.back() != '\n') out.push_back('\n');
            out.insert(out.end(), bytes.begin(), bytes.end());
            append_line_feed_if_needed(out);
        } else {
            return PdfError::not_a(not_a::kContentStream);
        }
    }
    return {};
}

}  // namespace quirewell::pdf_reader
