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

TEST(CommandLine, LongTailIsCut) {
    const std::string line = "prog.exe " + std::string(5000, 'a');
    EXPECT_EQ(parse_command_line(line).tail.size(), 1023u);
}

}  // namespace
}  // namespace zup
