/*
 * Checks how font bytes become registered faces, how names lead to them, and how missing variants
 * or characters are replaced. Bytes from an installed font or from build_font go through
 * register_font_bytes, and the resulting faces are read back through fonts(), lookup and
 * match_face. The same registry then feeds variant resolution, run splitting, missing-glyph
 * reports and metrics. Each test that needs a registry builds its own, so the order of
 * registrations inside a test decides the indices and the owner of a shared name. Tests that read
 * installed fonts skip themselves when the files are absent.
 */
#include "font/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "audit_contract/sha256.h"
#include "core/canvas.h"
#include "font/fallback.h"
#include "font/metrics.h"
#include "font/standard_fonts.h"
#include "font_builder.h"

namespace quirewell::font {
namespace {

// Tests must check that this path exists before reading it, because the font belongs to an
// optional system package.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// gives an empty vector rather than an error, which is why callers test for existence first.
FontBytes file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
}

// Makes a new shared string on every call. Comparing two SharedName values compares pointers, so a
// test that expects the same name object back must keep the one it passed in; tests that care
// about the text dereference it.
SharedName name(std::string_view s) { return std::make_shared<const std::string>(s); }

TEST(FontNames, Normalize) {
    struct Case {
        // Two forms of one input: `normalized` keeps inner spaces and punctuation, while `compact`
        // also loses spaces, quotes, hyphens and non-ASCII letters.
        std::string_view in, normalized, compact;
    };
    // Quotes are peeled in layers: the Times row loses the double quotes and then the single ones.
    // The ideographic and no-break spaces in the DejaVu row are trimmed like ASCII spaces, and a
    // name made of quotes alone ends up empty in both forms.
    const Case cases[] = {
        {"  Inter  ", "inter", "inter"},
        {"\"'Times New Roman'\"", "times new roman", "timesnewroman"},
        {"\" 'Inter'\"", " 'inter", "inter"},  // a space before the single quote keeps it; no second trim
        {"\u3000DejaVu Sans\u00A0", "dejavu sans", "dejavusans"},
        {"ÉLAN-Bold", "Élan-bold", "lanbold"},  // only ASCII letters change case
        {"''", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_font_name(c.in), c.normalized);
        EXPECT_EQ(compact_font_name(c.in), c.compact);
    }
}

// Covers one face reached by several names, then two kinds of rejected bytes. The rejected
// registrations come last so that the reference `f` and the face count are checked against an
// otherwise unchanged registry.
TEST(FontRegistry, BytesNamesAndErrors) {
    FontRegistry registry;
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const FontBytes dejavu = file_bytes(kDejaVu);
    ASSERT_TRUE(registry.register_font_bytes(dejavu, "fonts/Sans.ttf", FontOrigin::BundleAsset).ok());
    // The same bytes again under another asset name share the first face; the new stem leads to it.
    ASSERT_TRUE(registry.register_font_bytes(dejavu, "Other.ttf", FontOrigin::BundleAsset).ok());
    // An assertion rather than an expectation, since indexing fonts() below needs a first element.
    ASSERT_EQ(registry.fonts().size(), 1u);
    const RegisteredFont& f = registry.fonts()[0];
    // The primary name comes from the font's own data, not from the asset name; source_name keeps
    // the asset name of the first registration even after the second one.
    EXPECT_EQ(f.name, "DejaVuSans");
    EXPECT_EQ(f.source_name, "fonts/Sans.ttf");
    EXPECT_EQ(registry.lookup(" 'DejaVu Sans' "), &f);
    EXPECT_EQ(registry.lookup("sans"), &f);  // the file stem is an alias
    EXPECT_EQ(registry.lookup("other"), &f);
    // A name that is blank after trimming matches nothing, rather than falling back to some
    // registered face.
    EXPECT_EQ(registry.lookup("  "), nullptr);
    EXPECT_EQ(f.cache_key(), audit_contract::sha256_digest(*dejavu));  // the whole bytes, not the directory
    EXPECT_FALSE(f.is_cff);
    EXPECT_EQ(f.face.units_per_em, 2048);

    // Four zero bytes cannot hold even the 12-byte sfnt header, so parsing has to fail, and the
    // message must carry the asset name.
    const FontBytes nope = std::make_shared<const std::vector<std::uint8_t>>(4, 0);
    EXPECT_EQ(registry.register_font_bytes(nope, "x.ttf", FontOrigin::BundleAsset).error().message,
              "invalid font data for x.ttf");
    // The last four header bytes are a big-endian face count, 0x00000101 = 257, and no face
    // offsets follow. Choosing an index still answers 0, so the failure has to come from
    // registration, with the message for collections instead of the one for single fonts.
    std::vector<std::uint8_t> many{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 1, 1};  // 257 faces
    EXPECT_EQ(collection_face_index(many, "x"), 0u);
    EXPECT_EQ(registry.register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(many), "c.ttc",
                                           FontOrigin::BundleAsset)
                  .error()
                  .message,
              "invalid font collection data for c.ttc");
    // Neither failure may leave a partly registered face behind.
    EXPECT_EQ(registry.fonts().size(), 1u);
}

