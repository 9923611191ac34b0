#include "engine/page_finishing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/meta_keys.h"

namespace quirewell::engine {

namespace {

using core::CommandList;
using core::DrawCommand;
using core::Pt;
using core::Rect;
namespace cmd = core::cmd;

// The variant index of command alternative C.
template <typename C, std::size_t I = 0>
constexpr std::size_t index_of() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, core::DrawCommandVariant>, C>) {
        return I;
    } else {
        return index_of<C, I + 1>();
    }
}

constexpr std::string_view kDiagScopeBegin = core::kDiagScopeBeginMarker;
constexpr std::string_view kDiagScopeEnd = core::kDiagScopeEndMarker;

std::int64_t milli(Pt v) { return v.thousandths(); }
Pt from_milli(std::int64_t m) { return core::pt_from_milli(m); }

// Visits every PageFact of the commands and of the forms inside them, without recursion on the C++ stack. A shared
// form is a window onto a rendering that several pages show (a row sliced across them), clipped to its piece: its
// facts lie in the whole rendering's space, so they never tell how far this page's content overflows, and reading
// them would copy the whole rendering onto the pages around each piece.
template <typename Visit>
void visit_facts_deep(const CommandList& commands, Visit&& visit) {
    std::vector<std::span<const DrawCommand>> stack{std::span<const DrawCommand>(commands)};
    while (!stack.empty()) {
        const std::span<const DrawCommand> list = stack.back();
        stack.pop_back();
        for (const DrawCommand& c : list) {
            if (const auto* fact = c.get_if<cmd::PageFact>()) {
                visit(*fact);
            } else if (const auto* form = c.get_if<cmd::DefineForm>()) {
                if (!form->shared_commands) stack.emplace_back(form->commands);
            } else if (const auto* isolated = c.get_if<cmd::DefineIsolatedForm>()) {
                stack.emplace_back(isolated->commands);
            }
        }
    }
}

// The extent facts of type F folded with `pick`, in thousandths of a point; nothing when there is none.
template <typename F, typename Pick>
std::optional<std::int64_t> fold_extent(const CommandList& commands, Pick pick) {
    std::optional<std::int64_t> out;
    visit_facts_deep(commands, [&](const cmd::PageFact& page_fact) {
        const F* f = std::get_if<F>(&page_fact.fact);
        if (f == nullptr) return;
        std::int64_t v = 0;
        if constexpr (std::is_same_v<F, core::fact::ScrollableRight>) {
            v = milli(f->x);
        } else {
            v = milli(f->y);
        }
        out = out ? pick(*out, v) : v;
    });
    return out;
}

// The first HTML page area of the page's top-level commands whose width and height are above 0.
std::optional<Rect> first_page_area(const CommandList& commands) {
    for (const DrawCommand& c : commands) {
        const auto* area = core::page_fact_if<core::fact::HtmlPageArea>(c);
        if (area == nullptr || !(area->area.width > Pt{}) || !(area->area.height > Pt{})) continue;
        return area->area;
    }
    return std::nullopt;
}

struct PageFinishGeometry {
    std::optional<std::int64_t> scroll_top;
    std::optional<std::int64_t> scroll_bottom;
    std::int64_t page_width_milli = 0;
    Pt page_width;
    Pt page_height;
    Rect area;
    std::int64_t max_right_milli = 0;
    float local_scale = 1.0f;
    std::size_t template_prefix_len = 0;
};

