/*
 * Exercises the path from HTML and CSS to laid-out pages, log records and PDF files, using stories
 * made of plain spacers so that page counts follow from simple arithmetic. A layout case prepares
 * styles, hands them with a StoryBuilder to layout_document or run_render_pipeline, then compares
 * a shared build counter and the debug log with the expected number of passes. Taking the log's
 * counts also empties them, so the order of checks inside a test matters. The later cases render
 * to files and compare bytes, directory entries and digests with a render to memory.
 */
#include "engine/render_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/meta_keys.h"
#include "engine/engine_state.h"
#include "engine/logs.h"
#include "engine/output_hash.h"
#include "engine/render_methods.h"
#include "flowable/spacer.h"
#include "html_dom/html_parser.h"

#include <unistd.h>
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace fs = std::filesystem;

using test_points::pts;

// A story of `count` spacers of `height` points; each build is counted.
StoryBuilder spacer_stories(int count, double height, std::shared_ptr<int> builds,
                            std::optional<CanvasBackground> background = std::nullopt) {
    StoryBuilder b;
    // The lambda captures by value, so the builder can outlive this call, while the copied
    // shared_ptr still raises the caller's own counter. The story is made afresh on each call
    // because its unique_ptrs pass to whoever asked for it and cannot serve a second pass.
    b.build = [=](const EngineState&,
                  const StoryRequest& request) -> core::Result<std::vector<flowable::FlowablePtr>, EngineError> {
        ++*builds;
        // A request is expected to carry a document even in the tests that pass empty HTML.
        EXPECT_NE(request.document, nullptr);
        std::vector<flowable::FlowablePtr> story;
        for (int i = 0; i < count; ++i) story.push_back(std::make_unique<flowable::Spacer>(pts(height), flowable::BreakProperties{}));
        return story;
    };
    b.canvas_background = [background](const EngineState&, const html_dom::DomNode&, const DocumentStylesheet&) {
        return background;
    };
    return b;
}

// A state with a 200 x 300 pt page and 10 pt margins, without logs.
void size_state(EngineState& state) {
    // The frame left inside the margins is 200 - 20 = 180 pt wide and 300 - 20 = 280 pt high. The
    // page counts in the tests below are worked out from that height.
    state.page_size = PageSize{pts(200), pts(300)};
    state.margins = PageMargins{pts(10), pts(10), pts(10), pts(10)};
}

// Pairs a state of the same page size as size_state with a debug log in the temporary directory.
// The log's file name is built from `name` alone, so two engines alive at the same time need
// different names or they would share a file.
struct Engine {
    EngineState state;
    fs::path path;
    explicit Engine(const std::string& name) {
        path = fs::temp_directory_path() / ("qw_render_pipeline_" + name + ".log");
        state.debug_log = DebugLog::create(path.string()).value();
        state.page_size = PageSize{pts(200), pts(300)};
        state.margins = PageMargins{pts(10), pts(10), pts(10), pts(10)};
    }
    // This body runs before the members are destroyed, so the file is removed while `state` still
    // holds its log. On POSIX, removing the name works even if the file is open.
    ~Engine() { fs::remove(path); }
    std::vector<std::string> lines_of(std::string_view type) {
        // Records may still sit in the log's buffer, so they are flushed before the file is opened
        // for reading.
        state.debug_log->flush();
        std::ifstream in(path);
        std::vector<std::string> out;
        // The closing quote is part of the needle, so a type that is merely a prefix of a longer
        // one does not match. The match also relies on "type" being the first key of a record.
        const std::string needle = "{\"type\":\"" + std::string(type) + "\"";
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(needle)) out.push_back(line);
        }
        return out;
    }
};

