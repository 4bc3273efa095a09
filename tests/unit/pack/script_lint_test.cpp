#include "pack/script_lint.h"

#include <gtest/gtest.h>

namespace zup {
namespace {

struct LintCase {
    const char* script;
    size_t line;         // of the one warning expected; 0 for none
    const char* phrase;  // a part of its text
};

TEST(ScriptLint, OneWarningPerFaultyLine) {
    const LintCase cases[] = {
        // Mistyped commands, with the nearest known name.
        {"Title=Demo\r\nSetpu=app.exe\r\n", 2, "unknown command \"Setpu\" (nearest known: Setup)"},
        {"Shorcut=D,app.exe\n", 1, "nearest known: Shortcut"},
        {"Path=App\nSavePth\n", 2, "nearest known: SavePath"},
        {"Overwirte=1\n", 1, "nearest known: Overwrite"},
        {"Uninstal=My App,1.0\n", 1, "nearest known: Uninstall"},
        // A space before '=' (or before the name) makes the line no command.
        {"Path =x\n", 1, "\"Path =\" is no command"},
        {"  silent=1\n", 1, "write Silent="},
        // Shortcut without its target.
        {"Shortcut=D\n", 1, "Shortcut needs a location and a target"},
        {"Shortcut=\n", 1, "Shortcut needs a location and a target"},
        // Paths that no stub can create.
        {"Path=\n", 1, "it is empty"},
        {"Path=C:\\a|b\n", 1, "'|' is not allowed"},
        {"Path=App:1\n", 1, "':' is not allowed"},
        // Not UTF-8 (a Latin-1 e acute).
        {"Title=Caf\xe9\n", 1, "not valid UTF-8"},
        // The line count follows CR LF, LF and a lone CR alike.
        {"Title=a\rText=b\n\r\nSetpu=x", 4, "Setpu"},
    };
    for (const LintCase& c : cases) {
        const std::vector<LintMessage> messages = lint_script(c.script);
        ASSERT_EQ(messages.size(), 1u) << c.script;
        EXPECT_EQ(messages[0].line, c.line) << c.script;
        EXPECT_NE(messages[0].text.find(c.phrase), std::string::npos) << c.script << ": " << messages[0].text;
    }
}

TEST(ScriptLint, ValidScriptsAndCommentsPassQuietly) {
    const char* scripts[] = {
        // Every command, in any case, with the forms the stubs accept.
        "title=Demo\nPath=%ProgramFiles%\\Demo\nPath=.\\here\nPath=\"C:\\My App\"\nSavePath\nSilent\nSilent=1\n"
        "Overwrite=2\nSetup=app.exe /x\nPresetup=prep.exe\nDelete=*.tmp\nTempMode\nExtSign=x\n"
        "Shortcut=D,app.exe,,Demo,Demo\nShortcut=P, \"app.exe\" -x\nUninstall=Demo,1.0\n",
        // Comments: blank lines, ';' lines, words far from every command, names with digits.
        "; a comment\n\nVersion=2.1\nAuthor=Someone\nBuild2=x\nThis installs the demo.\n",
        // Text and License blocks are text, whatever their lines look like.
        "Text\n{\nSetpu = is a word in the text\nPath =here\n}\nLicense=Terms\n{\nShorcut=no\n}\nSetup=a.exe\n",
        // UTF-8 names are fine.
        "Title=Демо テスト\nPath=C:\\zupテスト\n",
    };
    for (const char* script : scripts) {
        const std::vector<LintMessage> messages = lint_script(script);
        for (const LintMessage& m : messages) ADD_FAILURE() << script << "\nline " << m.line << ": " << m.text;
    }
}

TEST(ScriptLint, BlockEndsAtTheClosingBrace) {
    // After the block's '}' the lines are commands again.
    const std::vector<LintMessage> messages = lint_script("Text\n{\nSetpu\n}\nSetpu=x\n");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].line, 5u);
}

}  // namespace
}  // namespace zup
