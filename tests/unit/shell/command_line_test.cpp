#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace zup {
namespace {

struct CommandLineCase {
    const char* line;
    const char* tail;
    bool silent;
};

TEST(CommandLine, TailAndSilentSwitch) {
    const CommandLineCase cases[] = {
        {"prog.exe", "", false},
        {"\"C:\\Program Files\\setup.exe\"   ", "", false},
        {"prog.exe /s", " /s", true},
        {"prog.exe -S", " -S", true},
        {"prog.exe -s", " -s", true},
        {"prog.exe -x /s", " -x /s", true},
        {"\"C:\\a b\\setup.exe\" /S", " /S", true},
        {"prog.exe -sx", " -sx", false},
        {"prog.exe -silent", " -silent", false},
        {"prog.exe a-s", " a-s", false},
        {"prog.exe x-s", " x-s", false},
        {"prog.exe a/s", " a/s", true},
        {"prog.exe \"-s\"", " \"-s\"", false},
        {"prog.exe \"a -s\" b", " \"a -s\" b", false},
        {"prog.exe \"a\" -s", " \"a\" -s", true},
        {"\"C:\\no closing quote -s", "", false},
        {"prog.exe /x -s", " /x -s", true},
        {"prog/s", "/s", true},
        {"\"q\"/s", "/s", true},
    };
    for (const CommandLineCase& c : cases) {
        const CommandLine parsed = parse_command_line(c.line);
        EXPECT_EQ(parsed.tail, c.tail) << c.line;
        EXPECT_EQ(parsed.silent, c.silent) << c.line;
    }
}

struct SwitchCase {
    const char* line;
    bool silent;
    bool quiet;
    const char* log_path;
};

TEST(CommandLine, QuietAndLogSwitches) {
    const SwitchCase cases[] = {
        {"prog.exe -q", true, true, ""},
        {"prog.exe /Q", true, true, ""},
        {"prog.exe a/q", true, true, ""},
        {"prog.exe -qx", false, false, ""},
        {"prog.exe x-q", false, false, ""},
        {"prog.exe \"-q\"", false, false, ""},
        {"prog.exe -s -q", true, true, ""},
        {"prog.exe -q -log=out.txt", true, true, "out.txt"},
        {"prog.exe -LOG=C:\\logs\\run.txt", false, false, "C:\\logs\\run.txt"},
        {"prog.exe /log=\"C:\\my logs\\run.txt\" -s", true, false, "C:\\my logs\\run.txt"},
        // A '/s' inside the file name is part of the name, not a switch.
        {"prog.exe -log=a/s", false, false, "a/s"},
        {"prog.exe -log= -q", true, true, ""},
        {"prog.exe x-log=a", false, false, ""},
        {"prog.exe \"-log=a\"", false, false, ""},
    };
    for (const SwitchCase& c : cases) {
        const CommandLine parsed = parse_command_line(c.line);
        EXPECT_EQ(parsed.silent, c.silent) << c.line;
        EXPECT_EQ(parsed.quiet, c.quiet) << c.line;
        EXPECT_EQ(parsed.log_path, c.log_path) << c.line;
        // Every switch stays in the tail that Setup programs receive.
        EXPECT_EQ(parsed.tail, std::string(c.line).substr(8)) << c.line;
    }
}

TEST(CommandLine, LongTailIsCut) {
    const std::string line = "prog.exe " + std::string(5000, 'a');
    EXPECT_EQ(parse_command_line(line).tail.size(), 1023u);
}

}  // namespace
}  // namespace zup
