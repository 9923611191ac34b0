#pragma once

// The CSS and HTML artifacts of a document: the texts the engine works from, written to files and linked.
// Nothing here renders; everything runs on the caller's thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/pdf_engine.h"

namespace quirewell::engine {

// The CSS the engine uses for a document: the bundle CSS, a blank line and `css`; only `css` when there is no
// bundle CSS, only the bundle CSS when `css` is blank.
std::string combine_bundle_css(const EngineState& state, std::string_view css);

// Creates the missing parent directories of `path`, then creates or truncates the file and writes `text`.
core::Result<void, EngineError> write_artifact_file(const std::string& path, std::string_view text);

// Writes the combined CSS to `path` and returns it.
core::Result<std::string, EngineError> emit_css_text(const PdfEngine& engine, std::string_view css,
                                                     const std::string& path);
// Writes the HTML (wrapped into a complete document when `wrap`) to `path` and returns it.
core::Result<std::string, EngineError> emit_html_text(const PdfEngine& engine, std::string_view html,
                                                      const std::string& path, bool wrap);
// ValueError "document_css_required=True but document_css_href is missing" when a link is required and no
// stylesheet href is set.
core::Result<void> check_document_css_required(const PdfEngine& engine);

// The whole of "PdfEngine.emit_css" and "PdfEngine.emit_html": the text finally written, or the ValueError.
core::Result<std::string> emit_css(const PdfEngine& engine, std::string_view css, const std::string& path);
core::Result<std::string> emit_html(const PdfEngine& engine, std::string_view html, const std::string& path,
                                    bool wrap);

struct EmittedArtifacts {
    std::string html;  // the final HTML text (with the link when one was injected)
    std::string css;
    std::optional<std::string> css_link_href;
    std::optional<std::string> css_link_media;
    bool css_link_injected = false;
    bool css_link_preexisting = false;
};
// "PdfEngine.emit_artifacts": writes both files, links the HTML to the stylesheet and reports what it did.
core::Result<EmittedArtifacts> emit_artifacts(const PdfEngine& engine, std::string_view html, std::string_view css,
                                              const std::string& html_path, const std::string& css_path, bool wrap);

}  // namespace quirewell::engine