// One font registered many times (a file listed twice, an asset added to many bundles) is parsed and kept once;
// bytes that differ are a face of their own.
TEST(FontRegistry, TheSameBytesShareOneFace) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    FontRegistry registry;
    const FontBytes dejavu = file_bytes(kDejaVu);
    for (int i = 0; i < 200; ++i) {
        // A fresh copy each time, as the engine copies every asset: equal content, not an equal pointer.
        auto copy = std::make_shared<const std::vector<std::uint8_t>>(*dejavu);
        ASSERT_TRUE(registry.register_font_bytes(copy, "f" + std::to_string(i) + ".ttf", FontOrigin::BundleAsset).ok());
    }
    // Loading by path must end at the same face as loading by bytes, so the count below stays at
    // one although the origin differs.
    registry.register_font_file(kDejaVu, FontOrigin::ConfiguredFile);
    ASSERT_EQ(registry.fonts().size(), 1u);
    // The first of the 200 registrations supplies the source name; later ones add only their stems
    // as aliases, so "f199" still finds this face.
    EXPECT_EQ(registry.fonts()[0].source_name, "f0.ttf");
    EXPECT_EQ(registry.lookup("f199"), &registry.fonts()[0]);
    EXPECT_EQ(registry.lookup("DejaVu Sans"), &registry.fonts()[0]);

    // A changed copy with the same names inside: it must become a second face, reachable by its
    // stem "g", without taking over the family name.
    std::vector<std::uint8_t> other = *dejavu;
    other.back() ^= 1;  // the last byte is glyf padding: still a sound font, with other bytes
    ASSERT_TRUE(registry.register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(other), "g.ttf",
                                             FontOrigin::BundleAsset).ok());
    EXPECT_EQ(registry.fonts().size(), 2u);
    EXPECT_EQ(registry.lookup("g"), &registry.fonts()[1]);
    EXPECT_EQ(registry.lookup("DejaVu Sans"), &registry.fonts()[0]);  // the first face keeps the family name
}

// Registries built one after another (one per engine) share the summary of a face computed once per process;
// what they hold must be what a fresh computation gives, and a face whose bytes differ in one byte has its own.
TEST(FontRegistry, FacesRegisteredAgainInAnotherRegistryKeepTheirOwnFacts) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const FontBytes dejavu = file_bytes(kDejaVu);
    std::vector<std::uint8_t> changed = *dejavu;
    changed.back() ^= 1;
    const FontBytes other = std::make_shared<const std::vector<std::uint8_t>>(changed);
    // The reference values are computed straight from the table directory, without a registry, so
    // they can expose a stored summary that went wrong or was mixed up with the other font.
    auto dir = sfnt::parse_sfnt_tables(*dejavu, 0);
    ASSERT_TRUE(dir.ok());
    const LoadedFace fresh = load_font_face(dir.value());
    // Repeating with a new registry makes later rounds meet bytes already seen in this process.
    // The first font is copied afresh each round, so reuse has to depend on content and not on the
    // pointer.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        FontRegistry registry;
        ASSERT_TRUE(registry.register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(*dejavu), "a.ttf",
                                                 FontOrigin::BundleAsset).ok());
        ASSERT_TRUE(registry.register_font_bytes(other, "b.ttf", FontOrigin::BundleAsset).ok());
        ASSERT_EQ(registry.fonts().size(), 2u);
        const RegisteredFont& a = registry.fonts()[0];
        const RegisteredFont& b = registry.fonts()[1];
        EXPECT_EQ(a.cache_key(), audit_contract::sha256_digest(*dejavu));
        EXPECT_EQ(b.cache_key(), audit_contract::sha256_digest(changed));
        EXPECT_EQ(a.face.fast_widths, fresh.face.fast_widths);
        EXPECT_EQ(a.face.fast_glyph_ids, fresh.face.fast_glyph_ids);
        EXPECT_EQ(a.face.pair_kerning, fresh.face.pair_kerning);
        EXPECT_EQ(a.face.ascent, fresh.face.ascent);
        EXPECT_EQ(a.is_cff, fresh.is_cff);
        // Guards the kerning comparison above, which would also pass if both sides were empty.
        EXPECT_FALSE(a.face.pair_kerning.empty());
    }
}

