#include <gtest/gtest.h>

#include <vector>

#include "platform/codepage.h"
#include "support/charset.h"

namespace zup {
namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

struct PackedCase {
    const char* what;
    std::vector<uint8_t> field;  // narrow name, zero, packed data
    size_t narrow_length;
    size_t capacity;
    std::u16string expected;
};

TEST(PackedName, DecodesTable) {
    const PackedCase cases[] = {
        {"three literals", bytes({'x', 0, 0x00, 0x00, 'A', 'B', 'C'}), 1, 1024, u"ABC"},
        {"capacity drops the last unit", bytes({'x', 0, 0x00, 0x00, 'A', 'B', 'C'}), 1, 3, u"AB"},
        {"high byte", bytes({'x', 0, 0x04, 0x40, 0x10}), 1, 1024, u"\u0410"},
        {"two-byte unit", bytes({'x', 0, 0x00, 0x80, 0x34, 0x12}), 1, 1024, u"\u1234"},
        // opcode 3, L = 0x81, C = 0x10: three units HighByte:(narrow + 0x10)
        {"corrected copy", bytes({'a', 'b', 'c', 0, 0x04, 0xC0, 0x81, 0x10}), 3, 1024, u"\u0471\u0472\u0473"},
        // opcode 3, L = 1: three narrow bytes as they are
        {"plain copy", bytes({'a', 'b', 'c', 0, 0x00, 0xC0, 0x01}), 3, 1024, u"abc"},
        // four opcodes in one flags byte: 0, 1, 2, 3 (copy 2 from the narrow name)
        {"mixed flags", bytes({'p', 'q', 'r', 's', 'u', 0, 0x01, 0x1B, 'A', 'B', 0x22, 0x11, 0x00}), 5, 1024,
         u"A\u0142\u1122su"},
        {"no packed data", bytes({'a', 'b', 0}), 2, 1024, u""},
        {"only the high byte", bytes({'a', 0, 0x05}), 1, 1024, u""},
        // Damaged data: operands past the end stop the decoding and keep what came before.
        {"truncated two-byte unit", bytes({'x', 0, 0x00, 0x20, 'A', 0x34}), 1, 1024, u"A"},
        {"truncated copy length", bytes({'x', 0, 0x00, 0x0C, 'A'}), 1, 1024, u"A"},
        {"truncated correction", bytes({'x', 0, 0x00, 0xC0, 0x85}), 1, 1024, u""},
        // A copy longer than the field reads zeros there, which end the name.
        {"copy past the field", bytes({'a', 0, 0x00, 0xC0, 0x7F}), 1, 1024, u"a"},
        {"zero unit ends the name", bytes({'x', 0, 0x00, 0x00, 'A', 0x00, 'B'}), 1, 1024, u"A"},
    };
    for (const PackedCase& c : cases)
        EXPECT_EQ(decode_packed_name(c.field, c.narrow_length, c.capacity), c.expected) << c.what;
}

TEST(PackedName, LongCopyStopsAtCapacity) {
    std::vector<uint8_t> field(300, 'n');
    field.push_back(0);
    for (int b : {0x00, 0xF0, 0x7F, 0x7F}) field.push_back(static_cast<uint8_t>(b));  // 129 + 129 copies
    const std::u16string name = decode_packed_name(field, 300, 200);
    EXPECT_EQ(name, std::u16string(199, u'n'));
}

struct Utf8Case {
    const char* what;
    std::string input;
    size_t capacity;
    std::u16string expected;
};

TEST(Utf8Name, DecodesTable) {
    const Utf8Case cases[] = {
        {"ascii", "abc", 1024, u"abc"},
        {"two-byte", "a\xC3\xA9", 1024, u"a\u00E9"},
        {"three-byte", "\xE2\x82\xAC", 1024, u"\u20AC"},
        {"surrogate pair", "\xF0\x9F\x98\x80", 1024, u"\xD83D\xDE00"},
        {"pair without room", "\xF0\x9F\x98\x80", 2, u""},
        {"pair with just room", "\xF0\x9F\x98\x80", 3, u"\xD83D\xDE00"},
        {"stray continuation", "ab\x80" "cd", 1024, u"ab"},
        {"bad lead byte", "a\xF8\x80\x80\x80\x80", 1024, u"a"},
        {"wrong continuation", "a\xC3(b", 1024, u"a"},
        {"truncated two-byte", "a\xC3", 1024, u"a"},
        {"truncated three-byte", "a\xE2\x82", 1024, u"a"},
        {"truncated four-byte", "a\xF0\x9F\x98", 1024, u"a"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80", 1024, u"a"},
        {"overlong passes", "\xC0\xAF", 1024, u"/"},
        {"room for two", "abcdef", 3, u"ab"},
        {"zero byte ends", std::string("ab\0cd", 5), 1024, u"ab"},
        {"no capacity", "abc", 0, u""},
    };
    for (const Utf8Case& c : cases) EXPECT_EQ(utf8_to_wide(c.input, c.capacity), c.expected) << c.what;
}

TEST(CodePages, AnsiWideRoundTripAndCapacity) {
    std::u16string wide;
    ASSERT_TRUE(ansi_to_wide("caf\xC3\xA9 \xF0\x9F\x98\x80", wide));
    EXPECT_EQ(wide, u"caf\u00E9 \xD83D\xDE00");
    std::string narrow;
    ASSERT_TRUE(wide_to_ansi(wide, narrow));
    EXPECT_EQ(narrow, "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // The terminator must fit too.
    EXPECT_FALSE(wide_to_ansi(u"abcd", narrow, 4));
    EXPECT_TRUE(narrow.empty());
    EXPECT_TRUE(wide_to_ansi(u"abc", narrow, 4));
    EXPECT_FALSE(ansi_to_wide("abcd", wide, 4));
    // Invalid ANSI (UTF-8) bytes become U+FFFD one by one; a lone surrogate the same way back.
    ASSERT_TRUE(ansi_to_wide("a\xFF" "b", wide));
    EXPECT_EQ(wide, u"a\uFFFDb");
    ASSERT_TRUE(wide_to_ansi(u"a\xD800" "b", narrow));
    EXPECT_EQ(narrow, "a\xEF\xBF\xBD" "b");
}

TEST(CodePages, OemIsCp437ByDefault) {
    ASSERT_EQ(platform::oem_code_page(), 437);
    EXPECT_EQ(oem_to_ansi("caf\x82"), "caf\xC3\xA9");
    EXPECT_EQ(ansi_to_oem("caf\xC3\xA9"), "caf\x82");
    EXPECT_EQ(ansi_to_oem("\xE2\x82\xAC"), "?");  // no euro sign in CP437
    EXPECT_EQ(oem_name_for_message("\x8E" "bc"), "\xC3\x84" "bc");
    EXPECT_EQ(upper_oem_char('\x82'), '\x90');  // e acute -> E acute
    EXPECT_EQ(upper_oem_char('q'), 'Q');
    EXPECT_EQ(upper_oem_char('\xB0'), '\xB0');  // a shade block has no case

    ASSERT_TRUE(platform::set_oem_code_page(866));
    EXPECT_EQ(oem_to_ansi("\x80"), "\xD0\x90");  // Cyrillic A
    ASSERT_FALSE(platform::set_oem_code_page(1252));
    ASSERT_TRUE(platform::set_oem_code_page(437));
}

TEST(CodePages, LittleEndianWide) {
    uint8_t out[10] = {};
    EXPECT_EQ(wide_to_le_bytes(u"A\u1234", out, 5), 3u);
    const uint8_t expected[6] = {0x41, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(0, memcmp(out, expected, 6));
    EXPECT_EQ(wide_to_le_bytes(u"ABCD", out, 2), 2u);  // no room left for the terminator
    EXPECT_EQ(le_bytes_to_wide(std::span<const uint8_t>(expected, 6), 10), u"A\u1234");
    EXPECT_EQ(le_bytes_to_wide(std::span<const uint8_t>(expected, 6), 1), u"A");
    EXPECT_EQ(le_bytes_to_wide(std::span<const uint8_t>(expected, 3), 10), u"A");  // half a unit is not read
}

TEST(Compare, WithoutCase) {
    EXPECT_EQ(compare_nocase("Setup", "SETUP"), 0);
    EXPECT_EQ(compare_nocase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été / ÉTÉ
    EXPECT_EQ(compare_nocase("abc", "abd"), -1);
    EXPECT_EQ(compare_nocase("abd", "ABC"), 1);
    EXPECT_EQ(compare_nocase("ab", "abc"), -1);
    EXPECT_EQ(compare_nocase_n("SetupX", "setupY", 5), 0);
    EXPECT_NE(compare_nocase_n("SetupX", "setupY", 6), 0);
    EXPECT_EQ(compare_nocase_n("ab", "AB", 10), 0);
}

TEST(Compare, PlainAsciiAndNumbers) {
    EXPECT_TRUE(is_plain_ascii(""));
    EXPECT_TRUE(is_plain_ascii("a b~"));
    EXPECT_FALSE(is_plain_ascii("a\tb"));
    EXPECT_FALSE(is_plain_ascii("\xC3\xA9"));
    EXPECT_FALSE(is_plain_ascii_wide(u"\u00E9"));
    EXPECT_EQ(leading_number("123abc"), 123u);
    EXPECT_EQ(leading_number("x1"), 0u);
    EXPECT_EQ(leading_number("99999999999"), UINT32_MAX);
    EXPECT_EQ(leading_number_wide(u"42;"), 42u);
}

// Whether a script is UTF-8 decides how the stubs read it: anything a decoder would refuse or
// read as another character (overlong forms, surrogates, beyond U+10FFFF, cut sequences) is not.
TEST(Utf8Check, WellFormedSequencesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"Path=C:\\App", true},
        {"Caf\xC3\xA9", true},
        {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", true},  // テスト
        {"\xF0\x9F\x98\x80", true},                    // U+1F600
        {"\xF4\x8F\xBF\xBF", true},                    // U+10FFFF
        {"Caf\xE9", false},                             // Windows-1252
        {"\xC3", false},                                // cut short
        {"\xE3\x83", false},
        {"\x80" "abc", false},                         // a stray continuation byte
        {"\xC0\xAF", false},                            // overlong '/'
        {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xED\xA0\x80", false},                        // a surrogate
        {"\xF4\x90\x80\x80", false},                    // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},
        {"\xC3\x28", false},                            // no continuation byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

// Shift-JIS style: 0x81..0x9F and 0xE0..0xFC lead; trail bytes may equal '\' or '|'.
DbcsTable shift_jis_table() {
    DbcsTable table{};
    for (int c = 0x81; c <= 0x9F; ++c) table.lead[c] = true;
    for (int c = 0xE0; c <= 0xFC; ++c) table.lead[c] = true;
    table.multibyte = true;
    return table;
}

// Text bound for a terminal or a log: nothing in it can act on the terminal.
TEST(VisibleText, ControlsAreShownEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text\tand tab\n", "plain text\tand tab\n"},
        {"line\r\nnext", "line\r\nnext"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"over\rwrite", "over\\x0dwrite"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "31m", "\\x9b31m"},            // C1 CSI as UTF-8
        {"\x9b" "31m", "\\x9b31m"},                // a lone byte that is no UTF-8
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {"\xc2\xa0", "\xc2\xa0"},                  // U+00A0 is no control
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\xe0\x80\x9b", "\\xe0\\x80\\x9b"},       // overlong
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(visible_text(text), want) << want;
}

TEST(LeadBytes, TrailBytesNeverMatch) {
    const DbcsTable table = shift_jis_table();
    const std::string text = "a\x95\\b\\c";  // 0x95 0x5C is one character
    EXPECT_EQ(find_char_dbcs(table, text, '\\'), 4u);
    EXPECT_EQ(find_last_char_dbcs(table, text, '\\'), 4u);
    EXPECT_EQ(find_char_dbcs(table, "\x95\\", '\\'), std::string::npos);
    EXPECT_EQ(char_next(table, text, 1), 3u);
    // A lead byte right before the end steps only to the end.
    EXPECT_EQ(char_next(table, "a\x95", 1), 2u);
    EXPECT_EQ(find_char_dbcs(table, "a\x95", '\\'), std::string::npos);
}

TEST(LeadBytes, Utf8StepsOverWholeCharacters) {
    const DbcsTable& table = dbcs_table();
    ASSERT_TRUE(table.utf8);
    const std::string text = "\xE2\x82\xAC" "a\xC3";
    EXPECT_EQ(char_next(table, text, 0), 3u);
    EXPECT_EQ(char_next(table, text, 3), 4u);
    EXPECT_EQ(char_next(table, text, 4), 5u);  // truncated sequence: only the lead byte
}

}  // namespace
}  // namespace zup
