/*
 * Checks two guards on NTFS data: which stream names are accepted, and which self-relative
 * security descriptors are well formed. The stream test runs a table of names against their
 * expected verdicts. The descriptor test builds one good 80-byte descriptor, then changes a single
 * byte at a time in a fresh copy, so each refusal has exactly one cause.
 */
#include "extract/ntfs.h"

#include <gtest/gtest.h>

#include <vector>

namespace zup {
namespace {

TEST(NtfsStreams, OnlyStreamsOfTheFileItself) {
    struct Case {
        const char16_t* name;
        bool safe;
    };
    const Case cases[] = {
        {u":info", true},
        {u":info:$DATA", true},
        {u":Zone.Identifier:$DATA", true},
        {u"::$DATA", false},           // the file's own data
        {u":", false},
        {u"", false},
        {u"info", false},              // no colon: a sibling file
        {u":info:", false},
        {u":a:b:c", false},
        {u":..\\..\\evil.txt", false},
        {u":x/../../evil", false},
        {u":..", false},
        {u":a..b", false},
        {u":C:\\Windows\\evil", false},
        {u"\\evil:x", false},
        {u":tab\there", false},
    };
    for (const Case& c : cases) {
        const std::u16string name(c.name);
        EXPECT_EQ(is_safe_stream_name(name), c.safe) << std::string(name.begin(), name.end());
    }
}

// A self-relative descriptor: owner and group S-1-5-32-544, a DACL with one entry allowing
// everyone (S-1-1-0) everything.
std::vector<uint8_t> sample_descriptor() {
    // Layout by byte: header 0-19, owner SID 20-35, group SID 36-51, DACL 52-79. The header stores
    // the offsets 20, 36, 0 (no SACL) and 52, and the damage table below relies on these
    // positions.
    std::vector<uint8_t> d = {1, 0, 0x04, 0x80,  // revision, control: self-relative, DACL present
                              20, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 52, 0, 0, 0};
    const uint8_t admins[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    d.insert(d.end(), admins, admins + 16);
    d.insert(d.end(), admins, admins + 16);
    const uint8_t dacl[] = {2, 0, 28, 0, 1, 0, 0, 0,               // ACL header, one entry
                            0, 0, 20, 0, 0, 0, 0, 0x10,            // allowed, GENERIC_ALL
                            1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0
    d.insert(d.end(), dacl, dacl + sizeof(dacl));
    return d;
}

TEST(NtfsSecurity, DescriptorPartsMustLieInside) {
    const std::vector<uint8_t> good = sample_descriptor();
    EXPECT_TRUE(is_valid_relative_descriptor(good));
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Offsets index the 80 bytes of the sample. Byte 21 is the owner's sub-authority count, and
    // byte 54 is the low byte of the ACL size: 52 + 60 = 112 would run past the end at 80.
    const Damage damages[] = {
        {"owner offset past the end", 4, 200},
        {"group offset inside the header", 8, 4},
        {"DACL offset past the end", 16, 90},
        {"too many sub-authorities", 21, 40},
        {"DACL longer than the bytes", 54, 60},
        {"not self-relative", 3, 0x00},
        {"revision", 0, 2},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        bad[d.offset] = d.value;
        EXPECT_FALSE(is_valid_relative_descriptor(bad)) << d.what;
    }
    // 60 bytes still hold the whole ACL header (52-59) but not the 20-byte entry its size field
    // promises.
    EXPECT_FALSE(is_valid_relative_descriptor(std::vector<uint8_t>(good.begin(), good.begin() + 60)));
    EXPECT_FALSE(is_valid_relative_descriptor({}));
}

}  // namespace
}  // namespace zup
