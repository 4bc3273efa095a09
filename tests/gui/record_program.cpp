// The program that Setup and Presetup start in the dialog tests: appends its command line and
// current folder to the file named by the word after "record", in UTF-8 (names outside the ANSI
// code page stay whole). A GUI program, as an installer's Setup would be (a console one would
// get a console of its own under Wine).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<size_t>(size) : 1, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const wchar_t* line = GetCommandLineW();
    // The file is the text after "record ".
    const wchar_t* file = std::wcsstr(line, L"record ");
    if (file == nullptr) return 2;
    file += 7;
    std::wstring name;
    while (*file != 0 && *file != L' ') name += *file++;
    wchar_t folder[1024] = {};
    GetCurrentDirectoryW(1024, folder);
    FILE* out = _wfopen(name.c_str(), L"ab");
    if (out == nullptr) return 1;
    const std::string text = "command line: " + utf8(line) + "\r\ncurrent folder: " + utf8(folder) + "\r\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
}
