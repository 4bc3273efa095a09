#pragma once
#include <string>
#include <string_view>

namespace zup::platform {

// The major version of a Windows NT system, 0 on the Windows 95 family (GetVersionExA, asked once).
int nt_major_version();
// Windows NT family.
bool is_windows_nt();

// The program's narrow texts (names, paths, messages) are UTF-8 on Windows as on POSIX; they
// meet the system through its W calls, converted at the call. A name outside the ANSI code page
// (C:\zupテスト, a Cyrillic user profile) then reaches the file system whole.
std::wstring wide_text(std::string_view utf8);
std::string utf8_text(const wchar_t* wide, int length = -1);
// The wide name when one is given, else the narrow (UTF-8) one made wide.
std::wstring wide_name_of(const std::string& name, const std::u16string& wide_name);

}  // namespace zup::platform
