#include "story/svg_references.h"

#include <vector>

#include "core/text.h"

namespace quirewell::story {

namespace {

bool has_url(const std::optional<style::PaintFilterSpec>& spec) {
    if (!spec) return false;
    for (const style::FilterOperation& op : spec->operations)
        if (std::holds_alternative<style::FilterOperation::Url>(op.value)) return true;
    return false;
}

bool has_mask_fragment(const style::ComputedStyle& style) {
    for (const style::CssGradient& layer : style.rare().mask_paints)
        if (const auto* image = std::get_if<style::CssGradient::Image>(&layer.value))
            if (fragment_id(image->source)) return true;
    return false;
}

bool is_filter_primitive(std::string_view name) {
    static constexpr std::string_view kNames[] = {"fegaussianblur", "feoffset",     "feflood",       "feblend",
                                                  "fecomposite",    "femorphology", "fedropshadow",  "fecolormatrix",
                                                  "fecomponenttransfer", "femerge"};
    for (std::string_view n : kNames)
        if (core::ascii_iequals(n, name)) return true;
    return false;
}

}  // namespace

const html_dom::DomNode* IdIndex::find(std::string_view id) const {
    if (!ids_) {
        ids_.emplace();
        std::vector<const html_dom::DomNode*> stack{&document_};
        while (!stack.empty()) {
            const html_dom::DomNode* node = stack.back();
            stack.pop_back();
            if (node->is_element())
                if (const auto value = node->attribute("id")) ids_->try_emplace(std::string(*value), node);
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
                if (*it) stack.push_back(it->get());
        }
    }
    const auto found = ids_->find(std::string(id));
    return found == ids_->end() ? nullptr : found->second;
}

std::optional<std::string_view> fragment_id(std::string_view url) {
    const std::string_view trimmed = core::trim_unicode_white_space(url);
    if (trimmed.size() < 2 || trimmed.front() != '#') return std::nullopt;
    return trimmed.substr(1);
}

bool filter_reference_resolves(std::string_view url, const IdIndex& ids) {
    const std::optional<std::string_view> id = fragment_id(url);
    if (!id) return false;
    const html_dom::DomNode* target = ids.find(*id);
    if (target == nullptr || !core::ascii_iequals(target->local_name(), "filter")) return false;
    bool any = false;
    for (const html_dom::DomHandle& child : target->children()) {
        if (!child || !child->is_element()) continue;
        if (!is_filter_primitive(child->local_name())) return false;
        any = true;
    }
    return any;
}

std::optional<style::PaintFilterSpec> resolve_filter_urls(const style::PaintFilterSpec& spec, const IdIndex& ids) {
    for (const style::FilterOperation& op : spec.operations)
        if (const auto* url = std::get_if<style::FilterOperation::Url>(&op.value))
            if (!filter_reference_resolves(url->reference, ids)) return std::nullopt;
    return spec;
}

bool has_svg_references(const style::ComputedStyle& style) {
    return has_url(style.rare().paint_filter) || has_url(style.rare().backdrop_filter) || has_mask_fragment(style);
}

bool resolve_svg_references(style::ComputedStyle& style, const IdIndex& ids) {
    bool changed = false;
    if (has_mask_fragment(style) && style.rare().mask_modes.size() < style.rare().mask_paints.size()) {
        style.rare().mask_modes.resize(style.rare().mask_paints.size(), style::MaskMode::MatchSource);
        changed = true;
    }
    for (std::optional<style::PaintFilterSpec>* filter : {&style.rare().paint_filter, &style.rare().backdrop_filter}) {
        if (!has_url(*filter)) continue;
        if (!resolve_filter_urls(**filter, ids)) {
            filter->reset();
            changed = true;
        }
    }
    return changed;
}

}  // namespace quirewell::story
