/*
 * Renders batches of small HTML letters through the pipeline and checks that neither the worker
 * count nor spilling changes the bytes of the PDF, and that a failing batch reports the expected
 * error text. The fixture gives each test a directory of its own, and its run() opens a staged
 * file, renders on a chosen number of workers, commits and reads the file back, so that tests only
 * compare results. Slow and failing documents are injected through the switches, which makes later
 * documents wait for their turn on purpose. The tests outside the fixture render nothing and cover
 * duration arithmetic and text, the switch values and the spill record.
 */
#include "engine/render_many.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/logs.h"
#include "font/registry.h"
#include "parallel/parallel.h"
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace fs = std::filesystem;

using test_points::pts;

// Goes through add() instead of setting the fields, so that whole seconds are carried over just as
// in a running sum.
PipelineDuration nanoseconds(std::uint64_t ns) {
    PipelineDuration d;
    d.add(std::chrono::nanoseconds(ns));
    return d;
}

TEST(RenderMany, DurationFormatRoundsHalfUpAndKeepsItsUnit) {
    struct Case {
        std::uint64_t ns;
        const char* text;
    };
    // The unit is chosen from the unrounded value and kept: 999,995 ns is 999.995 µs and prints as
    // 1000.00µs, not 1.00ms. Halves go up, so 1,005 ns gives 1.01µs while 1,004 ns gives 1.00µs,
    // and one nanosecond separates 59.99s from 60.00s.
    const Case cases[] = {
        {1'500'000'000, "1.50s"},        {12'345'678, "12.35ms"},       {999'996'000, "1000.00ms"},
        {250'000, "250.00\u00b5s"},      {0, "0.00ns"},                 {999, "999.00ns"},
        {1'000, "1.00\u00b5s"},          {1'005, "1.01\u00b5s"},        {1'004, "1.00\u00b5s"},
        {999'995, "1000.00\u00b5s"},     {1'000'000, "1.00ms"},         {59'994'999'999, "59.99s"},
        {59'995'000'000, "60.00s"},      {1'000'000'000, "1.00s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        EXPECT_EQ(format_pipeline_duration(nanoseconds(c.ns)), c.text);
    }
}

TEST(RenderMany, DurationSumsCarryIntoSeconds) {
    PipelineDuration d;
    // The sums are 0.6 s, then 1.2 s, which carries to 1 s and 200,000,000 ns, then 1 s and
    // 800,000,000 ns.
    for (int i = 0; i < 3; ++i) d.add(std::chrono::nanoseconds(600'000'000));
    EXPECT_EQ(d.seconds, 1u);
    EXPECT_EQ(d.nanos, 800'000'000u);
    d.add(std::chrono::nanoseconds(-5));  // a clock that went back adds nothing
    EXPECT_EQ(d.nanos, 800'000'000u);
    EXPECT_DOUBLE_EQ(d.milliseconds(), 1800.0);
    PipelineStats stats;
    stats.recv_wait = d;
    stats.write_time = nanoseconds(250'000);
    // Each figure picks its own unit, so seconds and microseconds can stand in one line. The
    // newline belongs to the text.
    EXPECT_EQ(pipeline_timing_line(stats), "[quirewell] parallel pipeline: recv_wait=1.80s write_time=250.00\u00b5s\n");
}

TEST(RenderMany, SwitchesFromTheEnvironmentsValues) {
    struct Case {
        const char* timing;
        const char* spill;
        const char* dir;
        bool timing_on;
        bool spilling;
    };
    // Timing accepts exactly "1", neither "true" nor "1 " with a trailing space. Spilling accepts
    // "1" or "true" in any letter case, also untrimmed. A directory turns spilling on even beside
    // a spill value of "0", but one that is the lone byte 0xFF, which is not valid UTF-8, does
    // not.
    const Case cases[] = {
        {"1", nullptr, nullptr, true, false},    {"true", nullptr, nullptr, false, false},
        {"1 ", "1", nullptr, false, true},       {"", "TRUE", nullptr, false, true},
        {nullptr, "tRuE", nullptr, false, true}, {nullptr, "yes", nullptr, false, false},
        {nullptr, "0", nullptr, false, false},   {nullptr, " 1", nullptr, false, false},
        {nullptr, "0", "/tmp/x", false, true},   {nullptr, nullptr, "", false, true},
        {nullptr, nullptr, "\xff", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spill ? c.spill : "-") + "/" + (c.dir ? c.dir : "-"));
        const RenderManySwitches s = render_many_switches_from_values(c.timing, c.spill, c.dir);
        EXPECT_EQ(s.timing, c.timing_on);
        EXPECT_EQ(s.spilling(), c.spilling);
    }
}

void set_up_many_engine(EngineState& state, JitMode mode) {
    state.page_size = PageSize{pts(200), pts(300)};
    state.margins = PageMargins{pts(20), pts(20), pts(20), pts(20)};
    state.font_registry = std::make_shared<const font::FontRegistry>();
    state.jit_mode = mode;
    // A fixed timestamp keeps the clock out of the PDF; without it, runs could not be compared
    // byte for byte.
    state.pdf.document_timestamp = std::string("2026-01-02T03:04:05Z");
}

std::vector<std::string> letters(int count) {
    std::vector<std::string> html;
    for (int d = 0; d < count; ++d) {
        std::string text = "<h1>Letter " + std::to_string(d) + "</h1>";
        // Lengths cycle through 3, 12, 21 and 30 paragraphs (document 5 has 3 + 9 * 1 = 12), so
        // neighbouring documents take unequal work and may finish out of order.
        for (int line = 0; line < 3 + 9 * (d % 4); ++line) text += "<p>line " + std::to_string(line) + "</p>";
        html.push_back(std::move(text));
    }
    return html;
}

class RenderManyRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running at the same time out of
        // each other's files.
        dir_ = fs::temp_directory_path() / ("qw_render_many_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same id would otherwise mix its files
        // with this run's.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        set_render_many_test_settings({});
        fs::remove_all(dir_);
    }

    // The batch on `workers` workers into a file; its bytes, or the error's display text.
    struct Run {
        std::string bytes;
        // Empty on success. When it is set, bytes is empty and outcome is default-constructed, so
        // check it before reading the others.
        std::string error;
        RenderManyOutcome outcome;
    };
    Run run(const EngineState& engine, const std::vector<std::string>& html, std::size_t workers,
            RenderManySwitches switches = {}) {
        const std::string path = (dir_ / "out.pdf").string();
        Run result;
        auto out = StagedBatchWriter::open(path);
        EXPECT_TRUE(out.ok());
        auto done = parallel::with_worker_count(workers, [&] {
            return render_many_pipeline(engine, html, "", out.value(), RenderManyOptions{switches, false});
        });
        if (!done.ok()) {
            result.error = engine_error_display(done.error());
            return result;
        }
        result.outcome = std::move(done.value());
        // The outcome holds the staged file, so it is moved out first and committed through it.
        // The commit must come before the read below; 0 means success.
        EXPECT_EQ(result.outcome.staged->file.commit(), 0);
        std::ifstream in(path, std::ios::binary);
        result.bytes.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(result.bytes.size(), result.outcome.bytes);
        return result;
    }

    fs::path dir_;
};

TEST_F(RenderManyRun, SameBytesAndFiguresForAnyWorkerCount) {
    EngineState engine;
    set_up_many_engine(engine, JitMode::Off);
    // Twenty-one documents exceed the buffers of 8 and 12 but fit in the one of 32, so the loop
    // covers both situations.
    const std::vector<std::string> html = letters(21);
    const Run one = run(engine, html, 1);
    ASSERT_EQ(one.error, "");
    for (const std::size_t workers : {std::size_t(2), std::size_t(3), std::size_t(8)}) {
        SCOPED_TRACE(workers);
        const Run many = run(engine, html, workers);
        ASSERT_EQ(many.error, "");
        EXPECT_EQ(many.bytes, one.bytes);
        ASSERT_TRUE(many.outcome.stats);
        const PipelineStats& stats = *many.outcome.stats;
        EXPECT_EQ(stats.docs, 21u);
        EXPECT_EQ(stats.send_count, 21u);
        EXPECT_EQ(stats.buffer_cap, 4 * workers);
        // How many documents wait at once depends on thread timing, so only its bounds can be
        // checked.
        EXPECT_GE(stats.pending_max, 1u);
        EXPECT_LE(stats.pending_max, stats.buffer_cap);
        EXPECT_EQ(stats.bytes, many.bytes.size());
    }
    // One document: sent once, pending at most once.
    const Run single = run(engine, {html.front()}, 8);
    ASSERT_TRUE(single.outcome.stats);
    EXPECT_EQ(single.outcome.stats->send_count, 1u);
    EXPECT_EQ(single.outcome.stats->pending_max, 1u);
    // 4 * 8 workers: the buffer follows the requested worker count even when there is a single
    // document.
    EXPECT_EQ(single.outcome.stats->buffer_cap, 32u);
}

TEST_F(RenderManyRun, TheLowestFailingDocumentDecidesWhateverArrivesFirst) {
    EngineState engine;
    set_up_many_engine(engine, JitMode::Off);
    const std::vector<std::string> html = letters(30);
    for (const JitMode mode : {JitMode::Off, JitMode::Replay}) {
        engine.jit_mode = mode;
        for (const std::size_t workers : {std::size_t(1), std::size_t(2), std::size_t(8)}) {
            SCOPED_TRACE(std::to_string(int(mode)) + "/" + std::to_string(workers));
            // Document 3 sleeps while 7 fails: the failure arrives first and waits for its turn.
            RenderManySwitches switches;
            // In order: the slow document, its delay and the failing document.
            switches.test = {3, std::chrono::milliseconds(150), 7};
            EXPECT_EQ(run(engine, html, workers, switches).error, "io error: test failure of document 7");
        }
    }
    EXPECT_EQ(run(engine, {}, 2).error, "no documents provided to merge");
    EngineState cramped;
    set_up_many_engine(cramped, JitMode::Off);
    cramped.margins = PageMargins{pts(150), pts(20), pts(150), pts(20)};
    // The two margins of 150 add up to 300, as much as the longer page side, which leaves no room
    // for content. Only the start of the message is compared.
    EXPECT_EQ(run(cramped, letters(3), 2).error.rfind("flowable cannot fit on any page: ", 0), 0u);
}

TEST_F(RenderManyRun, ASlowDocumentHoldsTheOthersAtTheWindow) {
    EngineState engine;
    set_up_many_engine(engine, JitMode::Off);
    RenderManySwitches switches;
    switches.test.slow_document = 0;
    switches.test.slow_delay = std::chrono::milliseconds(300);
    const Run slow = run(engine, letters(40), 2, switches);
    ASSERT_TRUE(slow.outcome.stats);
    // The buffer is 4 * 2 = 8. While one worker sleeps in document 0, the other has 300 ms to
    // finish documents 1 to 7, and none of them can be written before 0.
    EXPECT_EQ(slow.outcome.stats->pending_max, 8u);  // documents 0 to 7: the window, full, and no more
}

TEST_F(RenderManyRun, ReplayParksWaitingDocumentsInSpillFiles) {
    EngineState engine;
    set_up_many_engine(engine, JitMode::Replay);
    const std::vector<std::string> html = letters(40);
    const Run plain = run(engine, html, 4);
    ASSERT_EQ(plain.error, "");
    EXPECT_FALSE(plain.outcome.stats);  // replay mode keeps no statistics
    RenderManySwitches switches;
    // Naming a directory is enough to turn spilling on.
    switches.spill_dir = (dir_ / "spill").string();
    switches.test.slow_document = 0;
    // The delay makes finished documents pile up behind document 0; without it they might be
    // written straight away and the spill counts below could stay at zero.
    switches.test.slow_delay = std::chrono::milliseconds(400);
    const Run spilled = run(engine, html, 4, switches);
    ASSERT_EQ(spilled.error, "");
    EXPECT_EQ(spilled.bytes, plain.bytes);
    EXPECT_GT(spilled.outcome.spill_files, 0u);
    EXPECT_GT(spilled.outcome.spill_bytes, 0u);
    EXPECT_TRUE(fs::is_empty(dir_ / "spill"));  // the run's own directory is gone
    // A failing run leaves nothing behind either.
    switches.test.failing_document = 30;
    EXPECT_EQ(run(engine, html, 4, switches).error, "io error: test failure of document 30");
    EXPECT_TRUE(fs::is_empty(dir_ / "spill"));
    // A spill directory that cannot be made fails before any document is rendered.
    std::ofstream(dir_ / "file") << "x";
    // A directory cannot be created beneath a regular file, whatever the permissions of the
    // process.
    switches.spill_dir = (dir_ / "file" / "below").string();
    EXPECT_EQ(run(engine, html, 4, switches).error.rfind("io error: ", 0), 0u);
}

TEST_F(RenderManyRun, BatchRecordsInOrder) {
    EngineState engine;
    set_up_many_engine(engine, JitMode::Off);
    const fs::path perf = dir_ / "perf.log";
    engine.perf_log = open_perf_log(perf.string()).value();
    ASSERT_EQ(run(engine, letters(5), 2).error, "");
    // A failing run writes no records.
    RenderManySwitches failing;
    failing.test.failing_document = 1;
    EXPECT_NE(run(engine, letters(5), 2, failing).error, "");
    // The log is read back while still open, so buffered records must reach the file first.
    engine.perf_log->flush();
    std::ifstream in(perf);
    std::vector<std::string> batch;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"name\":\"batch") != std::string::npos) batch.push_back(line);
    }
    // Four spans and one record of counts, all from the first run. Both runs share this log, so
    // records from the failing one would raise the number.
    ASSERT_EQ(batch.size(), 5u);
    const char* names[] = {"batch.recv_wait", "batch.send_wait", "batch.write_time", "batch.total"};
    for (int i = 0; i < 4; ++i) {
        // Compared only up to the measured milliseconds, which differ from run to run.
        EXPECT_EQ(batch[i].rfind(std::string("{\"type\":\"perf.span\",\"name\":\"") + names[i] +
                                     "\",\"doc_id\":null,\"unit\":\"ms\",\"ms\":",
                                 0),
                  0u)
            << batch[i];
    }
    EXPECT_NE(batch[4].find("\"counts\":{\"bytes\":"), std::string::npos) << batch[4];
    // The buffer is 4 * 2 workers = 8. The text stops before the value of send_blocked, which
    // depends on timing.
    EXPECT_NE(batch[4].find(",\"docs\":5,\"buffer_cap\":8,\"send_count\":5,\"send_blocked\":"), std::string::npos)
        << batch[4];
}

TEST(RenderMany, SpillRecordText) {
    // The whole text is compared, so the field order and the lack of a final newline are part of
    // the format.
    EXPECT_EQ(spill_record(3, 4096), "{\"type\":\"jit.spill\",\"files\":3,\"bytes\":4096}");
}

}  // namespace
}  // namespace quirewell::engine
