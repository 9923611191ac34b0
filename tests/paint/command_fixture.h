#pragma once

// The command fixtures of the painting tests: what a canvas recorded, one command's text form a line, compared
// with a file under tests/fixtures/paint that was recorded from the layout's own painting. With
// QW_REGEN_PAINT_FIXTURES=1 the file is written from the painting instead, and the test is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/draw_command.h"

namespace quirewell::paint::test_fixture {

inline std::filesystem::path fixture_path(const std::string& name) {
    return std::filesystem::path(QW_SOURCE_DIR) / "tests/fixtures/paint" / name;
}

inline std::vector<std::string> command_lines(const core::CommandList& commands) {
    std::vector<std::string> out;
    for (const core::DrawCommand& c : commands) out.push_back(core::text_form(c));
    return out;
}

inline std::vector<std::string> fixture_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Expects `got` to equal the fixture, or writes it when asked to.
inline void expect_fixture(const std::filesystem::path& path, const std::vector<std::string>& got) {
    if (std::getenv("QW_REGEN_PAINT_FIXTURES") != nullptr) {
        std::ofstream out(path);
        for (const std::string& line : got) out << line << '\n';
        GTEST_SKIP() << "fixture written: " << path;
    }
    const std::vector<std::string> want = fixture_lines(path);
    ASSERT_FALSE(want.empty()) << "missing fixture " << path;
    EXPECT_EQ(got, want);
}

}  // namespace quirewell::paint::test_fixture
