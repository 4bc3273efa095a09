#include "platform/text.h"

#include <windows.h>

#include "platform/win32/win32_util.h"

namespace zup::platform {

std::string load_string(int id) {
    wchar_t buffer[1024];
    const int n = LoadStringW(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, 1024);
    return n > 0 ? utf8_text(buffer, n) : std::string();
}

bool has_dialog_resource(const char* name) {
    return FindResourceA(GetModuleHandleA(nullptr), name, MAKEINTRESOURCEA(5)) != nullptr;  // RT_DIALOG
}

}  // namespace zup::platform