PageFinishGeometry page_geometry(const core::Page& kept, core::Size document_size) {
    PageFinishGeometry g;
    // Only the facts and the forms that may hold extent facts are read: they are picked out in order in one pass
    // over the page (a packed page decoded one command at a time), so the page is never unpacked whole and the
    // readers below see the same facts in the same order as in the full list.
    // A packed page makes only those commands: a page deep inside nested boxes holds thousands of markers.
    CommandList commands;
    auto wanted = [](std::size_t index, std::string_view key) {
        if (index == index_of<cmd::Meta>()) return key == core::kPageTemplateMarker;
        return index == index_of<cmd::PageFact>() || index == index_of<cmd::DefineForm>() ||
               index == index_of<cmd::DefineIsolatedForm>();
    };
    auto take = [&](std::size_t place, const DrawCommand& c) {
        if (c.is<cmd::Meta>()) {
            if (g.template_prefix_len == 0) g.template_prefix_len = place + 1;
        } else {
            commands.push_back(c);
        }
    };
    if (kept.packed) {
        kept.packed->for_each_wanted(wanted, take);
    } else {
        for (std::size_t place = 0; place < kept.commands.size(); ++place) {
            const DrawCommand& c = kept.commands[place];
            const cmd::Meta* meta = c.get_if<cmd::Meta>();
            if (wanted(c.index(), meta ? std::string_view(meta->key) : std::string_view{})) take(place, c);
        }
    }
    const core::PageGeometry size = core::find_page_geometry(commands, document_size.width, document_size.height);
    g.page_width = size.width;
    g.page_height = size.height;
    g.page_width_milli = milli(size.width);
    g.area = first_page_area(commands).value_or(Rect{Pt{}, Pt{}, g.page_width, g.page_height});
    g.scroll_top = min_scrollable_top(commands);
    g.scroll_bottom = max_scrollable_bottom(commands);
    const std::int64_t area_right = milli(g.area.x + g.area.width);
    g.max_right_milli = max_scrollable_right(commands, area_right);
    const std::int64_t reach = g.max_right_milli - milli(g.area.x);
    if (g.page_width_milli >= 1 && reach >= 1 && g.max_right_milli > area_right) {
        g.local_scale = float(double(milli(g.area.width)) / double(reach));
    }
    return g;
}

std::int64_t area_bottom_milli(const PageFinishGeometry& g) { return milli(g.area.y + g.area.height); }

// "Rect { x: Pt(I32F32(raw)), ... }": the debug form of a rectangle.
std::string rect_debug_form(const Rect& r) {
    std::string out = "Rect { ";
    const std::pair<const char*, Pt> fields[] = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += ": Pt(I32F32(";
        out += std::to_string(value.raw());
        out += "))";
    }
    out += " }";
    return out;
}

