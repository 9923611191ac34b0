#pragma once

// The loop behind rendering a batch in which every document brings its own style sheet: per pair, prepare
// that pair's styles, run the render pipeline, keep the laid-out document; then write all documents, in input
// order, as one PDF. The engine supplies the three steps (style preparation, pipeline, batch writer), so this
// loop depends on none of them; the first error ends the batch and nothing is written.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quirewell::assets {

struct HtmlCssPair {
    std::string html;
    std::string css;
};

template <typename Styles, typename Document, typename Error>
struct BatchWithCssSteps {
    // (css, document index) -> prepared styles
    std::function<core::Result<Styles, Error>(const std::string& css, std::uint64_t index)> prepare_styles;
    // (document index, html, styles) -> the laid-out document
    std::function<core::Result<Document, Error>(std::uint64_t index, const std::string& html, const Styles& styles)>
        run_pipeline;
    // documents in input order -> PDF bytes (an empty list is the writer's to refuse)
    std::function<core::Result<std::vector<std::uint8_t>, Error>(std::vector<Document>& documents)> write_pdf;
};

template <typename Styles, typename Document, typename Error>
core::Result<std::vector<std::uint8_t>, Error> render_batch_with_css(
    const std::vector<HtmlCssPair>& pairs, const BatchWithCssSteps<Styles, Document, Error>& steps) {
    std::vector<Document> documents;
    documents.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto styles = steps.prepare_styles(pairs[i].css, i);
        if (!styles.ok()) return std::move(styles).error();
        auto document = steps.run_pipeline(i, pairs[i].html, styles.value());
        if (!document.ok()) return std::move(document).error();
        documents.push_back(std::move(document).value());
    }  // each pair's styles are released at the end of its iteration
    return steps.write_pdf(documents);
}

}  // namespace quirewell::assets
