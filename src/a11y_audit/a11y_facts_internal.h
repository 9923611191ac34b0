#pragma once

// Pieces the element walk (a11y_facts.cpp) and the fact groups (a11y_fact_groups.cpp) share.

#include <string>
#include <vector>

#include "a11y_audit/a11y_facts.h"
#include "html_dom/dom.h"

namespace quirewell::a11y_audit {

// One form control met by the walk, kept until the labels and ids of the whole document are known.
struct FormControlFacts {
    std::string id;                 // trimmed; empty when absent
    std::string aria_describedby;   // as written
    std::string aria_errormessage;  // as written
    bool inside_label = false;      // the control or an ancestor is a label element
    bool has_aria_label = false;
    bool has_aria_labelledby = false;
    bool aria_invalid = false;
    bool default_label = false;  // submit and reset buttons, and button/image inputs with their own text
};

enum class ImageAlt { Absent, Empty, Blank, Text };

// The alt state of an img or svg: an svg with a non-blank title child has a text alternative.
ImageAlt image_alt_state(const html_dom::DomNode& image);
// The trimmed text of an svg's first title child; empty without one.
std::string svg_title_text(const html_dom::DomNode& svg);
// Inputs that HTML labels by themselves: submit and reset, and button and image inputs with a value or alt.
bool has_default_label(const html_dom::DomNode& control);

void collect_body_text(const html_dom::DomHandle& document, A11yDomFacts& facts);
void collect_figures(const std::vector<const html_dom::DomNode*>& figures, A11yDomFacts& facts);

}  // namespace quirewell::a11y_audit
