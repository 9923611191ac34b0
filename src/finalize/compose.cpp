#include "finalize/compose.h"

#include <cmath>

#include "core/text.h"

namespace quirewell::finalize {

namespace {

std::string range_message(std::size_t item, std::string_view what, std::uint64_t value, std::size_t count) {
    return "plan item " + std::to_string(item) + " " + std::string(what) + " out of range: " + std::to_string(value) +
           " (allowed 0.." + std::to_string(std::int64_t(count) - 1) + ")";
}

std::string mismatch_message(const std::string& id, std::uint32_t expected, std::size_t found) {
    return "template page count mismatch for template_id=" + id + ": expected " + std::to_string(expected) +
           " found " + std::to_string(found);
}

std::uint32_t add_drawing_stream(pr::PdfDocument& document, std::size_t k, float dx, float dy) {
    const std::string n = std::to_string(k);
    const std::string text = draw_form_text("QW_TPL_" + n, 0.0f, 0.0f) + draw_form_text("QW_OVL_" + n, dx, dy);
    pr::PdfStream stream;
    stream.data.assign(text.begin(), text.end());
    return document.add_object(pr::PdfObject(std::move(stream)));
}

}  // namespace

FinalizeResult<TemplateCatalog> index_template_catalog(const std::vector<std::pair<std::string, std::string>>& pairs) {
    TemplateCatalog catalog;
    for (const auto& [given_id, given_path] : pairs) {
        const std::string id(core::trim_unicode_white_space(given_id));
        if (id.empty()) return FinalizeError{"template_id cannot be empty"};
        TemplateFile entry{std::string(core::trim_unicode_white_space(given_path)), std::nullopt};
        if (!catalog.entries.emplace(id, std::move(entry)).second) {
            return FinalizeError{"duplicate template_id in catalog: " + id};
        }
    }
    return catalog;
}

std::vector<pr::PdfObjectId> import_pdf_document(pr::PdfDocument& target, pr::PdfDocument& source) {
    source.renumber_objects(target.max_object_number + 1);
    std::vector<pr::PdfObjectId> pages;
    for (const auto& [number, id] : source.page_ids()) pages.push_back(id);
    target.max_object_number = std::max(target.max_object_number, source.max_object_number);
    for (auto& [id, object] : source.objects) target.objects.insert_or_assign(id, std::move(object));
    source.objects.clear();
    return pages;
}

FinalizeResult<std::uint32_t> compose_pdf_pages(const TemplateCatalog& catalog, const std::string& overlay_path,
                                                const std::string& output_path,
                                                const std::vector<ComposePlanItem>& plan, AnnotationMode mode) {
    if (plan.empty()) return FinalizeError{"compose plan cannot be empty"};
    if (catalog.entries.empty()) return FinalizeError{"template catalog cannot be empty"};
    for (const ComposePlanItem& item : plan) {
        if (!std::isfinite(item.dx) || !std::isfinite(item.dy)) return FinalizeError{"dx and dy must be finite numbers"};
    }

    pr::PdfDocument out;
    out.version = "1.7";
    std::map<std::string, std::vector<pr::PdfObjectId>, std::less<>> template_pages;
    for (const auto& [id, entry] : catalog.entries) {
        QW_TRY_ASSIGN(const pdf_inspect::PdfFacts facts, load_finalize_input(entry.path, "template"));
        if (entry.expected_pages && *entry.expected_pages != facts.page_count) {
            return FinalizeError{mismatch_message(id, *entry.expected_pages, facts.page_count)};
        }
        QW_TRY_ASSIGN(pr::PdfDocument document, load_finalize_document(entry.path));
        std::vector<pr::PdfObjectId> pages = import_pdf_document(out, document);
        if (entry.expected_pages && *entry.expected_pages != pages.size()) {
            return FinalizeError{mismatch_message(id, *entry.expected_pages, pages.size())};
        }
        template_pages.emplace(id, std::move(pages));
    }
    QW_TRY(load_finalize_input(overlay_path, "overlay"));
    QW_TRY_ASSIGN(pr::PdfDocument overlay_document, load_finalize_document(overlay_path));
    const std::vector<pr::PdfObjectId> overlay_pages = import_pdf_document(out, overlay_document);

    // Every item is checked before anything is built. Ids are looked up trimmed, as the catalog holds them.
    std::vector<const std::vector<pr::PdfObjectId>*> item_pages;
    item_pages.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string id(core::trim_unicode_white_space(plan[i].template_id));
        auto found = template_pages.find(id);
        if (found == template_pages.end()) {
            return FinalizeError{"plan item " + std::to_string(i) + " references unknown template_id: " + id};
        }
        if (plan[i].template_page >= found->second.size()) {
            return FinalizeError{range_message(i, "template_page", plan[i].template_page, found->second.size())};
        }
        if (plan[i].overlay_page >= overlay_pages.size()) {
            return FinalizeError{range_message(i, "overlay_page", plan[i].overlay_page, overlay_pages.size())};
        }
        item_pages.push_back(&found->second);
    }

