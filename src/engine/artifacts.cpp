/*
 * Builds the final CSS and HTML texts of a document, writes them to disk and returns what was
 * written. The emit_css_text and emit_html_text steps create folders and write once; emit_html and
 * emit_artifacts then ask for a stylesheet link in the HTML and write that file a second time when
 * one was injected. The inner steps report an EngineError, which the outer functions turn into a
 * value error for their callers.
 */
#include "engine/artifacts.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "assets/asset.h"
#include "core/text.h"
#include "engine/staged_file.h"
#include "engine/text_util.h"
#include "html_dom/html_wrap.h"

namespace quirewell::engine {
namespace {

constexpr const char* kRequiredMessage = "document_css_required=True but document_css_href is missing";

core::Error value_error(const EngineError& error) { return core::Error::value(engine_error_display(error)); }

// Writes the text whole into a new temporary file beside `path` and renames it over the file, so a failed
// write leaves the previous content in place; a FIFO or a device is written directly, and a FIFO without a
// reader fails at once (ENXIO) instead of waiting for one. The errno of the first failure, or 0.
int write_file(const std::string& path, std::string_view text) {
    auto opened = StagedFile::open(path, DirectOpen::NoWait);
    if (!opened.ok()) return opened.error();
    StagedFile file = std::move(opened.value());
    // A short write may leave errno at 0, and 0 means success here, so EIO is used in its place.
    int err = std::fwrite(text.data(), 1, text.size(), file.file()) == text.size() ? 0 : (errno != 0 ? errno : EIO);
    // The file is finished even after a failed write, but the error of the write is kept because
    // it came first.
    if (const int finished = file.finish(); err == 0) err = finished;
    if (err != 0) return err;  // dropping `file` removes the temporary
    return file.commit();
}

}  // namespace

std::string combine_bundle_css(const EngineState& state, std::string_view css) {
    if (state.bundle_css.empty()) return std::string(css);
    if (core::trim_unicode_white_space(css).empty()) return state.bundle_css;
    // The bundle goes first, so in the cascade a rule in css wins over a bundle rule of equal
    // weight.
    std::string combined = state.bundle_css;
    combined += "\n\n";
    combined += css;
    return combined;
}

core::Result<void, EngineError> write_artifact_file(const std::string& path, std::string_view text) {
    // Checked before any folder is made: the system would end the path at the NUL and write elsewhere.
    if (path_has_nul(path)) return EngineError::io("path contains a NUL byte");
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "out.css" has no parent path, so there is no folder to make.
    if (!parent.empty()) {
        // The error_code overload reports a failure as a value instead of throwing.
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return EngineError::io(system_error_text(ec.value()));
    }
    if (const int err = write_file(path, text); err != 0) return io_error_from_errno(err);
    return {};
}

core::Result<std::string, EngineError> emit_css_text(const PdfEngine& engine, std::string_view css,
                                                     const std::string& path) {
    std::string combined = combine_bundle_css(engine.state(), css);
    QW_TRY(write_artifact_file(path, combined));
    return combined;
}

core::Result<std::string, EngineError> emit_html_text(const PdfEngine& engine, std::string_view html,
                                                      const std::string& path, bool wrap) {
    std::string text = wrap ? html_dom::wrap_html_document(engine.get_document_lang(), engine.get_document_title(), html)
                            : std::string(html);
    QW_TRY(write_artifact_file(path, text));
    return text;
}

core::Result<void> check_document_css_required(const PdfEngine& engine) {
    if (engine.document_css_required() && !engine.get_document_css_href()) return core::Error::value(kRequiredMessage);
    return {};
}

core::Result<std::string> emit_css(const PdfEngine& engine, std::string_view css, const std::string& path) {
    auto written = emit_css_text(engine, css, path);
    if (!written) return value_error(written.error());
    return std::move(written.value());
}

core::Result<std::string> emit_html(const PdfEngine& engine, std::string_view html, const std::string& path,
                                    bool wrap) {
    auto written = emit_html_text(engine, html, path, wrap);
    if (!written) return value_error(written.error());
    // This runs after the first write, so when it fails the HTML without the link is already at
    // path.
    QW_TRY(check_document_css_required(engine));
    auto linked = html_dom::inject_stylesheet_link(written.value(), engine.get_document_css_href(),
                                                   engine.get_document_css_media());
    // Without an injected link the text from the first write is final and the file stays as it is.
    if (!linked.injected) return std::move(written.value());
    // The first write has already made the parent folders, so write_file is enough; it replaces
    // the whole content.
    if (const int err = write_file(path, linked.html); err != 0) {
        return core::Error::value("failed to write html artifact: " + system_error_text(err));
    }
    return std::move(linked.html);
}

core::Result<EmittedArtifacts> emit_artifacts(const PdfEngine& engine, std::string_view html, std::string_view css,
                                              const std::string& html_path, const std::string& css_path, bool wrap) {
    // Both texts are written before linking starts, so an error in a later step leaves the earlier
    // files on disk.
    auto html_written = emit_html_text(engine, html, html_path, wrap);
    if (!html_written) return value_error(html_written.error());
    auto css_written = emit_css_text(engine, css, css_path);
    if (!css_written) return value_error(css_written.error());

    // The configured href wins; otherwise the stylesheet's own file name (paths arrive as UTF-8 text).
    std::optional<std::string> href = engine.get_document_css_href();
    if (!href) {
        if (auto name = assets::path_file_name(css_path)) {
            const std::string_view trimmed = core::trim_unicode_white_space(*name);
            if (!trimmed.empty()) href = std::string(trimmed);
        }
    }
    // The check reads the engine's own setting, so an href taken from css_path does not satisfy
    // it.
    QW_TRY(check_document_css_required(engine));
    const std::optional<std::string> media = engine.get_document_css_media();
    auto linked = html_dom::inject_stylesheet_link(html_written.value(), href, media);
    if (linked.injected) {
        if (const int err = write_file(html_path, linked.html); err != 0) {
            return core::Error::value("failed to write html artifact: " + system_error_text(err));
        }
    }
    EmittedArtifacts out;
    out.html = linked.injected ? std::move(linked.html) : std::move(html_written.value());
    out.css = std::move(css_written.value());
    // The href and media are reported whether or not a link was injected; the two flags below tell
    // what happened.
    out.css_link_href = std::move(href);
    out.css_link_media = media;
    out.css_link_injected = linked.injected;
    out.css_link_preexisting = linked.preexisting;
    return out;
}

}  // namespace quirewell::engine
