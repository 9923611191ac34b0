#include "engine/render_styles.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "core/json_text.h"
#include "core/text.h"
#include "css_syntax/css_rules.h"
#include "css_syntax/value_tokens.h"
#include "style/media_query.h"
#include "style/property_font.h"
#include "engine/artifacts.h"
#include "engine/engine_state.h"
#include "engine/json_line.h"
#include "engine/limits.h"
#include "engine/logs.h"
#include "page_setup/page_variants.h"

namespace quirewell::engine {

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A length in a record: the value as a 32-bit float with exactly three decimals.
void append_length(std::string& out, core::Pt v) { append_json_millis(out, double(core::pt_to_f32(v))); }

std::string size_object(core::Size size) {
    std::string out = "{\"w\":";
    append_length(out, size.width);
    out += ",\"h\":";
    append_length(out, size.height);
    out += '}';
    return out;
}

std::string margins_object(const paginate::PageMargins& m) {
    std::string out = "{\"top\":";
    append_length(out, m.top);
    out += ",\"right\":";
    append_length(out, m.right);
    out += ",\"bottom\":";
    append_length(out, m.bottom);
    out += ",\"left\":";
    append_length(out, m.left);
    out += '}';
    return out;
}

std::string doc_id_text(std::optional<std::uint32_t> doc_id) {
    std::string out;
    append_json_doc_id(out, doc_id);
    return out;
}

// One "jit.known_loss" record per page box that the page setup ignored as invalid (page_box_checks.h), with the
// counter "jit.known_loss.page_box_invalid".
void record_ignored_page_boxes(DebugLog* log, std::optional<std::uint32_t> doc_id,
                               const std::vector<page_setup::IgnoredPageBox>& ignored) {
    if (log == nullptr) return;
    for (const page_setup::IgnoredPageBox& box : ignored) {
        const bool size = box.what == page_setup::IgnoredPageBox::What::Size;
        JsonLine line;
        line.str("type", "jit.known_loss")
            .raw("doc_id", doc_id_text(doc_id))
            .str("code", size ? "PAGE_SIZE_INVALID" : "PAGE_MARGINS_INVALID")
            .str("page", box.page)
            .raw("page_size", size_object(box.size));
        if (!size) line.raw("margins", margins_object(box.margins));
        log->write_line(line.finish());
        log->add_count("jit.known_loss.page_box_invalid", 1);
    }
}

void clear_margins(style::PageRuleStyle& s) {
    s.margin_top = s.margin_right = s.margin_bottom = s.margin_left = style::PageMarginValue{};
}

bool declares_margin(const style::PageRuleStyle& s) {
    for (const auto* m : {&s.margin_top, &s.margin_right, &s.margin_bottom, &s.margin_left}) {
        if (m->kind != style::PageMarginValue::Kind::Unset) return true;
    }
    return false;
}

// Whether a declaration of the rules, at any depth (@media, @supports, @layer, @page blocks included), calls
// target-counter(): only then does layout need the passes that settle the owner pages it reads. The rules are the
// parsed ones, so the words in a comment, a string or a selector do not count. target-text() needs no pass of its
// own (the texts come from the document), and target-counters() is not a value the engine reads.
bool rules_use_target_counter(const std::vector<css_syntax::CssRule>& rules) {
    for (const css_syntax::CssRule& rule : rules) {
        for (const css_syntax::CssDeclaration& declaration : rule.declarations)
            if (css_syntax::value_calls_function(declaration.value, "target-counter")) return true;
        if (rules_use_target_counter(rule.rules)) return true;
    }
    return false;
}

std::vector<css_syntax::CssRule> read_rules(std::string_view text, std::uint64_t* nested_rules_skipped = nullptr) {
    css_syntax::CssErrorSink sink;
    if (nested_rules_skipped != nullptr) {
        sink = [nested_rules_skipped](const css_syntax::CssError& e) {
            if (e.message == css_syntax::kNestedRuleSkipped) ++*nested_rules_skipped;
        };
    }
    return css_syntax::parse_stylesheet_recovering(text, sink);
}

// The URL an @import prelude names: the inside of url(...) or of the leading string, quotes removed; the whole
// prelude when it starts with neither.
std::string import_url(std::string_view prelude) {
    std::string_view p = core::trim_unicode_white_space(prelude);
    if (p.size() >= 4 && (p[0] == 'u' || p[0] == 'U') && (p[1] == 'r' || p[1] == 'R') && (p[2] == 'l' || p[2] == 'L') &&
        p[3] == '(') {
        const std::size_t close = p.find(')');
        p = core::trim_unicode_white_space(p.substr(4, close == std::string_view::npos ? p.size() - 4 : close - 4));
    }
    if (!p.empty() && (p[0] == '"' || p[0] == '\'')) {
        const std::size_t close = p.find(p[0], 1);
        return std::string(p.substr(1, close == std::string_view::npos ? p.size() - 1 : close - 1));
    }
    return std::string(p);
}

// What the document's CSS holds that the engine skips without applying: @import rules (bundled CSS is the way to
// add style sheets) and style rules nested inside declaration blocks. One line in the debug log and one on
// stderr per prepared CSS text; nothing when nothing was skipped.
void report_skipped_css(DebugLog* log, std::optional<std::uint32_t> doc_id,
                        const std::vector<css_syntax::CssRule>& rules, std::uint64_t nested_rules) {
    constexpr std::size_t kNamedOnStderr = 5;  // the record lists every URL; stderr names the first few
    std::vector<std::string> imports;
    for (const css_syntax::CssRule& rule : rules)
        if (rule.is_at("import")) imports.push_back(import_url(rule.prelude));
    if (imports.empty() && nested_rules == 0) return;
    std::string message = "[quirewell][css] doc " + (doc_id ? std::to_string(*doc_id) : std::string("-")) + ":";
    if (!imports.empty()) {
        message += " skipped " + std::to_string(imports.size()) + " @import rule(s) (";
        for (std::size_t i = 0; i < imports.size() && i < kNamedOnStderr; ++i) {
            if (i > 0) message += ", ";
            for (char c : imports[i]) message += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
        }
        if (imports.size() > kNamedOnStderr) message += ", ...";
        message += "); register imported style sheets as CSS assets of a bundle instead.";
    }
    if (nested_rules != 0) {
        message += " skipped " + std::to_string(nested_rules) +
                   " nested style rule(s) inside declaration blocks (CSS nesting is not applied).";
    }
    message += "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);  // one write, so the line stays whole
    if (log == nullptr) return;
    std::string urls = "[";
    for (std::size_t i = 0; i < imports.size(); ++i) {
        if (i > 0) urls += ',';
        urls += '"';
        urls += core::json_escape(imports[i]);
        urls += '"';
    }
    urls += ']';
    log->write_line(JsonLine()
                        .str("type", "css.skipped")
                        .raw("doc_id", doc_id_text(doc_id))
                        .raw("imports", urls)
                        .uint("nested_rules", nested_rules)
                        .finish());
}

// The built-in sheet never changes, so it is read once per process, not once per prepared document.
const std::vector<css_syntax::CssRule>& user_agent_rules() {
    static const std::vector<css_syntax::CssRule> rules = read_rules(kUserAgentStylesheet);
    return rules;
}

// Everything that needs the combined text's rules (the stylesheet, both @page collections, the print-media test)
// takes them from this one read. A blank text has no rules.
// What the engine skips (@import, nested rules) is reported here, once per prepared text: a cached text is not
// read again, so it is not reported again.
std::vector<css_syntax::CssRule> read_document_rules(const EngineState& engine, std::string_view combined,
                                                    std::optional<std::uint32_t> doc_id) {
    if (core::trim_unicode_white_space(combined).empty()) return {};
    if (engine.debug_log) engine.debug_log->add_count("css.read", 1);
    std::uint64_t nested_rules_skipped = 0;
    std::vector<css_syntax::CssRule> rules = read_rules(combined, &nested_rules_skipped);
    report_skipped_css(engine.debug_log.get(), doc_id, rules, nested_rules_skipped);
    return rules;
}

std::string too_long_message(std::size_t bytes) {
    return "combined CSS text is " + std::to_string(bytes) + " bytes, over the limit of " +
           std::to_string(kMaxCssTextBytes) + " bytes";
}

}  // namespace

