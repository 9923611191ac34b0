#pragma once

// The height a footnote area needs for a list of footnotes at a width. The container and flex column splits use
// it to keep a child's footnotes in the same frame as the lines that call them; pagination uses it to size the
// area.

#include "flowable/flowable.h"

namespace quirewell::flowable {

// 0 for an empty list. Otherwise the first entry's separator (its thickness, when visible, at least 0) and
// spacing (at least 0), plus the heights of the lines the bodies are set in: a block body takes a line of its
// own, an inline body always joins the current line, a compact body joins it while the line stays within
// `width`. A body's height is its wrap at (its item width, 1000000000 pt), at least 0. No maximum height is
// applied here.
Pt footnotes_height(const FootnoteList& entries, Pt width);

// The room a fragment's footnotes take: footnotes_height held to the first entry's maximum when it has one.
Pt footnote_measure(const FootnoteList& entries, Pt width);

// How much the room of `fragment`'s footnotes grows when a child's `own` are added after them; `combined` is set
// to the list of both.
Pt footnote_growth(const FootnoteList& fragment, const FootnoteList& own, Pt width, FootnoteList& combined);

// footnotes_height and footnote_measure of a list fed one entry at a time: after each add, height() and measure()
// are what the two functions give for the entries added so far, at the same cost per entry. Borrows nothing.
class FootnoteMeter {
public:
    explicit FootnoteMeter(Pt width) : width_(width) {}
    void add(const FootnoteEntry& entry);
    Pt height() const { return line_open_ ? total_ + line_height_ : total_; }
    Pt measure() const;
    // True once the measure has reached the first entry's maximum: no later entry can change it.
    bool at_maximum() const;

private:
    Pt width_;
    Pt total_;
    Pt line_height_;
    Pt line_width_;
    bool line_open_ = false;
    bool started_ = false;
    std::optional<Pt> maximum_;
};

}  // namespace quirewell::flowable