std::string float_text(float v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

// Lengthens by 0.25 pt every rectangle painted between the canvas background's begin and end markers, so the
// background still meets the page edge once the body is scaled down.
void extend_canvas_background(CommandList& commands) {
    std::uint32_t depth = 0;
    for (DrawCommand& c : commands) {
        if (const auto* meta = c.get_if<cmd::Meta>()) {
            if (meta->key != core::kHtmlCanvasBackgroundMarker) continue;
            if (meta->value == "begin" && depth != std::numeric_limits<std::uint32_t>::max()) ++depth;
            if (meta->value == "end" && depth > 0) --depth;
        } else if (auto* rect = c.get_if<cmd::DrawRect>(); rect != nullptr && depth > 0) {
            rect->height = from_milli(milli(rect->height) + 250);
        }
    }
}

struct OverflowFragment {
    std::string dom_path;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The outermost element scopes of `body` whose scrollable bottom passes `bottom`, in document order.
std::vector<OverflowFragment> overflowing_fragments(const CommandList& body, std::int64_t bottom) {
    struct Scope {
        std::optional<std::int64_t> bottom;
        std::optional<std::string> dom_path;
        std::size_t begin = 0;
    };
    std::vector<Scope> scopes;
    std::vector<OverflowFragment> found;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (const auto* extent = core::page_fact_if<core::fact::ScrollableBottom>(body[i])) {
            if (!scopes.empty()) {
                Scope& s = scopes.back();
                s.bottom = s.bottom ? std::max(*s.bottom, milli(extent->y)) : milli(extent->y);
            }
            continue;
        }
        const auto* meta = body[i].get_if<cmd::Meta>();
        if (meta == nullptr) continue;
        if (meta->key == kDiagScopeBegin) {
            scopes.push_back(Scope{std::nullopt, std::nullopt, i});
        } else if (meta->key == core::kOwnerDomPathKey) {
            if (!scopes.empty()) scopes.back().dom_path = meta->text();
        } else if (meta->key == kDiagScopeEnd && !scopes.empty()) {
            Scope s = std::move(scopes.back());
            scopes.pop_back();
            if (s.bottom && *s.bottom > bottom && s.dom_path) found.push_back({std::move(*s.dom_path), s.begin, i});
        }
    }
    std::sort(found.begin(), found.end(), [](const OverflowFragment& a, const OverflowFragment& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<OverflowFragment> kept;
    for (OverflowFragment& f : found) {
        // Sorted by begin, so only the last kept fragment can contain this one.
        if (!kept.empty() && kept.back().begin <= f.begin && f.end <= kept.back().end) continue;
        kept.push_back(std::move(f));
    }
    return kept;
}

// The index of the scope that opens the element with `dom_path` in `body`, when there is one.
std::optional<std::size_t> continuation_index(const CommandList& body, const std::string& dom_path) {
    std::vector<std::size_t> begins;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto* meta = body[i].get_if<cmd::Meta>();
        if (meta == nullptr) continue;
        if (meta->key == kDiagScopeBegin) {
            begins.push_back(i);
        } else if (meta->key == kDiagScopeEnd) {
            if (!begins.empty()) begins.pop_back();
        } else if (meta->key == core::kOwnerDomPathKey && !begins.empty() && meta->text() == dom_path) {
            return begins.back();
        }
    }
    return std::nullopt;
}

void continue_bottom_overflow(const CommandList& body, const PageFinishGeometry& here, CommandList& next_body,
                              const PageFinishGeometry& next) {
    const std::int64_t bottom = area_bottom_milli(here);
    if (!here.scroll_bottom || *here.scroll_bottom <= bottom) return;
    for (const OverflowFragment& f : overflowing_fragments(body, bottom)) {
        const std::optional<std::size_t> at = continuation_index(next_body, f.dom_path);
        if (!at) continue;
        const CommandList slice(body.begin() + std::ptrdiff_t(f.begin), body.begin() + std::ptrdiff_t(f.end) + 1);
        CommandList copy = strip_marker_commands(slice);
        if (copy.empty()) continue;
        CommandList insert;
        insert.reserve(copy.size() + 6);
        insert.emplace_back(cmd::SaveState{});
        insert.emplace_back(cmd::ClipRect{next.area.x, next.area.y, next.area.width, next.area.height});
        insert.emplace_back(cmd::BeginArtifact{});
        insert.emplace_back(
            cmd::ConcatMatrix{1, 0, 0, 1, next.area.x - here.area.x, next.area.y - (here.area.y + here.area.height)});
        std::move(copy.begin(), copy.end(), std::back_inserter(insert));
        insert.emplace_back(cmd::EndMarkedContent{});
        insert.emplace_back(cmd::RestoreState{});
        next_body.insert(next_body.begin() + std::ptrdiff_t(*at), std::make_move_iterator(insert.begin()),
                         std::make_move_iterator(insert.end()));
    }
}

void carry_back_top_overflow(const CommandList& body, std::uint32_t page_index, const PageFinishGeometry& cur,
                             const PageFinishGeometry& prev, float s, CommandList& previous_page) {
    CommandList content = strip_marker_commands(body);
    if (content.empty()) return;
    previous_page.emplace_back(cmd::SaveState{});
    previous_page.emplace_back(cmd::ClipRect{prev.area.x, prev.area.y, prev.area.width, prev.area.height});
    previous_page.emplace_back(cmd::BeginArtifact{});
    const Pt e = prev.area.x - core::pt_mul_f32(cur.area.x, s);
    const Pt f = prev.area.y + prev.area.height + core::pt_from_milli(250) - core::pt_mul_f32(cur.area.y, s);
    if (prev.page_width == cur.page_width && prev.page_height == cur.page_height) {
        previous_page.emplace_back(cmd::ConcatMatrix{s, 0, 0, s, e, f - core::pt_mul_f32(cur.page_height, 1.0f - s)});
        std::move(content.begin(), content.end(), std::back_inserter(previous_page));
    } else {
        std::string id = "html-fragment-overflow:" + std::to_string(std::uint64_t(page_index) + 1);
        previous_page.emplace_back(cmd::DefineIsolatedForm{id, cur.page_width, cur.page_height, std::move(content)});
        previous_page.emplace_back(cmd::DrawForm{e, f, core::pt_mul_f32(cur.page_width, s),
                                                 core::pt_mul_f32(cur.page_height, s), std::move(id)});
    }
    previous_page.emplace_back(cmd::EndMarkedContent{});
    previous_page.emplace_back(cmd::RestoreState{});
}

// The body inside the shrink wrapper: clipped to the area (from one thousandth below its top when it can) and
// scaled by `s` about the area's top-left corner.
void wrap_shrunk(CommandList& page, CommandList body, const PageFinishGeometry& g, float s) {
    const std::int64_t y = milli(g.area.y);
    const std::int64_t h = milli(g.area.height);
    const std::int64_t top = y > 0 && h >= 2 ? y + 1 : y;
    const std::int64_t bottom = y + h;
    page.reserve(page.size() + body.size() + 6);
    page.emplace_back(cmd::SaveState{});
    page.emplace_back(cmd::ClipRect{g.area.x, from_milli(top), g.area.width, from_milli(bottom - top)});
    page.emplace_back(cmd::CssTransformOrigin{g.area.x, g.area.y, false});
    page.emplace_back(cmd::Scale{s, s});
    page.emplace_back(cmd::CssTransformOrigin{g.area.x, g.area.y, true});
    std::move(body.begin(), body.end(), std::back_inserter(page));
    page.emplace_back(cmd::RestoreState{});
}

}  // namespace

std::optional<std::int64_t> min_scrollable_top(const CommandList& commands) {
    return fold_extent<core::fact::ScrollableTop>(commands,
                                                  [](std::int64_t a, std::int64_t b) { return std::min(a, b); });
}

std::optional<std::int64_t> max_scrollable_bottom(const CommandList& commands) {
    return fold_extent<core::fact::ScrollableBottom>(commands,
                                                     [](std::int64_t a, std::int64_t b) { return std::max(a, b); });
}

std::int64_t max_scrollable_right(const CommandList& commands, std::int64_t start) {
    const auto found = fold_extent<core::fact::ScrollableRight>(
        commands, [](std::int64_t a, std::int64_t b) { return std::max(a, b); });
    return found ? std::max(start, *found) : start;
}

CommandList strip_marker_commands(const CommandList& commands) {
    CommandList out;
    out.reserve(commands.size());
    for (const DrawCommand& c : commands) {
        if (c.is<cmd::Meta>() || c.is<cmd::PageFact>() || c.is<cmd::BeginTag>() || c.is<cmd::BeginTagActualText>() ||
            c.is<cmd::EndTag>()) {
            continue;
        }
        if (const auto* form = c.get_if<cmd::DefineForm>()) {
            out.emplace_back(
                cmd::DefineForm{form->resource_id, form->width, form->height, strip_marker_commands(form->body())});
        } else if (const auto* isolated = c.get_if<cmd::DefineIsolatedForm>()) {
            out.emplace_back(cmd::DefineIsolatedForm{isolated->resource_id, isolated->width, isolated->height,
                                                     strip_marker_commands(isolated->commands)});
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void finish_laid_out_pages(core::Document& document, const ShrinkDebugSink& shrink_debug) {
    std::vector<core::Page>& pages = document.pages;
    std::vector<PageFinishGeometry> geometry;
    geometry.reserve(pages.size());
    for (const core::Page& page : pages) geometry.push_back(page_geometry(page, document.page_size));

    float s = 1.0f;
    for (const PageFinishGeometry& g : geometry) {
        if (std::isfinite(g.local_scale) && g.local_scale > 0.0f) s = std::min(s, g.local_scale);
    }
    const bool shrinking = s < 1.0f;
    bool top_overflow = false;
    bool bottom_overflow = false;
    for (std::size_t i = 0; i < geometry.size(); ++i) {
        const PageFinishGeometry& g = geometry[i];
        if (i > 0 && g.scroll_top && *g.scroll_top < milli(g.area.y)) top_overflow = true;
        if (i + 1 < geometry.size() && g.scroll_bottom && *g.scroll_bottom > area_bottom_milli(g)) {
            bottom_overflow = true;
        }
    }
    if (!shrinking && !top_overflow && !bottom_overflow) return;
    // Shrinking and carried overflow move content between pages, but only between neighbours: the pages are
    // worked on in order, each unpacked when it is reached and packed again as soon as the page after it has
    // given it what it carries back, so at most two pages are unpacked at once (a document of many pages that
    // each hold thousands of commands would otherwise be unpacked whole).
    // A page whose content reaches above its area is carried back onto the page before as it was drawn, so only
    // those pages keep an unchanged copy of their body.
    const auto carries_back = [&](std::size_t i) {
        const PageFinishGeometry& g = geometry[i];
        return i > 0 && g.scroll_top && *g.scroll_top < milli(g.area.y);
    };
    std::vector<bool> was_packed(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) was_packed[i] = pages[i].packed.has_value();
    // The body of page i (everything after its template's prefix), taken out of the page.
    const auto take_body = [&](std::size_t i) {
        core::unpack_page(pages[i]);
        CommandList& all = pages[i].commands;
        if (shrinking) extend_canvas_background(all);
        const auto cut = all.begin() + std::ptrdiff_t(std::min(geometry[i].template_prefix_len, all.size()));
        CommandList body(std::make_move_iterator(cut), std::make_move_iterator(all.end()));
        all.erase(cut, all.end());
        all.shrink_to_fit();  // the body has moved out: keep only the template's prefix
        return body;
    };
    // Puts the body back into page i, shrunk when the document is.
    const auto place_body = [&](std::size_t i, CommandList body) {
        CommandList& page = pages[i].commands;
        if (!shrinking) {
            std::move(body.begin(), body.end(), std::back_inserter(page));
            return;
        }
        if (shrink_debug) {
            const PageFinishGeometry& g = geometry[i];
            shrink_debug("(quirewell page shrink: page_width_milli=" + std::to_string(g.page_width_milli) +
                         " page_area=" + rect_debug_form(g.area) +
                         " max_right_milli=" + std::to_string(g.max_right_milli) +
                         " local_scale=" + float_text(g.local_scale) + " document_scale=" + float_text(s) + "\n");
        }
        wrap_shrunk(page, std::move(body), geometry[i], s);
    };
    if (pages.empty()) return;
    CommandList previous = take_body(0);
    for (std::size_t i = 1; i <= pages.size(); ++i) {
        CommandList body;
        CommandList unchanged;
        if (i < pages.size()) {
            body = take_body(i);
            if (carries_back(i)) unchanged = body;
            continue_bottom_overflow(previous, geometry[i - 1], body, geometry[i]);
        }
        place_body(i - 1, std::move(previous));
        if (i < pages.size() && carries_back(i)) {
            carry_back_top_overflow(unchanged, std::uint32_t(std::min<std::size_t>(i, UINT32_MAX)), geometry[i],
                                    geometry[i - 1], s, pages[i - 1].commands);
        }
        if (was_packed[i - 1]) core::pack_page(pages[i - 1]);
        previous = std::move(body);
    }
}

}  // namespace quirewell::engine
