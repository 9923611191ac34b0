// The finalize module's own rules, on hand-built documents: offsets as content-stream text, annotation modes,
// page boxes and resources over broken page trees, name matching through references, page pairs and the page
// binding's resolution from markers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "finalize/annotations.h"
#include "finalize/finalize_input.h"
#include "finalize/stamp.h"
#include "finalize/template_bindings.h"

namespace quirewell::finalize {
namespace {

using pr::PdfArray;
using pr::PdfDictionary;
using pr::PdfObject;

TEST(OffsetText, IsTheShortestDecimalWithoutExponent) {
    // The text must read back as the same float, so a third needs eight digits, 0.33333334. PDF
    // numbers have no exponent form, which is why 1e-7 is written out in full. Negative zero keeps
    // its sign.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0"}, {-0.0f, "-0"}, {12.5f, "12.5"}, {-3.0f, "-3"}, {0.1f, "0.1"}, {-5.5f, "-5.5"},
        {1e-7f, "0.0000001"}, {123456792.0f, "123456792"}, {1.0f / 3.0f, "0.33333334"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(offset_text(value), text);
    }
    // The q and Q around the translation keep it from moving whatever the content stream draws
    // afterwards.
    EXPECT_EQ(draw_form_text("QW_OVL_1", 10.0f, -5.5f), "q 1 0 0 1 10 -5.5 cm /QW_OVL_1 Do Q\n");
}

TEST(AnnotationModes, AcceptedSpellings) {
    // An absent or blank setting means LinkOnly. Otherwise the text is trimmed, no-break spaces
    // included, case is ignored and a hyphen equals an underscore. A space inside the word is not
    // accepted, and an unknown word gives no mode instead of the default.
    const std::pair<std::optional<std::string>, std::optional<AnnotationMode>> cases[] = {
        {std::nullopt, AnnotationMode::LinkOnly},       {"", AnnotationMode::LinkOnly},
        {" \u00a0 ", AnnotationMode::LinkOnly},         {"  Link_Only\t", AnnotationMode::LinkOnly},
        {"link-only", AnnotationMode::LinkOnly},        {"DEFAULT", AnnotationMode::LinkOnly},
        {"none", AnnotationMode::None},                 {"Off", AnnotationMode::None},
        {"CARRY-WIDGETS", AnnotationMode::CarryWidgets}, {"widgets", AnnotationMode::CarryWidgets},
        {"link_and_widgets", AnnotationMode::CarryWidgets}, {"links", std::nullopt},
        {"link only", std::nullopt},
    };
    for (const auto& [text, mode] : cases) {
        SCOPED_TRACE(text.value_or("<absent>"));
        EXPECT_EQ(parse_annotation_mode(text), mode);
    }
}

PdfObject box(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    return PdfObject(PdfArray{PdfObject::integer(a), PdfObject::integer(b), PdfObject::integer(c),
                              PdfObject::integer(d)});
}

// Page 3 under node 2; `page` and `parent` get the entries given.
pr::PdfDocument tree(PdfDictionary page, PdfDictionary parent) {
    pr::PdfDocument document;
    page.set_name("Type", "Page");
    // A Parent entry supplied by the caller is kept.
    if (!page.contains("Parent")) page.set_reference("Parent", 2);
    parent.set_name("Type", "Pages");
    document.objects[{2, 0}] = PdfObject(std::move(parent));
    document.objects[{3, 0}] = PdfObject(std::move(page));
    document.max_object_number = 3;
    return document;
}

TEST(PageCropBox, OwnThenInheritedThenMediaBoxThenDefault) {
    struct Case {
        const char* name;
        std::optional<PdfObject> page_crop, parent_crop, media;
        bool loop;
        PdfObject expected;
    };
    // The media box is set on the parent node, so the cases that fall back to it also test its
    // inheritance. A crop box of the wrong type is passed over as if it were absent.
    const Case cases[] = {
        {"own crop box", box(10, 10, 200, 200), box(0, 0, 50, 50), box(0, 0, 300, 300), false, box(10, 10, 200, 200)},
        {"inherited crop box", std::nullopt, box(0, 0, 50, 50), box(0, 0, 300, 300), false, box(0, 0, 50, 50)},
        {"crop box not an array", PdfObject::name("None"), std::nullopt, box(0, 0, 300, 300), false,
         box(0, 0, 300, 300)},
        {"no box anywhere", std::nullopt, std::nullopt, std::nullopt, false, box(0, 0, 612, 792)},
        {"parent chain loops", std::nullopt, std::nullopt, std::nullopt, true, box(0, 0, 612, 792)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfDictionary page, parent;
        if (c.page_crop) page.set("CropBox", *c.page_crop);
        if (c.parent_crop) parent.set("CropBox", *c.parent_crop);
        if (c.media) parent.set("MediaBox", *c.media);
        // Node 2 then names page 3 as its parent while page 3 names node 2. The upward search has
        // to notice this and end with the default box.
        if (c.loop) parent.set_reference("Parent", 3);
        const pr::PdfDocument document = tree(page, parent);
        EXPECT_EQ(PdfObject(page_crop_box(document, {3, 0})), c.expected);
    }
}

TEST(PageFormResources, FallsBackToAnEmptyDictionary) {
    PdfDictionary resources;
    resources.set_dictionary("Font", PdfDictionary{});
    PdfDictionary with_dict, by_missing_ref, by_ref;
    with_dict.set_dictionary("Resources", resources);
    // Object 40 does not exist, so this reference yields the empty dictionary and no error. Object
    // 4 is added to its document further down; there the result is the dictionary itself, not the
    // reference.
    by_missing_ref.set_reference("Resources", 40);
    by_ref.set_reference("Resources", 4);
    EXPECT_EQ(page_form_resources(tree(with_dict, {}), {3, 0}), PdfObject(resources));
    EXPECT_EQ(page_form_resources(tree(by_missing_ref, {}), {3, 0}), PdfObject(PdfDictionary{}));
    pr::PdfDocument document = tree(by_ref, {});
    document.objects[{4, 0}] = PdfObject(resources);
    EXPECT_EQ(page_form_resources(document, {3, 0}), PdfObject(resources));
    EXPECT_EQ(page_form_resources(tree({}, {}), {3, 0}), PdfObject(PdfDictionary{}));
}

TEST(PageRotation, InheritedMultiplesOfNinetyOnly) {
    // The value is reduced to the range 0 to 359: -90 becomes 270 and 450 becomes 90. 0 and 360
    // leave no turn to apply and give no value, just like 45, which is not a multiple of 90.
    const std::pair<std::int64_t, std::optional<std::int64_t>> cases[] = {
        {90, 90}, {-90, 270}, {450, 90}, {0, std::nullopt}, {360, std::nullopt}, {45, std::nullopt}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        PdfDictionary parent;
        parent.set("Rotate", PdfObject::integer(stored));
        EXPECT_EQ(page_rotation(tree({}, parent), {3, 0}), expected);
    }
}

TEST(NameValueIs, FollowsReferencesAndAcceptsALeadingSolidus) {
    pr::PdfObjectMap objects;
    objects[{5, 0}] = PdfObject::name("Link");
    // Object 6 leads to the name in two steps, 6 to 5 to Link, and object 7 refers to itself.
    objects[{6, 0}] = PdfObject::reference(5);
    objects[{7, 0}] = PdfObject::reference(7);
    EXPECT_TRUE(name_value_is(objects, PdfObject::name("Link"), "Link"));
    EXPECT_TRUE(name_value_is(objects, PdfObject::name("/Link"), "Link"));
    EXPECT_TRUE(name_value_is(objects, PdfObject::reference(6), "Link"));
    EXPECT_FALSE(name_value_is(objects, PdfObject::name("link"), "Link"));
    EXPECT_FALSE(name_value_is(objects, PdfObject::string("Link"), "Link"));
    EXPECT_FALSE(name_value_is(objects, PdfObject::reference(7), "Link"));  // a cycle ends, unmatched
    EXPECT_FALSE(name_value_is(objects, PdfObject::reference(9), "Link"));
    const PdfObject missing_reference = PdfObject::reference(9);
    // The chain resolver reports a missing object as an error, where name_value_is just answers
    // false for the same reference.
    auto missing = finalize::resolve_reference_chain(objects, missing_reference);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "pdf compose error: missing PDF object 9 0");
}

TEST(DefaultPagePairs, PairByIndexOrReportTheCounts) {
    auto pairs = default_page_pairs(3, 3);
    ASSERT_TRUE(pairs.ok());
    EXPECT_EQ(pairs.value(), (std::vector<PagePair>{{0, 0}, {1, 1}, {2, 2}}));
    // Unequal counts are an error; the pages are not paired up to the shorter document.
    auto mismatch = default_page_pairs(3, 2);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message,
              "template/overlay page count mismatch without explicit page map (template=3, overlay=2)");
}

// Builds one page per inner list. The markers keep their order, which matters where the first one
// wins.
core::Document marked(const std::vector<std::vector<std::pair<std::string, std::string>>>& pages) {
    core::Document document;
    for (const auto& markers : pages) {
        core::Page page;
        for (const auto& [key, value] : markers) page.commands.push_back(core::DrawCommand(core::cmd::Meta{key, value}));
        document.pages.push_back(std::move(page));
    }
    return document;
}

TEST(PageTemplateNames, FirstNonBlankMarkerUntrimmed) {
    // Page 1 skips the blank marker and takes "Cover". Page 2 takes its first marker and keeps the
    // leading space. On page 3 the key is one letter too long to match. Pages without a name still
    // get an entry, so positions match page numbers.
    const core::Document document = marked({{{"qw.page_template", "  "}, {"qw.page_template", "Cover"}},
                                            {{"qw.page_template", " Cover"}, {"qw.page_template", "Back"}},
                                            {{"qw.page_templates", "Other"}},
                                            {}});
    EXPECT_EQ(collect_page_template_names(document, kPageTemplateMarker),
              (std::vector<std::optional<std::string>>{"Cover", " Cover", std::nullopt, std::nullopt}));
}

TEST(PageTemplateBindings, ResolutionAndMessages) {
    TemplateBindingConfig config;
    // Features a and b share t1, so a page with both is not ambiguous.
    config.by_feature = {{"a", "t1"}, {"b", "t1"}, {"c", "t2"}, {"q\"", "t3"}};
    config.by_page_template = {{"page1", "tpl-named"}};
    using Names = std::vector<std::optional<std::string>>;
    using Hits = std::vector<std::set<std::string>>;
    auto bound = resolve_page_template_bindings(config, Names{"Page1", "page1", std::nullopt},
                                                Hits{{"a", "b", "zz"}, {"zz"}, {}});
    ASSERT_FALSE(bound.ok());  // no default for the third page
    EXPECT_EQ(bound.error().message, "no template binding for page 3 (template_name=None)");
    config.default_template_id = "tpl-default";
    bound = resolve_page_template_bindings(config, Names{"Page1", "page1", std::nullopt},
                                           Hits{{"a", "b", "zz"}, {"zz"}, {}});
    ASSERT_TRUE(bound.ok());
    // Page 1 lists only a and b, because zz has no binding. Page 2 has zz alone, so its name
    // decides. Names match by exact case: "page1" is bound, "Page1" is not. Indexes here start at
    // 0, page numbers in messages at 1.
    EXPECT_EQ(bound.value(), (std::vector<PageTemplateBinding>{
                                 {0, "Page1", {"a", "b"}, "t1", TemplateBindingSource::Feature},
                                 {1, "page1", {}, "tpl-named", TemplateBindingSource::PageTemplate},
                                 {2, std::nullopt, {}, "tpl-default", TemplateBindingSource::Default}}));
    // The default template is still set here, yet it does not settle a conflict between features.
    // Quotes inside names are escaped in the message.
    const std::pair<std::set<std::string>, const char*> ambiguous[] = {
        {{"a", "c"}, R"(ambiguous feature bindings on page 1: features=["a", "c"] template_ids={"t1", "t2"})"},
        {{"c", "q\""}, R"(ambiguous feature bindings on page 1: features=["c", "q\""] template_ids={"t2", "t3"})"},
    };
    for (const auto& [hits, message] : ambiguous) {
        SCOPED_TRACE(message);
        auto failed = resolve_page_template_bindings(config, Names{"x"}, Hits{hits});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().message, message);
    }
    // Without a default, a page that matches nothing fails again.
    config.default_template_id.reset();
    auto unnamed = resolve_page_template_bindings(config, Names{"Qu\"ote"}, Hits{{}});
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error().message, R"(no template binding for page 1 (template_name=Some("Qu\"ote")))");
    // Page 1 would have no binding either, so this message shows that the counts are compared
    // before pages are resolved.
    auto mismatch = resolve_page_template_bindings(config, Names{"a", "b"}, Hits{{}});
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message, "finalize binding mismatch: page_template_names=2 page_features=1");
}

TEST(PageFeatureHits, TruthyValuesUnderTheExactPrefix) {
    // Values are trimmed and compared without case, so " TRUE " counts, while "2" and "enabled" do
    // not. The prefix must match in case. The feature name is trimmed too: " c " becomes c, and a
    // blank name is dropped. The two i9 markers merge into one entry of the set.
    const core::Document document = marked({{{"qw.feature.i9", " TRUE "}, {"qw.feature.a", "2"},
                                             {"qw.feature.   ", "1"}, {"QW.FEATURE.B", "1"},
                                             {"qw.feature. c ", "on"}, {"qw.feature.i9", "yes"},
                                             {"qw.feature.d", "enabled"}, {"qw.featur", "1"}}});
    EXPECT_EQ(collect_page_feature_hits(document, "qw.feature."),
              (std::vector<std::set<std::string>>{{"c", "i9"}}));
}

}  // namespace
}  // namespace quirewell::finalize