// With the default strategy one pass is the limit, and a single pass already counts as converged.
// The zero budget shown in the record is not reported as hit, unlike in the lazy budget test.
TEST(LayoutDocument, EagerRunsOnePass) {
    Engine engine("eager");
    const PreparedStyles styles = prepare_styles(engine.state, "", 0).value();
    auto builds = std::make_shared<int>(0);
    auto result = layout_document(engine.state, 0, HtmlSource(std::string_view("<p>x</p>")), *styles.page_templates,
                                  *styles.stylesheet, nullptr, spacer_stories(5, 100, builds));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*builds, 1);
    EXPECT_EQ(result.value().document.pages.size(), 3u);  // 280 pt frames take two spacers each
    const auto records = engine.lines_of("jit.layout_strategy");
    ASSERT_EQ(records.size(), 1u);
    // The elapsed time differs from run to run, so the record is compared up to that value here
    // and from just behind it below.
    EXPECT_TRUE(records[0].starts_with(
        R"({"type":"jit.layout_strategy","doc_id":0,"strategy":"eager","pass_limit":1,"passes":1,"converged":true,"budget_ms":0.000,"elapsed_ms":)"))
        << records[0];
    EXPECT_TRUE(records[0].ends_with(R"(,"budget_hit":false})"));
}

TEST(LayoutDocument, LazyConvergesOnEqualSignatures) {
    Engine engine("lazy");
    engine.state.layout_strategy = LayoutStrategy::Lazy;
    engine.state.lazy_max_passes = 3;
    // A budget of 1e9 ms is more than eleven days, so the clock cannot end the loop and only equal
    // signatures or the pass limit can.
    engine.state.lazy_budget_ms = 1e9;
    const PreparedStyles styles = prepare_styles(engine.state, "", 0).value();
    auto builds = std::make_shared<int>(0);
    auto result = layout_document(engine.state, 0, HtmlSource(std::string_view("")), *styles.page_templates,
                                  *styles.stylesheet, nullptr, spacer_stories(1, 10, builds));
    ASSERT_TRUE(result.ok());
    // The first pass has nothing to be compared with; the second signs like the first and ends the
    // loop, so the third allowed pass is not used.
    EXPECT_EQ(*builds, 2);
    const auto records = engine.lines_of("jit.layout_strategy");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(R"("pass_limit":3,"passes":2,"converged":true)"), std::string::npos);
}

// With a budget of zero the time is used up once the first pass is done, so four of the five
// allowed passes do not run. One pass gives no pair of signatures to compare, hence converged is
// false, and the loss is counted as well as recorded.
TEST(LayoutDocument, LazyBudgetStopsAfterTheFirstPass) {
    Engine engine("budget");
    engine.state.layout_strategy = LayoutStrategy::Lazy;
    engine.state.lazy_max_passes = 5;
    engine.state.lazy_budget_ms = 0;
    const PreparedStyles styles = prepare_styles(engine.state, "", 0).value();
    auto builds = std::make_shared<int>(0);
    ASSERT_TRUE(layout_document(engine.state, 0, HtmlSource(std::string_view("")), *styles.page_templates,
                                *styles.stylesheet, nullptr, spacer_stories(1, 10, builds))
                    .ok());
    EXPECT_EQ(*builds, 1);
    const auto records = engine.lines_of("jit.layout_strategy");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(R"("passes":1,"converged":false)"), std::string::npos);
    EXPECT_TRUE(records[0].ends_with(R"("budget_hit":true})"));
    const auto counts = engine.state.debug_log->take_counts();
    EXPECT_NE(std::find(counts.begin(), counts.end(),
                        std::pair<std::string, std::uint64_t>{"jit.known_loss.lazy_layout_no_convergence", 1}),
              counts.end());
}

// The strategy stays at its default here, so the second build comes from the target-counter in the
// CSS alone. The HTML is empty, which shows that the declaration decides, not whether an element
// matches it. This state has no log, so the builder's counter is the only evidence.
TEST(LayoutDocument, TargetCounterRunsUntilOwnerPagesSettle) {
    EngineState state;
    size_state(state);
    const PreparedStyles styles =
        prepare_styles(state, "a::after { content: target-counter(attr(href), page) }", 0).value();
    auto builds = std::make_shared<int>(0);
    ASSERT_TRUE(layout_document(state, 0, HtmlSource(std::string_view("")), *styles.page_templates,
                                *styles.stylesheet, nullptr, spacer_stories(1, 10, builds))
                    .ok());
    EXPECT_EQ(*builds, 2);
}

