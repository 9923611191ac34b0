#pragma once

// The @page setup of a style sheet: page-level declarations per page selector (all, :first, :left, :right,
// :blank, named pages), margin boxes and footnote areas, and the value rules of those declarations. Every field
// stays unset unless a declaration sets it, so later layering can tell "not said" from "said".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "css_syntax/css_rules.h"
#include "core/diagnostics.h"
#include "style/media_query.h"

namespace quirewell::style {

struct PageMarginValue {
    enum class Kind : std::uint8_t { Unset, Length, Percent };
    Kind kind = Kind::Unset;
    core::Pt length;
    float percent = 0;  // as the length reader carries it (a fraction)
    friend bool operator==(const PageMarginValue&, const PageMarginValue&) = default;
};

struct LineHeightValue {
    enum class Kind : std::uint8_t { Length = 0, Number = 1, Unset = 2 };
    Kind kind = Kind::Unset;
    core::Pt length;
    float number = 0;
    friend bool operator==(const LineHeightValue&, const LineHeightValue&) = default;
};

enum class PageOrientation : std::uint8_t { RotateLeft = 1, RotateRight = 2, Unset = 255 };
enum class BorderTopPresence : std::uint8_t { Hidden = 0, Visible = 1, Unset = 2 };

enum class MarginBoxPosition : std::uint8_t {
    TopLeftCorner, TopLeft, TopCenter, TopRight, TopRightCorner, BottomLeftCorner, BottomLeft, BottomCenter,
    BottomRight, BottomRightCorner, LeftTop, LeftMiddle, LeftBottom, RightTop, RightMiddle, RightBottom
};

// The margin box named by a lower-case at-rule name.
std::optional<MarginBoxPosition> margin_box_position(std::string_view lower_name);

struct MarginContentItem {
    enum class Kind : std::uint8_t {
        Literal = 0, PageCounter = 1, PagesCounter = 2, RunningElement = 3, NamedString = 4,
        Image = 5  // url(): the reference as written, quotes stripped (a letterhead's logo)
    };
    // Which value of a running element or named string a page shows, in policy order (start, first, last,
    // first-except); "first" when the value names none.
    enum class Position : std::uint8_t { Start = 0, First = 1, Last = 2, FirstExcept = 3 };
    Kind kind = Kind::Literal;
    std::string text;
    Position position = Position::First;
    friend bool operator==(const MarginContentItem&, const MarginContentItem&) = default;
};

// A background, border or padding declaration of a page or margin-box rule, kept as its text (var() substituted)
// so that the box painters read it with the element property parsers; in a list, later entries win.
struct BoxDeclaration {
    std::string name;  // lower case
    std::string value;
    bool important = false;
    friend bool operator==(const BoxDeclaration&, const BoxDeclaration&) = default;
};

// Appends `added` to `list` when it names a known property; an earlier entry of the same name and importance is
// dropped (the later one wins, and the order of the rest is kept), so the list stays as short as the property list.
void append_box_declaration(std::vector<BoxDeclaration>& list, const BoxDeclaration& added);

struct MarginBoxStyle {
    std::optional<core::Pt> width;
    std::optional<core::Pt> font_size;
    std::optional<core::Color> color;
    LineHeightValue line_height;
    std::optional<core::CssColor> background;
    std::optional<std::vector<MarginContentItem>> content;
    std::optional<std::string> font_family;
    std::optional<std::uint16_t> font_weight;
    std::optional<core::FontStyle> font_style;  // font-style, or the font shorthand's (normal when it names none)
    MarginBoxPosition position = MarginBoxPosition::TopLeftCorner;
    std::vector<BoxDeclaration> box_declarations;  // background and border declarations, in order
};

struct FootnoteAreaStyle {
    std::optional<core::Pt> border_top_width;
    std::optional<core::Pt> padding_top;
    std::optional<core::Pt> max_height;
    std::optional<core::Color> border_top_color;
    BorderTopPresence border_top_style = BorderTopPresence::Unset;
    // How a visible rule is drawn: 0 solid, 1 dotted, 2 dashed, 3 double (groove, ridge, inset and outset draw
    // solid); absent when no visible style was given.
    std::optional<std::uint8_t> border_top_line;
};

struct PageRuleStyle {
    std::optional<std::pair<core::Pt, core::Pt>> size;
    // "size: landscape" or "size: portrait" alone: the page keeps its automatic size (the engine's), turned so its
    // longer side runs across (true) or down (false). Exclusive with `size`: the later declaration clears the other.
    std::optional<bool> size_landscape;
    std::optional<core::Pt> bleed;
    PageMarginValue margin_top, margin_right, margin_bottom, margin_left;
    std::optional<core::Pt> font_size;
    std::optional<core::Color> color;
    std::optional<core::CssColor> background;
    std::optional<std::int32_t> counter_reset_page;
    std::optional<std::int32_t> counter_increment_page;
    LineHeightValue line_height;
    std::optional<std::string> font_family;
    std::optional<std::uint16_t> font_weight;
    std::optional<std::pair<bool, bool>> marks;  // crop, cross
    PageOrientation page_orientation = PageOrientation::Unset;
    std::optional<core::Pt> footnote_border_top_width;
    std::optional<core::Pt> footnote_padding_top;
    std::optional<core::Pt> footnote_max_height;
    std::optional<core::Color> footnote_border_top_color;
    BorderTopPresence footnote_border_top_style = BorderTopPresence::Unset;
    std::optional<std::uint8_t> footnote_border_top_line;  // as FootnoteAreaStyle::border_top_line
    std::vector<MarginBoxStyle> margin_boxes;  // at most one per position, in first-seen order
    std::vector<BoxDeclaration> box_declarations;  // background, border and padding declarations, in order
};

enum class PagePseudoClass : std::uint8_t { AllPages = 0, First = 1, Left = 2, Right = 3, Blank = 4 };

struct PageSelector {
    std::optional<std::string> name;
    PagePseudoClass pseudo = PagePseudoClass::AllPages;
};

// The blocks of one named page by pseudo-class (all, first, left, right, blank). Only the blocks some rule declares
// are held, in pseudo-class order: a named page mostly declares one of the five, and a sheet of thousands of named
// rules would otherwise hold five full records a name (2 KB each), most of them never set.
class NamedPageGroups {
public:
    // The block of pseudo-class `index` (a PagePseudoClass value); an empty block when no rule declared it. An
    // undeclared block is empty, so laying it over a page style changes nothing.
    const PageRuleStyle& operator[](std::size_t index) const;
    // The declared block of `pseudo`, or null.
    const PageRuleStyle* find(PagePseudoClass pseudo) const;
    PageRuleStyle* find(PagePseudoClass pseudo);
    // The block of `pseudo`, declared empty first when no rule declared it yet. Moves the other blocks: a reference
    // to one of them is not valid after the call.
    PageRuleStyle& declare(PagePseudoClass pseudo);

