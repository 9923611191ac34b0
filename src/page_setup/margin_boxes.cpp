/*
 * Turns the margin box rules of a page style into painters chained onto a page template, then
 * paints them page by page. add_margin_box_painters does the work that is the same for each page:
 * it resolves geometry, text style, decorations and pictures into a MarginBoxPaint, which a
 * decorator captures as const. When the decorator runs, paint_margin_boxes fills in what depends
 * on the page, namely counters, named strings and running elements from the PageContext. Both
 * stages use margin_box_geometry, because a box without a set width may have to grow once its
 * content is known.
 */
#include "page_setup/margin_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "flowable/paragraph.h"
#include "paint/background_layer.h"
#include "paint/background_source.h"
#include "story/counters.h"
#include "style/list_style.h"
#include "style/property_font.h"

namespace quirewell::page_setup {

namespace {

using core::Pt;
using core::Rect;
using style::MarginBoxPosition;

Pt half(Pt v) { return core::pt_div_int(v, 2); }

// Where content `width` wide starts in `rect` under the box's text alignment.
Pt aligned_x(const Rect& rect, MarginBoxAlign align, Pt width) {
    if (align == MarginBoxAlign::Center) return rect.x + half(rect.width - width);
    if (align == MarginBoxAlign::Right) return rect.x + rect.width - width;
    return rect.x;
}

// The line height a setting gives for `font_size`, never below 0.
Pt resolve_line_height(const style::LineHeightValue& setting, Pt font_size) {
    Pt out;
    switch (setting.kind) {
        case style::LineHeightValue::Kind::Length:
            out = setting.length;
            break;
        case style::LineHeightValue::Kind::Number: {
            // The factor applies to the font size and the result is rounded to thousandths of a
            // point: 12pt times 1.5 gives 18000 thousandths, or 18pt.
            const float product = core::pt_to_f32(font_size) * setting.number;
            const double milli = double(product) * 1000.0;
            if (!std::isfinite(milli)) {
                out = Pt{};
            } else if (milli >= 9.2e18) {
                out = Pt::max();
            } else if (milli <= -9.2e18) {
                out = Pt::min();
            } else {
                out = core::pt_from_milli(std::int64_t(std::round(milli)));
            }
            break;
        }
        case style::LineHeightValue::Kind::Unset:
            // An unset line height is 6/5 of the font size, so 10pt gives 12pt.
            out = core::pt_mul_div(font_size, 6, 5);
            break;
    }
    return core::pt_max(out, Pt{});
}

// The result points into `content` and is valid only as long as that is. It is null both when the
// name is unknown and when the slot for the item's position is empty.
const paginate::RunningElementValue* find_running_element(const paginate::PageRunningContent& content,
                                                          const style::MarginContentItem& item) {
    const auto found = content.running_elements.find(item.text);
    if (found == content.running_elements.end()) return nullptr;
    // This has to stay a reference: the address returned below would dangle if it were taken from
    // a local copy.
    const auto& value = found->second[std::size_t(item.position)];
    return value ? &*value : nullptr;
}

}  // namespace

// The margins give each box a default rectangle and alignment, and `box_width` then overrides the
// width of the top and bottom boxes. With page width 600 and side margins of 50, the content width
// is 500: TopLeft covers x 50 to 300, TopRight 300 to 550 and TopCenter all of 50 to 550, so the
// centre box overlaps both neighbours.
MarginBoxPlacement margin_box_geometry(MarginBoxPosition kind, Pt w, Pt h, const paginate::PageMargins& m,
                                       std::optional<Pt> box_width) {
    // Margins that together exceed the page would make this negative; at 0 the boxes that depend
    // on it come out empty and add_margin_box_painters skips them.
    const Pt cw = core::pt_max(Pt{}, w - m.left - m.right);
    const Pt ch = core::pt_max(Pt{}, h - m.top - m.bottom);
    const Pt hw = half(cw);
    const Pt hh = half(ch);
    const Pt bottom_y = h - m.bottom;
    const Pt right_x = w - m.right;
    using A = MarginBoxAlign;
    MarginBoxPlacement p;
    switch (kind) {
        case MarginBoxPosition::TopLeftCorner:
            // Corner boxes align towards the content area: right in the left corners, left in the
            // right corners.
            p = {Rect{Pt{}, Pt{}, m.left, m.top}, A::Right};
            break;
        case MarginBoxPosition::TopLeft:
            p = {Rect{m.left, Pt{}, hw, m.top}, A::Left};
            break;
        case MarginBoxPosition::TopCenter:
            p = {Rect{m.left, Pt{}, cw, m.top}, A::Center};
            break;
        case MarginBoxPosition::TopRight:
            p = {Rect{m.left + hw, Pt{}, hw, m.top}, A::Right};
            break;
        case MarginBoxPosition::TopRightCorner:
            p = {Rect{right_x, Pt{}, m.right, m.top}, A::Left};
            break;
        case MarginBoxPosition::BottomLeftCorner:
            p = {Rect{Pt{}, bottom_y, m.left, m.bottom}, A::Right};
            break;
        case MarginBoxPosition::BottomLeft:
            p = {Rect{m.left, bottom_y, hw, m.bottom}, A::Left};
            break;
        case MarginBoxPosition::BottomCenter:
            p = {Rect{m.left, bottom_y, cw, m.bottom}, A::Center};
            break;
        case MarginBoxPosition::BottomRight:
            p = {Rect{m.left + hw, bottom_y, hw, m.bottom}, A::Right};
            break;
        case MarginBoxPosition::BottomRightCorner:
            p = {Rect{right_x, bottom_y, m.right, m.bottom}, A::Left};
            break;
        case MarginBoxPosition::LeftTop:
            // The side boxes split the content height as the top boxes split its width: halves for
            // top and bottom, the full height for the middle.
            p = {Rect{Pt{}, m.top, m.left, hh}, A::Center};
            break;
        case MarginBoxPosition::LeftMiddle:
            p = {Rect{Pt{}, m.top, m.left, ch}, A::Center};
            break;
        case MarginBoxPosition::LeftBottom:
            p = {Rect{Pt{}, m.top + hh, m.left, hh}, A::Center};
            break;
        case MarginBoxPosition::RightTop:
            p = {Rect{right_x, m.top, m.right, hh}, A::Center};
            break;
        case MarginBoxPosition::RightMiddle:
            p = {Rect{right_x, m.top, m.right, ch}, A::Center};
            break;
        case MarginBoxPosition::RightBottom:
            p = {Rect{right_x, m.top + hh, m.right, hh}, A::Center};
            break;
    }
    if (!box_width) return p;
    // Limits the width to between 0 and the page width, so a centred box cannot start left of the
    // page.
    const Pt ew = core::pt_min(core::pt_max(*box_width, Pt{}), w);
    switch (kind) {
        case MarginBoxPosition::TopLeft:
        case MarginBoxPosition::BottomLeft:
            p.rect.width = ew;
            break;
        case MarginBoxPosition::TopCenter:
        case MarginBoxPosition::BottomCenter:
            p.rect.width = ew;
            // Centred on the page, not between the margins: page width 600 and box width 200 give
            // x 200, even when the side margins differ.
            p.rect.x = half(w - ew);
            break;
        case MarginBoxPosition::TopRight:
        case MarginBoxPosition::BottomRight:
            p.rect.width = ew;
            p.rect.x = w - ew;
            break;
        // Corner and side boxes keep the width of their margin, whatever width is asked for.
        default:
            break;
    }
    return p;
}

// Settings are looked up in the box rule first, then the page rule, then the context. The result
// starts as a copy of the context's style, so fields not touched here are inherited.
core::TextStyle margin_box_text_style(const style::MarginBoxStyle& rule, const style::PageRuleStyle& page,
                                      const MarginBoxContext& context) {
    core::TextStyle style = context.style;
    const Pt font_size = rule.font_size ? *rule.font_size : page.font_size ? *page.font_size : context.style.font_size;
    style::LineHeightValue setting = rule.line_height;
    if (setting.kind == style::LineHeightValue::Kind::Unset) setting = page.line_height;
    if (setting.kind == style::LineHeightValue::Kind::Unset) setting = context.line_height;
    style.font_size = font_size;
    // Uses the box's own font size, so a line height given as a number on the page rule scales
    // with the box and not with the page's font size.
    style.line_height = resolve_line_height(setting, font_size);
    // True only when the box, the page and the context all leave the line height unset.
    style.line_height_normal = setting.kind == style::LineHeightValue::Kind::Unset;
    style.color = rule.color ? *rule.color : page.color ? *page.color : context.style.color;
    const std::optional<std::string>& family = rule.font_family ? rule.font_family : page.font_family;
    // The inherited no_synthetic_bold flag is dropped only when the family list was applied; an
    // explicit weight below drops it as well.
    if (family && style::apply_font_family_list(*family, style)) style.no_synthetic_bold = false;
    const std::optional<std::uint16_t> weight = rule.font_weight ? rule.font_weight : page.font_weight;
    if (weight) {
        style.font_weight = *weight;
        style.no_synthetic_bold = false;
    }
    if (rule.font_style) {
        style.font_style = *rule.font_style;
        style.no_synthetic_italic = false;
    }
    return style;
}

// Paints from back to front: background colour, decorations, running elements, then text and
// images. The final rectangle must be known before the first of these, so growing the box comes
// first.
void paint_margin_boxes(const MarginBoxPaint& paint, core::Canvas& canvas, const paginate::PageContext& page) {
    Rect rect = paint.rect;
    // Only a box without a set width grows, and only for running elements and images; text wraps
    // instead.
    if (paint.auto_width) {
        for (const style::MarginContentItem& item : paint.content) {
            if (item.kind != style::MarginContentItem::Kind::RunningElement) continue;
            const paginate::RunningElementValue* value = find_running_element(page.running_content, item);
            if (value != nullptr && value->width > rect.width) {
                // The whole rectangle is recomputed because growth can move it too: a centred box
                // that grows to 560 on a page 600 wide starts at x 20. Comparing with the current
                // width lets the widest item win.
                rect = margin_box_geometry(paint.kind, paint.page_width, paint.page_height, paint.margins, value->width)
                           .rect;
            }
        }
        for (const MarginBoxImage& image : paint.images) {
            if (image.size.width > rect.width)
                rect = margin_box_geometry(paint.kind, paint.page_width, paint.page_height, paint.margins,
                                           image.size.width)
                           .rect;
        }
    }
    canvas.save_state();
    if (paint.background && paint.background->alpha > 0.0f) {
        // The inner save and restore keep the fill colour and opacity from reaching the
        // decorations and content.
        canvas.save_state();
        canvas.set_fill_color(paint.background->color);
        if (paint.background->alpha < 1.0f) canvas.set_opacity(paint.background->alpha, paint.background->alpha);
        canvas.fill_rect(rect.x, rect.y, rect.width, rect.height);
        canvas.restore_state();
    }
    if (paint.decorations) paint_margin_box_decorations(canvas, *paint.decorations, rect);
    // The content in order: images, running elements, and the text of the items between them.
    struct Piece {
        const MarginBoxImage* image = nullptr;  // null: text
        std::string text;
    };
    std::vector<Piece> pieces;
    // Neighbouring text items share one piece, so a literal followed by a counter wraps as a
    // single paragraph; only an image starts a new piece. The reference is valid until `pieces`
    // next grows.
    auto text_piece = [&]() -> std::string& {
        if (pieces.empty() || pieces.back().image != nullptr) pieces.push_back(Piece{});
        return pieces.back().text;
    };
    std::size_t image_index = 0;
    for (const style::MarginContentItem& item : paint.content) {
        switch (item.kind) {
            case style::MarginContentItem::Kind::Image:  // paint.images holds one per Image item, in order
                if (image_index < paint.images.size()) pieces.push_back(Piece{&paint.images[image_index++], {}});
                break;
            case style::MarginContentItem::Kind::Literal:
                text_piece() += item.text;
                break;
            case style::MarginContentItem::Kind::PageCounter:
            case style::MarginContentItem::Kind::PagesCounter: {
                const bool pages = item.kind == style::MarginContentItem::Kind::PagesCounter;
                // The text of a counter item is its counter style, or empty for decimal.
                const std::optional<style::ListStyleType> counter_style =
                    item.text.empty() ? std::nullopt : style::parse_counter_style_argument(item.text);
                // Also taken when the style argument does not parse, so an unknown counter style
                // prints decimal digits.
                if (!counter_style) {
                    text_piece() += pages ? std::to_string(page.page_count) : std::to_string(page.page_number);
                    break;
                }
                // The page count is unsigned and the formatter gets a signed 32-bit value, so it
                // is capped first; a larger count would otherwise turn negative.
                const std::int32_t value =
                    pages ? std::int32_t(std::min<std::uint32_t>(page.page_count, INT32_MAX)) : page.page_number;
                text_piece() += story::format_counter_text(*counter_style, value);
                break;
            }
            case style::MarginContentItem::Kind::NamedString: {
                const auto& strings = page.running_content.named_strings;
                const auto found = strings.find(item.text);
                // An unknown name, like an empty slot below, adds no text and opens no piece.
                if (found == strings.end()) break;
                if (const auto& value = found->second[std::size_t(item.position)]) text_piece() += *value;
                break;
            }
            // Drawn at once and not stored as a piece, so it lies beneath the text and images,
            // takes no room on their line, and does not split the text before it from the text
            // after it.
            case style::MarginContentItem::Kind::RunningElement: {
                const paginate::RunningElementValue* value = find_running_element(page.running_content, item);
                if (value == nullptr) break;
                const Pt x = aligned_x(rect, paint.align, value->width);
                const Pt y = rect.y + half(rect.height - value->height);
                canvas.push(core::cmd::DrawForm{x, y, value->width, value->height, value->form_name});
                break;
            }
        }
    }
    auto paragraph_of = [&](std::string text) {
        flowable::Paragraph paragraph = flowable::Paragraph(std::move(text)).set_font_registry(paint.fonts);
        paragraph.content.style = paint.style;
        // The numeric values of MarginBoxAlign are passed on as the paragraph's alignment codes,
        // so the two numberings must stay in step.
        paragraph.text_align = std::uint8_t(paint.align);
        // A line height of 12pt is 12000 thousandths, a multiple of 750, and gives false; 14.4pt
        // leaves a remainder of 150 and gives true.
        paragraph.fractional_line_height = paint.style.line_height.thousandths() % 750 != 0;
        return paragraph;
    };
    // Reuses the background layer painter with a box of exactly the picture's size; x and y are
    // its top left corner.
    auto draw_image = [&](const MarginBoxImage& image, Pt x, Pt y) {
        paint::LayerBox box;
        box.border_box = Rect{x, y, image.size.width, image.size.height};
        box.font_size = paint.style.font_size;
        box.root_font_size = paint.style.font_size;
        paint::LayerParams params;
        params.repeat_x = params.repeat_y = 1;  // no-repeat: the picture once, in its own box
        params.origin = 0;
        params.clip = 0;
        paint::paint_background_layer(canvas, box, image.image, params);
    };
    if (paint.images.empty()) {
        // Only images separate text, so without them there is at most one piece. An empty literal
        // can still leave it without text, hence the second test.
        if (!pieces.empty() && !pieces.front().text.empty()) {
            flowable::Paragraph paragraph = paragraph_of(std::move(pieces.front().text));
            const core::Size size = paragraph.wrap(rect.width, rect.height);
            // Text taller than the box makes the offset negative, so it overflows equally above
            // and below.
            paragraph.draw(canvas, rect.x, rect.y + half(rect.height - size.height), rect.width, rect.height);
        }
        canvas.restore_state();
        return;
    }
    // Images with text: one line, as an inline image stands on the text's baseline, aligned as the box aligns
    // its text and centred vertically. Text too wide for one line beside them wraps in the box on its own.
    struct Measured {
        core::Size size;  // wrapped in the box
        Pt width;         // on one line
        Pt baseline;
    };
    // These two run in parallel, one entry per text piece. Image pieces have no entry, so the
    // drawing loop advances its index only on text.
    std::vector<flowable::Paragraph> texts;
    std::vector<Measured> sizes;
    Pt line_width;
    Pt above;
    Pt below;
    for (Piece& piece : pieces) {
        if (piece.image != nullptr) {
            line_width = line_width + piece.image->size.width;
            // An image stands on the baseline, so its whole height counts as above and nothing as
            // below.
            above = core::pt_max(above, piece.image->size.height);
            continue;
        }
        texts.push_back(paragraph_of(std::move(piece.text)));
        flowable::Paragraph& paragraph = texts.back();
        const core::Size size = paragraph.wrap(rect.width, rect.height);
        const Pt width = paragraph.natural_width().value_or(size.width);
        // Without a first baseline the full height is used, so the bottom of the text stands on
        // the line.
        const Pt baseline = paragraph.first_baseline(rect.width).value_or(size.height);
        sizes.push_back(Measured{size, width, baseline});
        line_width = line_width + width;
        above = core::pt_max(above, baseline);
        below = core::pt_max(below, size.height - baseline);
    }
    const bool one_line = line_width <= rect.width;
    Pt x = aligned_x(rect, paint.align, line_width);
    // Centres the common line. An image 20 high and text 12 high with its baseline at 9 give above
    // 20 and below 3; in a box 43 high the line starts 10 down, with the image at its top and the
    // text 11 lower, so both meet the baseline at 20.
    const Pt top = rect.y + half(rect.height - (above + below));
    std::size_t text_index = 0;
    for (const Piece& piece : pieces) {
        if (piece.image != nullptr) {
            const core::Size size = piece.image->size;
            if (one_line) {
                draw_image(*piece.image, x, top + above - size.height);
                x = x + size.width;
            } else {
                // When the line is too wide, each piece is aligned and centred in the box by
                // itself, so pieces may overlap.
                draw_image(*piece.image, aligned_x(rect, paint.align, size.width),
                           rect.y + half(rect.height - size.height));
            }
            continue;
        }
        flowable::Paragraph& paragraph = texts[text_index];
        const Measured& m = sizes[text_index++];
        if (one_line) {
            // `x` already includes the box's alignment, so the text is set to left and wrapped
            // again at its own width; the earlier wrap was for the full box width.
            paragraph.text_align = std::uint8_t(MarginBoxAlign::Left);
            paragraph.wrap(m.width, rect.height);
            paragraph.draw(canvas, x, top + above - m.baseline, m.width, rect.height);
            x = x + m.width;
        } else {
            paragraph.draw(canvas, rect.x, rect.y + half(rect.height - m.size.height), rect.width, rect.height);
        }
    }
    canvas.restore_state();
}

void add_margin_box_painters(paginate::PageTemplate& tmpl, const paginate::PageMargins& margins,
                             const style::PageRuleStyle& page_style, const MarginBoxContext& context,
                             assets::ImageRegistry* images) {
    // Built at most once, when the caller gives no registry and a rule first needs one. `images`
    // then points to it, so later rules share it until this function returns.
    std::optional<assets::ImageRegistry> own_images;
    // Starts with the names the template already lists, so the new list extends them; the set
    // removes duplicates and sorts.
    std::set<std::string> shown;
    if (tmpl.shown_names) shown.insert(tmpl.shown_names->begin(), tmpl.shown_names->end());
    for (const style::MarginBoxStyle& rule : page_style.margin_boxes) {
        // A rule without content paints nothing, not even its background.
        if (!rule.content || rule.content->empty()) continue;
        const MarginBoxPlacement placement =
            margin_box_geometry(rule.position, tmpl.size.width, tmpl.size.height, margins, rule.width);
        // A zero margin, for instance, gives an empty box. Skipping it before the next loop also
        // keeps its names out of `shown`.
        if (!(placement.rect.width > Pt{}) || !(placement.rect.height > Pt{})) continue;
        for (const style::MarginContentItem& item : *rule.content) {
            if (item.kind == style::MarginContentItem::Kind::RunningElement ||
                item.kind == style::MarginContentItem::Kind::NamedString) {
                shown.insert(item.text);
            }
        }
        auto paint = std::make_shared<MarginBoxPaint>();
        paint->style = margin_box_text_style(rule, page_style, context);
        paint->rect = placement.rect;
        paint->page_width = tmpl.size.width;
        paint->page_height = tmpl.size.height;
        paint->margins = margins;
        paint->background = rule.background;
        if (!rule.box_declarations.empty()) {
            if (images == nullptr) images = &own_images.emplace(context.image_assets);
            // Needs the resolved font size, so the text style must be set before this point.
            PageBoxStyle read = page_box_style(rule.box_declarations, paint->style.font_size, *images);
            // The rule's own background wins; a colour from the box declarations only fills the
            // gap. It is read before `read` is moved away below.
            if (!paint->background && read.color)
                paint->background = core::CssColor{read.color->first, read.color->second};
            if (read.has_layers() || read.has_borders())
                paint->decorations = std::make_shared<const PageBoxStyle>(std::move(read));
        }
        // Each url() item that resolves to a picture of a known size gets its image, in order; one that does
        // not leaves the content (it draws nothing).
        paint->content.reserve(rule.content->size());
        for (const style::MarginContentItem& item : *rule.content) {
            if (item.kind == style::MarginContentItem::Kind::Image) {
                if (images == nullptr) images = &own_images.emplace(context.image_assets);
                const core::ImageHandle picture = images->picture_of(item.text);
                // Leaving here drops the item from both lists. paint_margin_boxes pairs image
                // items with `images` by counting, so an item kept without its picture would shift
                // the ones after it.
                if (!picture) continue;
                const paint::LayerImageSource source = paint::layer_image_source(*picture);
                if (!source.intrinsic) continue;
                paint::CssImage image;
                image.value = paint::CssImage::Image{item.text, picture};
                paint->images.push_back(MarginBoxImage{std::move(image), *source.intrinsic});
            }
            paint->content.push_back(item);
        }
        paint->fonts = context.fonts;
        paint->auto_width = !rule.width.has_value();
        paint->align = placement.align;
        paint->kind = rule.position;
        std::shared_ptr<const MarginBoxPaint> frozen = std::move(paint);
        // The lambda holds the previous decorator and calls it first, so boxes paint in rule
        // order, later ones on top. The capture is made before the assignment replaces the
        // pointer, and the old decorator itself is not changed.
        tmpl.page_decorator = std::make_shared<const std::function<void(core::Canvas&, const paginate::PageContext&)>>(
            [frozen, previous = tmpl.page_decorator](core::Canvas& canvas, const paginate::PageContext& page) {
                if (previous) (*previous)(canvas, page);
                paint_margin_boxes(*frozen, canvas, page);
            });
    }
    // With no names collected, the template's existing pointer stays as it was.
    if (!shown.empty()) tmpl.shown_names = std::make_shared<const std::vector<std::string>>(shown.begin(), shown.end());
}

}  // namespace quirewell::page_setup
