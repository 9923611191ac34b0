#include "story/story.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "convert/text_convert.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/text_line.h"
#include "style/dom_match.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;
using style::Display;

StoryItem StoryItem::block(FlowablePtr flowable) {
    StoryItem item;
    item.flowable = std::move(flowable);
    return item;
}

StoryItem StoryItem::inline_item(FlowablePtr flowable, InlineVerticalAlign align) {
    StoryItem item;
    item.form = Form::Inline;
    item.align = align;
    item.flowable = std::move(flowable);
    return item;
}

std::vector<FlowablePtr> items_to_flowables(std::vector<StoryItem> items) {
    std::vector<FlowablePtr> out;
    std::vector<flowable::InlineItem> run;
    auto flush = [&] {
        if (run.empty()) return;
        out.push_back(std::make_unique<flowable::InlineBlockLayoutFlowable>(std::move(run), std::nullopt, false, true,
                                                                             false));
        run.clear();
    };
    for (StoryItem& item : items) {
        if (item.form == StoryItem::Form::Inline) {
            run.push_back(flowable::InlineItem{flowable::FlowableBox(std::move(item.flowable)), item.align});
        } else {
            flush();
            out.push_back(std::move(item.flowable));
        }
    }
    flush();
    return out;
}

namespace {

using flowable::is_auto_like;

bool is_zero(const CssLength& length) {
    const auto* a = length.get_if<CssLength::Absolute>();
    return a != nullptr && a->value == Pt{};
}

std::optional<CssLength> flex_basis_of(const ComputedStyle& style) {
    if (is_auto_like(style.flex_basis)) return std::nullopt;
    return style.flex_basis;
}

// The box of an element: nothing when it has no content and nothing that gives it a size or a paint.
std::unique_ptr<flowable::ContainerFlowable> make_block_box(std::vector<StoryItem> items, const ComputedStyle& style,
                                                            std::optional<std::string_view> role) {
    bool sized = !is_auto_like(style.height) || !is_auto_like(style.min_height) || style.background.has_value();
    for (std::size_t i = 0; i < 4 && !sized; ++i)
        sized = !is_zero(style.margin[i]) || !is_zero(style.padding[i]) || !is_zero(style.border_width[i]);
    if (items.empty() && !sized) return nullptr;
    auto box = std::make_unique<flowable::ContainerFlowable>(items_to_flowables(std::move(items)), style.font_size,
                                                              style.root_font_size);
    box->margin = style.margin;
    box->padding = style.padding;
    box->border_width = style.border_width;
    const std::optional<core::Color> side_colors[4] = {style.border_top_color, style.border_right_color,
                                                       style.border_bottom_color, style.border_left_color};
    const float side_alphas[4] = {style.border_top_color_alpha, style.border_right_color_alpha,
                                  style.border_bottom_color_alpha, style.border_left_color_alpha};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto line = style.border_style[i];
        if (line == style::BorderLineStyle::None || line == style::BorderLineStyle::Hidden)
            box->border_width[i] = CssLength::absolute(Pt{});
        else
            box->border_style[i] = std::uint8_t(line);
        box->border_color[i] = side_colors[i].value_or(style.border_color.value_or(style.color));
        box->border_color_alpha[i] = side_alphas[i];
    }
    for (std::size_t i = 0; i < 8; ++i) box->border_radius[i] = style.border_radius[i];
    box->width = style.width;
    box->min_width = style.min_width;
    box->max_width = style.max_width;
    box->height = style.height;
    box->min_height = style.min_height;
    box->max_height = style.max_height;
    box->box_sizing = style.box_sizing == style::BoxSizing::BorderBox ? 1 : 0;
    if (style.background_color_specified && style.background_alpha < 1.0f) {
        box->background_color = style.background_color_specified;
        box->background_color_alpha = style.background_alpha;
    } else {
        box->background_color = style.background;
    }
    box->opacity = style.opacity;
    box->decorate_each_fragment = style.box_decoration_break == 1;
    box->own_break_properties.orphans = style.orphans;
    box->own_break_properties.widows = style.widows;
    if (role) box->structure_role = std::make_shared<const std::string>(*role);
    return box;
}

