// The command table by phase, with the actions recorded instead of performed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "script/setup_script.h"
#include "unit/script/recording_actions.h"
#include "unit/test_frontend.h"

namespace zup {
namespace {

using testing::RecordingActions;
using testing::RecordingUi;

// Feeds short scripts to the phases and compares the resulting state and recorded calls with
// tables of expected values. run_all passes one ScriptState through the phases in the order below,
// so what scan notes, such as TempMode, is there when prepare makes the folder and setup starts
// programs. Tests of a single command run only the phases they need. State and recorder are new
// for each case, so no case sees the effects of another.
constexpr ScriptPhase kAllPhases[] = {ScriptPhase::scan,     ScriptPhase::dialog,       ScriptPhase::license,
                                      ScriptPhase::prepare,  ScriptPhase::presetup,     ScriptPhase::delete_files,
                                      ScriptPhase::shortcut, ScriptPhase::setup};

// Runs every phase in the order of a run and returns the calls made.
std::vector<std::string> run_all(ScriptState& state, const std::string& script, RecordingActions& actions,
                                 RecordingUi& ui) {
    // The whole script is read again in each phase, and a command acts only in its own. The calls
    // returned are all those logged since the recorder was made.
    for (ScriptPhase phase : kAllPhases) run_script_phase(state, script, phase, &ui, actions);
    return actions.calls;
}

TEST(ScriptPhase, SilentMode) {
    struct Case {
        const char* script;
        int start;  // silent_mode before the run
        int want;
    };
    // A missing or non-numeric value means 2. Silent=0 takes 2 back to 0 but leaves 1 in place,
    // whether 1 came from the script or was set before the run. TempMode implies 2 unless a mode
    // is already set, and a later Silent=0 undoes that. A space before '=' keeps the line from
    // being recognised.
    const Case cases[] = {
        {"Silent", 0, 2},        {"Silent=1", 0, 1},          {"Silent=x", 0, 2},
        {"Silent=3", 0, 3},      {"Silent=1\nSilent=0", 0, 1}, {"Silent=2\nSilent=0", 0, 0},
        {"silent=1", 0, 1},      {"Silent =1", 0, 0},          {"Silent=0", 1, 1},
        {"TempMode", 0, 2},      {"TempMode\nSilent=0", 0, 0}, {"Silent=1\nTempMode", 0, 1},
        {";Silent=1", 0, 0},     {"", 0, 0},
    };
    for (const Case& c : cases) {
        ScriptState state;
        state.silent_mode = c.start;
        RecordingActions actions;
        // Through the dialog phase, as the start dialog reads it.
        run_script_phase(state, c.script, ScriptPhase::scan, nullptr, actions);
        run_script_phase(state, c.script, ScriptPhase::dialog, nullptr, actions);
        EXPECT_EQ(state.silent_mode, c.want) << c.script;
    }
}

TEST(ScriptPhase, Overwrite) {
    struct Case {
        const char* script;
        bool all, skip;
    };
    // A bare or empty value counts as 1. The two flags exclude each other, so a later 2 clears the
    // effect of an earlier 1, while an unknown value such as x leaves the earlier choice alone.
    const Case cases[] = {
        {"Overwrite", true, false},    {"Overwrite=", true, false},   {"Overwrite=1", true, false},
        {"Overwrite=2", false, true},  {"Overwrite=0", false, false}, {"Overwrite=2\nOverwrite=x", false, true},
        {"Overwrite=1\nOverwrite=2", false, true},
    };
    for (const Case& c : cases) {
        ScriptState state;
        RecordingActions actions;
        run_script_phase(state, c.script, ScriptPhase::presetup, nullptr, actions);
        EXPECT_EQ(state.overwrite_all, c.all) << c.script;
        EXPECT_EQ(state.skip_existing, c.skip) << c.script;
    }
}

TEST(ScriptPhase, TitleTextAndLicense) {
    struct Case {
        const char* script;
        const char* title;  // null: no Title
        const char* text;   // null: no Text
        const char* license_caption;
        const char* license;  // null: no License
    };
    // Null means the command never acted, while "" means it acted with an empty value. The last
    // Title or License wins, but Text= lines are joined with <br>. Blocks lose trailing spaces on
    // their lines and keep %NAME% as written, whereas Text= expands it. The '{' must stand on the
    // line right after the command: with a blank line between, the brace itself becomes part of
    // the text.
    const Case cases[] = {
        {"Title=My setup", "My setup", nullptr, "", nullptr},
        {"Title=My setup\r\nTitle", "", nullptr, "", nullptr},
        {"Title=", "", nullptr, "", nullptr},
        {"Text=one\r\nText=two", nullptr, "one<br>two", "", nullptr},
        {"Text=\r\nText=two", nullptr, "<br>two", "", nullptr},
        {"Text\r\n{\r\nLine 1  \r\nLine 2\r\n}\r\n", nullptr, "Line 1\r\nLine 2\r\n", "", nullptr},
        {"Text\r\n\r\n{\r\nx\r\n}", nullptr, "\r\n{\r\nx\r\n", "", nullptr},
        {"Text=%ZUP_PHASE_VAR%\r\nText\r\n{\r\n%ZUP_PHASE_VAR%\r\n}", nullptr, "value<br>%ZUP_PHASE_VAR%\r\n", "",
         nullptr},
        {"License=Terms\r\n{\r\nYou agree.\r\n}", nullptr, nullptr, "Terms", "You agree.\r\n"},
        {"License\r\n{\r\nA\r\n}\r\nLicense=\r\n{\r\nB\r\n}", nullptr, nullptr, "", "B\r\n"},
        // Block lines are also read as commands: a Title inside a block acts.
        {"Text\r\n{\r\nTitle=inside\r\n}", "inside", "Title=inside\r\n", "", nullptr},
    };
    // The variable stays set for the rest of the test process, so its name should not be reused
    // for something else.
    setenv("ZUP_PHASE_VAR", "value", 1);
    for (const Case& c : cases) {
        ScriptState state;
        RecordingActions actions;
        RecordingUi ui;
        run_all(state, c.script, actions, ui);
        EXPECT_EQ(state.title.has_value(), c.title != nullptr) << c.script;
        // A wrong presence is already reported above, and EXPECT lets the test go on, so both
        // sides are tested before either is dereferenced.
        if (c.title && state.title) {
            EXPECT_EQ(*state.title, c.title) << c.script;
        }
        EXPECT_EQ(state.text_html.has_value(), c.text != nullptr) << c.script;
        if (c.text && state.text_html) {
            EXPECT_EQ(*state.text_html, c.text) << c.script;
        }
        EXPECT_EQ(state.license_caption, c.license_caption) << c.script;
        EXPECT_EQ(state.license_text.has_value(), c.license != nullptr) << c.script;
        if (c.license && state.license_text) {
            EXPECT_EQ(*state.license_text, c.license) << c.script;
        }
    }
}

TEST(ScriptPhase, ActionsRunInTheirPhasesOnly) {
    struct Case {
        const char* script;
        const char* tail;
        std::vector<std::string> calls;
    };
    // Calls come in phase order, not script order: a Presetup written after Setup still runs
    // first. The tail is joined with exactly one space, whether or not it brings its own. With
    // TempMode the folder is made before the program starts, and the program is run with the wait
    // flag.
    const Case cases[] = {
        {"Setup=setup.exe /silent", " -s", {"setup setup.exe /silent -s"}},
        {"Setup=setup.exe", "/s", {"setup setup.exe /s"}},
        {"Setup=run.sh", "", {"setup run.sh"}},
        {"Presetup=prep.exe\r\nDelete=*.tmp\r\nShortcut=D,app.exe,,Start the app,App,\r\nSetup=a.exe",
         "",
         {"presetup prep.exe", "delete *.tmp", "shortcut|D|app.exe||Start the app|App|", "setup a.exe"}},
        // Empty programs and masks do nothing (no tail run as a program, no empty mask).
        {"Setup=\r\nSetup\r\nPresetup= \r\nDelete=", " -s", {}},
        {"ExtSign=abc\r\nUnknown=1\r\n;Setup=x", "", {}},
        {"SETUP=up.exe\r\npresetup=pre.exe", "", {"presetup pre.exe", "setup up.exe"}},
        {"TempMode\r\nSetup=run.sh", " -s", {"mkdir /tmp/ZupSFX0", "setup (wait) run.sh -s"}},
    };
    for (const Case& c : cases) {
        ScriptState state;
        state.command_tail = c.tail;
        RecordingActions actions;
        RecordingUi ui;
        // Comparing whole vectors checks the order and also that nothing extra was called.
        EXPECT_EQ(run_all(state, c.script, actions, ui), c.calls) << c.script;
    }
}

// Delete and Shortcut act only inside their own folder: a line that would reach elsewhere does
// nothing and says so.
TEST(ScriptPhase, LinesReachingOutsideAreRefused) {
    struct Case {
        const char* script;
        bool acts;
    };
    // A path is refused if it starts at a root, names a drive or has a part made only of two or
    // three dots; "..x" is an ordinary name. For Shortcut the rule covers both the folder in the
    // third field and the name in the fifth.
    const Case cases[] = {
        {"Delete=*.tmp", true},
        {"Delete=sub\\old*", true},
        {"Delete=..x", true},  // a name that merely starts with dots
        {"Delete=..\\sib*", false},
        {"Delete=sub/../../x", false},
        {"Delete=sub\\...\\x", false},
        {"Delete=/etc/passwd", false},
        {"Delete=\\Windows\\x", false},
        {"Delete=C:x", false},
        {"Delete=%HOME%/x", false},
        {"Shortcut=P,app.exe,Tools,,App,", true},
        {"Shortcut=P,app.exe,Tools/Sub,,App,", true},
        {"Shortcut=P,app.exe,../../.bashrc.d,,App,", false},
        {"Shortcut=T,app.exe,/etc/xdg/autostart,,App,", false},
        {"Shortcut=P,app.exe,C:\\Users,,App,", false},
        {"Shortcut=P,app.exe,,,../autostart/App,", false},
        {"Shortcut=P,app.exe,,,/tmp/App,", false},
    };
    // With a known value, %HOME%/x becomes the absolute /home/u/x, which must be refused.
    // Unexpanded it would look like a harmless relative name.
    setenv("HOME", "/home/u", 1);
    for (const Case& c : cases) {
        // It is not handed to any call, so it has to exist before the phases run for their
        // messages to land in its lines. A new one for each case keeps the count below exact.
        testing::ScriptedFrontend frontend;
        ScriptState state;
        RecordingActions actions;
        run_script_phase(state, c.script, ScriptPhase::delete_files, nullptr, actions);
        run_script_phase(state, c.script, ScriptPhase::shortcut, nullptr, actions);
        // Both phases run for every case, but each script holds just one of the two commands, so
        // one call is the most that can appear.
        EXPECT_EQ(actions.calls.size(), c.acts ? 1u : 0u) << c.script;
        if (c.acts) {
            EXPECT_TRUE(frontend.lines.empty()) << c.script;
        } else {
            // This is an ASSERT because lines[0] is read next and must exist.
            ASSERT_EQ(frontend.lines.size(), 1u) << c.script;
            // The first letter tells Delete from Shortcut and so picks the wording to expect.
            const char* told = c.script[0] == 'D' ? "nothing deleted" : "no shortcut made";
            EXPECT_NE(frontend.lines[0].find(told), std::string::npos) << frontend.lines[0];
        }
    }
}

// However many Text lines a script has, the text shown stays within one block's size.
TEST(ScriptPhase, JoinedTextIsCapped) {
    std::string script;
    // Each line adds 25 characters and a 4-character <br> between lines, so uncapped the text
    // would be 20000 * 29 - 4 = 579996 bytes. The test means something only while that exceeds
    // kMaxTextBlock.
    for (int i = 0; i < 20000; ++i) script += "Text=line of the script's text\r\n";
    ScriptState state;
    RecordingActions actions;
    run_script_phase(state, script, ScriptPhase::dialog, nullptr, actions);
    ASSERT_TRUE(state.text_html);
    EXPECT_EQ(state.text_html->size(), kMaxTextBlock);
    // rfind with position 0 can match only at the start, so this checks the prefix: the cap keeps
    // the beginning and cuts the end.
    EXPECT_EQ(state.text_html->rfind("line of the script's text<br>line", 0), 0u);
}

TEST(ScriptPhase, SavePathActsInScanWhereverItStands) {
    ScriptState state;
    RecordingActions actions;
    // This is the earlier form of /programs/App, with each '/' turned into '%'. Nothing is stored
    // under the present form, so the saved folder can come only from the fallback lookup.
    actions.saved["%programs%App"] = "/home/u/Apps/X";
    RecordingUi ui;
    run_all(state, "Path=App\r\nSavePath", actions, ui);
    EXPECT_TRUE(state.save_path);
    // script_path keeps the folder the script asked for even though destination moves to the saved
    // one, because later saves are named after it.
    EXPECT_EQ(state.script_path, "/programs/App");
    EXPECT_EQ(state.destination, "/home/u/Apps/X");
    EXPECT_EQ(state.destination_list, (std::vector<std::string>{"/programs/App", "/home/u/Apps/X"}));

    // Found under the name earlier versions stored; stored again under today's name.
    save_destination(state, "/elsewhere", actions);
    // If the name were missing, operator[] would insert an empty string and the comparison would
    // fail.
    EXPECT_EQ(actions.saved["%2Fprograms%2FApp"], "/elsewhere");
}

TEST(ScriptPhase, UninstallNameAndVersion) {
    struct Case {
        const char* script;
        bool wanted;
        const char* name;
        const char* version;
    };
    // The first comma outside quotes ends the name, and the rest is the version, empty if absent.
    // A later line replaces both. A blank name counts as no command, even when a version follows.
    const Case cases[] = {
        {"Uninstall=My App,1.2", true, "My App", "1.2"},
        {"uninstall=My App", true, "My App", ""},
        {"Uninstall=\"Me, Inc. App\",3", true, "Me, Inc. App", "3"},
        {"Uninstall=One\r\nUninstall=Two,2", true, "Two", "2"},
        {"Uninstall=", false, "", ""},
        {"Uninstall=  ,1.0", false, "", ""},
        {"Uninstall", false, "", ""},
        {"Uninstall =My App", false, "", ""},
        {"Path=App", false, "", ""},
    };
    for (const Case& c : cases) {
        ScriptState state;
        RecordingActions actions;
        RecordingUi ui;
        // The command does nothing but note the name: no action is called in any phase.
        const std::vector<std::string> calls = run_all(state, c.script, actions, ui);
        EXPECT_EQ(state.uninstall_name.has_value(), c.wanted) << c.script;
        if (c.wanted) {
            EXPECT_EQ(*state.uninstall_name, c.name) << c.script;
            EXPECT_EQ(state.uninstall_version, c.version) << c.script;
        }
        if (std::string(c.script).rfind("Path", 0) != 0) {
            EXPECT_TRUE(calls.empty()) << c.script;
        }
    }
}

TEST(ScriptPhase, TempModeQuestion) {
    struct Case {
        const char* value;
        const char* question;
        const char* title;
    };
    // The first ',' or '@' outside quotes splits question from title, so in "Q, a@b" the comma
    // wins and the title keeps its '@'. Spaces before the title are dropped. An '@' with nothing
    // after it stays in the question, and a backslash followed by n becomes a line break.
    const Case cases[] = {
        {"Install now?@My setup", "Install now?", "My setup"},
        {"Install now?,My setup", "Install now?", "My setup"},
        {"Ready?\\nGo on?", "Ready?\nGo on?", ""},
        {"Q, a@b", "Q", "a@b"},
        {"Q@", "Q@", ""},
        {"\"a,b\",T", "a,b", "T"},
    };
    for (const Case& c : cases) {
        std::string question, title;
        temp_mode_question(c.value, question, title);
        EXPECT_EQ(question, c.question) << c.value;
        EXPECT_EQ(title, c.title) << c.value;
    }
}

TEST(ScriptPhase, TempModePrepare) {
    struct Case {
        const char* script;
        bool from_command_line;
        bool answer;
        std::vector<std::string> questions;
        bool declined;
        bool folder_made;
    };
    // A question is asked only if TempMode has a value and silence was not set on the command
    // line; in the other cases the folder is made at once. Declining gives no folder and cancels
    // the run.
    const Case cases[] = {
        {"TempMode", false, true, {}, false, true},
        {"TempMode=Install now?@My setup", false, true, {"Install now?|My setup"}, false, true},
        {"TempMode=Install now?@My setup", false, false, {"Install now?|My setup"}, true, false},
        {"TempMode=Install now?@My setup", true, false, {}, false, true},
        // A second TempMode line neither asks again nor makes a second folder.
        {"TempMode=Q?\r\nTempMode=Q?", false, true, {"Q?|"}, false, true},
    };
    for (const Case& c : cases) {
        ScriptState state;
        state.silent_from_command_line = c.from_command_line;
        if (c.from_command_line) state.silent_mode = 1;
        RecordingActions actions;
        RecordingUi ui;
        // The answer has to be set before prepare, the phase that asks.
        ui.answer = c.answer;
        run_script_phase(state, c.script, ScriptPhase::scan, &ui, actions);
        run_script_phase(state, c.script, ScriptPhase::prepare, &ui, actions);
        // temp_mode stays true after a refusal too; the refusal is held in temp_mode_declined and
        // run_status.
        EXPECT_TRUE(state.temp_mode) << c.script;
        EXPECT_EQ(ui.questions, c.questions) << c.script;
        EXPECT_EQ(state.temp_mode_declined, c.declined) << c.script;
        EXPECT_EQ(state.run_status, c.declined ? RunStatus::cancelled : RunStatus::running) << c.script;
        EXPECT_EQ(actions.temp_folders, c.folder_made ? 1 : 0) << c.script;
        if (c.folder_made) {
            // The new folder replaces the destination, and its number is 0 because each case has
            // its own recorder.
            EXPECT_EQ(state.destination, "/tmp/ZupSFX0") << c.script;
        }

        remove_temp_folder(state, actions);
        // back() must not be called on an empty vector, and the log is empty when the user
        // declined, so emptiness is tested first.
        const bool removed = !actions.calls.empty() && actions.calls.back() == "rmtree /tmp/ZupSFX0";
        EXPECT_EQ(removed, c.folder_made) << c.script;
    }
}

TEST(ScriptPhase, TempFolderThatCannotBeMadeStopsTheRun) {
    ScriptState state;
    RecordingActions actions;
    actions.temp_folder_works = false;
    // No ui is needed, since TempMode without a value asks nothing.
    run_script_phase(state, "TempMode", ScriptPhase::scan, nullptr, actions);
    run_script_phase(state, "TempMode", ScriptPhase::prepare, nullptr, actions);
    // Any status other than running is accepted, so the test does not fix which one reports the
    // failure.
    EXPECT_NE(state.run_status, RunStatus::running);
    EXPECT_TRUE(state.temp_folder.empty());
}

TEST(ScriptPhase, ProgramCommand) {
    // A space is inserted only if the tail is not empty and does not start with one. Quotes around
    // the program path are kept, since they hold a path with spaces together.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"setup.exe /silent", " -s", "setup.exe /silent -s"},
        {"setup.exe", "/s", "setup.exe /s"},
        {"setup.exe", "", "setup.exe"},
        {"\"C:\\Program Files\\App\\run.exe\" -x", " /x -s", "\"C:\\Program Files\\App\\run.exe\" -x /x -s"},
    };
    for (const auto& [value, tail, want] : cases) EXPECT_EQ(program_command(value, tail), want) << value;
}

}  // namespace
}  // namespace zup
