// The uninstaller an installer leaves when its script asks for one (Uninstall=Name[,version]):
// what the installation created, and the program that removes exactly that.
// POSIX: an executable shell script "uninstall" in the destination, readable before it is run.
#pragma once
#include <string>
#include <vector>

namespace zup::platform {

// Whether this system's stub makes an uninstaller; where it does not, the Uninstall line is
// ignored as any line the stub does not know (and its code drops out of the stub).
#ifdef _WIN32
inline constexpr bool kMakesUninstaller = false;
#else
inline constexpr bool kMakesUninstaller = true;
#endif

struct UninstallRecord {
    std::string name;
    std::string version;
    // The destination, absolute; whether the installation created it.
    std::string destination;
    bool destination_created = false;
    // Created entries relative to the destination ('/' between components). Folders are listed
    // deepest first, so that each is empty (of what was installed) when its turn comes.
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // Shortcut files the installation made, absolute.
    std::vector<std::string> links;
    // Folders made for the shortcuts, absolute, deepest first.
    std::vector<std::string> link_folders;
    // The saved destination (SavePath) the installation stored: its name and value; empty name
    // for none.
    std::string saved_name;
    std::string saved_value;
};

// Writes the uninstaller into the destination (replacing an older one of ours, whose entries
// it keeps); false with error when it cannot. Also makes a menu entry for it beside the first
// menu shortcut, when there is one.
bool write_uninstaller(const UninstallRecord& record, std::string& error);

// The name of the uninstaller in the destination.
const char* uninstaller_name();

}  // namespace zup::platform
