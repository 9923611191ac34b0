#pragma once
// Known losses of element conversion: box styles this build keeps in the block box but cannot paint yet (image
// layers, border images, masks, filters, clip paths, blend modes, group opacity, shadow blurs, 3-D transforms,
// multiple columns). Each kind is written once per story build as a "jit.known_loss" line
// and counted once per box on its counter. The sink is set for the story build of one thread by a scope object;
// without one nothing is recorded.
#include <memory>
#include <string_view>

#include "core/diagnostics.h"
#include "style/computed_style.h"

namespace quirewell::story {

struct ConversionLossState;

// Makes `sink` (may be null) the loss sink of this thread until the scope ends; scopes nest.
class ConversionLossScope {
public:
    explicit ConversionLossScope(core::DiagnosticsSink* sink);
    ~ConversionLossScope();
    ConversionLossScope(const ConversionLossScope&) = delete;
    ConversionLossScope& operator=(const ConversionLossScope&) = delete;

private:
    std::unique_ptr<ConversionLossState> state_;
    ConversionLossState* previous_;
};

// Records what of `style`'s box will not be painted, into the current scope's sink (nothing without one).
void report_box_losses(const style::ComputedStyle& style);
// Records an SVG filter reference whose primitives were not all drawn (an offset, flood, blend or composite, or
// a colour primitive's alpha output: the rest of the filter is painted without them), or that was void (the
// box is painted without its filter list).
void report_filter_reference_loss();
// Records a table cell's inset box shadow, which cells do not paint yet (the blurred layers are not built).
void report_table_cell_losses(const style::ComputedStyle& style);
// Records content that conversion leaves out (`what` names it, such as "table-cell-past-column-limit"): code
// "CONTENT_NOT_PLACED", counter "jit.known_loss.content_not_placed", once per kind and story build.
void report_content_not_placed(std::string_view what);
// Records an image left undrawn because the engine does not decode its format (`format`, such as "gif"): code
// "IMAGE_FORMAT_UNSUPPORTED" naming the reference as written, once per reference and story build, counted on
// "jit.known_loss.image_format_unsupported" each time.
void report_unsupported_image(std::string_view reference, std::string_view format);
// Records an `img` that draws nothing because its source cannot be read or does not decode (`reason`
// "not-found" or "not-decoded"): code "IMAGE_NOT_DRAWN" naming the reference as written, once per reference and
// story build, counted on "jit.known_loss.image_not_drawn" each time.
void report_image_not_drawn(std::string_view reference, std::string_view reason);

// A picture drawn only in part (`reason`: "svg-expansion-budget" for an SVG whose use elements, patterns or
// markers expand past the work its size allows): one "jit.known_loss" record per reference and story build, code
// IMAGE_PARTLY_DRAWN, fallback "drawn-in-part".
void report_image_partly_drawn(std::string_view reference, std::string_view reason);

}  // namespace quirewell::story
