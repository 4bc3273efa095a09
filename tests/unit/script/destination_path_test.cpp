// Path and SavePath (the POSIX forms of absolute and current-folder names).
#include <gtest/gtest.h>

#include "script/setup_script.h"
#include "unit/script/recording_actions.h"

namespace zup {
namespace {

using testing::RecordingActions;

// Checks how a Path value becomes the destination folder and how SavePath stores the user's choice
// and finds it again. Scripts run through the scan phase, which notes SavePath, and then the
// dialog phase, which applies Path; some tests call apply_path_command directly. save_destination
// then writes the chosen folder into the recorder's saved map, where a later run looks it up. The
// name functions are also tested alone, since two folders sharing one name would answer for each
// other.
TEST(DestinationPath, ApplyPathCommand) {
    struct Case {
        const char* program_files;
        const char* value;
        const char* want;
    };
    // Relative names are joined to the program files folder with one separator, added only if the
    // folder lacks it. Absolute names ignore the folder, and a leading ".\" or "./" is removed and
    // also skips it. Quotes around a value go, but a quote further in stays, as in /opt/My App"x.
    const Case cases[] = {
        {"C:\\Program Files", "App", "C:\\Program Files\\App"},
        {"C:\\Program Files\\", "App", "C:\\Program Files\\App"},
        {"/home/u/.local/share/", "App", "/home/u/.local/share/App"},
        {"", "App", "App"},
        {"/pf/", ".\\App", "App"},
        {"/pf/", "./App", "App"},
        {"/pf/", "\"/opt/My App\"", "/opt/My App"},
        {"/pf/", "/opt/My App\"x", "/opt/My App\"x"},
        {"/pf/", "\"My App\"", "/pf/My App"},
        {"/pf/", "\\\\server\\share\\app", "\\\\server\\share\\app"},
        {"/pf/", "/abs/app", "/abs/app"},
        // A drive letter means nothing on POSIX: the name goes under the program files folder.
        {"/pf/", "D:app", "/pf/D:app"},
    };
    for (const Case& c : cases) {
        // State and recorder are new for each case, because every Path adds an entry to
        // destination_list.
        ScriptState state;
        RecordingActions actions;
        actions.program_files = c.program_files;
        apply_path_command(state, c.value, actions);
        EXPECT_EQ(state.destination, c.want) << c.value;
        EXPECT_EQ(state.script_path, c.want) << c.value;
        EXPECT_EQ(state.destination_list, std::vector<std::string>{c.want}) << c.value;
        // Nothing is looked up without SavePath.
        EXPECT_TRUE(actions.loads.empty());
    }
}

TEST(DestinationPath, LastPathWinsAndTheListKeepsAll) {
    ScriptState state;
    RecordingActions actions;
    // Only the dialog phase runs, so no saved folder is consulted. "One" is joined to the
    // recorder's default /programs/.
    run_script_phase(state, "Path=One\r\nPath=/two", ScriptPhase::dialog, nullptr, actions);
    EXPECT_EQ(state.destination, "/two");
    EXPECT_EQ(state.destination_list, (std::vector<std::string>{"/programs/One", "/two"}));
}

TEST(DestinationPath, SavedValueName) {
    // Separators, ':', '=', '%' and control bytes become '%' and two uppercase hex digits, while
    // spaces and dots stay. Since '%' itself becomes %25, a literal %2F turns into %252F and
    // cannot be taken for an escaped slash.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\App", "C%3A%5CProgram Files%5CApp"},
        {"/home/u/.local/share/App", "%2Fhome%2Fu%2F.local%2Fshare%2FApp"},
        {"plain", "plain"},
        {"/a%2Fb=c", "%2Fa%252Fb%3Dc"},
        {"/x\n\x1b\x7f", "%2Fx%0A%1B%7F"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(saved_value_name(path), want) << path;
}

// Folders that shared a name before: each now has its own, and no name holds the '=' that ends
// a name in the POSIX store.
TEST(DestinationPath, SavedValueNamesAreOneToOne) {
    // The last pair would collide if '%' were left unescaped: /pf/a%2Fb would then read the same
    // as the escaped /pf/a/b.
    const std::pair<const char*, const char*> pairs[] = {
        {"/home:B", "/home/B"},
        {"C:\\x", "C:/x"},
        {"/pf/B=x", "/pf/B"},
        {"/pf/a%2Fb", "/pf/a/b"},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_NE(saved_value_name(a), saved_value_name(b)) << a << " " << b;
        EXPECT_EQ(saved_value_name(a).find('='), std::string::npos) << a;
    }
}

TEST(DestinationPath, EarlierSavedNamesAnswerWhereUnambiguous) {
    // The earlier form turned each separator and the drive colon into '%', so "C:\" gives "C%%".
    // An empty result means the name could also have come from another folder; a '%' already in
    // the path is such a case.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/App", "%home%u%App"},
        {"C:\\Program Files\\App", "C%%Program Files%App"},
        {"/home:B", ""},     // ':' past a drive letter: it may have been a '/'
        {"C:\\a/b", ""},   // both separators
        {"/pf/B=x", ""},     // '=' ended the name in the old store
        {"/pf/100%", ""},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(legacy_saved_value_name(path), want) << path;

    // A value stored under an earlier name still opens the saved folder; a colliding one does not.
    for (const char* path : {"/pf/B", "/pf:B"}) {
        ScriptState state;
        RecordingActions actions;
        actions.program_files = "/pf/";
        // Both paths of the loop would give this name in the earlier form, but only /pf/B may
        // claim it.
        actions.saved["%pf%B"] = "/old/choice";
        // Scan has to come first, because without SavePath noted in the state the Path below looks
        // nothing up.
        run_script_phase(state, "SavePath", ScriptPhase::scan, nullptr, actions);
        apply_path_command(state, path, actions);
        EXPECT_EQ(state.destination, std::string(path) == "/pf/B" ? "/old/choice" : path) << path;
    }
}

TEST(DestinationPath, SavePathStoresUnderTheScriptPath) {
    struct Case {
        const char* script;
        const char* stored_name;  // null: nothing stored
    };
    // The order of the two lines does not matter, since scan reads the whole script before dialog
    // starts. Both commands are needed: SavePath without a Path has no name to store under.
    const Case cases[] = {
        {"SavePath\r\nPath=App", "%2Fprograms%2FApp"},
        {"Path=App\r\nSavePath", "%2Fprograms%2FApp"},
        {"Path=App", nullptr},
        {"SavePath", nullptr},
    };
    for (const Case& c : cases) {
        ScriptState state;
        RecordingActions actions;
        run_script_phase(state, c.script, ScriptPhase::scan, nullptr, actions);
        run_script_phase(state, c.script, ScriptPhase::dialog, nullptr, actions);
        save_destination(state, "/chosen", actions);
        if (c.stored_name) {
            // Comparing the whole map also shows that no second name was written.
            EXPECT_EQ(actions.saved, (std::map<std::string, std::string>{{c.stored_name, "/chosen"}})) << c.script;
        } else {
            EXPECT_TRUE(actions.saved.empty()) << c.script;
        }
    }
}

TEST(DestinationPath, SecondRunShowsTheSavedFolder) {
    // The recorder lives outside the loop, so its saved map plays the lasting store, while each
    // run starts with a new state.
    RecordingActions actions;
    const char* script = "SavePath\r\nPath=App";
    for (int run = 0; run < 2; ++run) {
        ScriptState state;
        run_script_phase(state, script, ScriptPhase::scan, nullptr, actions);
        run_script_phase(state, script, ScriptPhase::dialog, nullptr, actions);
        if (run == 0) {
            EXPECT_EQ(state.destination, "/programs/App");
            save_destination(state, "/data/Apps/X", actions);
        } else {
            EXPECT_EQ(state.destination, "/data/Apps/X");
            // The script's own folder stays first in the list, and the saved one is added after it
            // and becomes the destination.
            EXPECT_EQ(state.destination_list, (std::vector<std::string>{"/programs/App", "/data/Apps/X"}));
        }
    }
}

}  // namespace
}  // namespace zup
