#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../font/font_builder.h"
#include "raster/system_fonts.h"

namespace quirewell::raster {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(RasterFontNames, NormaliseIntoFamilyAndStyle) {
    struct Case {
        const char* name;
        const char* family;
        RasterFontStyle style;
    };
    const Case cases[] = {
        {"ABCDEF+Arial-Bold", "arial", RasterFontStyle::Bold},
        {"abcde+Arial", "abcde+arial", RasterFontStyle::Regular},  // five letters: no subset tag
        {"ABC1EF+Arial", "abc1ef+arial", RasterFontStyle::Regular},
        {"Helvetica Condensed Bold", "arial narrow", RasterFontStyle::Bold},
        {"Helvetica-Narrow-BoldOblique", "arial narrow", RasterFontStyle::BoldItalic},
        {"Times-Roman", "times", RasterFontStyle::Regular},
        {"TimesNewRomanPSMT", "times", RasterFontStyle::Regular},
        {"Times-BoldItalic", "times", RasterFontStyle::BoldItalic},
        {"Arial Black", "arial", RasterFontStyle::Bold},
        {"Bold", "bold", RasterFontStyle::Bold},  // nothing kept: the whole text is the family
        {"  \"'Courier New'\" ", "courier", RasterFontStyle::Regular},
        {"Liberation_Sans", "liberation sans", RasterFontStyle::Regular},
        {"LiberationSerif-Regular", "liberation serif", RasterFontStyle::Regular},
        {"HelveticaNeueLTStd-Roman", "helvetica", RasterFontStyle::Regular},
        {"NotoSansCJKjp-Regular", "noto sans", RasterFontStyle::Regular},
        {"Segoe UI Semi-Bold", "segoe ui", RasterFontStyle::Bold},
        {"system-ui", "system-ui", RasterFontStyle::Regular},
        {"Sans-Serif", "sans-serif", RasterFontStyle::Regular},
        {"Roboto-BoldCn", "roboto", RasterFontStyle::Bold},  // "boldcn": bold and narrow, not Arial
        {"Gill Sans Book", "gill sans", RasterFontStyle::Regular},
        {"Foo\u00a0Bar", "foo bar", RasterFontStyle::Regular},  // no-break space splits like a space
        // Names whose style word is glued to a vendor suffix, or whose family word is also a style word, still
        // reach their rows.
        {"Times New Roman", "times", RasterFontStyle::Regular},
        {"Times New Roman Bold Italic", "times", RasterFontStyle::BoldItalic},
        {"Arial-BoldMT", "arial", RasterFontStyle::Bold},
        {"Arial-ItalicMT", "arial", RasterFontStyle::Italic},
        {"Arial-BoldItalicMT", "arial", RasterFontStyle::BoldItalic},
        {"ArialMT", "arial", RasterFontStyle::Regular},
        {"", "", RasterFontStyle::Regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NormalizedRasterFont got = normalize_raster_font_name(c.name);
        EXPECT_EQ(got.family, c.family);
        EXPECT_EQ(int(got.style), int(c.style));
    }
}

TEST(RasterFontNames, CandidateFilesInStyleOrder) {
    struct Case {
        NormalizedRasterFont font;
        Strings files;
    };
    const Case cases[] = {
        {{"arial", RasterFontStyle::Bold},
         {"arialbd.ttf", "LiberationSans-Bold.ttf", "arial.ttf", "LiberationSans-Regular.ttf", "arialbi.ttf",
          "LiberationSans-BoldItalic.ttf", "ariali.ttf", "LiberationSans-Italic.ttf", "DejaVuSans-Bold.ttf",
          "DejaVuSans.ttf", "DejaVuSans-BoldOblique.ttf", "DejaVuSans-Oblique.ttf"}},
        {{"bold", RasterFontStyle::Bold}, {"boldBold.ttf", "bold-Bold.ttf", "bold.ttf"}},
        {{"gill sans", RasterFontStyle::Bold}, {"gillsansBold.ttf", "gillsans-Bold.ttf", "gillsans.ttf"}},
        {{"gill sans", RasterFontStyle::BoldItalic},
         {"gillsansBoldItalic.ttf", "gillsans-BoldItalic.ttf", "gillsansBoldOblique.ttf", "gillsans-BoldOblique.ttf",
          "gillsans.ttf"}},
        {{"abcde+arial", RasterFontStyle::Regular}, {"abcde+arial.ttf"}},
        {{"", RasterFontStyle::Regular}, {}},
        {{"segoe ui", RasterFontStyle::Italic},
         {"segoeuii.ttf", "segoeui.ttf", "segoeuiz.ttf", "segoeuib.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans.ttf",
          "DejaVuSans-BoldOblique.ttf", "DejaVuSans-Bold.ttf"}},
        {{"monospace", RasterFontStyle::Regular},
         {"consola.ttf", "cour.ttf", "LiberationMono-Regular.ttf", "consolab.ttf", "courbd.ttf",
          "LiberationMono-Bold.ttf", "consolai.ttf", "couri.ttf", "LiberationMono-Italic.ttf", "consolaz.ttf",
          "courbi.ttf", "LiberationMono-BoldItalic.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
          "DejaVuSansMono-Oblique.ttf", "DejaVuSansMono-BoldOblique.ttf"}},
        // Duplicates across lists are dropped without regard to ASCII case.
        {{"liberation serif", RasterFontStyle::BoldItalic},
         {"LiberationSerif-BoldItalic.ttf", "timesbi.ttf", "times.ttf", "LiberationSerif-Bold.ttf", "timesbd.ttf",
          "LiberationSerif-Italic.ttf", "timesi.ttf", "LiberationSerif-Regular.ttf", "DejaVuSerif-BoldItalic.ttf",
          "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif.ttf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.family + " " + std::to_string(int(c.font.style)));
        EXPECT_EQ(raster_font_candidates(c.font), c.files);
    }
    // The whole road from a subset-tagged PostScript name.
    EXPECT_EQ(raster_font_candidates(normalize_raster_font_name("ABCDEF+Arial-Bold")), cases[0].files);
}

TEST(RasterFontNames, FamilyValuesSplit) {
    struct Case {
        const char* value;
        Strings entries;
    };
    const Case cases[] = {
        {"'Foo', \"Bar\", serif", {"Foo", "Bar", "serif", "sans-serif"}},
        {" , ,  ", {"", "sans-serif"}},
        {"Sans-Serif", {"Sans-Serif"}},
        {"\"'Mixed'\"", {"Mixed", "sans-serif"}},
        {"Arial, 'sans-serif'", {"Arial", "sans-serif"}},
        {"''", {"''", "sans-serif"}},
        {"", {"", "sans-serif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(split_raster_font_families(c.value), c.entries);
    }
}

// A scratch folder removed at the end of each test.
class FontDirs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qw_raster_fonts_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::vector<std::uint8_t> tiny_font() {
        return font::test::build_font({{"cmap", font::test::cmap_table({{3, 1, font::test::cmap_format4({{'A', 1}})}})},
                                       {"hmtx", std::vector<std::uint8_t>(16, 0)}});
    }
    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path root_;
};

TEST_F(FontDirs, BaseOrderThenCandidateOrderAndBadFilesSkipped) {
    const auto font = tiny_font();
    // Within one base's tree the first choice wins, wherever it sits: installed fonts live in per-package
    // subdirectories whose order means nothing.
    write(root_ / "a" / "dejavu" / "DejaVuSans-Bold.ttf", font);
    write(root_ / "a" / "liberation" / "LiberationSans-Bold.ttf", font);
    write(root_ / "a" / "LiberationSans-Regular.ttf", font);
    auto match = match_raster_font_family("Arial-Bold", {root_ / "a"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->path, root_ / "a" / "liberation" / "LiberationSans-Bold.ttf");
    EXPECT_EQ(match->candidates.size(), 12u);
    EXPECT_EQ(*match->font, font);
    // An earlier base directory wins with any candidate.
    write(root_ / "first" / "DejaVuSans.ttf", font);
    match = match_raster_font_family("Arial-Bold", {root_ / "first", root_ / "a"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->path, root_ / "first" / "DejaVuSans.ttf");

    // Candidate names match the folder's spelling without regard to ASCII case ("gillsans-Bold.ttf").
    write(root_ / "c" / "GillSans-Bold.ttf", font);
    write(root_ / "c" / "sub" / "DejaVuSans.ttf", font);
    match = match_raster_font_family("Gill Sans Bold", {root_ / "c"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->path, root_ / "c" / "GillSans-Bold.ttf");
    match = match_raster_font_family("DejaVu Sans", {root_ / "c"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->path, root_ / "c" / "sub" / "DejaVuSans.ttf");

    // A truncated first choice, a directory named like a font and a FIFO are passed over, in the same directory.
    std::vector<std::uint8_t> truncated(font.begin(), font.begin() + 40);
    write(root_ / "b" / "arialbd.ttf", truncated);
    fs::create_directories(root_ / "b" / "LiberationSans-Bold.ttf");
    ASSERT_EQ(::mkfifo((root_ / "b" / "arial.ttf").c_str(), 0600), 0);
    write(root_ / "b" / "LiberationSans-Regular.ttf", font);
    match = match_raster_font_family("Arial-Bold", {root_ / "b"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->path, root_ / "b" / "LiberationSans-Regular.ttf");

    EXPECT_FALSE(match_raster_font_family("Arial-Bold", {root_ / "missing", root_ / "b" / "arialbd.ttf"}));
    EXPECT_FALSE(match_raster_font_family("", {root_ / "a"}));  // no candidates at all

    const RasterFontResolutionEntry row = raster_font_resolution_entry("Arial-Bold", *match);
    EXPECT_EQ(row.requested, "Arial-Bold");
    EXPECT_EQ(row.file_name, "LiberationSans-Regular.ttf");
    EXPECT_EQ(row.candidates, match->candidates);
}

TEST_F(FontDirs, HostileTreesStayBounded) {
    const auto font = tiny_font();
    // A ten-level tree: subdirectories are searched four levels deep, in ascending path order.
    fs::path deep = root_ / "tree";
    for (int level = 1; level <= 10; ++level) {
        deep /= "d" + std::to_string(level);
        fs::create_directories(deep);
        if (level == 5) write(deep / "deep.ttf", font);
    }
    write(root_ / "tree" / "d1" / "d2" / "d3" / "d4" / "four.ttf", font);
    fs::create_directories(root_ / "tree" / "b-sibling");
    const auto dirs = collect_font_search_directories({root_ / "tree"});
    ASSERT_EQ(dirs.size(), 6u);
    EXPECT_EQ(dirs[0], root_ / "tree");
    EXPECT_EQ(dirs[1], root_ / "tree" / "b-sibling");
    EXPECT_EQ(dirs[5], root_ / "tree" / "d1" / "d2" / "d3" / "d4");
    EXPECT_TRUE(match_raster_font_family("four", {root_ / "tree"}));
    EXPECT_FALSE(match_raster_font_family("deep", {root_ / "tree"}));

    // A symbolic-link loop is not entered; a link given as a base directory is read once.
    fs::create_directories(root_ / "loop" / "x");
    fs::create_directory_symlink(root_ / "loop", root_ / "loop" / "x" / "back");
    fs::create_directory_symlink(root_ / "loop", root_ / "loop" / "self");
    write(root_ / "loop" / "x" / "found.ttf", font);
    const auto loop_dirs = collect_font_search_directories({root_ / "loop", root_ / "loop" / "self"});
    EXPECT_EQ(loop_dirs, (std::vector<fs::path>{root_ / "loop", root_ / "loop" / "x", root_ / "loop" / "self",
                                                root_ / "loop" / "self" / "x"}));
    EXPECT_TRUE(match_raster_font_family("found", {root_ / "loop"}));

    // A wide tree: the walk stops at its directory budget, keeping the first directories in walk order.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 4; ++j) fs::create_directories(root_ / "wide" / std::to_string(i) / std::to_string(j));
    }
    const auto wide = collect_font_search_directories({root_ / "wide"}, 8);
    ASSERT_EQ(wide.size(), 8u);
    EXPECT_EQ(wide[7], root_ / "wide" / "1" / "0");
}

TEST_F(FontDirs, NamesCannotReachFilesOutsideTheFontDirectories) {
    const auto font = tiny_font();
    // Lower case without '-' or '_', so the names below survive normalisation unchanged.
    const fs::path outside = fs::temp_directory_path() / ("qwrasterevil" + std::to_string(::getpid()));
    write(outside / "evil.ttf", font);
    write(root_ / "fonts" / "inside.ttf", font);
    const std::vector<fs::path> bases{root_ / "fonts"};
    ASSERT_TRUE(match_raster_font_family("inside", bases));
    const std::string relative = "../../" + outside.filename().string() + "/evil";
    ASSERT_TRUE(fs::exists(root_ / "fonts" / (relative + ".ttf")));
    EXPECT_FALSE(match_raster_font_family(relative, bases));
    EXPECT_FALSE(match_raster_font_family((outside / "evil").string(), bases));
    EXPECT_FALSE(match_raster_font_family("..", bases));
    fs::remove_all(outside);
}

TEST_F(FontDirs, CacheKeepsEveryAnswerByFamilyKey) {
    const auto font = tiny_font();
    write(root_ / "fonts" / "found.ttf", font);
    RasterSystemFontCache cache;
    const std::vector<fs::path> bases{root_ / "fonts"};

    // Every entry fails (no sans-serif candidate either): nothing, and each key is remembered as failed.
    EXPECT_EQ(resolve_raster_system_font("Nope, 'Other'", cache, bases), nullptr);
    EXPECT_EQ(cache.size(), 3u);  // "nope", "other", "sans-serif"
    ASSERT_TRUE(cache.find("nope"));
    EXPECT_FALSE(*cache.find("nope"));

    // A file installed later does not undo a cached failure.
    write(root_ / "fonts" / "nope.ttf", font);
    EXPECT_EQ(resolve_raster_system_font("Nope", cache, bases), nullptr);

    // An entry whose key is empty is skipped, not looked up.
    EXPECT_EQ(resolve_raster_system_font("''", cache, bases), nullptr);
    EXPECT_FALSE(cache.find(""));

    // Entries are tried in order; a hit is returned from the cache the next time, without reading the file.
    const SharedFontBytes first = resolve_raster_system_font("Nope, \"Found\"", cache, bases);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, font);
    fs::remove(root_ / "fonts" / "found.ttf");
    EXPECT_EQ(resolve_raster_system_font("found", cache, bases), first);
}

TEST(RasterFontDirectories, EnvironmentListFirstThenSystemFolders) {
    const char* saved = std::getenv("QUIREWELL_FONT_DIR");
    const std::string saved_value = saved ? saved : "";
    ::setenv("QUIREWELL_FONT_DIR", "/one::/two", 1);
    const auto dirs = raster_font_base_directories();
    if (saved)
        ::setenv("QUIREWELL_FONT_DIR", saved_value.c_str(), 1);
    else
        ::unsetenv("QUIREWELL_FONT_DIR");
    ASSERT_GE(dirs.size(), 4u);
    EXPECT_EQ(dirs[0], fs::path("/one"));
    EXPECT_EQ(dirs[1], fs::path("/two"));
    EXPECT_EQ(dirs[2], fs::path("/usr/share/fonts"));
    EXPECT_EQ(dirs[3], fs::path("/usr/local/share/fonts"));
}

}  // namespace
}  // namespace quirewell::raster
