// Fuzz entry point of the PDF reader: load any bytes, then walk what a consumer walks (the page list, every
// page's inherited attributes and content, every stream's filters) and write the document back. Nothing may
// crash, hang or grow without bound; errors are ordinary results.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf_reader/filters.h"
#include "pdf_reader/pdf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace pn = quirewell::pdf_reader;
    auto loaded = pn::PdfDocument::load(std::span<const std::uint8_t>(data, size));
    if (!loaded.ok()) return 0;
    pn::PdfDocument& document = loaded.value();
    for (const auto& [number, page] : document.page_ids()) {
        (void)pn::page_media_box(document, page);
        (void)pn::page_resources_dict(document, page);
        (void)document.page_content(page);
    }
    for (const auto& [id, object] : document.objects) {
        if (const pn::PdfStream* stream = object.if_stream()) (void)pn::decode_stream_filters(*stream);
        (void)document.resolve(object);
    }
    document.prune_unreachable_objects();
    document.renumber_objects(1);
    (void)document.serialize();
    return 0;
}
