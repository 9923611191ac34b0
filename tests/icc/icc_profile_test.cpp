/*
 * Checks parse_icc_profile against profiles built in memory, so that a case differs from an
 * acceptable profile in known bytes. profile() lays out the header, the tag table and the tag
 * data, while put32 and put4 write or patch single fields at fixed byte positions. The tests
 * either hand their own tags to profile() or edit its result, then compare the parsed header
 * fields or the exact error text. An edit that changes the length must also rewrite the size at
 * byte 0, unless that mismatch is the point of the case.
 */
#include "icc/icc_profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quirewell::icc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the most significant byte first: 188 (0xBC) at byte 0 becomes 00 00 00 BC. The four bytes
// must already exist, since indexing neither grows nor checks the vector.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 24);
    b[at + 1] = std::uint8_t(v >> 16);
    b[at + 2] = std::uint8_t(v >> 8);
    b[at + 3] = std::uint8_t(v);
}

// Copies exactly four characters without looking for a terminator, so "RGB\0" can put a zero byte
// where the valid signature has a space.
void put4(Bytes& b, std::size_t at, const char* text) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(text[i]);
}

struct Tag {
    const char* signature;
    std::uint32_t offset;
    std::uint32_t size;
};

// A v4.3 monitor RGB profile over XYZ with the given tags; tag data is "desc" type bytes with zero reserved
// fields. Offsets of 0 are placed one after another after the table.
Bytes profile(std::vector<Tag> tags = {{"desc", 0, 12}, {"wtpt", 0, 20}}) {
    const std::size_t table_end = 132 + 12 * tags.size();
    std::size_t next = (table_end + 3) / 4 * 4;
    for (Tag& t : tags) {
        // An explicit offset leaves next where it is, which lets a case aim a tag at the table or
        // at another tag's data. The default pair lands at 156 and 168, and next ends at 188.
        if (t.offset == 0) {
            t.offset = std::uint32_t(next);
            // The space taken is rounded up to four, so a 7-byte tag uses 8 and the following one
            // stays aligned.
            next += (t.size + 3) / 4 * 4;
        }
    }
    std::size_t size = next;
    // Tags with explicit offsets may end past the placed ones: three tags sharing 168 with 16
    // bytes leave next at 168, and this raises the size to 184.
    for (const Tag& t : tags) size = std::max<std::size_t>(size, t.offset + t.size);
    Bytes b(size, 0);
    put32(b, 0, std::uint32_t(size));
    b[8] = 4;
    b[9] = 0x30;
    put4(b, 12, "mntr");
    put4(b, 16, "RGB ");
    put4(b, 20, "XYZ ");
    put4(b, 36, "acsp");
    put32(b, 128, std::uint32_t(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        put4(b, 132 + 12 * i, tags[i].signature);
        put32(b, 136 + 12 * i, tags[i].offset);
        put32(b, 140 + 12 * i, tags[i].size);
        // Type bytes go only to aligned data behind the table. With two tags, a write at 144 would
        // replace the second table entry, and one at 158 would reach the reserved bytes of the tag
        // at 156, so the case could fail for another reason than the one it names.
        if (tags[i].offset % 4 == 0 && tags[i].offset >= table_end && tags[i].offset + 4 <= size) {
            put4(b, tags[i].offset, "text");
        }
    }
    return b;
}

TEST(IccProfile, ValidProfileReportsItsHeader) {
    auto r = parse_icc_profile(profile());
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().version, "4.3.0");
    EXPECT_EQ(r.value().device_class, "mntr");
    EXPECT_EQ(r.value().color_space, "RGB");
    EXPECT_EQ(r.value().connection_space, "XYZ");
    EXPECT_EQ(r.value().tag_count, 2u);
    EXPECT_EQ(r.value().components, 3);
}

TEST(IccProfile, AcceptedVariants) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        int components;
        const char* version;
    };
    // The major version is byte 8 and the other two parts are the halves of byte 9, so 2 and 0x19
    // read as 2.1.9. Intent 3 passes here, while Refusals has 4 rejected.
    const Case cases[] = {
        {"grey printer", [](Bytes& b) { put4(b, 16, "GRAY"), put4(b, 12, "prtr"); }, 1, "4.3.0"},
        {"cmyk over Lab", [](Bytes& b) { put4(b, 16, "CMYK"), put4(b, 20, "Lab "); }, 4, "4.3.0"},
        {"v2.1.9 colour space", [](Bytes& b) { b[8] = 2, b[9] = 0x19, put4(b, 12, "spac"); }, 3, "2.1.9"},
        {"scanner, intent 3", [](Bytes& b) { put4(b, 12, "scnr"), b[67] = 3; }, 3, "4.3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = profile();
        c.edit(b);
        auto r = parse_icc_profile(b);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.value().components, c.components);
        EXPECT_EQ(r.value().version, c.version);
    }
}

