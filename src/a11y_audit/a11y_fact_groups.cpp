/*
 * Computes the facts that need the text of a whole subtree: the collapsed body text, and for a
 * list of figures their captions, alt lengths and the likeness between the two. Both collectors
 * read a parsed document and add to an A11yDomFacts owned by the caller, so the document must
 * outlive the call. split_lowercase_words supplies the word sets from which the caption similarity
 * is computed.
 */
#include <algorithm>

#include "a11y_audit/a11y_facts_internal.h"
#include "a11y_audit/a11y_text.h"
#include "core/text.h"
#include "html_dom/dom_walk.h"

namespace quirewell::a11y_audit {
namespace {

using html_dom::DomHandle;
using html_dom::DomNode;

// The element test comes first because the body walk also meets text and other nodes, which have
// no tag to compare.
bool tag_is(const DomNode& element, std::string_view tag) {
    return element.is_element() && core::ascii_iequals(element.local_name(), tag);
}

// Counts code points, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and
// counts as one.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Words are runs of ASCII letters and digits; any other character ends one, so "Q3-Results" gives
// "q3" and "results". The set drops repeats and sorts the words, which the merge in
// collect_figures relies on.
std::set<std::string> split_lowercase_words(std::string_view text) {
    std::set<std::string> words;
    std::string word;
    auto end_word = [&] {
        // A moved-from string has an unspecified value, so the clear that follows is needed before
        // the next word starts.
        if (!word.empty()) words.insert(std::move(word));
        word.clear();
    };
    auto take = [&](char32_t c) {
        const bool word_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (word_char) word.push_back(static_cast<char>(c));
        else end_word();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at_lenient(text, pos);
        pos += d.length;
        const char32_t c = d.code_point;
        // Full lower-casing; the only non-ASCII characters whose lower case holds an ASCII letter are the dotted
        // capital I (to i and a combining dot) and the Kelvin sign (to k).
        if (c >= 'A' && c <= 'Z') {
            take(c - 'A' + 'a');
        } else if (c == 0x0130) {
            take('i');
            take(0x0307);
        } else if (c == 0x212A) {
            take('k');
        } else {
            take(c);
        }
    }
    // Text that ends in a letter or digit has no separator after its last word, so that word is
    // stored here.
    end_word();
    return words;
}

// Takes the first body in document order and stops. Without a body the field keeps its initial
// value.
void collect_body_text(const DomHandle& document, A11yDomFacts& facts) {
    html_dom::DomPreorder walk(document);
    while (DomHandle node = walk.next()) {
        if (tag_is(*node, "body")) {
            facts.body_text = core::collapse_whitespace(html_dom::text_content(*node));
            return;
        }
    }
}

void collect_figures(const std::vector<const DomNode*>& figures, A11yDomFacts& facts) {
    for (const DomNode* figure : figures) {
        std::string caption_parts;
        std::size_t informative = 0;
        bool has_text = false;
        std::string longest_alt;
        std::size_t longest_len = 0;
        bool any_alt = false;
        // A figure's own subtree: the walk starts below the figure and never leaves it.
        std::vector<const DomNode*> stack;
        // Children are pushed in reverse so that the first one is popped first. The visit is then
        // in document order, which the order of captions and the tie between equal alts depend on.
        for (auto it = figure->children().rbegin(); it != figure->children().rend(); ++it) stack.push_back(it->get());
        while (!stack.empty()) {
            const DomNode* node = stack.back();
            stack.pop_back();
            if (!node->is_element()) continue;
            // Children are pushed before the tag is examined, so an image inside a figcaption is
            // still visited although the caption branch continues early.
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
            if (tag_is(*node, "figcaption")) {
                // The space keeps the last word of one caption from joining the first word of the
                // next.
                if (!caption_parts.empty()) caption_parts.push_back(' ');
                html_dom::text_content(*node, caption_parts);
                continue;
            }
            if (!tag_is(*node, "img") && !tag_is(*node, "svg")) continue;
            const std::string role = trimmed_lower(node->attribute("role"));
            const bool decorative = role == "none" || role == "presentation" ||
                                    is_aria_true(node->attribute("aria-hidden")) ||
                                    is_aria_true(node->attribute("data-qw-a11y-decorative"));
            auto alt = node->attribute("alt");
            // An alt that is present but empty marks the image as decorative. An alt of blanks
            // only does not, so such an image counts as informative.
            if (decorative || (alt && alt->empty())) continue;
            ++informative;
            auto labelledby = node->attribute("aria-labelledby");
            const bool aria_name = is_present_text(node->attribute("aria-label")) ||
                                   (labelledby && !white_space_tokens(*labelledby).empty());
            if (aria_name || image_alt_state(*node) == ImageAlt::Text) has_text = true;
            if (alt) {
                std::string collapsed = core::collapse_whitespace(*alt);
                if (!collapsed.empty()) {
                    const std::size_t len = char_count(collapsed);
                    // The longest alt; among equals the later one.
                    if (!any_alt || len >= longest_len) {
                        longest_len = len;
                        longest_alt = std::move(collapsed);
                    }
                    any_alt = true;
                }
            }
        }
        // A figure without an informative image, such as one holding only a table, adds nothing to
        // the figure facts.
        if (informative == 0) continue;
        const std::string caption = core::collapse_whitespace(caption_parts);
        ++facts.figure_informative_count;
        if (longest_len > kFigureAltLengthBudget) ++facts.figure_alt_over_budget_count;
        facts.figure_max_alt_len = std::max<std::uint32_t>(facts.figure_max_alt_len, static_cast<std::uint32_t>(longest_len));
        // One named image or a non-blank caption is enough for the whole figure.
        if (!has_text && caption.empty()) ++facts.figure_missing_effective_text_count;
        if (any_alt && !caption.empty()) {
            const std::set<std::string> a = split_lowercase_words(longest_alt);
            const std::set<std::string> b = split_lowercase_words(caption);
            double similarity = 0.0;
            if (!a.empty() && !b.empty()) {
                std::size_t shared = 0;
                auto ia = a.begin();
                auto ib = b.begin();
                while (ia != a.end() && ib != b.end()) {
                    // Merges the two sorted sets in one pass, counting equal words.
                    if (*ia < *ib) ++ia;
                    else if (*ib < *ia) ++ib;
                    else {
                        ++shared;
                        ++ia;
                        ++ib;
                    }
                }
                // Shared words over the size of the union. Alt "Sales by year" and caption "Sales
                // by region" share 2 words out of 3 + 3 - 2 = 4, which gives 0.5.
                similarity = static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
            }
            if (similarity >= kFigureCaptionRedundancyThreshold) ++facts.figure_caption_redundancy_count;
            facts.figure_max_caption_similarity = std::max(facts.figure_max_caption_similarity, similarity);
        }
    }
}

}  // namespace quirewell::a11y_audit
