// Layout dumps: an HTML document and its CSS rendered by the engine's own pipeline (story, pagination, page
// finishing), then written as a deterministic text form of the laid-out pages, read back from their recorded
// commands and markers alone. The golden-file tests of tests/fixtures/layout compare these dumps.
//
// A dump lists, per page: its size and template, the frame (page area) rectangles, the element scopes in
// drawing order (tag, classes and, for an element with a data-qw-id attribute, the box it was placed in), the
// rectangles and paths drawn, the text lines (baseline, then each run's x, font, size and words) and the
// pagination events. Lengths are points printed to three decimals, the thousandths grid every length is
// rounded to, so a dump reads the same on every machine.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/meta_keys.h"
#include "core/pt.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace probe = quirewell::probe;

using core::Pt;

constexpr std::string_view kUsage = "layout-dump FILE.html [--css FILE.css] [--commands]";

// ---- number forms ----

// Thousandths of a point as "-12.345".
void append_milli(std::string& out, std::int64_t milli) {
    if (milli < 0) {
        out += '-';
        milli = -milli;
    }
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, milli / 1000).ptr;
    out.append(buffer, end);
    out += '.';
    const std::int64_t frac = milli % 1000;
    out += char('0' + frac / 100);
    out += char('0' + frac / 10 % 10);
    out += char('0' + frac % 10);
}
void append_pt(std::string& out, Pt v) { append_milli(out, core::pt_to_milli(v)); }

// "x,y wxh" of a rectangle.
void append_rect(std::string& out, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    append_milli(out, x);
    out += ',';
    append_milli(out, y);
    out += ' ';
    append_milli(out, w);
    out += 'x';
    append_milli(out, h);
}

