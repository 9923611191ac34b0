#pragma once

// Style preparation: a document's CSS text, the engine's bundle CSS and the built-in user-agent stylesheet turned
// into the prepared stylesheet and page templates that every render stage reads, with the page size and margins
// settled between the engine's options and the document's @page rules. Each engine state keeps the last 32
// prepared values keyed by the CSS text (first in, first out).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"
#include "core/result.h"
#include "core/string_key_hash.h"
#include "css_syntax/css_rules.h"
#include "engine/engine_error.h"
#include "engine/user_agent_sheet.h"
#include "font/registry.h"
#include "page_setup/margin_boxes.h"
#include "paginate/page_style.h"
#include "paginate/page_template.h"
#include "style/computed_cascade.h"
#include "style/page_rules.h"
#include "style/stylesheet.h"

namespace quirewell::engine {

struct EngineState;
class DebugLog;


// Prepared styles hold at most this many CSS texts.
inline constexpr std::size_t kPreparedStylesCacheCapacity = 32;

// What a sheet's page templates are built from, kept so that a document whose root element computes another
// page context than the sheet's plain `:root` and `html` rules give (other selectors, its style attribute) gets
// templates of its own.
struct PageTemplateRecipe {
    std::vector<css_syntax::CssRule> rules;
    style::PreferPrint prefer_print = style::PreferPrint::No;
    page_setup::MarginBoxContext margin_boxes;  // as the sheet's templates were built (no asset bundle kept)
    std::unordered_map<std::string, std::string> custom_properties;  // the sheet's reading of the root's
};

// The prepared stylesheet of a document: the rules with their candidate indexes and what layout reads besides.
struct DocumentStylesheet {
    style::Stylesheet rules;
    style::FootnoteAreaStyle footnote_area;  // of the @page rule for all pages
    core::Pt default_font_size = core::Pt::from_int(12);
    core::Size page_size;  // the size the stylesheet was built against
    std::shared_ptr<const font::FontRegistry> font_registry;
    std::shared_ptr<DebugLog> debug_log;
    bool prefer_print = false;
    bool uses_target_counter = false;  // a declaration of the CSS calls target-counter(), any letter case
    std::uint32_t author_order_threshold = 0;  // rules with a lower source order are the user-agent rules
    std::shared_ptr<const PageTemplateRecipe> page_templates_recipe;  // null: templates built elsewhere
};

// The cascade context that styles a document's elements against `sheet` (rules, user-agent threshold, base
// font size, viewport and fonts).
style::StyleContext style_context_of(const DocumentStylesheet& sheet);

// Cheap to copy; shared read-only by the render stages and threads.
struct PreparedStyles {
    std::shared_ptr<const DocumentStylesheet> stylesheet;
    std::shared_ptr<const std::vector<paginate::PageTemplate>> page_templates;
    // The names of running elements and named strings that some margin box shows (never null once prepared).
    std::shared_ptr<const std::set<std::string>> running_names;
};

// The engine's cache of prepared styles by document CSS text (without bundle CSS). Hits keep the order.
class PreparedStylesCache {
public:
    PreparedStylesCache() = default;
    // A copy starts empty: the entries belong to the state that filled them, and a state copied for later renders
    // (the snapshot a compiled document keeps) starts its own cache rather than carrying another state's.
    PreparedStylesCache(const PreparedStylesCache&) : PreparedStylesCache() {}
    PreparedStylesCache& operator=(const PreparedStylesCache&) = delete;

    std::optional<PreparedStyles> find(std::string_view css) const;
    // Keeps the first value inserted for a key; evicts the oldest keys beyond the capacity.
    void insert(std::string_view css, const PreparedStyles& styles);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    // Lookups by string_view: a hit hashes and compares the caller's text without copying it.
    core::StringKeyMap<PreparedStyles> entries_;
    std::deque<std::string> order_;  // oldest first
};

// The page geometry decided between the engine's options and the @page rules.
struct PageSetupDecision {
    style::PageRules rules;  // margins cleared everywhere when the engine's margins were set
    core::Size page_size;
    paginate::PageMargins margins;
    std::map<std::uint32_t, paginate::PageMargins> per_page_margins;
    core::Size stylesheet_page_size;
};

// Collects the @page rules of the combined text's rules (borrowed; `prefer_print` is what their @media rules say)
// and decides page size, margins and the stylesheet page size, writing "jit.known_loss", its counter,
// "jit.page_margin.css_overridden" and "jit.page_setup" to the engine's debug log when it has one.
// With `root` (borrowed) the var() references read its custom properties and nothing is written to the log.
PageSetupDecision settle_page_setup(const EngineState& engine, const std::vector<css_syntax::CssRule>& rules,
                                    style::PreferPrint prefer_print, std::optional<std::uint32_t> doc_id,
                                    const style::RootPageContext* root = nullptr);

// The page templates of `sheet` for a document whose root element gives the page context `root`: absent when
// that context is the one the sheet's templates were built with (or the sheet keeps no recipe), so the shared
// templates serve.
std::optional<std::vector<paginate::PageTemplate>> page_templates_for_root(const EngineState& engine,
                                                                           const DocumentStylesheet& sheet,
                                                                           const style::RootPageContext& root);

// The prepared styles of `css` for document `doc_id` (used only in log records): from the engine's cache, or
// prepared and cached. The combined text is read once per cache miss (counted as "css.read" in the debug log).
// CSS that cannot be read contributes no rules; a combined text over kMaxCssTextBytes is an invalid-configuration
// error naming its size and the limit.
core::Result<PreparedStyles, EngineError> prepare_styles(const EngineState& engine, std::string_view css,
                                                         std::optional<std::uint32_t> doc_id);

}  // namespace quirewell::engine
