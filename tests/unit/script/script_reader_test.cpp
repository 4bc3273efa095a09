// The line reader, the field splitter, text blocks, message escapes and environment expansion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "script/setup_script.h"

namespace zup {
namespace {

// One row: an input text and the lines read from it. The has_value mark in the middle is needed
// because an empty value alone can't tell "Title=" from "Title": the first gives "Title|=|", the
// second "Title|-|".
struct LineCase {
    std::string_view text;
    // False keeps the whole line in the name: no split at '=' and no expansion of variables.
    bool want_value;
    // Every line the reader delivers, as name, '|', has_value ('=' or '-'), '|', value.
    std::vector<std::string> lines;
};

TEST(ScriptReader, ReadScriptLine) {
    // Variables are expanded while a line is read, so this must be set before the loop. The last
    // argument replaces a value inherited from the caller's environment.
    setenv("ZUP_TEST_VAR", "expanded", 1);
    const LineCase cases[] = {
        {"", true, {}},
        {"Path=x", true, {"Path|=|x"}},
        {"Path = x", true, {"Path |=| x"}},
        {"a=b=c\r\nd", true, {"a|=|b=c", "d|-|"}},
        {"a=b=c", false, {"a=b=c|-|"}},
        {"\r\n\r\nx=1\n", true, {"|-|", "|-|", "x|=|1"}},
        {";comment=1\r\n", true, {";comment|=|1"}},
        // A CR eats the character after it, whatever it is, except at the very end.
        {"a\rbc", true, {"a|-|", "c|-|"}},
        {"a\r", true, {"a|-|"}},
        {"v=%ZUP_TEST_VAR%!", true, {"v|=|expanded!"}},
        {"v=%ZUP_TEST_VAR%!", false, {"v=%ZUP_TEST_VAR%!|-|"}},
        {"Title=", true, {"Title|=|"}},
        {"Title", true, {"Title|-|"}},
        {"  spaced = both  ", true, {"  spaced |=| both  "}},
        // The text ends at a NUL.
        {std::string_view("a=1\0b=2", 7), true, {"a|=|1"}},
    };
    for (const LineCase& c : cases) {
        const std::string_view text = c.text;
        std::vector<std::string> got;
        ScriptLine line;
        size_t pos = 0;
        // Each call returns the position to go on from, and npos once no line is left, so an empty
        // text gives no lines and a final line end adds none. The same ScriptLine is reused, so
        // the reader has to clear it: after "a=b=c", the line "d" must come back without a value.
        while ((pos = read_script_line(text, pos, line, c.want_value)) != std::string_view::npos)
            got.push_back(line.name + "|" + (line.has_value ? "=" : "-") + "|" + line.value);
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(ScriptReader, LongLinesAndValuesAreCut) {
    const std::string long_line = "Name=" + std::string(9000, 'v') + "\nNext=1";
    ScriptLine line;
    size_t pos = read_script_line(long_line, 0, line, true);
    EXPECT_EQ(line.name, "Name");
    // The limit covers the whole line, and "Name=" takes five characters of it.
    EXPECT_EQ(line.value.size(), kMaxScriptLine - 5);
    // Going on from the returned position must reach "Next": the part that was cut off is skipped,
    // not delivered as a further line.
    pos = read_script_line(long_line, pos, line, true);
    EXPECT_EQ(line.name, "Next");

    // An expansion that grows past the value's limit stops there.
    setenv("ZUP_TEST_BIG", std::string(3000, 'x').c_str(), 1);
    read_script_line("v=%ZUP_TEST_BIG%%ZUP_TEST_BIG%", 0, line, true);
    EXPECT_EQ(line.value.size(), kMaxScriptValue);
}

TEST(ScriptReader, ExpandEnvironment) {
    setenv("ZUP_A", "alpha", 1);
    // Makes sure that the name is unknown, as the rows that keep their percent signs rely on it.
    unsetenv("ZUP_UNSET");
    // A name that is not set is copied with its opening percent sign, and its closing one may then
    // open the next name. In "%ZUP_UNSET%ZUP_A%" the second '%' starts "%ZUP_A%", which gives
    // "%ZUP_UNSET" followed by "alpha".
    const std::pair<const char*, const char*> cases[] = {
        {"%ZUP_A%\\x", "alpha\\x"},
        {"%ZUP_UNSET%", "%ZUP_UNSET%"},
        {"%ZUP_UNSET%ZUP_A%", "%ZUP_UNSETalpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"a%ZUP_A%b%ZUP_A%c", "aalphabalphac"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(expand_environment(text), want) << text;
}

TEST(ScriptReader, SplitField) {
    // The result has six fields whatever the input: missing ones are empty, and those after the
    // sixth are dropped. Blanks before a field are skipped, but those after a closing quote stay,
    // so "b,c" followed by a blank gives "b,c " with its comma kept as text.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {"", "", "", "", "", ""}},
        {"a,b,c", {"a", "b", "c", "", "", ""}},
        {"a, \"b,c\" ,d", {"a", "b,c ", "d", "", "", ""}},
        {"a,\t  b", {"a", "b", "", "", "", ""}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x", "", "", "", ""}},
        {"\"\",x", {"", "x", "", "", "", ""}},
        {"\"\"", {"", "", "", "", "", ""}},
        {"a\"\"b,c", {"a\"b", "c", "", "", "", ""}},
        {"\"lone,x", {"\"lone", "x", "", "", "", ""}},
        {"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6"}},
        {"D,app.exe,,Start the app,App,", {"D", "app.exe", "", "Start the app", "App", ""}},
        {"a,", {"a", "", "", "", "", ""}},
    };
    for (const auto& [value, want] : cases) {
        const ScriptFields fields = split_fields(value);
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), want) << value;
    }
}

TEST(ScriptReader, ReadTextBlock) {
    struct Case {
        const char* text;  // the block starts at the first line
        const char* want;
    };
    // Opening braces before the first text line are dropped; later ones are text. A line that
    // starts with '}' ends the block. Trailing blanks are cut, and the lines come back with CRLF
    // even where the input has LF.
    const Case cases[] = {
        {"{\r\nOne  \r\nTwo\r\n}\r\nPath=x", "One\r\nTwo\r\n"},
        {"{\nA=b %TEMP%\n}", "A=b %TEMP%\r\n"},
        {"\r\n{\r\nx\r\n}", "\r\n{\r\nx\r\n"},
        {"{\r\n{\r\nx\r\n}", "x\r\n"},
        {"{\r\nx\r\n{\r\n}", "x\r\n{\r\n"},
        {"{\r\nx\r\n} rest ignored\r\ny", "x\r\n"},
        {"{\r\n   \r\nx\r\n}", "\r\nx\r\n"},
        {"{\r\nno end", "no end\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text_block(c.text, 0), c.want) << c.text;

    // A block never grows past its limit.
    std::string big = "{\n";
    // Each line becomes 62 bytes with its CRLF, so the input would make 124000 bytes if nothing
    // stopped it.
    for (int i = 0; i < 2000; ++i) big += std::string(60, 'x') + "\n";
    const std::string block = read_text_block(big, 0);
    EXPECT_LE(block.size(), kMaxTextBlock);
    // The 70 bytes leave room for one 62-byte line that no longer fits, so stopping much too early
    // fails as well.
    EXPECT_GT(block.size(), kMaxTextBlock - 70);
}

TEST(ScriptReader, UnescapeMessage) {
    // A pair of backslashes is taken first, so the 'n' after it is plain text and no line break. A
    // backslash before another character, or at the end, stays.
    const std::pair<const char*, const char*> cases[] = {
        {"Install now?\\nReally?", "Install now?\nReally?"},
        {"a\\\\nb", "a\\nb"},
        {"c:\\temp", "c:\\temp"},
        {"end\\", "end\\"},
        {"", ""},
    };
    for (const auto& [text, want] : cases) {
        // The function changes its argument in place, so each row needs its own copy.
        std::string s = text;
        unescape_message(s);
        EXPECT_EQ(s, want) << text;
    }
}

}  // namespace
}  // namespace zup