    // The declared blocks, in pseudo-class order.
    std::vector<PageRuleStyle>::iterator begin() { return blocks_.begin(); }
    std::vector<PageRuleStyle>::iterator end() { return blocks_.end(); }
    std::vector<PageRuleStyle>::const_iterator begin() const { return blocks_.begin(); }
    std::vector<PageRuleStyle>::const_iterator end() const { return blocks_.end(); }

private:
    static constexpr std::int8_t kUndeclared = -1;
    std::vector<PageRuleStyle> blocks_;
    std::array<std::int8_t, 5> slot_ = {kUndeclared, kUndeclared, kUndeclared, kUndeclared, kUndeclared};
};

struct NamedPageRules {
    static constexpr std::uint32_t kNoNext = UINT32_MAX;
    NamedPageGroups groups;       // by PagePseudoClass
    std::uint64_t name_hash = 0;  // FNV-1a 64 of the trimmed name
    std::string name;             // trimmed, case kept
    // The position in PageRules::named of the next name met of the same hash; kNoNext after the last.
    std::uint32_t next_same_hash = kNoNext;
};

struct PageRules {
    std::array<PageRuleStyle, 5> groups;  // all, first, left, right, blank
    std::vector<NamedPageRules> named;    // in first-met order
    // Position in `named` of the first name of each name hash; names that share a hash follow it through
    // next_same_hash. page_rules_for_selector keeps it in step with `named`, so a sheet of n named @page rules
    // costs n lookups, not n searches of a growing list.
    std::unordered_map<std::uint64_t, std::uint32_t> named_index;
    // What the page context inherits from the root element, as plain `:root` and `html` rules declare it: the
    // custom properties var() in @page and margin-box declarations reads, and the font family and colour margin
    // boxes start from. Rules that reach the root through other selectors, or its style attribute, are not seen:
    // page rules are read once per style sheet, before any document is styled.
    std::unordered_map<std::string, std::string> root_custom_properties;
    std::optional<std::string> root_font_family;
    std::optional<core::Color> root_color;

