/*
 * Two kinds of setting are handled here. A setting the state is built from is changed on a copy of
 * the options, which rebuild_with turns into a new state before anything is stored. The stylesheet
 * settings are plain members that pass through trimmed_or_none when stored and again when read,
 * and touch neither options nor state.
 */
#include "engine/pdf_engine.h"

#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

// A text of nothing but white space counts as unset: " print " gives "print", and "  " gives an
// absent value.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = core::trim_unicode_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

core::Result<PdfEngine, EngineError> PdfEngine::create(EngineOptions options) {
    // The state is built before the next line moves the options away.
    QW_TRY_ASSIGN(auto state, build_engine(options));
    return PdfEngine(std::move(options), std::move(state));
}

std::optional<std::string> PdfEngine::get_document_css_href() const { return trimmed_or_none(document_css_href_); }
std::optional<std::string> PdfEngine::get_document_css_media() const { return trimmed_or_none(document_css_media_); }
std::optional<std::string> PdfEngine::get_document_css_source_path() const {
    return trimmed_or_none(document_css_source_path_);
}

// The new options are committed only together with the state built from them, so a failed rebuild (a log
// file that cannot be created, a bad bundle font) leaves the engine exactly as it was.
core::Result<void, EngineError> PdfEngine::rebuild_with(EngineOptions candidate) {
    QW_TRY_ASSIGN(auto state, build_engine(candidate));
    options_ = std::move(candidate);
    // This destroys the previous state, so a reference obtained from state() earlier must not be
    // used after a successful rebuild.
    state_ = std::move(state);
    return {};
}

core::Result<void, EngineError> PdfEngine::set_document_lang(std::optional<std::string> lang) {
    EngineOptions candidate = options_;
    candidate.pdf.document_lang = std::move(lang);
    return rebuild_with(std::move(candidate));
}

core::Result<void, EngineError> PdfEngine::set_document_title(std::optional<std::string> title) {
    EngineOptions candidate = options_;
    candidate.pdf.document_title = std::move(title);
    return rebuild_with(std::move(candidate));
}

core::Result<void, EngineError> PdfEngine::register_bundle(std::vector<BundleAsset> assets) {
    EngineOptions candidate = options_;
    candidate.bundle_assets = std::move(assets);
    return rebuild_with(std::move(candidate));
}

void PdfEngine::set_document_css_href(const std::optional<std::string>& href) {
    document_css_href_ = trimmed_or_none(href);
}
void PdfEngine::set_document_css_media(const std::optional<std::string>& media) {
    // An absent or blank text clears the initial "all"; it does not restore it.
    document_css_media_ = trimmed_or_none(media);
}
void PdfEngine::set_document_css_source_path(const std::optional<std::string>& path) {
    document_css_source_path_ = trimmed_or_none(path);
}

}  // namespace quirewell::engine