// The metrics of one space in `style`, for the collapsible spaces between inline pieces.
flowable::CollapsibleSpaceMetrics measure_space(const ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    flowable::Paragraph p = convert::make_text_paragraph(" ", style, "Span", fonts);
    const Pt wide = Pt::from_int(100000);
    flowable::CollapsibleSpaceMetrics m;
    m.width = flowable::text_run_width(p.content, " ");
    if (m.width < Pt{}) m.width = Pt{};
    m.height = flowable::line_height_for_style(fonts.get(), p.content.style);
    if (m.height < Pt{}) m.height = Pt{};
    m.baseline = p.first_baseline(wide).value_or(m.height);
    m.inline_baseline = p.inline_baseline(wide).value_or(m.baseline);
    m.x_height = p.x_height(wide).value_or(Pt{});
    if (auto ad = p.font_ascent_descent(wide)) {
        m.font_ascent = ad->first;
        m.font_descent = ad->second;
    } else {
        m.font_ascent = m.baseline;
        m.font_descent = m.height - m.baseline < Pt{} ? Pt{} : m.height - m.baseline;
    }
    return m;
}

std::optional<std::string_view> heading_role(std::string_view tag) {
    static constexpr std::string_view kRoles[] = {"H1", "H2", "H3", "H4", "H5", "H6"};
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return kRoles[tag[1] - '1'];
    return std::nullopt;
}

bool skipped_node(const html_dom::DomNode& node) {
    if (node.kind() == html_dom::DomNodeKind::Comment || node.kind() == html_dom::DomNodeKind::Doctype) return true;
    if (!node.is_element()) return false;
    const std::string& name = node.local_name();
    return name == "head" || name == "style" || name == "script" || name == "title" || name == "meta" ||
           name == "link" || name == "template";
}

// The element walk over one document: styles are computed top-down while the walk descends, each element's
// match record found by its document-order position.
class Walker {
public:
    Walker(const html_dom::DomNode& document, const StoryBuildContext& context)
        : context_(context), tree_(style::build_element_match_tree(document)) {
        index_nodes(document);
    }

    std::vector<StoryItem> convert_children(const html_dom::DomNode& parent, const style::ElementStyle& parent_style) {
        std::vector<StoryItem> items;
        for (const html_dom::DomHandle& child : parent.children()) {
            if (!child || skipped_node(*child)) continue;
            if (child->kind() == html_dom::DomNodeKind::Text) {
                convert_text(child->text(), *parent_style.style, items);
            } else if (child->is_element()) {
                std::vector<StoryItem> got = convert_element(*child, &parent_style);
                for (StoryItem& item : got) items.push_back(std::move(item));
            }
        }
        return items;
    }

    // The style of `element` under `parent` (absent for the root); nothing when the element is not in the tree.
    std::optional<style::ElementStyle> element_style(const html_dom::DomNode& element,
                                                     const style::ElementStyle* parent) {
        const auto found = index_.find(&element);
        if (found == index_.end()) return std::nullopt;
        return style::compute_element_style(*context_.style, tree_.elements[found->second], parent,
                                            element.attribute("style"), ancestors_);
    }

    // Makes `style` the nearest ancestor of the elements converted next (the root's style before body).
    void push_ancestor(const style::SharedComputedStyle& style) { ancestors_.push_back(style); }

    std::vector<StoryItem> convert_element(const html_dom::DomNode& element, const style::ElementStyle* parent) {
        std::optional<style::ElementStyle> computed = element_style(element, parent);
        if (!computed) return {};
        const style::ElementStyle& own = *computed;
        const std::string tag = tree_.elements[index_.at(&element)].tag;
        const ComputedStyle& style = *own.style;
        if (style.display == Display::None) return {};
        if (tag == "br") {
            // A line break among inline content: an empty line of the element's line height when it stands alone.
            std::vector<StoryItem> items;
            const Pt line_height = flowable::line_height_for_style(context_.fonts.get(),
                                                                   convert::text_style_from_computed(style));
            items.push_back(StoryItem::inline_item(std::make_unique<flowable::ForcedLineBreakFlowable>(line_height),
                                                   InlineVerticalAlign::baseline()));
            return items;
        }
        ancestors_.push_back(own.style);
        std::vector<StoryItem> items;
        if (style.display == Display::Contents) {
            items = convert_children(element, own);
        } else if (style.display == Display::Inline) {
            items = convert_children(element, own);
        } else {
            items = convert_block(element, own, tag);
            if (style.display == Display::InlineBlock || style.display == Display::InlineTable ||
                style.display == Display::InlineFlex || style.display == Display::InlineGrid) {
                for (StoryItem& item : items) item.form = StoryItem::Form::Inline;
            }
        }
        ancestors_.pop_back();
        for (StoryItem& item : items) {
            item.flex_basis = flex_basis_of(style);
            item.flex_grow = style.flex_grow;
            item.flex_shrink = style.flex_shrink;
            item.order = style.order;
        }
        return items;
    }

private:
    void index_nodes(const html_dom::DomNode& document) {
        std::vector<const html_dom::DomNode*> stack;
        for (auto it = document.children().rbegin(); it != document.children().rend(); ++it) stack.push_back(it->get());
        std::size_t next = 0;
        while (!stack.empty()) {
            const html_dom::DomNode* node = stack.back();
            stack.pop_back();
            if (node->is_element()) index_.emplace(node, next++);
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
        }
    }