    PageRuleStyle& all() { return groups[0]; }
    const PageRuleStyle& all() const { return groups[0]; }
};

// Collects the @page setup of a style sheet. Without a page size every @media query list matches. Never fails:
// an empty text, a text over the size limit or an unreadable one gives empty PageRules (syntax errors drop only
// the rule they break).
PageRules collect_page_rules(std::string_view text, std::optional<std::pair<core::Pt, core::Pt>> page_size,
                             core::DiagnosticsSink* log);
// The same from rules already read (borrowed), so a caller that also builds a stylesheet reads its text once.
// `prefer_print` must be what has_print_media_rule says of `rules`; it is passed in because the caller knows it.
PageRules collect_page_rules(const std::vector<css_syntax::CssRule>& rules,
                             std::optional<std::pair<core::Pt, core::Pt>> page_size, style::PreferPrint prefer_print,
                             core::DiagnosticsSink* log);

// What the page context inherits from a document's root element as its computed style has it (every rule that
// reaches the root and its style attribute included): its custom properties, var() references among them
// resolved, its font family list (generic families expanded) and its colour.
struct RootPageContext {
    std::unordered_map<std::string, std::string> custom_properties;
    std::vector<core::SharedText> font_families;  // never empty once read from a style
    core::Color color;
};
struct ComputedStyle;
// The page context a root element of computed style `root` gives (custom properties as declared on it, their
// var() references resolved against each other; a reference that stays unresolved drops the property).
RootPageContext root_page_context_of(const ComputedStyle& root);
// The same @page setup with var() in @page and margin-box declarations read against `root`'s custom properties
// instead of those of plain `:root` and `html` rules (root_font_family and root_color stay absent: the caller
// takes them from `root`).
PageRules collect_page_rules(const std::vector<css_syntax::CssRule>& rules,
                             std::optional<std::pair<core::Pt, core::Pt>> page_size, style::PreferPrint prefer_print,
                             core::DiagnosticsSink* log, const RootPageContext& root);

void apply_page_rules(const std::vector<css_syntax::CssRule>& rules, PageRules& out,
                      const style::MediaEnvironment& env, style::PreferPrint prefer_print,
                      core::DiagnosticsSink* log);
std::vector<PageSelector> parse_page_selector_list(std::string_view prelude);
std::optional<PagePseudoClass> parse_page_pseudo_class(std::string_view text);
// The group a selector fills; named pages are found by name (the hash only speeds up the search).
PageRuleStyle& page_rules_for_selector(PageRules& rules, const PageSelector& selector);
std::uint64_t fnv1a64(std::string_view bytes);

void apply_page_declaration(const css_syntax::CssDeclaration& declaration, PageRuleStyle& style);
void apply_footnote_declaration(const css_syntax::CssDeclaration& declaration, FootnoteAreaStyle& style);
void apply_margin_box_declaration(const css_syntax::CssDeclaration& declaration, MarginBoxStyle& style);
// The older box with every field the newer one sets replaced by the newer value.
MarginBoxStyle merge_page_style(const MarginBoxStyle& older, const MarginBoxStyle& newer);

// Page box value helpers.
std::pair<core::Pt, core::Pt> page_size_from_inches(float width, float height);
std::optional<std::pair<core::Pt, core::Pt>> page_size_keyword(std::string_view lower);
std::vector<core::CssLength> parse_length_list(std::string_view text);
// (accepted, weight): "bold", "normal" or 1..1000.
std::pair<bool, std::uint16_t> parse_font_weight_keyword(std::string_view text);
std::optional<std::int32_t> parse_page_counter_value(std::string_view text, std::int32_t fallback);

}  // namespace quirewell::style
