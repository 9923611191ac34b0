#pragma once

// Page margin boxes: where each of the sixteen @page margin boxes sits on a page, and the painters that set a
// box's content there once per page (literal text, the page number, the page count, named strings and running
// elements, images). The painters are built once per page template and chained onto its page decorator, so they run in
// the decoration pass, after layout and page finishing, when the page count and the running content are known.
//
// Geometry is Pt arithmetic on the page canvas (origin at the top-left corner, y downward). Every box is placed
// from its own kind and the page alone: the boxes of one edge never consult each other and may overlap.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "assets/asset.h"
#include "core/canvas.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "page_setup/page_box_paint.h"
#include "flowable/text_line.h"
#include "paginate/page_margins.h"
#include "paginate/page_template.h"
#include "style/page_rules.h"

namespace quirewell::page_setup {

// The horizontal alignment of a margin box's text (the paragraph alignment codes).
enum class MarginBoxAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct MarginBoxPlacement {
    core::Rect rect;
    MarginBoxAlign align = MarginBoxAlign::Left;
    friend bool operator==(const MarginBoxPlacement&, const MarginBoxPlacement&) = default;
};

// The rectangle and alignment of margin box `kind` on a page of `page_width` x `page_height` with `margins`.
// Margins are not clamped (a negative margin gives a box of negative size). With `box_width`, the six middle top
// and bottom boxes take that width (raised to 0, lowered to the page width): the left ones keep x = left margin,
// the centre ones are centred on the page, the right ones end at the page's right edge. Never fails.
MarginBoxPlacement margin_box_geometry(style::MarginBoxPosition kind, core::Pt page_width, core::Pt page_height,
                                       const paginate::PageMargins& margins,
                                       std::optional<core::Pt> box_width = std::nullopt);

// What every margin box of a document starts from: the document's base text style and line height, and the
// fonts its paragraphs are set with.
struct MarginBoxContext {
    core::TextStyle style;
    style::LineHeightValue line_height;  // Unset: the style's normal line height rules
    flowable::SharedFontRegistry fonts;
    // The assets page and margin-box images are resolved against (borrowed while the variants are built; null:
    // the thread's asset context).
    const assets::AssetBundle* image_assets = nullptr;
};

// One margin box's painter data; built once, shared, never changed.
// An image a margin box shows (url() in its content): the registered picture and its intrinsic size.
struct MarginBoxImage {
    paint::CssImage image;
    core::Size size;
};

struct MarginBoxPaint {
    core::TextStyle style;
    core::Rect rect;
    core::Pt page_width;
    core::Pt page_height;
    paginate::PageMargins margins;
    std::optional<core::CssColor> background;
    std::vector<style::MarginContentItem> content;
    flowable::SharedFontRegistry fonts;
    bool auto_width = true;  // the rule declares no width: the box grows to a wider running element
    MarginBoxAlign align = MarginBoxAlign::Left;
    style::MarginBoxPosition kind = style::MarginBoxPosition::TopLeftCorner;
    std::shared_ptr<const PageBoxStyle> decorations;  // image layers and borders; null: none
    std::vector<MarginBoxImage> images;                // one per Image item of `content`, in order
};

// The resolved text style of a margin-box rule: font size, line height, colour, family and weight from the rule,
// else the page style, else the context. Used by add_margin_box_painters; exposed for tests.
core::TextStyle margin_box_text_style(const style::MarginBoxStyle& rule, const style::PageRuleStyle& page,
                                      const MarginBoxContext& context);

// Paints one margin box on a page: the background, every running element the content names as a DrawForm and
// every image at its intrinsic size (in item order, aligned as the box's text and centred vertically), then the remaining content as one paragraph centred vertically in the box, all inside one
// SaveState / RestoreState. Reads the page number, page count and running content of `page`.
void paint_margin_boxes(const MarginBoxPaint& paint, core::Canvas& canvas, const paginate::PageContext& page);

// Chains one painter per margin-box rule of `page_style` (in the rule order) onto the template's page decorator:
// each runs the decorator it replaced first. Rules without content, with empty content or whose box has no area
// on this page get no painter. A rule's background images and borders are painted over its colour; its images are
// registered in `images` (borrowed; null: a registry of the call's own over the context's image assets). Never
// fails.
void add_margin_box_painters(paginate::PageTemplate& tmpl, const paginate::PageMargins& margins,
                             const style::PageRuleStyle& page_style, const MarginBoxContext& context,
                             assets::ImageRegistry* images = nullptr);

}  // namespace quirewell::page_setup