// A face kept without a broken optional table is stored written anew, so no reader meets the broken entry.
TEST(FontRegistry, ABrokenOptionalTableIsDroppedAndNamed) {
    // The subtable maps 'A' (65) to glyph 1 with a delta of 1 - 65, stored as 65472; adding 65
    // gives 65537, which wraps to 1 in 16 bits. The mapping is checked again at the end to show
    // that needed tables survive the rewrite.
    const test::Bytes cmap = test::cmap_table({{3, 1, test::cmap_format4({{'A', 1}})}});
    test::Bytes font = test::build_font({{"FFTM", test::Bytes(12, 7)}, {"cmap", cmap}});
    // Tables are sorted by tag and uppercase sorts before lowercase, so FFTM has the first record,
    // right after the 12-byte header. A record holds tag, checksum, offset and length of four
    // bytes each, which puts the offset at bytes 20 to 23. Setting it to 0xFFFFFFFF points far
    // past the end of the file.
    for (int k = 0; k < 4; ++k) font[12 + 8 + k] = 0xFF;  // FFTM's offset
    FontRegistry registry;
    ASSERT_TRUE(registry.register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(font), "b.ttf",
                                             FontOrigin::BundleAsset).ok());
    ASSERT_EQ(registry.dropped_tables().size(), 1u);
    EXPECT_EQ(registry.dropped_tables()[0].source_name, "b.ttf");
    EXPECT_EQ(std::string(registry.dropped_tables()[0].tag.data(), 4), "FFTM");
    const RegisteredFont& f = registry.fonts().at(0);
    // Leaving out FFTM removes its 16-byte record and 12 bytes of data, so the stored font must be
    // smaller than the input.
    EXPECT_LT(f.data->size(), font.size());
    // Parsing the stored bytes again proves that the bad entry is gone from them, not merely
    // skipped at registration: nothing is dropped the second time.
    auto stored = sfnt::parse_sfnt_tables(*f.data, 0);
    ASSERT_TRUE(stored.ok());
    EXPECT_TRUE(stored.value().dropped.empty());
    EXPECT_FALSE(stored.value().has(sfnt::make_tag("FFTM")));
    EXPECT_EQ(f.cmap.glyph('A'), 1);
}

// Fonts built without a name table have to be named from outside. The file stem is used without
// directory or extension, so "dir/Plain.otf" gives "Plain"; an embedded font with an empty source
// name gets a fixed name, which lookup also accepts.
TEST(FontRegistry, NamesWithoutUsableRecords) {
    const test::Bytes bare = test::build_font({});
    test::Bytes other = bare;
    other.push_back(0);  // other bytes, so the second registration is a face of its own
    FontRegistry registry;
    ASSERT_TRUE(registry
                    .register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(bare), "dir/Plain.otf",
                                         FontOrigin::BundleAsset)
                    .ok());
    ASSERT_TRUE(registry
                    .register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(other), "",
                                         FontOrigin::PdfEmbedded)
                    .ok());
    EXPECT_EQ(registry.fonts()[0].name, "Plain");
    EXPECT_EQ(registry.fonts()[1].name, "Embedded Font");
    EXPECT_EQ(registry.lookup("embedded font"), &registry.fonts()[1]);
}

