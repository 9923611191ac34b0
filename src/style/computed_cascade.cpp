#include "style/computed_cascade.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/json_text.h"
#include "core/text.h"
#include "style/computed_build.h"
#include "style/computed_container.h"
#include "style/computed_fonts.h"
#include "style/computed_lengths.h"
#include "style/computed_text.h"
#include "style/limits.h"

namespace quirewell::style {

namespace {

// `containers` lists the records whose container facts decide @container rules (root first); without it the
// element's own ancestors, reached through its parent links, decide them.
CascadeContext cascade_context(const StyleContext& context, const AncestorRecords* containers) {
    CascadeContext c;
    c.sheet = context.sheet;
    c.author_order_threshold = context.author_order_threshold;
    c.viewport_width = context.viewport_width;
    c.viewport_height = context.viewport_height;
    if (containers) {
        c.container_queries = [containers](const std::vector<style::ContainerQuery>& queries,
                                           const ElementMatchInfo&) {
            return match_container_queries(queries, *containers);
        };
    } else {
        c.container_queries = [](const std::vector<style::ContainerQuery>& queries,
                                 const ElementMatchInfo& element) {
            AncestorRecords chain;
            for (const ElementMatchInfo* p = element.parent; p != nullptr; p = p->parent) chain.push_back(p);
            std::reverse(chain.begin(), chain.end());
            return match_container_queries(queries, chain);
        };
    }
    return c;
}

// The custom properties of the cascade filed into the style's maps: names the parent already has with the same
// text keep the shared maps untouched.
void file_custom_properties(ComputedStyle& s, const CustomPropertyMap& custom) {
    for (const auto& [name, value] : custom) {
        const std::string* declared = s.custom_property_declared.find(name);
        if (declared && *declared == value) continue;
        set_custom_property(s, name, value);
    }
    // Names the parent had that the cascade dropped (an invalid value at computed time) are removed.
    std::vector<std::string> gone;
    for (const auto& [name, value] : s.custom_property_declared.entries())
        if (custom.find(name) == custom.end()) gone.push_back(name);
    for (const auto& name : gone) {
        s.custom_property_lengths.erase(name);
        s.custom_property_colors.erase(name);
        s.custom_property_alphas.erase(name);
        s.custom_property_texts.erase(name);
        s.custom_property_declared.erase(name);
        s.custom_property_font_families.erase(name);
    }
}

// @property registrations: a registered name the cascade left absent takes its initial value.
void apply_registered_defaults(const style::Stylesheet* sheet, CustomPropertyMap& custom) {
    if (!sheet) return;
    for (const auto& [name, registration] : sheet->registered_properties) {
        if (!registration.initial_value || custom.count(name)) continue;
        custom.emplace(name, *registration.initial_value);
    }
}

// True when a registered property with an initial value is absent from `custom`.
bool missing_registered_default(const style::Stylesheet* sheet, const CustomPropertyMap& custom) {
    if (!sheet) return false;
    for (const auto& [name, registration] : sheet->registered_properties) {
        if (registration.initial_value && !custom.count(name)) return true;
    }
    return false;
}

// True when the element's custom properties are the very map its parent filed, so filing them again would change
// nothing: no registered default is missing from it and every text is already trimmed (the parent's style holds
// each one as declared). The check costs one look per name, where filing compares every text in full, which for
// an inherited megabyte-long custom property would cost its length at every descendant.
bool inherits_parent_custom_properties(const style::Stylesheet* sheet, const ElementStyle* parent,
                                       const SharedCustomProperties& custom) {
    if (!parent || custom.get() != parent->custom_properties.get()) return false;
    if (missing_registered_default(sheet, *custom)) return false;
    for (const auto& [name, value] : *custom) {
        if (core::trim_unicode_white_space(value).size() != value.size()) return false;
    }
    return true;
}

std::string node_text(const StyleContext& context, const ElementMatchInfo& element, PseudoElement target) {
    std::string node;
    if (context.element_paths) {
        std::vector<const ElementMatchInfo*> chain;
        for (const ElementMatchInfo* e = &element; e; e = e->parent) chain.push_back(e);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!node.empty()) node += " > ";
            node += element_path_segment(**it);
        }
    } else {
        node = element.tag;
    }
    switch (target) {
        case PseudoElement::Before: node += "::before"; break;
        case PseudoElement::After: node += "::after"; break;
        case PseudoElement::Marker: node += "::marker"; break;
        default: break;
    }
    return node;
}

