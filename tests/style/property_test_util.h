#pragma once

// Table-driven checks of the property parsers: each case is a declaration and the field listing it must leave in
// a new record ("rejected" when the dispatcher refuses it).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "style/property_describe.h"
#include "style/property_dispatch.h"
#include "style/specified_style.h"

namespace property_test {

struct Case {
    std::string_view name;
    std::string_view value;
    std::string_view fields;  // the listing without the trailing line end, or "rejected"
};

inline std::string declare(std::string_view name, std::string_view value) {
    quirewell::style::SpecifiedStyle s;
    if (!quirewell::style::dispatch_property(name, value, s)) {
        EXPECT_TRUE(s.is_empty()) << "a rejected declaration changed the record";
        return "rejected";
    }
    std::string text = quirewell::style::describe_specified_style(s);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

inline void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.value));
        EXPECT_EQ(declare(c.name, c.value), c.fields);
    }
}

}  // namespace property_test