// The cache has two limits, a number of entries and a total weight in program bytes, and both
// evict from the oldest end.
TEST(SubsetCache, FirstPutWinsAndOldestIsEvicted) {
    SubsetCache cache;
    // Builds an entry whose weight is exactly `n`, so the expected sums can be worked out by hand.
    auto program = [](std::size_t n) {
        auto s = std::make_shared<TrueTypeSubset>();
        s->program.assign(n, 0);
        return SubsetCacheEntry(std::shared_ptr<const TrueTypeSubset>(s));
    };
    cache.put("a", program(10));
    // A second put under a present key changes nothing: the program stays 10 bytes long and the
    // weight is 10, neither 20 nor 30.
    cache.put("a", program(20));
    EXPECT_EQ(std::get<0>(*cache.get("a"))->program.size(), 10u);
    EXPECT_EQ(cache.weight(), 10u);
    // With "a" in place these make 129 entries, one over the limit of 128, so only "a" leaves. A
    // SubsetUnavailable result takes a slot like a real subset, and getting it counts as a hit.
    for (int i = 0; i < 128; ++i) cache.put("k" + std::to_string(i), SubsetUnavailable{});
    EXPECT_FALSE(cache.get("a"));
    EXPECT_TRUE(cache.get("k0"));
    EXPECT_EQ(cache.size(), 128u);
    // This program is 67,108,864 bytes. One more byte takes the sum over the weight limit, so the
    // large entry has to go although it is the second newest.
    cache.put("big", program(std::size_t(64) << 20));
    cache.put("bigger", program(1));
    EXPECT_FALSE(cache.get("big"));  // the weight limit pushes the oldest out until it fits
    EXPECT_TRUE(cache.get("bigger"));
}

TEST(StandardFonts, VariantsAndNames) {
    const SharedName helvetica = name("Helvetica");
    // Regular weight without slant needs no new name, so the very same shared pointer comes back.
    EXPECT_EQ(resolve_font_variant(nullptr, helvetica, 400, false), helvetica);
    EXPECT_EQ(*resolve_font_variant(nullptr, helvetica, 700, false), "Helvetica-Bold");
    // Bold starts at 700: at 699 only the slant is applied. The slanted Helvetica faces are called
    // Oblique and the Times ones Italic, so the suffix depends on the family.
    EXPECT_EQ(*resolve_font_variant(nullptr, helvetica, 699, true), "Helvetica-Oblique");
    EXPECT_EQ(*resolve_font_variant(nullptr, name(" 'Times-Roman' "), 700, true), "Times-BoldItalic");
    EXPECT_TRUE(is_standard_font_name("  ZapfDingbats"));
    // "Times" is a family, not the exact name of a standard font; turning families into such names
    // is the job of standard_font_for_family.
    EXPECT_FALSE(is_standard_font_name("Times"));
    EXPECT_FALSE(is_standard_font_name("Helvetica Neue"));
}

TEST(StandardFonts, FamiliesStandingForStandardFonts) {
    struct Case {
        std::string_view family;
        std::uint16_t weight;
        bool italic;
        std::string_view expected;
    };
    // Symbol has no bold face and keeps its name at 700. "Helvetica Neue" and "Arial Narrow" pass
    // through unchanged because a family has to match in full, not just by its first word.
    const Case cases[] = {
        {"Times", 400, false, "Times-Roman"},        {"'Times New Roman'", 400, false, "Times-Roman"},
        {"Times", 700, false, "Times-Bold"},         {"times new roman", 700, true, "Times-BoldItalic"},
        {"Arial", 400, false, "Helvetica"},          {"Arial", 400, true, "Helvetica-Oblique"},
        {"helvetica", 400, false, "Helvetica"},      {"Courier New", 700, false, "Courier-Bold"},
        {"Courier", 400, false, "Courier"},          {"Helvetica Neue", 400, false, "Helvetica Neue"},
        {"Symbol", 700, false, "Symbol"},            {"Arial Narrow", 700, false, "Arial Narrow"},
    };
    // An empty registry and a null one must give the same answers, so these families resolve
    // without any registered font.
    FontRegistry registry;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
        EXPECT_EQ(*resolve_font_variant(&registry, name(c.family), c.weight, c.italic), c.expected);
        EXPECT_EQ(*resolve_font_variant(nullptr, name(c.family), c.weight, c.italic), c.expected);
    }
    EXPECT_FALSE(standard_font_for_family("Times Roman").has_value());
    EXPECT_EQ(standard_font_for_family(" 'ZAPFDINGBATS' ").value_or(""), "ZapfDingbats");
}

