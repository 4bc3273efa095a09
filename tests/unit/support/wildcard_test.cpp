/*
 * Runs tables of literal cases through two matchers: match_pattern compares a bare name and takes
 * case sensitivity as a flag, while match_wildcard compares a whole path and takes its rules from
 * a mode word. The rows share no state, so their order is free. A failing row prints its own
 * inputs and the loop goes on to the next.
 */
#include <gtest/gtest.h>

#include "support/path.h"

namespace zup {
namespace {

TEST(MatchPattern, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A dot in the pattern does not always need a dot in the name: "*.*" accepts "README" and
    // "name.*" accepts "name". A trailing "*." asks for a name without an extension, so "ab" and
    // "ab." pass but "a.b" fails.
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"*.txt", "a.b.txt", true},
        {"*.txt", "a.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"*.", "a.b", false},
        {"*.", "ab", true},
        {"*.", "ab.", true},
        {"a?c", "ac", false},
        {"a?c", "abc", true},
        {"a?c", "a\xC3\xA9" "c", true},  // '?' takes a whole character
        {"name.*", "name", true},
        {"name.*", "name.x", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"*b", "ab", true},
        {"*b", "a", false},
        {"s*.e?e", "setup.exe", true},
        {"SETUP.EXE", "setup.exe", true},
    };
    for (const Case& c : cases) EXPECT_EQ(match_pattern(c.pattern, c.name, false), c.matches) << c.pattern << " " << c.name;
    EXPECT_FALSE(match_pattern("SETUP.EXE", "setup.exe", true));
    EXPECT_FALSE(match_pattern("*.TXT", "a.txt", true));
    EXPECT_TRUE(match_pattern("*.txt", "a.txt", true));
}

TEST(MatchWildcard, KindsTable) {
    struct Case {
        const char* mask;
        const char* name;
        // One kMatch kind, optionally combined with kMatchCaseSensitive by OR.
        uint32_t mode;
        bool matches;
    };
    // The kinds differ in how the directory counts. kMatchNames ignores it on both sides, and
    // kMatchSubpath also takes a plain directory as a mask for what lies below it.
    // kMatchWildSubfolders descends only for a wildcard: "dir\*.txt" finds dir\sub\a.txt,
    // "dir\a.txt" does not. The last three rows reject "__zup_" names, even one spelled out in
    // full.
    const Case cases[] = {
        {"*.txt", "dir\\a.txt", kMatchNames, true},
        {"other\\*.txt", "dir\\a.txt", kMatchNames, true},
        {"dir", "dir\\sub\\a.txt", kMatchSubpath, true},
        {"dir\\sub", "dir\\sub", kMatchSubpath, true},
        {"dir\\*.txt", "dir\\a.txt", kMatchSubpath, true},
        {"dir\\*.txt", "other\\a.txt", kMatchSubpath, false},
        {"dir", "dir\\a.txt", kMatchExactPath, false},
        {"dir\\", "dir\\a.txt", kMatchExactPath, true},
        {"dir\\*.txt", "dir\\sub\\a.txt", kMatchExactPath, false},
        {"dir\\*.txt", "dir\\sub\\a.txt", kMatchSubfolders, true},
        {"dir\\*.txt", "other\\a.txt", kMatchSubfolders, false},
        {"d*\\*.txt", "dx\\a.txt", kMatchSubfolders, true},
        {"*", "dir\\sub\\a.txt", kMatchWildSubfolders, true},
        {"dir\\*.txt", "dir\\sub\\a.txt", kMatchWildSubfolders, true},
        {"dir\\a.txt", "dir\\sub\\a.txt", kMatchWildSubfolders, false},
        {"dir\\a.txt", "DIR\\A.TXT", kMatchWildSubfolders, true},
        {"dir\\a.txt", "DIR\\A.TXT", kMatchWildSubfolders | kMatchCaseSensitive, false},
        {"*", "__zup_1234.tmp", kMatchWildSubfolders, false},
        {"*", "dir\\__ZUP_1.tmp", kMatchNames, false},
        {"__zup_1234.tmp", "__zup_1234.tmp", kMatchSubpath, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match_wildcard(c.mask, c.name, c.mode), c.matches) << c.mask << " " << c.name << " " << c.mode;
}

}  // namespace
}  // namespace zup