// A colour as "#rrggbb" (each channel rounded to 8 bits; out-of-range channels clamped).
void append_color(std::string& out, const core::Color& color) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '#';
    for (const float channel : {color.r, color.g, color.b}) {
        const float clamped = channel > 1.0f ? 1.0f : channel > 0.0f ? channel : 0.0f;  // NaN becomes 0
        const int byte = int(clamped * 255.0f + 0.5f);
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[(c >> 4) & 15];
            out += kHex[c & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// ---- pagination events ----

// The value of `key` in a "k=v|k=v" event; empty when absent.
std::string_view event_field(std::string_view event, std::string_view key) {
    std::size_t pos = 0;
    while (pos <= event.size()) {
        std::size_t end = event.find('|', pos);
        if (end == std::string_view::npos) end = event.size();
        const std::string_view item = event.substr(pos, end - pos);
        if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == '=') {
            return item.substr(key.size() + 1);
        }
        pos = end + 1;
    }
    return {};
}

std::string_view short_kind(std::string_view type_name) {
    const std::size_t colons = type_name.rfind("::");
    return colons == std::string_view::npos ? type_name : type_name.substr(colons + 2);
}

void append_event_length(std::string& out, std::string_view event, std::string_view key) {
    const auto v = parse_int(event_field(event, key));
    if (v) {
        append_milli(out, *v);
    } else {
        out += '?';
    }
}

void append_event_rect(std::string& out, std::string_view event, std::string_view prefix, std::string_view w_key,
                       std::string_view h_key) {
    const std::string p(prefix);
    append_event_length(out, event, p + "x");
    out += ',';
    append_event_length(out, event, p + "y");
    out += ' ';
    append_event_length(out, event, w_key);
    out += 'x';
    append_event_length(out, event, h_key);
}

std::string event_line(std::string_view event) {
    std::string out = "event ";
    if (event_field(event, "event") == "transition") {
        out += "transition page ";
        out += event_field(event, "from_page");
        out += "->";
        out += event_field(event, "to_page");
        out += " frame ";
        out += event_field(event, "from_frame_index");
        out += "->";
        out += event_field(event, "to_frame_index");
        out += ' ';
        out += event_field(event, "reason");
        out += ' ';
        out += short_kind(event_field(event, "flowable"));
        out += " #";
        out += event_field(event, "source_order");
        out += '.';
        out += event_field(event, "segment_index");
        return out;
    }
    out += "layout ";
    out += short_kind(event_field(event, "flowable"));
    out += " #";
    out += event_field(event, "source_order");
    out += '.';
    out += event_field(event, "segment_index");
    out += " frame ";
    out += event_field(event, "frame_index");
    out += ' ';
    out += event_field(event, "result");
    out += ' ';
    out += event_field(event, "reason");
    if (const std::string_view severity = event_field(event, "overflow_severity"); severity != "none") {
        out += " overflow=";
        out += severity;
    }
    out += " cursor=";
    append_event_length(out, event, "cursor_y_before");
    out += " avail=";
    append_event_length(out, event, "avail_w");
    out += 'x';
    append_event_length(out, event, "avail_h");
    out += " wrapped=";
    append_event_length(out, event, "wrapped_w");
    out += 'x';
    append_event_length(out, event, "wrapped_h");
    if (event_field(event, "result") != "overflow" || event_field(event, "placed_w") != "0") {
        out += " placed=";
        append_event_rect(out, event, "placed_", "placed_w", "placed_h");
    }
    return out;
}

// ---- the page walk ----

// What the walk keeps of the graphics state: the fill colour, the font and the translation of the origin.
struct WalkState {
    core::Color fill;
    core::Color stroke;
    std::string font{"Helvetica"};
    Pt font_size = Pt::from_int(12);
    Pt dx, dy;
};

// Writes the dump of one command list (a page or a form body), one line per item. Element scopes indent their
// contents and carry their placed box in their header; a text line collects consecutive runs on one baseline.
class PageWriter {
public:
    // `page_height` turns the upward y of a transformed string into a downward one.
    PageWriter(int indent, Pt page_height) : indent_(indent), page_height_(page_height) {}

    // The dump lines of `commands`, indented.
    std::vector<std::string> walk(std::span<const core::DrawCommand> commands) && {
        for (const core::DrawCommand& command : commands) visit(command);
        end_line();
        return std::move(lines_);
    }

private:
    struct PathBox {
        std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    struct Scope {
        bool labelled = false;              // an element scope (owner pairs): printed and indented
        bool has_id = false;                // a data-qw-id element: its placed box closes it
        std::optional<std::size_t> header;  // the index of its header line once printed
    };

    std::vector<std::string> lines_;
    int indent_ = 0;
    Pt page_height_;
    WalkState state_;
    std::vector<WalkState> saved_;
    std::vector<Scope> scopes_;
    std::vector<PathBox> path_;  // the subpaths of the path being built
    std::string last_frame_;     // a frame is printed when it changes
    std::string last_font_;      // a run names its font when it differs from the previous run's
    // The text line being collected: its baseline and its runs, printed when a run on another baseline or any
    // other item comes.
    std::optional<std::int64_t> line_baseline_;
    std::string line_runs_;
    // The header of a scope just begun, printed when its owner pairs have all been read.
    std::optional<std::string> pending_label_;
    std::size_t pending_scope_ = 0;  // the index of that scope in scopes_

    void push_line(std::string text) { lines_.push_back(std::string(std::size_t(2 * indent_), ' ') + std::move(text)); }

    void end_line() {
        flush_label();
        if (!line_baseline_) return;
        std::string text = "line ";
        append_milli(text, *line_baseline_);
        text += line_runs_;
        push_line(std::move(text));
        line_baseline_.reset();
        line_runs_.clear();
    }

    void item(std::string text) {
        end_line();
        push_line(std::move(text));
    }

    void flush_label() {
        if (!pending_label_) return;
        std::string label = std::move(*pending_label_);
        pending_label_.reset();
        if (pending_scope_ < scopes_.size()) scopes_[pending_scope_].header = lines_.size();
        push_line(std::move(label));
        ++indent_;
    }

    // The owner box closes its scope: it joins the scope's header line.
    void owner_box(std::string rect) {
        end_line();
        if (!scopes_.empty() && scopes_.back().has_id && scopes_.back().header) {
            Scope& scope = scopes_.back();
            lines_[*scope.header] += " box=" + rect;
            scope.has_id = false;  // one box per scope
            return;
        }
        push_line("box " + rect);
    }

    std::int64_t x_of(Pt x) const { return core::pt_to_milli(x) + core::pt_to_milli(state_.dx); }
    std::int64_t y_of(Pt y) const { return core::pt_to_milli(y) + core::pt_to_milli(state_.dy); }

    void text_run(Pt x, Pt y, std::string_view text, std::string_view note) {
        flush_label();
        const std::int64_t baseline = y_of(y);
        if (line_baseline_ != baseline) {
            end_line();
            line_baseline_ = baseline;
        }
        line_runs_ += " | ";
        append_milli(line_runs_, x_of(x));
        std::string font = state_.font + ' ';
        append_pt(font, state_.font_size);
        if (font != last_font_) {
            line_runs_ += ' ';
            line_runs_ += font;
            last_font_ = std::move(font);
        }
        if (!note.empty()) {
            line_runs_ += ' ';
            line_runs_ += note;
        }
        line_runs_ += ' ';
        append_quoted(line_runs_, text);
    }

    // A MoveTo starts a subpath; the other segments grow the current one (a path without MoveTo starts one).
    void path_point(Pt x, Pt y, bool move) {
        const std::int64_t px = x_of(x), py = y_of(y);
        if (move || path_.empty()) {
            path_.push_back(PathBox{px, py, px, py});
            return;
        }
        PathBox& box = path_.back();
        box.x0 = std::min(box.x0, px);
        box.y0 = std::min(box.y0, py);
        box.x1 = std::max(box.x1, px);
        box.y1 = std::max(box.y1, py);
    }

    // "path OP [x,y wxh]..." with one rectangle per subpath: a border ring shows its outer and inner edges.
    void paint_path(std::string_view op) {
        if (path_.empty()) return;
        std::string text = "path ";
        text += op;
        for (const PathBox& box : path_) {
            text += " [";
            append_rect(text, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
            text += ']';
        }
        if (op != "clip") {
            text += op == "stroke" ? " stroke=" : " fill=";
            append_color(text, op == "stroke" ? state_.stroke : state_.fill);
        }
        path_.clear();
        item(text);
    }

    void meta(const core::cmd::Meta& m) {
        const std::string_view key = m.key;
        // Scopes without owner pairs (anonymous wrappers, inline elements) neither print nor cut a text line.
        if (key == core::kDiagScopeBeginMarker) {
            flush_label();  // the enclosing scope's pairs are all read
            scopes_.push_back(Scope{});
            return;
        }
        if (key == core::kDiagScopeEndMarker) {
            if (scopes_.empty()) return;
            if (scopes_.back().labelled) {
                end_line();
                if (scopes_.back().header && indent_ > 0) --indent_;
            }
            scopes_.pop_back();
            return;
        }
        if (key == core::kOwnerSelectorKey && !scopes_.empty() && !scopes_.back().labelled) {
            end_line();
            scopes_.back().labelled = true;
            pending_label_ = "scope " + m.value;
            pending_scope_ = scopes_.size() - 1;
            return;
        }
        if (key == core::kOwnerSourceIdKey && pending_label_ && pending_scope_ < scopes_.size()) {
            *pending_label_ += " id=";
            *pending_label_ += m.value;
            scopes_[pending_scope_].has_id = true;
            return;
        }
        if (key == core::kPaginationEventMarker) {
            item(event_line(m.value));
            return;
        }
        if (key == core::kPageTemplateMarker) {
            item("template " + m.value);
            return;
        }
        // Other markers (reading order, owner details, fonts) say nothing of the layout.
    }

    static void append_box(std::string& out, const core::Rect& r) {
        append_rect(out, r.x.thousandths(), r.y.thousandths(), r.width.thousandths(), r.height.thousandths());
    }

    void page_fact(const core::cmd::PageFact& f) {
        namespace fact = core::fact;
        if (const auto* bbox = std::get_if<fact::Bbox>(&f.fact)) {
            std::string rect;
            append_box(rect, bbox->box);
            owner_box(std::move(rect));
        } else if (const auto* area = std::get_if<fact::HtmlPageArea>(&f.fact)) {
            std::string text = "frame ";
            append_box(text, area->area);
            if (text != last_frame_) item(text);
            last_frame_ = std::move(text);
        } else if (std::holds_alternative<fact::RunningElement>(f.fact) ||
                   std::holds_alternative<fact::NamedString>(f.fact)) {
            std::string text = "marker ";
            text += core::page_fact_key(f);
            text += ' ';
            append_quoted(text, core::page_fact_value(f));
            item(text);
        }
        // Sizes, presentation and scroll extents say nothing of the layout here (the page line gives the size).
    }

    void visit(const core::DrawCommand& command) {
        namespace cmd = core::cmd;
        if (const auto* m = command.get_if<cmd::Meta>()) return meta(*m);
        if (const auto* f = command.get_if<cmd::PageFact>()) return page_fact(*f);
        if (command.is<cmd::SaveState>()) return saved_.push_back(state_);
        if (command.is<cmd::RestoreState>()) {
            if (!saved_.empty()) {
                state_ = std::move(saved_.back());
                saved_.pop_back();
            }
            return;
        }
        if (const auto* c = command.get_if<cmd::Translate>()) {
            state_.dx = state_.dx + c->dx;
            state_.dy = state_.dy + c->dy;
            return;
        }
        if (const auto* c = command.get_if<cmd::SetFillColor>()) {
            state_.fill = c->color;
            return;
        }
        if (const auto* c = command.get_if<cmd::SetStrokeColor>()) {
            state_.stroke = c->color;
            return;
        }
        if (const auto* c = command.get_if<cmd::SetFontName>()) {
            state_.font = c->name;
            return;
        }
        if (const auto* c = command.get_if<cmd::SetFontSize>()) {
            state_.font_size = c->size;
            return;
        }
        if (const auto* c = command.get_if<cmd::DrawString>()) return text_run(c->x, c->y, c->text, {});
        if (const auto* c = command.get_if<cmd::DrawStringTransformed>()) {
            return text_run(c->x, page_height_ - c->y, c->text, "transformed");
        }
        if (const auto* c = command.get_if<cmd::DrawGlyphRun>()) {
            return text_run(c->x, c->y, std::to_string(c->glyph_ids.size()) + " glyphs", "glyphs");
        }
        if (const auto* c = command.get_if<cmd::DrawRect>()) {
            std::string text = "rect ";
            append_rect(text, x_of(c->x), y_of(c->y), core::pt_to_milli(c->width), core::pt_to_milli(c->height));
            text += " fill=";
            append_color(text, state_.fill);
            return item(text);
        }
        if (const auto* c = command.get_if<cmd::ClipRect>()) {
            std::string text = "clip ";
            append_rect(text, x_of(c->x), y_of(c->y), core::pt_to_milli(c->width), core::pt_to_milli(c->height));
            return item(text);
        }
        if (const auto* c = command.get_if<cmd::MoveTo>()) return path_point(c->x, c->y, true);
        if (const auto* c = command.get_if<cmd::LineTo>()) return path_point(c->x, c->y, false);
        if (const auto* c = command.get_if<cmd::CurveTo>()) {
            path_point(c->x1, c->y1, false);
            path_point(c->x2, c->y2, false);
            return path_point(c->x, c->y, false);
        }
        if (command.is<cmd::ClosePath>()) return;
        if (command.is<cmd::Fill>() || command.is<cmd::FillEvenOdd>()) return paint_path("fill");
        if (command.is<cmd::Stroke>()) return paint_path("stroke");
        if (command.is<cmd::FillStroke>() || command.is<cmd::FillStrokeEvenOdd>()) return paint_path("fill-stroke");
        if (command.is<cmd::ClipPath>()) return paint_path("clip");
        if (const auto* c = command.get_if<cmd::DrawImage>()) {
            std::string text = "image ";
            append_rect(text, x_of(c->x), y_of(c->y), core::pt_to_milli(c->width), core::pt_to_milli(c->height));
            return item(text);
        }
        if (const auto* c = command.get_if<cmd::DefineForm>()) return form(c->resource_id, c->body());
        if (const auto* c = command.get_if<cmd::DefineIsolatedForm>()) {
            return form(c->resource_id, c->body());
        }
        if (const auto* c = command.get_if<cmd::DrawForm>()) {
            std::string text = "draw-form ";
            text += c->resource_id;
            text += ' ';
            append_rect(text, x_of(c->x), y_of(c->y), core::pt_to_milli(c->width), core::pt_to_milli(c->height));
            return item(text);
        }
        // Paint settings and structure tags change no position.
        if (command.is<cmd::SetLineWidth>() || command.is<cmd::SetLineCap>() || command.is<cmd::SetLineJoin>() ||
            command.is<cmd::SetMiterLimit>() || command.is<cmd::SetDash>() || command.is<cmd::SetOpacity>() ||
            command.is<cmd::SetBlendMode>() || command.is<cmd::SetTextRenderingMode>() || command.is<cmd::BeginTag>() ||
            command.is<cmd::BeginTagActualText>() || command.is<cmd::EndTag>() || command.is<cmd::BeginArtifact>() ||
            command.is<cmd::BeginOptionalContent>() || command.is<cmd::EndMarkedContent>()) {
            return;
        }
        // Anything else (transforms, filters, masks, shadings) in its full structural text form.
        std::string text = "other ";
        core::append_text_form(text, command);
        item(text);
    }

    void form(std::string_view name, std::span<const core::DrawCommand> commands) {
        std::string text = "form ";
        text += name;
        item(text);
        // A form body is recorded in its own coordinates and graphics state.
        for (std::string& line : PageWriter(indent_ + 1, page_height_).walk(commands))
            lines_.push_back(std::move(line));
    }
};

std::optional<std::string> css_argument(probe::Args args, bool& commands) {
    std::string css;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--commands") {
            commands = true;
        } else if (args[i] == "--css" && i + 1 < args.size()) {
            auto text = probe::read_text(args[++i]);
            if (!text) return std::nullopt;
            css += *text;
        } else {
            probe::fail(std::string("usage: ") + std::string(kUsage));
            return std::nullopt;
        }
    }
    return css;
}

// Renders FILE.html with the CSS files through a default engine (no fonts registered, so text is set in the
// standard fonts, whose metrics are built in: the same on every machine) and writes the dump of its pages, or
// with --commands every recorded command in its structural text form.
int run_layout_dump(probe::Args args) {
    if (args.empty()) return probe::fail(std::string("usage: ") + std::string(kUsage));
    auto html = probe::read_text(args[0]);
    if (!html) return 1;
    bool commands = false;
    auto css = css_argument(args, commands);
    if (!css) return 1;

    engine::EngineOptions options;
    options.text_measure_switch = true;  // as the Python facade builds its engines
    auto state = engine::build_engine(std::move(options));
    if (!state.ok()) return probe::fail(engine::engine_error_display(state.error()));
    auto rendered = engine::render_document_pages(*state.value(), *html, *css);
    if (!rendered.ok()) return probe::fail(engine::engine_error_display(rendered.error()));
    const core::Document& document = rendered.value();

    std::string out;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const core::Page& page = document.pages[i];
        if (commands) {
            out += "page " + std::to_string(i + 1) + '\n';
            for (const core::DrawCommand& c : page.commands) {
                out += "  ";
                core::append_text_form(out, c);
                out += '\n';
            }
            continue;
        }
        const core::PageGeometry geometry =
            core::find_page_geometry(page.commands, document.page_size.width, document.page_size.height);
        out += "page " + std::to_string(i + 1) + " size ";
        append_pt(out, geometry.width);
        out += 'x';
        append_pt(out, geometry.height);
        out += '\n';
        for (const std::string& line : PageWriter(1, geometry.height).walk(page.commands)) {
            out += line;
            out += '\n';
        }
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("layout-dump",
                 "layout-dump FILE.html [--css FILE.css]... [--commands]   text dump of the laid-out pages",
                 run_layout_dump);
