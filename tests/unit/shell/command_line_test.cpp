/*
 * Checks how a raw command line is divided into the program, the tail passed on to Setup programs,
 * and the switches read on the way. Tables of lines go through parse_command_line, and the fields
 * of the returned CommandLine are compared one by one. The silent, quiet and log switches are read
 * but stay in the tail, whereas a destination switch is removed from it unless the caller asks
 * otherwise. The tail has a length limit that must not hide a destination at the end of the line.
 * No state is shared between the calls.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace zup {
namespace {

struct CommandLineCase {
    const char* line;
    // Starts right after the program name, with the blank in front of the first word. If only
    // blanks follow the program, it is empty.
    const char* tail;
    bool silent;
};

TEST(CommandLine, TailAndSilentSwitch) {
    // The two switch signs differ: '-' needs a blank before it, while '/' also counts inside a
    // word, so "a-s" is not silent but "a/s" is. The letter may have either case, must end its
    // word and must be outside quotes. A slash also ends an unquoted program name, and a quote
    // that is never closed makes the whole line the program.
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
    // Quiet implies silent, but not the other way round: "-q" sets both, "-s" only silent.
    bool quiet;
    const char* log_path;
};

TEST(CommandLine, QuietAndLogSwitches) {
    // A log path ends at the first blank outside quotes, and its quotes are removed. In "-log= -q"
    // the path is therefore empty and "-q" is still read as a switch.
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
    // The uncut tail would be 5001 characters, the leading blank included.
    EXPECT_EQ(parse_command_line(line).tail.size(), 1023u);
}

struct DestinationCase {
    const char* line;
    const char* destination;
    const char* tail;  // what Setup programs still receive
    bool silent;
};

TEST(CommandLine, DestinationSwitchLeavesTheTail) {
    // The blank before a removed switch goes with it, so "-d C:\wt -s extra" leaves " -s extra".
    // If several destinations are given, the last one counts. Blanks at the end of a /D= path are
    // dropped, and quotes around it are removed.
    const DestinationCase cases[] = {
        // /D= runs to the end of the line, spaces included, as deployment tools pass it.
        {"setup.exe -s /D=C:\\Program Files\\My App", "C:\\Program Files\\My App", " -s", true},
        {"setup.exe /S /D=C:\\wt  ", "C:\\wt", " /S", true},
        {"setup.exe /D=\"C:\\a b\"", "C:\\a b", "", false},
        {"setup.exe /d=C:\\x", "C:\\x", "", false},
        {"\"C:\\dl\\setup.exe\"/D=C:\\wt", "C:\\wt", "", false},
        // -d takes one word; quotes group spaces; what follows stays for Setup.
        {"setup.exe -d C:\\wt -s extra", "C:\\wt", " -s extra", true},
        {"setup.exe -q -d \"C:\\my dir\" /x", "C:\\my dir", " -q /x", true},
        {"setup.exe /d C:\\wt", "C:\\wt", "", false},
        {"setup.exe -d C:\\one -d C:\\two", "C:\\two", "", false},
        {"setup.exe -d C:\\one /D=C:\\two three", "C:\\two three", "", false},
        // Not the switch: inside quotes, glued to a word, a bare -d, -dx, -D= without '/'.
        {"setup.exe \"/D=C:\\x\"", "", " \"/D=C:\\x\"", false},
        {"setup.exe a/D=C:\\x", "", " a/D=C:\\x", false},
        {"setup.exe -log=\"a -d b\" -s", "", " -log=\"a -d b\" -s", true},
        {"setup.exe -d", "", " -d", false},
        {"setup.exe -d   ", "", " -d   ", false},
        {"setup.exe -dx y", "", " -dx y", false},
        {"setup.exe -D=C:\\x", "", " -D=C:\\x", false},
    };
    for (const DestinationCase& c : cases) {
        const CommandLine parsed = parse_command_line(c.line);
        EXPECT_EQ(parsed.destination, c.destination) << c.line;
        EXPECT_EQ(parsed.tail, c.tail) << c.line;
        EXPECT_EQ(parsed.silent, c.silent) << c.line;
    }
}

TEST(CommandLine, DestinationBeyondTheTailLimit) {
    // A long tail is cut for Setup, but the destination at its end is still read.
    const std::string line = "setup.exe " + std::string(2000, 'a') + " /D=C:\\far";
    // The destination starts about 2000 characters in, so it has to be taken from the full line
    // before the tail is cut; the other order would lose it.
    const CommandLine parsed = parse_command_line(line);
    EXPECT_EQ(parsed.destination, "C:\\far");
    EXPECT_EQ(parsed.tail.size(), 1023u);
}

TEST(CommandLine, DestinationSwitchCanBeLeftInTheTail) {
    // The Linux stub reads its own options and hands the rest on unchanged.
    const CommandLine parsed = parse_command_line("\"setup\" word -d x /D=y", false);
    // With false as the second argument neither form is read, so the destination stays empty and
    // both remain where they were in the tail.
    EXPECT_EQ(parsed.destination, "");
    EXPECT_EQ(parsed.tail, " word -d x /D=y");
}

TEST(CommandLine, HelpOnlyAsTheFirstWord) {
    // The word must come directly after the program, unquoted and complete. Blanks before it and
    // further words after it don't matter.
    const std::pair<const char*, bool> cases[] = {
        {"setup.exe --help", true},     {"setup.exe   /?", true},         {"setup.exe /? -s", true},
        {"setup.exe -s --help", false}, {"setup.exe \"--help\"", false}, {"setup.exe --helpme", false},
    };
    for (const auto& [line, help] : cases) EXPECT_EQ(parse_command_line(line).help, help) << line;
}

}  // namespace
}  // namespace zup