// Slant is settled before weight: 200 italic picks the oblique face even though an upright extra
// light one is closer in weight. Among upright faces, 500 goes down to regular, 600 goes up to
// bold, and 100 and 300 both take extra light. The condensed face is registered but never
// expected.
TEST(FontRegistry, FamilyFacesAreChosenByWeightAndSlantInAnyOrder) {
    const std::string dir = "/usr/share/fonts/truetype/dejavu/";
    const std::vector<std::string> files = {"DejaVuSans-Bold.ttf",      "DejaVuSansCondensed.ttf", "DejaVuSans.ttf",
                                            "DejaVuSans-ExtraLight.ttf", "DejaVuSans-Oblique.ttf",
                                            "DejaVuSans-BoldOblique.ttf"};
    for (const std::string& f : files) {
        if (!std::filesystem::exists(dir + f)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    struct Case {
        std::uint16_t weight;
        bool italic;
        std::string_view face;  // primary (PostScript) name
    };
    const Case cases[] = {
        {400, false, "DejaVuSans"},          {700, false, "DejaVuSans-Bold"},      {900, false, "DejaVuSans-Bold"},
        {600, false, "DejaVuSans-Bold"},     {500, false, "DejaVuSans"},           {300, false, "DejaVuSans-ExtraLight"},
        {100, false, "DejaVuSans-ExtraLight"}, {400, true, "DejaVuSans-Oblique"}, {700, true, "DejaVuSans-BoldOblique"},
        {200, true, "DejaVuSans-Oblique"},
    };
    std::vector<std::string> order = files;
    // The second pass registers the files in reverse, so a rule that quietly prefers the first or
    // last registered face would fail in one of the passes.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "bold registered first" : "reversed");
        FontRegistry registry;
        for (const std::string& f : order) {
            ASSERT_TRUE(registry.register_font_bytes(file_bytes((dir + f).c_str()), f, FontOrigin::BundleAsset).ok());
        }
        // The family name looks up the regular face; the condensed face is a last resort for normal width.
        ASSERT_NE(registry.lookup("DejaVu Sans"), nullptr);
        EXPECT_EQ(registry.lookup("DejaVu Sans")->name, "DejaVuSans");
        const SharedName family = name("DejaVu Sans");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.weight) + (c.italic ? " italic" : ""));
            const auto index = registry.match_face("DejaVu Sans", c.weight, c.italic);
            ASSERT_TRUE(index.has_value());
            EXPECT_EQ(registry.fonts()[*index].name, c.face);
            // match_face returns an index and resolve_font_variant a name; looking that name up
            // must lead to the same face, or measuring and drawing by name could use another one.
            const SharedName resolved = resolve_font_variant(&registry, family, c.weight, c.italic);
            EXPECT_EQ(registry.lookup(*resolved)->name, c.face);
        }
        EXPECT_EQ(resolve_font_variant(&registry, family, 400, false), family);  // the same shared name
        // A longer family name must not match by its prefix.
        EXPECT_FALSE(registry.match_face("DejaVu Sans Mono", 400, false).has_value());
        std::reverse(order.begin(), order.end());
    }
}

// Both files are reachable as "Inter" only through their stems, so the bold variant has to be
// found by joining a suffix to the name. At weight 800 the SemiBold stem serves, also for italic
// when no slanted one is registered. The quoted form comes back as given, quotes included.
TEST(StandardFonts, RegisteredVariantsBySuffix) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    FontRegistry registry;
    ASSERT_TRUE(registry.register_font_bytes(file_bytes(kDejaVu), "Inter.ttf", FontOrigin::BundleAsset).ok());
    ASSERT_TRUE(registry.register_font_bytes(file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
                                             "Inter SemiBold.ttf", FontOrigin::BundleAsset)
                    .ok());
    EXPECT_EQ(*resolve_font_variant(&registry, name("Inter"), 800, false), "Inter SemiBold");
    EXPECT_EQ(*resolve_font_variant(&registry, name("Inter"), 800, true), "Inter SemiBold");
    EXPECT_EQ(*resolve_font_variant(&registry, name("'Inter'"), 800, false), "'Inter'");
}

