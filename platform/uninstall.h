// The uninstaller an installer leaves when its script asks for one (Uninstall=Name[,version]):
// what the installation created, and the program that removes exactly that.
// POSIX: an executable shell script "uninstall" in the destination, readable before it is run.
// Windows: uninstall.exe and the Add or Remove Programs entry.
#pragma once
#include <string>
#include <vector>

namespace zup::platform {

// Whether this system's stub makes an uninstaller (where it did not, the Uninstall line was
// ignored as any line the stub does not know, and its code dropped out of the stub).
inline constexpr bool kMakesUninstaller = true;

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

// Windows: uninstall.exe is the stub followed by the record instead of an archive, and the
// Add or Remove Programs entry names it: under HKLM when the installer ran as an administrator
// (elevated), else under HKCU; the record says which. At start-up the stub looks for a record in
// its own file (before any archive); with one it removes what the record lists, the entry and
// then itself (a command shell deletes it once it has ended), asking first unless silent. An
// HKLM entry needs the rights it was written with: without them the uninstaller starts itself
// again elevated. The exit code: 0 removed, 1 something kept, 2 the destination cannot be
// entered, 255 not confirmed.
bool find_uninstall_record(std::string& record);

// What the uninstaller shows while it removes (the Windows front end's progress window).
class UninstallProgress {
public:
    virtual ~UninstallProgress() = default;
    // Before the first entry: the product (name and version) and how many entries the record
    // lists.
    virtual void begin(const std::string& title, size_t total) = 0;
    // The entry done + 1 of total is being removed (a name relative to the destination, or a
    // shortcut's path).
    virtual void removing(const std::string& name, size_t done) = 0;
    // Everything was tried: removed entries and those kept. The window stays on the screen under
    // the result message, which it owns.
    virtual void finished(size_t removed, size_t kept) = 0;
};

// progress: null for none (silent runs show no window).
int run_uninstaller(const std::string& record, bool silent, UninstallProgress* progress);

}  // namespace zup::platform
