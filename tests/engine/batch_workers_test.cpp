/*
 * Whole documents are rendered by parallel workers that send their results through a channel, and
 * the outcome of the plain worker body is compared with that of the plan-and-replay body. The
 * run_workers helper links the pieces: it prepares the styles once, gives every task its own
 * sender, and collects the messages by document index after the map has finished. Failures are
 * expected to arrive as a document's result, and a closed channel to be tolerated. The remaining
 * tests cover building a document from page lists and naming and writing page images.
 */
#include "engine/batch_workers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/image_pages.h"
#include "font/registry.h"
#include "parallel/parallel.h"
#include "test_points.h"

namespace quirewell::engine {
namespace {

using test_points::pts;

TEST(BatchWorkers, SendWaitCountsAsBlockedOnlyPastOneMillisecond) {
    struct Case {
        std::int64_t ns;
        std::uint64_t blocked;
    };
    // The limit is exclusive: 1,000,000 ns is not blocked and 1,000,001 ns is. A negative wait
    // still counts as a send but adds 0, since converting -5 to the unsigned total would give a
    // huge number.
    const Case cases[] = {{0, 0}, {999'999, 0}, {1'000'000, 0}, {1'000'001, 1}, {2'000'000'000, 1}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        BatchSendStats stats;
        record_send_wait(stats, std::chrono::nanoseconds(c.ns));
        EXPECT_EQ(stats.send_count.load(), 1u);
        EXPECT_EQ(stats.send_blocked.load(), c.blocked);
        EXPECT_EQ(stats.send_wait.load(), c.ns > 0 ? std::uint64_t(c.ns) : 0u);
    }
}

// A small engine with a footer on every page, so the replayed pages carry an overlay layer.
void set_up_engine(EngineState& state, JitMode mode) {
    // With 20 pt margins on all sides this leaves a content area of 160 by 260 pt, small enough
    // for the longer test documents to need several pages.
    state.page_size = PageSize{pts(200), pts(300)};
    state.margins = PageMargins{pts(20), pts(20), pts(20), pts(20)};
    state.font_registry = std::make_shared<const font::FontRegistry>();
    state.jit_mode = mode;
    TextDecoration footer;
    footer.x = pts(20);
    footer.y = pts(10);
    footer.font_size = pts(8);
    footer.font_family = "Helvetica";
    footer.each_text = "page {page} of {pages}";
    state.footer_text = footer;
}

std::vector<std::string> batch_html() {
    std::vector<std::string> html;
    // Document d gets 12 * (d + 1) lines, from 12 up to 60, so the workers have unequal amounts of
    // work and may finish out of order.
    for (int d = 0; d < 5; ++d) {
        std::string text = "<h1>Document " + std::to_string(d) + "</h1>";
        for (int line = 0; line < 12 * (d + 1); ++line) text += "<p>line " + std::to_string(line) + "</p>";
        html.push_back(std::move(text));
    }
    html.push_back(std::string(5000, '<'));  // still a document: text, no failure
    return html;
}

// Runs `body` for every document on the parallel map, through a bounded channel of capacity 1 that the calling
// thread drains afterwards; the documents by index.
template <typename Body>
std::map<std::uint32_t, core::Result<core::Document, EngineError>> run_workers(const EngineState& engine,
                                                                               const std::vector<std::string>& html,
                                                                               Body body, BatchSendStats& stats) {
    // The styles are prepared once and shared by pointer with every worker, so they have to live
    // until the map returns.
    const PreparedStyles styles = prepare_styles(engine, "", std::nullopt).value();
    // There is room for one message per document because receiving starts only after the map has
    // returned; with less room a worker could wait on a full channel that nobody is draining.
    auto [sender, receiver] = parallel::bounded_channel<BatchWorkerMessage>(html.size());
    {
        // The sender is moved into this block so that it is destroyed at the closing brace, after
        // the copies made by the tasks. Only when no sender is left can the receiving loop below
        // come to its end.
        parallel::Sender<BatchWorkerMessage> sending = std::move(sender);
        BatchWorkerContext context{&engine, &styles, &sending, &stats};
        parallel::parallel_chunk_map(html, [&](std::size_t i, const std::string& text) {
            // Each task sends through its own copy, and its context is copied too so that the
            // pointer can be changed without touching the other tasks. Engine, styles and
            // statistics remain shared.
            parallel::Sender<BatchWorkerMessage> own(sending);
            BatchWorkerContext mine = context;
            mine.sender = &own;
            body(mine, std::uint32_t(i), text);
            // The document has already gone through the channel, so the value returned to the map
            // is not used.
            return 0;
        });
    }
    // Messages arrive in whatever order the workers finish; keying them by index lets two runs be
    // compared document by document.
    std::map<std::uint32_t, core::Result<core::Document, EngineError>> out;
    while (auto message = receiver.recv()) out.emplace(message->index, std::move(message->result));
    return out;
}

TEST(BatchWorkers, PlanAndReplayGivesThePlainBodysPages) {
    const std::vector<std::string> html = batch_html();
    for (const JitMode mode : {JitMode::Plan, JitMode::Replay}) {
        SCOPED_TRACE(int(mode));
        EngineState engine;
        set_up_engine(engine, mode);
        // Separate counters are needed because the two bodies are expected to record different
        // numbers of sends.
        BatchSendStats plain_stats, replay_stats;
        auto plain = run_workers(engine, html, batch_worker_render, plain_stats);
        auto replay = run_workers(engine, html, batch_worker_plan_and_replay, replay_stats);
        // The sizes are asserted before the at() calls below, which would throw for a document
        // that was not delivered.
        ASSERT_EQ(plain.size(), html.size());
        ASSERT_EQ(replay.size(), html.size());
        for (std::uint32_t i = 0; i < html.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(plain.at(i).ok());
            ASSERT_TRUE(replay.at(i).ok());
            const core::Document& a = plain.at(i).value();
            const core::Document& b = replay.at(i).value();
            EXPECT_GT(a.pages.size(), 0u);
            EXPECT_EQ(a.page_size, b.page_size);
            ASSERT_EQ(a.pages.size(), b.pages.size());
            // Pages are compared through their command lists because the plain and replayed pages
            // may store the footer differently; the page counts were asserted equal, so indexing b
            // by p stays in range.
            for (std::size_t p = 0; p < a.pages.size(); ++p) EXPECT_EQ(core::page_commands(a.pages[p]), core::page_commands(b.pages[p]));
        }
        // Only the plain body times its sends.
        EXPECT_EQ(plain_stats.send_count.load(), html.size());
        EXPECT_EQ(replay_stats.send_count.load(), 0u);
    }
}

TEST(BatchWorkers, MissingPlanAndFailuresTravelAsTheDocumentsResult) {
    // Without a plan mode the plan stage makes no plan: that document's io error, the others unaffected.
    EngineState off;
    set_up_engine(off, JitMode::Off);
    BatchSendStats stats;
    auto replay = run_workers(off, {"<p>a</p>", "<p>b</p>"}, batch_worker_plan_and_replay, stats);
    ASSERT_EQ(replay.size(), 2u);
    for (auto& [index, result] : replay) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(engine_error_display(result.error()), "io error: jit plan missing in PlanAndReplay mode");
    }
    // A page without room for content fails in layout; both bodies send that failure.
    EngineState cramped;
    set_up_engine(cramped, JitMode::Replay);
    // The two 150 pt margins add up to 300 pt, the larger page dimension, so no height remains for
    // the paragraph.
    cramped.margins = PageMargins{pts(150), pts(20), pts(150), pts(20)};
    // The list is deduced as one function pointer type, so both bodies must keep the same
    // signature.
    for (auto body : {batch_worker_render, batch_worker_plan_and_replay}) {
        auto results = run_workers(cramped, {"<p>text</p>"}, body, stats);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results.at(0).ok());
    }
}