TEST(LayoutDocument, OnlyADeclaredTargetCounterAddsPasses) {
    struct Case {
        const char* css;
        const char* record;  // what the layout record says of the passes
    };
    // The same words appear in a comment, in a string and as a real function call. Only the call
    // raises the pass limit from 1 to 4, and the layout then settles after 2 passes because the
    // second changes nothing.
    const Case cases[] = {
        {"/* a::after { content: target-counter(attr(href), page) } */ p { color: red }",
         R"("pass_limit":1,"passes":1,"converged":true)"},
        {"a::after { content: \"target-counter(attr(href), page)\" }", R"("pass_limit":1,"passes":1,"converged":true)"},
        {"a::after { content: target-counter(attr(href), page) }", R"("pass_limit":4,"passes":2,"converged":true)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        // The engine is destroyed at the end of each iteration, which removes the log before the
        // next case creates one under the same name. Without that, the check for exactly one
        // record could see those of an earlier case.
        Engine engine("target_counter_passes");
        const PreparedStyles styles = prepare_styles(engine.state, c.css, 0).value();
        auto builds = std::make_shared<int>(0);
        ASSERT_TRUE(layout_document(engine.state, 0, HtmlSource(std::string_view("")), *styles.page_templates,
                                    *styles.stylesheet, nullptr, spacer_stories(1, 10, builds))
                        .ok());
        const auto records = engine.lines_of("jit.layout_strategy");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].find(c.record), std::string::npos) << records[0];
    }
}

// Adds up the counts logged under `name`. Taking the counts clears them, including those of other
// names, so a second call reports only what happened since the first.
std::uint64_t count_of(EngineState& state, std::string_view name) {
    std::uint64_t n = 0;
    for (const auto& [key, value] : state.debug_log->take_counts()) {
        if (key == name) n += value;
    }
    return n;
}

// The target-counter rule is there to force two passes, so that a parse made per pass would show
// as a count of 2. The script with a src gives the asset check something to warn about.
TEST(RenderPipeline, TextIsParsedOnceForTheAssetCheckAndEveryPass) {
    Engine engine("parse_once");
    const PreparedStyles styles =
        prepare_styles(engine.state, "a::after { content: target-counter(attr(href), page) }", 0).value();
    auto builds = std::make_shared<int>(0);
    const std::string_view html = "<script src=x.js></script><p>x</p>";
    ASSERT_TRUE(
        run_render_pipeline(engine.state, 0, HtmlSource(html), styles, nullptr, spacer_stories(1, 10, builds)).ok());
    EXPECT_EQ(*builds, 2);  // two layout passes
    EXPECT_EQ(count_of(engine.state, "html.parse"), 1u);
    EXPECT_EQ(engine.lines_of("jit.html_asset_warning").size(), 1u);

    // A parsed source is neither parsed again nor checked.
    const html_dom::DomHandle dom = html_dom::parse_html_document(html);
    ASSERT_TRUE(run_render_pipeline(engine.state, 0, HtmlSource(static_cast<const html_dom::DomNode*>(dom.get())),
                                    styles, nullptr, spacer_stories(1, 10, builds))
                    .ok());
    EXPECT_EQ(count_of(engine.state, "html.parse"), 0u);
    // The log file keeps the records of both runs, so a total of 1 means that the second run added
    // no warning. The parse count above, in contrast, starts again from zero after being taken.
    EXPECT_EQ(engine.lines_of("jit.html_asset_warning").size(), 1u);
}