// With three tags the table ends at 168, exactly where the common data starts. Equal offset and
// equal length count as sharing; ranges that coincide only in part are refused below.
TEST(IccProfile, SharedTagDataIsAllowed) {
    auto r = parse_icc_profile(profile({{"rTRC", 168, 16}, {"gTRC", 168, 16}, {"bTRC", 168, 16}}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().tag_count, 3u);
}

TEST(IccProfile, Refusals) {
    struct Case {
        const char* expected;
        std::function<Bytes()> make;
    };
    // The edit is captured by value because the returned lambda runs after this parameter is gone.
    // The profile is built afresh when make() is called.
    auto edited = [](std::function<void(Bytes&)> edit) {
        return [edit] {
            Bytes b = profile();
            edit(b);
            return b;
        };
    };
    // Most edits leave the length at 188, so the size check still passes and the named rule is
    // reached. The tag length 0xFFFFFFFF tests the end computation: 156 plus it would wrap to 155
    // in 32 bits. Of the explicit offsets, 144 lies inside the table that ends at 156, and 158 is
    // not a multiple of four. The overlaps are a shared start with lengths 16 and 20, and a start
    // at 164 inside 156 to 172.
    const Case cases[] = {
        {"truncated header or tag table", [] { return Bytes(131, 0); }},
        {"declared size does not match exact input bytes", edited([](Bytes& b) { b.push_back(0); })},
        {"missing acsp signature", edited([](Bytes& b) { b[36] = 'b'; })},
        {"only ICC v2/v4 profile headers are supported", edited([](Bytes& b) { b[8] = 3; })},
        {"only ICC v2/v4 profile headers are supported", edited([](Bytes& b) { b[9] = 0x4A; })},
        {"only ICC v2/v4 profile headers are supported", edited([](Bytes& b) { b[9] = 0xA0; })},
        {"only ICC v2/v4 profile headers are supported", edited([](Bytes& b) { b[11] = 1; })},
        {"nonzero reserved header bytes", edited([](Bytes& b) { b[127] = 1; })},
        {"profile class cannot be used as a device output intent", edited([](Bytes& b) { put4(b, 12, "abst"); })},
        {"profile class cannot be used as a device output intent", edited([](Bytes& b) { put4(b, 12, "link"); })},
        {"output intent must declare Gray, RGB or CMYK data", edited([](Bytes& b) { put4(b, 16, "RGB\0"); })},
        {"output intent must declare Gray, RGB or CMYK data", edited([](Bytes& b) { put4(b, 16, "Lab "); })},
        {"invalid profile connection space", edited([](Bytes& b) { put4(b, 20, "XYZ\0"); })},
        {"invalid rendering intent", edited([](Bytes& b) { b[67] = 4; })},
        {"truncated tag table", edited([](Bytes& b) { put32(b, 128, 0x20000000); })},
        {"profile contains no tags",
         [] {
             // Cutting the file at 132 removes the table entries too, so the declared size must
             // follow; otherwise the size mismatch would be an error of its own.
             Bytes b = profile();
             b.resize(132);
             put32(b, 0, 132);
             put32(b, 128, 0);
             return b;
         }},
        {"duplicate tag signature", [] { return profile({{"desc", 0, 12}, {"desc", 0, 12}}); }},
        {"tag extends beyond input bytes", edited([](Bytes& b) { put32(b, 140, 0xFFFFFFFF); })},
        {"invalid tag offset, alignment or length", [] { return profile({{"desc", 0, 12}, {"wtpt", 144, 8}}); }},
        {"invalid tag offset, alignment or length", [] { return profile({{"desc", 0, 12}, {"wtpt", 158, 8}}); }},
        {"invalid tag offset, alignment or length", [] { return profile({{"desc", 0, 7}}); }},
        {"nonzero reserved tag bytes", edited([](Bytes& b) { b[156 + 5] = 1; })},
        {"partially overlapping tag data", [] { return profile({{"rTRC", 0, 16}, {"gTRC", 156, 20}}); }},
        {"partially overlapping tag data", [] { return profile({{"rTRC", 0, 16}, {"gTRC", 164, 16}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto r = parse_icc_profile(c.make());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.expected);
    }
}

TEST(IccProfile, SignatureTextIsTrimmedAndLossy) {
    Bytes b = profile();
    put4(b, 12, "mntr");
    auto r = parse_icc_profile(b);
    ASSERT_TRUE(r.ok());
    // Patches the same buffer and parses it again: the padding space of "Lab " is dropped, while
    // GRAY fills all four characters and comes back whole.
    put4(b, 16, "GRAY");
    put4(b, 20, "Lab ");
    r = parse_icc_profile(b);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().color_space, "GRAY");
    EXPECT_EQ(r.value().connection_space, "Lab");
}

}  // namespace
}  // namespace quirewell::icc
