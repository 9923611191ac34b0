#include "svg/svg_compile.h"

namespace quirewell::svg {

// TODO: the element walk lands next; until then every document compiles to no nodes.
SvgNodes parse_svg_document(std::string_view, core::Pt, core::Pt, const SvgTextContext*) { return {}; }

}  // namespace quirewell::svg