// Two spacers of 200 pt need 400 pt and the frame has 280, so the three spacers make three pages.
// Each page must then carry its own copy of the background commands.
TEST(LayoutDocument, CanvasBackgroundOnEveryPage) {
    EngineState state;
    state.page_size = PageSize{pts(200), pts(300)};
    state.margins = PageMargins{pts(10), pts(10), pts(10), pts(10)};
    const PreparedStyles styles = prepare_styles(state, "", 0).value();
    auto builds = std::make_shared<int>(0);
    auto result = layout_document(state, 0, HtmlSource(std::string_view("")), *styles.page_templates,
                                  *styles.stylesheet, nullptr,
                                  spacer_stories(3, 200, builds, CanvasBackground{{0, 0, 1}, 0.5f, true, nullptr}));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().document.pages.size(), 3u);
    for (const core::Page& page : result.value().document.pages) {
        using namespace core::cmd;
        const core::CommandList c = core::page_commands(page);
        const auto begin = std::find(c.begin(), c.end(), core::DrawCommand(Meta{"__qw_html_canvas_background", "begin"}));
        ASSERT_NE(begin, c.end());
        // The fill covers the frame and not the whole page: 180 pt wide from x = 10, and from
        // 10.001 to 10.001 + 279.999 = 290, which is the page height less one margin. Saving and
        // restoring the state keeps the colour and opacity away from the commands that follow.
        const core::CommandList expected = {
            core::DrawCommand(Meta{"__qw_html_canvas_background", "begin"}), core::DrawCommand(SaveState{}),
            core::DrawCommand(SetFillColor{{0, 0, 1}}), core::DrawCommand(SetOpacity{0.5f, 0.5f}),
            core::DrawCommand(DrawRect{pts(10), pts(10.001), pts(180), pts(279.999)}),
            core::DrawCommand(RestoreState{}), core::DrawCommand(Meta{"__qw_html_canvas_background", "end"})};
        // Guards the range built on the next line, which would otherwise run past the end of a
        // shorter command list.
        ASSERT_GE(std::size_t(c.end() - begin), expected.size());
        EXPECT_EQ(core::CommandList(begin, begin + expected.size()), expected);
    }
}

// The first and third margins are top and bottom, 150 pt each, and use up the 300 pt page. Even a
// 10 pt spacer cannot fit a frame of height 0, and the error must reach the caller with its kind
// and the measured sizes intact.
TEST(LayoutDocument, PaginationErrorsPassThrough) {
    EngineState state;
    state.page_size = PageSize{pts(200), pts(300)};
    state.margins = PageMargins{pts(150), pts(10), pts(150), pts(10)};  // a frame without height
    const PreparedStyles styles = prepare_styles(state, "", 0).value();
    auto builds = std::make_shared<int>(0);
    auto result = layout_document(state, 0, HtmlSource(std::string_view("")), *styles.page_templates,
                                  *styles.stylesheet, nullptr, spacer_stories(1, 10, builds));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, EngineError::Kind::FlowableTooLarge);
    EXPECT_TRUE(result.error().text.starts_with("quirewell::flowable::Spacer size=180x10pt frame=180x0pt"));
}

TEST(RunRenderPipeline, MetricsRecord) {
    Engine engine("metrics");
    const PreparedStyles styles = prepare_styles(engine.state, "", 0).value();
    auto builds = std::make_shared<int>(0);
    // A document id other than 0 shows that the id given to the pipeline is the one recorded. Two
    // spacers of 200 pt do not share a 280 pt frame, hence the two pages in the counts.
    auto output = run_render_pipeline(engine.state, 4, HtmlSource(std::string_view("")), styles, nullptr,
                                      spacer_stories(2, 200, builds));
    ASSERT_TRUE(output.ok());
    const auto metrics = engine.lines_of("jit.metrics");
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_TRUE(metrics[0].starts_with(
        R"({"type":"jit.metrics","doc_id":4,"mode":"off","pdf_version":"1.7","pdf_profile":"none","timing_ms":{"story":)"));
    EXPECT_NE(metrics[0].find(R"("counts":{"pages":2,)"), std::string::npos);
}

