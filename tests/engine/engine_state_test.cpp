/*
 * Tests how engine options are turned into an engine state: the order of the option checks, which
 * fonts are registered, how bundle style sheets are joined and when log files are created. The
 * tests call build_engine and compare the error text or the resulting state; one goes through
 * PdfEngine to see what a later bundle changes. A fixture gives tests their own directory, where
 * files written first serve as the build's input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/engine_state.h"
#include "engine/pdf_engine.h"

namespace quirewell::engine {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const std::vector<std::uint8_t>> bytes_of(std::string_view text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("qw_engine_state_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(EngineStateTest, LazyChecksInOrder) {
    EngineOptions options;
    options.layout_strategy = LayoutStrategy::Lazy;
    // NaN cannot pass a check for a budget above zero, yet the first error is about the missing
    // acceptance, so that check comes first.
    options.lazy_budget_ms = std::nan("");
    EXPECT_EQ(engine_error_display(build_engine(options).error()),
              "invalid configuration: layout_strategy=lazy requires accept_lazy_layout_cost(true)");
    options.accept_lazy_layout_cost = true;
    // One pass is below the minimum of 2 while the budget is still NaN: this error shows that
    // passes are checked before the budget.
    options.lazy_max_passes = 1;
    EXPECT_EQ(build_engine(options).error().text, "layout_strategy=lazy requires lazy_max_passes >= 2");
    options.lazy_max_passes = 2;
    EXPECT_EQ(build_engine(options).error().text, "layout_strategy=lazy requires lazy_budget_ms > 0");
    options.lazy_budget_ms = 1;
    EXPECT_TRUE(build_engine(options).ok());
    // The three options below take values that lazy layout refuses, and the build still succeeds,
    // because they are checked only for the lazy strategy.
    options.layout_strategy = LayoutStrategy::Eager;
    options.lazy_budget_ms = -1;
    options.lazy_max_passes = 0;
    options.accept_lazy_layout_cost = false;
    EXPECT_TRUE(build_engine(options).ok());
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(EngineStateTest, FontsFromDirectoriesFilesAndBundles) {
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
    if (!fs::exists(dejavu / "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string sans = file_text(dejavu / "DejaVuSans.ttf"), mono = file_text(dejavu / "DejaVuSansMono.ttf");
    std::ofstream(dir_ / "Font.TTF", std::ios::binary) << sans;
    std::ofstream(dir_ / "notes.txt") << sans;
    // Bad data met by a directory scan does not fail the build, unlike the bad bundle fonts at the
    // end of this test.
    std::ofstream(dir_ / "fake.otf") << "not a font";
    fs::create_directories(dir_ / "sub");
    // This font ends up with the origin ConfiguredFile, so the scan of the parent directory did
    // not go down into sub.
    std::ofstream(dir_ / "sub" / "Deep.ttf", std::ios::binary) << mono;
    std::ofstream(dir_ / "x.woff", std::ios::binary) << sans;

    EngineOptions options;
    options.font_dirs = {dir_.string(), (dir_ / "missing").string()};
    options.font_files = {(dir_ / "x.woff").string(), (dir_ / "sub" / "Deep.ttf").string()};
    options.bundle_assets.push_back(BundleAsset{"a.css", assets::AssetKind::Css, bytes_of("a{}")});
    options.bundle_assets.push_back(BundleAsset{"f.otf", assets::AssetKind::Font, bytes_of(mono)});
    options.bundle_assets.push_back(BundleAsset{"b.css", assets::AssetKind::Css, bytes_of("b{}")});
    options.text_measure_switch = false;
    auto state = build_engine(options);
    ASSERT_TRUE(state.ok());
    // The registry belongs to the state, so state must stay alive while this reference and the
    // looked-up pointers are used.
    const FontRegistry& registry = *state.value()->font_registry;
    // The bundle's font has the bytes of the configured Deep.ttf: it shares that face, and its name leads there.
    ASSERT_EQ(registry.fonts().size(), 2u);
    EXPECT_EQ(registry.fonts()[0].source_name, (dir_ / "Font.TTF").string());
    EXPECT_EQ(registry.fonts()[0].origin, font::FontOrigin::DirectoryScan);
    EXPECT_EQ(registry.fonts()[1].origin, font::FontOrigin::ConfiguredFile);
    EXPECT_EQ(registry.lookup("f"), &registry.fonts()[1]);
    EXPECT_EQ(registry.lookup("DejaVu Sans"), &registry.fonts()[0]);
    EXPECT_EQ(registry.lookup("dejavusansmono"), &registry.fonts()[1]);  // the first registration of a name wins
    EXPECT_FALSE(registry.shape_beyond_fast_range());
    EXPECT_EQ(state.value()->bundle_css, "a{}\n\nb{}");

    options.bundle_assets.push_back(BundleAsset{"bad.ttf", assets::AssetKind::Font, bytes_of("nope")});
    EXPECT_EQ(engine_error_display(build_engine(options).error()), "asset error: invalid font data for bad.ttf");
    // Replaces the bad font instead of adding to it, so that this entry alone is at fault. The
    // data starts with ttcf, the tag of a font collection.
    options.bundle_assets.back() = BundleAsset{"bad.ttc", assets::AssetKind::Font, bytes_of("ttcf and no faces")};
    EXPECT_EQ(engine_error_display(build_engine(options).error()),
              "asset error: invalid font collection data for bad.ttc");
}

// Registering replaces the whole previous bundle or, on an error, leaves it in place. Options and
// state are both checked because they must keep describing the same bundle.
TEST_F(EngineStateTest, RegisterBundleIsAllOrNothing) {
    EngineOptions options;
    options.pdf.document_lang = "en";
    auto created = PdfEngine::create(options);
    ASSERT_TRUE(created.ok());
    PdfEngine engine = std::move(created.value());
    ASSERT_TRUE(engine.register_bundle({BundleAsset{"a.css", assets::AssetKind::Css, bytes_of("a{}")}}).ok());
    EXPECT_EQ(engine.state().bundle_css, "a{}");
    ASSERT_TRUE(engine.register_bundle({BundleAsset{"b.css", assets::AssetKind::Css, bytes_of("b{}")}}).ok());
    EXPECT_EQ(engine.state().bundle_css, "b{}");  // replaced, not added to
    auto failed = engine.register_bundle({BundleAsset{"x.ttf", assets::AssetKind::Font, bytes_of("x")}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(engine.options().bundle_assets.size(), 1u);
    EXPECT_EQ(engine.options().bundle_assets[0].name, "b.css");
    EXPECT_EQ(engine.state().bundle_css, "b{}");
    EXPECT_EQ(engine.get_document_lang(), "en");
}

TEST_F(EngineStateTest, LogsAreCreatedFreshAndPerfFailureKeepsDebugLog) {
    const fs::path debug = dir_ / "d.log";
    std::ofstream(debug) << "old";
    EngineOptions options;
    options.debug_log_path = debug.string();
    // The parent directory is absent and is not created, so opening this log fails with the
    // system's message.
    options.perf_log_path = (dir_ / "missing" / "p.log").string();
    options.perf_log_enabled = true;
    auto failed = build_engine(options);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(engine_error_display(failed.error()), "io error: No such file or directory");
    EXPECT_EQ(fs::file_size(debug), 0u);  // created and truncated before the performance log failed

    options.perf_log_path = (dir_ / "p.log").string();
    auto state = build_engine(options);
    ASSERT_TRUE(state.ok());
    state.value()->debug_log->write_line("{\"a\":1}");
    state.value()->debug_log->add_count("n", 2);
    // 2 + UINT64_MAX would wrap round to 1; the counter stays at the maximum instead.
    state.value()->debug_log->add_count("n", UINT64_MAX);
    const std::vector<std::pair<std::string, std::uint64_t>> expected{{"n", UINT64_MAX}};
    EXPECT_EQ(state.value()->debug_log->take_counts(), expected);
    // No flush was called; dropping the state closes the log, which puts the line in the file
    // before it is read.
    state.value().reset();
    std::ifstream in(debug);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "{\"a\":1}");
}

}  // namespace
}  // namespace quirewell::engine

namespace quirewell::engine {
namespace {

// A separator goes in front of a text once something has been written, even if that text is empty.
// In the second case the first text adds nothing, a{} goes in bare, the empty third adds two line
// breaks and b{} brings two more, which makes four in a row.
TEST(BundleCss, BlankLineAfterFirstNonEmptyText) {
    auto css = [](std::string_view text) {
        return BundleAsset{"x.css", assets::AssetKind::Css,
                           std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end())};
    };
    EXPECT_EQ(bundle_css_of({}), "");
    EXPECT_EQ(bundle_css_of({css(""), css("a{}"), css(""), css("b{}")}), "a{}\n\n\n\nb{}");
    // The font has no data at all, so it must be passed over by its kind before its bytes are
    // touched.
    EXPECT_EQ(bundle_css_of({css("a{}"), BundleAsset{"f", assets::AssetKind::Font, nullptr}, css("b{}")}),
              "a{}\n\nb{}");
    // A lone 0xFF byte is not valid UTF-8 and becomes U+FFFD, whose three bytes are EF BF BD.
    EXPECT_EQ(bundle_css_of({css("a\xff{}")}), "a\xEF\xBF\xBD{}");
}

}  // namespace
}  // namespace quirewell::engine
