/*
 * Checks how one CSS declaration, a property name and a value text, ends up in a SpecifiedStyle
 * record. Most tests are tables of name, value and expected listing handed to check_cases, where
 * "rejected" marks a value that must not be accepted. Tests about order dispatch several
 * declarations into one record and read its fields, because a later value has to replace or clear
 * what an earlier one left there. The rest call the name table, the length reader, the block entry
 * point and the viewport rewriter directly. Listings give absolute lengths in pt, so 4px shows as
 * 3pt.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "property_test_util.h"
#include "style/basic_values.h"
#include "style/property_box.h"
#include "style/property_dispatch.h"
#include "style/property_values.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
namespace cn = quirewell::css_syntax;
using property_test::Case;
using property_test::check_cases;
using property_test::declare;

// The count is pinned, so adding or dropping a name fails here until the number changes with it.
// The loop then ties the list to the lookup: names are unique, and looking one up must give back
// the id of its own entry.
TEST(PropertyTable, Has318NamesInLookupOrder) {
    const auto names = st::known_properties();
    ASSERT_EQ(names.size(), 318u);
    // The set keeps views, not copies, so it depends on the table's text staying alive for the
    // whole loop.
    std::set<std::string_view> seen;
    for (const auto& e : names) {
        SCOPED_TRACE(std::string(e.name));
        EXPECT_TRUE(seen.insert(e.name).second);
        EXPECT_GE(e.name.size(), 3u);
        // 28 is the length of -webkit-box-decoration-break, and 3 that of all, gap and top. A
        // longer or shorter new name needs these bounds moved.
        EXPECT_LE(e.name.size(), 28u);
        EXPECT_EQ(st::find_property(e.name), e.id);
    }
    for (std::string_view name : {"-webkit-box-decoration-break", "-webkit-mask", "all", "gap", "top", "string-set",
                                  "grid-area", "text-wrap-mode", "mask-border-slice", "overflow-clip-margin"})
        EXPECT_TRUE(st::find_property(name)) << name;
    // Prefixes are not stripped in general: -webkit-mask is listed but -webkit-transform is not.
    // Custom names such as --main are not in the table either, although dispatch_property accepts
    // them, so they must be recognised by some way other than this lookup.
    for (std::string_view name : {"font-variant-numeric", "-moz-hyphens", "bookmark-label", "float-reference", "x",
                                  "colour", "-webkit-transform", "--main"})
        EXPECT_FALSE(st::find_property(name)) << name;
}

// Names match without regard to ASCII case, and an alias is listed under the property it feeds:
// the -webkit- form of box-decoration-break fills the plain one. The 29-byte name is one byte over
// the longest known name and must fail rather than match on its first 28 bytes.
TEST(PropertyDispatch, NamesFoldAndUnknownNamesAreRejected) {
    check_cases({
        {"Color", "red", "color=rgba(1,0,0,1)"},
        {"COLOR", "red", "color=rgba(1,0,0,1)"},
        {"", "red", "rejected"},
        {"c", "red", "rejected"},
        {"-webkit-box-decoration-breakx", "clone", "rejected"},  // 29 bytes
        {"font-variant-numeric", "tabular-nums", "rejected"},
        {"-WEBKIT-BOX-DECORATION-BREAK", "clone", "box-decoration-break=1"},
    });
}

// A custom property is stored as trimmed text and also in one typed class: color, length, font
// list or unresolved. A bare triple counts as a color, so 255, 128, 0 gives green 128/255 =
// 0.5019608. Values with var() stay unresolved, with the function name lower-cased there but kept
// as written in the text copy. Text that fits nothing else falls through to the font list, which
// is why }{ becomes a family name with Helvetica behind it.
TEST(PropertyDispatch, CustomPropertiesFillOneClassEach) {
    check_cases({
        {"--Main-Color", "rgba(255, 0, 0, 0.5)",
         "custom-text --Main-Color=rgba(255, 0, 0, 0.5)\ncustom-color --Main-Color=rgba(1,0,0,0.5)"},
        {"--t", " 255, 128, 0 ", "custom-text --t=255, 128, 0\ncustom-color --t=rgba(1,0.5019608,0,1)"},
        {"--gap", "10px", "custom-text --gap=10px\ncustom-length --gap=7.5pt"},
        {"--x", "calc(1px + VAR(--y))", "custom-text --x=calc(1px + VAR(--y))\ncustom-unresolved --x=calc(1px + var(--y))"},
        {"--e", "", "custom-text --e=\ncustom-unresolved --e="},
        {"--f", "Times New Roman, serif",
         "custom-text --f=Times New Roman, serif\ncustom-font-list --f=Times New Roman|Liberation Serif|Times New "
         "Roman|DejaVu Serif|Times-Roman"},
        {"--k", "\"\"", "custom-text --k=\"\"\ncustom-unresolved --k=\"\""},
        {"--n", "}{", "custom-text --n=}{\ncustom-font-list --n=}{|Helvetica"},
    });
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("--a", "10px", s));
    ASSERT_TRUE(st::dispatch_property("--a", "red", s));
    EXPECT_TRUE(s.custom_lengths.empty());  // a redeclaration moves the name to its new class
    EXPECT_EQ(s.custom_colors.size(), 1u);
    ASSERT_TRUE(st::dispatch_property("--A", "10px", s));  // names are case-sensitive: a second property
    // Setting --A to a length must leave the color stored for --a alone, which fails if the maps
    // are keyed by a folded name.
    EXPECT_EQ(s.custom_colors.count("--a"), 1u);
    EXPECT_EQ(s.custom_lengths.count("--A"), 1u);
}

// Keyword properties store a small number, and each one has its own answer to the CSS-wide words.
// For inherit, flex-wrap rejects while column-span stores 2. For revert-layer, box-sizing records
// a revert flag, scrollbar-gutter stores 0 and column-fill rejects. Moving these to one shared
// rule would change results. The flex-wrap row with var() shows that such a property need not have
// a deferred form.
TEST(PropertyDispatch, KeywordPropertiesAndTheirCssWideForms) {
    check_cases({
        {"flex-wrap", " Wrap-Reverse\t", "flex-wrap=2"},
        {"flex-wrap", "inherit", "rejected"},
        {"flex-direction", "column-reverse", "flex-direction=3"},
        {"box-sizing", "content-box", "box-sizing=0"},
        {"box-sizing", "revert", "box-sizing=0"},
        {"box-sizing", "inherit", "rejected"},
        {"box-sizing", "REVERT-LAYER", "revert-layer=box-sizing"},
        {"column-fill", "balance-all", "column-fill=2"},
        {"column-fill", "revert-layer", "rejected"},
        {"column-span", "inherit", "column-span=2"},
        {"column-span", "unset", "column-span=0"},
        {"empty-cells", "hide", "empty-cells=1"},
        {"border-collapse", "initial", "border-collapse=1"},
        {"table-layout", "fixed", "table-layout=1"},
        {"scrollbar-gutter", "both-edges stable", "scrollbar-gutter=2"},
        {"scrollbar-gutter", "revert-layer", "scrollbar-gutter=0"},
        {"text-overflow", "ellipsis", "text-overflow=1"},
        {"text-overflow", "unset", "text-overflow=2"},
        {"text-overflow", "revert", "text-overflow=3"},
        {"text-overflow", "revert-layer", "revert-layer=text-overflow"},
        {"flex-wrap", "var(--w)", "rejected"},
        {"flex-wrap", "wrap x", "rejected"},
        {"flex-wrap", "İnherit", "rejected"},
    });
}

// Integers are range-checked instead of wrapping: order takes -2147483648 but not 2147483648, and
// column-count runs from 1 to 256. A length without a unit is accepted for overflow-clip-margin
// when it is 0, not when it is 4. The word inherit has a meaning of its own for
// overflow-clip-margin, while page stores it as an ordinary page name. For will-change, the list
// that includes opacity gives 1 and the lists without it give 0, after trimming blanks and folding
// case.
TEST(PropertyDispatch, IntegerPagesAndSpecialHandlers) {
    check_cases({
        {"order", "+2", "order=2"},
        {"order", "-2147483648", "order=-2147483648"},
        {"order", "2147483648", "rejected"},
        {"order", "1.5", "rejected"},
        {"order", "inherit", "rejected"},
        {"-webkit-box-ordinal-group", "3", "order=3"},
        {"line-clamp", "0", "rejected"},
        {"line-clamp", "+3", "line-clamp=3"},
        {"line-clamp", "revert-layer", "line-clamp=none"},
        {"line-clamp", "inherit", "rejected"},
        {"-webkit-line-clamp", "none", "line-clamp=none"},
        {"column-count", "auto", "column-count=auto"},
        {"column-count", "256", "column-count=256"},
        {"column-count", "257", "rejected"},
        {"column-count", "0", "rejected"},
        {"column-count", "revert-layer", "rejected"},
        {"page", "revert-layer", "page=auto"},
        {"page", "chapter one", "rejected"},
        {"page", "inherit", "page=name:45d390e7a9ecfa00"},
        {"overflow-clip-margin", "inherit", "overflow-clip-margin=inherit"},
        {"overflow-clip-margin", "unset", "overflow-clip-margin=0pt"},
        {"overflow-clip-margin", "4px", "overflow-clip-margin=3pt"},
        {"overflow-clip-margin", "4", "rejected"},
        {"overflow-clip-margin", "0", "overflow-clip-margin=0pt"},
        {"will-change", " Transform , OPACITY ", "will-change=1"},
        {"will-change", "transform", "will-change=0"},
        {"will-change", "isolation, mask-composite", "will-change=0"},
        {"will-change", "opacity,", ""},
        {"will-change", "inherit", "will-change=0"},
        {"will-change", "revert-layer", "revert-layer=will-change"},
    });
    // Page names are case-sensitive, unlike keywords. The two listings are compared with each
    // other because a page name is listed as a hex number, not as its text.
    EXPECT_NE(declare("page", "Cover"), declare("page", "cover"));
}

// The all property wipes what earlier declarations set, here color, but spares direction and
// custom properties, as CSS asks. That makes the order matter: all has to come after the values it
// is meant to clear.
TEST(PropertyDispatch, AllKeepsCustomPropertiesAndDirection) {
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("direction", "rtl", s));
    ASSERT_TRUE(st::dispatch_property("color", "red", s));
    ASSERT_TRUE(st::dispatch_property("--x", "1px", s));
    ASSERT_TRUE(st::dispatch_property("all", "initial", s));
    // The whole listing is compared, so a color line left behind would fail the test. The 1px of
    // --x is listed as 0.75pt.
    EXPECT_EQ(st::describe_specified_style(s),
              "direction=1\nall=1\ncustom-text --x=1px\ncustom-length --x=0.75pt\n");
    // For all, both revert forms return false, although revert-layer is accepted by many single
    // properties.
    EXPECT_FALSE(st::dispatch_property("all", "revert", s));
    EXPECT_FALSE(st::dispatch_property("all", "revert-layer", s));
}

// Walks one record through value, revert-layer, value and bad value. The keyword field and the
// revert flag are two halves of one state: setting either must clear the other, or the record
// would ask for a value and its removal at once.
TEST(PropertyDispatch, RevertLayerAndRejectionKeepTheRecordConsistent) {
    st::SpecifiedStyle s;
    EXPECT_TRUE(s.is_empty());
    ASSERT_TRUE(st::dispatch_property("display", "RUBY", s));
    ASSERT_TRUE(st::dispatch_property("display", "Revert-Layer", s));
    // Unset needs a marker of its own, because 0 is a real display value, the one that block
    // stores further down.
    EXPECT_EQ(s.display, st::kUnsetKeyword);
    EXPECT_EQ(s.flag(st::RevertFlag::Display), 1);
    // A revert flag with no value beside it still counts as content, so such a record must not be
    // taken for an empty one.
    EXPECT_FALSE(s.is_empty());
    ASSERT_TRUE(st::dispatch_property("display", "block", s));
    EXPECT_EQ(s.display, 0);
    EXPECT_EQ(s.flag(st::RevertFlag::Display), 0);
    // A rejected display value leaves the earlier one standing, as the CSS fallback idiom of
    // repeating a property needs.
    EXPECT_FALSE(st::dispatch_property("display", "bogus", s));
    EXPECT_EQ(s.display, 0);

    // A width is either a parsed value or deferred text waiting for var(), and storing one drops
    // the other. The deferred text is lower-cased as a whole, so --W becomes --w.
    st::SpecifiedStyle w;
    ASSERT_TRUE(st::dispatch_property("width", "VAR(--W)", w));
    EXPECT_EQ(w.width.deferred, "var(--w)");
    EXPECT_FALSE(w.width.value);
    ASSERT_TRUE(st::dispatch_property("width", "5px", w));
    EXPECT_FALSE(w.width.deferred);

    // table-layout stores its parser's byte even on a rejected value.
    st::SpecifiedStyle t;
    ASSERT_TRUE(st::dispatch_property("table-layout", "fixed", t));
    EXPECT_FALSE(st::dispatch_property("table-layout", "bogus", t));
    // The earlier fixed is gone, unlike block in the display case above, so a false return does
    // not by itself mean that the record is unchanged.
    EXPECT_EQ(t.table_layout, st::kUnsetThreeState);
}

// Outer blanks are trimmed and case is folded, but a two-word value has to match as spelled: a
// double space or a tab between the words is rejected. Order counts too, so block -moz-box reads
// and -moz-box block does not. Several ruby forms share the number of block or inline: ruby gives
// 0 and ruby inline gives 2. The words inherit and unset have numbers of their own, 22 and 23.
TEST(PropertyDisplay, KeywordTable) {
    check_cases({
        {"display", "  INLINE-FLEX ", "display=17"},
        {"display", "inline  flex", "rejected"},
        {"display", "inline\tflex", "rejected"},
        {"display", "ruby", "display=0"},
        {"display", "ruby-base-container", "display=0"},
        {"display", "ruby inline", "display=2"},
        {"display", "block -moz-box", "display=0"},
        {"display", "-moz-box block", "rejected"},
        {"display", "inline -webkit-box", "display=2"},
        {"display", "list-item flow", "display=4"},
        {"display", "list-item inline", "display=5"},
        {"display", "inline flow-root", "rejected"},
        {"display", "unset", "display=23"},
        {"display", "inherit", "display=22"},
        {"display", "var(--d)", "rejected"},
        {"display", "  ", "rejected"},
        {"display", "contents", "display=21"},
    });
    // The keyword parser does not know the CSS-wide words, yet dispatching inherit stores 22. They
    // must therefore be handled around this call, and a caller that uses the parser alone sees
    // them as unset.
    EXPECT_EQ(st::parse_display_keyword("inherit"), st::kUnsetKeyword);
    EXPECT_EQ(st::parse_display_keyword("initial"), st::kUnsetKeyword);
}

// A bare number is read as px, so 1 gives 0.75pt, and 2.54cm equals 1in, which is 72pt. A calc()
// made of absolute lengths folds to one length: (1px + 1px) / 2 is 1px, or 0.75pt. Mixed units
// stay a sum, so 100% - 10px keeps -7.5pt beside its 100%. Multiplying two lengths, dividing by
// zero and leaving a bracket open all fail to read, as do viewport units.
TEST(PropertyLengths, ReaderUnitsAndCalc) {
    struct L {
        std::string_view text;
        std::string_view want;  // empty: does not read
    };
    for (const auto& c : std::initializer_list<L>{
             {"1", "0.75pt"}, {"12pt", "12pt"}, {"1in", "72pt"}, {"2.54cm", "72pt"}, {"50%", "50%"},
             {"2em", "2em"}, {"1.5REM", "1.5rem"}, {"2ex", "font-relative(0pt + 0% + 0em + 0rem + 2ex + 0ch + 0cap + 0lh + 0rlh)"},
             {"calc(100% - 10px)", "calc(-7.5pt + 100% + 0em + 0rem)"}, {"calc(2 * 3px)", "4.5pt"},
             {"calc((1px + 1px) / 2)", "0.75pt"}, {"calc(1px - 2px)", "-0.75pt"},
             {"10vw", ""}, {"3deg", ""}, {"calc(1px * 2px)", ""}, {"px", ""}, {"1 px", ""}, {"calc(1px", ""},
             {"calc(10px / 0)", ""}}) {
        SCOPED_TRACE(std::string(c.text));
        auto l = st::parse_length_or_percentage(c.text);
        if (c.want.empty()) {
            // The streamed text is evaluated only when the check fails, that is when l holds a
            // length, so the dereference never meets an empty result.
            EXPECT_FALSE(l) << st::describe_length(*l);
        } else {
            // ASSERT ends the test here, which keeps the next line from dereferencing an empty
            // result.
            ASSERT_TRUE(l);
            EXPECT_EQ(st::describe_length(*l), c.want);
        }
    }
    // The brackets balance and the value would come to 1px, so nothing but the depth of 100 can
    // make it fail. The reader needs a nesting limit below that, or hostile input could drive it
    // as deep as the text is long.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "calc(";
    deep += "1px";
    for (int i = 0; i < 100; ++i) deep += ")";
    EXPECT_FALSE(st::parse_length_or_percentage(deep));
}

// The keyword for no limit differs by property: max-width takes none, stores it as auto, and
// rejects auto itself, while width does the reverse. A negative literal is rejected, but
// calc(-10px) is kept as -7.5pt, so code that uses a size must still expect negative numbers. An
// opening var( is enough to defer a height, even unclosed. An aspect ratio is stored as one
// quotient, 16 / 9 as 1.7777778, and a zero on either side is rejected.
TEST(PropertyLengths, SizesAndAspectRatio) {
    check_cases({
        {"width", "auto", "width=auto"},
        {"width", "none", "rejected"},
        {"width", "-1%", "rejected"},
        {"width", "fit-content", "width=fit-content"},
        {"width", "inherit", "width=inherit"},
        {"width", "revert-layer", "revert-layer=width"},
        {"max-width", "none", "max-width=auto"},
        {"max-width", "auto", "rejected"},
        {"min-height", "revert-layer", "min-height=initial"},
        {"height", "calc(-10px)", "height=-7.5pt"},
        {"height", "var(", "height=deferred:var("},
        {"height", "var", "rejected"},
        {"aspect-ratio", "16 / 9", "aspect-ratio=ratio 1.7777778"},
        {"aspect-ratio", "auto 4/3", "aspect-ratio=ratio 1.3333334"},
        {"aspect-ratio", "2", "aspect-ratio=ratio 2"},
        {"aspect-ratio", "0/1", "rejected"},
        {"aspect-ratio", "1/0", "rejected"},
        {"aspect-ratio", "1/2/3", "rejected"},
        {"aspect-ratio", "1/2 auto", "rejected"},
        {"aspect-ratio", "unset", "rejected"},
    });
}

// Box shorthands fill top, right, bottom and left in that order, and two values alternate. In
// var(--a) 4px, top and bottom defer while right and left become 3pt, so deferral is decided per
// side. The word inherit must stand alone. Minus zero passes the check against negative padding.
// With revert-layer, each side gets its own flag, so one side can later be set again without
// touching the others.
TEST(PropertyLengths, BoxSides) {
    check_cases({
        {"padding", "calc(-10px)", "padding-top=-7.5pt\npadding-right=-7.5pt\npadding-bottom=-7.5pt\npadding-left=-7.5pt"},
        {"padding-top", "-1px", "rejected"},
        {"padding-top", "-0px", "padding-top=0pt"},
        {"margin-top", "-1px", "margin-top=-0.75pt"},
        {"margin", "inherit 1px", "rejected"},
        {"margin", "inherit", "margin-top=inherit\nmargin-right=inherit\nmargin-bottom=inherit\nmargin-left=inherit"},
        {"margin", "1px 2px 3px 4px 5px", "rejected"},
        {"margin", "var(--a) 4px",
         "margin-top=deferred:var(--a)\nmargin-right=3pt\nmargin-bottom=deferred:var(--a)\nmargin-left=3pt"},
        {"margin-inline", "1px 2px 3px", "rejected"},
        {"padding-block", "4px", "padding-block-start=3pt\npadding-block-end=3pt"},
        {"padding", "auto", "rejected"},
        {"inset", "1px var(--x)", "top=0.75pt\nright=deferred:var(--x)\nbottom=0.75pt\nleft=deferred:var(--x)"},
        {"inset-inline", "auto 2px", "inset-inline-start=auto\ninset-inline-end=1.5pt"},
        {"margin-inline-start", "var(--m)", "margin-inline-start=deferred:var(--m) x1"},
        {"margin", "revert-layer",
         "revert-layer=margin-top\nrevert-layer=margin-right\nrevert-layer=margin-bottom\nrevert-layer=margin-left"},
        {"inset-block", "revert-layer", "revert-layer=inset-block-start\nrevert-layer=inset-block-end"},
    });
    // The logical and physical insets are linked. At the end both the left slot, index 3, and the
    // inline-start slot, index 0 of the logical array, are unset, yet the revert flag is raised
    // for the logical name alone.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("left", "5px", s));
    ASSERT_TRUE(st::dispatch_property("inset-inline-start", "4px", s));
    ASSERT_TRUE(st::dispatch_property("inset-inline-start", "revert-layer", s));
    EXPECT_TRUE(s.inset[3].is_unset());
    EXPECT_TRUE(s.inset_logical[0].is_unset());
    EXPECT_EQ(s.flag(st::RevertFlag::InsetInlineStart), 1);
    EXPECT_EQ(s.flag(st::RevertFlag::Left), 0);
    // The same rule as for width: a plain value must remove the deferred text left by an earlier
    // var().
    ASSERT_TRUE(st::dispatch_property("top", "var(--t)", s));
    ASSERT_TRUE(st::dispatch_property("top", "5px", s));
    EXPECT_FALSE(s.inset[0].deferred);
}

// A running() position stores position 0 plus a name. A later plain position lists that name as
// cleared, which lets it cancel an earlier running element. One overflow value sets both axes, two
// set x and then y. Since scroll, hidden and auto all become 1 and clip becomes 2, the first three
// can't be told apart from the record. z-index is held to the 32-bit signed range and takes no
// fraction or unit.
TEST(PropertyFlow, FloatPositionZIndexOverflowVisibility) {
    check_cases({
        {"float", "inline-end", "float=2"},
        {"float", "inherit", "rejected"},
        {"float", "unset", "float=0"},
        {"clear", "inline-start", "clear=1"},
        {"position", "running(header)", "position=0\nrunning-name=header"},
        {"position", "running('a b')", "position=0\nrunning-name=a b"},
        {"position", "running(a b)", "rejected"},
        {"position", "running()", "rejected"},
        {"position", "running(header) x", "rejected"},
        {"position", "STICKY", "position=2\nrunning-name=cleared"},
        {"position", "inherit", "rejected"},
        {"z-index", "+5", "z-index=5"},
        {"z-index", "-0", "z-index=0"},
        {"z-index", "-", "rejected"},
        {"z-index", "2147483648", "rejected"},
        {"z-index", "-2147483648", "z-index=-2147483648"},
        {"z-index", "1.5", "rejected"},
        {"z-index", "3px", "rejected"},
        {"z-index", "inherit", "z-index=inherit"},
        {"overflow", "scroll", "overflow-x=1\noverflow-y=1"},
        {"overflow", "hidden clip", "overflow-x=1\noverflow-y=2"},
        {"overflow", "hidden clip auto", "rejected"},
        {"overflow", "inherit", "rejected"},
        {"overflow-x", "auto", "overflow-x=1"},
        {"overflow-block", "clip", "overflow-block=2"},
        {"visibility", "force-hidden", "visibility=1"},
        {"visibility", "unset", "visibility=3"},
        {"visibility", "revert", "visibility=4"},
        {"visibility", "REVERT-LAYER", "revert-layer=visibility"},
    });
}

// The page-break-* names write to the break-* fields but have their own keyword sets, so they
// can't be plain aliases: always gives 5 through page-break-after and 2 through break-after, and
// avoid-page is refused by page-break-inside. Counts for orphans go from 1 up to 4294967295, the
// unsigned 32-bit limit, and the next number is rejected rather than wrapped to 0.
TEST(PropertyFlow, FragmentationAndFootnotes) {
    check_cases({
        {"page-break-after", "always", "break-after=5"},
        {"break-after", "always", "break-after=2"},
        {"page-break-before", "page", "rejected"},
        {"page-break-before", "column", "rejected"},
        {"page-break-inside", "avoid-page", "rejected"},
        {"break-inside", "avoid-page", "break-inside=2"},
        {"break-before", "inherit", "rejected"},
        {"break-before", "revert", "rejected"},
        {"break-before", "unset", "break-before=0"},
        {"break-before", "verso", "break-before=9"},
        {"orphans", "+3", "orphans=3"},
        {"orphans", "0", "rejected"},
        {"orphans", "-2", "rejected"},
        {"orphans", "4294967295", "orphans=4294967295"},
        {"orphans", "4294967296", "rejected"},
        {"widows", "revert-layer", "widows=inherit"},
        {"footnote-policy", "Line", "footnote-policy=1"},
        {"footnote-policy", "revert", "footnote-policy=4"},
        {"footnote-policy", "inherit", "footnote-policy=3"},
        {"footnote-display", "INLINE", "footnote-display=1"},
        {"footnote-display", "unset", "footnote-display=4"},
        {"footnote-display", "revert-layer", "revert-layer=footnote-display"},
    });
}

// The columns shorthand takes a count and a width in either order and sets the missing one to
// auto, so an earlier longhand is not left over. Two counts, two widths or two autos are rejected,
// and the count keeps the limit of 256. In container, a missing or unknown type after the name
// falls back to 0 without losing the name, while a value that starts with the slash sets the type
// alone.
TEST(PropertyColumns, ColumnsAndContainers) {
    check_cases({
        {"column-width", "0", "rejected"},
        {"column-width", "10%", "rejected"},
        {"column-width", "12em", "column-width=12em"},
        {"column-width", "var(--w)", "rejected"},
        {"column-width", "inherit", "column-width=inherit"},
        {"columns", "3", "column-count=3\ncolumn-width=auto"},
        {"columns", "12em", "column-count=auto\ncolumn-width=12em"},
        {"columns", "12em 3", "column-count=3\ncolumn-width=12em"},
        {"columns", "3 12em", "column-count=3\ncolumn-width=12em"},
        {"columns", "auto 3", "column-count=3\ncolumn-width=auto"},
        {"columns", "+4", "column-count=4\ncolumn-width=auto"},
        {"columns", "+", "rejected"},
        {"columns", "0", "rejected"},
        {"columns", "257", "rejected"},
        {"columns", "3 4", "rejected"},
        {"columns", "1em 2em", "rejected"},
        {"columns", "inherit", "rejected"},
        {"columns", "1 2 3", "rejected"},
        {"columns", "auto auto", "rejected"},
        {"columns", "unset", "column-count=auto\ncolumn-width=auto"},
        {"container-name", "Sidebar main", "container-name=Sidebar|main"},
        {"container-name", "none", "container-name=none"},
        {"container-type", "scroll-state", "container-type=3"},
        {"container-type", "revert-layer", "container-type=5"},
        {"container", "sidebar / inline-size", "container-name=sidebar\ncontainer-type=1"},
        {"container", "sidebar", "container-name=sidebar\ncontainer-type=0"},
        {"container", "/ size", "container-type=2"},
        {"container", "sidebar / bogus", "container-name=sidebar\ncontainer-type=0"},
    });
}

// The second number of initial-letter defaults to the size rounded down, so 2.5 gives 2; raise
// makes it 1 and drop leaves the default. Sizes below 1 and a fractional second number are
// rejected. border-spacing skips parts it can't read and stops after two lengths, which is why 2px
// junk 4px gives 1.5pt 3pt. In string-set each name takes one content item, and a new pair may
// start with or without a comma.
TEST(PropertyBox, ReplacedContentAndSmallProperties) {
    check_cases({
        {"object-fit", "scale-down", "object-fit=4"},
        {"object-fit", "revert-layer", "object-fit=6"},
        {"object-fit", "inherit", "object-fit=5"},
        {"image-rendering", "crisp-edges", "image-rendering=1"},
        {"image-rendering", "high-quality", "image-rendering=0"},
        {"image-rendering", "unset", "image-rendering=2"},
        {"perspective", "none", "perspective=none"},
        {"perspective", "0", "perspective=0pt"},
        {"perspective", "5", "rejected"},
        {"perspective", "-4px", "perspective=-3pt"},
        {"direction", "RTL", "direction=1"},
        {"direction", "unset", "direction=2"},
        {"direction", "revert-layer", "revert-layer=direction"},
        {"initial-letter", "3", "initial-letter=3 3"},
        {"initial-letter", "2.5", "initial-letter=2.5 2"},
        {"initial-letter", "3 2", "initial-letter=3 2"},
        {"initial-letter", "3 raise", "initial-letter=3 1"},
        {"initial-letter", "raise 3", "initial-letter=3 1"},
        {"initial-letter", "3 drop", "initial-letter=3 3"},
        {"initial-letter", "3 2.5", "rejected"},
        {"initial-letter", "0.5", "rejected"},
        {"initial-letter", "3 2 1", "rejected"},
        {"initial-letter", "3 raise 2", "rejected"},
        {"initial-letter", "normal", "initial-letter=normal"},
        {"border-spacing", "2px", "border-spacing=1.5pt 1.5pt"},
        {"border-spacing", "2px 4px 6px", "border-spacing=1.5pt 3pt"},
        {"border-spacing", "2px junk 4px", "border-spacing=1.5pt 3pt"},
        {"border-spacing", "junk", "rejected"},
        {"flex-grow", "2.5", "flex-grow=2.5"},
        {"flex-grow", "-1", "rejected"},
        {"flex-grow", "inf", "rejected"},
        {"flex-grow", "1px", "rejected"},
        {"flex-grow", "-0", "flex-grow=-0"},
        {"flex-shrink", "1e2", "flex-shrink=100"},
        {"flex-grow", "auto", "rejected"},
        {"string-set", "title content()", "string-set=title:content"},
        {"string-set", "chapter attr(data-title)", "string-set=chapter:attr(data-title)"},
        {"string-set", "a \"x\", b \"y\"", "string-set=a:string(x)|b:string(y)"},
        {"string-set", "a \"x\" b \"y\"", "string-set=a:string(x)|b:string(y)"},
        {"string-set", "a \"x\" \"y\"", "rejected"},
        {"string-set", "none \"x\"", "rejected"},
        {"string-set", "a counter(page)", "rejected"},
        {"string-set", "None", "string-set=none"},
    });
    // A rejected initial-letter drops the earlier one of the same record.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("initial-letter", "3", s));
    EXPECT_FALSE(st::dispatch_property("initial-letter", "0.5", s));
    EXPECT_FALSE(s.initial_letter);
}

TEST(PropertyEntry, BlocksSplitNormalAndImportant) {
    // The bad second color must not disturb the first, so red survives in the normal record and
    // the important one stays empty.
    std::vector<cn::CssDeclaration> block{{"color", "red", false}, {"color", "bogus", false}};
    auto [normal, important] = st::apply_declaration_text(block);
    EXPECT_EQ(st::describe_specified_style(normal), "color=rgba(1,0,0,1)\n");
    EXPECT_TRUE(important.is_empty());
    // Important declarations go into a record of their own, so the later blue does not compete
    // with the important red. Deciding between the two is left to whoever merges the records.
    block = {{"color", "red", true}, {"color", "blue", false}};
    std::tie(normal, important) = st::apply_declaration_text(block);
    EXPECT_EQ(st::describe_specified_style(normal), "color=rgba(0,0,1,1)\n");
    EXPECT_EQ(st::describe_specified_style(important), "color=rgba(1,0,0,1)\n");
}

// With a page of 800 by 600 pt, 10vw becomes 80pt, 5vmin is 5% of 600 = 30pt and 5vmax is 5% of
// 800 = 40pt. The rewriter works on text, so it has to leave quoted strings and longer identifiers
// such as a10vw alone, and keep the case of other words. The 33.3333vw row also pins the rounding:
// 266.6664 comes out as 266.666412.
TEST(PropertyEntry, ViewportLengthsAreRewritten) {
    const auto w = quirewell::core::Pt::from_int(800);
    const auto h = quirewell::core::Pt::from_int(600);
    struct R {
        std::string_view in, out;
    };
    for (const auto& c : std::initializer_list<R>{
             {"10vw", "80.000000pt"},
             {"1vw 2vh", "8.000000pt 12.000000pt"},
             {"calc(100vw - 10px)", "calc(800.000000pt - 10px)"},
             {"33.3333vw", "266.666412pt"},
             {"10vwx a10vw _10vw '10vw'", "10vwx a10vw _10vw '10vw'"},
             {"10VW Red", "80.000000pt Red"},
             {"10vw2", "80.000000pt2"},
             {"10vi 10cqw", "10vi 10cqw"},
             {"5vmin 5vmax", "30.000000pt 40.000000pt"},
             {"-10vw", "-10vw"},
         }) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(st::rewrite_viewport_lengths(c.in, w, h), c.out);
    }
    // A page of zero size still gets its units replaced, so no vw is left over for the length
    // reader, which can't read it.
    EXPECT_EQ(st::rewrite_viewport_lengths("10vw", {}, {}), "0.000000pt");
}

// Opacity takes a number or a percentage and is clamped to 0 through 1, so 150% gives 1 and -1
// gives 0. The word currentcolor means inherit for color itself but stays a keyword for
// background-color, which refers to the element's own color. A background with zero alpha is
// listed as transparent, whatever its red, green and blue.
TEST(PropertyEffects, BlendingIsolationOpacityTransformsClipFilter) {
    check_cases({
        {"mix-blend-mode", "Plus-Lighter", "mix-blend-mode=16"},
        {"mix-blend-mode", "initial", "rejected"},
        {"mix-blend-mode", "revert-layer", "revert-layer=mix-blend-mode"},
        {"isolation", "unset", "isolation=3"},
        {"isolation", "inherit", "isolation=2"},
        {"opacity", "0.5", "opacity=0.5"},
        {"opacity", "50%", "opacity=0.5"},
        {"opacity", "150%", "opacity=1"},
        {"opacity", "-1", "opacity=0"},
        {"opacity", "none", "opacity=1"},
        {"opacity", "calc(0.5)", "rejected"},
        {"opacity", "var(--o)", "opacity=deferred:var(--o)"},
        {"opacity", "unset", "opacity=initial"},
        {"transform-box", "view-box", "transform-box=0"},
        {"transform-box", "content-box", "transform-box=1"},
        {"transform-box", "padding-box", "rejected"},
        {"transform-style", "Preserve-3D", "transform-style=1"},
        {"transform-style", "revert-layer", "transform-style=3"},
        {"clip-path", "revert", "rejected"},
        {"clip-path", "revert-layer", "revert-layer=clip-path"},
        {"filter", "inherit", "rejected"},
        {"filter", "blur(2px) url(#f)", "filter=2 operations: blur(2px) url(#f)"},
        {"background-color", "rgba(255, 0, 0, 0)", "background-color=transparent"},
        {"background-color", "rgba(255, 0, 0, 0.25)", "background-color=rgba(1,0,0,0.25)"},
        {"background-color", "currentcolor", "background-color=currentcolor"},
        {"background-color", "unset", "background-color=initial"},
        {"color", "CurrentColor", "color=inherit"},
        {"color", "transparent", "color=rgba(0,0,0,0)"},  // transparent stays transparent
        {"color", "VAR(--Main)", "color=deferred:var(--main)"},
        {"color", "bogus", "rejected"},
    });
}

TEST(PropertyTable, EveryKnownNameStoresSomeValue) {
    // No name is left without a parser: each one accepts at least one of these values and then changes the record.
    static constexpr std::string_view kValues[] = {
        "initial", "none", "auto", "1px", "red", "normal", "0", "1", "url(a.png)", "solid", "underline", "dot",
        "left top", "1px 1px", "stretch", "add", "alpha", "border-box", "repeat", "scroll", "multiply", "top",
        "content", "x", "\"a\"", "row", "nowrap", "wrap", "collapse", "show", "fixed", "slice", "balance", "visible",
        "ltr", "isolate", "flat", "clip", "fill", "span 2", "a b", "1 1 auto", "1fr / 1fr"};
    // A new property whose syntax matches none of the sample values fails here until a fitting
    // sample is added to the list.
    for (const auto& e : st::known_properties()) {
        bool stored = false;
        for (std::string_view v : kValues) {
            // The record is made anew for each try, so content from an earlier value can't pass
            // for a result of this one.
            st::SpecifiedStyle s;
            // A true return is not enough; the value must also leave something in the record.
            if (st::dispatch_property(e.name, v, s) && !s.is_empty()) {
                stored = true;
                break;
            }
        }
        EXPECT_TRUE(stored) << e.name;
    }
}
