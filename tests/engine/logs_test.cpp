#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/engine_state.h"

namespace quirewell::engine {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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
    fs::path dir_;
};

TEST_F(LogsTest, PerfRecordsAndHotSummary) {
    const fs::path path = dir_ / "run.perf.log";
    {
        auto log = open_perf_log(path.string());
        ASSERT_TRUE(log.ok());
        PerfLog& perf = *log.value();
        perf.write_span("layout", std::nullopt, 1.0);
        perf.write_span("layout", 0, 2.0);
        perf.write_span("layout", 7, 3.0);
        perf.write_span("css \"x\"", std::nullopt, 1.23456);
        perf.write_counts("doc", 1, {{"pages", 3}, {"rows", 0}});
        perf.write_counts("doc", std::nullopt, {{"pages", 4}});
        perf.write_counts("big", std::nullopt, {{"n", std::numeric_limits<std::uint64_t>::max()}, {"n", 5}});
        perf.write_counts("empty", std::nullopt, {});
    }
    const auto lines = lines_of(read(path));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], R"({"type":"perf.span","name":"layout","doc_id":null,"unit":"ms","ms":1.000})");
    EXPECT_EQ(lines[2], R"({"type":"perf.span","name":"layout","doc_id":7,"unit":"ms","ms":3.000})");
    EXPECT_EQ(lines[3], R"({"type":"perf.span","name":"css \"x\"","doc_id":null,"unit":"ms","ms":1.235})");
    EXPECT_EQ(lines[4], R"({"type":"perf.counts","name":"doc","doc_id":1,"counts":{"pages":3,"rows":0}})");
    EXPECT_EQ(lines[7], R"({"type":"perf.counts","name":"empty","doc_id":null,"counts":{}})");

    const auto hot = lines_of(read(dir_ / "run_hot.log"));
    ASSERT_EQ(hot.size(), 5u);
    EXPECT_EQ(hot[0],
              R"({"type":"perf.hot.span","rank":1,"name":"layout","unit":"ms","agg":"sum","ms":6.000,"count":3,"avg_ms":2.000})");
    EXPECT_EQ(hot[1],
              R"({"type":"perf.hot.span","rank":2,"name":"css \"x\"","unit":"ms","agg":"sum","ms":1.235,"count":1,"avg_ms":1.235})");
    EXPECT_EQ(hot[2], R"({"type":"perf.hot.count","rank":1,"name":"big.n","value":18446744073709551615})");
    EXPECT_EQ(hot[3], R"({"type":"perf.hot.count","rank":2,"name":"doc.pages","value":7})");
    EXPECT_EQ(hot[4], R"({"type":"perf.hot.count","rank":3,"name":"doc.rows","value":0})");
}

TEST_F(LogsTest, HotSummaryKeepsTheLargestHundred) {
    {
        auto log = open_perf_log((dir_ / "p.log").string());
        ASSERT_TRUE(log.ok());
        for (int i = 0; i < 150; ++i) log.value()->write_span("s" + std::to_string(i), std::nullopt, i);
    }
    const auto hot = lines_of(read(dir_ / "p_hot.log"));
    ASSERT_EQ(hot.size(), 100u);
    EXPECT_NE(hot.front().find(R"("rank":1,"name":"s149")"), std::string::npos);
    EXPECT_NE(hot.back().find(R"("rank":100,"name":"s50")"), std::string::npos);
}

TEST_F(LogsTest, HotLogNames) {
    EXPECT_EQ(PerfLog::hot_log_path("quirewell_perf.log"), "quirewell_perf_hot.log");
    EXPECT_EQ(PerfLog::hot_log_path("out/run.perf.log"), "out/run_hot.log");
    EXPECT_EQ(PerfLog::hot_log_path("out/.hidden"), "out/_hot.log");
    EXPECT_EQ(PerfLog::hot_log_path("plain"), "plain_hot.log");
    {
        auto log = open_perf_log((dir_ / "quiet.log").string());
        ASSERT_TRUE(log.ok());
    }
    EXPECT_EQ(read(dir_ / "quiet_hot.log"), "");  // a log that received nothing leaves an empty hot log
}

TEST_F(LogsTest, DebugSummaryTakesCountersInKeyOrder) {
    const fs::path path = dir_ / "d.log";
    auto log = DebugLog::create(path.string());
    ASSERT_TRUE(log.ok());
    DebugLog& debug = *log.value();
    debug.add_count("b", 1);
    debug.add_count("ab", 2);
    debug.add_count("a", std::numeric_limits<std::uint64_t>::max());
    debug.add_count("a", 1);
    debug.write_summary("render_to_buffer");
    debug.write_summary("render\n\"x\"");
    const auto lines = lines_of(read(path));  // write_summary flushes
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              R"({"type":"debug.summary","context":"render_to_buffer","counts":{"a":18446744073709551615,"ab":2,"b":1}})");
    EXPECT_EQ(lines[1], R"({"type":"debug.summary","context":"render\u000a\"x\"","counts":{}})");
}

}  // namespace
}  // namespace quirewell::engine
