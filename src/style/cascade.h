#pragma once

// The cascade of one element or generated box: which declaration blocks of the prepared stylesheet (and of the
// element's style attribute) apply, in the order in which they apply, with the element's custom properties
// computed and every block that held var() read again after substitution.
//
// Order of application, first to last:
//   root blocks (root element only);
//   normal rules: user-agent rules before author rules whatever their specificity, then by layer (layers in
//     declaration order, unlayered rules last), specificity and source order;
//   the style attribute's normal declarations;
//   root !important blocks (root element only);
//   !important rules: author rules (unlayered first, then layers from the last-declared to the first-declared),
//     then specificity and source order;
//   the style attribute's !important declarations;
//   user-agent !important rules, which beat every author declaration.
// Later blocks overwrite earlier ones property by property; applying them onto a computed style, with the `all`
// reset and revert-layer, is the computed-style builder's job. A block's `starts_layer_group` marks where the
// builder takes the layer snapshot that revert-layer rolls back to.
//
// Custom properties inherit as computed values: a child starts from its parent's substituted map, then the
// blocks set their own names in cascade order, and values holding var() are substituted (cycles and missing
// references without fallback make a property invalid, that is absent). Names are case-sensitive; the word var
// is not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "style/stylesheet.h"
#include "style/selector.h"
#include "style/selector_match.h"
#include "style/specified_style.h"

namespace quirewell::style {

// Custom property name (as written, "--" included) to its computed value text (trimmed, var() substituted).
using CustomPropertyMap = std::map<std::string, std::string, std::less<>>;
// Maps are shared: an element that declares no custom property shares its parent's map instead of copying it.
using SharedCustomProperties = std::shared_ptr<const CustomPropertyMap>;

enum class CascadeOrigin : std::uint8_t { UserAgent, Author, Inline, Root };

// Decides the @container queries of a rule for an element; the computed-style side owns container sizes.
using ContainerQueryTest =
    std::function<bool(const std::vector<style::ContainerQuery>& queries, const ElementMatchInfo& element)>;

// What one cascade reads besides the element. The stylesheet and the test are borrowed for the call.
struct CascadeContext {
    const style::Stylesheet* sheet = nullptr;
    // Rules whose source order lies below this come from the built-in user-agent stylesheet (read first).
    std::uint32_t author_order_threshold = 0;
    core::Pt viewport_width;   // passed to value parsing when blocks are read again (0: no viewport)
    core::Pt viewport_height;
    // Without a test, rules inside @container never apply (there is no container size to decide them).
    ContainerQueryTest container_queries;
};

// One block in application order. `block` is borrowed from the stylesheet or owned by the CascadeResult.
struct CascadedBlock {
    const DeclarationBlock* block = nullptr;
    CascadeOrigin origin = CascadeOrigin::Author;
    bool important = false;
    std::optional<std::uint32_t> layer;
    Specificity specificity;
    std::uint32_t source_order = 0;
    const std::string* selector_text = nullptr;  // rules only
    bool starts_layer_group = false;             // the layer snapshot is taken before this block
};

struct CascadeResult {
    std::vector<CascadedBlock> blocks;
    SharedCustomProperties custom_properties;  // never null
    // The var() texts that did not substitute (missing name without fallback, a cycle, a size limit), in block
    // order; their declarations were read as "unset".
    std::vector<std::string> vars_unresolved;
    // Whether the block that last declared font-weight (or `all`) is author CSS (an author rule or the style
    // attribute); nothing when no block declares it, so the inherited flag stays.
    std::optional<bool> font_weight_from_author;
    // Blocks read again after substitution, and the style attribute's blocks; CascadedBlock points into these.
    std::vector<std::unique_ptr<const DeclarationBlock>> owned;
};

// Cheap test run before the full selector match: false only when no way of matching `selector` exists, so it
// never drops a rule the matcher would match. It tests the subject compound (with the pseudo-element target)
// and, behind a child combinator, the parent's type, id and classes; it walks no ancestors or siblings, so it
// costs the same on any tree, and leaves every search with a choice to match_complex_selector.
bool rule_prefilter_matches(const ComplexSelector& selector, const ElementMatchInfo& element, PseudoElement target);

// The pseudo-element a selector is written for (its subject compound's, looking into :is(), :where() and :not()
// lists depth first), or None.
PseudoElement selector_pseudo_element(const ComplexSelector& selector);

// Whether a rule of `sheet` can be a candidate for `element`'s generated box `target`; false lets the caller
// skip the cascade of a box no rule creates (most elements ask for ::before and ::after, which few rules are
// written for). True without a sheet and for the element itself.
bool generated_box_may_match(const Stylesheet* sheet, const ElementMatchInfo& element, PseudoElement target);

// The cascade of `element` (target None) or of one of its generated boxes. `parent_custom` is the parent's map
// (null for the root; for a generated box, the originating element's map). `inline_style` is the style attribute's text: a text over css_syntax::kMaxCssTextBytes or one
// that does not read is ignored as a whole. For a generated box, only rules written for that pseudo-element
// apply (normal and !important), there is no style attribute, and the result is absent when no rule matches;
// ::before and ::after are also absent unless the winning content is real content (not normal or none).
std::optional<CascadeResult> cascade_element(const CascadeContext& context, const ElementMatchInfo& element,
                                             const SharedCustomProperties& parent_custom,
                                             std::optional<std::string_view> inline_style,
                                             PseudoElement target = PseudoElement::None);

}  // namespace quirewell::style
