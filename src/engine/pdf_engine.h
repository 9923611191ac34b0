#pragma once

// The engine object: its options, the state built from them, and the document stylesheet settings kept beside
// the options. Setters that change options the state is built from rebuild the state at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/engine_state.h"
#include "engine/options.h"

namespace quirewell::engine {

class PdfEngine {
public:
    // Builds the state from a copy of `options` and keeps `options` for later rebuilds.
    static core::Result<PdfEngine, EngineError> create(EngineOptions options);

    const EngineOptions& options() const { return options_; }
    const EngineState& state() const { return *state_; }

    // Stored texts, unchanged; absent when unset.
    std::optional<std::string> get_document_lang() const { return options_.pdf.document_lang; }
    std::optional<std::string> get_document_title() const { return options_.pdf.document_title; }
    std::optional<std::string> get_document_timestamp() const { return options_.pdf.document_timestamp; }
    // Stored stylesheet settings, trimmed; absent when unset or blank.
    std::optional<std::string> get_document_css_href() const;
    std::optional<std::string> get_document_css_media() const;
    std::optional<std::string> get_document_css_source_path() const;
    bool document_css_required() const { return document_css_required_; }

    // Store the text unchanged (absent for None) and rebuild the state. When the rebuild fails, options and
    // state stay exactly as they were and the error is returned.
    core::Result<void, EngineError> set_document_lang(std::optional<std::string> lang);
    core::Result<void, EngineError> set_document_title(std::optional<std::string> title);
    // Replaces the registered bundle assets by `assets` (in bundle order) and rebuilds, with the same
    // all-or-nothing outcome.
    core::Result<void, EngineError> register_bundle(std::vector<BundleAsset> assets);

    // Store the text trimmed, or absent when None or blank; nothing is rebuilt.
    void set_document_css_href(const std::optional<std::string>& href);
    void set_document_css_media(const std::optional<std::string>& media);
    void set_document_css_source_path(const std::optional<std::string>& path);
    void set_document_css_required(bool required) { document_css_required_ = required; }

private:
    PdfEngine(EngineOptions options, std::unique_ptr<EngineState> state)
        : options_(std::move(options)), state_(std::move(state)) {}
    core::Result<void, EngineError> rebuild_with(EngineOptions candidate);

    EngineOptions options_;
    std::unique_ptr<EngineState> state_;
    std::optional<std::string> document_css_href_;
    std::optional<std::string> document_css_source_path_;
    std::optional<std::string> document_css_media_ = std::string("all");
    bool document_css_required_ = false;
};

}  // namespace quirewell::engine
