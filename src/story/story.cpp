#include "story/story.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "story/box_style.h"
#include "story/convert_predicates.h"
#include "story/first_letter.h"
#include "story/flex_grid_convert.h"
#include "story/grid_tracks.h"
#include "story/table_build.h"
#include "story/table_flex_rows.h"
#include "story/footnote_convert.h"
#include "story/inline_boxes.h"
#include "story/inline_coercion.h"
#include "story/inline_text.h"
#include "story/layer_sources.h"
#include "story/list_convert.h"
#include "story/plain_inline.h"
#include "story/replaced_convert.h"
#include "story/svg_convert.h"
#include "story/text_convert.h"
#include "css_syntax/css_scan.h"
#include "core/text.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/float_flowable.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/layout_losses.h"
#include "flowable/layout_span.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/screen_reader_text_flowable.h"
#include "flowable/spacer.h"
#include "flowable/text_line.h"
#include "flowable/text_run.h"
#include "html_dom/html_parser.h"
#include "story/anonymous_row.h"
#include "story/table_convert.h"
#include "story/table_headers.h"
#include "story/bidi_first_strong.h"
#include "story/counters.h"
#include "story/element_styler.h"
#include "story/element_text.h"
#include "story/flex_grid_convert.h"
#include "story/generated_content.h"
#include "story/owner_metadata.h"
#include "story/story_values.h"
#include "story/svg_references.h"
#include "story/wrappers.h"
#include "style/dom_match.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;
using style::Display;

const std::optional<core::CssLength>& StoryItem::flex_basis() const {
    static const std::optional<core::CssLength> kNone;
    return flex ? flex->basis : kNone;
}

void StoryItem::set_flex_basis(std::optional<core::CssLength> basis) {
    if (!flex && !basis) return;
    if (!flex) flex = StoryItemFlex{};
    flex->basis = std::move(basis);
}

void StoryItem::set_flex_grow(float grow) {
    if (!flex && grow == 0.0f && !std::signbit(grow)) return;
    if (!flex) flex = StoryItemFlex{};
    flex->grow = grow;
}

void StoryItem::set_flex_shrink(float shrink) {
    if (!flex && shrink == 1.0f) return;  // a NaN is kept
    if (!flex) flex = StoryItemFlex{};
    flex->shrink = shrink;
}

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

void set_first_line_form(StoryItem& item, FlowablePtr form) {
    if (form) item.boxes.edit().first_line = flowable::FlowableBox(std::move(form));
}

bool has_first_line_form(const StoryItem& item) { return item.boxes && item.boxes->first_line; }

FlowablePtr take_first_line_form(StoryItem& item) {
    if (!has_first_line_form(item)) return nullptr;
    flowable::InlineItemBoxes& record = item.boxes.edit();
    FlowablePtr form = std::move(record.first_line).release();
    record.first_line = flowable::FlowableBox();
    if (!record.box && !record.root && record.lead == Pt{} && record.trail == Pt{} && record.dx == Pt{} &&
        record.dy == Pt{} && record.starts == 0 && record.ends == 0 && !record.width_shares)
        item.boxes = flowable::InlineItemBoxesRef();
    return form;
}

std::vector<FlowablePtr> items_to_flowables(std::vector<StoryItem> items) {
    return items_to_flowables(std::move(items), std::nullopt, false, true, false);
}