TEST(OwnerIds, FirstPageWinsAndFormsAreSearched) {
    using namespace core::cmd;
    OwnerPages owners;
    // The empty id and the key that merely begins like the owner key must both be left out of the
    // map.
    core::CommandList page3 = {core::DrawCommand(Meta{"qw.owner.id", "a"}), core::DrawCommand(Meta{"qw.owner.id", ""}),
                               core::DrawCommand(Meta{"qw.owner.idx", "z"})};
    DefineForm form;
    form.commands.push_back(core::DrawCommand(Meta{"qw.owner.id", "b"}));
    page3.push_back(core::DrawCommand(std::move(form)));
    assign_owner_ids(page3, 3, owners);
    // The owner "a" was already found on page 3, so meeting it again on page 5 leaves the entry as
    // it is. "b" is found although its marker sits inside a form definition.
    assign_owner_ids({core::DrawCommand(Meta{"qw.owner.id", "a"})}, 5, owners);
    EXPECT_EQ(owners, (OwnerPages{{"a", 3}, {"b", 3}}));
}

TEST(LayoutSignature, SeesEveryCommandAndWherePagesBreak) {
    // The lazy strategy stops when two passes sign alike, so a change anywhere must change the signature,
    // including the same commands cut into pages at another place.
    auto meta = [](const char* value) { return core::DrawCommand(core::cmd::Meta{"k", value}); };
    auto document = [&](std::vector<std::vector<const char*>> pages) {
        core::Document d;
        d.page_size = core::Size{pts(200), pts(300)};
        for (const auto& values : pages) {
            core::Page page;
            for (const char* v : values) page.commands.push_back(meta(v));
            d.pages.push_back(std::move(page));
        }
        return d;
    };
    // The variants each change one thing: the place of the page break with the commands in the
    // same order, one command's value, an extra empty page, and the page width. A hash over the
    // joined commands alone would miss all but the second.
    const std::uint64_t base = layout_signature(document({{"a", "b"}, {"c"}}));
    EXPECT_EQ(layout_signature(document({{"a", "b"}, {"c"}})), base);
    EXPECT_NE(layout_signature(document({{"a"}, {"b", "c"}})), base);
    EXPECT_NE(layout_signature(document({{"a", "b"}, {"d"}})), base);
    EXPECT_NE(layout_signature(document({{"a", "b"}, {"c"}, {}})), base);
    core::Document resized = document({{"a", "b"}, {"c"}});
    resized.page_size.width = pts(201);
    EXPECT_NE(layout_signature(resized), base);
}

TEST(RenderHelpers, CollapseWhitespaceAndOverlay) {
    // U+3000, the ideographic space, counts as whitespace along with the ASCII ones. Runs inside
    // the text become one space and those at the ends disappear.
    EXPECT_EQ(core::collapse_whitespace(" \n one\ttwo \u3000 "), "one two");
    EXPECT_EQ(core::collapse_whitespace(" \n\t "), "");
    std::vector<core::Page> pages(3);
    std::vector<core::Page> overlay(2);
    overlay[0].commands.push_back(core::DrawCommand(core::cmd::SaveState{}));
    // Two overlay pages for three document pages do not match, so nothing is appended, not even to
    // the pages that have a counterpart. Once the sizes agree, page 0 receives its command.
    append_overlay_commands(pages, overlay);
    EXPECT_TRUE(pages[0].commands.empty());
    overlay.resize(3);
    append_overlay_commands(pages, overlay);
    EXPECT_EQ(pages[0].commands.size(), 1u);
}

}  // namespace
}  // namespace quirewell::engine

