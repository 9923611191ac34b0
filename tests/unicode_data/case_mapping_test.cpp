/*
 * Checks the case mappings and the white space test against hand-picked code points. Each mapping
 * comes back as a code point buffer with a length, which a helper turns into a vector so that
 * results of one, two or three code points compare alike.
 */
#include "unicode_data/unicode_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirewell::unicode_data {
namespace {

std::vector<std::uint32_t> mapped(std::uint32_t c, CaseMap map) {
    const CaseMapped m = case_mapping(c, map);
    // Entries past length are not part of the result, so the copy stops there: for 0xDF to upper
    // case the length is 2 and the vector holds S, S.
    return std::vector<std::uint32_t>(m.code_points.begin(), m.code_points.begin() + m.length);
}

TEST(CaseMapping, FullMappings) {
    struct Case {
        std::uint32_t c;
        CaseMap map;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {U'a', CaseMap::Upper, {U'A'}},
        {0xE9, CaseMap::Upper, {0xC9}},                 // é
        {0xDF, CaseMap::Upper, {U'S', U'S'}},           // ß: two letters
        {0xDF, CaseMap::Title, {U'S', U's'}},
        {0x1C6, CaseMap::Upper, {0x1C4}},               // dž: DŽ
        {0x1C6, CaseMap::Title, {0x1C5}},               // dž: Dž
        {0x1C4, CaseMap::Lower, {0x1C6}},
        {0x130, CaseMap::Lower, {U'i', 0x307}},         // İ: i and a combining dot above
        {0xFB03, CaseMap::Upper, {U'F', U'F', U'I'}},   // the ffi ligature
        {0x390, CaseMap::Upper, {0x399, 0x308, 0x301}},  // three code points
        {0x3A3, CaseMap::Lower, {0x3C3}},
        {U'1', CaseMap::Upper, {U'1'}},
        {0x10428, CaseMap::Upper, {0x10400}},           // Deseret, beyond the BMP
        {0x110000, CaseMap::Upper, {0x110000}},         // not a character: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.c) + " map " + std::to_string(int(c.map)));
        EXPECT_EQ(mapped(c.c, c.map), c.expected);
    }
}

TEST(CaseMapping, WhiteSpace) {
    for (std::uint32_t c : {0x20u, 0x09u, 0x0Au, 0xA0u, 0x2003u, 0x3000u, 0x85u}) EXPECT_TRUE(is_white_space(c)) << c;
    // 0x200B and 0x180E look like spaces but lack the White_Space property, so they must be
    // refused.
    for (std::uint32_t c : {0x41u, 0x200Bu, 0xFEFFu, 0x180Eu}) EXPECT_FALSE(is_white_space(c)) << c;
}

}  // namespace
}  // namespace quirewell::unicode_data
