// What an installation created, noted as it goes, for the uninstaller a script asks for with
// Uninstall=Name[,version]: the entries extraction writes where nothing was before (and the
// folders made for them), the shortcuts, the saved destination.
#pragma once
#include <string>

#include "shell/run_state.h"

namespace zup {

// Before the destination is created: whether it exists yet.
void note_destination(RunState& state, const std::string& destination);
// Extraction is about to write name (relative to the destination): noted with the folders on
// its way when nothing of that name exists yet.
void note_installed_entry(RunState& state, const std::string& name);
// After the shortcut phase: writes the uninstaller; a failure is a message line and a warning.
void write_uninstall_record(RunState& state, const std::string& destination);

}  // namespace zup
