/*
 * Works out the commands to be drawn behind and in front of each page for a watermark, a header
 * and a footer. plan_watermark drives this: it lets prepare_watermark build one command list per
 * page, assigns those lists to the background or the overlay, then appends header and footer
 * commands to the overlay. HTML content passes through layout_watermark_html, which places a
 * fragment in a single frame; the result becomes a form that the page draws. Lists and pages are
 * matched by index, so entry 0 belongs to page 1. Commands are painted in list order, so what is
 * appended later lies on top.
 */
#include "engine/watermark_plan.h"

#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "assets/asset.h"
#include "assets/image_registry.h"
#include "core/canvas.h"
#include "core/stable_hash.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "flowable/missing_glyphs.h"
#include "font/measure.h"
#include "html_dom/html_parser.h"
#include "page_data/placeholders.h"
#include "paginate/placement.h"

namespace quirewell::engine {

namespace {

using core::CommandList;
using core::DrawCommand;
using core::Pt;
namespace cmd = core::cmd;

// Pages may differ in size, so the callers ask for each page separately instead of using the
// document's size throughout. The scratch list is storage for the reader and has to outlive the
// use of the commands it returns; the size is copied out before it goes away.
core::Size page_size_of(const core::Document& document, const core::Page& page) {
    CommandList scratch;
    const core::PageGeometry g = core::find_page_geometry(core::read_page_commands(page, scratch),
                                                             document.page_size.width, document.page_size.height);
    return core::Size{g.width, g.height};
}

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295, where a plain cast would
// give 705,032,704.
std::uint32_t count_of(std::size_t n) { return std::uint32_t(std::min<std::size_t>(n, UINT32_MAX)); }

Pt half(Pt v) { return core::pt_div_int(v, 2); }

// The angle of a rotation in degrees; none when it is too small to record.
std::optional<float> rotation_radians(float degrees) {
    // 45 degrees gives about 0.785 radians. The comparison is negated on purpose of its effect on
    // NaN: a NaN angle fails it and yields nullopt, just as 0 does. The limit is about 1.2e-7
    // radians, so 0.000005 degrees (8.7e-8) is dropped too.
    const float angle = degrees * 0.017453292f;
    if (!(std::fabs(angle) > 0x1p-23f)) return std::nullopt;
    return angle;
}

// The bundle the engine was given, for resolving an image reference; null without bundle assets.
std::unique_ptr<assets::AssetBundle> engine_bundle(const EngineState& engine) {
    // The assets are copied into a bundle of its own, which the caller owns. An asset without
    // bytes is still added under its name and kind, with its bytes left at their default.
    if (!engine.bundle_assets || engine.bundle_assets->empty()) return nullptr;
    auto bundle = std::make_unique<assets::AssetBundle>();
    for (const BundleAsset& asset : *engine.bundle_assets) {
        assets::Asset copy;
        copy.name = asset.name;
        if (asset.bytes) copy.bytes = *asset.bytes;
        copy.kind = asset.kind;
        bundle->add(std::move(copy));
    }
    return bundle;
}

// Rotates what follows about the page point (x, y): the page's y runs downward while a rotation turns about the
// origin of the PDF's upward space, so the rotation is framed by a move of that origin to the point and back.
void rotate_about(CommandList& list, Pt x, Pt y, std::optional<float> angle) {
    // The third command undoes only the move of the origin, not the turn, so everything after it
    // stays rotated. Callers therefore put this between SaveState and RestoreState. Without an
    // angle nothing is emitted.
    if (!angle) return;
    list.emplace_back(cmd::CssTransformOrigin{x, y, false});
    list.emplace_back(cmd::Rotate{*angle});
    list.emplace_back(cmd::CssTransformOrigin{x, y, true});
}

// The name depends only on the prefix and the text, so equal text gives an equal name on every
// page and in every run, and the prefix keeps watermark and header forms apart.
std::string form_name(std::string_view prefix, std::string_view text) {
    return std::string(prefix) + core::hex16(core::stable_text_hash(text));
}

// The text of a decoration group for page `page` of `pages`, by the first/each/last rule of headers (or footers).
const std::optional<std::string>& decoration_text(const std::optional<std::string>& first,
                                                  const std::optional<std::string>& each,
                                                  const std::optional<std::string>& last, std::uint32_t page,
                                                  std::uint32_t pages, bool footer) {
    // The function returns a reference, so the empty answer needs static storage; a local optional
    // would be gone by the time the caller reads it.
    static const std::optional<std::string> kNone;
    // Headers and footers fall back differently. With only the each text set, a three-page
    // document gets its header on pages 2 and 3 but its footer on all three, and a one-page
    // document gets the footer alone. Each test asks whether a text is set, not whether it has
    // characters, so an empty string that is set still takes precedence over the fallback.
    if (pages == 1) {
        if (footer) return last ? last : first ? first : each;
        return first ? first : last;
    }
    if (page == 1) return footer ? (first ? first : each) : first;
    if (page == pages) return last ? last : each;
    return each ? each : kNone;
}

}  // namespace

namespace {

// A fragment's commands and the size of what it placed (the frame's width, the height used).
struct HtmlLayout {
    CommandList commands;
    core::Size content;
};

// Builds a small HTML document around the fragment, turns it into flowables and places them one
// after another in a frame that starts at the origin. A failed build or a canvas without pages
// returns an empty layout with zero size, so callers get nothing to draw rather than an error.
HtmlLayout layout_watermark_html(const EngineState& engine, std::string_view fragment,
                                 const DocumentStylesheet& stylesheet, core::Size frame, bool transparent,
                                 font::GlyphReport* glyphs = nullptr) {
    std::string html = "<!doctype html><html><body";
    // The inline content of a watermark is centred across the page (the fragment's own alignment wins), so the
    // form can be centred on the page by its placed height alone.
    if (transparent) html += " style=\"background: transparent; text-align: center;\"";
    html += '>';
    html += fragment;
    html += "</body></html>";
    // The request holds a plain pointer from this handle, so the handle has to stay alive until
    // the story has been built.
    const html_dom::DomHandle document = html_dom::parse_html_document(html);
    StoryRequest request;
    request.document = document.get();
    request.stylesheet = &stylesheet;
    request.glyphs = glyphs;
    auto story = default_story_builder().build(engine, request);
    if (!story.ok()) return {};
    core::Canvas canvas(frame.width, frame.height);
    paginate::FrameState state{core::Rect{Pt{}, Pt{}, frame.width, frame.height}, Pt{}, Pt{}, {}};
    for (flowable::FlowablePtr& f : story.value()) {
        if (!f) continue;
        const paginate::PlacementDecision decision = paginate::decide_flowable_placement(state, std::move(f), canvas);
        if (decision.outcome != paginate::PlacementOutcome::Placed) break;  // one frame: the rest is cut off
    }
    core::Document laid = std::move(canvas).finish();
    if (laid.pages.empty()) return {};
    // The width is that of the frame, whatever the fragment's own width, while the height is how
    // far the cursor moved down. A caller that centres by this size thus shifts the form
    // vertically only.
    return HtmlLayout{std::move(laid.pages.front().commands), core::Size{frame.width, state.cursor_y}};
}

}  // namespace

CommandList render_watermark_html(const EngineState& engine, std::string_view fragment,
                                  const DocumentStylesheet& stylesheet, core::Size frame, bool transparent) {
    return layout_watermark_html(engine, fragment, stylesheet, frame, transparent).commands;
}

// Copies the list with the placeholders of one page filled in, and calls itself for the bodies of
// forms, so text in nested forms is reached as well. The input is left alone and can be filled
// again for the next page. Commands of other kinds are copied unchanged.
CommandList fill_page_placeholders_in_commands(const CommandList& commands, std::uint32_t page, std::uint32_t pages,
                                               const page_data::PageData* data) {
    CommandList out;
    out.reserve(commands.size());
    // Forms renamed on this page: their draws must follow.
    std::unordered_map<std::string, std::string> renamed;
    // A form whose body changes needs a new name, since one name cannot stand for a body reading
    // "1" on the first page and "2" on the second. The suffix is a hash of the filled body, so
    // pages that fill to the same content arrive at the same name. A body without changes keeps
    // its identifier and is not entered in the map.
    auto fill_form = [&](const std::string& id, const CommandList& inner) -> std::pair<std::string, CommandList> {
        CommandList filled = fill_page_placeholders_in_commands(inner, page, pages, data);
        if (filled == inner) return {id, std::move(filled)};
        std::string name = id + "-" + core::hex16(core::stable_text_hash(core::text_form(filled)));
        renamed[id] = name;
        return {std::move(name), std::move(filled)};
    };
    for (const DrawCommand& c : commands) {
        if (const auto* s = c.get_if<cmd::DrawString>()) {
            out.emplace_back(
                cmd::DrawString{s->x, s->y, page_data::fill_page_placeholders(s->text, page, pages, data)});
        } else if (const auto* form = c.get_if<cmd::DefineForm>()) {
            auto [name, filled] = fill_form(form->resource_id, form->body());
            // An equal name means the body did not change, because a changed one always gets a
            // suffix. Pushing the original command then keeps the pointer to the shared body
            // instead of storing a copy per page.
            if (form->shared_commands && name == form->resource_id) {
                out.push_back(c);  // unchanged: the shared rendering stays shared
            } else {
                out.emplace_back(cmd::DefineForm{std::move(name), form->width, form->height, std::move(filled)});
            }
        } else if (const auto* isolated = c.get_if<cmd::DefineIsolatedForm>()) {
            auto [name, filled] = fill_form(isolated->resource_id, isolated->commands);
            out.emplace_back(
                cmd::DefineIsolatedForm{std::move(name), isolated->width, isolated->height, std::move(filled)});
        } else if (const auto* draw = c.get_if<cmd::DrawForm>()) {
            cmd::DrawForm copy = *draw;
            // The map is filled as definitions go by, so a draw follows a rename only if the
            // definition stands earlier in the same list. Names not found are kept.
            if (const auto found = renamed.find(copy.resource_id); found != renamed.end())
                copy.resource_id = found->second;
            out.emplace_back(std::move(copy));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Returns one list per page of the document, in page order. Each list is complete in itself: the
// marked content and the graphics state it opens are closed again before it is stored.
std::vector<CommandList> prepare_watermark(const EngineState& engine, const core::Document& document,
                                           const WatermarkSettings& settings, const DocumentStylesheet& stylesheet,
                                           const page_data::PageData* data) {
    std::vector<CommandList> out;
    out.reserve(document.pages.size());
    const std::uint32_t pages = count_of(document.pages.size());
    const std::optional<float> angle = rotation_radians(settings.rotation_deg);
    const float opacity = settings.opacity;
    // The image is resolved once and every page draws the same registered picture, so the PDF holds it once.
    core::ImageHandle image;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
    if (settings.content_kind == WatermarkSettings::ContentKind::Image) {
        // The registry works on a raw pointer to the bundle, so the bundle is declared first and
        // is destroyed last. The pointer is null when the engine has no bundle assets.
        const std::unique_ptr<assets::AssetBundle> bundle = engine_bundle(engine);
        assets::ImageRegistry images(bundle.get());
        image = images.image_of(settings.content);
        if (image && image->pixel_width != 0 && image->pixel_height != 0)
            pixels = std::make_pair(image->pixel_width, image->pixel_height);
    }
    // HTML laid out once per distinct filled text.
    std::unordered_map<std::string, std::shared_ptr<const HtmlLayout>> html_layouts;
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::uint32_t page = i + 1;
        const core::Size size = page_size_of(document, document.pages[i]);
        const Pt cx = half(size.width);
        const Pt cy = half(size.height);
        CommandList list;
        // Ocg opens two levels, optional content around an artifact; Artifact opens one and Visual
        // none. The two conditions after the switch repeat these tests, so that each level opened
        // here gets its own EndMarkedContent.
        if (settings.semantics == WatermarkSemantics::Ocg) list.emplace_back(cmd::BeginOptionalContent{"QWWM"});
        if (settings.semantics != WatermarkSemantics::Visual) {
            list.emplace_back(cmd::BeginArtifact{std::string("Watermark")});
        }
        // This only opens the graphics state. Each branch of the switch has to add its own
        // RestoreState, or the opacity, colour and rotation would carry over into whatever is
        // drawn next.
        auto open_placement = [&] {
            list.emplace_back(cmd::SaveState{});
            list.emplace_back(cmd::SetOpacity{opacity, opacity});
        };
        switch (settings.content_kind) {
            case WatermarkSettings::ContentKind::Text: {
                // Placeholders are filled before measuring, so the width used for centring is that
                // of the text this page really shows; page 10 may need more room than page 9.
                // Without a font registry the width is an estimate.
                std::string text = page_data::fill_page_placeholders(settings.content, page, pages, data);
                const Pt width =
                    engine.font_registry
                        ? font::measure_text_width(*engine.font_registry, settings.font_name, settings.font_size, text)
                        : font::estimate_text_width(settings.font_size, text);
                open_placement();
                list.emplace_back(cmd::SetFillColor{core::Color{settings.color.r, settings.color.g, settings.color.b}});
                rotate_about(list, cx, cy, angle);
                list.emplace_back(cmd::SetFontName{settings.font_name});
                list.emplace_back(cmd::SetFontSize{settings.font_size});
                // The baseline sits half a capital's height (0.718 em in Helvetica) below the centre, so capitals
                // are centred on it in the canvas's downward y.
                list.emplace_back(cmd::DrawString{
                    cx - half(width), cy + core::pt_mul_div(settings.font_size, 359, 1000), std::move(text)});
                list.emplace_back(cmd::RestoreState{});
                break;
            }
            case WatermarkSettings::ContentKind::Html: {
                // Page data put into the fragment is escaped: a document value must not add markup.
                const std::string html = page_data::fill_page_placeholders(settings.content, page, pages, data,
                                                                           page_data::ValueEscaping::Html);
                // The key joins the filled text with the page size, because the page is the frame
                // and another size can break lines differently. A fixed fragment on 50 pages of
                // equal size is laid out once, while one showing the page number is laid out for
                // each page. The separator keeps digits at the end of the text from running into
                // the width.
                std::shared_ptr<const HtmlLayout>& layout =
                    html_layouts[html + '\x1f' + std::to_string(size.width.raw()) + 'x' +
                                 std::to_string(size.height.raw())];
                if (!layout) {
                    layout =
                        std::make_shared<const HtmlLayout>(layout_watermark_html(engine, html, stylesheet, size, true));
                }
                const std::string name = form_name("wm-", html);
                // The form is defined in the list of every page that draws it, so each list
                // carries what it needs; only the layout work is shared between pages.
                list.emplace_back(cmd::DefineForm{name, size.width, size.height, layout->commands});
                open_placement();
                rotate_about(list, cx, cy, angle);
                // The page-sized form is moved so that what the fragment placed is centred on the page.
                list.emplace_back(cmd::DrawForm{half(size.width - layout->content.width),
                                                half(size.height - layout->content.height), size.width, size.height,
                                                name});
                list.emplace_back(cmd::RestoreState{});
                break;
            }
            case WatermarkSettings::ContentKind::Image: {
                // A third of the page in each direction is the fallback for an image whose pixel
                // size is unknown or zero.
                Pt w = core::pt_div_int(size.width, 3);
                Pt h = core::pt_div_int(size.height, 3);
                if (pixels && pixels->first != 0 && pixels->second != 0) {
                    const float box_w = core::pt_to_f32(size.width) * 0.35f;
                    const float box_h = core::pt_to_f32(size.height) * 0.35f;
                    // Scales the image to the largest size that fits a box of 35% of the page,
                    // keeping its proportions. On a 595 by 842 page the box is 208.25 by 294.7. An
                    // image of 1000 by 2000 pixels starts at 0.20825, would be 416.5 high, and so
                    // drops to 0.14735, giving 147.35 by 294.7. Small images are enlarged the same
                    // way.
                    float s = box_w / float(pixels->first);
                    if (s * float(pixels->second) > box_h) s = box_h / float(pixels->second);
                    w = core::pt_from_f32(float(pixels->first) * s);
                    h = core::pt_from_f32(float(pixels->second) * s);
                }
                open_placement();
                rotate_about(list, cx, cy, angle);
                // A reference that resolves to nothing stays as written: the writer reports it as missing.
                list.emplace_back(cmd::DrawImage{cx - half(w), cy - half(h), w, h,
                                                 image ? image->id : settings.content, true, {}, image});
                list.emplace_back(cmd::RestoreState{});
                break;
            }
        }
        // The inner artifact is closed first and the optional content after it, the reverse of the
        // opening order.
        if (settings.semantics != WatermarkSemantics::Visual) list.emplace_back(cmd::EndMarkedContent{});
        if (settings.semantics == WatermarkSemantics::Ocg) list.emplace_back(cmd::EndMarkedContent{});
        out.push_back(std::move(list));
    }
    return out;
}

// One matching page settles the answer for the whole document. Only rectangles standing directly
// in a page's commands are looked at, not those inside forms, and their colour plays no part.
bool has_full_page_background(const core::Document& document) {
    for (const core::Page& page : document.pages) {
        const core::Size size = page_size_of(document, page);
        const float min_w = core::pt_to_f32(size.width) * 0.85f;
        const float min_h = core::pt_to_f32(size.height) * 0.85f;
        CommandList scratch;
        for (const DrawCommand& c : core::read_page_commands(page, scratch)) {
            const auto* r = c.get_if<cmd::DrawRect>();
            if (r == nullptr) continue;
            // The rectangle must cover at least 85% of the page both ways and begin no more than
            // 20 points from the left and top edges. On a 595 by 842 page that means at least
            // 505.75 by 715.7. An offset of exactly 20 passes, and so does a negative one, as with
            // a rectangle that bleeds over the edge.
            if (core::pt_to_f32(r->width) >= min_w && core::pt_to_f32(r->height) >= min_h &&
                core::pt_to_f64(r->x) <= 20.000000953674316 && core::pt_to_f64(r->y) <= 20.000000953674316) {
                return true;
            }
        }
    }
    return false;
}

// Watermark, header and footer are handled in that order, and the order matters: the watermark's
// lists replace the overlay entries, so header commands written earlier would be lost. An unset
// layer in the result means that nothing asked for it.
WatermarkPlan plan_watermark(const EngineState& engine, const core::Document& document,
                             const DocumentStylesheet& stylesheet, const page_data::PageData* data,
                             font::GlyphReport* glyphs) {
    WatermarkPlan plan;
    const std::uint32_t pages = count_of(document.pages.size());
    std::vector<CommandList> overlay(pages);
    bool overlay_used = false;
    if (engine.watermark) {
        bool to_overlay = engine.watermark->overlay;
        // A background that fills the page would cover a watermark drawn beneath it, so the
        // watermark moves to the overlay on all pages, not just on the page where such a rectangle
        // was found.
        if (!to_overlay && has_full_page_background(document)) {
            to_overlay = true;
            if (engine.debug_log) {
                engine.debug_log->write_line(
                    R"({"type":"jit.watermark","layer":"background","fallback":"overlay","reason":"body_background"})");
            }
        }
        std::vector<CommandList> lists = prepare_watermark(engine, document, *engine.watermark, stylesheet, data);
        if (to_overlay) {
            overlay_used = true;
            if (lists.size() == overlay.size()) {
                for (std::size_t i = 0; i < lists.size(); ++i) overlay[i] = std::move(lists[i]);
            }
        } else {
            plan.background = std::move(lists);
        }
    }
    auto add_text = [&](const TextDecoration& group, bool footer) {
        // Set even when no page ends up with a text; the plan then holds an overlay whose lists
        // are all empty.
        overlay_used = true;
        for (std::uint32_t i = 0; i < pages; ++i) {
            const std::optional<std::string>& text =
                decoration_text(group.first_text, group.each_text, group.last_text, i + 1, pages, footer);
            if (!text) continue;
            const core::Size size = page_size_of(document, document.pages[i]);
            std::string filled = page_data::fill_page_placeholders(*text, i + 1, pages, data);
            if (glyphs != nullptr && engine.font_registry) {
                // The scope object has to stay alive during the recording call below it. The
                // filled text is what gets recorded, so characters that come from page data are
                // counted too.
                const flowable::GlyphCollectorScope scope(glyphs);
                core::TextStyle style;
                style.font_family = core::SharedText(group.font_family);
                flowable::record_missing_text_glyphs(engine.font_registry.get(), style, filled);
            }
            CommandList& list = overlay[i];
            // Colour and font are set here without a SaveState of their own. The pair put around
            // each finished list at the end of plan_watermark keeps them from leaking out.
            list.emplace_back(cmd::SetFillColor{core::Color{group.color.r, group.color.g, group.color.b}});
            list.emplace_back(cmd::SetFontName{group.font_family});
            list.emplace_back(cmd::SetFontSize{group.font_size});
            // A footer's y is counted from the bottom edge of its own page: 36 on a page 842 high
            // gives 806 in downward coordinates. A header's y is used as it is.
            list.emplace_back(cmd::DrawString{group.x, footer ? size.height - group.y : group.y,
                                              std::move(filled)});
        }
    };
    // An HTML header takes precedence: header_text is used only when there is no header_html.
    if (engine.header_html) {
        overlay_used = true;
        const HtmlDecoration& group = *engine.header_html;
        std::unordered_map<std::string, std::shared_ptr<const CommandList>> layouts;
        for (std::uint32_t i = 0; i < pages; ++i) {
            const std::optional<std::string>& fragment =
                decoration_text(group.first_html, group.each_html, group.last_html, i + 1, pages, false);
            if (!fragment) continue;
            const std::string html =
                page_data::fill_page_placeholders(*fragment, i + 1, pages, data, page_data::ValueEscaping::Html);
            // The filled text alone is enough as a key here, since every page uses the same header
            // frame from the group.
            std::shared_ptr<const CommandList>& layout = layouts[html];
            // With a collector every page's header is laid out, so its characters count once per page.
            if (!layout || glyphs != nullptr) {
                layout = std::make_shared<const CommandList>(
                    layout_watermark_html(engine, html, stylesheet, core::Size{group.width, group.height}, true,
                                          glyphs)
                        .commands);
            }
            const std::string name = form_name("hdr-", html);
            CommandList& list = overlay[i];
            list.emplace_back(cmd::DefineForm{name, group.width, group.height, *layout});
            list.emplace_back(cmd::SaveState{});
            // The origin is moved first, so the clip and the form can both start at zero in the
            // header's own box, and content beyond its width or height is cut off. The
            // RestoreState below ends the move and the clip, so a footer added later is placed in
            // page coordinates again.
            list.emplace_back(cmd::Translate{group.x, group.y});
            list.emplace_back(cmd::ClipRect{Pt{}, Pt{}, group.width, group.height});
            list.emplace_back(cmd::DrawForm{Pt{}, Pt{}, group.width, group.height, name});
            list.emplace_back(cmd::RestoreState{});
        }
    } else if (engine.header_text) {
        add_text(*engine.header_text, false);
    }
    if (engine.footer_text) add_text(*engine.footer_text, true);
    if (overlay_used) plan.overlay = std::move(overlay);
    // Runs last, when the lists are complete, so a single pair encloses all that was added to a
    // page. An unset layer is skipped, and an empty list stays empty, so a page without
    // decorations does not gain a pointless save and restore.
    for (auto* layer : {&plan.overlay, &plan.background}) {
        if (!*layer) continue;
        for (CommandList& list : **layer) {
            if (list.empty()) continue;
            list.insert(list.begin(), DrawCommand(cmd::SaveState{}));
            list.emplace_back(cmd::RestoreState{});
        }
    }
    return plan;
}

}  // namespace quirewell::engine
