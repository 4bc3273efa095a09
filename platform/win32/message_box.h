// The system's message box with the program's UTF-8 texts, its text given the room its last
// letter needs.
#pragma once
#include <windows.h>

#include <string>

namespace zup::platform {

int message_box(HWND owner, const std::string& text, const std::string& caption, UINT type);

}  // namespace zup::platform
