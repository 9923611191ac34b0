#pragma once

// The accessibility facts of one emitted HTML document: counts, a few strings and lists that describe its
// accessibility-relevant structure, collected in one walk over its elements and four small groups (body text,
// tables, figures, description lists). The accessibility rules and the paged-media rank audit see the document
// only through this record.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::a11y_audit {

// An aria-labelledby or aria-describedby token that names no id of the document.
struct MissingIdRef {
    std::string attr;       // "aria-labelledby" or "aria-describedby"
    std::string target_id;  // the token as written
};

struct TableFacts {
    std::uint32_t th_count = 0;
    std::uint32_t th_scope_count = 0;  // th elements carrying a scope attribute, any value
    bool has_caption = false;
};

inline constexpr double kFigureCaptionRedundancyThreshold = 0.8;
inline constexpr std::uint32_t kFigureAltLengthBudget = 150;

struct A11yDomFacts {
    std::string title;                // trimmed text of the first "html > head > title"; empty without one
    std::optional<std::string> lang;  // trimmed lang of the root html element; absent when missing or blank
    std::uint32_t main_count = 0;
    std::vector<std::string> duplicate_ids;  // each once, in the order of its second occurrence
    std::vector<MissingIdRef> missing_idref_targets;
    std::vector<std::string> stylesheet_hrefs;
    bool has_stylesheet_link = false;
    std::uint32_t part_lang_attr_count = 0;
    std::uint32_t invalid_part_lang_attr_count = 0;
    std::uint32_t signature_semantic_count = 0;
    std::uint32_t empty_heading_count = 0;
    std::uint32_t empty_label_count = 0;
    std::uint32_t empty_aria_label_count = 0;
    std::uint32_t unlabeled_region_count = 0;
    std::uint32_t image_count = 0;
    std::uint32_t image_missing_alt_count = 0;
    std::uint32_t image_title_only_count = 0;
    std::uint32_t image_semantic_conflict_count = 0;
    std::uint32_t redundant_role_native_count = 0;
    std::uint32_t redundant_state_native_count = 0;
    std::uint32_t form_control_count = 0;
    std::uint32_t unlabeled_form_control_count = 0;
    std::uint32_t invalid_form_control_count = 0;
    std::uint32_t unidentified_error_form_control_count = 0;
    std::uint32_t tabindex_attr_count = 0;
    std::uint32_t positive_tabindex_count = 0;
    std::uint32_t invalid_tabindex_count = 0;
    std::uint32_t link_count = 0;
    std::uint32_t unnamed_link_count = 0;
    std::uint32_t generic_link_text_count = 0;
    std::uint32_t custom_click_handler_count = 0;
    std::uint32_t pointer_only_click_handler_count = 0;
    std::uint32_t script_element_count = 0;
    std::uint32_t embedded_active_content_count = 0;
    std::uint32_t autoplay_media_count = 0;
    std::uint32_t blink_marquee_count = 0;
    std::uint32_t inline_event_handler_attr_count = 0;
    std::uint32_t meta_refresh_count = 0;
    std::string body_text;
    std::vector<TableFacts> tables;
    double figure_caption_redundancy_threshold = 0.0;  // kFigureCaptionRedundancyThreshold once collected
    std::uint32_t figure_alt_length_budget = 0;         // kFigureAltLengthBudget once collected
    std::uint32_t figure_informative_count = 0;
    std::uint32_t figure_alt_over_budget_count = 0;
    std::uint32_t figure_max_alt_len = 0;
    std::uint32_t figure_caption_redundancy_count = 0;
    double figure_max_caption_similarity = 0.0;
    std::uint32_t figure_missing_effective_text_count = 0;
    std::uint32_t dl_block_count = 0;
    std::uint32_t dl_fragmentation_count = 0;
    std::uint32_t dl_group_consistency_count = 0;
};

// Parses `html` and collects its facts. Never fails: malformed markup is whatever the parser makes of it.
A11yDomFacts collect_a11y_facts(std::string_view html);

// The words of `text` after full lower-casing: runs of ASCII letters and digits, each once, in byte order.
std::set<std::string> split_lowercase_words(std::string_view text);

}  // namespace quirewell::a11y_audit
