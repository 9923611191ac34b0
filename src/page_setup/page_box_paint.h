#pragma once

// The box painting of a page box or a margin box: the background layers (images and gradients), the background
// colour and the borders that its rule's background, border and padding declarations give. The declarations are
// read with the element property parsers onto an initial style, so `@page { background: url(a.png) no-repeat
// center / cover; border: 2pt solid }` means what it means on an element. Images are registered once per
// page-variant build: every page that shows an image draws the one registered image.

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "assets/image_registry.h"
#include "core/canvas.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "paginate/page_template.h"
#include "paint/box_paint.h"
#include "style/page_rules.h"

namespace quirewell::page_setup {

// What the declarations of one rule give: the colour (with alpha; absent when transparent), the image layers and
// border colours and styles (in `paint`, without the colour), and the resolved border widths and paddings (top,
// right, bottom, left).
struct PageBoxStyle {
    std::optional<std::pair<core::Color, float>> color;
    paint::BoxPaint paint;
    std::array<core::Pt, 4> borders{};
    std::array<core::Pt, 4> paddings{};

    bool has_layers() const { return !paint.background_layers.images.empty() || paint.background_paint; }
    bool has_borders() const {
        return borders[0] > core::Pt{} || borders[1] > core::Pt{} || borders[2] > core::Pt{} || borders[3] > core::Pt{};
    }
};

// The box style of `declarations` (em lengths against `font_size`); image references are registered in `images`
// (borrowed for the call). Declarations the parsers reject are skipped. Never fails.
PageBoxStyle page_box_style(const std::vector<style::BoxDeclaration>& declarations, core::Pt font_size,
                            assets::ImageRegistry& images);

// Paints the image layers of `style` for a page box: positioned in the page area inside the border (`area`
// grown by nothing, shrunk by the borders: the padding box), painted over the whole page `page`. Then the borders
// around `area`. Records commands only.
void paint_page_box(core::Canvas& canvas, const PageBoxStyle& style, const core::Rect& page, const core::Rect& area);

// Paints the image layers and the borders of `style` for a margin box of border box `box`.
void paint_margin_box_decorations(core::Canvas& canvas, const PageBoxStyle& style, const core::Rect& box);

}  // namespace quirewell::page_setup
