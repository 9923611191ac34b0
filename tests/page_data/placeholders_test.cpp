/*
 * Fills placeholders in page text from a page number, a page count and optional page data, and
 * compares the whole result. One sample supplies the per-page values and the totals, and a
 * placeholder that cannot be filled must stay as written.
 */
#include "page_data/placeholders.h"

#include <gtest/gtest.h>

namespace quirewell::page_data {
namespace {

// Page 1 has data and page 2 has none. The net total differs from page 1's net, so mixing up the
// two scopes shows. The name v holds a placeholder and markup as plain values.
PageData sample() {
    PageData d;
    d.page_count = 2;
    d.pages.push_back({{"x", EveryValue{{"a", "b", "c"}}},
                       {"n", CountValue{4}},
                       {"net", SumValue{2, 1250}},
                       {"v", EveryValue{{"{page}", "<img src=x>"}}}});
    d.pages.push_back({});
    d.totals = {{"x", EveryValue{{"a", "b", "c"}}}, {"n", CountValue{4}}, {"net", SumValue{2, -5}}};
    return d;
}

TEST(FillPagePlaceholders, PageNumbersAndPageData) {
    const PageData d = sample();
    struct Case {
        const char* text;
        std::uint32_t page;
        bool with_data;
        const char* out;
    };
    const Case cases[] = {
        {"Page {page} of {pages}", 3, false, "Page 3 of 10"},
        {"Page {page} of {pages}", 3, true, "Page 3 of 10"},
        {"{page} {count:n}", 0, true, "0 {count:n}"},  // page 0 fills no page data
        {"{ sum : net }|{Sum:net}|{sum:}", 1, true, "12.50|{Sum:net}|{sum:}"},
        {"{every:x}", 1, true, "a,b,c"},
        {"{count:n}", 2, true, "{count:n}"},  // the page's map is empty
        {"{total_count:n} {total:net} {total_every:x}", 2, true, "4 -0.05 a,b,c"},
        {"{sum:n} {count:net}", 1, true, "{sum:n} {count:net}"},  // the value's kind must fit the key
        {"{missing:x} {count:missing}", 1, true, "{missing:x} {count:missing}"},
        {"open { without close", 1, true, "open { without close"},
        {"{{sum:net}}", 1, true, "{{sum:net}}"},
        {"{every:v}", 1, true, "{page},<img src=x>"},  // inserted values are not scanned again
        {"{count:n}", 1, false, "{count:n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without data the pointer is null; page numbers are still filled in.
        EXPECT_EQ(fill_page_placeholders(c.text, c.page, 10, c.with_data ? &d : nullptr), c.out);
    }
    // Escaping applies to the inserted value, while the text's own tags stay.
    EXPECT_EQ(fill_page_placeholders("<p>{every:v}</p>", 1, 1, &d, ValueEscaping::Html),
              "<p>{page},&lt;img src=x&gt;</p>");
}

}  // namespace
}  // namespace quirewell::page_data