void write_debug_record(const StyleContext& context, const ElementMatchInfo& element, PseudoElement target,
                        const ComputedStyle& style, const std::vector<std::string>& unresolved) {
    if (!context.debug_log) return;
    std::string line = "{\"type\":\"css.computed\",\"node\":\"";
    core::append_json_escaped(line, node_text(context, element, target));
    line += "\",\"style\":";
    line += serialize_computed_style(style);
    line += ",\"vars_unresolved\":[";
    for (std::size_t i = 0; i < unresolved.size(); ++i) {
        if (i) line += ',';
        line += '"';
        core::append_json_escaped(line, unresolved[i]);
        line += '"';
    }
    line += "]}";
    context.debug_log(line);
}

// Applies the cascade's blocks onto `style`, which holds the starting style.
bool has_revert_flag(const DeclarationBlock& block) {
    for (auto f : block.revert_flag_fields().revert_flags)
        if (f) return true;
    return false;
}

// The writing mode and direction the blocks leave on `style` (the starting style), read from their declarations
// as the builder applies them: a keyword code below the count sets the value, the count itself inherits, the
// next one is the initial value; `all` resets the writing mode and keeps the direction.
std::pair<WritingMode, Direction> final_frame(const ComputedStyle& style, const CascadeResult& result,
                                              const ComputedStyle& parent, const ComputedStyle& initial) {
    WritingMode mode = style.writing_mode;
    Direction direction = style.direction;
    const WritingMode starting_mode = style.writing_mode;
    for (const auto& cb : result.blocks) {
        const DeclarationBlock& block = *cb.block;
        switch (block.whole_fields().all) {
            case 0: mode = parent.writing_mode; break;
            case 1: mode = initial.writing_mode; break;
            case 2: mode = starting_mode; break;
            default: break;
        }
        const std::uint8_t d = block.text_layout_fields().direction;
        if (d < 2) direction = static_cast<Direction>(d);
        else if (d == 2) direction = parent.direction;
        else if (d == 3) direction = Direction::Ltr;
        const std::uint8_t w = block.text_layout_fields().writing_mode;
        if (w < 5) mode = static_cast<WritingMode>(w);
        else if (w == 5) mode = parent.writing_mode;
        else if (w == 6) mode = WritingMode::HorizontalTb;
    }
    return {mode, direction};
}

// The built-in sheet centres the text of a header cell only where its parent keeps the initial alignment, as
// browsers do: a header row aligned to the right (`<tr style="text-align: right">` of exported data frames) or a
// table inside left-aligned text gives its `th` cells that alignment. An author's or the style attribute's
// text-align (or `all`) in a later block keeps its own value.
void centre_header_cell_text(ComputedStyle& style, const CascadeResult& result, const ComputedStyle& parent) {
    bool from_header_rule = false;
    for (const auto& cb : result.blocks) {
        if (cb.block->text_layout_fields().text_align == kUnsetKeyword && cb.block->whole_fields().all == kUnsetKeyword)
            continue;
        from_header_rule = cb.origin == CascadeOrigin::UserAgent && cb.selector_text != nullptr &&
                           *cb.selector_text == "th";
    }
    if (from_header_rule && parent.text_align != TextAlign::Start) style.text_align = parent.text_align;
}

// The sides whose border width or style author CSS declares (a logical side counts as its side in horizontal
// left-to-right text), for the border attribute's default border of table cells.
void note_author_border_sides(ComputedStyle& style, const CascadeResult& result) {
    static constexpr std::uint8_t kSides[9] = {0b1111, 0b0001, 0b0010, 0b0100, 0b1000,
                                               0b1000, 0b0010, 0b0001, 0b0100};
    for (const auto& cb : result.blocks) {
        if (cb.origin != CascadeOrigin::Author && cb.origin != CascadeOrigin::Inline) continue;
        for (const BorderEntry& entry : cb.block->border_fields().border_declarations)
            if (entry.kind != BorderEntry::Kind::Color && entry.side < 9)
                style.author_border_sides |= kSides[entry.side];
    }
}

