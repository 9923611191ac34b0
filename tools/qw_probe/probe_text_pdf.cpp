#include <memory>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "flowable/container_flowable.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph.h"
#include "flowable/text_run.h"
#include "font/registry.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_writer.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace font = quirewell::font;
namespace pdf = quirewell::pdf;
namespace probe = quirewell::probe;

using core::Pt;

// The height of the two frames the nested boxes are split across.
constexpr int kFrameHeight = 200;

// One paragraph of the fixed set: its text, alignment and how it lays out.
struct Sample {
    const char* name;
    const char* text;
    std::uint8_t align = 0;
    core::TextJustify justify = core::TextJustify::Auto;
    std::int64_t width = 300;  // points
    bool preserve = false;
};

// Every word of the justified samples ends in "r" or "k", whose ink reaches the end of their advance, so a
// justified line's ink ends where its box ends.
const Sample kSamples[] = {
    {"left", "Left aligned text starts every line at the left edge of its box and leaves the rest of the line "
             "empty on the right."},
    {"center", "Centred text shares the free space of every line equally between the two sides of its box.", 1},
    {"right", "Right aligned text ends every line at the right edge of its box.", 2},
    {"justify", "Winter paper river work after under water clear dark park never mirror silver border marker "
                "answer her tower power flower summer", 3},
    {"justify-chars", "Other rock letter chalk under water clear dark park never mirror silver border marker "
                      "answer her", 3, core::TextJustify::InterCharacter},
    {"long-words", "Pneumonoultramicroscopicsilicovolcanoconiosis and Donaudampfschifffahrtsgesellschaft are long.",
     0, core::TextJustify::Auto, 120},
    {"soft-hyphens", "extra\u00ADordinary in\u00ADcom\u00ADpre\u00ADhen\u00ADsi\u00ADbi\u00ADli\u00ADty "
                     "counter\u00ADrevolution\u00ADary",
     0, core::TextJustify::Auto, 110},
    {"tabs", "Name\tValue\nWidth\t300 pt\nFont\tregistered", 0, core::TextJustify::Auto, 300, true},
};

// The texts of the nested boxes on the second and third page, in drawing order.
const char* const kBoxTexts[] = {
    "The outer box has a grey background and ten points of padding on every side.",
    "The first inner box is blue, with twelve points of margin above and below and eight points of padding.",
    "Its second paragraph is short.",
    "The second inner box is yellow and long enough to be cut at the bottom of the first frame, so that its "
    "background carries on at the top of the next frame without a border or padding at the cut.",
    "Its second paragraph follows the first one and may land in either frame.",
    "Its third paragraph closes the yellow box somewhere in the second frame, well before its end.",
    "The outer box ends with this paragraph, after the yellow box.",
};

// The nested boxes: an outer grey box holding a paragraph, a blue and a yellow box of paragraphs, and a last
// paragraph.
std::unique_ptr<flowable::ContainerFlowable> nested_boxes(const std::shared_ptr<const font::FontRegistry>& fonts,
                                                          const std::string& family) {
    auto paragraph = [&](const char* text) {
        auto p = std::make_unique<flowable::Paragraph>(flowable::Paragraph(text).set_font_registry(fonts));
        p->content.style.edit().font_family = core::SharedText(family);
        p->content.style.edit().kerning = false;
        p->content.style.edit().standard_ligatures = false;
        return p;
    };
    const Pt twelve = Pt::from_int(12);
    auto box = [&](std::vector<flowable::FlowablePtr> children, core::Color background, int margin, int padding) {
        auto c = std::make_unique<flowable::ContainerFlowable>(std::move(children), twelve, twelve);
        for (std::size_t side : {0u, 2u}) c->margin[side] = core::CssLength::absolute(Pt::from_int(margin));
        c->padding.edit().fill(core::CssLength::absolute(Pt::from_int(padding)));
        c->background_color = background;
        return c;
    };
    std::vector<flowable::FlowablePtr> blue;
    blue.push_back(paragraph(kBoxTexts[1]));
    blue.push_back(paragraph(kBoxTexts[2]));
    std::vector<flowable::FlowablePtr> yellow;
    for (int i = 3; i < 6; ++i) yellow.push_back(paragraph(kBoxTexts[i]));
    std::vector<flowable::FlowablePtr> outer;
    outer.push_back(paragraph(kBoxTexts[0]));
    outer.push_back(box(std::move(blue), core::Color{0.75f, 0.85f, 1.0f}, 12, 8));
    outer.push_back(box(std::move(yellow), core::Color{1.0f, 0.95f, 0.75f}, 12, 8));
    outer.push_back(paragraph(kBoxTexts[6]));
    return box(std::move(outer), core::Color{0.9f, 0.9f, 0.9f}, 0, 10);
}

