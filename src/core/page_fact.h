#pragma once

// PageFact: a fact about a page that later stages read — its size and print presentation, the boxes of placed
// items, the HTML page area, the scroll extents, and the running elements and named strings it carries. Layout
// records each one as a typed command in the page's command list, where its position means something (the latest
// top-level size wins; a bbox follows the content of its owner; extents belong to the owner scope around them), and
// readers take the values as they were recorded: nothing is written out as text and read back.
//
// A fact prints in text forms as the marker it once was (Meta { key: "__qw_bbox", value: "1000,2000,3000,4000" }):
// text forms are hashed into resource keys and form names and compared in layout dumps, so that text is part of
// the output. The printing is one way; no reader parses it.

#include <cstdint>
#include <string>
#include <variant>

#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::core {

// The print presentation of a page (CSS bleed, marks and page-orientation).
struct PagePresentation {
    Pt bleed;
    std::uint8_t orientation = 0;  // 0 upright, 1 rotate-left, 2 rotate-right
    bool crop_marks = false;
    bool cross_marks = false;
    friend bool operator==(const PagePresentation&, const PagePresentation&) = default;
};

namespace fact {

// The size of the page from here on (the canvas's current page size).
struct PageSize {
    Pt width, height;
    friend bool operator==(PageSize, PageSize) = default;
};
// The page's print presentation; a negative bleed is recorded as zero.
struct Presentation {
    PagePresentation presentation;
    friend bool operator==(const Presentation&, const Presentation&) = default;
};
// The border box of the owner whose content precedes it.
struct Bbox {
    Rect box;
    friend bool operator==(const Bbox&, const Bbox&) = default;
};
// The area the HTML flow was laid out in on this page.
struct HtmlPageArea {
    Rect area;
    friend bool operator==(const HtmlPageArea&, const HtmlPageArea&) = default;
};
// How far content reaches past the page area: up, right and down (page coordinates).
struct ScrollableTop {
    Pt y;
    friend bool operator==(ScrollableTop, ScrollableTop) = default;
};
struct ScrollableRight {
    Pt x;
    friend bool operator==(ScrollableRight, ScrollableRight) = default;
};
struct ScrollableBottom {
    Pt y;
    friend bool operator==(ScrollableBottom, ScrollableBottom) = default;
};
// A running element placed here: its name and the form its content was recorded into.
struct RunningElement {
    std::string name;
    std::string form;
    friend bool operator==(const RunningElement&, const RunningElement&) = default;
};
// A named string set here: its name and value.
struct NamedString {
    std::string name;
    std::string value;
    friend bool operator==(const NamedString&, const NamedString&) = default;
};

}  // namespace fact

namespace cmd {
struct PageFact {  // draws nothing
    std::variant<fact::PageSize, fact::Presentation, fact::Bbox, fact::HtmlPageArea, fact::ScrollableTop,
                 fact::ScrollableRight, fact::ScrollableBottom, fact::RunningElement, fact::NamedString>
        fact;
    friend bool operator==(const PageFact&, const PageFact&) = default;
};
}  // namespace cmd

// The marker key and value a fact prints with in text forms ("__qw_bbox", "1000,2000,3000,4000"). For printing
// only. Never fails.
std::string page_fact_key(const cmd::PageFact& fact);
std::string page_fact_value(const cmd::PageFact& fact);

}  // namespace quirewell::core