void apply_blocks(ComputedStyle& style, const CascadeResult& result, const ComputedStyle& parent,
                  const ComputedStyle& initial, const BuildInputs& given) {
    BuildInputs inputs = given;
    std::tie(inputs.final_writing_mode, inputs.final_direction) = final_frame(style, result, parent, initial);
    // The starting style (for all: unset) and the layer base (for revert-layer) are whole copies of the record:
    // taken only when some block needs them.
    bool need_starting = false, need_base = false;
    for (const auto& cb : result.blocks) {
        need_starting = need_starting || cb.block->whole_fields().all == 2;
        need_base = need_base || (cb.origin != CascadeOrigin::Inline && has_revert_flag(*cb.block));
    }
    std::optional<ComputedStyle> starting;
    if (need_starting) starting = style;
    std::optional<ComputedStyle> layer_base;
    for (const auto& cb : result.blocks) {
        const DeclarationBlock& block = *cb.block;
        if (need_base && (cb.starts_layer_group || !layer_base)) layer_base = style;
        apply_all_reset(style, block, parent, initial, starting ? *starting : style);
        build_computed_style(style, block, inputs);
        if (layer_base && cb.origin != CascadeOrigin::Inline) apply_revert_layer(style, block, *layer_base);
    }
    if (result.font_weight_from_author) style.font_weight_rule_flag = *result.font_weight_from_author;
    centre_header_cell_text(style, result, parent);
    note_author_border_sides(style, result);
}

// A percentage or font-relative line height computes to an absolute length against the element's own font size,
// and children inherit that length (a 10pt element with 150% hands 15pt to a 20pt child, not 150% of 20pt).
// Numbers and normal stay as they are: they are what inherits as a factor. Negative results stay unchanged.
void compute_line_height_length(ComputedStyle& s, Pt viewport_width, Pt viewport_height) {
    if (const auto* percent = std::get_if<core::LineHeight::Percent>(&s.line_height.value)) {
        if (percent->fraction < Pt{}) return;
        s.line_height = core::LineHeight{core::LineHeight::Length{core::pt_mul(percent->fraction, s.font_size)}};
    } else if (const auto* calc = std::get_if<core::LineHeight::Calc>(&s.line_height.value)) {
        const Pt length = core::resolve_viewport_calc_length(calc->value, s.font_size, s.root_font_size,
                                                             viewport_width, viewport_height);
        if (length < Pt{}) return;
        s.line_height = core::LineHeight{core::LineHeight::Length{length}};
    }
}

// The sharing key of a cascade, or nothing when the result depends on the element itself: blocks read again for
// this element or its style attribute, and content or string-set values that may read its attributes.
std::optional<StyleSharingCache::Key> sharing_key(const ElementStyle* parent, const CascadeResult& result) {
    if (!parent || !result.owned.empty()) return std::nullopt;
    StyleSharingCache::Key key;
    key.parent = parent->style.get();
    key.custom = result.custom_properties.get();
    key.blocks.reserve(result.blocks.size());
    for (const auto& b : result.blocks) {
        if (b.origin == CascadeOrigin::Inline || b.block->content_fields().content ||
            b.block->content_fields().string_set)
            return std::nullopt;
        key.blocks.push_back(b.block);
    }
    if (result.font_weight_from_author) key.font_weight_from_author = *result.font_weight_from_author ? 1 : 0;
    return key;
}

}  // namespace

std::size_t StyleSharingCache::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>()(k.parent);
    auto add = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    add(std::hash<const void*>()(k.custom));
    for (const auto* b : k.blocks) add(std::hash<const void*>()(b));
    add(std::size_t(k.font_weight_from_author + 1));
    return h;
}

const ElementStyle* StyleSharingCache::find(const Key& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.style;
}

void StyleSharingCache::insert(Key key, SharedComputedStyle parent, ElementStyle style) {
    if (entries_.size() >= kMaxStyleSharingEntries) entries_.clear();
    entries_.emplace(std::move(key), Entry{std::move(parent), std::move(style)});
}

ComputedStyle initial_computed_style(const StyleContext& context) {
    return initial_computed_style(context.base_font_size);
}

namespace {

// The initial style of the last base font size used on this thread (building one copies a large record).
const ComputedStyle& cached_initial_style(const StyleContext& context) {
    thread_local std::optional<ComputedStyle> cached;
    if (!cached || cached->font_size != context.base_font_size) cached = initial_computed_style(context);
    return *cached;
}

}  // namespace