namespace quirewell::engine {
namespace {

// Binary mode keeps the bytes as they are, so the result can be compared with a PDF held in
// memory. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts direct children only, so files inside a subdirectory do not add to the number.
std::size_t entries_in(const fs::path& dir) {
    return std::size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

struct TempDir {
    fs::path path;
    TempDir() {
        // std::rand is not seeded here and may repeat its sequence in each process, so the process
        // id tells parallel runs apart while the random part separates directories within one run.
        path = fs::temp_directory_path() / ("qw_render_file_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(std::rand()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Starts from an ordinary builder to keep its canvas background callback, then replaces the build
// step with one that counts the call and returns an error.
StoryBuilder failing_stories(std::shared_ptr<int> builds) {
    StoryBuilder b = spacer_stories(0, 0, builds);
    b.build = [builds](const EngineState&, const StoryRequest&)
        -> core::Result<std::vector<flowable::FlowablePtr>, EngineError> {
        ++*builds;
        return EngineError::invalid_configuration("story failed");
    };
    return b;
}

TEST(RenderPdfToFile, WritesAndReplacesOnlyOnSuccess) {
    TempDir dir;
    EngineState state;
    size_state(state);
    const fs::path target = dir.path / "out.pdf";
    auto builds = std::make_shared<int>(0);
    auto written = render_pdf_to_file(state, "", "", target.string(), StreamDigest::Yes, spacer_stories(2, 100, builds));
    ASSERT_TRUE(written.ok()) << written.error().text;
    const std::string bytes = read_file(target);
    EXPECT_EQ(written.value().bytes, bytes.size());
    EXPECT_FALSE(written.value().written_sha256);  // a regular file is read back by the caller
    EXPECT_TRUE(bytes.starts_with("%PDF-1.7"));
    // A single entry means that the output file is there and that no temporary file was left
    // beside it.
    EXPECT_EQ(entries_in(dir.path), 1u);

    // The same render to memory gives the same bytes.
    auto document = run_render_pipeline(state, 0, HtmlSource(std::string_view("")),
                                        prepare_styles(state, "", 0).value(),
                                        nullptr, spacer_stories(2, 100, builds));
    ASSERT_TRUE(document.ok());
    std::vector<std::uint8_t> memory;
    ASSERT_TRUE(write_document_pdf(state, document.value().document, memory).ok());
    // Equal bytes require that nothing in the PDF depends on the time, the path or the way it is
    // written, so this also guards the determinism of the output.
    EXPECT_EQ(std::string(memory.begin(), memory.end()), bytes);

    // A failing render leaves the previous file and no temporary file.
    auto failed = render_pdf_to_file(state, "", "", target.string(), StreamDigest::No, failing_stories(builds));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, "story failed");
    // The story fails after the target already exists, so unchanged bytes show that the old file
    // is not truncated or replaced before the render has succeeded.
    EXPECT_EQ(read_file(target), bytes);
    EXPECT_EQ(entries_in(dir.path), 1u);
}

TEST(RenderPdfToFile, MissingDirectoryFailsBeforeRendering) {
    EngineState state;
    auto builds = std::make_shared<int>(0);
    auto failed = render_pdf_to_file(state, "", "", "/nonexistent-qw-dir/out.pdf", StreamDigest::No,
                                     spacer_stories(1, 10, builds));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, EngineError::Kind::Io);
    // The builder was not called, so the target directory is checked before the costly work. That
    // is also why this state needs no page size.
    EXPECT_EQ(*builds, 0);
}

TEST(RenderPdfToFile, DeviceTargetIsWrittenDirectlyAndHashedAsWritten) {
    EngineState state;
    size_state(state);
    auto builds = std::make_shared<int>(0);
    auto written = render_pdf_to_file(state, "", "", "/dev/null", StreamDigest::Yes, spacer_stories(1, 10, builds));
    ASSERT_TRUE(written.ok()) << written.error().text;
    EXPECT_GT(written.value().bytes, 0u);
    // Replacing the target by renaming a temporary file over it would leave a regular file here,
    // so a device has to be written in place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // /dev/null reads back empty; the digest is that of the PDF that went into it.
    auto document = run_render_pipeline(state, 0, HtmlSource(std::string_view("")),
                                        prepare_styles(state, "", 0).value(),
                                        nullptr, spacer_stories(1, 10, builds));
    ASSERT_TRUE(document.ok());
    std::vector<std::uint8_t> memory;
    ASSERT_TRUE(write_document_pdf(state, document.value().document, memory).ok());
    ASSERT_TRUE(written.value().written_sha256);
    EXPECT_EQ(*written.value().written_sha256, sha256_hex(memory));
}

// Renaming over the link's own path would turn the link into a regular file and leave the old
// content behind it. The path therefore has to be resolved first, so that the file in "real" is
// what gets replaced.
TEST(RenderPdfToFile, SymbolicLinkKeepsPointingAtTheReplacedFile) {
    TempDir dir;
    EngineState state;
    size_state(state);
    fs::create_directories(dir.path / "real");
    const fs::path file = dir.path / "real" / "out.pdf";
    const fs::path link = dir.path / "link.pdf";
    {
        // The unnamed stream is closed at the end of this statement, so the old content is on disk
        // before the render starts.
        std::ofstream(file) << "old";
    }
    fs::create_symlink(file, link);
    auto builds = std::make_shared<int>(0);
    auto written = render_pdf_to_file(state, "", "", link.string(), StreamDigest::No, spacer_stories(1, 10, builds));
    ASSERT_TRUE(written.ok()) << written.error().text;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), file);
    EXPECT_TRUE(read_file(file).starts_with("%PDF-"));
    EXPECT_EQ(entries_in(dir.path / "real"), 1u);  // no temporary file left beside it
    EXPECT_EQ(entries_in(dir.path), 2u);
}

// The markers naming a sliced surface's tags in `commands` and the forms they define: (surface markers, tag
// piece markers).
void count_tag_piece_names(const core::CommandList& commands, std::pair<int, int>& counts) {
    // Adds to the caller's pair without resetting it, so counts can be summed over several pages.
    // The recursion into form bodies is needed because a drawing shared between slices is defined
    // in a form, and forms can be nested.
    for (const core::DrawCommand& c : commands) {
        if (const auto* meta = c.get_if<core::cmd::Meta>()) {
            if (meta->key == core::kSlicedSurfaceMarker) ++counts.first;
            if (meta->key == core::kTagPieceMarker) ++counts.second;
        } else if (const auto* form = c.get_if<core::cmd::DefineForm>()) {
            count_tag_piece_names(form->body(), counts);
        }
    }
}

// A table row three pages tall is sliced; the copies of its tags drawn around each slice's lines are named (and
// the shared drawing marked) only where something reads the names: tagged output and the traces' documents.
TEST(RenderPipeline, SlicedSurfaceTagsAreNamedOnlyForTheirReaders) {
    std::string html = "<table><tr><td>";
    for (int i = 0; i < 60; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>";
    html += "</td></tr></table>";
    struct Case {
        const char* label;
        pdf::PdfProfile profile;
        bool traced;  // rendered as the traces render (render_document_pages)
        bool named;
    };
    const Case cases[] = {{"untagged", pdf::PdfProfile::None, false, false},
                          {"tagged", pdf::PdfProfile::Tagged, false, true},
                          {"untagged, traced", pdf::PdfProfile::None, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineState state;
        size_state(state);
        state.pdf.pdf_profile = c.profile;
        const PreparedStyles styles = prepare_styles(state, "", 0).value();
        // The traced route takes the CSS text and gets no prepared styles, while the other is
        // handed the ones made above. Both return the same result type, so the checks below serve
        // either route.
        auto rendered = c.traced ? render_document_pages(state, html, "")
                                 : run_single_document_pipeline(state, html, styles);
        ASSERT_TRUE(rendered.ok());
        // Slicing happens only when the row is taller than a frame, so the page count is checked
        // first; without it the untagged case could pass with nothing sliced.
        ASSERT_GE(rendered.value().pages.size(), 3u);
        std::pair<int, int> counts{0, 0};
        for (const core::Page& page : rendered.value().pages) count_tag_piece_names(core::page_commands(page), counts);
        if (c.named) {
            EXPECT_GE(counts.first, 1);
            EXPECT_GE(counts.second, 60);  // at least one per paragraph
        } else {
            EXPECT_EQ(counts, std::make_pair(0, 0));
        }
    }
}

}  // namespace
}  // namespace quirewell::engine
