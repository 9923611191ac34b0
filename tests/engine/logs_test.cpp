/*
 * Tests the two logs an engine can write: a performance log of spans and counts, and a debug log
 * of lines and counters. The performance log writes a record per call and keeps totals, which it
 * ranks into a separate hot log when its last owner lets go; the debug log collects counters until
 * a summary takes them. Many tests therefore write inside a block, let the log close at its end
 * and then read the files back. Others cover logs that failed under their lock, the sink
 * interface, environment switches and concurrent writers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "core/result.h"
#include "engine/engine_state.h"
#include "engine/logs.h"

namespace quirewell::engine {

// Holds a log's lock while an internal fault unwinds, as a fault inside a locked update would.
struct LogTestAccess {
    template <typename Log>
    static void fault_while_locked(Log& log) {
        try {
            // The lock is given the failed flag along with the mutex. Leaving its scope by an
            // exception marks the log as failed, after which the tests expect writes to be
            // ignored.
            LogLock lock(log.mutex_, log.failed_);
            throw core::InternalFault("fault while a log is locked");
        } catch (const core::InternalFault&) {
        }
    }
    // Uses find rather than operator[], so that asking for a name does not add it to the totals.
    // It takes no lock, so no other thread may be writing.
    static std::uint64_t span_count(PerfLog& log, const std::string& name) {
        auto found = log.span_totals_.find(name);
        return found == log.span_totals_.end() ? 0 : found->second.count;
    }
    static std::size_t total_entries(PerfLog& log) { return log.span_totals_.size() + log.count_totals_.size(); }
};

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Line breaks are dropped and an empty text gives no lines; a last line without a break is still
// counted.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qw_logs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The caller gets the shared pointer and thereby decides when the log closes: the hot summary
    // is written when the last pointer is released.
    std::shared_ptr<PerfLog> perf(const std::string& name) {
        auto log = open_perf_log((dir_ / name).string());
        EXPECT_TRUE(log.ok());
        return log.ok() ? log.value() : nullptr;
    }
    std::shared_ptr<DebugLog> debug(const std::string& name) {
        auto log = DebugLog::create((dir_ / name).string());
        EXPECT_TRUE(log.ok());
        return log.ok() ? log.value() : nullptr;
    }
    fs::path dir_;
};

// Spans add up by name across all document ids: layout gives 1 + 2 + 3 = 6 over 3 calls, an
// average of 2. Counts add up under record name, dot and key, so doc.pages is 3 + 4 = 7.
TEST_F(LogsTest, PerfRecordsAndHotSummary) {
    {
        auto log = perf("run.perf.log");
        log->write_span("layout", std::nullopt, 1.0);
        log->write_span("layout", 0, 2.0);
        log->write_span("layout", 7, 3.0);
        log->write_span("css \"x\"", std::nullopt, 1.23456);
        log->write_counts("doc", 1, {{"pages", 3}, {"rows", 0}});
        log->write_counts("doc", std::nullopt, {{"pages", 4}});
        // The record repeats both n values as given, while the total for big.n stops at the
        // maximum instead of wrapping to 4.
        log->write_counts("big", std::nullopt, {{"n", kMax}, {"n", 5}});
        // An empty list still makes a line in the log, but nothing in the hot summary.
        log->write_counts("empty", std::nullopt, {});
    }
    const auto lines = lines_of(read(dir_ / "run.perf.log"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], R"({"type":"perf.span","name":"layout","doc_id":null,"unit":"ms","ms":1.000})");
    EXPECT_EQ(lines[2], R"({"type":"perf.span","name":"layout","doc_id":7,"unit":"ms","ms":3.000})");
    EXPECT_EQ(lines[3], R"({"type":"perf.span","name":"css \"x\"","doc_id":null,"unit":"ms","ms":1.235})");
    EXPECT_EQ(lines[4], R"({"type":"perf.counts","name":"doc","doc_id":1,"counts":{"pages":3,"rows":0}})");
    EXPECT_EQ(lines[6], R"({"type":"perf.counts","name":"big","doc_id":null,"counts":{"n":18446744073709551615,"n":5}})");
    EXPECT_EQ(lines[7], R"({"type":"perf.counts","name":"empty","doc_id":null,"counts":{}})");

    const auto hot = lines_of(read(dir_ / "run_hot.log"));
    // Two spans come first, then three counts; each kind is sorted from the largest down and has
    // its own ranks from 1.
    ASSERT_EQ(hot.size(), 5u);
    EXPECT_EQ(hot[0],
              R"({"type":"perf.hot.span","rank":1,"name":"layout","unit":"ms","agg":"sum","ms":6.000,"count":3,"avg_ms":2.000})");
    EXPECT_EQ(hot[1],
              R"({"type":"perf.hot.span","rank":2,"name":"css \"x\"","unit":"ms","agg":"sum","ms":1.235,"count":1,"avg_ms":1.235})");
    EXPECT_EQ(hot[2], R"({"type":"perf.hot.count","rank":1,"name":"big.n","value":18446744073709551615})");
    EXPECT_EQ(hot[3], R"({"type":"perf.hot.count","rank":2,"name":"doc.pages","value":7})");
    EXPECT_EQ(hot[4], R"({"type":"perf.hot.count","rank":3,"name":"doc.rows","value":0})");
}

TEST_F(LogsTest, MillisecondsHaveThreeCorrectlyRoundedDecimals) {
    struct Case {
        double ms;
        std::string_view text;
    };
    const Case cases[] = {
        {1.23456, "1.235"},        {2.0, "2.000"},   {0.0, "0.000"},  {-0.0004, "-0.000"},
        {0.0625, "0.062"},  // exactly halfway in binary: ties go to even, as printf and Python do
        {0.1875, "0.188"},
        {1.0005, "1.000"},  // slightly below the tie in binary (1000 * x rounds up to 1000.5 in floating point)
        {2.0005, "2.001"},  // slightly above it
        {1e21, "1000000000000000000000.000"},  // never an exponent
        {std::nan(""), "null"},    {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    {
        auto log = perf("ms.log");
        for (const Case& c : cases) log->write_span("s", std::nullopt, c.ms);
    }
    const auto lines = lines_of(read(dir_ / "ms.log"));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(lines[i], R"({"type":"perf.span","name":"s","doc_id":null,"unit":"ms","ms":)" +
                                std::string(cases[i].text) + "}");
    }
    // The largest finite value is written whole: 309 integer digits.
    {
        auto log = perf("big.log");
        log->write_span("s", std::nullopt, std::numeric_limits<double>::max());
    }
    const auto big_line = lines_of(read(dir_ / "big.log")).at(0);
    EXPECT_NE(big_line.find(R"("ms":17976931348623157)"), std::string::npos);
    EXPECT_EQ(big_line.substr(big_line.size() - 5), ".000}");
}

// NaN compares false with every number, so sorting on the sums alone would have no valid order.
// The finite sums go first, 5 before -5, and the two NaN sums after them.
TEST_F(LogsTest, NonFiniteSpanSumsRankLastAndWriteNull) {
    {
        auto log = perf("nan.log");
        log->write_span("nan", std::nullopt, std::nan(""));
        log->write_span("mixed", std::nullopt, std::numeric_limits<double>::infinity());
        log->write_span("mixed", std::nullopt, -std::numeric_limits<double>::infinity());  // sum is NaN
        log->write_span("small", std::nullopt, -5.0);
        log->write_span("big", std::nullopt, 5.0);
    }
    const auto hot = lines_of(read(dir_ / "nan_hot.log"));
    ASSERT_EQ(hot.size(), 4u);
    EXPECT_EQ(hot[0], R"({"type":"perf.hot.span","rank":1,"name":"big","unit":"ms","agg":"sum","ms":5.000,"count":1,"avg_ms":5.000})");
    EXPECT_EQ(hot[1], R"({"type":"perf.hot.span","rank":2,"name":"small","unit":"ms","agg":"sum","ms":-5.000,"count":1,"avg_ms":-5.000})");
    // Which of the two NaN sums comes first is left open; only the null is checked.
    for (int i : {2, 3}) EXPECT_NE(hot[i].find(R"("ms":null,"count":)"), std::string::npos) << hot[i];
}

TEST_F(LogsTest, HotSummaryKeepsTheLargestHundredOfEachKind) {
    {
        auto log = perf("p.log");
        // Span i has the value i and count i the value 1000 - i, so the two rankings run opposite
        // ways: rank 1 is s149 and c.0, rank 100 is s50 with 50 and c.99 with 901.
        for (int i = 0; i < 150; ++i) {
            log->write_span("s" + std::to_string(i), std::nullopt, i);
            log->write_counts("c", std::nullopt, {{std::to_string(i), std::uint64_t(1000 - i)}});
        }
    }
    const auto hot = lines_of(read(dir_ / "p_hot.log"));
    ASSERT_EQ(hot.size(), 200u);
    for (int rank = 1; rank <= 100; ++rank) {
        SCOPED_TRACE(rank);
        EXPECT_NE(hot[rank - 1].find(R"("rank":)" + std::to_string(rank) + R"(,"name":"s)" + std::to_string(150 - rank) +
                                     "\""),
                  std::string::npos);
        // Counts follow the 100 span lines, so their rank 1 is at index 100. The closing quote in
        // the search text keeps c.1 from matching c.10.
        EXPECT_NE(hot[99 + rank].find(R"("rank":)" + std::to_string(rank) + R"(,"name":"c.)" + std::to_string(rank - 1) +
                                      "\""),
                  std::string::npos);
    }
}

// The file name is cut at its first dot and gets _hot.log: x.y.z becomes x_hot.log, and .hidden,
// with nothing before the dot, becomes just _hot.log. A path that ends in a slash has no file name
// and takes the default one, in the same directory.
TEST_F(LogsTest, HotLogNames) {
    struct Case {
        std::string_view path, hot;
    };
    const Case cases[] = {
        {"quirewell_perf.log", "quirewell_perf_hot.log"},
        {"out/run.perf.log", "out/run_hot.log"},
        {"out/.hidden", "out/_hot.log"},
        {"plain", "plain_hot.log"},
        {"/abs/dir/x.y.z", "/abs/dir/x_hot.log"},
        {"dir/", "dir/quirewell_perf_hot.log"},
        {"dir/bad\xff.log", "dir/quirewell_perf_hot.log"},  // not UTF-8: named as the default log would be
        {"dir/caf\xc3\xa9.log", "dir/caf\xc3\xa9_hot.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PerfLog::hot_log_path(std::string(c.path)), c.hot);
    }
    perf("quiet.log");  // released at once
    EXPECT_TRUE(fs::exists(dir_ / "quiet_hot.log"));
    EXPECT_EQ(read(dir_ / "quiet_hot.log"), "");  // a log that received nothing leaves an empty hot log
}

TEST_F(LogsTest, HotLogThatCannotBeCreatedIsSkipped) {
    fs::create_directories(dir_ / "dir_hot.log");                      // a directory where the hot log should go
    // Opening a FIFO to write normally waits until someone reads it, which would hang the release
    // and the test with it.
    ASSERT_EQ(::mkfifo((dir_ / "fifo_hot.log").c_str(), 0600), 0);  // a FIFO nobody reads: the release must not wait
    for (std::string name : {"dir", "fifo"}) {
        SCOPED_TRACE(name);
        {
            auto log = perf(name + ".log");
            log->write_span("s", 1, 1.0);
        }
        EXPECT_EQ(lines_of(read(dir_ / (name + ".log"))).size(), 1u);  // the log itself is complete
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "dir_hot.log"));
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo_hot.log"));
}

TEST_F(LogsTest, FailedPerfLogChangesNothingButStillWritesItsHotSummary) {
    {
        auto log = perf("f.log");
        log->write_span("before", 0, 2.0);
        log->write_counts("doc", 0, {{"pages", 3}});
        // Puts the two valid records in the file before the fault, so a third line there could
        // only come from a write that should have been ignored.
        log->flush();
        LogTestAccess::fault_while_locked(*log);
        // One new name and one known name, since adding an entry and updating one must both be
        // refused after the fault.
        log->write_span("after", 0, 9.0);
        log->write_span("before", 0, 9.0);
        log->write_counts("doc", 0, {{"pages", 4}, {"rows", 1}});
        log->flush();
        EXPECT_EQ(LogTestAccess::span_count(*log, "before"), 1u);
        // The two entries are the span before and the count doc.pages; after and doc.rows were not
        // added.
        EXPECT_EQ(LogTestAccess::total_entries(*log), 2u);
    }
    EXPECT_EQ(lines_of(read(dir_ / "f.log")).size(), 2u);
    // Closing a failed log still writes the totals as they stood at the fault: 2.000 and 3, not 11
    // and 7.
    const auto hot = lines_of(read(dir_ / "f_hot.log"));
    ASSERT_EQ(hot.size(), 2u);
    EXPECT_NE(hot[0].find(R"("name":"before","unit":"ms","agg":"sum","ms":2.000,"count":1)"), std::string::npos);
    EXPECT_EQ(hot[1], R"({"type":"perf.hot.count","rank":1,"name":"doc.pages","value":3})");
}

TEST_F(LogsTest, DebugSummaryTakesCountersInKeyOrder) {
    auto log = debug("d.log");
    // The summary sorts keys by byte value, not by insertion: B is 0x42 and comes before a at
    // 0x61, and a comes before the longer ab.
    log->add_count("b", 1);
    log->add_count("ab", 2);
    log->add_count("a", kMax);
    log->add_count("a", 1);
    log->add_count("\xc3\xa9", 1);  // non-ASCII bytes sort after every ASCII key
    log->add_count("B", 0);         // adding 0 creates the counter
    log->write_summary("render_to_buffer");
    // The summary before took all the counters, so this one is empty. The line break and the
    // quotes get short escapes, while the control byte 0x01 is written as a four-digit Unicode
    // escape.
    log->write_summary("render\n\"x\"\x01");
    log->add_count("later", 4);
    log->add_count("later", 5);
    log->write_summary("render_many_to_buffer");
    const auto lines = lines_of(read(dir_ / "d.log"));  // write_summary flushes
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"type\":\"debug.summary\",\"context\":\"render_to_buffer\",\"counts\":{\"B\":0,\"a\":"
                        "18446744073709551615,\"ab\":2,\"b\":1,\"\xc3\xa9\":1}}");
    EXPECT_EQ(lines[1], R"({"type":"debug.summary","context":"render\n\"x\"\u0001","counts":{}})");
    EXPECT_EQ(lines[2], R"({"type":"debug.summary","context":"render_many_to_buffer","counts":{"later":9}})");
}

TEST_F(LogsTest, FailedDebugLogChangesNothing) {
    auto log = debug("f.log");
    log->write_line(R"({"type":"jit.a"})");
    log->add_count("n", 1);
    LogTestAccess::fault_while_locked(*log);
    log->write_line(R"({"type":"jit.b"})");
    log->add_count("n", 1);
    // The counter n held 1 before the fault, but a failed log no longer hands its counts out.
    EXPECT_TRUE(log->take_counts().empty());
    log->write_summary("render_to_buffer");
    log->flush();
    log.reset();
    EXPECT_EQ(read(dir_ / "f.log"), "{\"type\":\"jit.a\"}\n");
}

TEST_F(LogsTest, RenderEntryEndFlushesBothLogs) {
    EngineOptions options;
    options.debug_log_path = (dir_ / "d.log").string();
    options.perf_log_path = (dir_ / "p.log").string();
    options.perf_log_enabled = true;
    auto state = build_engine(options);
    ASSERT_TRUE(state.ok());
    state.value()->debug_log->add_count("css.rules", 2);
    state.value()->perf_log->write_span("story", 0, 1.5);
    EXPECT_EQ(read(dir_ / "p.log"), "");  // still in the buffer
    // One call both writes the debug summary and flushes the performance log, so both files can be
    // read while the logs are still open.
    write_debug_summary(*state.value(), "render_to_buffer");
    EXPECT_EQ(read(dir_ / "d.log"), "{\"type\":\"debug.summary\",\"context\":\"render_to_buffer\",\"counts\":{\"css.rules\":2}}\n");
    EXPECT_EQ(read(dir_ / "p.log"), "{\"type\":\"perf.span\",\"name\":\"story\",\"doc_id\":0,\"unit\":\"ms\",\"ms\":1.500}\n");
    EngineState bare;  // an engine without logs: nothing to do
    write_debug_summary(bare, "render_to_buffer");
}

TEST_F(LogsTest, DebugLogIsTheStyleLibrarysSink) {
    auto log = debug("s.log");
    core::DiagnosticsSink& sink = *log;
    sink.add_count("css.rules", 3);
    sink.write_line(R"({"type":"css.custom"})");
    log->write_summary("c");
    // The line enters the log when it is written, while the count waits for the summary, hence
    // this order.
    EXPECT_EQ(read(dir_ / "s.log"),
              "{\"type\":\"css.custom\"}\n{\"type\":\"debug.summary\",\"context\":\"c\",\"counts\":{\"css.rules\":3}}\n");
}

// The performance log seen as a diagnostics sink: its spans and counts carry the sink's document id; the kinds
// that belong to the debug log and the traces leave the file alone.
TEST_F(LogsTest, PerfSinkBindsTheDocumentId) {
    {
        auto log = perf("sink.log");
        PerfSink doc(log, 4);
        PerfSink none(log, std::nullopt);
        core::DiagnosticsSink& sink = doc;
        sink.write_span("layout.text.wrap", 0.5);
        sink.write_counts("story", {{"elements", 3}, {"texts", 2}});
        sink.write_line(R"({"type":"css.custom"})");
        sink.add_count("css.rules", 1);
        sink.write_trace("container split rejected placed=0 remaining=1");
        none.write_span("pdf.link", 2.0);
    }
    EXPECT_EQ(read(dir_ / "sink.log"),
              "{\"type\":\"perf.span\",\"name\":\"layout.text.wrap\",\"doc_id\":4,\"unit\":\"ms\",\"ms\":0.500}\n"
              "{\"type\":\"perf.counts\",\"name\":\"story\",\"doc_id\":4,\"counts\":{\"elements\":3,\"texts\":2}}\n"
              "{\"type\":\"perf.span\",\"name\":\"pdf.link\",\"doc_id\":null,\"unit\":\"ms\",\"ms\":2.000}\n");
}

// Any value turns a trace on, the empty one and "0" included; only an absent variable leaves it off.
TEST(DebugTracesFromEnvironment, PresenceIsTheSwitch) {
    const char* const names[] = {"QUIREWELL_SPLIT_DEBUG", "QUIREWELL_SCROLL_DEBUG", "QUIREWELL_BASELINE_DEBUG"};
    // The shell that starts the test may have set these, and the first check needs all three
    // absent.
    for (const char* name : names) ::unsetenv(name);
    EXPECT_FALSE(debug_traces_from_environment().any());
    struct Case {
        const char* name;
        const char* value;
        core::DebugTraces expected;
    };
    // The three flags stand for split, scroll and baseline in that order, and each variable must
    // switch on its own flag only.
    const Case cases[] = {{"QUIREWELL_SPLIT_DEBUG", "", {true, false, false}},
                          {"QUIREWELL_SCROLL_DEBUG", "0", {false, true, false}},
                          {"QUIREWELL_BASELINE_DEBUG", "false", {false, false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv(c.name, c.value, 1);
        const core::DebugTraces traces = debug_traces_from_environment();
        ::unsetenv(c.name);
        EXPECT_EQ(traces.split, c.expected.split);
        EXPECT_EQ(traces.scroll, c.expected.scroll);
        EXPECT_EQ(traces.baseline, c.expected.baseline);
    }
}

// Eight threads write spans, counts, lines and counters at once: every line arrives whole, once, and the totals
// are exact. Also run under ThreadSanitizer (tools/sanitize.sh thread engine).
TEST_F(LogsTest, EightWritersAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    {
        auto perf_log = perf("mt.log");
        auto debug_log = debug("mt_debug.log");
        std::vector<std::string> summaries;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // With t % 3 several threads share a span name, so their updates meet on the same
                // total.
                const std::string name = "stage \"" + std::to_string(t % 3) + "\"";
                for (int i = 0; i < kPerThread; ++i) {
                    perf_log->write_span(name, std::uint32_t(t), 0.25);  // exact in binary: sums are order-free
                    // Four of these add up to 3 below the maximum, so the fifth already overflows;
                    // with 16000 of them the total ends at the maximum whatever the order of the
                    // threads.
                    perf_log->write_counts("doc", std::uint32_t(t), {{"pages", 1}, {"big", kMax / 4}});
                    debug_log->write_line(R"({"type":"jit.thread","t":)" + std::to_string(t) + "}");
                    debug_log->add_count("n", 1);
                    // Thread 0 takes a summary at i = 0, 500, 1000 and 1500 while other threads
                    // may still be counting, so taking and adding can overlap.
                    if (t == 0 && i % 500 == 0) debug_log->write_summary("mid");
                }
            });
        }
        // All writers must have finished before the final summary, or counts added after it would
        // be missing from the file.
        for (auto& thread : threads) thread.join();
        debug_log->write_summary("end");
    }
    std::map<std::string, int> seen;
    for (const std::string& line : lines_of(read(dir_ / "mt.log"))) ++seen[line];
    std::size_t span_lines = 0;
    for (int t = 0; t < kThreads; ++t) {
        const std::string span = R"({"type":"perf.span","name":"stage \")" + std::to_string(t % 3) + R"(\"","doc_id":)" +
                                 std::to_string(t) + R"(,"unit":"ms","ms":0.250})";
        const std::string counts = R"({"type":"perf.counts","name":"doc","doc_id":)" + std::to_string(t) +
                                   R"(,"counts":{"pages":1,"big":4611686018427387903}})";
        EXPECT_EQ(seen[span], kPerThread);
        EXPECT_EQ(seen[counts], kPerThread);
        span_lines += 2;
    }
    EXPECT_EQ(seen.size(), span_lines);  // nothing else: no torn or merged line

    const auto hot = lines_of(read(dir_ / "mt_hot.log"));
    // Three span names and two counts. The first two spans tie at 3 * 2000 * 0.25 = 1500, so their
    // lines are checked without a name.
    ASSERT_EQ(hot.size(), 5u);
    // Threads 0, 3, 6 write "stage 0"; 1, 4, 7 "stage 1"; 2, 5 "stage 2".
    EXPECT_NE(hot[0].find(R"("ms":1500.000,"count":6000,"avg_ms":0.250})"), std::string::npos) << hot[0];
    EXPECT_NE(hot[1].find(R"("ms":1500.000,"count":6000,"avg_ms":0.250})"), std::string::npos) << hot[1];
    EXPECT_EQ(hot[2], R"({"type":"perf.hot.span","rank":3,"name":"stage \"2\"","unit":"ms","agg":"sum","ms":1000.000,"count":4000,"avg_ms":0.250})");
    EXPECT_EQ(hot[3], R"({"type":"perf.hot.count","rank":1,"name":"doc.big","value":18446744073709551615})");
    EXPECT_EQ(hot[4], R"({"type":"perf.hot.count","rank":2,"name":"doc.pages","value":16000})");

    // Each summary holds the counts since the previous one, so together they hold every count exactly once.
    std::uint64_t counted = 0;
    std::size_t thread_lines = 0;
    for (const std::string& line : lines_of(read(dir_ / "mt_debug.log"))) {
        if (line.starts_with(R"({"type":"jit.thread","t":)")) {
            ++thread_lines;
            continue;
        }
        ASSERT_TRUE(line.starts_with(R"({"type":"debug.summary","context":)")) << line;
        // A summary taken when nothing was added since the one before has no n and contributes
        // nothing to the sum.
        const std::size_t at = line.find(R"("n":)");
        // Skips the four characters of the quoted key and its colon; stoull then reads the digits
        // up to the closing brace.
        if (at != std::string::npos) counted += std::stoull(line.substr(at + 4));
    }
    EXPECT_EQ(thread_lines, std::size_t(kThreads * kPerThread));
    EXPECT_EQ(counted, std::uint64_t(kThreads * kPerThread));
}

}  // namespace
}  // namespace quirewell::engine