TEST(BatchWorkers, ClosedChannelDropsTheMessage) {
    EngineState engine;
    set_up_engine(engine, JitMode::Replay);
    const PreparedStyles styles = prepare_styles(engine, "", std::nullopt).value();
    // Moving the receiver into the short-lived variable below destroys it, which closes the
    // channel before anything is sent.
    auto [sender, receiver] = parallel::bounded_channel<BatchWorkerMessage>(1);
    { auto gone = std::move(receiver); }
    BatchSendStats stats;
    BatchWorkerContext context{&engine, &styles, &sender, &stats};
    // Both calls must return normally: neither may throw or wait for a receiver that no longer
    // exists.
    batch_worker_render(context, 0, "<p>a</p>");
    batch_worker_plan_and_replay(context, 1, "<p>b</p>");
    // The one send comes from the plain body, which records its wait even when the message could
    // not be delivered; the replay body records none.
    EXPECT_EQ(stats.send_count.load(), 1u);
}

TEST(BatchWorkers, DocumentFromPageLists) {
    // Every list becomes a page, the two empty ones included, and the order is kept: the single
    // command is found again on page 1.
    std::vector<core::CommandList> lists(3);
    lists[1].emplace_back(core::cmd::SaveState{});
    const core::Document d = document_from_page_lists(core::Size{pts(10), pts(20)}, std::move(lists));
    EXPECT_EQ(d.page_size, (core::Size{pts(10), pts(20)}));
    ASSERT_EQ(d.pages.size(), 3u);
    EXPECT_EQ(core::page_command_count(d.pages[1]), 1u);
}