TEST(FallbackReason, Records) {
    FontRegistry registry;
    core::Canvas canvas(core::Pt::from_int(100), core::Pt::from_int(100));
    // A request equal to its resolved family counts as known, registered or not.
    record_font_fallback_reason(canvas, registry, "Arial", "Helvetica", "Arial");
    // The last two names agree but differ from the request. Helvetica is a standard font and needs
    // no registration, so the change counts as a variant.
    record_font_fallback_reason(canvas, registry, "Helvetica", "Helvetica-Bold", "Helvetica-Bold");
    // Same pattern as the Helvetica call, but Arial is neither a standard font name nor registered
    // here, so the reason is an unregistered primary.
    record_font_fallback_reason(canvas, registry, "Arial", "Arial Bold", "Arial Bold");
    // Three equal names mean nothing was replaced, so this call records nothing: four calls give
    // three key and value pairs of reasons, six entries in all.
    record_font_fallback_reason(canvas, registry, "X", "X", "X");
    std::vector<std::pair<std::string, std::string>> metas;
    for (const core::DrawCommand& command : canvas.commands()) {
        if (const auto* meta = std::get_if<core::cmd::Meta>(&command)) metas.emplace_back(meta->key, meta->value);
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"font.requested_name", "Arial"},
        {"font.fallback_reason", "glyph_fallback"},
        {"font.requested_name", "Helvetica"},
        {"font.fallback_reason", "variant_resolution"},
        {"font.requested_name", "Arial"},
        {"font.fallback_reason", "unregistered_primary_fallback"}};
    EXPECT_EQ(metas, expected);
}

// A character goes to the first chain entry that has it, then to any registered font, and finally
// back to the primary; neighbours that end up with the same font share a run.
TEST(FontRuns, SplitAndReport) {
    FontRegistry registry;
    const SharedName helvetica = name("Helvetica");
    // A, b and the euro sign are WinAnsi: one run; the arrow falls back to the primary: still one run.
    auto runs = split_font_runs(registry, helvetica, {}, {}, "Ab\u20AC\u2192");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].font, helvetica);
    EXPECT_TRUE(split_font_runs(registry, helvetica, {}, {}, "").empty());

    // The skip stands here and not at the top because the checks above need no font file.
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ASSERT_TRUE(registry.register_font_bytes(file_bytes(kDejaVu), "DejaVuSans.ttf", FontOrigin::BundleAsset).ok());
    // The arrow is found only in the registry pass: three runs.
    runs = split_font_runs(registry, helvetica, {}, {}, "a\u2192b");
    ASSERT_EQ(runs.size(), 3u);
    // A font found by searching the registry is given by its primary name, whereas chain entries
    // keep the shared name the caller passed.
    EXPECT_EQ(*runs[1].font, "DejaVuSans");
    EXPECT_EQ(runs[1].text, "\u2192");
    // A range list that excludes "b" sends it past the chain entry that has it.
    const SharedName dejavu = name("DejaVu Sans");
    const std::vector<SharedName> fallbacks{helvetica};
    // Range lists line up with the whole chain, primary first: this single list limits DejaVu Sans
    // to 0x61, the letter "a". So "b" moves on to Helvetica, which has no list and is not limited.
    const std::vector<CodeRanges> ranges{
        std::make_shared<const std::vector<std::pair<std::uint32_t, std::uint32_t>>>(1, std::pair{0x61u, 0x61u})};
    runs = split_font_runs(registry, dejavu, fallbacks, ranges, "ab");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, dejavu);
    EXPECT_EQ(runs[1].font, helvetica);

    GlyphReport report;
    record_missing_glyphs(registry, dejavu, fallbacks, "A\U0001F9E0 \U0001F9E0\u00E9", report);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries.begin()->second.count, 2u);
    EXPECT_EQ(report.entries.begin()->second.fonts_tried, std::vector<std::string>{"DejaVu Sans"});
    GlyphReport untouched;
    record_missing_glyphs(registry, helvetica, {}, "\U0001F9E0", untouched);  // no registered chain entry
    EXPECT_TRUE(untouched.entries.empty());
}

TEST(FontMetrics, AscentDescent) {
    // build_font fills in only missing tables, so this hhea replaces the default and its positive
    // descender reaches the registry.
    test::Bytes font = test::build_font({{"hhea", test::hhea_table(800, 200, 1)}});
    FontRegistry registry;
    ASSERT_TRUE(registry
                    .register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(font), "Up.ttf",
                                         FontOrigin::BundleAsset)
                    .ok());
    // The built head table has 1000 units per em, so an ascender of 800 at 10 pt gives 800 * 10000
    // / 1000 = 8000 thousandths of a point.
    auto ad = font_ascent_descent_at_size(registry, "Up", core::pt_from_milli(10000));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->first.thousandths(), 8000);
    EXPECT_EQ(ad->second.thousandths(), 0);  // a positive descender gives no descent
    EXPECT_FALSE(font_ascent_descent_at_size(registry, "Nope", core::pt_from_milli(10000)));
}

}  // namespace
}  // namespace quirewell::font
