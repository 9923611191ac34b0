#pragma once

// The characters that no font could render during a render: the font subsystem's report, under the engine's
// names.

#include "font/glyph_report.h"

namespace quirewell::engine {

using GlyphReportEntry = font::GlyphReportEntry;
using GlyphReport = font::GlyphReport;

}  // namespace quirewell::engine