std::vector<FlowablePtr> items_to_flowables(std::vector<StoryItem> items, flowable::OptionalPt fixed_height,
                                            bool no_wrap, bool not_mixed, bool mixed) {
    // The box keeps this list for the whole render: sized to its flowables (each block item, and one per run of
    // inline items), not to a doubling's slack.
    std::size_t count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool inline_item = items[i].form == StoryItem::Form::Inline;
        if (!inline_item || i == 0 || items[i - 1].form != StoryItem::Form::Inline) ++count;
    }
    std::vector<FlowablePtr> out;
    out.reserve(count);
    std::vector<flowable::InlineItem> run;
    // The run's items on the block's first line, once one of them has a first-line form (the items before it
    // copied as they are); empty otherwise.
    std::vector<flowable::InlineItem> first_line_run;
    auto flush = [&] {
        if (run.empty()) return;
        auto context = std::make_unique<flowable::InlineBlockLayoutFlowable>(std::move(run), fixed_height, no_wrap,
                                                                             not_mixed, mixed);
        if (!first_line_run.empty()) {
            context->set_first_line_items(
                std::make_shared<const std::vector<flowable::InlineItem>>(std::move(first_line_run)));
        }
        out.push_back(std::move(context));
        run.clear();
        first_line_run.clear();
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        StoryItem& item = items[i];
        if (item.form == StoryItem::Form::Inline) {
            // A context keeps its item list for the whole render: sized to its run, not to a doubling's slack.
            if (run.empty()) {
                std::size_t end = i;
                while (end < items.size() && items[end].form == StoryItem::Form::Inline) ++end;
                run.reserve(end - i);
            }
            FlowablePtr form = take_first_line_form(item);
            if (form && first_line_run.empty()) {
                first_line_run.reserve(run.capacity());
                for (const flowable::InlineItem& earlier : run) first_line_run.push_back(earlier);
            }
            if (!first_line_run.empty() || form) {
                FlowablePtr piece = form ? std::move(form) : item.flowable->clone_box();
                first_line_run.push_back(flowable::InlineItem{flowable::FlowableBox(std::move(piece)), item.align,
                                                              item.boxes});
            }
            run.push_back(
                flowable::InlineItem{flowable::FlowableBox(std::move(item.flowable)), item.align, std::move(item.boxes)});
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

// Whether collected block text (a `br` collected as U+2028) opens with a line break, or closes with two: the
// one text paragraph of a plain text block trims line breaks at its ends, which would drop the empty lines
// these breaks make (`<p><br></p>`, the blank line of an editor's export, or `<p><br>text</p>`). A single
// closing break only ends the last line and takes no room, so such a text keeps the paragraph road.
bool breaks_at_text_edges(std::string_view raw, style::WhiteSpace mode) {
    if (mode != style::WhiteSpace::Normal && mode != style::WhiteSpace::NoWrap && mode != style::WhiteSpace::PreLine)
        return false;
    constexpr std::string_view kBreak = "\xE2\x80\xA8";
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::size_t start = 0;
    while (start < raw.size() && blank(raw[start])) ++start;
    if (raw.substr(start, kBreak.size()) == kBreak) return true;
    std::size_t end = raw.size();
    for (int breaks = 0; breaks < 2; ++breaks) {
        while (end > start && blank(raw[end - 1])) --end;
        if (end - start < kBreak.size() || raw.substr(end - kBreak.size(), kBreak.size()) != kBreak) return false;
        end -= kBreak.size();
    }
    return true;
}

std::optional<CssLength> flex_basis_of(const ComputedStyle& style) {
    if (is_auto_like(style.flex_basis)) return std::nullopt;
    return style.flex_basis;
}

// The metrics of one space in `style`, for the collapsible spaces between inline pieces.
flowable::CollapsibleSpaceMetrics measure_space(const ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    return story::measure_inline_text_item(story::element_text_style(style), fonts);
}

std::optional<std::string_view> heading_role(std::string_view tag) {
    static constexpr std::string_view kRoles[] = {"H1", "H2", "H3", "H4", "H5", "H6"};
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return kRoles[tag[1] - '1'];
    return std::nullopt;
}

// The structure roles of a block-path element: the role of the paragraph made from its flat text, and the role
// of its block box, which differs by whether the box holds that paragraph, is empty, or holds the converted
// children. A role is carried once: a paragraph's box takes no role of its own, except the list box of a dl.
struct ElementRoles {
    std::string_view text = "P";
    std::optional<std::string_view> box_around_text;
    std::optional<std::string_view> empty_box;
    std::optional<std::string_view> box_around_children;
};

ElementRoles element_roles(std::string_view tag) {
    if (const auto heading = heading_role(tag)) return {*heading, std::nullopt, heading, heading};
    if (tag == "p") return {"P", std::nullopt, "P", "P"};
    if (tag == "i" || tag == "span") return {"Span", std::nullopt, std::nullopt, std::nullopt};
    if (tag == "dl") return {"LBody", "L", "L", "L"};
    if (tag == "dt") return {"Lbl", std::nullopt, std::nullopt, "Lbl"};
    if (tag == "dd") return {"LBody", std::nullopt, std::nullopt, "LBody"};
    if (tag == "blockquote") return {"BlockQuote", std::nullopt, std::nullopt, std::nullopt};
    if (tag == "figcaption") return {"Caption", std::nullopt, std::nullopt, std::nullopt};
    if (tag == "pre") return {"Code", std::nullopt, "Code", "Code"};
    return {"P", std::nullopt, std::nullopt, std::nullopt};
}

constexpr std::int64_t kCssPixelMilli = 750;  // one CSS pixel in thousandths of a point

// The paragraph's last-line alignment code from text-align-last (none: the last line follows text-align).
std::uint8_t last_line_code(const ComputedStyle& style) {
    const std::optional<story::LastLineAlign> align = story::last_line_alignment(style);
    return align ? std::uint8_t(*align) : flowable::kNoAlignLast;
}

// Whether the line box of a flat-text paragraph rounds its baseline to the nearest CSS pixel: only for a font
// size that is not a whole number of CSS pixels set solid (line height = font size), when the baseline in such
// a line box lies at least half a pixel past a whole pixel.
bool half_pixel_baseline(const core::TextStyle& text, const font::FontRegistry* fonts) {
    const std::int64_t size = text.font_size.thousandths();
    if (size % kCssPixelMilli == 0 || !(text.line_height == text.font_size)) return false;
    const std::int64_t baseline = flowable::baseline_in_line_box(text, fonts, text.font_size).thousandths();
    return baseline >= 1 && baseline % kCssPixelMilli >= kCssPixelMilli / 2;
}

bool skipped_node(const html_dom::DomNode& node) {
    if (node.kind() == html_dom::DomNodeKind::Comment || node.kind() == html_dom::DomNodeKind::Doctype) return true;
    if (!node.is_element()) return false;
    const std::string_view name = node.local_name();  // a view: each comparison checks the length first, in line
    return name == "head" || name == "style" || name == "script" || name == "title" || name == "meta" ||
           name == "link" || name == "template";
}

bool is_grid_display(Display d) { return d == Display::Grid || d == Display::InlineGrid; }

bool is_flex_or_grid(Display d) {
    return d == Display::Flex || d == Display::InlineFlex || d == Display::Grid || d == Display::InlineGrid;
}

bool is_atomic_inline(Display d) {
    return d == Display::InlineBlock || d == Display::InlineTable || d == Display::InlineFlex ||
           d == Display::InlineGrid;
}

// Whether `element` is a replaced or form element, or a line break: none holds a block's first letter, and one
// met before it means the block has none.
bool has_no_first_letter_text(const html_dom::DomNode& element) {
    static constexpr std::string_view kTags[] = {"img", "svg", "video", "audio", "canvas", "iframe", "object",
                                                 "embed", "input", "button", "select", "textarea", "br", "math"};
    const std::string tag = html_dom::ascii_lower(element.local_name());
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Text split at white space and joined with single spaces.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar c = core::decode_utf8_at(text, i);
        if (core::is_unicode_white_space(c.code_point)) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<StoryItem>& append_items(std::vector<StoryItem>& to, std::vector<StoryItem> from) {
    // Taking `from` whole is cheapest unless `to` has room reserved that `from` lacks: a box of many children
    // reserves one item per child, and its first child's one-item list would otherwise replace that room and the
    // list grow by doubling, up to twice the items for a long body of paragraphs.
    if (to.empty() && from.capacity() >= to.capacity()) {
        to = std::move(from);
        return to;
    }
    for (StoryItem& item : from) to.push_back(std::move(item));
    return to;
}

std::vector<StoryItem> copy_items(const std::vector<StoryItem>& items) {
    std::vector<StoryItem> out;
    out.reserve(items.size());
    for (const StoryItem& item : items) {
        StoryItem copy = item.form == StoryItem::Form::Inline ? StoryItem::inline_item(item.flowable->clone_box(),
                                                                                         item.align)
                                                              : StoryItem::block(item.flowable->clone_box());
        copy.flex = item.flex;
        copy.order = item.order;
        copy.boxes = item.boxes;
        out.push_back(std::move(copy));
    }
    return out;
}

// Trace records of the walk, written to the thread's performance log when it has one.
class StoryTrace {
public:
    StoryTrace() : active_(flowable::layout_trace_active()) {}
    bool active() const { return active_; }
    flowable::LayoutSpanStart start() const { return active_ ? flowable::start_layout_span() : std::nullopt; }
    void span(std::string_view name, flowable::LayoutSpanStart start) const {
        if (active_) flowable::record_layout_span(name, start);
    }
    void count(std::string_view name, std::string_view key, std::uint64_t value) const {
        if (active_) flowable::record_layout_counts(name, {core::DiagnosticCount{key, value}});
    }

private:
    bool active_;
};

// The element walk over one document: styles are computed top-down while the walk descends; counters, quotes
// and target texts travel in the generated-content state.
class Walker final : public ListWalk {
public:
    Walker(const html_dom::DomNode& document, const StoryBuildContext& context, assets::ImageRegistry& images)
        : context_(context), styler_(document, *context.style), ids_(document), document_(document), images_(images) {}

    const ElementStyler& styler() const { return styler_; }
    GeneratedContentState& state() { return state_; }
    // The body whose background the canvas paints (the root has none): its own box then paints no background.
    void set_canvas_body(const html_dom::DomNode* body) { canvas_body_ = body; }
    const StoryTrace& trace() const { return trace_; }

    std::vector<StoryItem> convert_children(const html_dom::DomNode& parent, const style::ElementStyle& parent_style) {
        std::vector<StoryItem> items;
        // One item per child at least for a box of blocks (a long body of paragraphs), without a doubling's slack.
        items.reserve(parent.children().size());
        convert_children_into(parent, parent_style, items);
        return items;
    }

    // The items of the children appended to `out`. A plain inline child writes its content's items straight into
    // `out` as well, so inline elements nested deep hand nothing up level by level (no copy of a subtree per level).
    void convert_children_into(const html_dom::DomNode& parent, const style::ElementStyle& parent_style,
                               std::vector<StoryItem>& out) {
        prestyled_.clear();
        if (std::optional<AnonymousRow> row =
                find_anonymous_row(parent, styler_, parent_style, ancestors_, prestyled_)) {
            append_items(out, anonymous_row_items(parent, *row, parent_style));
            return;
        }
        const bool give_back = giving_back_ && &parent == give_back_parent_.get();
        const html_dom::ChildList& children = parent.children();
        for (std::size_t i = 0; i < children.size(); ++i) {
            const html_dom::DomHandle& child = children[i];
            if (!child || skipped_node(*child)) continue;
            if (child->kind() == html_dom::DomNodeKind::Text) {
                convert_text(child->text(), *parent_style.style, out, &parent_style.style);
            } else if (child->is_element()) {
                append_items(out, convert_element(*child, &parent_style, &out));
            }
            if (give_back) give_back_converted(i + 1);
        }
    }

    // The body of a document handed over (build_story_giving_back): its converted children are given back while
    // the walk converts the rest. Every table's header semantics are read from the whole tree first, as the first
    // table would have read them.
    void hand_over_body(html_dom::DomHandle body) {
        give_back_parent_ = std::move(body);
        if (!table_semantics_) table_semantics_.emplace(analyze_table_headers(document_));
    }

    // The first letter of a block's content in the ::first-letter style `letter`: inline, or, when that style
    // floats it (in horizontal text without initial-letter), a floated box of the letter standing at the block's
    // top, the way a floated element there stands, with the lines running beside it.
    void convert_first_letter(std::string_view text, const ComputedStyle& letter, std::vector<StoryItem>& items) {
        if ((letter.float_ != 1 && letter.float_ != 2) || letter.rare().initial_letter ||
            letter.writing_mode != core::WritingMode::HorizontalTb) {
            convert_text(text, letter, items);
            return;
        }
        // Set as the text of a floated span is: one paragraph in its box.
        std::vector<StoryItem> inner;
        inner.push_back(text_paragraph_item(std::string(text), letter, "Span"));
        append_items(items, wrap_positioned_floated_cleared(wrap_block_box_item(std::move(inner), letter, std::nullopt),
                                                            letter, false, false));
    }

    // The children of a block whose content is not one plain text: when the block has a ::first-letter style and
    // its first child is a text holding a letter, that letter (with the punctuation around it) is set inline in
    // the first-letter style and the rest of the content as usual (W<b>ord</b> shows a large W before the bold).
    std::vector<StoryItem> convert_children_with_first_letter(const html_dom::DomNode& parent,
                                                              const style::ElementStyle& parent_style) {
        const html_dom::DomNode* first = nullptr;
        for (const html_dom::DomHandle& child : parent.children()) {
            if (!child || skipped_node(*child)) continue;
            if (child->kind() == html_dom::DomNodeKind::Text &&
                story::normalize_whitespace(child->text(), parent_style.style->white_space, story::Trim::Ends)
                    .empty())
                continue;
            first = child.get();
            break;
        }
        if (first != nullptr && first->is_element()) {
            // The block starts with an inline element (<b>Word</b> …): the first letter is the first letter of
            // the first text inside it, styled from the element that holds that text.
            std::vector<StoryItem> items;
            if (styler_.pseudo_style_of(parent, parent_style, style::PseudoElement::FirstLetter)) {
                first_letter_block_ = &parent;
                items = convert_children(parent, parent_style);
                first_letter_block_ = nullptr;
            } else {
                items = convert_children(parent, parent_style);
            }
            return items;
        }
        if (first == nullptr || first->kind() != html_dom::DomNodeKind::Text) return convert_children(parent, parent_style);
        const auto line = styler_.pseudo_style_of(parent, parent_style, style::PseudoElement::FirstLine);
        const auto letter = styler_.pseudo_style_of(parent, line ? *line : parent_style, style::PseudoElement::FirstLetter);
        if (!letter) return convert_children(parent, parent_style);
        const std::string_view raw = first->text();
        const std::string_view text = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t\n\r\f")));
        const std::optional<story::FirstLetterSplit> split = story::split_first_letter(text);
        if (!split || split->letter.size() > text.size()) return convert_children(parent, parent_style);
        prestyled_.clear();
        std::vector<StoryItem> items;
        items.reserve(parent.children().size() + 1);
        for (const html_dom::DomHandle& child : parent.children()) {
            if (!child || skipped_node(*child)) continue;
            if (child.get() == first) {
                convert_first_letter(split->letter, *letter->style, items);
                // The rest keeps the text node's own end, so a space before the next element stays.
                convert_text(text.substr(split->letter.size()), *parent_style.style, items);
            } else if (child->kind() == html_dom::DomNodeKind::Text) {
                convert_text(child->text(), *parent_style.style, items);
            } else if (child->is_element()) {
                append_items(items, convert_element(*child, &parent_style));
            }
        }
        return items;
    }

    // The child nodes of a flex or grid container, each converted on its own: an element with its style (computed
    // once here and handed to its conversion), a text with visible content as its inline items.
    // A display: contents child takes no box: its ::before, its child nodes and its ::after become the
    // container's items in its place (each element with its own style and placement, whitespace between them
    // dropped), in document order.
    std::vector<story::FlexChildItems> flex_children(const html_dom::DomNode& parent,
                                                     const style::ElementStyle& parent_style) {
        std::vector<story::FlexChildItems> out;
        std::uint32_t index = 0;
        append_flex_children(parent, parent_style, index, out);
        return out;
    }

    void append_flex_children(const html_dom::DomNode& parent, const style::ElementStyle& parent_style,
                              std::uint32_t& index, std::vector<story::FlexChildItems>& out) {
        for (const html_dom::DomHandle& child : parent.children()) {
            const std::uint32_t child_index = index++;
            if (!child || skipped_node(*child)) continue;
            if (child->kind() == html_dom::DomNodeKind::Text) {
                if (story::normalize_whitespace(child->text(), parent_style.style->white_space, story::Trim::Ends)
                        .empty())
                    continue;
                story::FlexChildItems entry;
                entry.child_index = child_index;
                convert_text(child->text(), *parent_style.style, entry.items);
                trim_collapsible_spaces(entry.items);
                out.push_back(std::move(entry));
            } else if (child->is_element()) {
                prestyled_.clear();
                std::optional<style::ElementStyle> computed = styler_.style_of(*child, &parent_style, ancestors_);
                if (!computed) continue;
                if (computed->style->display == Display::Contents) {
                    append_contents_children(*child, *computed, index, out);
                    continue;
                }
                blockify_flex_item(*computed);
                story::FlexChildItems entry;
                entry.child_index = child_index;
                entry.style = computed->style;
                prestyled_.emplace_back(child.get(), std::move(*computed));
                entry.items = convert_element(*child, &parent_style);
                prestyled_.clear();
                out.push_back(std::move(entry));
            }
        }
    }

    void append_contents_children(const html_dom::DomNode& element, const style::ElementStyle& own,
                                  std::uint32_t& index, std::vector<story::FlexChildItems>& out) {
        const style::ElementMatchInfo* info = styler_.match_info(element);
        if (info == nullptr) return;
        const std::size_t pseudo_mark = pseudo_resets_.size();
        auto pseudo_entry = [&](style::PseudoElement kind) {
            std::optional<style::ElementStyle> pseudo = styler_.pseudo_style_of(element, own, kind);
            if (pseudo) blockify_flex_item(*pseudo);
            story::FlexChildItems entry;
            entry.child_index = index++;
            entry.items = generated_items(pseudo, kind);
            if (!entry.items.empty()) out.push_back(std::move(entry));
        };
        pseudo_entry(style::PseudoElement::Before);
        ancestors_.push_back(info);
        append_flex_children(element, own, index, out);
        ancestors_.pop_back();
        pseudo_entry(style::PseudoElement::After);
        end_pseudo_counters(pseudo_mark);
    }

    // Flex and grid items are block-level boxes whatever their display says: inline becomes block, and the
    // inline forms of inline-block, flex, grid and table become their block forms.
    static void blockify_flex_item(style::ElementStyle& computed) {
        Display d = computed.style->display;
        switch (d) {
            case Display::Inline:
            case Display::InlineBlock: d = Display::Block; break;
            case Display::InlineFlex: d = Display::Flex; break;
            case Display::InlineGrid: d = Display::Grid; break;
            case Display::InlineTable: d = Display::Table; break;
            default: return;
        }
        auto changed = std::make_shared<ComputedStyle>(*computed.style);
        changed->display = d;
        computed.style = std::move(changed);
    }

    // The style of `element`'s ::before or ::after. Those of a flex or grid container are its first and last
    // items, so they are blockified as its children are: an empty `content: ""` leader that grows between a
    // title and a page number keeps its width, height and borders.
    std::optional<style::ElementStyle> pseudo_style_of(const html_dom::DomNode& element,
                                                       const style::ElementStyle& own, style::PseudoElement kind) {
        std::optional<style::ElementStyle> pseudo = styler_.pseudo_style_of(element, own, kind);
        if (pseudo && is_flex_or_grid(own.style->display)) blockify_flex_item(*pseudo);
        return pseudo;
    }

    // Makes `record` the nearest ancestor of the elements converted next (the root's record before body).
    void push_ancestor(const style::ElementMatchInfo* record) { ancestors_.push_back(record); }

    // The items of `element`. With `sink`, a plain inline element (no box of its own, no shift, no metadata: what
    // it adds to its items is nothing) writes its items at the end of `*sink` and returns none; its other forms
    // return their items as without it.
    std::vector<StoryItem> convert_element(const html_dom::DomNode& element, const style::ElementStyle* parent,
                                           std::vector<StoryItem>* sink = nullptr) {
        trace_.count("story.elements", "count", 1);
        const auto info_start = trace_.start();
        const style::ElementMatchInfo* info = styler_.match_info(element);
        if (info == nullptr) return {};
        trace_.span("story.element_info", info_start);
        trace_.count("story.classes", "count", info->classes.size());
        trace_.count("story.attrs", "count", info->attributes.size());
        if (element.attribute("style")) trace_.count("story.inline_style", "count", 1);
        const auto style_start = trace_.start();
        std::optional<style::ElementStyle> computed = take_prestyled(element);
        if (!computed) computed = styler_.style_of(element, parent, ancestors_);
        if (!computed) return {};
        style::ElementStyle& own = *computed;
        if (&element == canvas_body_) own.style = without_background(*own.style);
        apply_auto_direction(element, own);
        // A first letter is looked for through inline elements only: a replaced element, an atomic inline or a
        // block met first means the block has none.
        if (first_letter_block_ != nullptr && (own.style->display != Display::Inline || has_no_first_letter_text(element)))
            first_letter_block_ = nullptr;
        // Only inline elements take part in the first line of the block around them.
        const FirstLineScope first_line_scope(first_line_,
                                              own.style->display == Display::Inline ? first_line_ : nullptr);
        if (has_svg_references(*own.style)) {
            auto resolved = std::make_shared<ComputedStyle>(*own.style);
            if (resolve_svg_references(*resolved, ids_)) own.style = std::move(resolved);
        }
        if (parent != nullptr && is_grid_display(parent->style->display) &&
            (own.style->rare().grid_template_columns_subgrid || own.style->rare().grid_template_rows_subgrid)) {
            auto adopted = std::make_shared<ComputedStyle>(*own.style);
            if (story::adopt_subgrid_tracks(*adopted, *parent->style)) own.style = std::move(adopted);
        }
        styler_.record_container_facts(element, *own.style);
        const std::string& tag = info->tag;
        // Compared with literal names below: as a view each comparison checks the length first, in line.
        const std::string_view tag_name = tag;
        const Display parent_display = parent != nullptr ? parent->style->display : Display::Block;
        const bool flex_item = parent != nullptr && is_flex_or_grid(parent_display);

        // Style fix-ups that need the element: keep-together, and an accessibility-only text.
        bool keep_together = false;
        for (const std::string& c : info->classes) keep_together = keep_together || c == "keep-together";
        std::string a11y_text;
        if (const auto a11y = element.attribute("data-qw-a11y-only"); a11y && parse_truthy_attribute(*a11y)) {
            a11y_text = collapse_spaces(normalized_element_text(element, own.style->white_space));
        }
        if (keep_together || !a11y_text.empty()) {
            auto changed = std::make_shared<ComputedStyle>(*own.style);
            if (keep_together) changed->break_inside = style::BreakInside::Avoid;
            if (!a11y_text.empty()) {
                changed->position = style::Position::Static;
                changed->float_ = 0;
                changed->clear = 0;
            }
            own.style = std::move(changed);
        }
        trace_.span("story.style.compute", style_start);
        const ComputedStyle& style = *own.style;
        const std::optional<CssLength> basis = flex_item ? flex_item_basis(style, *parent->style) : std::nullopt;

        const flowable::MetaPairs metadata = build_owner_metadata(element, *info, style);
        if (a11y_text.empty() && style.display == Display::None) return {};

        std::vector<std::string> instantiated;
        if (style.display != Display::None && style.display != Display::Contents) {
            instantiated = apply_counters(element, own);
            if (style.display == Display::ListItem || style.display == Display::InlineListItem) {
                bool names_list_item = false;
                for (const style::CounterEntry& e : style.rare().counter_increments)
                    names_list_item = names_list_item || e.name == "list-item";
                if (!names_list_item) state_.counters.increment("list-item", 1);
            }
        }

        const std::size_t pseudo_mark = pseudo_resets_.size();
        if (style.float_ == kFloatFootnote) {
            std::vector<StoryItem> items = convert_footnote(element, own, *info);
            end_pseudo_counters(pseudo_mark);
            end_element_counters(instantiated);
            return items;
        }

        std::vector<StoryItem> before =
            generated_items(pseudo_style_of(element, own, style::PseudoElement::Before), style::PseudoElement::Before);
        const std::optional<style::ElementStyle> after_style =
            pseudo_style_of(element, own, style::PseudoElement::After);
        ancestors_.push_back(info);
        auto finish = [&](std::vector<StoryItem> items) {
            ancestors_.pop_back();
            end_pseudo_counters(pseudo_mark);
            end_element_counters(instantiated);
            return items;
        };

        if (style.display == Display::Contents) {
            std::vector<StoryItem> items = std::move(before);
            append_items(items, convert_children(element, own));
            append_items(items, generated_items(after_style, style::PseudoElement::After));
            return finish(std::move(items));
        }
        if (a11y_text.empty() && style.display == Display::Inline && tag_name != "br" && tag_name != "img" &&
            tag_name != "svg" && parent_display != Display::Grid && parent_display != Display::InlineGrid &&
            (style.position == style::Position::Static || style.position == style::Position::Relative) &&
            style.float_ == 0 && !style.running_name && style.rare().string_set.empty()) {
            const auto shift = style.vertical_align.kind;
            if (sink != nullptr && metadata.empty() && !story::has_inline_box_decoration(style) &&
                shift != style::VerticalAlign::Kind::Sub && shift != style::VerticalAlign::Kind::Super) {
                story::open_inline_element_items(element, style, before, *sink, context_.fonts);
                convert_children_into(element, own, *sink);
                const std::vector<StoryItem> after = generated_items(after_style, style::PseudoElement::After);
                story::close_inline_element_items(element, style, after, *sink, context_.fonts);
                return finish({});
            }
            std::vector<StoryItem> children = convert_children(element, own);
            const std::vector<StoryItem> after = generated_items(after_style, style::PseudoElement::After);
            std::vector<StoryItem> items =
                join_inline_element_items(element, style, before, children, after, context_.fonts);
            story::attach_inline_box(items, story::inline_box_decoration(style, context_.fonts));
            const auto va = style.vertical_align.kind;
            if (va == style::VerticalAlign::Kind::Sub || va == style::VerticalAlign::Kind::Super) {
                const Pt parent_size = parent != nullptr ? parent->style->font_size : style.font_size;
                items = set_items_vertical_align(std::move(items), resolve_inline_vertical_align(style, parent_size));
            }
            return finish(with_metadata(std::move(items), metadata));
        }

        std::vector<StoryItem> items;
        if (!a11y_text.empty()) {
            items.push_back(StoryItem::block(std::make_unique<flowable::ScreenReaderTextFlowable>(
                core::SharedText(std::move(a11y_text)), break_properties_of(style))));
        } else if (tag_name == "br") {
            // A line break among inline content: an empty line of the element's line height when it stands alone,
            // never shorter than its font size.
            const Pt line_height = core::pt_max(
                flowable::line_height_for_style(context_.fonts.get(), story::text_style_from_computed(style)),
                style.font_size);
            items.push_back(StoryItem::inline_item(std::make_unique<flowable::ForcedLineBreakFlowable>(line_height),
                                                   InlineVerticalAlign::baseline()));
        } else if (tag_name == "img") {
            items = convert_image_element(element, style, replaced_context());
        } else if (tag_name == "svg") {
            items = convert_svg_element(element, style, replaced_context());
        } else if (tag_name == "hr") {
            // A rule is an empty block box: its margins, borders (the built-in sheet's inset line), background
            // and height are what draws it; with none of them it takes no room.
            items = wrap_block_box_item({}, style, std::nullopt);
        } else if (style.display == Display::ListItem || style.display == Display::InlineListItem) {
            items = convert_list_item_display(element, own, std::move(before),
                                              generated_items(after_style, style::PseudoElement::After), *this);
        } else if ((tag_name == "ul" || tag_name == "ol") && !is_flex_or_grid(style.display)) {
            // A list laid out as a flex or grid container keeps the children road, which places its items in
            // a row; its items are list-item displays there.
            items = convert_list_element(element, own, std::move(before),
                                         generated_items(after_style, style::PseudoElement::After), *this);
        } else if (tag_name == "li" && style.display != Display::Block && !is_flex_or_grid(style.display) &&
                   style.display != Display::InlineBlock) {
            // An li displayed as a block, an inline block, a flex or a grid container is that box, with no
            // marker of any kind, as browsers have it (a menu of `display: flex` items keeps its items' layout).
            items = convert_list_item_element(element, own, *this);
        } else if (std::optional<std::vector<StoryItem>> table =
                       convert_table_element(element, own, tag, before, after_style)) {
            items = std::move(*table);
        } else {
            items = convert_block(element, own, tag, std::move(before), after_style);
        }
        if (items.empty() && !metadata.empty())
            items.push_back(StoryItem::block(std::make_unique<flowable::Spacer>(core::pt_from_milli(10),
                                                                                break_properties_of(style))));
        const bool tall_image = !flex_item && has_tall_image_child(element, own, styler_, ancestors_);
        items = wrap_positioned_floated_cleared(std::move(items), style, flex_item, tall_image);
        items = named_strings_and_running(element, style, std::move(items));
        for (StoryItem& item : items) {
            item.set_flex_grow(non_negative(style.flex_grow));
            item.set_flex_shrink(non_negative(style.flex_shrink));
            item.order = style.order;
            if (basis) item.set_flex_basis(basis);
        }
        items = with_metadata(std::move(items), metadata);
        const bool inline_replaced = style.display == Display::Inline && (tag_name == "img" || tag_name == "svg");
        if ((is_atomic_inline(style.display) || inline_replaced) && style.position != style::Position::Absolute &&
            style.position != style::Position::Fixed && style.float_ == 0 && !flex_item) {
            items = to_atomic_inline_items(std::move(items), resolve_inline_vertical_align(style, style.font_size));
        }
        return finish(story::mark_reading_layout(std::move(items)));
    }

    // What the list converters use of the walk.
    const ElementStyler& list_styler() const override { return styler_; }
    GeneratedContentState& list_state() override { return state_; }
    style::AncestorRecords& list_ancestors() override { return ancestors_; }
    const flowable::SharedFontRegistry& list_fonts() const override { return context_.fonts; }
    ReplacedContext list_replaced_context() override { return replaced_context(); }
    std::vector<StoryItem> list_children(const html_dom::DomNode& element, const style::ElementStyle& own) override {
        return convert_children(element, own);
    }
    std::vector<StoryItem> list_child(const html_dom::DomNode& child, const style::ElementStyle& parent) override {
        std::vector<StoryItem> items;
        if (skipped_node(child)) return items;
        if (child.kind() == html_dom::DomNodeKind::Text) convert_text(child.text(), *parent.style, items);
        else if (child.is_element()) items = convert_element(child, &parent);
        return items;
    }
    std::vector<StoryItem> list_pseudo_items(const html_dom::DomNode& element, const style::ElementStyle& own,
                                             style::PseudoElement kind) override {
        return generated_items(styler_.pseudo_style_of(element, own, kind), kind);
    }
    std::vector<StoryItem> list_with_metadata(const html_dom::DomNode& element, const ComputedStyle& style,
                                              std::vector<StoryItem> items) override {
        const style::ElementMatchInfo* info = styler_.match_info(element);
        if (info == nullptr) return items;
        return with_metadata(std::move(items), build_owner_metadata(element, *info, style));
    }
    std::vector<StoryItem> list_lines(std::vector<StoryItem> items, const ComputedStyle& style) override {
        return coerced_into_lines(std::move(items), style);
    }
    std::vector<std::string> list_item_counters(const html_dom::DomNode& item,
                                                const style::ElementStyle& own) override {
        return apply_counters(item, own);
    }
    void list_item_end(const html_dom::DomNode& item, const std::vector<std::string>& resets) override {
        end_element_counters(resets);
    }
    std::vector<StoryItem> list_collapse_spaces(std::vector<StoryItem> items) override {
        trim_collapsible_spaces(items);
        return story::keep_touching_text_together(std::move(items));
    }

private:
    static constexpr std::uint8_t kFloatFootnote = 3;

    // A footnote element leaves its call in the text; its body goes into the call's record.
    std::vector<StoryItem> convert_footnote(const html_dom::DomNode& element, const style::ElementStyle& own,
                                            const style::ElementMatchInfo& info) {
        FootnoteElement footnote{&element, &own, &styler_, &state_, context_.fonts, &context_.footnotes, nullptr};
        footnote.convert_children = [&] {
            ancestors_.push_back(&info);
            std::vector<StoryItem> items = convert_children(element, own);
            ancestors_.pop_back();
            return items;
        };
        return convert_footnote_element(footnote);
    }

    ReplacedContext replaced_context() {
        return ReplacedContext{context_.assets.get(), context_.svg_raster_fallback, context_.svg_drawing,
                               context_.fonts, &images_};
    }

    static float non_negative(float v) { return v > 0.0f ? v : 0.0f; }  // NaN gives 0 as well

    // Stray table cells: one anonymous table row in a box of its natural width, then the images after the last cell.
    std::vector<StoryItem> anonymous_row_items(const html_dom::DomNode& parent, const AnonymousRow& row,
                                               const style::ElementStyle& parent_style) {
        std::vector<StoryItem> items;
        if (!row.cells.empty()) {
            FlowablePtr box = convert_stray_cells(parent, parent_style, table_inputs());
            const auto* sized = dynamic_cast<const flowable::ContainerFlowable*>(box.get());
            std::optional<CssLength> basis;
            if (sized && sized->width.is<CssLength::Absolute>()) basis = sized->width;
            StoryItem item = StoryItem::block(std::move(box));
            if (basis) item.set_flex_basis(*basis);
            items.push_back(std::move(item));
        }
        for (const html_dom::DomNode* image : row.trailing_images)
            append_items(items, convert_element(*image, &parent_style));
        return items;
    }

    // The style the anonymous-row test computed for `element` under the same parent and ancestors, if it did.
    std::optional<style::ElementStyle> take_prestyled(const html_dom::DomNode& element) {
        if (prestyled_.empty() || prestyled_.front().first != &element) return std::nullopt;
        std::optional<style::ElementStyle> style = std::move(prestyled_.front().second);
        prestyled_.clear();
        return style;
    }

    // dir="auto" (any ASCII case): the direction of the element's first strong character, when it has one.
    void apply_auto_direction(const html_dom::DomNode& element, style::ElementStyle& own) {
        const std::optional<std::string_view> dir = element.attribute("dir");
        if (!dir || !core::ascii_iequals(*dir, "auto")) return;
        const std::optional<core::Direction> found = auto_directions_.direction_of(element);
        if (!found || *found == own.style->direction) return;
        auto changed = std::make_shared<ComputedStyle>(*own.style);
        changed->direction = *found;
        own.style = std::move(changed);
    }

    static flowable::BreakProperties break_properties_of(const ComputedStyle& style) {
        flowable::BreakProperties breaks;
        breaks.orphans = style.orphans;
        breaks.widows = style.widows;
        return breaks;
    }

    // The basis of a flex or grid item: its flex-basis, else its size along the parent's main axis.
    static std::optional<CssLength> flex_item_basis(const ComputedStyle& style, const ComputedStyle& parent) {
        if (!is_auto_like(style.flex_basis)) return style.flex_basis;
        bool horizontal = true;
        if (parent.display == Display::Flex || parent.display == Display::InlineFlex) {
            const bool row = parent.flex_direction == style::FlexDirection::Row ||
                             parent.flex_direction == style::FlexDirection::RowReverse;
            const bool vertical_mode = parent.writing_mode != core::WritingMode::HorizontalTb;
            horizontal = row != vertical_mode;
        }
        const CssLength& size = horizontal ? style.width : style.height;
        if (is_auto_like(size)) return std::nullopt;
        return size;
    }

    std::vector<StoryItem> with_metadata(std::vector<StoryItem> items, const flowable::MetaPairs& metadata) {
        if (metadata.empty() || items.empty()) return items;
        flowable::MetaPairs pairs = metadata;
        std::shared_ptr<const std::string> head = owner_path_heads_.share_head(pairs);
        const flowable::MetaRecordRef shared = flowable::MetaRecordRef::of(
            std::make_shared<const flowable::MetaPairs>(std::move(pairs)), std::move(head));
        for (StoryItem& item : items)
            item.flowable = std::make_unique<flowable::MetaFlowable>(std::move(item.flowable), shared);
        return items;
    }

    // string-set values of the element, then its running element (the items leave the flow into one marker).
    std::vector<StoryItem> named_strings_and_running(const html_dom::DomNode& element, const ComputedStyle& style,
                                                     std::vector<StoryItem> items) {
        std::vector<std::pair<std::string, std::string>> strings;
        for (const style::StringSetValue& entry : style.rare().string_set) {
            std::string value;
            if (entry.kind == style::StringSetEntry::Kind::Attr) {
                value = std::string(element.attribute(entry.text).value_or(""));
            } else if (entry.kind == style::StringSetEntry::Kind::String) {
                value = entry.text;
            } else {
                text_content(element, value);
            }
            strings.emplace_back(entry.name, collapse_spaces(value));
        }
        if (style.running_name) {
            if (items.empty()) return items;
            FlowablePtr content;
            if (items.size() == 1) {
                content = std::move(items.front().flowable);
            } else {
                auto box = std::make_unique<flowable::ContainerFlowable>(items_to_flowables(std::move(items)),
                                                                         style.font_size, style.root_font_size);
                box->visible = style.visibility == decltype(style.visibility)::Visible;
                content = std::move(box);
            }
            QW_CHECK(content != nullptr);
            std::vector<StoryItem> out;
            out.push_back(StoryItem::block(std::make_unique<flowable::RunningElementMarkerFlowable>(
                break_properties_of(style), std::move(content), *style.running_name, strings)));
            return out;
        }
        if (!strings.empty()) items = attach_named_strings(std::move(items), strings);
        return items;
    }

    // Plain inline content: text only (a br counts as text). Such a block becomes one paragraph.
    // Whether the block's content flattens into one paragraph (ancestors_ ends with the element's own style).
    bool plain_text_content(const html_dom::DomNode& element, const style::ElementStyle& own,
                            bool beside_floated_media = false) const {
        const style::ElementMatchInfo* info = styler_.match_info(element);
        return info != nullptr && story::is_plain_inline_content(element, styler_.context(), *info, own, ancestors_,
                                                                 beside_floated_media, &styler_);
    }

    // The floated img and svg children of `element` (display not none), in document order.
    std::vector<const html_dom::DomNode*> floated_media_children(const html_dom::DomNode& element,
                                                                 const style::ElementStyle& own) const {
        std::vector<const html_dom::DomNode*> out;
        for (const html_dom::DomHandle& child : element.children()) {
            if (!child || !child->is_element()) continue;
            const std::string name = html_dom::ascii_lower(child->local_name());
            if (name != "img" && name != "svg") continue;
            const std::optional<style::ElementStyle> cs = styler_.style_of(*child, &own, ancestors_);
            if (cs && cs->style->display != Display::None && story::is_floated_media(name, *cs->style))
                out.push_back(child.get());
        }
        return out;
    }

    // Whether text other than white space comes in front of one of the `floated` children of `element`.
    static bool text_before_any(const html_dom::DomNode& element, const std::vector<const html_dom::DomNode*>& floated) {
        std::string raw;
        for (const html_dom::DomHandle& child : element.children()) {
            if (!child) continue;
            if (std::find(floated.begin(), floated.end(), child.get()) != floated.end()) {
                if (raw.find_first_not_of(" \t\n\f\r") != std::string::npos) return true;
                continue;
            }
            append_element_text(*child, raw);
        }
        return false;
    }

    // A block whose content is plain text beside floated pictures: the pictures as floats first, then the text
    // as one paragraph, so its lines are shortened beside them (the floats are placed at the top of the block).
    std::vector<StoryItem> text_beside_floated_media(const html_dom::DomNode& element, const style::ElementStyle& own,
                                                     const std::vector<const html_dom::DomNode*>& floated,
                                                     std::string_view text_role,
                                                     std::optional<std::string_view> box_role) {
        const ComputedStyle& style = *own.style;
        std::vector<StoryItem> content;
        for (const html_dom::DomNode* picture : floated) append_items(content, convert_element(*picture, &own));
        std::string raw;
        for (const html_dom::DomHandle& child : element.children()) {
            if (!child || std::find(floated.begin(), floated.end(), child.get()) != floated.end()) continue;
            append_element_text(*child, raw);
        }
        std::string text = story::normalize_whitespace(raw, style.white_space, story::Trim::Ends);
        if (!text.empty()) {
            Pt growth;
            StoryItem paragraph = text_paragraph_item(std::move(text), style, text_role, &element, &own, &growth);
            if (growth > Pt{})
                content.push_back(
                    StoryItem::block(std::make_unique<flowable::Spacer>(growth, break_properties_of(style))));
            content.push_back(std::move(paragraph));
        }
        return wrap_block_box_item(std::move(content), style, box_role);
    }

    // The items of `element`'s ::before or ::after, converted on the story's state: the pseudo-element is the
    // element's first or last child, so its counter changes count in document order (h2::before incrementing a
    // counter numbers the headings 1, 2, 3), and the quote depth carries on (a close-quote in ::after closes
    // what ::before and the content opened). Counters its counter-reset creates end with the element (see
    // end_pseudo_counters). ::after is converted after the element's children, as the last thing in the element.
    std::vector<StoryItem> generated_items(const std::optional<style::ElementStyle>& pseudo,
                                           style::PseudoElement kind) {
        if (!pseudo) return {};
        const ReplacedContext media = replaced_context();
        std::vector<StoryItem> items =
            convert_generated_content(*pseudo->style, kind, state_, context_.fonts, &media, &pseudo_resets_);
        return wrap_positioned_pseudo_element(std::move(items), *pseudo->style);
    }

    // Counter scopes. The counter an element's counter-reset creates counts on through the element's following
    // siblings and their descendants (h2 { counter-reset: h3 } numbers the h3 after each h2 from 1 again), so
    // it ends with the element's parent, and a sibling that resets the same name replaces it. A reset of a name
    // that an open counter already has (an ancestor's) nests in it and ends with the element itself, as in
    // Chromium: the element's following siblings count on in the ancestor's counter.
    // Each entry of reset_scopes_ holds the names that the children of one parent created, at the depth of the
    // children (the number of open ancestors), deepest last: the walk goes in document order, so when an
    // element ends, the entries deeper than it are its children's (or, past an element that kept no entry,
    // its further descendants').
    struct ResetScope {
        const html_dom::DomNode* parent = nullptr;
        std::size_t depth = 0;
        std::unordered_map<std::string, std::uint32_t> names;  // name to its instances (a sibling's reset of a
                                                                // name many siblings reset is found at once)
    };

    // Applies `element`'s counter properties (its ancestors open, not itself). Returns the names of the nested
    // instances it created, which end with it (end_element_counters); the others join its siblings'.
    std::vector<std::string> apply_counters(const html_dom::DomNode& element, const style::ElementStyle& own) {
        const std::vector<style::CounterEntry>& resets = own.style->rare().counter_resets;
        if (resets.empty()) return apply_element_counters(element, styler_, own, ancestors_, state_);
        const std::size_t depth = ancestors_.size();
        const html_dom::DomHandle parent = element.parent();
        ResetScope* siblings = !reset_scopes_.empty() && reset_scopes_.back().depth == depth &&
                                       reset_scopes_.back().parent == parent.get()
                                   ? &reset_scopes_.back()
                                   : nullptr;
        std::vector<bool> nested(resets.size());
        for (std::size_t i = 0; i < resets.size(); ++i) {
            if (siblings != nullptr) {
                const auto found = siblings->names.find(resets[i].name);
                if (found != siblings->names.end()) {
                    for (std::uint32_t k = 0; k < found->second; ++k) state_.counters.remove({resets[i].name});
                    siblings->names.erase(found);
                }
            }
            nested[i] = !parent || state_.counters.contains(resets[i].name);
        }
        const std::vector<std::string> names = apply_element_counters(element, styler_, own, ancestors_, state_);
        std::vector<std::string> own_names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // apply_element_counters names the resets in their order.
            if (i >= nested.size() || nested[i]) {
                own_names.push_back(names[i]);
                continue;
            }
            if (siblings == nullptr) {
                reset_scopes_.push_back(ResetScope{parent.get(), depth, {}});
                siblings = &reset_scopes_.back();
            }
            ++siblings->names[names[i]];
        }
        return own_names;
    }

    // When an element ends (its ancestors open as at its start): the counters its children created end with it,
    // and so do its nested instances (`own_names`, from apply_counters).
    void end_element_counters(const std::vector<std::string>& own_names) {
        const std::size_t depth = ancestors_.size();
        while (!reset_scopes_.empty() && reset_scopes_.back().depth > depth) {
            for (const auto& [name, count] : reset_scopes_.back().names)
                for (std::uint32_t i = 0; i < count; ++i) state_.counters.remove({name});
            reset_scopes_.pop_back();
        }
        state_.counters.remove(own_names);
    }

    // Removes the counters that pseudo-elements created since `mark` (a size of pseudo_resets_), innermost first.
    void end_pseudo_counters(std::size_t mark) {
        if (pseudo_resets_.size() <= mark) return;
        const std::vector<std::string> names(pseudo_resets_.begin() + static_cast<std::ptrdiff_t>(mark),
                                             pseudo_resets_.end());
        state_.counters.remove(names);
        pseudo_resets_.resize(mark);
    }

    // Whether a ::after styled `after` shows something (its items come after the children).
    static bool shows(const std::optional<style::ElementStyle>& after) {
        return after && after->style->display != Display::None && after->style->display != Display::Contents;
    }

    // Whether the children road makes the element's inline content into lines of its own: every element on the
    // block path does (an element without a converter of its own is boxed like a div), unless it lays out its
    // children otherwise (flex, grid, tables) or a generated box is block-level.
    static bool coerces_inline_content(const ComputedStyle& style, const std::vector<StoryItem>& before,
                                       const std::vector<StoryItem>& after) {
        const Display d = style.display;
        if (is_flex_or_grid(d) || d == Display::Table || d == Display::InlineTable) return false;
        for (const StoryItem& item : before)
            if (item.form == StoryItem::Form::Block) return false;
        for (const StoryItem& item : after)
            if (item.form == StoryItem::Form::Block) return false;
        return true;
    }

    // The element's inline content as the lines of one formatting context: a strut of the element first, every
    // item in a CSS line box, blocks as atomic inline boxes aligned like the element.
    // With `first_line`, the element's ::first-line style, the strut of its first line is in that style.
    std::vector<StoryItem> coerced_into_lines(std::vector<StoryItem> items, const ComputedStyle& style,
                                              const ComputedStyle* first_line = nullptr) const {
        const story::InlineCoercion coercion{resolve_inline_vertical_align(style, style.font_size), &style,
                                               context_.fonts, true};
        std::vector<StoryItem> lines;
        story::coerce_inline_item(lines, std::move(items), coercion, first_line);
        return lines;
    }

    // How loss records name an element (flowable/layout_losses.h).
    static std::string element_label(const html_dom::DomNode& element, const std::string& tag) {
        return flowable::element_label(tag, element.attribute("id").value_or(std::string_view()),
                                       element.attribute("class").value_or(std::string_view()));
    }

    std::vector<StoryItem> convert_block(const html_dom::DomNode& element, const style::ElementStyle& own,
                                         const std::string& tag, std::vector<StoryItem> before,
                                         const std::optional<style::ElementStyle>& after_style) {
        const std::string_view tag_name = tag;  // compared with literal names, length first
        // Preformatted plain text is one paragraph; with styled elements inside (highlighted code) it takes the
        // road of mixed content, which keeps each element's style and the spaces its white-space keeps.
        if (tag_name == "pre" && plain_text_content(element, own)) return convert_preformatted(element, own);
        const ComputedStyle& style = *own.style;
        if (is_flex_or_grid(style.display)) {
            std::vector<story::FlexChildItems> children = flex_children(element, own);
            return story::convert_flex_grid_container(style, std::move(children), std::move(before),
                                                      generated_items(after_style, style::PseudoElement::After),
                                                      element_label(element, tag));
        }
        const bool outermost = tag_name == "body" || tag_name == "html";
        const ElementRoles roles = outermost ? ElementRoles{"P", std::nullopt, std::nullopt, std::nullopt}
                                             : element_roles(tag);
        const bool generated = !before.empty() || shows(after_style);
        // Block-level generated boxes stand on lines of their own, so the element's text between them is still
        // one paragraph, made as if there were none (word by word, its spaces would be measured apart from the
        // words they separate). Plain text holds no generated content of its own, so ::after may be converted
        // before it.
        std::vector<StoryItem> after_blocks;
        bool blocks_around_text = false;
        if (generated && !outermost && all_block_items(before) && plain_text_content(element, own)) {
            after_blocks = generated_items(after_style, style::PseudoElement::After);
            blocks_around_text = all_block_items(after_blocks);
        }
        bool text_block = blocks_around_text || (!generated && !outermost && plain_text_content(element, own));
        if (!text_block && !generated && !outermost) {
            const std::vector<const html_dom::DomNode*> floated = floated_media_children(element, own);
            // Pictures in front of the text stand at the block's top; one after text stands at its line, which the
            // road of the general inline content finds.
            if (!floated.empty() && plain_text_content(element, own, true) && !text_before_any(element, floated))
                return text_beside_floated_media(element, own, floated, roles.text, roles.box_around_text);
        }
        std::vector<StoryItem> content;
        std::string raw, text;
        if (text_block) {
            const auto extract_start = trace_.start();
            append_element_text(element, raw);
            // Line breaks at the ends of the text make empty lines the paragraph would trim: the road of general
            // inline content below keeps them, as it does for a `br` inside an element.
            if (breaks_at_text_edges(raw, style.white_space))
                text_block = false;
            else
                text = story::normalize_whitespace(raw, style.white_space, story::Trim::Ends);
            trace_.span("story.text.extract", extract_start);
        }
        if (text_block) {
            // Under preserved white space a line feed that ends the block starts no line of its own, as in a
            // `pre` (a text of one line feed is one blank line).
            const bool ends_line = story::preserves_spaces(style.white_space) && !text.empty() && text.back() == '\n';
            if (ends_line) text.pop_back();
            if (!blocks_around_text) {
                if (text.empty() && !ends_line) return wrap_block_box_item({}, style, roles.empty_box);
                Pt growth;
                StoryItem paragraph = text_paragraph_item(std::move(text), style, roles.text, &element, &own, &growth);
                // A large first letter makes the first line taller above its text: the room goes in front.
                if (growth > Pt{})
                    content.push_back(StoryItem::block(std::make_unique<flowable::Spacer>(growth,
                                                                                          break_properties_of(style))));
                content.push_back(std::move(paragraph));
                return wrap_block_box_item(std::move(content), style, roles.box_around_text);
            }
            content = std::move(before);
            if (!text.empty() || ends_line) content.push_back(text_paragraph_item(std::move(text), style, roles.text));
            append_items(content, std::move(after_blocks));
            return wrap_block_box_item(std::move(content), style, roles.box_around_text);
        }
        // The generated items go around the children's items; ::after comes after the children, so its counter
        // changes follow theirs.
        std::vector<StoryItem> children;
        std::shared_ptr<const ComputedStyle> first_line_style;  // when ::first-line restyles the content
        std::optional<bool> subtree_inline;  // style_element_subtree's answer, when asked before the children go
        if (tag_name == "dl") {
            children = description_list_items(element, own);
        } else {
            // Texts of the inline content get their form on the first line too, when ::first-line restyles it.
            FirstLineOverlay overlay;
            std::optional<style::ElementStyle> line;
            if (!outermost) line = styler_.pseudo_style_of(element, own, style::PseudoElement::FirstLine);
            if (line && story::first_line_restyles(style, *line->style)) {
                overlay = FirstLineOverlay{&style, line->style.get(), kFirstLineTextItems};
                first_line_style = line->style;
            }
            const FirstLineScope first_line_scope(first_line_, overlay.line != nullptr ? &overlay : nullptr);
            if (before.empty() && !outermost) {
                children = convert_children_with_first_letter(element, own);
            } else {
                giving_back_ = gives_back_children(element, style, before, after_style);
                // The coercion test below reads the children: answered while they are all there.
                if (giving_back_) subtree_inline = style_element_subtree(element, styler_, own, ancestors_);
                children = convert_children(element, own);
                giving_back_ = false;
            }
        }
        std::vector<StoryItem> after =
            after_blocks.empty() ? generated_items(after_style, style::PseudoElement::After) : std::move(after_blocks);
        const bool coerce_lines =
            coerces_inline_content(style, before, after) &&
            (subtree_inline ? *subtree_inline : style_element_subtree(element, styler_, own, ancestors_));
        content = std::move(before);
        append_items(content, std::move(children));
        append_items(content, std::move(after));
        // A block in flow inside an inline child (`<code>` holding `display: block` lines, a link around a card)
        // stands on lines of its own, as the mixed content of blocks and text does; coerced into the lines it
        // would be an atomic box beside the text (one line of all of a listing's lines under `white-space: pre`).
        const bool coerce = coerce_lines && std::none_of(content.begin(), content.end(), [](const StoryItem& item) {
            return item.form == StoryItem::Form::Block && !item.flowable->is_out_of_flow();
        });
        // Floats among the inline content are placed by this block at their sides, not carried on its lines; a
        // float that follows text leaves a marker in the lines, where the block places it.
        std::vector<StoryItem> anchored;
        if (coerce) anchored = story::anchor_floats_after_content(content);
        trim_collapsible_spaces(content);
        content = story::keep_touching_text_together(std::move(content));
        if (coerce) {
            const std::size_t floats = hoist_float_items(content);
            if (floats == 0 && anchored.empty()) {
                content = coerced_into_lines(std::move(content), style, first_line_style.get());
            } else {
                std::vector<StoryItem> inline_part(std::make_move_iterator(content.begin() + std::ptrdiff_t(floats)),
                                                   std::make_move_iterator(content.end()));
                content.resize(floats);
                append_items(content, std::move(anchored));
                const bool shows_content = std::any_of(inline_part.begin(), inline_part.end(), [](const StoryItem& i) {
                    return i.form == StoryItem::Form::Block || !i.flowable->is_collapsible_space();
                });
                if (shows_content)
                    append_items(content, coerced_into_lines(std::move(inline_part), style, first_line_style.get()));
            }
        } else {
            content = lined_picture_runs(std::move(content), style);
        }
        return wrap_block_box_item(std::move(content), style, roles.box_around_children);
    }

    // Among the blocks of mixed content, a run of inline items that holds a picture stands in the lines of an
    // anonymous block, on the strut of this element's font, as browsers set it: a picture between two paragraphs
    // has the font's descent below it. Runs of text alone are left as they are.
    std::vector<StoryItem> lined_picture_runs(std::vector<StoryItem> items, const ComputedStyle& style) const {
        const auto picture = [](const StoryItem& item) {
            return item.form == StoryItem::Form::Inline && item.flowable->contains_replaced();
        };
        if (std::none_of(items.begin(), items.end(), picture)) return items;
        std::vector<StoryItem> out;
        out.reserve(items.size() + 1);
        for (std::size_t i = 0; i < items.size();) {
            if (items[i].form != StoryItem::Form::Inline) {
                out.push_back(std::move(items[i++]));
                continue;
            }
            std::size_t end = i;
            bool holds_picture = false;
            while (end < items.size() && items[end].form == StoryItem::Form::Inline) holds_picture |= picture(items[end++]);
            std::vector<StoryItem> run(std::make_move_iterator(items.begin() + std::ptrdiff_t(i)),
                                       std::make_move_iterator(items.begin() + std::ptrdiff_t(end)));
            append_items(out, holds_picture ? coerced_into_lines(std::move(run), style) : std::move(run));
            i = end;
        }
        return out;
    }

    // The element's flat text as one paragraph in a CSS line box.
    // With `element`, its ::first-letter and ::first-line styles apply to the paragraph.
    StoryItem text_paragraph_item(std::string text, const ComputedStyle& style, std::string_view role,
                                  const html_dom::DomNode* element = nullptr,
                                  const style::ElementStyle* own = nullptr, Pt* growth = nullptr) const {
        const auto transform_start = trace_.start();
        text = story::apply_text_transform(text, style.text_transform);
        // Sibling paragraphs of one computed style (a run of <p>) take the text style made for the first of them.
        flowable::Paragraph paragraph =
            own != nullptr && own->style.get() == &style
                ? story::make_text_paragraph(text, style, role, context_.fonts, story::GlyphRecording::ByCaller,
                                             text_styles_.of(own->style))
                : story::make_text_paragraph(text, style, role, context_.fonts, story::GlyphRecording::ByCaller);
        paragraph.text_align_last = last_line_code(style);
        const core::TextStyle& text_style = paragraph.content.style;
        paragraph.fractional_line_height = text_style.line_height.thousandths() % kCssPixelMilli != 0;
        if (element != nullptr && own != nullptr) {
            // The first letter stands on the first line, so it inherits from the ::first-line style.
            const auto line = styler_.pseudo_style_of(*element, *own, style::PseudoElement::FirstLine);
            const auto letter =
                styler_.pseudo_style_of(*element, line ? *line : *own, style::PseudoElement::FirstLetter);
            if (letter || line)
                story::apply_first_letter_and_line(paragraph, style, letter ? letter->style.get() : nullptr,
                                                   line ? line->style.get() : nullptr);
            if (growth != nullptr) *growth = story::first_letter_line_growth(paragraph);
        }
        trace_.span("story.text.transform", transform_start);
        const auto report_start = trace_.start();
        story::record_paragraph_glyphs(paragraph, text);
        trace_.span("story.glyph.report", report_start);
        const bool round_baseline = half_pixel_baseline(text_style, context_.fonts.get());
        const bool no_shadow = text_style.text_shadow.empty();
        return StoryItem::block(std::make_unique<flowable::CssLineBoxFlowable>(
            std::make_unique<flowable::Paragraph>(std::move(paragraph)), round_baseline, false, no_shadow));
    }

    static bool all_block_items(const std::vector<StoryItem>& items) {
        for (const StoryItem& item : items)
            if (item.form != StoryItem::Form::Block) return false;
        return true;
    }

    // A dl's children with each run of terms and descriptions grouped into one list item: a dt after a dd
    // starts the next group, and any other child with content closes the open group and stands on its own.
    // White space and comments between the terms and descriptions of a group leave it open: they hold nothing,
    // and source indentation would otherwise split every dt from its dd.
    std::vector<StoryItem> description_list_items(const html_dom::DomNode& list, const style::ElementStyle& own) {
        prestyled_.clear();
        const ComputedStyle& style = *own.style;
        std::vector<StoryItem> out;
        std::vector<StoryItem> group;
        bool has_description = false;
        auto close_group = [&] {
            // One term-and-description group is one list item, in the list's font sizes.
            append_items(out, wrap_list_item_container(std::move(group), style));
            group.clear();
            has_description = false;
        };
        for (const html_dom::DomHandle& child : list.children()) {
            if (!child || skipped_node(*child)) continue;
            if (child->kind() == html_dom::DomNodeKind::Text) {
                if (story::normalize_whitespace(child->text(), style.white_space, story::Trim::Ends).empty())
                    continue;
                close_group();
                convert_text(child->text(), style, out);
                continue;
            }
            if (!child->is_element()) continue;
            const std::string name = html_dom::ascii_lower(child->local_name());
            if (name != "dt" && name != "dd") {
                close_group();
                append_items(out, convert_element(*child, &own));
                continue;
            }
            if (name == "dt" && has_description) close_group();
            append_items(group, convert_element(*child, &own));
            has_description = has_description || name == "dd";
        }
        close_group();
        return out;
    }

    // Preformatted text: one paragraph of all the element's text with its spaces and line feeds kept, whatever
    // the computed white-space says, and the generated texts joined at either end; no line box around it, role
    // "Code" on the paragraph and none on the box. The parser has already dropped the line feed that directly
    // follows the start tag, so every line feed left here is content.
    std::vector<StoryItem> convert_preformatted(const html_dom::DomNode& element, const style::ElementStyle& own) {
        const ComputedStyle& style = *own.style;
        const auto extract_start = trace_.start();
        std::string raw;
        append_element_text(element, raw);
        std::string text = story::normalize_whitespace(raw, style::WhiteSpace::Pre);
        // A line feed that ends the block starts no line of its own (`<pre>code\n</pre>` is one line, as in
        // browsers); a second one is a blank last line. The line it ends stays, empty as it may be:
        // `<pre>\n\n</pre>` (one line feed once the parser has dropped the first) is one blank line tall.
        const bool ends_line = !text.empty() && text.back() == '\n';
        if (ends_line) text.pop_back();
        trace_.span("story.text.extract", extract_start);
        const std::optional<std::string> before =
            pseudo_element_text(element, own, styler_, state_, style::PseudoElement::Before, &pseudo_resets_);
        const std::optional<std::string> after =
            pseudo_element_text(element, own, styler_, state_, style::PseudoElement::After, &pseudo_resets_);
        if ((before && !before->empty()) || (after && !after->empty()))
            text = before.value_or(std::string()) + text + after.value_or(std::string());
        if (text.empty() && !ends_line) return wrap_block_box_item({}, style, std::nullopt);
        const auto transform_start = trace_.start();
        flowable::Paragraph paragraph =
            story::make_text_paragraph(story::apply_text_transform(text, style.text_transform), style, "Code",
                                       context_.fonts, story::GlyphRecording::ByCaller);
        trace_.span("story.text.transform", transform_start);
        const auto report_start = trace_.start();
        story::record_text_glyphs(context_.fonts, paragraph.content.style, paragraph.content.text);
        trace_.span("story.glyph.report", report_start);
        paragraph.text_align_last = last_line_code(style);
        // The text keeps its spaces and line breaks whatever white-space says; it also wraps where the author
        // asked for wrapping (pre-wrap, break-spaces, pre-line), since a long code line would otherwise run past
        // the page's edge and be lost there.
        const bool wraps = (style.white_space == style::WhiteSpace::PreWrap ||
                            style.white_space == style::WhiteSpace::BreakSpaces ||
                            style.white_space == style::WhiteSpace::PreLine) &&
                           style.text_wrap_mode != style::TextWrapMode::NoWrap;
        paragraph.content.preserve_spaces = true;
        paragraph.content.break_spaces = style.white_space == style::WhiteSpace::BreakSpaces;
        paragraph.content.no_wrap = !wraps;
        paragraph.fractional_line_height =
            paragraph.content.style->line_height.thousandths() % kCssPixelMilli != 0;
        std::vector<StoryItem> content;
        content.push_back(StoryItem::block(std::make_unique<flowable::Paragraph>(std::move(paragraph))));
        return wrap_block_box_item(std::move(content), style, std::nullopt);
    }

    // Text inside an element: its words and the spaces between them as inline items, aligned like the element
    // when the element is inline.
    // `owner`, when given, holds `style` (it lets the text's words be found by the record).
    void convert_text(std::string_view raw, const ComputedStyle& style, std::vector<StoryItem>& items,
                      const style::SharedComputedStyle* owner = nullptr) {
        if (first_letter_block_ != nullptr && convert_first_letter_text(raw, style, items)) return;
        convert_plain_text(raw, style, items, owner);
    }

    // The first text with a letter of a block whose ::first-letter starts inside an inline element: the letter
    // (with its punctuation) in the first-letter style inheriting from the text's element, then the rest. False
    // (and the text left to the caller) for white space, which the letter passes over.
    bool convert_first_letter_text(std::string_view raw, const ComputedStyle& style, std::vector<StoryItem>& items) {
        if (story::normalize_whitespace(raw, style.white_space, story::Trim::Ends).empty()) return false;
        const html_dom::DomNode* block = first_letter_block_;
        first_letter_block_ = nullptr;
        const style::ElementStyle origin{std::make_shared<const ComputedStyle>(style), nullptr, {}};
        const auto line = styler_.pseudo_style_of(*block, origin, style::PseudoElement::FirstLine);
        const auto letter = styler_.pseudo_style_of(*block, line ? *line : origin, style::PseudoElement::FirstLetter);
        if (!letter) return false;
        const std::string_view text = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t\n\r\f")));
        const std::optional<story::FirstLetterSplit> split = story::split_first_letter(text);
        if (!split || split->letter.size() > text.size()) return false;
        convert_first_letter(split->letter, *letter->style, items);
        convert_plain_text(text.substr(split->letter.size()), style, items);
        return true;
    }

    void convert_plain_text(std::string_view raw, const ComputedStyle& style, std::vector<StoryItem>& items,
                            const style::SharedComputedStyle* owner = nullptr) {
        const InlineVerticalAlign align = style.display == Display::Inline
                                              ? resolve_inline_vertical_align(style, style.font_size)
                                              : InlineVerticalAlign::baseline();
        std::vector<StoryItem> text = story::convert_text_nodes(raw, style, align, context_.fonts, owner);
        if (first_line_ != nullptr && first_line_->budget > 0 && !text.empty()) {
            // The same text in its first-line style, item for item (::first-line sets no white space, so the
            // words and spaces are the same ones).
            const ComputedStyle restyled = story::first_line_text_style(style, *first_line_->block, *first_line_->line);
            std::vector<StoryItem> on_first_line = story::convert_text_nodes(raw, restyled, align, context_.fonts);
            if (on_first_line.size() == text.size()) {
                for (std::size_t i = 0; i < text.size(); ++i) {
                    if (text[i].form == StoryItem::Form::Inline && on_first_line[i].form == StoryItem::Form::Inline)
                        set_first_line_form(text[i], std::move(on_first_line[i].flowable));
                }
            }
            first_line_->budget -= std::min(first_line_->budget, text.size());
        }
        append_items(items, std::move(text));
    }

public:
    // Collapsible spaces collapse into one within a run and vanish at the edges of a run (next to a block or
    // at either end of a block's content).
    // Compacts in place: a long run of siblings is not copied into a second list of the same length.
    static void trim_collapsible_spaces(std::vector<StoryItem>& items) {
        auto is_space = [](const StoryItem& item) {
            return item.form == StoryItem::Form::Inline && item.flowable->is_collapsible_space();
        };
        // A block or a forced line break ends a line: the spaces on either side of it go.
        auto ends_line = [](const StoryItem& item) {
            return item.form == StoryItem::Form::Block || item.flowable->forced_break_line_height().has_value();
        };
        std::size_t kept = 0;  // items[0, kept) is the trimmed list so far
        // The last kept item that is not a float's marker: a marker takes no room, so the spaces on its two sides
        // collapse as if it were not there.
        std::size_t last = SIZE_MAX;
        for (std::size_t i = 0; i < items.size(); ++i) {
            StoryItem& item = items[i];
            const bool marker = story::is_float_anchor_item(item);
            if (is_space(item)) {
                if (last == SIZE_MAX || ends_line(items[last]) || is_space(items[last])) continue;
            } else if (!marker && ends_line(item)) {
                while (kept > 0 && is_space(items[kept - 1])) --kept;
            }
            if (kept != i) items[kept] = std::move(item);
            if (!marker) last = kept;
            ++kept;
        }
        while (kept > 0 && is_space(items[kept - 1])) --kept;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    }

private:
    // A `table` element, or an element displayed as a table with table-internal children, as a table box; the
    // table's own record is on the ancestor stack while its rows and cells are styled.
    // Any other element displayed as a table (generated content, or no table-internal children) lays its rows
    // out as flex rows; `before` is taken only then.
    std::optional<std::vector<StoryItem>> convert_table_element(const html_dom::DomNode& element,
                                                                const style::ElementStyle& own, const std::string& tag,
                                                                std::vector<StoryItem>& before,
                                                                const std::optional<style::ElementStyle>& after_style) {
        const Display d = own.style->display;
        if (tag != "table" && d != Display::Table && d != Display::InlineTable) return std::nullopt;
        if (tag == "table") return convert_table_tag(element, own, table_inputs());
        if (auto sections = convert_table_sections(element, own, table_inputs())) return sections;
        return story::convert_table_flex_rows(
            element, own, std::move(before),
            [&] { return generated_items(after_style, style::PseudoElement::After); }, table_flex_hooks());
    }

    // The walk's services for the flex-row tables: styles, conversion, and entering the rows, row groups,
    // columns and captions the walk does not convert itself (their counters, and the ancestor stack).
    story::TableFlexRowHooks table_flex_hooks() {
        story::TableFlexRowHooks hooks;
        hooks.style_of = [this](const html_dom::DomNode& node, const style::ElementStyle& parent) {
            return styler_.style_of(node, &parent, ancestors_);
        };
        hooks.convert = [this](const html_dom::DomNode& node, const style::ElementStyle& parent) {
            return convert_element(node, &parent);
        };
        // Whether each entered element put a record on the ancestor stack (every styled element has one).
        auto pushed = std::make_shared<std::vector<bool>>();
        hooks.enter = [this, pushed](const html_dom::DomNode& node, const style::ElementStyle& style) {
            std::vector<std::string> instantiated;
            if (style.style->display != Display::Contents) instantiated = apply_counters(node, style);
            const style::ElementMatchInfo* info = styler_.match_info(node);
            if (info != nullptr) ancestors_.push_back(info);
            pushed->push_back(info != nullptr);
            return instantiated;
        };
        hooks.leave = [this, pushed](const std::vector<std::string>& instantiated) {
            if (!pushed->empty()) {
                if (pushed->back()) ancestors_.pop_back();
                pushed->pop_back();
            }
            end_element_counters(instantiated);
        };
        hooks.text = [this](std::string_view text, const style::ElementStyle& parent) {
            std::vector<StoryItem> items;
            convert_text(text, *parent.style, items);
            return items;
        };
        hooks.anonymous_cell = [this](std::vector<StoryItem> items, const style::ElementStyle& parent) {
            trim_collapsible_spaces(items);
            if (items.empty()) return std::vector<FlowablePtr>{};
            items = story::keep_touching_text_together(std::move(items));
            // Inline content only: the lines of the anonymous cell, set as a block's lines are.
            bool all_inline = true;
            for (const StoryItem& item : items) all_inline = all_inline && item.form == StoryItem::Form::Inline;
            if (all_inline) items = coerced_into_lines(std::move(items), *parent.style);
            return items_to_flowables(std::move(items));
        };
        hooks.fonts = context_.fonts;
        return hooks;
    }

    // What the table builder reads from the walk; the header analysis and the cache switch are made once.
    TableBuildInputs table_inputs() {
        // Each is made on its own first use: a handed-over body reads the header semantics before any table.
        if (!table_semantics_) table_semantics_.emplace(analyze_table_headers(document_));
        if (!table_caches_off_) {
            table_caches_off_ = context_.style->sheet == nullptr || selectors_tell_siblings_apart(*context_.style->sheet);
        }
        TableBuildInputs inputs;
        inputs.styler = &styler_;
        inputs.ancestors = &ancestors_;
        inputs.semantics = &*table_semantics_;
        inputs.fonts = context_.fonts;
        inputs.style_caches_off = *table_caches_off_;
        inputs.cell_content = [this](const html_dom::DomNode& cell, const style::ElementStyle& cell_style,
                                     style::AncestorRecords&) -> FlowablePtr {
            // The cell's ::before and ::after go around its children.
            std::vector<StoryItem> items = generated_items(
                styler_.pseudo_style_of(cell, cell_style, style::PseudoElement::Before), style::PseudoElement::Before);
            append_items(items, convert_children(cell, cell_style));
            std::vector<StoryItem> after = generated_items(
                styler_.pseudo_style_of(cell, cell_style, style::PseudoElement::After), style::PseudoElement::After);
            append_items(items, std::move(after));
            // The spaces of the markup next to a line break or a block go, as in a block's content (after a <br>
            // they indented the next line by a space).
            trim_collapsible_spaces(items);
            items = story::keep_touching_text_together(std::move(items));
            if (items.empty()) return nullptr;
            const ComputedStyle& cs = *cell_style.style;
            // Inline content only: the lines of the cell, set as a block's lines are, each with the cell's strut
            // (a line of small text after a <br> is as tall as a line of the cell's own font).
            bool all_inline = true;
            for (const StoryItem& item : items) all_inline = all_inline && item.form == StoryItem::Form::Inline;
            if (all_inline) items = coerced_into_lines(std::move(items), cs);
            std::vector<FlowablePtr> flowables = items_to_flowables(std::move(items));
            // The cell's lines align by its text-align, as a block's do (a cell of plain text aligns its own).
            const flowable::InlineLineAlignment alignment = story::line_alignment_of(cs);
            if (alignment != flowable::InlineLineAlignment{})
                for (FlowablePtr& child : flowables)
                    if (auto* context = dynamic_cast<flowable::InlineBlockLayoutFlowable*>(child.get()))
                        context->set_line_alignment(alignment);
            if (flowables.size() == 1) return std::move(flowables.front());
            return std::make_unique<flowable::ContainerFlowable>(std::move(flowables), cs.font_size,
                                                                 cs.root_font_size);
        };
        return inputs;
    }

    const StoryBuildContext& context_;
    ElementStyler styler_;
    IdIndex ids_;
    const html_dom::DomNode& document_;
    std::optional<TableSemanticMap> table_semantics_;  // made on the first table
    // Whether the table builder must style every cell on its own (a selector tells siblings apart): worked out
    // with the first table.
    std::optional<bool> table_caches_off_;
    assets::ImageRegistry& images_;  // the story's images, each registered once
    GeneratedContentState state_;
    // Names of the counters that the counter-reset of open elements' pseudo-elements created, in creation order.
    std::vector<std::string> pseudo_resets_;
    std::vector<ResetScope> reset_scopes_;  // see apply_counters
    StoryTrace trace_;
    style::AncestorRecords ancestors_;
    // At most one style, of the first child the anonymous-row test ruled out, taken by the walk of that child.
    std::vector<std::pair<const html_dom::DomNode*, style::ElementStyle>> prestyled_;
    // The text style of the computed style whose text block was converted last (text_paragraph_item is const).
    mutable TextStyleMemo text_styles_;
    // The block whose ::first-letter is still to be found inside its first inline element; null otherwise.
    const html_dom::DomNode* first_letter_block_ = nullptr;
    // While the inline content of a block with a ::first-line style is converted: its style, the line's, and how
    // many more text items get a first-line form (a first line holds far fewer; the bound keeps a block of a
    // hundred thousand words from converting each twice). Null elsewhere, and inside any element not inline.
    struct FirstLineOverlay {
        const ComputedStyle* block = nullptr;
        const ComputedStyle* line = nullptr;
        std::size_t budget = 0;
    };
    static constexpr std::size_t kFirstLineTextItems = 1024;
    FirstLineOverlay* first_line_ = nullptr;
    // Sets first_line_ for a scope and puts the previous value back at its end.
    struct FirstLineScope {
        FirstLineScope(FirstLineOverlay*& slot, FirstLineOverlay* value) : slot_(slot), saved_(slot) { slot = value; }
        ~FirstLineScope() { slot_ = saved_; }
        FirstLineScope(const FirstLineScope&) = delete;
        FirstLineScope& operator=(const FirstLineScope&) = delete;
        FirstLineOverlay*& slot_;
        FirstLineOverlay* saved_;
    };
    AutoDirections auto_directions_;
    OwnerPathHeads owner_path_heads_;
    const html_dom::DomNode* canvas_body_ = nullptr;
    // The body whose converted children the walk may give back (hand_over_body), the index before which its
    // children are given back or kept for good, and whether the loop over its children gives back now.
    html_dom::DomHandle give_back_parent_;
    std::size_t given_back_ = 0;
    bool giving_back_ = false;

    static bool subtree_has_id(const html_dom::DomNode& root) {
        std::vector<const html_dom::DomNode*> stack{&root};
        while (!stack.empty()) {
            const html_dom::DomNode* node = stack.back();
            stack.pop_back();
            if (!node->is_element()) continue;
            if (node->attribute("id")) return true;
            for (const html_dom::DomHandle& child : node->children())
                if (child) stack.push_back(child.get());
        }
        return false;
    }

    // Gives back the body's children before `end` that nothing reads any more, in order. An element whose match
    // record the styler still keeps waits (the styler may compare a later sibling's keys with that record, which
    // reads the element's attributes): the walk stops at one it left lately, whose record goes soon, and sets aside
    // one it left long ago (the first of a run of siblings sharing its style stays the one they are compared with),
    // to give back once its record goes. A child whose subtree holds an id stays for good: a later reference by
    // url(#id) finds its target through the whole tree.
    void give_back_converted(std::size_t end) {
        const html_dom::ChildList& children = give_back_parent_->children();
        for (std::size_t k = 0; k < set_aside_.size();) {
            if (styler_.keeps_record_of(*children[set_aside_[k]])) {
                ++k;
                continue;
            }
            give_back_child(set_aside_[k]);
            set_aside_[k] = set_aside_.back();
            set_aside_.pop_back();
        }
        for (; given_back_ < end; ++given_back_) {
            const html_dom::DomHandle& child = children[given_back_];
            if (!child) continue;
            if (child->is_element() && styler_.keeps_record_of(*child)) {
                if (end - given_back_ <= kLatelyLeft) return;
                if (set_aside_.size() < kMaxSetAside) set_aside_.push_back(given_back_);  // else kept for good
                continue;
            }
            give_back_child(given_back_);
        }
    }
    void give_back_child(std::size_t index) {
        if (!subtree_has_id(*give_back_parent_->children()[index])) html_dom::release_child(give_back_parent_, index);
    }
    // Children the walk left this few children ago may still have records; a few elements at a time have records
    // kept long after the walk left them.
    static constexpr std::size_t kLatelyLeft = 2 * ElementStyler::kLazyKeep;
    static constexpr std::size_t kMaxSetAside = 64;
    std::vector<std::size_t> set_aside_;

    // Whether the body's children may be given back while they are converted: the tree is handed over, its records
    // are made per element (no selector reads siblings), and nothing but the coercion test (asked before) reads the
    // body's content again once its children are converted: no generated content around it, no height (a tall
    // image child), no string-set and no running element.
    bool gives_back_children(const html_dom::DomNode& element, const ComputedStyle& style,
                             const std::vector<StoryItem>& before,
                             const std::optional<style::ElementStyle>& after_style) const {
        return give_back_parent_ && &element == give_back_parent_.get() && styler_.records_per_element() &&
               before.empty() && !shows(after_style) && is_auto_like(style.height) &&
               style.rare().string_set.empty() && !style.running_name;
    }

    static std::shared_ptr<const ComputedStyle> without_background(const ComputedStyle& style) {
        auto out = std::make_shared<ComputedStyle>(style);
        out->background.reset();
        out->background_color_specified.reset();
        out->rare().background_paint.reset();
        out->rare().background_paints.clear();
        return out;
    }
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
    FlowablePtr box = story::make_block_box(std::move(items), style, role, false);
    if (!box) return out;
    StoryItem item = StoryItem::block(std::move(box));
    item.set_flex_basis(flex_basis_of(style));
    item.set_flex_grow(style.flex_grow);
    item.set_flex_shrink(style.flex_shrink);
    out.push_back(std::move(item));
    return out;
}

StoryItem make_collapsible_space_item(const ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    const InlineVerticalAlign align = style.display == Display::Inline
                                          ? resolve_inline_vertical_align(style, style.font_size)
                                          : InlineVerticalAlign::baseline();
    return StoryItem::inline_item(std::make_unique<flowable::CollapsibleSpaceFlowable>(measure_space(style, fonts)),
                                  align);
}

namespace {

bool seam_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The text of the first (or last) child that counts at the element's edge: comments, empty texts, style and
// script are passed over; any other element says there is no text there.
std::optional<std::string_view> edge_text(const html_dom::DomNode& element, bool from_start) {
    const auto& children = element.children();
    for (std::size_t k = 0; k < children.size(); ++k) {
        const html_dom::DomHandle& child = children[from_start ? k : children.size() - 1 - k];
        if (!child || child->kind() == html_dom::DomNodeKind::Comment) continue;
        if (child->kind() == html_dom::DomNodeKind::Text) {
            if (child->text().empty()) continue;
            return std::string_view(child->text());
        }
        if (child->is_element() && (child->local_name() == "style" || child->local_name() == "script")) continue;
        return std::nullopt;
    }
    return std::nullopt;
}

bool inline_non_space(const StoryItem& item) {
    return item.form == StoryItem::Form::Inline && !item.flowable->is_collapsible_space();
}

}  // namespace

void open_inline_element_items(const html_dom::DomNode& element, const ComputedStyle& style,
                               const std::vector<StoryItem>& before, std::vector<StoryItem>& out,
                               const flowable::SharedFontRegistry& fonts) {
    bool leading = false;
    if (!story::preserves_spaces(style.white_space) && !before.empty()) {
        const std::optional<std::string_view> text = edge_text(element, true);
        leading = text && seam_space(text->front()) && inline_non_space(before.back());
    }
    append_items(out, copy_items(before));
    if (leading) out.push_back(make_collapsible_space_item(style, fonts));
}

void close_inline_element_items(const html_dom::DomNode& element, const ComputedStyle& style,
                                const std::vector<StoryItem>& after, std::vector<StoryItem>& out,
                                const flowable::SharedFontRegistry& fonts) {
    bool trailing = false;
    if (!story::preserves_spaces(style.white_space) && !after.empty()) {
        const std::optional<std::string_view> text = edge_text(element, false);
        trailing = text && seam_space(text->back()) && inline_non_space(after.front());
    }
    if (trailing) out.push_back(make_collapsible_space_item(style, fonts));
    append_items(out, copy_items(after));
}

std::vector<StoryItem> join_inline_element_items(const html_dom::DomNode& element, const ComputedStyle& style,
                                                 const std::vector<StoryItem>& before, std::vector<StoryItem>& own,
                                                 const std::vector<StoryItem>& after,
                                                 const flowable::SharedFontRegistry& fonts) {
    std::vector<StoryItem> out;
    open_inline_element_items(element, style, before, out, fonts);
    for (StoryItem& item : own) out.push_back(std::move(item));
    own.clear();
    close_inline_element_items(element, style, after, out, fonts);
    return out;
}

std::vector<StoryItem> attach_named_strings(std::vector<StoryItem> items,
                                            const std::vector<std::pair<std::string, std::string>>& strings) {
    if (items.empty()) return items;
    flowable::MetaPairs pairs;
    pairs.reserve(strings.size());
    for (const auto& [name, value] : strings)
        pairs.emplace_back(std::string(core::kNamedStringMarkerPrefix) + name, value);
    items.front().flowable = std::make_unique<flowable::MetaFlowable>(std::move(items.front().flowable),
                                                                      std::move(pairs));
    return items;
}

Pt sum_natural_widths(const std::vector<StoryItem>& items) {
    Pt sum;
    for (const StoryItem& item : items)
        if (const flowable::OptionalPt w = item.flowable->natural_width()) sum = sum + *w;
    return sum;
}

std::vector<html_dom::DomHandle> collect_element_nodes(std::vector<html_dom::DomHandle> nodes) {
    std::vector<html_dom::DomHandle> out;
    for (html_dom::DomHandle& node : nodes)
        if (node && node->is_element()) out.push_back(std::move(node));
    return out;
}

namespace {

// Each element id (trimmed, case kept) to its text with white space collapsed; the first element wins.
std::shared_ptr<const TargetTexts> collect_target_texts(const html_dom::DomNode& document) {
    auto texts = std::make_shared<TargetTexts>();
    std::vector<const html_dom::DomNode*> stack;
    for (auto it = document.children().rbegin(); it != document.children().rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        if (node->is_element()) {
            if (const auto id = node->attribute("id")) {
                const std::string_view trimmed = core::trim_unicode_white_space(*id);
                if (!trimmed.empty() && !texts->contains(std::string(trimmed)))
                    texts->emplace(std::string(trimmed), collapse_spaces(html_dom::text_content(*node)));
            }
        }
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
    return texts;
}

}  // namespace

namespace {

std::optional<std::pair<core::Color, float>> visible_background_color(const ComputedStyle& s) {
    const std::optional<core::Color> c = s.background_color_specified ? s.background_color_specified : s.background;
    if (c && s.background_alpha > 0.0f) return std::pair{*c, s.background_alpha};
    return std::nullopt;
}

bool has_background_image(const ComputedStyle& s) {
    const auto& layers = s.rare().background_paints;
    for (const flowable::CssImage& image : layers)
        if (!std::holds_alternative<flowable::CssImage::None>(image.value)) return true;
    const auto& single = s.rare().background_paint;
    return layers.empty() && single && !std::holds_alternative<flowable::CssImage::None>(single->value);
}

// Whether the root paints a background of its own; when it does not, body's background is the canvas's and
// body's box paints none.
bool paints_background(const ComputedStyle& s) { return visible_background_color(s) || has_background_image(s); }

void register_image(flowable::CssImage& image, assets::ImageRegistry& images) {
    if (auto* reference = std::get_if<flowable::CssImage::Image>(&image.value); reference && !reference->image)
        reference->image = images.picture_of(reference->source.shared());
}

// The handle its parent holds on `node`; null for a node without a parent.
html_dom::DomHandle handle_of(const html_dom::DomNode& node) {
    const html_dom::DomHandle parent = node.parent();
    if (!parent) return nullptr;
    for (const html_dom::DomHandle& child : parent->children())
        if (child.get() == &node) return child;
    return nullptr;
}

// The story of `document`; with `handed_over` (the document's own handle), the walk gives back the converted
// children of body (see build_story_giving_back).
Story build_story_of(const html_dom::DomNode& document, const StoryBuildContext& context, bool handed_over) {
    // One registry for every image the story shows: img elements, list markers, generated content and the
    // layers of boxes.
    assets::ImageRegistry images(context.assets.get());
    const LayerSourceScope layer_sources(&images);
    const story::WordPrototypeScope word_prototypes;
    Walker walker(document, context, images);
    const StoryTrace& trace = walker.trace();
    walker.state().target_texts = collect_target_texts(document);
    if (context.target_pages) walker.state().target_pages = context.target_pages;
    std::vector<StoryItem> items;
    const html_dom::DomNode* html = first_element(document, "html");
    const html_dom::DomNode* body = first_element(document, "body");
    // The root's style is the parent of body's; html itself draws no box. Its counters stay for the whole
    // document.
    std::optional<style::ElementStyle> root;
    if (html != nullptr) {
        const auto start = trace.start();
        root = walker.styler().style_of(*html, nullptr, {});
        if (root) {
            (void)apply_element_counters(*html, walker.styler(), *root, {}, walker.state());
            walker.styler().record_container_facts(*html, *root->style);
            walker.push_ancestor(walker.styler().match_info(*html));
        }
        trace.span("story.style.root", start);
    }
    if (html != nullptr && body != nullptr && root && !paints_background(*root->style))
        walker.set_canvas_body(body);
    if (!root) {
        root = style::ElementStyle{
            std::make_shared<const ComputedStyle>(style::initial_computed_style(*context.style)), {}, {}};
    }
    const auto collect_start = trace.start();
    if (html != nullptr && is_flex_or_grid(root->style->display)) {
        // A flex or grid root lays out body (and any other child) as its items, as a centred ticket or a
        // sticky-footer page expects; a block root stays boxless and body is converted on its own.
        items = story::convert_flex_grid_container(*root->style, walker.flex_children(*html, *root), {}, {}, "html");
    } else if (body != nullptr) {
        if (handed_over && html != nullptr)
            if (html_dom::DomHandle handle = handle_of(*body)) walker.hand_over_body(std::move(handle));
        items = walker.convert_element(*body, html != nullptr ? &*root : nullptr);
    } else {
        items = walker.convert_children(document, *root);
    }
    Walker::trim_collapsible_spaces(items);
    trace.span("story.collect", collect_start);
    trace.count("story.items", "layout_items", items.size());
    const auto flowables_start = trace.start();
    Story story = items_to_flowables(std::move(items));
    trace.span("story.flowables", flowables_start);
    trace.count("story.flowables", "flowables", story.size());
    return story;
}

}  // namespace

Story build_story(const html_dom::DomNode& document, const StoryBuildContext& context) {
    return build_story_of(document, context, false);
}

Story build_story_giving_back(const html_dom::DomHandle& document, const StoryBuildContext& context) {
    return build_story_of(*document, context, true);
}

Story build_story_from_html(std::string_view html, const StoryBuildContext& context) {
    const StoryTrace trace;
    const auto start = trace.start();
    const html_dom::DomHandle document = html_dom::parse_html_document(html);
    trace.span("story.parse_html", start);
    if (trace.active()) {
        std::uint64_t nodes = 0;
        std::uint64_t elements = 0;
        std::vector<const html_dom::DomNode*> stack;
        for (auto it = document->children().rbegin(); it != document->children().rend(); ++it)
            stack.push_back(it->get());
        while (!stack.empty()) {
            const html_dom::DomNode* node = stack.back();
            stack.pop_back();
            ++nodes;
            if (node->is_element()) ++elements;
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
        }
        flowable::record_layout_counts("story.nodes", {{"nodes", nodes}, {"elements", elements}});
    }
    return build_story(*document, context);
}

namespace {

// The match records the html and body elements are styled from: the top two levels of the document (the html
// element and its element children) unless a selector can look at descendants or at other positions (:has(),
// structural pseudo-classes, sibling combinators) or a rule is scoped, when every record is made; a long
// document then does not pay a record per element, twice, before its story is built.
style::ElementTree root_match_tree(const html_dom::DomNode& document, const style::StyleContext& context,
                                   bool whole) {
    if (!whole && context.sheet != nullptr) {
        whole = selectors_tell_siblings_apart(*context.sheet);
        for (const auto* rules : {&context.sheet->normal_rules, &context.sheet->important_rules})
            for (const style::StyleRule& rule : *rules)
                whole = whole || !rule.scopes.empty();
    }
    return whole ? style::build_element_match_tree(document) : style::build_element_match_tree_top(document, 2);
}

}  // namespace

std::optional<CanvasBackgroundStyle> root_canvas_background(const html_dom::DomNode& document,
                                                            const style::StyleContext& context,
                                                            assets::ImageRegistry& images) {
    const html_dom::DomNode* html = first_element(document, "html");
    if (html == nullptr) return std::nullopt;
    style::ElementTree tree;
    style::ElementMatchInfo* html_info = nullptr;
    const style::ElementMatchInfo* body_info = nullptr;
    auto find_records = [&](bool whole) {
        tree = root_match_tree(document, context, whole);
        html_info = nullptr;
        body_info = nullptr;
        for (style::ElementMatchInfo& e : tree.elements) {
            if (html_info == nullptr && e.tag == "html") html_info = &e;
            if (body_info == nullptr && e.tag == "body") body_info = &e;
        }
    };
    find_records(false);
    // A body below the top two levels (no html child of that name) is found in the whole tree, as before.
    if (body_info == nullptr && first_element(document, "body") != nullptr) find_records(true);
    if (tree.elements.empty()) return std::nullopt;
    if (html_info == nullptr) return std::nullopt;
    const style::ElementStyle html_style =
        style::compute_element_style(context, *html_info, nullptr, html->attribute("style"));
    auto canvas_of = [&](const ComputedStyle& s) {
        CanvasBackgroundStyle out;
        out.color = visible_background_color(s);
        if (has_background_image(s)) {
            out.layers = background_layers_of(s);
            for (flowable::CssImage& image : out.layers.images) register_image(image, images);
            if (out.layers.images.empty()) {
                out.background_paint = s.rare().background_paint;
                register_image(*out.background_paint, images);
            }
        }
        out.font_size = s.font_size;
        out.root_font_size = s.root_font_size;
        return out;
    };
    if (paints_background(*html_style.style)) return canvas_of(*html_style.style);
    const html_dom::DomNode* body = first_element(document, "body");
    if (body == nullptr || body_info == nullptr) return std::nullopt;
    record_container_facts(*html_info, *html_style.style);
    const style::ElementStyle body_style =
        style::compute_element_style(context, *body_info, &html_style, body->attribute("style"), {html_info});
    if (!paints_background(*body_style.style)) return std::nullopt;
    return canvas_of(*body_style.style);
}

std::optional<style::RootPageContext> root_page_context(const html_dom::DomNode& document,
                                                        const style::StyleContext& context) {
    const html_dom::DomNode* html = first_element(document, "html");
    if (html == nullptr) return std::nullopt;
    style::ElementTree tree = root_match_tree(document, context, false);
    for (style::ElementMatchInfo& e : tree.elements) {
        if (e.tag != "html") continue;
        const style::ElementStyle html_style =
            style::compute_element_style(context, e, nullptr, html->attribute("style"));
        return style::root_page_context_of(*html_style.style);
    }
    return std::nullopt;
}

}  // namespace quirewell::story
