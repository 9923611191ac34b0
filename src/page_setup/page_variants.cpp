#include "page_setup/page_variants.h"

#include <initializer_list>
#include <utility>

#include "core/draw_command.h"
#include "page_setup/page_box_paint.h"
#include "page_setup/printer_marks.h"

namespace quirewell::page_setup {

namespace {

using style::PageRuleStyle;

// The font size em lengths of a page box resolve against when its rule sets none.
constexpr core::Pt kPageBoxFontSize = core::Pt::from_int(12);

// The page style of a row: the first block with each later one laid over it.
PageRuleStyle overlay_blocks(std::initializer_list<const PageRuleStyle*> blocks) {
    auto it = blocks.begin();
    PageRuleStyle out = **it;
    for (++it; it != blocks.end(); ++it) out = paginate::resolve_page_style(out, **it);
    return out;
}

// The page style of a row that starts from `row`: each declared block (non-null) laid over it in order.
PageRuleStyle overlay_declared(const PageRuleStyle& row, std::initializer_list<const PageRuleStyle*> blocks) {
    PageRuleStyle out = row;
    for (const PageRuleStyle* block : blocks)
        if (block != nullptr) out = paginate::resolve_page_style(out, *block);
    return out;
}

core::Pt positive_bleed(const PageRuleStyle& style) {
    return style.bleed && *style.bleed > core::Pt{} ? *style.bleed : core::Pt{};
}

core::PagePresentation presentation_of(const PageRuleStyle& style) {
    core::PagePresentation p;
    p.bleed = positive_bleed(style);
    p.orientation = style.page_orientation == style::PageOrientation::Unset ? 0 : std::uint8_t(style.page_orientation);
    if (style.marks) {
        p.crop_marks = style.marks->first;
        p.cross_marks = style.marks->second;
    }
    return p;
}

// The background painter of a template whose style sets a background: the colour over the page and its bleed,
// then the page box's image layers and borders. Borders and paddings of the page box narrow the content frame.
void add_background(PageTemplate& tmpl, const PageRuleStyle& style, assets::ImageRegistry& images) {
    std::optional<core::CssColor> colour = style.background;
    std::shared_ptr<const PageBoxStyle> box;
    if (!style.box_declarations.empty()) {
        // The declarations as a whole decide: a background shorthand with an image and no colour leaves the page
        // transparent, whatever colour an earlier rule gave.
        PageBoxStyle read = page_box_style(style.box_declarations, style.font_size.value_or(kPageBoxFontSize), images);
        colour = read.color ? std::optional(core::CssColor{read.color->first, read.color->second}) : std::nullopt;
        if (read.has_layers() || read.has_borders() || read.paddings != std::array<core::Pt, 4>{})
            box = std::make_shared<const PageBoxStyle>(std::move(read));
    }
    if (colour) {
        const bool marks = tmpl.presentation.crop_marks || tmpl.presentation.cross_marks;
        const core::Pt bleed = marks ? core::pt_max(tmpl.presentation.bleed, kMarksBleed) : tmpl.presentation.bleed;
        const core::CssColor& c = *colour;
        tmpl.background_painter = page_background_painter(PageBackgroundPaint{
            bleed, tmpl.size.width, tmpl.size.height, c.alpha, c.color.r, c.color.g, c.color.b});
    }
    if (!box || tmpl.frames.empty()) return;
    const core::Rect page{core::Pt{}, core::Pt{}, tmpl.size.width, tmpl.size.height};
    const core::Rect area = tmpl.frames.front();
    core::Rect& frame = tmpl.frames.front();
    const auto inset = [&](std::size_t side) { return box->borders[side] + box->paddings[side]; };
    frame.x = frame.x + inset(3);
    frame.y = frame.y + inset(0);
    frame.width = core::pt_max(core::Pt{}, frame.width - inset(1) - inset(3));
    frame.height = core::pt_max(core::Pt{}, frame.height - inset(0) - inset(2));
    if (!box->has_layers() && !box->has_borders()) return;
    paginate::PagePainter previous = tmpl.background_painter;
    tmpl.background_painter = std::make_shared<const std::function<void(core::Canvas&, const paginate::PageContext&)>>(
        [previous, box, page, area](core::Canvas& canvas, const paginate::PageContext& context) {
            if (previous) (*previous)(canvas, context);
            paint_page_box(canvas, *box, page, area);
        });
}

}  // namespace

void paint_page_background(const PageBackgroundPaint& paint, core::Canvas& canvas) {
    if (!(paint.opacity > 0.0f)) return;
    canvas.save_state();
    canvas.set_fill_color(core::Color{paint.red, paint.green, paint.blue});  // recorded only when it changes
    if (paint.opacity < 1.0f) canvas.set_opacity(paint.opacity, paint.opacity);
    const core::Pt twice = paint.bleed + paint.bleed;
    canvas.fill_rect(-paint.bleed, -paint.bleed, paint.page_width + twice, paint.page_height + twice);
    canvas.restore_state();
}

paginate::PagePainter page_background_painter(const PageBackgroundPaint& paint) {
    return std::make_shared<const std::function<void(core::Canvas&, const paginate::PageContext&)>>(
        [paint](core::Canvas& canvas, const paginate::PageContext&) { paint_page_background(paint, canvas); });
}

core::Rect content_frame(core::Pt page_width, core::Pt page_height, const PageMargins& margins) {
    return core::Rect{margins.left, margins.top,
                      core::pt_max(core::Pt{}, page_width - margins.left - margins.right),
                      core::pt_max(core::Pt{}, page_height - margins.top - margins.bottom)};
}

PageTemplate page_variant_worker(std::string name, PageVariantKind kind, std::optional<paginate::PageName> page_name,
                                 core::Pt page_width, core::Pt page_height, PageMargins margins,
                                 const PageRuleStyle& style, std::vector<IgnoredPageBox>* ignored,
                                 const MarginBoxContext* margin_boxes, assets::ImageRegistry* images) {
    std::optional<assets::ImageRegistry> own_images;
    if (images == nullptr) images = &own_images.emplace(margin_boxes != nullptr ? margin_boxes->image_assets : nullptr);
    PageTemplate tmpl;
    const core::Size document_size{page_width, page_height};
    auto note = [&](IgnoredPageBox::What what, core::Size size, const PageMargins& given) {
        if (ignored != nullptr) ignored->push_back(IgnoredPageBox{what, name, size, given});
    };
    // The style's margins over the document's, unless they leave no page area on a page of `size`.
    auto margins_on = [&](core::Size size) {
        auto resolved = paginate::resolve_page_box_geometry(style, margins, size.width, size.height);
        if (!resolved) return margins;
        if (leaves_page_area(size, *resolved)) return *resolved;
        note(IgnoredPageBox::What::Margins, size, *resolved);
        return margins;
    };
    core::Size size = paginate::styled_page_size(style, document_size);
    if (!usable_page_size(size)) size = document_size;  // drop_unusable_page_sizes removed such sizes already
    PageMargins used = margins_on(size);
    if (!leaves_page_area(size, used) && size != document_size) {
        // A page size too small for the margins it keeps is no page either: the variant keeps the document's.
        note(IgnoredPageBox::What::Size, size, used);
        size = document_size;
        used = margins_on(size);
    }
    page_width = size.width;
    page_height = size.height;
    margins = used;
    tmpl.kind = kind;
    tmpl.page_name = std::move(page_name);
    tmpl.counter_reset = style.counter_reset_page;
    tmpl.counter_increment = style.counter_increment_page;
    tmpl.presentation = presentation_of(style);
    tmpl.size = core::Size{page_width, page_height};
    tmpl.name = std::move(name);
    tmpl.frames.push_back(content_frame(page_width, page_height, margins));
    add_background(tmpl, style, *images);
    if (tmpl.presentation.crop_marks || tmpl.presentation.cross_marks) {
        tmpl.background_painter = printer_marks_painter(
            PrinterMarksPaint{tmpl.background_painter, core::pt_max(tmpl.presentation.bleed, kMarksBleed),
                              tmpl.size.width, tmpl.size.height, tmpl.presentation.crop_marks,
                              tmpl.presentation.cross_marks});
    }
    if (margin_boxes != nullptr) add_margin_box_painters(tmpl, margins, style, *margin_boxes, images);
    return tmpl;
}

std::vector<PageTemplate> build_page_variants(core::Pt page_width, core::Pt page_height,
                                              const PageMargins& default_margins,
                                              const std::map<std::uint32_t, PageMargins>& per_page_margins,
                                              const style::PageRules& rules, std::vector<IgnoredPageBox>* ignored,
                                              const MarginBoxContext* margin_boxes) {
    std::vector<PageTemplate> out;
    // One registry for every variant: a page image named by several page rules is one image.
    assets::ImageRegistry images(margin_boxes != nullptr ? margin_boxes->image_assets : nullptr);
    const PageRuleStyle& base = rules.groups[0];
    if (!per_page_margins.empty()) {
        // One template per listed page, and one per run of unlisted pages before it (default margins, each page
        // named by its number), so a page number of a billion costs two templates, not a billion.
        auto add_numbered = [&](std::uint32_t from, const PageMargins& margins, bool run) {
            PageTemplate tmpl;
            tmpl.presentation = presentation_of(base);
            tmpl.size = core::Size{page_width, page_height};
            tmpl.name = paginate::numbered_template_name(from);
            tmpl.frames.push_back(content_frame(page_width, page_height, margins));
            tmpl.serves_from = from;
            tmpl.names_each_page = run;
            add_background(tmpl, base, images);
            if (margin_boxes != nullptr) add_margin_box_painters(tmpl, margins, base, *margin_boxes, &images);
            out.push_back(std::move(tmpl));
        };
        std::uint32_t next = 1;  // the first page no template serves yet
        for (const auto& [page, margins] : per_page_margins) {
            if (page == 0) continue;
            if (page > next) add_numbered(next, default_margins, page - next > 1);
            add_numbered(page, margins, false);
            if (page == UINT32_MAX) break;
            next = page + 1;
        }
        return out;
    }
    if (!paginate::page_style_has_decorations(rules)) {
        PageTemplate tmpl;
        tmpl.size = core::Size{page_width, page_height};
        tmpl.name = paginate::numbered_template_name(1);
        tmpl.frames.push_back(content_frame(page_width, page_height, default_margins));
        add_background(tmpl, base, images);
        if (margin_boxes != nullptr) add_margin_box_painters(tmpl, default_margins, base, *margin_boxes, &images);
        out.push_back(std::move(tmpl));
        return out;
    }

    const PageRuleStyle& first = rules.groups[1];
    const PageRuleStyle& left = rules.groups[2];
    const PageRuleStyle& right = rules.groups[3];
    const PageRuleStyle& blank = rules.groups[4];
    out.reserve(6 + 6 * rules.named.size());
    auto add = [&](std::string name, PageVariantKind kind, std::optional<paginate::PageName> page_name,
                   const PageRuleStyle& style) {
        out.push_back(page_variant_worker(std::move(name), kind, std::move(page_name), page_width, page_height,
                                          default_margins, style, ignored, margin_boxes, &images));
    };
    // The unnamed rows, each also the start of its named rows: blocks are laid over one another in order, so a
    // named row is its unnamed row with the named blocks laid over it, and the unnamed part is worked out once.
    const PageRuleStyle first_row = overlay_blocks({&base, &right, &first});
    const PageRuleStyle left_row = overlay_blocks({&base, &left});
    const PageRuleStyle right_row = overlay_blocks({&base, &right});
    const PageRuleStyle blank_left_row = overlay_blocks({&left_row, &blank});
    const PageRuleStyle blank_right_row = overlay_blocks({&right_row, &blank});
    add("First", PageVariantKind::First, std::nullopt, first_row);
    add("Left", PageVariantKind::Left, std::nullopt, left_row);
    add("Right", PageVariantKind::Right, std::nullopt, right_row);
    add("BlankLeft", PageVariantKind::BlankLeft, std::nullopt, blank_left_row);
    add("BlankRight", PageVariantKind::BlankRight, std::nullopt, blank_right_row);
    for (const style::NamedPageRules& named : rules.named) {
        const paginate::PageName key{named.name_hash, named.name};
        // An undeclared named block is empty and changes nothing laid over a row, so it is skipped (null).
        const PageRuleStyle* n_base = named.groups.find(style::PagePseudoClass::AllPages);
        const PageRuleStyle* n_first = named.groups.find(style::PagePseudoClass::First);
        const PageRuleStyle* n_left = named.groups.find(style::PagePseudoClass::Left);
        const PageRuleStyle* n_right = named.groups.find(style::PagePseudoClass::Right);
        const PageRuleStyle* n_blank = named.groups.find(style::PagePseudoClass::Blank);
        const std::string prefix = "Named:" + named.name;
        // A named first page takes the :first block too, under the named blocks (a named page outranks :first),
        // as browsers cascade them: `@page :first { size: A5 }` sizes a first page whatever its name.
        add(prefix + ":First", PageVariantKind::NamedFirst, key,
            overlay_declared(first_row, {n_base, n_right, n_first}));
        add(prefix + ":Left", PageVariantKind::NamedLeft, key, overlay_declared(left_row, {n_base, n_left}));
        add(prefix + ":Right", PageVariantKind::NamedRight, key, overlay_declared(right_row, {n_base, n_right}));
        add(prefix + ":BlankLeft", PageVariantKind::NamedBlankLeft, key,
            overlay_declared(blank_left_row, {n_base, n_left, n_blank}));
        add(prefix + ":BlankRight", PageVariantKind::NamedBlankRight, key,
            overlay_declared(blank_right_row, {n_base, n_right, n_blank}));
        add(prefix, PageVariantKind::Named, key, overlay_declared(base, {n_base}));
    }
    add("Page", PageVariantKind::Page, std::nullopt, base);
    return out;
}

}  // namespace quirewell::page_setup
