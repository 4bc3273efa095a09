// zup-pack's selection of inputs: exclude patterns, list files and the fixed time of a
// reproducible archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pack/input_select.h"

namespace zup {
namespace {

// The directory flag matters only for patterns that end in a slash, which match folders alone.
struct PatternCase {
    const char* pattern;
    const char* name;  // stored form: '\' between components
    bool directory;
    bool matches;
};

// A pattern without a slash is tried on the last component, at any depth; one with a slash is
// anchored at the top, and either slash works. '*' and '?' stay within a component, while '**'
// spans any number of them, including none. '?' takes a whole UTF-8 character, here two bytes. A
// ']' right after '[' is a member of the class, and a '[' that is never closed stands for itself.
// A match on a parent folder does not count: "*.o" leaves "x.o\inner.c" alone. Empty patterns
// match nothing.
const PatternCase kPatternCases[] = {
    {"*.o", "main.o", false, true},
    {"*.o", "src\\deep\\main.o", false, true},
    {"*.o", "main.obj", false, false},
    {"*.o", "x.o\\inner.c", false, false},
    {"src/*.o", "src\\main.o", false, true},
    {"src/*.o", "src\\deep\\main.o", false, false},
    {"src/*.o", "lib\\src\\main.o", false, false},
    {"src\\*.o", "src\\main.o", false, true},
    {"/src/*.o", "src\\main.o", false, true},
    {"src/**/*.o", "src\\main.o", false, true},
    {"src/**/*.o", "src\\a\\b\\main.o", false, true},
    {"src/**", "src\\a\\b", false, true},
    {"src/**", "srcx\\a", false, false},
    {"**/test", "a\\b\\test", true, true},
    {"**/test", "test", true, true},
    {"**", "anything\\at\\all", false, true},
    {"file?.txt", "file1.txt", false, true},
    {"file?.txt", "file10.txt", false, false},
    {"a?b", "a\\b", false, false},
    {"a*b", "a\\b", false, false},
    {"x?.txt", "x\xC3\xA9.txt", false, true},
    {"[a-c]*.log", "b1.log", false, true},
    {"[a-c]*.log", "d1.log", false, false},
    {"[!a-c]*.log", "d1.log", false, true},
    {"[!a-c]*.log", "a1.log", false, false},
    {"[]]x", "]x", false, true},
    {"[ab", "[ab", false, true},
    {"build/", "build", true, true},
    {"build/", "build", false, false},
    {"build", "build", false, true},
    {"Build", "build", false, false},
    {"", "x", false, false},
    {"/", "x", true, false},
};

TEST(ExcludePattern, Table) {
    for (const PatternCase& c : kPatternCases)
        EXPECT_EQ(exclude_pattern_matches(c.pattern, c.name, c.directory), c.matches)
            << "pattern '" << c.pattern << "' against '" << c.name << "'" << (c.directory ? " (folder)" : "");
}

TEST(ExcludePattern, ManyStarsEndInTime) {
    // Backtracking over a name that almost matches: a pattern of many stars must not take
    // exponential time.
    const std::string name(40, 'a');
    // The name has no 'b', so every attempt fails, and the seven 'a's could be placed in about
    // 18.6 million ways (7 out of 40). Plain backtracking would try them all.
    EXPECT_FALSE(exclude_pattern_matches("*a*a*a*a*a*a*a*b", name, false));
}

// unix_seconds is compared only when ok is true.
struct TimeCase {
    const char* text;
    bool ok;
    int64_t unix_seconds;
};

// Dates are read as UTC, and missing parts count as zero: 2024-02-29 is 1709164800, and 12:34:56
// adds 45296. Digits with or without '@' are seconds since 1970. Dates that do not exist, hour 24,
// single-digit fields and trailing text are refused.
const TimeCase kTimeCases[] = {
    {"@0", true, 0},
    {"1700000000", true, 1700000000},
    {"@1700000000", true, 1700000000},
    {"2024-02-29", true, 1709164800},
    {"2024-02-29 12:34:56", true, 1709210096},
    {"2024-02-29T12:34:56Z", true, 1709210096},
    {"2024-02-29 12:34", true, 1709210040},
    {"1980-01-01", true, 315532800},
    {"2023-02-29", false, 0},
    {"2024-13-01", false, 0},
    {"2024-01-01 24:00", false, 0},
    {"2024-1-1", false, 0},
    {"yesterday", false, 0},
    {"@", false, 0},
    {"", false, 0},
    {"-5", false, 0},
    {"2024-01-01 10:00 extra", false, 0},
};

TEST(FixedTime, Table) {
    // The start of 1970 in 100-nanosecond ticks since 1601, the Windows file time; one second is
    // 10000000 ticks.
    constexpr uint64_t k1970 = 116444736000000000ull;
    for (const TimeCase& c : kTimeCases) {
        uint64_t ticks = 0;
        EXPECT_EQ(parse_fixed_time(c.text, ticks), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ticks, k1970 + uint64_t(c.unix_seconds) * 10000000u) << c.text;
        }
    }
}

TEST(ListFile, LinesCommentsAndErrors) {
    const std::string path = ::testing::TempDir() + "zup_list_" + std::to_string(getpid());
    // The stream is a temporary, so the file is flushed and closed before it is read. The content
    // mixes a byte order mark, both kinds of line end, an empty line and a last line without an
    // end.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "first\r\n\n# note\r\nsecond one\n#\nlast";
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(read_list_file(path, false, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "# note", "second one", "#", "last"}));
    lines.clear();
    // The flag drops lines that begin with '#', including a bare "#"; without it they are ordinary
    // names.
    ASSERT_TRUE(read_list_file(path, true, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second one", "last"}));
    std::filesystem::remove(path);
    // With the file gone the call must fail and name the path, so that the user can tell which
    // list was meant.
    EXPECT_FALSE(read_list_file(path, false, lines, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
}  // namespace zup
