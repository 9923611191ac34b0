#include "finalize/stamp.h"

#include <cmath>
#include <map>
#include <set>


namespace quirewell::finalize {

namespace {

// The page's own dictionary in the object map, or the reader's error as a compose error.
FinalizeResult<pr::PdfDictionary*> page_dictionary(pr::PdfDocument& document, pr::PdfObjectId page) {
    auto it = document.objects.find(page);
    if (it == document.objects.end()) return pdf_compose_error(pr::PdfError::missing(page));
    pr::PdfDictionary* dict = it->second.if_dictionary();
    if (dict == nullptr) return pdf_compose_error(pr::PdfError::not_a(pr::not_a::kDictionary));
    return dict;
}

// The page's resources as an editable dictionary: its own or inherited one, or the dictionary that one names.
pr::PdfDictionary copied_resources(const pr::PdfDocument& document, pr::PdfObjectId page) {
    auto resources = pr::page_resources_dict(document, page);
    if (!resources.ok()) return {};
    const pr::PdfObject& value = *resources.value();
    if (const pr::PdfDictionary* dict = value.if_dictionary()) return *dict;
    if (const pr::PdfObjectId* ref = value.if_reference()) {
        auto it = document.objects.find(*ref);
        if (it != document.objects.end() && it->second.if_dictionary() != nullptr) return *it->second.if_dictionary();
    }
    return {};
}

pr::PdfDictionary copied_xobjects(const pr::PdfDocument& document, const pr::PdfDictionary& resources) {
    const pr::PdfObject* value = resources.get("XObject");
    if (value == nullptr) return {};
    if (const pr::PdfDictionary* dict = value->if_dictionary()) return *dict;
    if (const pr::PdfObjectId* ref = value->if_reference()) {
        auto it = document.objects.find(*ref);
        if (it != document.objects.end() && it->second.if_dictionary() != nullptr) return *it->second.if_dictionary();
    }
    return {};
}

std::uint32_t add_content_stream(pr::PdfDocument& document, std::string_view text) {
    pr::PdfStream stream;
    stream.data.assign(text.begin(), text.end());
    return document.add_object(pr::PdfObject(std::move(stream)));
}

// The page's Contents as a list of elements: an array's own elements (also behind a reference), else the one value.
pr::PdfArray contents_elements(const pr::PdfDocument& document, const pr::PdfObject& contents) {
    if (const pr::PdfArray* array = contents.if_array()) return *array;
    if (contents.if_reference() != nullptr) {
        auto resolved = document.resolve(contents);
        if (resolved.ok() && resolved.value()->if_array() != nullptr) return *resolved.value()->if_array();
    }
    return pr::PdfArray{contents};
}

}  // namespace

FinalizeResult<std::vector<PagePair>> default_page_pairs(std::uint32_t template_pages, std::uint32_t overlay_pages) {
    if (template_pages != overlay_pages) {
        return FinalizeError{"template/overlay page count mismatch without explicit page map (template=" +
                             std::to_string(template_pages) + ", overlay=" + std::to_string(overlay_pages) + ")"};
    }
    std::vector<PagePair> pairs;
    pairs.reserve(template_pages);
    for (std::uint32_t i = 0; i < template_pages; ++i) pairs.push_back({i, i});
    return pairs;
}

FinalizeResult<std::uint32_t> stamp_pdf_pages(const std::string& template_path, const std::string& overlay_path,
                                              const std::string& output_path,
                                              const std::optional<std::vector<PagePair>>& page_map, float dx,
                                              float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return FinalizeError{"dx and dy must be finite numbers"};
    QW_TRY_ASSIGN(const pdf_inspect::PdfFacts template_facts, load_finalize_input(template_path, "template"));
    QW_TRY_ASSIGN(const pdf_inspect::PdfFacts overlay_facts, load_finalize_input(overlay_path, "overlay"));
    QW_TRY_ASSIGN(pr::PdfDocument document, load_finalize_document(template_path));
    QW_TRY_ASSIGN(pr::PdfDocument overlay, load_finalize_document(overlay_path));

    const std::map<std::uint32_t, pr::PdfObjectId> template_pages = document.page_ids();
    std::vector<PagePair> pairs;
    if (page_map) {
        pairs = *page_map;
    } else {
        QW_TRY_ASSIGN(pairs, default_page_pairs(template_facts.page_count, overlay_facts.page_count));
    }
    // The overlay's objects take numbers above every template number before the pages are counted.
    overlay.renumber_objects(document.max_object_number + 1);
    const std::map<std::uint32_t, pr::PdfObjectId> overlay_pages = overlay.page_ids();
    // The ranges are checked against the documents being edited, which the admission counted the same way.
    const auto template_count = std::uint32_t(template_pages.size());
    const auto overlay_count = std::uint32_t(overlay_pages.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].template_index >= template_count) {
            return FinalizeError{"page_map item " + std::to_string(i) + " template index out of range: " +
                                 std::to_string(pairs[i].template_index) + " (allowed 0.." +
                                 std::to_string(std::int64_t(template_count) - 1) + ")"};
        }
        if (pairs[i].overlay_index >= overlay_count) {
            return FinalizeError{"page_map item " + std::to_string(i) + " overlay index out of range: " +
                                 std::to_string(pairs[i].overlay_index) + " (allowed 0.." +
                                 std::to_string(std::int64_t(overlay_count) - 1) + ")"};
        }
    }

    document.max_object_number = std::max(document.max_object_number, overlay.max_object_number);
    for (auto& [id, object] : overlay.objects) document.objects.insert_or_assign(id, std::move(object));
    overlay.objects.clear();

    // Pages whose own content has been wrapped in q … Q already; later overlays only append their drawing.
    std::set<pr::PdfObjectId> wrapped;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string form_name = "QW_OVL_" + std::to_string(i + 1);
        const pr::PdfObjectId t = template_pages.at(pairs[i].template_index + 1);
        const pr::PdfObjectId o = overlay_pages.at(pairs[i].overlay_index + 1);

        auto content = document.page_content(o);
        if (!content.ok()) return pdf_compose_error(content.error());
        const std::uint32_t form = document.add_object(
            page_form(page_crop_box(document, o), page_form_resources(document, o), std::move(content).value()));

        pr::PdfDictionary resources = copied_resources(document, t);
        pr::PdfDictionary xobjects = copied_xobjects(document, resources);
        xobjects.set_reference(form_name, form);
        resources.set_dictionary("XObject", std::move(xobjects));
        {
            QW_TRY_ASSIGN(pr::PdfDictionary * page, page_dictionary(document, t));
            page->set_dictionary("Resources", std::move(resources));
        }

        const std::uint32_t drawing = add_content_stream(document, draw_form_text(form_name, dx, dy));
        // The page's own content may end with a changed matrix, a clip or an unbalanced q; wrapping it the first
        // time keeps the overlay in the page's default space.
        std::optional<pr::PdfObject> old_contents;
        {
            QW_TRY_ASSIGN(pr::PdfDictionary * page, page_dictionary(document, t));
            if (const pr::PdfObject* value = page->get("Contents"); value != nullptr && !value->is_null()) {
                old_contents = *value;
            }
        }
        pr::PdfObject contents;
        if (!old_contents) {
            contents = pr::PdfObject::reference(drawing);
        } else if (wrapped.contains(t)) {
            pr::PdfArray list = contents_elements(document, *old_contents);
            list.push_back(pr::PdfObject::reference(drawing));
            contents = pr::PdfObject(std::move(list));
        } else {
            pr::PdfArray list{pr::PdfObject::reference(add_content_stream(document, "q\n"))};
            for (pr::PdfObject& element : contents_elements(document, *old_contents)) list.push_back(std::move(element));
            list.push_back(pr::PdfObject::reference(add_content_stream(document, "Q\n")));
            list.push_back(pr::PdfObject::reference(drawing));
            contents = pr::PdfObject(std::move(list));
        }
        wrapped.insert(t);
        QW_TRY_ASSIGN(pr::PdfDictionary * page, page_dictionary(document, t));
        page->set("Contents", std::move(contents));
    }

    QW_TRY(finish_and_save(document, output_path));
    return std::uint32_t(pairs.size());
}

}  // namespace quirewell::finalize
