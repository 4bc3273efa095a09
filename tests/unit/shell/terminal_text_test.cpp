// What the terminal front end makes of texts and typed answers, and the stub's option table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/console/terminal_frontend.h"
#include "shell/stub_options.h"
#include "support/errors.h"

namespace zup {
namespace {

TEST(TerminalText, PlainTextIsShownAsWritten) {
    // CRLF becomes LF. An opening tag such as <i> is not enough to make a text HTML, and neither
    // are single angle brackets, so they are shown as they are.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        // Single breaks, indentation and blank lines stay (the browser fallback collapsed them).
        {"Line one,\r\n  line two.\r\n\r\n\r\nLast.", "Line one,\n  line two.\n\n\nLast."},
        // <br> is how the script joins several Text lines: a line break, nothing else taken as HTML.
        {"One<br>Two <i>three", "One\nTwo <i>three"},
        {"a < b and c > d", "a < b and c > d"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.text;
}

TEST(TerminalText, HtmlKeepsParagraphsBreaksAndItems) {
    // Each row has a closing tag, which none of the plain rows has. Line ends in the source turn
    // into blanks, so "Press\nEnter." is one line. A closing and an opening paragraph tag together
    // give one empty line, not two. The content of <style> is dropped, known entities are decoded
    // to UTF-8, and unknown ones stay.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"This installs <b>It</b>.</p>\nPress\nEnter.", "This installs It.\n\nPress Enter."},
        {"<p>One</p><p>Two<br>Three</p>", "One\n\nTwo\nThree"},
        {"<ul><li>First</li><li>Second &amp; third</li></ul>", "  * First\n  * Second & third"},
        {"<html><head><style>p{}</style></head><body>Text&nbsp;here &#228;</body></html>", "Text here \xC3\xA4"},
        {"Unknown &entity; stays</b>", "Unknown &entity; stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.text;
}

// The last case has ten two-byte characters and " ab": 13 columns but 23 bytes. Counting bytes
// would break it at a width of 20.
TEST(TerminalText, WrapBreaksOnlyLongLines) {
    EXPECT_EQ(wrap_text("short\n\n  kept as is", 20), "short\n\n  kept as is");
    // "alpha beta gamma" has 16 characters and " delta" would make it 22, so the line ends before
    // that word and the blank there is replaced by the break.
    EXPECT_EQ(wrap_text("alpha beta gamma delta epsilon", 20), "alpha beta gamma\ndelta epsilon");
    // A word wider than the line is cut rather than overflowing the terminal.
    EXPECT_EQ(wrap_text(std::string(25, 'x'), 20), std::string(20, 'x') + "\n" + std::string(5, 'x'));
    // Columns are characters, not bytes.
    EXPECT_EQ(wrap_text("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC ab", 20),
              "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC ab");
}

TEST(TerminalText, TypedPathsAsTheShellTakesThem) {
    setenv("HOME", "/home/u", 1);
    setenv("ZUP_TEST_DIR", "/data/x", 1);
    // The failing cases at the end need a name that is certain to be unset.
    unsetenv("ZUP_TEST_UNSET");
    // A tilde counts only at the start and only if a slash or nothing follows it. A dollar sign
    // needs a name or a closed pair of braces after it; otherwise it is plain text, as in "$1/x".
    // Outer blanks and one matching pair of outer quotes are removed, while quotes and blanks
    // further in stay.
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"~/apps", "/home/u/apps"},
        {"~", "/home/u"},
        {"~user/apps", "~user/apps"},
        {"a~/b", "a~/b"},
        {"$HOME/x", "/home/u/x"},
        {"${ZUP_TEST_DIR}y", "/data/xy"},
        {"$ZUP_TEST_DIR/y z", "/data/x/y z"},
        {"  \"/path/my app\"  ", "/path/my app"},
        {"'/path/it''s'", "/path/it''s"},
        {"\"half", "\"half"},
        {"cost$", "cost$"},
        {"$1/x", "$1/x"},
        {"${unclosed", "${unclosed"},
    };
    for (const auto& c : cases) {
        std::string path, missing;
        EXPECT_TRUE(expand_typed_path(c.typed, path, missing)) << c.typed;
        EXPECT_EQ(path, c.path) << c.typed;
    }
    // An unset variable makes the call fail instead of leaving a gap: "$ZUP_TEST_UNSET/x" would
    // otherwise turn into "/x". The name is reported without its dollar sign and braces.
    for (const char* typed : {"$ZUP_TEST_UNSET/x", "${ZUP_TEST_UNSET}"}) {
        std::string path, missing;
        EXPECT_FALSE(expand_typed_path(typed, path, missing)) << typed;
        EXPECT_EQ(missing, "ZUP_TEST_UNSET");
    }
}

TEST(TerminalText, ShortSizes) {
    EXPECT_EQ(short_size(0), "0 bytes");
    EXPECT_EQ(short_size(1023), "1023 bytes");
    EXPECT_EQ(short_size(1024), "1.0 KB");
    // The 100 extra bytes don't show: a size like this has no decimal, unlike "1.0 KB".
    EXPECT_EQ(short_size(33 * 1024 + 100), "33 KB");
    // 600 of 1024 KB is about 0.586, so the size is rounded up to 5.6 and not cut to 5.5.
    EXPECT_EQ(short_size(uint64_t{5} * 1024 * 1024 + 600 * 1024), "5.6 MB");
}

TEST(StubOptions, TableOfWords) {
    const struct {
        std::vector<std::string> words;
        // Words consumed, not counting the program name. A "--" is consumed, but the first
        // ordinary word is not. The value is compared only in rows without an error.
        size_t used;
        // An unknown option, or a value given to an option that takes none, gives
        // kExitCommandLine. A known option whose value is missing or empty gives kExitFatal.
        int error_code;
        // The row marked "verbose" stands for two fields, verbose and no_check. An empty text
        // means that none of the compared fields may be set.
        const char* check;  // which field must be set
    } cases[] = {
        {{"-h"}, 1, 0, "help"},
        {{"--help"}, 1, 0, "help"},
        {{"--version"}, 1, 0, "version"},
        {{"-v", "--no-check"}, 2, 0, "verbose"},
        {{"--target=/x", "--accept"}, 2, 0, "target"},
        {{"--target", "/x"}, 2, 0, "target"},
        // A mistyped option is an error however it goes on: nothing starts.
        {{"--bogus"}, 0, kExitCommandLine, ""},
        {{"--traget", "/x", "-s"}, 0, kExitCommandLine, ""},
        {{"--list=x"}, 0, kExitCommandLine, ""},
        {{"--target"}, 1, kExitFatal, ""},
        {{"--target="}, 0, kExitFatal, ""},
        // From the first other word on, everything is the tail.
        {{"-s", "word", "--list"}, 1, 0, "silent"},
        {{"--", "--list"}, 1, 0, ""},
    };
    for (const auto& c : cases) {
        // The first element is the program name, which the parser passes over.
        std::vector<std::string> args = {"setup"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        StubOptions o;
        const size_t used = parse_stub_options(args, o);
        const std::string check = c.check;
        EXPECT_EQ(o.error_code, c.error_code) << c.words[0];
        // After an error the other fields are not compared, as the parser may have stopped
        // halfway.
        if (c.error_code != 0) continue;
        EXPECT_EQ(used, c.used) << c.words[0];
        // No row expects the list option: where "--list" appears without an error, it comes after
        // "--" or an ordinary word and so belongs to the tail.
        EXPECT_EQ(o.list, false) << c.words[0];
        EXPECT_EQ(o.help, check == "help") << c.words[0];
        EXPECT_EQ(o.version, check == "version") << c.words[0];
        EXPECT_EQ(o.verbose && o.no_check, check == "verbose") << c.words[0];
        EXPECT_EQ(o.target, check == "target" ? "/x" : "") << c.words[0];
        EXPECT_EQ(o.silent, check == "silent") << c.words[0];
    }
}

TEST(StubOptions, HelpFitsTheTerminal) {
    for (int width : {80, 60, 120}) {
        const std::string help = stub_usage("./setup", width);
        size_t pos = 0;
        // Walks through the help line by line. A last line without a line end runs to the end of
        // the text, and pos then passes the size, which ends the loop.
        while (pos < help.size()) {
            size_t end = help.find('\n', pos);
            if (end == std::string::npos) end = help.size();
            // Strictly less, so at a width of 80 a line has at most 79 bytes and the last column
            // stays free.
            EXPECT_LT(end - pos, static_cast<size_t>(width)) << help.substr(pos, end - pos);
            pos = end + 1;
        }
        // Every option of the table is explained, each switch word kept whole.
        for (const StubOption& option : stub_option_table()) {
            std::string first = option.names;
            // The names are separated by '|', and only the first is looked for. Without a
            // separator find returns npos, and substr then keeps the whole text.
            first = first.substr(0, first.find('|'));
            EXPECT_NE(help.find(first), std::string::npos) << first;
        }
        // A line break inside this word would make the search fail, so it has to stay whole at all
        // three widths.
        EXPECT_NE(help.find("-log=FILE"), std::string::npos);
    }
}

}  // namespace
}  // namespace zup