// text-pdf OUT FONT: draws the fixed paragraphs in FONT (kerning and ligatures off) and writes them as a PDF to OUT. Prints one line per
// paragraph, "paragraph NAME X Y WIDTH HEIGHT", and one per justified line that is not a paragraph's last,
// "justified TOP BOTTOM RIGHT", all in thousandths of a point from the page's top-left corner. Pages 2 and 3 hold
// nested boxes with margins, paddings and background colours, split across two frames of kFrameHeight points:
// one line per frame, "frame N X Y WIDTH HEIGHT" (the fragment's measured size).
int run_text_pdf(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: text-pdf OUT FONT");
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(std::string(args[1]), font::FontOrigin::ConfiguredFile);
    if (registry->fonts().empty()) return probe::fail("no font in " + std::string(args[1]));
    const std::string family = registry->fonts()[0].name;
    std::shared_ptr<const font::FontRegistry> shared = registry;

    const Pt page_w = Pt::from_int(595);
    const Pt page_h = Pt::from_int(842);
    core::Canvas canvas(page_w, page_h);
    canvas.mark_page_size(page_w, page_h);
    const Pt x = Pt::from_int(72);
    Pt y = Pt::from_int(60);
    std::string out;
    auto milli = [](Pt v) { return std::to_string(v.thousandths()); };
    for (const Sample& s : kSamples) {
        flowable::Paragraph p = flowable::Paragraph(s.text).set_font_registry(shared);
        p.content.style.edit().font_family = core::SharedText(family);
        // The page content writer shows strings glyph by glyph from the cmap, without kerning or ligatures;
        // measured the same way, a line's ink ends where its measured width says.
        p.content.style.edit().kerning = false;
        p.content.style.edit().standard_ligatures = false;
        p.content.style.edit().text_justify = s.justify;
        p.content.preserve_spaces = s.preserve;
        p.text_align = s.align;
        const Pt width = Pt::from_int(s.width);
        const core::Size size = p.wrap(width, Pt::from_int(1000));
        p.draw(canvas, x, y, width, size.height);
        out += "paragraph " + std::string(s.name) + " " + milli(x) + " " + milli(y) + " " + milli(width) + " " +
               milli(size.height) + "\n";
        if (s.align == std::uint8_t(flowable::LineAlign::Justify)) {
            const flowable::SharedLineLayout lines = flowable::layout_paragraph_text(p.content, width);
            const Pt pitch = flowable::line_height_for_style(shared.get(), p.style());
            const auto [ascent, descent] = flowable::paragraph_line_metrics(p.style(), shared.get());
            Pt baseline = y + *p.first_baseline(width);
            for (std::size_t i = 0; i + 1 < lines->size(); ++i) {
                out += "justified " + milli(baseline - ascent) + " " + milli(baseline + descent) + " " +
                       milli(x + width) + "\n";
                baseline = baseline + pitch;
            }
        }
        y = y + size.height + Pt::from_int(18);
    }
    // Pages 2 and 3: the nested boxes, split across two frames of the same size at the same place.
    const core::Rect frame{x, Pt::from_int(60), Pt::from_int(451), Pt::from_int(kFrameHeight)};
    flowable::FlowablePtr boxes = nested_boxes(shared, family);
    flowable::SplitResult parts = boxes->split(frame.width, frame.height);
    if (!parts) return probe::fail("the nested boxes did not split");
    int number = 0;
    for (const flowable::FlowablePtr* part : {&parts->fits, &parts->rest}) {
        canvas.end_page();
        canvas.mark_page_size(page_w, page_h);
        canvas.container_stack_b.push_back(std::make_unique<flowable::PageAreaRecord>(frame));
        const core::Size size = (*part)->wrap(frame.width, frame.height);
        (*part)->draw(canvas, frame.x, frame.y, frame.width, frame.height);
        canvas.container_stack_b.pop_back();
        out += "frame " + std::to_string(++number) + " " + milli(frame.x) + " " + milli(frame.y) + " " +
               milli(size.width) + " " + milli(size.height) + "\n";
    }
    const core::Document document = std::move(canvas).finish();
    pdf::PdfDocumentOptions options;
    options.document_title = "QuireWell text sample";
    options.embed_registered_fonts = true;
    pdf::HashedOutput output;
    auto written = pdf::write_pdf_bytes(document, pdf::registry_font_source(shared), options, {}, output);
    if (!written.ok()) return probe::fail(written.error().message);
    if (!probe::write_file(args[0], output.bytes)) return probe::fail("cannot write " + std::string(args[0]));
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("text-pdf", "text-pdf OUT FONT > paragraph and justified-line geometry", run_text_pdf);
