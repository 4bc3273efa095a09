// The pure parts of the setup actions: program/parameter splits, shortcut targets and names.
#include <gtest/gtest.h>

#include <set>

#include "platform/setup.h"
#include "script/setup_script.h"

namespace zup {
namespace {

// Without quotes the command is cut at the first switch, even one glued to the name: "setup.exe/s"
// gives "setup.exe" and "/s". With quotes the cut comes after the closing one, so the blank before
// "-x" stays in the parameters. An unclosed quote leaves no parameters.
TEST(SetupActions, SplitWindowsCommand) {
    struct Case {
        const char* command;
        const char* file;
        // Differs from file only where the command starts with a quote, which is kept here and
        // dropped there.
        const char* retry_file;
        const char* parameters;
    };
    const Case cases[] = {
        {"setup.exe /silent -s", "setup.exe", "setup.exe", "/silent -s"},
        {"setup.exe/s", "setup.exe", "setup.exe", "/s"},
        {"\"C:\\Program Files\\App\\run.exe\" -x", "C:\\Program Files\\App\\run.exe",
         "\"C:\\Program Files\\App\\run.exe", " -x"},
        {"readme.txt", "readme.txt", "readme.txt", ""},
        {"\"unclosed quote", "unclosed quote", "\"unclosed quote", ""},
        {"driver.inf", "driver.inf", "driver.inf", ""},
        {"a\"b c\"d e", "a\"b c", "a\"b c", "d e"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const platform::ProgramSplit split = platform::split_windows_command(c.command);
        EXPECT_EQ(split.file, c.file) << c.command;
        EXPECT_EQ(split.retry_file, c.retry_file) << c.command;
        EXPECT_EQ(split.parameters, c.parameters) << c.command;
    }
}

TEST(SetupActions, SplitPosixCommand) {
    // Words end at blanks only, so "/q" is a word and "bin/tool" stays whole. Quotes are removed
    // and may sit inside a word: a"b c"d is the single word "ab cd". An empty pair still makes a
    // word, while blanks alone make none.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"run.sh \"a b\" c -s extra", {"run.sh", "a b", "c", "-s", "extra"}},
        {"bin/tool /q", {"bin/tool", "/q"}},
        {"\"/opt/My App/run\"  -x\t y", {"/opt/My App/run", "-x", "y"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& [command, want] : cases) EXPECT_EQ(platform::split_posix_command(command), want) << command;
}

TEST(SetupActions, ShortcutTarget) {
    static const std::set<std::string> files = {"tool.exe", "My Tools/run.exe", "app"};
    // The set is static so that this lambda can use it without a capture. Only a lambda without
    // captures converts to the plain function pointer that the unary plus asks for below.
    const auto exists = [](const std::string& name) { return files.count(name) > 0; };
    struct Case {
        const char* field;
        const char* target;
        const char* arguments;
    };
    // What exists decides where an unquoted target ends: "My Tools/run.exe --go" is not cut at its
    // first blank or slash, because "My Tools/run.exe" is in the set. If nothing matches, the
    // whole field is the target, as with "missing.exe -x". Quoted targets need no match and leave
    // the blank in front of their arguments.
    const Case cases[] = {
        {"tool.exe", "tool.exe", ""},
        {"tool.exe /q", "tool.exe", "/q"},
        {"tool.exe   -a b", "tool.exe", "-a b"},
        {"tool.exe/q", "tool.exe", "/q"},
        {"My Tools/run.exe --go", "My Tools/run.exe", "--go"},
        {"missing.exe -x", "missing.exe -x", ""},
        {"\"C:\\A B\\x.exe\" -y", "C:\\A B\\x.exe", " -y"},
        {"\"unclosed", "unclosed", ""},
        {"app", "app", ""},
    };
    for (const Case& c : cases) {
        std::string target, arguments;
        shortcut_target(c.field, +exists, target, arguments);
        EXPECT_EQ(target, c.target) << c.field;
        EXPECT_EQ(arguments, c.arguments) << c.field;
    }
}

TEST(SetupActions, ShortcutLinkName) {
    struct Case {
        const char* target_field;
        const char* name_field;
        const char* extension;
        const char* want;
    };
    // An empty name field falls back to the target field. Only the part after the last slash or
    // backslash counts, so "tool.exe /q" becomes "q.lnk". The extension is added unless the name
    // already ends in it in either case, as "Start.LNK" does.
    const Case cases[] = {
        {"app.exe", "App", ".lnk", "App.lnk"},
        {"tool.exe /q", "", ".lnk", "q.lnk"},
        {"tool.exe", "", ".lnk", "tool.exe.lnk"},
        {"app.exe", "Start.LNK", ".lnk", "Start.LNK"},
        {"app.sh", "App", ".desktop", "App.desktop"},
        {"bin\\app.sh", "", ".desktop", "app.sh.desktop"},
        {"app.sh", "sub/My App", ".desktop", "My App.desktop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcut_link_name(c.target_field, c.name_field, c.extension), c.want) << c.target_field;
}

}  // namespace
}  // namespace zup