    const std::uint32_t pages_node = ++out.max_object_number;
    pr::PdfArray kids;
    kids.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::size_t k = i + 1;
        const pr::PdfObjectId t = (*item_pages[i])[plan[i].template_page];
        const pr::PdfObjectId o = overlay_pages[plan[i].overlay_page];
        auto template_object = out.object(t);
        if (!template_object.ok()) return pdf_compose_error(template_object.error());
        auto template_dict = template_object.value()->as_dictionary();
        if (!template_dict.ok()) return pdf_compose_error(template_dict.error());
        const pr::PdfDictionary template_page = *template_dict.value();

        auto template_content = out.page_content(t);
        if (!template_content.ok()) return pdf_compose_error(template_content.error());
        auto overlay_content = out.page_content(o);
        if (!overlay_content.ok()) return pdf_compose_error(overlay_content.error());
        pr::PdfArray template_box = page_crop_box(out, t);
        const std::optional<std::int64_t> rotation = page_rotation(out, t);
        const std::optional<pr::PdfObject> user_unit = page_user_unit(out, t);

        const std::uint32_t template_form = out.add_object(
            page_form(template_box, page_form_resources(out, t), std::move(template_content).value()));
        const std::uint32_t overlay_form = out.add_object(
            page_form(page_crop_box(out, o), page_form_resources(out, o), std::move(overlay_content).value()));
        const std::uint32_t drawing = add_drawing_stream(out, k, plan[i].dx, plan[i].dy);
        const std::uint32_t page_number = ++out.max_object_number;

        pr::PdfDictionary page;
        page.set_name("Type", "Page");
        page.set_reference("Parent", pages_node);
        page.set_reference("Contents", drawing);
        pr::PdfDictionary xobjects;
        xobjects.set_reference("QW_TPL_" + std::to_string(k), template_form);
        xobjects.set_reference("QW_OVL_" + std::to_string(k), overlay_form);
        pr::PdfDictionary resources;
        resources.set_dictionary("XObject", std::move(xobjects));
        page.set_dictionary("Resources", std::move(resources));
        page.set("MediaBox", pr::PdfObject(std::move(template_box)));
        // The page shows the template page as a viewer shows it: turned and scaled as the template page is.
        if (rotation) page.set("Rotate", pr::PdfObject::integer(*rotation));
        if (user_unit) page.set("UserUnit", *user_unit);

        QW_TRY_ASSIGN(std::optional<pr::PdfArray> annotations,
                      copy_page_annotations(out, template_page, page_number, mode));
        if (annotations) page.set("Annots", pr::PdfObject(std::move(*annotations)));
        out.objects.insert_or_assign(pr::PdfObjectId{page_number, 0}, pr::PdfObject(std::move(page)));
        kids.push_back(pr::PdfObject::reference(page_number));
    }

    pr::PdfDictionary pages;
    pages.set_name("Type", "Pages");
    pages.set_kids(std::move(kids));
    pages.set_count(std::int64_t(plan.size()));
    out.objects.insert_or_assign(pr::PdfObjectId{pages_node, 0}, pr::PdfObject(std::move(pages)));
    pr::PdfDictionary root;
    root.set_name("Type", "Catalog");
    root.set_reference("Pages", pages_node);
    out.trailer.set_reference("Root", out.add_dictionary(std::move(root)));

    QW_TRY(finish_and_save(out, output_path));
    return std::uint32_t(plan.size());
}

}  // namespace quirewell::finalize