std::optional<PreparedStyles> PreparedStylesCache::find(std::string_view css) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(css);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void PreparedStylesCache::insert(std::string_view css, const PreparedStyles& styles) {
    const std::lock_guard lock(mutex_);
    if (entries_.contains(css)) return;
    order_.emplace_back(css);
    entries_.emplace(std::string(css), styles);
    while (entries_.size() > kPreparedStylesCacheCapacity && !order_.empty()) {
        if (const auto oldest = entries_.find(std::string_view(order_.front())); oldest != entries_.end()) {
            entries_.erase(oldest);
        }
        order_.pop_front();
    }
}

std::size_t PreparedStylesCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

PageSetupDecision settle_page_setup(const EngineState& engine, const std::vector<css_syntax::CssRule>& rules,
                                    style::PreferPrint prefer_print, std::optional<std::uint32_t> doc_id,
                                    const style::RootPageContext* root) {
    PageSetupDecision d;
    d.per_page_margins = engine.page_margins_by_page;
    const core::Size engine_size{engine.page_size.width, engine.page_size.height};
    // The sheet's own setup writes the records; a document's second reading for its root writes none again.
    DebugLog* log = root == nullptr ? engine.debug_log.get() : nullptr;
    const std::pair page_size{engine_size.width, engine_size.height};
    d.rules = root == nullptr ? style::collect_page_rules(rules, page_size, prefer_print, log)
                              : style::collect_page_rules(rules, page_size, prefer_print, log, *root);
    std::vector<page_setup::IgnoredPageBox> ignored;
    // A size of zero or less is no page size: ignored in every rule group, as if it had not been declared.
    page_setup::drop_unusable_page_sizes(d.rules, ignored);
    style::PageRuleStyle& base = d.rules.all();

    d.page_size = engine_size;
    // A lone "landscape" or "portrait" turns the engine's size (the automatic page size), whoever set it.
    if (!base.size && base.size_landscape) d.page_size = paginate::styled_page_size(base, engine_size);
    if (base.size) {
        const core::Size css_size{base.size->first, base.size->second};
        if (!engine.page_size_set) {
            d.page_size = css_size;
        } else if (log != nullptr) {
            std::string line = "{\"type\":\"jit.known_loss\",\"doc_id\":" + doc_id_text(doc_id) +
                               ",\"code\":\"PAGE_SIZE_OVERRIDDEN\",\"runtime\":" + size_object(engine_size) +
                               ",\"css\":" + size_object(css_size) + "}";
            log->write_line(line);
            log->add_count("jit.known_loss.page_size_overridden", 1);
        }
    }

    // What the rules declared, recorded as given even when the engine's values win below.
    const bool size_present = base.size.has_value() || base.size_landscape.has_value();
    const bool margin_present = declares_margin(base);
    d.margins = engine.margins;
    auto css_margins = paginate::resolve_page_box_geometry(base, engine.margins, d.page_size.width, d.page_size.height);
    if (css_margins && !engine.margins_set && !page_setup::leaves_page_area(d.page_size, *css_margins)) {
        // Margins that leave no page area are ignored: the page keeps the engine's, and no variant applies them.
        ignored.push_back(page_setup::IgnoredPageBox{page_setup::IgnoredPageBox::What::Margins, "@page", d.page_size,
                                                     *css_margins});
        clear_margins(base);
        css_margins.reset();
    }
    if (css_margins) {
        if (!engine.margins_set) {
            d.margins = *css_margins;
            d.per_page_margins.clear();
        } else if (log != nullptr) {
            log->add_count("jit.page_margin.css_overridden", 1);
        }
    }
    if (base.size && !engine.page_size_set && !page_setup::leaves_page_area(d.page_size, d.margins)) {
        // A page size too small for the margins it keeps is no page either: the page keeps the engine's size.
        ignored.push_back(page_setup::IgnoredPageBox{page_setup::IgnoredPageBox::What::Size, "@page", d.page_size,
                                                     d.margins});
        base.size.reset();
        d.page_size = engine_size;
    }
    if (engine.margins_set) {
        for (auto& group : d.rules.groups) clear_margins(group);
        for (auto& named : d.rules.named) {
            for (auto& group : named.groups) clear_margins(group);
        }
    }
    record_ignored_page_boxes(log, doc_id, ignored);
    if (log != nullptr) {
        std::string line = "{\"type\":\"jit.page_setup\",\"doc_id\":" + doc_id_text(doc_id) +
                           ",\"page_size\":" + size_object(d.page_size) + ",\"margins\":" + margins_object(d.margins) +
                           ",\"css\":{\"size_present\":" + (size_present ? "true" : "false") +
                           ",\"margin_present\":" + (margin_present ? "true" : "false") + "}}";
        log->write_line(line);
    }

    d.stylesheet_page_size = d.page_size;
    if (d.per_page_margins.empty() && paginate::page_style_has_decorations(d.rules)) {
        const style::PageRuleStyle first = paginate::resolve_page_style(
            paginate::resolve_page_style(d.rules.groups[0], d.rules.groups[3]), d.rules.groups[1]);
        if (first.size || first.size_landscape) d.stylesheet_page_size = paginate::styled_page_size(first, d.page_size);
    }
    return d;
}

