/*
 * Reads strings and finds dialogs in the resources of the running executable, which is the module
 * that a null name selects.
 */
#include "platform/text.h"

#include <windows.h>

namespace zup::platform {

std::string load_string(int id) {
    char buffer[1024];
    const int n = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, n) : std::string();
}

bool has_dialog_resource(const char* name) {
    return FindResourceA(GetModuleHandleA(nullptr), name, MAKEINTRESOURCEA(5)) != nullptr;  // RT_DIALOG
}

}  // namespace zup::platform
