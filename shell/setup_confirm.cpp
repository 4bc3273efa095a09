/*
 * Looks for a Setup line in the script and asks the user only when there is one.
 */
#include "shell/setup_confirm.h"

#include "script/setup_script.h"
#include "support/charset.h"

namespace zup {

bool script_has_command(std::string_view script, const char* name) {
    // Without a NUL, find gives npos and the whole script is kept.
    script = script.substr(0, script.find('\0'));
    ScriptLine line;
    for (size_t pos = 0; (pos = read_script_line(script, pos, line, true)) != std::string_view::npos;)
        if (compare_nocase(line.name, name) == 0) return true;
    return false;
}

bool confirm_setup(ShellFrontend& frontend) {
    const RunState& state = frontend.state();
    if (!script_has_command(state.script_text, "Setup")) return true;
    // A quiet run gets no for an answer, so Setup is skipped.
    return frontend.ask_temp_mode("Run the setup program now?", std::string());
}

}  // namespace zup
