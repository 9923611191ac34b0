#pragma once

// Image values: image lists of layered properties, one image (none, url(), image-set() or a gradient), url()
// references and image-set() choices. References are recorded as written (quotes stripped, letter case and escapes
// kept, nothing resolved); image-set() is replaced by the candidate whose resolution is closest to 1dppx.
//
// parse_gradient is the entry for one item of an image list with an element at hand: items that mention var(),
// currentcolor or color-mix() are read with their colours and positions resolved through a GradientContext.

#include <optional>
#include <string_view>
#include <vector>

#include "core/css_length.h"
#include "core/pt.h"
#include "style/gradient.h"

namespace quirewell::style {

// Every comma item that reads as an image, in order; an empty list when none does.
std::vector<CssGradient> parse_image_value(std::string_view text);
// "none", url(), image-set() or a linear, radial or conic gradient.
std::optional<CssGradient> parse_image_function(std::string_view text);
// "url(<reference>)" as an Image; the keyword none gives nothing here.
std::optional<CssGradient> parse_url_or_none(std::string_view text);
// image-set() or -webkit-image-set(): the Image of the candidate closest to 1dppx (earlier wins ties).
std::optional<CssGradient> parse_image_set(std::string_view text);

// What the context-resolving gradient grammars need of the element whose style is being computed.
class GradientContext {
public:
    virtual ~GradientContext() = default;
    // The element's colour (currentcolor), used with alpha 1.
    virtual core::Color current_color() const = 0;
    // A colour text holding var(), currentcolor, color-mix() or a relative colour, resolved against the element.
    virtual std::optional<core::CssColor> resolve_color(std::string_view text) const = 0;
    // A length-percentage holding var(), resolved through the element's custom properties.
    virtual std::optional<core::CssLength> resolve_var_length(std::string_view text) const = 0;
    // A number or percentage, or a custom-property reference to one.
    virtual std::optional<float> resolve_number(std::string_view text) const = 0;
    virtual core::Pt font_size() const = 0;
    virtual core::Pt root_font_size() const = 0;
};

// One image-list item for an element: none, url(), image-set(), or a gradient (context-resolving first when the
// item mentions var(), currentcolor or color-mix(), then the plain grammars).
std::optional<CssGradient> parse_gradient(std::string_view item, const GradientContext& context);

// One colour-stop argument with its colour and positions resolved against the element (one to three components).
std::optional<std::vector<ParsedStop>> parse_color_stop_in_context(std::string_view argument,
                                                                   const GradientContext& context);

}  // namespace quirewell::style
