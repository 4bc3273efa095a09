#include "platform/uninstall.h"

namespace zup::platform {

// Not made on Windows yet (kMakesUninstaller): nothing calls this there.
bool write_uninstaller(const UninstallRecord&, std::string& error) {
    error = "this self-extractor makes no uninstaller on Windows yet";
    return false;
}

const char* uninstaller_name() { return "uninstall.exe"; }

}  // namespace zup::platform
