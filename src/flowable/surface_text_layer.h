#pragma once

// SurfaceLayers: the one rendering of a sliced surface (a table row or an inline-block taller than the page),
// taken apart so that every page showing a slice of it prints each line of its text once.
//
// The rendering is split into two layers:
//  - `art`: every command except the text drawing commands at its top level (backgrounds, borders, images,
//    nested forms). Every slice shows it through a window, so it is shared by reference and clipped.
//  - the text items: each top-level text drawing command with the state it was drawn in (font, colours,
//    transform, clips, the tags around it), indexed by its baseline. A slice draws only the items whose baseline
//    lies in its window, straight into the page's content with fresh marked-content ids, so text extraction,
//    search and screen readers meet each line once, on the page where it shows.
//
// Text inside nested forms (opacity groups, filters) stays in `art`, clipped as before.
//
// Tags. `art` keeps every tag, so its own painting (images, nested forms) stays tagged; a tag with a
// marked-content id around nothing but text is made group-only there, since the text it marked is drawn on the
// pages. When the rendering holds tags, `art` begins with a kSlicedSurfaceMarker, and the copies of its tags on the
// pages name their original (draw_text): the PDF writer makes one structure element of each tag and its copies,
// with the marked content of every page it shows on. An actual text span around lines of several slices reads
// once: its copy around the first line carries the text, the others an empty one.
//
// Markers of the caller's own keys at the top level (page-data values, which only top-level markers of a page
// carry) leave `art` too: each goes to the one slice holding the baseline of the first line drawn after it (the
// element it marks starts there), or of the last line before it when none follows, so a value is counted once,
// on one page. The engine's own markers stay in `art`, except those no reader looks for inside a form (scopes,
// reading order, owner descriptions but the id), which the rendering does not record at all.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "core/pt.h"

namespace quirewell::flowable {

// Whether a render writes what names the tags of sliced surfaces and their copies on the pages (the
// kSlicedSurfaceMarker at the head of `art` and a kTagPieceMarker before each copy). Only tagged output and the
// render-time traces read them; any other render would pay a marker for every tag around every line a slice shows
// (tables nested thousands deep: a fifth of the slices' text drawing). The engine decides once per render and
// installs the choice on the rendering thread for the render's length, as it does the debug traces.
enum class TagPieceNames : std::uint8_t { Written, Omitted };

// Installs `names` on the calling thread for the life of the scope, unless a scope around it installed a choice
// already: the outermost scope decides (a trace that reads the drawing installs Written around the whole render).
class ScopedTagPieceNames {
public:
    explicit ScopedTagPieceNames(TagPieceNames names);
    ~ScopedTagPieceNames();
    ScopedTagPieceNames(const ScopedTagPieceNames&) = delete;
    ScopedTagPieceNames& operator=(const ScopedTagPieceNames&) = delete;

private:
    bool installed_ = false;
};

// The calling thread's choice: Written outside every scope.
TagPieceNames tag_piece_names();

class SurfaceLayers {
public:
    // Takes `commands`, drawn on a canvas `width` × `height` (the surface's full size), apart. Linear in the
    // commands, plus sorting the text items by baseline. With Omitted names `art` does not begin with the
    // kSlicedSurfaceMarker.
    SurfaceLayers(core::CommandStore commands, core::Pt height, TagPieceNames names = TagPieceNames::Written);

    // The shared drawing without the top-level text; never null.
    const std::shared_ptr<const core::CommandList>& art() const { return art_; }
    std::size_t text_count() const { return items_.size(); }

    // A cut at `cut` (from the surface's top) moved up above every line of text it would pass through (a line
    // whose top lies above the cut and whose baseline at or below it), so that no line is split between two
    // pages. Never moved to `floor` or above it: the cut stays where it is when no cut between lines exists
    // below `floor`.
    core::Pt cut_between_lines(core::Pt cut, core::Pt floor) const;

    // Records, onto `canvas`, the markers whose anchor and the text items whose baseline lies in [from, to) (from
    // the surface's top; an absent end is open), for a surface whose top-left corner is drawn at (x, top). Markers
    // go first; items go in their drawing order, each with its state, inside copies of the tags around it (with
    // marked-content ids of `canvas`). With a `form_id` (the id `art` is defined under as a form on the page), each
    // copy of a BeginTag or BeginTagActualText follows a kTagPieceMarker naming the form and the tag's position in
    // `art`, so the tagged output makes one structure element of the tag and all its copies. Only the copy of an
    // actual text span opened around its first line carries the text; the others carry an empty one. Nothing
    // when nothing lies in the window.
    void draw_text(core::Canvas& canvas, core::Pt x, core::Pt top, std::optional<core::Pt> from,
                   std::optional<core::Pt> to, std::string_view form_id = {}) const;

    // The baselines of the text items, from the surface's top, in drawing order (for tests and traces).
    std::vector<core::Pt> baselines() const;

    struct State;
    struct Mark;

private:
    struct Item {
        core::Pt baseline;
        core::Pt top;
        std::uint32_t order = 0;
        std::shared_ptr<const State> state;
        std::shared_ptr<const Mark> mark;  // innermost tag or marked-content section around it; null for none
        core::DrawCommand text;
    };

    struct Marker {
        core::Pt anchor;  // the baseline of the line it goes with; 0 without any line
        core::DrawCommand meta;
    };

    std::shared_ptr<const core::CommandList> art_;
    std::vector<Item> items_;  // sorted by baseline, then drawing order
    std::vector<Marker> markers_;  // sorted by anchor, then drawing order
    core::Pt height_;
    core::Pt max_rise_;  // the largest baseline - top of any item
};

// A once-filled cell holding the layers of one surface, shared by every copy and piece of it. Concurrent first
// uses wait for the one rendering.
class SurfaceLayersCell {
public:
    using Draw = core::RecordedCommands::Draw;
    // On first use: a canvas of the given size, draw(canvas, {0, 0, width, height}), and the layers of its first
    // page's commands, named by `names`. Every use returns the same layers.
    std::shared_ptr<const SurfaceLayers> get(core::Pt width, core::Pt height, const Draw& draw,
                                             TagPieceNames names = TagPieceNames::Written);

private:
    std::once_flag once_;
    std::shared_ptr<const SurfaceLayers> layers_;
};

}  // namespace quirewell::flowable