TEST(ImagePages, StemsAndFileNames) {
    struct Case {
        std::optional<std::string> stem;
        std::size_t page;
        std::string name;
    };
    // A missing, empty or all-white-space stem, U+00A0 included, becomes "render". Any other stem
    // is kept exactly, with the spaces around " report ", and the page number is written without
    // padding.
    const Case cases[] = {{std::nullopt, 1, "render_page1.png"},
                          {"", 1, "render_page1.png"},
                          {" \t\u00a0 ", 3, "render_page3.png"},
                          {" report ", 2, " report _page2.png"},
                          {"x", 10, "x_page10.png"},
                          {"doc", 123456, "doc_page123456.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_page_file_name(settle_image_stem(c.stem), c.page), c.name);
    }
    // A dpi of 0 stands for the default of 150; other values pass through, as 72 does.
    EXPECT_EQ(effective_image_dpi(0), 150u);
    EXPECT_EQ(effective_image_dpi(72), 72u);
}

TEST(ImagePages, WritesIntoANewDirectoryAndOverwrites) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time apart, and the removal that
    // follows clears anything left under the same name.
    const fs::path root = fs::temp_directory_path() / ("qw_image_pages_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path dir = root / "a" / "b";
    // Each image has a different length, so the file size i + 1 shows that the right bytes went to
    // the right page number.
    const std::vector<std::vector<std::uint8_t>> images = {{1}, {2, 2}, {3, 3, 3}};
    auto first = write_image_pages_to_dir(dir.string(), "s", images);
    ASSERT_TRUE(first.ok()) << engine_error_display(first.error());
    ASSERT_EQ(first.value().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first.value()[i], (dir / ("s_page" + std::to_string(i + 1) + ".png")).string());
        EXPECT_EQ(fs::file_size(first.value()[i]), i + 1);
    }
    // Writing to an existing page replaces its content: appending would make the file 2 bytes
    // long. The other two pages stay in place, and the next step uses s_page2.png as its obstacle.
    auto again = write_image_pages_to_dir(dir.string(), "s", {{9}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(fs::file_size(dir / "s_page1.png"), 1u);
    // A directory that cannot be made (a file is in the way) is the io error and writes nothing.
    auto blocked = write_image_pages_to_dir((dir / "s_page2.png" / "sub").string(), "s", images);
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(engine_error_display(blocked.error()).starts_with("io error: "));
    fs::remove_all(root);
}

}  // namespace
}  // namespace quirewell::engine