    // Plain inline content: text only (a br counts as text). Such a block becomes one paragraph.
    static bool plain_text_content(const html_dom::DomNode& element) {
        for (const html_dom::DomHandle& child : element.children()) {
            if (!child || child->kind() == html_dom::DomNodeKind::Text || skipped_node(*child)) continue;
            if (child->is_element() && child->is_element_named("br")) continue;
            return false;
        }
        return true;
    }

    static void collect_text(const html_dom::DomNode& element, std::string& out) {
        for (const html_dom::DomHandle& child : element.children()) {
            if (!child) continue;
            if (child->kind() == html_dom::DomNodeKind::Text) out += child->text();
            else if (child->is_element_named("br")) out += "\xE2\x80\xA8";
        }
    }

    std::vector<StoryItem> convert_block(const html_dom::DomNode& element, const style::ElementStyle& own,
                                         const std::string& tag) {
        const ComputedStyle& style = *own.style;
        const std::optional<std::string_view> heading = heading_role(tag);
        const bool text_block = tag != "body" && tag != "html" && plain_text_content(element);
        std::vector<StoryItem> content;
        if (text_block) {
            std::string raw;
            collect_text(element, raw);
            std::string text = convert::normalize_whitespace(raw, style.white_space);
            if (!convert::preserves_spaces(style.white_space)) {
                const std::size_t first = text.find_first_not_of(" \n");
                const std::size_t last = text.find_last_not_of(" \n");
                text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
            } else if (tag == "pre" && !text.empty() && text.front() == '\n') {
                text.erase(0, 1);  // the line feed right after <pre> is not content
            }
            if (!text.empty()) {
                text = convert::apply_text_transform(text, style.text_transform);
                auto paragraph = std::make_unique<flowable::Paragraph>(
                    convert::make_text_paragraph(std::move(text), style, heading.value_or("P"), context_.fonts));
                content.push_back(StoryItem::block(std::make_unique<flowable::CssLineBoxFlowable>(
                    std::move(paragraph), false, false, style.text_shadow.empty())));
            }
        } else {
            content = convert_children(element, own);
            trim_collapsible_spaces(content);
        }
        std::optional<std::string_view> role = heading ? heading : std::optional<std::string_view>("P");
        if (tag == "body" || tag == "html") role = std::nullopt;
        return wrap_block_box_item(std::move(content), style, role);
    }

    // Text inside an element: collapsible spaces for the white space at its edges, a paragraph for the rest.
    void convert_text(std::string_view raw, const ComputedStyle& style, std::vector<StoryItem>& items) {
        std::string text = convert::normalize_whitespace(raw, style.white_space);
        if (text.empty()) return;
        const InlineVerticalAlign align = InlineVerticalAlign::baseline();
        if (convert::preserves_spaces(style.white_space)) {
            text = convert::apply_text_transform(text, style.text_transform);
            items.push_back(StoryItem::inline_item(
                std::make_unique<flowable::Paragraph>(
                    convert::make_text_paragraph(std::move(text), style, "Span", context_.fonts)),
                align));
            return;
        }
        const bool leading = text.front() == ' ';
        const bool trailing = text.back() == ' ';
        const std::size_t first = text.find_first_not_of(' ');
        std::string core = first == std::string::npos ? std::string()
                                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
        auto space = [&] {
            items.push_back(StoryItem::inline_item(
                std::make_unique<flowable::CollapsibleSpaceFlowable>(measure_space(style, context_.fonts)), align));
        };
        const bool has_core = !core.empty();
        if (leading) space();
        if (has_core) {
            core = convert::apply_text_transform(core, style.text_transform);
            items.push_back(StoryItem::inline_item(
                std::make_unique<flowable::Paragraph>(
                    convert::make_text_paragraph(std::move(core), style, "Span", context_.fonts)),
                align));
        }
        if (trailing && (has_core || !leading)) space();
    }

public:
    // Collapsible spaces collapse into one within a run and vanish at the edges of a run (next to a block or
    // at either end of a block's content).
    static void trim_collapsible_spaces(std::vector<StoryItem>& items) {
        std::vector<StoryItem> kept;
        kept.reserve(items.size());
        auto is_space = [](const StoryItem& item) {
            return item.form == StoryItem::Form::Inline && item.flowable->is_collapsible_space();
        };
        // A block or a forced line break ends a line: the spaces on either side of it go.
        auto ends_line = [](const StoryItem& item) {
            return item.form == StoryItem::Form::Block || item.flowable->forced_break_line_height().has_value();
        };
        for (StoryItem& item : items) {
            if (is_space(item)) {
                if (kept.empty() || ends_line(kept.back()) || is_space(kept.back())) continue;
            } else if (ends_line(item)) {
                while (!kept.empty() && is_space(kept.back())) kept.pop_back();
            }
            kept.push_back(std::move(item));
        }
        while (!kept.empty() && is_space(kept.back())) kept.pop_back();
        items = std::move(kept);
    }

private:
    const StoryBuildContext& context_;
    style::ElementTree tree_;
    std::unordered_map<const html_dom::DomNode*, std::size_t> index_;
    std::vector<style::SharedComputedStyle> ancestors_;
};

