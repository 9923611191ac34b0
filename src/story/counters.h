#pragma once
// CSS counters while a story is built: the counter store every element's counter-reset, counter-increment and
// counter-set act on, the state that travels with it (target maps, quote depth), and the formatting of a counter
// value in a list style for counter() and counters().
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "style/content_values.h"
#include "style/list_style.h"

namespace quirewell::style {
struct ComputedStyle;
}

namespace quirewell::story {

// Counter name (case-sensitive) to its instances, outermost first. Every entry holds at least one instance.
class CssCounters {
public:
    // The innermost value; 0 for a counter that does not exist.
    std::int32_t value(std::string_view name) const;
    // Every instance, outermost first; the single value 0 for a counter that does not exist.
    std::vector<std::int32_t> stack(std::string_view name) const;
    // Pushes a new innermost instance.
    void reset(std::string_view name, std::int32_t value);
    // Adds `by` to the innermost instance (wrapping at 32 bits), creating the counter at 0 when missing.
    void increment(std::string_view name, std::int32_t by);
    // Overwrites the innermost instance, creating the counter when missing.
    void set(std::string_view name, std::int32_t value);
    // Pops one instance of each name, last name first; a counter whose last instance goes is deleted. Names
    // without a counter are skipped.
    void remove(const std::vector<std::string>& names);
    bool empty() const { return map_.empty(); }
    bool contains(std::string_view name) const { return map_.find(std::string(name)) != map_.end(); }

private:
    std::unordered_map<std::string, std::vector<std::int32_t>> map_;
};

using TargetTexts = std::unordered_map<std::string, std::string>;
using TargetPages = std::unordered_map<std::string, std::int32_t>;

// What generated content reads and changes while one document's story is built. Copies share the two target
// maps and copy the counters and the quote depth, so a pseudo-element converted on a copy changes nothing of
// the story's own state.
struct GeneratedContentState {
    CssCounters counters;
    std::shared_ptr<const TargetTexts> target_texts = std::make_shared<const TargetTexts>();  // id to its text
    std::shared_ptr<const TargetPages> target_pages = std::make_shared<const TargetPages>();  // id to its page
    std::uint32_t quote_depth = 0;
};

// Applies `resets` (the element's counter-reset entries, as the caller prepared them), then the style's
// counter-increment and counter-set entries, in list order. Returns the reset names, which the caller hands to
// CssCounters::remove when the element ends.
std::vector<std::string> apply_counter_properties(CssCounters& counters, const std::vector<style::CounterEntry>& resets,
                                                  const style::ComputedStyle& style);

// The text of one counter value in `type`, as counter() and counters() show it (no suffix). Styles whose
// symbols need a value of at least 1 write smaller values in plain decimal, and values past a style's range
// take its fallback (roman above 3999 and the Armenian, Georgian and Hebrew styles past theirs in decimal, the
// Japanese, Korean and Chinese styles past 9999 in CJK decimal digits).
std::string format_counter_text(const style::ListStyleType& type, std::int32_t value);

// The marker text of list item number `number` (callers raise it to at least 1) in `type`, with its suffix
// (". ", "、", ", ", "/ " or a bullet's space); `ordered` picks decimal over disc for `Auto`. None when the
// style shows no marker (none, a missing custom string, symbols() without a definition).
std::optional<std::string> format_list_marker_text(const style::ListStyleType& type, bool ordered,
                                                   std::int32_t number);

// The text of `value` in a counter style made of symbols (an @counter-style rule or symbols()); with
// `with_affixes` the prefix and the suffix are added.
std::string format_custom_counter_style(const style::AnonymousListStyleSymbols& definition, std::int32_t value,
                                        bool with_affixes);

}  // namespace quirewell::story
