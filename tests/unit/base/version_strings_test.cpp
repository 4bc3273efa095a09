// The strings of a version resource, read from blocks built here byte by byte: what the tools and
// the Windows stub's --info show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/version_strings.h"

namespace zup {
namespace {

void put2(std::vector<uint8_t>& b, size_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

// One block: length, value length, type, the key (UTF-16, zero), padding, the value, padding,
// the children. text: value is UTF-16 units (counted in units, terminator included).
std::vector<uint8_t> block(const std::u16string& key, bool text, const std::vector<uint8_t>& value,
                           const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> b(6, 0);
    for (char16_t c : key) put2(b, c);
    put2(b, 0);
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    pad4(b);
    for (const auto& child : children) {
        b.insert(b.end(), child.begin(), child.end());
        pad4(b);
    }
    b[0] = uint8_t(b.size());
    b[1] = uint8_t(b.size() >> 8);
    const size_t value_length = text ? value.size() / 2 : value.size();
    b[2] = uint8_t(value_length);
    b[3] = uint8_t(value_length >> 8);
    b[4] = text ? 1 : 0;
    return b;
}

std::vector<uint8_t> units(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) put2(out, c);
    put2(out, 0);
    return out;
}

std::vector<uint8_t> string_entry(const std::u16string& key, const std::u16string& value) {
    return block(key, true, units(value), {});
}

// VS_VERSION_INFO with its fixed part, VarFileInfo first (a Translation value that is no string),
// then StringFileInfo with two languages.
std::vector<uint8_t> sample_resource() {
    const std::vector<uint8_t> fixed(52, 0xEE);
    const auto var = block(u"VarFileInfo", false, {}, {block(u"Translation", false, {0x09, 0x04, 0xB0, 0x04}, {})});
    const auto english = block(u"040904B0", true, {},
                               {string_entry(u"ProductName", u"Zup Demo"), string_entry(u"CompanyName", u"Müller & Söhne"),
                                string_entry(u"Comments", u"\U0001F600 smile")});
    const auto german = block(u"040704B0", true, {}, {string_entry(u"ProductName", u"Zup-Vorführung")});
    return block(u"VS_VERSION_INFO", false, fixed, {var, block(u"StringFileInfo", true, {}, {english, german})});
}

TEST(VersionStrings, ReadsEveryTableOfStringFileInfoAsUtf8) {
    const std::vector<uint8_t> data = sample_resource();
    VersionStrings strings;
    ASSERT_TRUE(version_block_strings(data.data(), data.size(), strings));
    const VersionStrings expected = {{"ProductName", "Zup Demo"},
                                     {"CompanyName", "M\xC3\xBCller & S\xC3\xB6hne"},
                                     {"Comments", "\xF0\x9F\x98\x80 smile"},
                                     {"ProductName", "Zup-Vorf\xC3\xBChrung"}};
    EXPECT_EQ(strings, expected);
}

TEST(VersionStrings, NoStringsInAResourceWithoutThem) {
    const std::vector<uint8_t> fixed(52, 0);
    const std::vector<uint8_t> only_var =
        block(u"VS_VERSION_INFO", false, fixed, {block(u"VarFileInfo", false, {}, {block(u"Translation", false, {9, 4, 0xB0, 4}, {})})});
    VersionStrings strings = {{"stale", "entry"}};
    EXPECT_FALSE(version_block_strings(only_var.data(), only_var.size(), strings));
    EXPECT_TRUE(strings.empty());
    EXPECT_FALSE(version_block_strings(nullptr, 0, strings));
}

// Damaged resources: every byte set to 0x00 and to 0xFF in turn, and every length cut short; each
// read stays inside its buffer (the sanitizer build catches a read past it: each buffer is its
// own allocation of exactly that size), and a lone surrogate reads as U+FFFD.
TEST(VersionStrings, DamagedBlocksAreReadInsideTheirBytes) {
    const std::vector<uint8_t> good = sample_resource();
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t byte : {uint8_t(0x00), uint8_t(0xFF)}) {
            std::vector<uint8_t> damaged = good;
            damaged[at] = byte;
            VersionStrings strings;
            version_block_strings(damaged.data(), damaged.size(), strings);
            for (const auto& [key, value] : strings) EXPECT_LE(key.size() + value.size(), good.size()) << at;
        }
    }
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        VersionStrings strings;
        EXPECT_FALSE(version_block_strings(cut.data(), cut.size(), strings)) << size;
    }
    const std::vector<uint8_t> lone = block(
        u"VS_VERSION_INFO", false, {},
        {block(u"StringFileInfo", true, {}, {block(u"040904B0", true, {}, {string_entry(u"Comments", u"a\xD800z")})})});
    VersionStrings strings;
    ASSERT_TRUE(version_block_strings(lone.data(), lone.size(), strings));
    EXPECT_EQ(strings, (VersionStrings{{"Comments", "a\xEF\xBF\xBDz"}}));
}

}  // namespace
}  // namespace zup
