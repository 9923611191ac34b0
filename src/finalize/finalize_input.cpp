#include "finalize/finalize_input.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <set>

#include "pdf_reader/limits.h"

namespace quirewell::finalize {

FinalizeError pdf_compose_error(const pr::PdfError& error) {
    return FinalizeError{"pdf compose error: " + error.display()};
}

FinalizeResult<pdf_inspect::PdfFacts> load_finalize_input(const std::string& path, std::string_view label) {
    auto inspected = pdf_inspect::inspect_pdf_file(path);
    if (!inspected.ok()) return FinalizeError{"pdf compose error: " + inspected.error().message};
    const pdf_inspect::PdfFacts& facts = inspected.value();
    if (facts.encrypted) return FinalizeError{std::string(label) + " PDF is encrypted"};
    if (facts.page_count == 0) return FinalizeError{"pdf compose error: " + std::string(label) + " PDF has no pages"};
    return std::move(inspected).value();
}

FinalizeResult<pr::PdfDocument> load_finalize_document(const std::string& path) {
    auto document = pr::load_pdf_file(path);
    if (!document.ok()) return pdf_compose_error(document.error());
    return std::move(document).value();
}

pr::PdfArray page_crop_box(const pr::PdfDocument& document, pr::PdfObjectId page) {
    // The CropBox walk stops quietly at a cycle, a broken node or the ancestor limit; the MediaBox is the fallback.
    std::set<pr::PdfObjectId> visited;
    pr::PdfObjectId id = page;
    const pr::PdfObject* crop = nullptr;
    for (std::uint32_t node = 0;; ++node) {
        if (!visited.insert(id).second) break;
        auto it = document.objects.find(id);
        if (it == document.objects.end()) break;
        const pr::PdfDictionary* dict = it->second.if_dictionary();
        if (dict == nullptr) break;
        if (const pr::PdfObject* value = dict->get("CropBox")) {
            crop = value;
            break;
        }
        const pr::PdfObject* parent = dict->get("Parent");
        if (parent == nullptr || parent->if_reference() == nullptr) break;
        if (node == pr::kMaxPageTreeAncestors) break;
        id = *parent->if_reference();
    }
    if (crop != nullptr && crop->if_array() != nullptr) return *crop->if_array();
    auto media = pr::page_media_box(document, page);
    if (media.ok() && media.value()->if_array() != nullptr) return *media.value()->if_array();
    return pr::PdfArray{pr::PdfObject::integer(0), pr::PdfObject::integer(0), pr::PdfObject::integer(612),
                        pr::PdfObject::integer(792)};
}

pr::PdfObject page_form_resources(const pr::PdfDocument& document, pr::PdfObjectId page) {
    auto resources = pr::page_resources_dict(document, page);
    if (!resources.ok()) return pr::PdfObject(pr::PdfDictionary{});
    const pr::PdfObject& value = *resources.value();
    if (value.if_dictionary() != nullptr) return value;
    if (const pr::PdfObjectId* ref = value.if_reference()) {
        auto it = document.objects.find(*ref);
        if (it != document.objects.end()) return it->second;
    }
    return pr::PdfObject(pr::PdfDictionary{});
}

namespace {

// An inherited value followed through references; nullptr on any failure.
const pr::PdfObject* inherited_value(const pr::PdfDocument& document, pr::PdfObjectId page, std::string_view key) {
    auto value = pr::page_inherited_attribute(document, page, key);
    if (!value.ok()) return nullptr;
    auto resolved = document.resolve(*value.value());
    return resolved.ok() ? resolved.value() : nullptr;
}

}  // namespace

std::optional<std::int64_t> page_rotation(const pr::PdfDocument& document, pr::PdfObjectId page) {
    const pr::PdfObject* value = inherited_value(document, page, "Rotate");
    if (value == nullptr) return std::nullopt;
    const std::int64_t* degrees = value->if_integer();
    if (degrees == nullptr || *degrees % 90 != 0) return std::nullopt;
    const std::int64_t normal = ((*degrees % 360) + 360) % 360;
    if (normal == 0) return std::nullopt;
    return normal;
}

std::optional<pr::PdfObject> page_user_unit(const pr::PdfDocument& document, pr::PdfObjectId page) {
    // UserUnit is not inheritable: only the page's own entry counts.
    auto it = document.objects.find(page);
    if (it == document.objects.end() || it->second.if_dictionary() == nullptr) return std::nullopt;
    const pr::PdfObject* stored = it->second.if_dictionary()->get("UserUnit");
    if (stored == nullptr) return std::nullopt;
    auto resolved = document.resolve(*stored);
    if (!resolved.ok()) return std::nullopt;
    const pr::PdfObject& value = *resolved.value();
    if (const std::int64_t* i = value.if_integer(); i != nullptr && *i > 0) return value;
    if (const float* f = value.if_real(); f != nullptr && std::isfinite(*f) && *f > 0) return value;
    return std::nullopt;
}

std::string offset_text(float value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string draw_form_text(std::string_view form, float dx, float dy) {
    std::string text = "q 1 0 0 1 ";
    text += offset_text(dx);
    text += ' ';
    text += offset_text(dy);
    text += " cm /";
    text += form;
    text += " Do Q\n";
    return text;
}

pr::PdfObject page_form(pr::PdfArray box, pr::PdfObject resources, std::vector<std::uint8_t> content) {
    pr::PdfStream form;
    form.dict.set_name("Type", "XObject");
    form.dict.set_name("Subtype", "Form");
    form.dict.set_form_type();
    form.dict.set("BBox", pr::PdfObject(std::move(box)));
    form.dict.set("Resources", std::move(resources));
    form.data = std::move(content);
    return pr::PdfObject(std::move(form));
}

FinalizeResult<void> finish_and_save(pr::PdfDocument& document, const std::string& path) {
    // Writing into a FIFO or socket would wait for a reader that may never come, so such a target is refused.
    // Regular files are replaced atomically; devices (/dev/null) are written directly.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        return pdf_compose_error(pr::PdfError::io(path + ": output path is not a regular file (" +
                                                  (S_ISFIFO(info.st_mode) ? "a FIFO" : "a socket") + ")"));
    }
    document.prune_unreachable_objects();
    document.renumber_objects(1);
    document.compress_streams();
    auto saved = document.save(path);
    if (!saved.ok()) return pdf_compose_error(saved.error());
    return {};
}

}  // namespace quirewell::finalize