const html_dom::DomNode* first_element(const html_dom::DomNode& root, std::string_view name) {
    std::vector<const html_dom::DomNode*> stack{&root};
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        if (node->is_element() && node->local_name() == name) return node;
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

}  // namespace

std::vector<StoryItem> wrap_block_box_item(std::vector<StoryItem> items, const ComputedStyle& style,
                                           std::optional<std::string_view> role) {
    std::vector<StoryItem> out;
    auto box = make_block_box(std::move(items), style, role);
    if (!box) return out;
    StoryItem item = StoryItem::block(std::move(box));
    item.flex_basis = flex_basis_of(style);
    item.flex_grow = style.flex_grow;
    item.flex_shrink = style.flex_shrink;
    out.push_back(std::move(item));
    return out;
}

Story build_story(const html_dom::DomNode& document, const StoryBuildContext& context) {
    Walker walker(document, context);
    std::vector<StoryItem> items;
    const html_dom::DomNode* html = first_element(document, "html");
    const html_dom::DomNode* body = first_element(document, "body");
    // The root's style is the parent of body's; html itself draws no box.
    std::optional<style::ElementStyle> root;
    if (html != nullptr) root = walker.element_style(*html, nullptr);
    if (!root) {
        root = style::ElementStyle{
            std::make_shared<const ComputedStyle>(style::initial_computed_style(*context.style)), {}, {}};
    } else {
        walker.push_ancestor(root->style);
    }
    if (body != nullptr) {
        items = walker.convert_element(*body, html != nullptr ? &*root : nullptr);
    } else {
        items = walker.convert_children(document, *root);
    }
    Walker::trim_collapsible_spaces(items);
    return items_to_flowables(std::move(items));
}

std::optional<std::pair<core::Color, float>> root_background_color(const html_dom::DomNode& document,
                                                                   const style::StyleContext& context) {
    const style::ElementTree tree = style::build_element_match_tree(document);
    const html_dom::DomNode* html = first_element(document, "html");
    if (html == nullptr || tree.elements.empty()) return std::nullopt;
    auto colour_of = [](const ComputedStyle& s) -> std::optional<std::pair<core::Color, float>> {
        const std::optional<core::Color> c = s.background_color_specified ? s.background_color_specified : s.background;
        if (c && s.background_alpha > 0.0f) return std::pair{*c, s.background_alpha};
        return std::nullopt;
    };
    const style::ElementMatchInfo* html_info = nullptr;
    const style::ElementMatchInfo* body_info = nullptr;
    for (const style::ElementMatchInfo& e : tree.elements) {
        if (html_info == nullptr && e.tag == "html") html_info = &e;
        if (body_info == nullptr && e.tag == "body") body_info = &e;
    }
    if (html_info == nullptr) return std::nullopt;
    const style::ElementStyle html_style =
        style::compute_element_style(context, *html_info, nullptr, html->attribute("style"));
    if (auto c = colour_of(*html_style.style)) return c;
    const html_dom::DomNode* body = first_element(document, "body");
    if (body == nullptr || body_info == nullptr) return std::nullopt;
    const style::ElementStyle body_style = style::compute_element_style(context, *body_info, &html_style,
                                                                        body->attribute("style"), {html_style.style});
    return colour_of(*body_style.style);
}

}  // namespace quirewell::story
