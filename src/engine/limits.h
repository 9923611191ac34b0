#pragma once

// Named limits of the engine's option readers.

#include <cstddef>
#include <cstdint>

#include "css_syntax/limits.h"
#include "pdf/limits.h"

namespace quirewell::engine {

// Document part metadata of a PDF/VT job: nesting below the metadata dict, values per metadata tree, key and
// string sizes in UTF-8 bytes.
// The writer owns these limits; the option reader applies them while it converts the job.
using pdf::kDpmMaxDepth;
using pdf::kDpmMaxValues;
using pdf::kDpmMaxKeyBytes;
using pdf::kDpmMaxStringBytes;
using pdf::kPdfVtMaxIdBytes;

// The combined CSS of a render (bundle CSS and document CSS) is at most as long as the CSS reader reads; a longer
// text fails the render rather than losing every rule (and the @page setup) without a word.
using css_syntax::kMaxCssTextBytes;

// Files read whole while the engine is built. ICC profiles are a few hundred kilobytes in practice. Anything
// larger is refused rather than read, so a path naming a device or a runaway file cannot exhaust memory (font
// files have their cap in font/limits.h).
inline constexpr std::size_t kMaxIccProfileBytes = std::size_t{32} << 20;

// Decimal places of a page-data sum ("sum:<scale>"): the text form writes exactly that many fraction digits.
inline constexpr std::uint32_t kMaxPageDataSumScale = 65535;

}  // namespace quirewell::engine
