// The line constraints a prototype render leaves for its compiled flow program: one marker right before the
// text of every line painted whole (paragraph lines and cell lines), none before justified lines painted by
// word or character, none at all outside a compile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/draw_command.h"
#include "engine/pdf_engine.h"
#include "engine/render_pipeline.h"
#include "flowable/text_run.h"

namespace quirewell::engine {
namespace {

PdfEngine dejavu_engine() {
    EngineOptions options;
    options.font_dirs = {"/usr/share/fonts/truetype/dejavu"};
    auto engine = PdfEngine::create(options);
    EXPECT_TRUE(engine.ok());
    return std::move(engine.value());
}

// Each page's commands as a sequence: "M:<value>" for a constraint, "T:<text>" for a drawn text.
std::vector<std::string> text_sequence(const core::Document& document) {
    std::vector<std::string> out;
    for (const core::Page& page : document.pages) {
        for (const core::DrawCommand& command : page.commands) {
            if (const auto* meta = std::get_if<core::cmd::Meta>(&command.variant())) {
                if (meta->key == "qw.compile.text.constraint") out.push_back("M:" + meta->text());
            } else if (const auto* s = std::get_if<core::cmd::DrawString>(&command.variant())) {
                out.push_back("T:" + s->text + "@" + std::to_string(s->x.thousandths()));
            }
        }
    }
    return out;
}

core::Document render(const PdfEngine& engine, const std::string& html, const std::string& css) {
    auto document = render_document_pages(engine.state(), html, css);
    EXPECT_TRUE(document.ok());
    return document.ok() ? std::move(document.value()) : core::Document{};
}

const std::string kCss =
    "body { font-family: 'DejaVu Sans'; font-size: 12px; margin: 0 } p { width: 300px; margin: 0 }"
    " .c { text-align: center } .r { text-align: right } .j { text-align: justify }"
    " td { padding: 0 } table { border-collapse: collapse }";

TEST(CompiledFlowConstraint, OneMarkerBeforeEachWholeLine) {
    const PdfEngine engine = dejavu_engine();
    const std::string html =
        "<p class='c'>Invoice for the month of March</p>"
        "<p class='r'>Total due</p>"
        "<table><tr><td style='width: 200px; text-align: center'>Cell text</td></tr></table>";
    // Outside a compile: no marker at all.
    for (const std::string& entry : text_sequence(render(engine, html, kCss)))
        EXPECT_NE(entry.substr(0, 2), "M:") << entry;

    const flowable::ScopedCompilingFlow compiling;
    const std::vector<std::string> sequence = text_sequence(render(engine, html, kCss));
    std::size_t texts = 0;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (sequence[i].substr(0, 2) != "T:") continue;
        ++texts;
        ASSERT_GT(i, 0u) << sequence[i];
        EXPECT_EQ(sequence[i - 1].substr(0, 2), "M:") << "no marker before " << sequence[i];
    }
    EXPECT_EQ(texts, 3u);
    // The markers carry the line start before alignment (the box's left edge, inside the 36 pt page margin), the
    // box width and the alignment letter; the text itself stands where that alignment puts a line of field 3's
    // width, which is where a later record's re-alignment starts from.
    struct Expect {
        const char* head;
        char align;
    };
    const Expect expected[] = {{"36000:225000:", 'c'}, {"36000:225000:", 'r'}, {"36000:150000:", 'c'}};
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
        if (sequence[i].substr(0, 2) != "M:") continue;
        ASSERT_LT(k, 3u);
        const std::string marker = sequence[i].substr(2);
        SCOPED_TRACE(marker);
        EXPECT_EQ(marker.substr(0, 13), expected[k].head);
        EXPECT_EQ(marker.back(), expected[k].align);
        std::vector<std::int64_t> fields;
        for (std::size_t at = 0; fields.size() < 3;) {
            const std::size_t colon = marker.find(':', at);
            fields.push_back(std::stoll(marker.substr(at, colon - at)));
            at = colon + 1;
        }
        const std::uint8_t align = expected[k].align == 'c' ? 1 : 2;
        const std::int64_t offset =
            flowable::text_run_geometry(align, core::pt_from_milli(fields[1]), core::pt_from_milli(fields[2]))
                .thousandths();
        const std::string& text = sequence[i + 1];
        EXPECT_GT(offset, 0);
        // A paragraph line stands exactly there; a cell's text run may start a little off its line box (the
        // program therefore moves a changed line by the change of its alignment offset, from where it was drawn).
        const std::int64_t drawn = std::stoll(text.substr(text.find('@') + 1));
        if (k < 2) EXPECT_EQ(drawn, fields[0] + offset) << text;
        else EXPECT_NEAR(double(drawn), double(fields[0] + offset), 50.0) << text;
        ++k;
    }
    EXPECT_EQ(k, 3u);
}

// A justified line spread by words or by characters has no marker: its pieces cannot be re-fitted as one text.
// Its last line is painted whole (start-aligned) and has one.
TEST(CompiledFlowConstraint, NoneForJustifiedLines) {
    const PdfEngine engine = dejavu_engine();
    const std::string words =
        "Words of a justified paragraph that runs over more than one line so that the first is spread out";
    struct Case {
        const char* justify;
    };
    for (const Case c : {Case{"inter-word"}, Case{"inter-character"}}) {
        SCOPED_TRACE(c.justify);
        const flowable::ScopedCompilingFlow compiling;
        const std::vector<std::string> sequence = text_sequence(
            render(engine, "<p class='j' style='text-justify: " + std::string(c.justify) + "'>" + words + "</p>", kCss));
        std::size_t markers = 0, texts = 0;
        for (const std::string& entry : sequence) (entry[0] == 'M' ? markers : texts) += 1;
        EXPECT_EQ(markers, 1u);
        EXPECT_GT(texts, 3u);
        ASSERT_GE(sequence.size(), 2u);
        EXPECT_EQ(sequence[sequence.size() - 2].substr(0, 2), "M:");  // before the last line, painted whole
        EXPECT_EQ(sequence[sequence.size() - 2].back(), 'l');
    }
}

}  // namespace
}  // namespace quirewell::engine
