#pragma once

// The PdfFontSource over the engine's FontRegistry: faces, cmap lookups, advances, outlines and subset programs
// come from the font module; the faces the writer reads are built once, when the source is made.

#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "pdf/pdf_font_source.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::pdf {

// A font source reading `registry` (shared, never changed afterwards).
std::shared_ptr<const PdfFontSource> registry_font_source(std::shared_ptr<const font::FontRegistry> registry);

// A registry of the given font files with its source, and the primary name of each file's first face, in order.
// Fails with "cannot register font file {}" for a file that gives no face.
struct RegisteredFontFiles {
    std::shared_ptr<const PdfFontSource> source;
    std::vector<std::string> families;
};
core::Result<RegisteredFontFiles> font_source_from_files(const std::vector<std::string>& paths);

}  // namespace quirewell::pdf