namespace {

// The rules a page setup reads again for a document's root: @page rules and the @media blocks holding them (a
// copy of every style rule would double the memory of a large sheet for as long as the sheet is kept).
std::vector<css_syntax::CssRule> page_setup_rules(const std::vector<css_syntax::CssRule>& rules) {
    std::vector<css_syntax::CssRule> kept;
    for (const css_syntax::CssRule& rule : rules) {
        if (rule.is_style()) continue;
        if (rule.name == "media" && rule.block_kind == css_syntax::AtRuleBlockKind::Rules) {
            std::vector<css_syntax::CssRule> inner = page_setup_rules(rule.rules);
            if (inner.empty()) continue;
            css_syntax::CssRule media;
            media.kind = rule.kind;
            media.name = rule.name;
            media.prelude = rule.prelude;
            media.block_kind = rule.block_kind;
            media.rules = std::move(inner);
            kept.push_back(std::move(media));
        } else if (rule.name == "page" && rule.block_kind == css_syntax::AtRuleBlockKind::Declarations) {
            kept.push_back(rule);
        }
    }
    return kept;
}

}  // namespace

std::optional<std::vector<paginate::PageTemplate>> page_templates_for_root(const EngineState& engine,
                                                                           const DocumentStylesheet& sheet,
                                                                           const style::RootPageContext& root) {
    const PageTemplateRecipe* recipe = sheet.page_templates_recipe.get();
    if (recipe == nullptr || root.font_families.empty()) return std::nullopt;
    page_setup::MarginBoxContext margin_boxes = recipe->margin_boxes;
    core::TextStyle& text = margin_boxes.style;
    text.font_family = root.font_families.front();
    text.fallback_families.assign(root.font_families.begin() + 1, root.font_families.end());
    text.family_unicode_ranges.assign(1, std::nullopt);
    text.color = root.color;
    const core::TextStyle& shared = recipe->margin_boxes.style;
    if (text.font_family == shared.font_family && text.fallback_families == shared.fallback_families &&
        text.family_unicode_ranges == shared.family_unicode_ranges && text.color == shared.color &&
        root.custom_properties == recipe->custom_properties) {
        return std::nullopt;
    }
    const PageSetupDecision setup = settle_page_setup(engine, recipe->rules, recipe->prefer_print, std::nullopt, &root);
    margin_boxes.image_assets = engine.image_assets.get();
    return page_setup::build_page_variants(setup.page_size.width, setup.page_size.height, setup.margins,
                                           setup.per_page_margins, setup.rules, nullptr, &margin_boxes);
}