ElementStyle compute_element_style(const StyleContext& context, const ElementMatchInfo& element,
                                   const ElementStyle* parent, std::optional<std::string_view> inline_style,
                                   const AncestorRecords& ancestors) {
    const ComputedStyle& initial = cached_initial_style(context);
    const ComputedStyle& parent_style = parent ? *parent->style : initial;
    const CascadeContext cascade = cascade_context(context, &ancestors);
    auto result = cascade_element(cascade, element, parent ? parent->custom_properties : nullptr, inline_style);

    std::optional<StyleSharingCache::Key> key;
    if (context.sharing && result && !context.debug_log) {
        key = sharing_key(parent, *result);
        if (key)
            if (const ElementStyle* shared = context.sharing->find(*key)) return *shared;
    }

    ComputedStyle style = start_element_style(parent_style, initial, parent == nullptr);
    ElementStyle out;
    if (result) {
        // start_element_style copied the parent's filed custom properties; file the element's own only when
        // they differ.
        if (!inherits_parent_custom_properties(context.sheet, parent, result->custom_properties)) {
            // A copy only when a registered default has to be added: the map may hold megabytes of text.
            const CustomPropertyMap& cascaded = *result->custom_properties;
            if (missing_registered_default(context.sheet, cascaded)) {
                CustomPropertyMap custom = cascaded;
                apply_registered_defaults(context.sheet, custom);
                file_custom_properties(style, custom);
            } else {
                file_custom_properties(style, cascaded);
            }
        }
        BuildInputs inputs{&parent_style, style.root_font_size, context.viewport_width, context.viewport_height,
                           &element, context.fonts, std::nullopt, std::nullopt};
        apply_blocks(style, *result, parent_style, initial, inputs);
        compute_line_height_length(style, context.viewport_width, context.viewport_height);
        if (parent == nullptr) {
            style.root_font_size = style.font_size;
            style.root_line_height = used_line_height(style);
        }
        out.custom_properties = result->custom_properties;
        out.vars_unresolved = std::move(result->vars_unresolved);
    } else {
        out.custom_properties = parent ? parent->custom_properties : std::make_shared<const CustomPropertyMap>();
    }
    resolve_style_fonts(context.sheet, context.fonts, style);
    apply_font_size_adjust(style, context.fonts);
    resolve_font_relative_lengths(style, context.fonts);
    finish_computed_style(style, context.sheet);
    write_debug_record(context, element, PseudoElement::None, style, out.vars_unresolved);
    share_unchanged_groups(style, parent_style, initial);
    out.style = std::make_shared<const ComputedStyle>(std::move(style));
    if (key) context.sharing->insert(std::move(*key), parent->style, out);
    return out;
}

std::optional<ElementStyle> compute_derived_box_style(const StyleContext& context, const ElementMatchInfo& element,
                                                      const ElementStyle& originating, PseudoElement target,
                                                      bool keep_marker) {
    const bool marker = target == PseudoElement::Marker;
    if (marker && originating.style->display != Display::ListItem &&
        originating.style->display != Display::InlineListItem && !core::ascii_iequals(element.tag, "li")) {
        return std::nullopt;
    }
    if (!generated_box_may_match(context.sheet, element, target)) return std::nullopt;
    // A generated box is queried against its originating element's ancestors, not the element itself.
    const CascadeContext cascade = cascade_context(context, nullptr);
    auto result = cascade_element(cascade, element, originating.custom_properties, std::nullopt, target);
    if (!result) return std::nullopt;
    // Whether the marker's content comes from its rules: the last rule declaring content decides.
    bool content_from_rules = false;
    if (marker) {
        for (const CascadedBlock& b : result->blocks) {
            if (!b.block->content_fields().content) continue;
            const ContentValue::Kind kind = b.block->content_fields().content->kind;
            content_from_rules = kind != ContentValue::Kind::Normal && kind != ContentValue::Kind::None;
        }
    }
    const ComputedStyle& initial = cached_initial_style(context);
    const ComputedStyle& parent_style = *originating.style;
    ComputedStyle style = start_element_style(parent_style, initial, false);
    file_custom_properties(style, *result->custom_properties);
    BuildInputs inputs{&parent_style, style.root_font_size, context.viewport_width, context.viewport_height, &element,
                       context.fonts, std::nullopt, std::nullopt};
    apply_blocks(style, *result, parent_style, initial, inputs);
    compute_line_height_length(style, context.viewport_width, context.viewport_height);
    resolve_style_fonts(context.sheet, context.fonts, style);
    apply_font_size_adjust(style, context.fonts);
    resolve_font_relative_lengths(style, context.fonts);
    finish_computed_style(style, context.sheet);
    style.marker_content_from_rules = content_from_rules;
    if (marker) {
        const bool has_content = (style.rare().content_text && !style.rare().content_text->empty()) ||
                                 (style.rare().content_items && !style.rare().content_items->empty());
        if (!has_content && !keep_marker && !content_from_rules) return std::nullopt;
    }
    ElementStyle out;
    out.custom_properties = result->custom_properties;
    out.vars_unresolved = std::move(result->vars_unresolved);
    write_debug_record(context, element, target, style, out.vars_unresolved);
    share_unchanged_groups(style, parent_style, initial);
    out.style = std::make_shared<const ComputedStyle>(std::move(style));
    return out;
}

}  // namespace quirewell::style