core::Result<PreparedStyles, EngineError> prepare_styles(const EngineState& engine, std::string_view css,
                                                         std::optional<std::uint32_t> doc_id) {
    const auto start = Clock::now();
    if (auto cached = engine.styles_cache.find(css)) {
        const double ms = elapsed_ms(start);
        if (engine.debug_log) {
            engine.debug_log->write_line(JsonLine()
                                             .str("type", "jit.css")
                                             .raw("doc_id", doc_id_text(doc_id))
                                             .millis("css_ms", ms)
                                             .uint("bytes", css.size())
                                             .boolean("cache_hit", true)
                                             .finish());
        }
        if (engine.perf_log) {
            engine.perf_log->write_span("css.cache_lookup", doc_id, ms);
            engine.perf_log->write_counts("css.cache", doc_id, {{"hits", 1}, {"misses", 0}});
        }
        return *cached;
    }

    const std::string combined = combine_bundle_css(engine, css);
    // Dropping a longer text would lose every rule and the @page setup without a word (the page would fall back
    // to the engine's size and no style would apply), so it fails the render instead.
    if (combined.size() > kMaxCssTextBytes) {
        return EngineError::invalid_configuration(too_long_message(combined.size()));
    }
    const std::vector<css_syntax::CssRule> doc_rules = read_document_rules(engine, combined, doc_id);
    const bool doc_print = style::has_print_media_rule(doc_rules);
    const style::PreferPrint doc_prefer = doc_print ? style::PreferPrint::Yes : style::PreferPrint::No;
    PageSetupDecision setup = settle_page_setup(engine, doc_rules, doc_prefer, doc_id);
    DebugLog* log = engine.debug_log.get();

    auto sheet = std::make_shared<DocumentStylesheet>();
    sheet->uses_target_counter = rules_use_target_counter(doc_rules);
    const std::vector<css_syntax::CssRule>& ua_rules = user_agent_rules();
    sheet->prefer_print = style::has_print_media_rule(ua_rules) || doc_print;

    style::BuildContext context;
    context.log = log;
    context.media = style::MediaEnvironment{setup.stylesheet_page_size.width, setup.stylesheet_page_size.height};
    context.prefer_print = sheet->prefer_print ? style::PreferPrint::Yes : style::PreferPrint::No;
    style::build_stylesheet(ua_rules, sheet->rules, context);
    sheet->author_order_threshold = sheet->rules.next_source_order;
    style::build_stylesheet(doc_rules, sheet->rules, context);
    style::index_stylesheet(sheet->rules);

    if (log != nullptr) {
        log->write_line(JsonLine()
                            .str("type", "css.flags")
                            .boolean("has_positional_selectors", sheet->rules.has_positional_selectors)
                            .boolean("has_sibling_selectors", sheet->rules.has_sibling_selectors)
                            .finish());
        log->write_line(
            JsonLine().str("type", "css.media.prefer_print").boolean("enabled", sheet->prefer_print).finish());
    }

    // The footnote area comes from the rules read against the stylesheet page size.
    const style::PageRules sized = style::collect_page_rules(
        doc_rules, std::pair{setup.stylesheet_page_size.width, setup.stylesheet_page_size.height}, doc_prefer,
        nullptr);
    const style::PageRuleStyle& sized_base = sized.all();
    sheet->footnote_area = style::FootnoteAreaStyle{sized_base.footnote_border_top_width,
                                                    sized_base.footnote_padding_top, sized_base.footnote_max_height,
                                                    sized_base.footnote_border_top_color,
                                                    sized_base.footnote_border_top_style,
                                                    sized_base.footnote_border_top_line};
    sheet->page_size = setup.stylesheet_page_size;
    sheet->font_registry = engine.font_registry;
    sheet->debug_log = engine.debug_log;

    std::vector<page_setup::IgnoredPageBox> ignored_by_variants;
    // Margin boxes start from the document's default text: the engine's fonts at the default size.
    page_setup::MarginBoxContext margin_boxes;
    margin_boxes.style.font_size = sheet->default_font_size;
    margin_boxes.style.root_font_size = sheet->default_font_size;
    margin_boxes.fonts = engine.font_registry;
    margin_boxes.image_assets = engine.image_assets.get();
    // The page context inherits the root element's font family and colour, and margin boxes inherit from it.
    if (setup.rules.root_font_family) {
        (void)style::apply_font_family_list(*setup.rules.root_font_family, margin_boxes.style);
    }
    if (setup.rules.root_color) margin_boxes.style.color = *setup.rules.root_color;
    auto templates = std::make_shared<std::vector<paginate::PageTemplate>>(
        page_setup::build_page_variants(setup.page_size.width, setup.page_size.height, setup.margins,
                                        setup.per_page_margins, setup.rules, &ignored_by_variants, &margin_boxes));
    record_ignored_page_boxes(log, doc_id, ignored_by_variants);
    auto recipe = std::make_shared<PageTemplateRecipe>();
    recipe->rules = page_setup_rules(doc_rules);
    recipe->prefer_print = doc_prefer;
    recipe->margin_boxes = margin_boxes;
    recipe->margin_boxes.image_assets = nullptr;
    recipe->custom_properties = setup.rules.root_custom_properties;
    sheet->page_templates_recipe = std::move(recipe);

    if (log != nullptr) {
        log->write_line(JsonLine()
                            .str("type", "jit.css")
                            .raw("doc_id", doc_id_text(doc_id))
                            .millis("css_ms", elapsed_ms(start))
                            .uint("bytes", combined.size())
                            .finish());
    }
    if (engine.perf_log) {
        engine.perf_log->write_span("css.parse", doc_id, elapsed_ms(start));
        engine.perf_log->write_counts("css.parse", doc_id, {{"bytes", combined.size()}});
        engine.perf_log->write_counts("css.cache", doc_id, {{"hits", 0}, {"misses", 1}});
    }

    auto running_names = std::make_shared<std::set<std::string>>();
    auto note_names = [&](const style::PageRuleStyle& group) {
        for (const style::MarginBoxStyle& box : group.margin_boxes) {
            if (!box.content) continue;
            for (const style::MarginContentItem& item : *box.content) {
                if (item.kind == style::MarginContentItem::Kind::RunningElement ||
                    item.kind == style::MarginContentItem::Kind::NamedString) {
                    running_names->insert(item.text);
                }
            }
        }
    };
    for (const style::PageRuleStyle& group : setup.rules.groups) note_names(group);
    for (const style::NamedPageRules& named : setup.rules.named) {
        for (const style::PageRuleStyle& group : named.groups) note_names(group);
    }
    PreparedStyles prepared{std::move(sheet), std::move(templates), std::move(running_names)};
    engine.styles_cache.insert(css, prepared);
    return prepared;
}

style::StyleContext style_context_of(const DocumentStylesheet& sheet) {
    style::StyleContext context;
    context.sheet = &sheet.rules;
    context.author_order_threshold = sheet.author_order_threshold;
    context.base_font_size = sheet.default_font_size;
    context.viewport_width = sheet.page_size.width;
    context.viewport_height = sheet.page_size.height;
    context.fonts = sheet.font_registry.get();
    return context;
}

}  // namespace quirewell::engine
